/*
 * Keeps one file per suffix for the life of the process: the first call fixes its path, each call
 * replaces its content, and a static object's destructor unlinks it at normal exit.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace morvane::fuzz {
namespace {

struct ScratchFiles {
    std::map<std::string, std::string> paths;  // by suffix
    ~ScratchFiles() {
        for (const auto& [suffix, path] : paths) {
            ::unlink(path.c_str());
        }
    }
};

ScratchFiles& Files() {
    static ScratchFiles files;
    return files;
}

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

const std::string& WriteScratchFile(const char* suffix, const uint8_t* data, size_t size) {
    // The first use of a suffix inserts an empty path. Map references survive later insertions, so
    // a caller may hold one path while writing another suffix.
    std::string& path = Files().paths[suffix];
    if (path.empty()) {
        path = TempFolder() + "/morvane-fuzz-" + std::to_string(::getpid()) + suffix;
    }
    // Truncation keeps the tail of a longer earlier input out.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    size_t done = 0;
    // A write may take only part of the bytes.
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

}  // namespace morvane::fuzz
