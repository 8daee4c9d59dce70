#include "base/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <streambuf>
#include <vector>

namespace morvane {

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask, read without changing it (umask() would, for every
// thread at once).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    return 022;
}

// The first bytes of the existing regular file at path.
bool ReadHead(const std::string& path, std::string& head, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    head.resize(kExistingHeadBytes);
    size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    return true;
}

}  // namespace

// An output buffer whose every flush goes through the writer's checked write.
class SafeFileWriter::Buffer final : public std::streambuf {
public:
    explicit Buffer(SafeFileWriter& file) : file_(file) { setp(bytes_, bytes_ + sizeof bytes_); }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        size_t size = static_cast<size_t>(pptr() - pbase());
        bool ok = size == 0 || file_.Write(pbase(), size);
        setp(bytes_, bytes_ + sizeof bytes_);
        return ok;
    }
    SafeFileWriter& file_;
    char bytes_[65536];
};

SafeFileWriter::SafeFileWriter() = default;

SafeFileWriter::~SafeFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty() && !replaced_) {
        ::unlink(temporary_.c_str());
    }
}

std::string SafeFileWriter::Failure(const std::string& why) const {
    return path_ + ": " + why +
           (existed_ ? "; the file is left as it was" : "; nothing was written");
}

bool SafeFileWriter::Open(const std::string& path, std::string& error,
                          const ExistingFileCheck& check, mode_t new_mode) {
    path_ = path;
    if (path.empty() || path.back() == '/') {
        error = path + ": is not a file name";
        return false;
    }
    mode_t mode = new_mode & ~CurrentUmask() & 0777;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        existed_ = true;
        if (S_ISLNK(st.st_mode)) {
            error = path + ": is a symbolic link; it is not written through, and is left as it is";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = path + ": is not a regular file; it is left as it is";
            return false;
        }
        if (check) {
            std::string head;
            std::string reason;
            if (!ReadHead(path, head, reason)) {
                error = path + ": " + reason + "; it is left as it is";
                return false;
            }
            reason = check(head);
            if (!reason.empty()) {
                error = path + ": " + reason + "; it is left as it is";
                return false;
            }
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        error = path + ": cannot be examined: " + std::strerror(errno);
        return false;
    }
    std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        error = Failure(std::string("cannot be written: ") + std::strerror(errno));
        return false;
    }
    temporary_ = pattern;
    if (::fchmod(fd_, mode) != 0) {
        error = Failure(std::string("cannot be written: ") + std::strerror(errno));
        return false;
    }
    buffer_ = std::make_unique<Buffer>(*this);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return true;
}

bool SafeFileWriter::KeepOwnership(uid_t owner, gid_t group, mode_t mode, std::string& error) {
    if (fd_ < 0) {
        error = Failure("cannot be written: it was not opened");
        return false;
    }
    struct stat made {};
    if (::fstat(fd_, &made) != 0) {
        error = Failure(std::string("cannot be examined: ") + std::strerror(errno));
        return false;
    }
    const bool other_owner = owner != static_cast<uid_t>(-1) && made.st_uid != owner;
    if ((other_owner || made.st_gid != group) && ::fchown(fd_, owner, group) != 0) {
        error = Failure(std::string("cannot keep its owner and group: ") + std::strerror(errno));
        return false;
    }
    if (::fchmod(fd_, mode & 07777) != 0) {
        error = Failure(std::string("cannot keep its mode: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool SafeFileWriter::SetMode(mode_t mode, std::string& error) {
    if (fd_ < 0) {
        error = Failure("cannot be written: it was not opened");
        return false;
    }
    if (::fchmod(fd_, mode & 07777) != 0) {
        error = Failure(std::string("cannot be given its mode: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool SafeFileWriter::Write(const void* data, size_t size) {
    if (fd_ < 0 || write_errno_ != 0) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            write_errno_ = n < 0 ? errno : EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::ostream& SafeFileWriter::Stream() {
    return *stream_;
}

bool SafeFileWriter::Close(std::string& error) {
    if (fd_ < 0) {
        error = Failure("cannot be written: it was not opened");
        return false;
    }
    if (stream_) {
        stream_->flush();
    }
    int failed = write_errno_;
    if (failed == 0 && ::fsync(fd_) != 0) {
        failed = errno;
    }
    if (::close(fd_) != 0 && failed == 0) {
        failed = errno;
    }
    fd_ = -1;
    if (failed != 0) {
        error = Failure(std::string("cannot be written: ") + std::strerror(failed));
        return false;
    }
    return true;
}

bool SafeFileWriter::Replace(std::string& error) {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = Failure(std::string("cannot be replaced: ") + std::strerror(errno));
        return false;
    }
    replaced_ = true;
    // The rename itself lasts only once the folder is synced.
    int folder = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool SafeFileWriter::Commit(std::string& error) {
    return Close(error) && Replace(error);
}

bool WriteFileSafely(const std::string& path,
                     const std::function<bool(SafeFileWriter& file, std::string& reason)>& write,
                     std::string& error, const ExistingFileCheck& check) {
    SafeFileWriter file;
    if (!file.Open(path, error, check)) {
        return false;
    }
    std::string reason;
    if (!write(file, reason)) {
        std::string closed;
        // A failed write says its own reason (a full disk) at close.
        if (reason.empty() && !file.Close(closed)) {
            error = closed;
        } else {
            error = path + ": " + (reason.empty() ? "cannot be written" : reason) +
                    "; nothing was replaced";
        }
        return false;
    }
    return file.Commit(error);
}

}  // namespace morvane
