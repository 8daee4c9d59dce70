/*
 * Reads whole files under a size limit, writes files that are removed again when a step fails, and
 * makes folders. Both readers open the file first and check the open descriptor with fstat, so the
 * file checked is the file read; they then read in 64 KiB chunks up to the end of file and count
 * what really arrived. Both writers go through WriteAll and treat a failed close as a failed
 * write. PrivateFolder chooses a place and leaves the making and checking to MakePrivateFolder.
 */
#include "base/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace morvane {

namespace {

// write() may take fewer bytes than asked, so data and size move on by what was taken until
// nothing is left. EINTR means a signal came before any byte was written, so the same call is
// repeated.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty() || path.back() == '/') {
        return false;
    }
    // For "/x/a.txt" the pattern is "/x/.a.txt.XXXXXX". mkostemp replaces the six X in place, so
    // temp afterwards holds the real name that rename and unlink need. rename cannot cross file
    // systems, hence the target's own folder.
    std::string temp = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // mkostemp creates 0600; downloaded files are readable by everyone, like
    // any other file the user saves.
    bool ok =
        ::fchmod(fd, 0644) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

namespace {

std::string SizeText(uint64_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Reads an open regular file of at most max_bytes; the size from fstat is
// only a hint (files in /proc report 0 and still have contents).
bool ReadOpenFile(int fd, uint64_t size_hint, uint64_t max_bytes, std::vector<uint8_t>& bytes,
                  std::string& reason) {
    bytes.clear();
    bytes.reserve(static_cast<size_t>(std::min(size_hint, max_bytes)));
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = std::string("cannot be read: ") + std::strerror(errno);
            bytes.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        // Checked before the chunk is appended, so bytes never grows past max_bytes, even when the
        // file grows after its size was taken.
        if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
            reason = "larger than " + SizeText(max_bytes);
            bytes.clear();
            bytes.shrink_to_fit();
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

}  // namespace

bool ReadWholeRegularFile(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& bytes,
                          std::string& reason, uint32_t* mode) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = errno == ENOENT ? "not found"
                                 : std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // st starts zeroed, so when fstat itself failed S_ISDIR is false and the plain reason is
        // given.
        reason = S_ISDIR(st.st_mode) ? "not a regular file (a folder)" : "not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        reason = "larger than " + SizeText(max_bytes);
        return false;
    }
    // Set before the contents are read, so the caller's mode can be filled in although the read
    // then fails.
    if (mode != nullptr) {
        *mode = st.st_mode & 07777;
    }
    bool ok = ReadOpenFile(fd, static_cast<uint64_t>(st.st_size), max_bytes, bytes, reason);
    ::close(fd);
    return ok;
}

std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, uint64_t max_bytes) {
    // O_NONBLOCK: a FIFO at the path is refused below instead of blocking open().
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The test for n < 0 must come first: cast to size_t, -1 would wrap the sum to one less
        // than the bytes held and slip under the limit.
        if (n < 0 || bytes.size() + static_cast<size_t>(n) > max_bytes) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

// lstat looks at the link itself, so a link whose target is gone still counts as existing.
bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Starts at 1 so that a leading '/' makes no empty part: "/a/b" makes "/a", then "/a/b".
    // EEXIST is passed over even where a plain file has the name; the stat at the end decides.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakePrivateFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Only the last component is made; the folder above must exist. EEXIST is no success yet,
    // since owner and mode are checked below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // Checked through a handle of the folder itself, so that what is checked
    // is what was opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0;
    ::close(fd);
    return ok;
}

std::string PrivateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0) {
            std::string folder = std::string(runtime) + "/morvane";
            // Once the runtime folder is accepted there is no second try: when the folder inside
            // it fails, the result is empty and the temporary folder is not used.
            return MakePrivateFolder(folder) ? folder : std::string();
        }
    }
    std::string folder = TemporaryFolder() + "/morvane-" + std::to_string(::geteuid());
    return MakePrivateFolder(folder) ? folder : std::string();
}

bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    // open() reduces mode by the umask; fchmod sets it exactly.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size());
    ok = (::close(fd) == 0) && ok;
    // Reached only after O_EXCL created the file, so a file that was already at path fails the
    // open above and is not removed.
    if (!ok) {
        ::unlink(path.c_str());
    }
    return ok;
}

std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    // The size test keeps the root folder: "/tmp//" becomes "/tmp", but "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

}  // namespace morvane
