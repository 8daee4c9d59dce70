/*
 * Finds files in a folder by name and moves their bytes in and out of memory. Searches list the
 * folder afresh, compare names first and ask the file system for the type of a match only. Both
 * public readers share one loop, which either insists on the whole file or takes just its head.
 * Nothing is remembered between calls, so a path returned by a search may no longer open when it
 * is read, and the readers check the file type again themselves.
 */
#include "logger_files/folder_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "base/file_utils.h"

namespace morvane {
namespace {

// Folds A to Z only, whatever the locale; the bytes of a UTF-8 letter such as "Ä" pass unchanged,
// so accented letters still have to match exactly.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// stat follows symbolic links, so a link to a regular file counts as one. A missing file and a
// failed stat both give false.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names of the entries of `folder` (not "." and ".."), sorted by name.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    // readdir promises no order. The sort compares bytes, so "B.lng" comes before "a.lng".
    std::sort(names.begin(), names.end());
    return names;
}

// Reads at most `limit` bytes of a regular file into `out`. With
// `whole`, a file longer than `limit` is kTooLarge; without, it is cut there.
// The size from fstat is not trusted: some files report 0 and still have
// contents.
FileReadStatus ReadRegularFile(const std::string& path, size_t limit, bool whole,
                               std::vector<uint8_t>& out) {
    out.clear();
    // O_NONBLOCK: a FIFO put where a file was listed must not hang the read;
    // it is refused below as not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return FileReadStatus::kCannotOpen;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileReadStatus::kCannotOpen;
    }
    // Only a hint that saves regrowth: the loop below decides the real length, and a reported size
    // above the limit reserves nothing.
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= limit) {
        out.reserve(static_cast<size_t>(st.st_size));
    }
    FileReadStatus status = FileReadStatus::kOk;
    uint8_t chunk[65536];
    // A whole read goes on at exactly `limit` bytes, because only one more read tells a file that
    // ends there from a longer one. A head read stops at the limit; with 17 wanted and 10
    // received, the next request is for 7.
    while (out.size() < limit || whole) {
        size_t want = whole ? sizeof chunk : std::min(sizeof chunk, limit - out.size());
        ssize_t n = ::read(fd, chunk, want);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so nothing is lost by asking
            // again.
            if (errno == EINTR) {
                continue;
            }
            status = FileReadStatus::kReadFailed;
            break;
        }
        // Tested before the append, so `out` never holds more than `limit` bytes.
        if (whole && out.size() + static_cast<size_t>(n) > limit) {
            status = FileReadStatus::kTooLarge;
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    if (status != FileReadStatus::kOk) {
        out.clear();
    }
    return status;
}

}  // namespace

std::string JoinFolderPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

std::vector<std::string> ListFolderFiles(std::string_view folder, std::string_view extension) {
    std::vector<std::string> paths;
    if (folder.empty()) {
        return paths;
    }
    for (const std::string& name : FolderEntries(std::string(folder))) {
        // The length test must come first: for a shorter name the subtraction would wrap around
        // and substr would throw.
        if (name.size() < extension.size() ||
            !EqualIgnoringCase(std::string_view(name).substr(name.size() - extension.size()),
                               extension)) {
            continue;
        }
        std::string path = JoinFolderPath(folder, name);
        // Drops folders and other non-files that merely carry the extension.
        if (IsRegularFile(path)) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

std::string FindFile(std::string_view folder, std::string_view name) {
    std::string exact = JoinFolderPath(folder, name);
    if (IsRegularFile(exact)) {
        return exact;
    }
    // Among several names that differ only in case, the first in byte order wins: "GERMAN.FNT"
    // before "German.FNT".
    for (const std::string& entry : FolderEntries(std::string(folder))) {
        if (EqualIgnoringCase(entry, name)) {
            std::string candidate = JoinFolderPath(folder, entry);
            if (IsRegularFile(candidate)) {
                return candidate;
            }
        }
    }
    return {};
}

std::string FindCompanionFile(const std::string& path, std::string_view extension) {
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // A dot before the name belongs to a folder: "v1.2/German" has no extension to replace.
    if (dot == std::string::npos || dot < name_start) {
        return {};
    }
    std::string name = path.substr(name_start, dot - name_start) + std::string(extension);
    // FindFile needs a folder to list, so "." stands in; its "./German.fnt" loses the first two
    // characters again.
    if (name_start == 0) {
        std::string found = FindFile(".", name);
        // Keep a bare path bare, as given.
        return found.empty() ? found : found.substr(2);
    }
    return FindFile(std::string_view(path).substr(0, name_start), name);
}

FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    return ReadRegularFile(path, kResourceFileMaxBytes, true, out);
}

bool ReadFileHead(const std::string& path, size_t max_bytes, std::vector<uint8_t>& head) {
    return ReadRegularFile(path, max_bytes, false, head) == FileReadStatus::kOk;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the expression so that the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace morvane
