#include "profiles/profile_file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file_utils.h"
#include "base/safe_file.h"

namespace morvane {

namespace {

std::string ErrnoText() {
    return std::strerror(errno);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Keeps the file as it stands as "<target>.bak": a second name for it where
// the file system allows, a copy of `bytes` otherwise.
// A reason of SafeFileWriter without the path it starts with (the caller
// names the file itself) and without what it says of the old file.
std::string Unprefixed(const std::string& reason, const std::string& path) {
    std::string text = reason.rfind(path + ": ", 0) == 0 ? reason.substr(path.size() + 2) : reason;
    for (const char* tail : {"; the file is left as it was", "; nothing was written"}) {
        size_t at = text.rfind(tail);
        if (at != std::string::npos && at + std::strlen(tail) == text.size()) {
            text.erase(at);
        }
    }
    return text;
}

bool KeepBackup(const std::string& target, std::string_view bytes, std::string& reason) {
    const std::string backup = target + ".bak";
    std::string temporary = FolderOf(target) + "/.morvane-bak-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (link(target.c_str(), temporary.c_str()) == 0) {
        if (rename(temporary.c_str(), backup.c_str()) != 0) {
            reason = "cannot keep " + backup + ": " + ErrnoText();
            unlink(temporary.c_str());
            return false;
        }
        return true;
    }
    SafeFileWriter copy;
    if (!copy.Open(backup, reason) || !copy.Write(bytes.data(), bytes.size()) ||
        !copy.Commit(reason)) {
        if (reason.empty()) {
            copy.Close(reason);
        }
        reason = "cannot keep " + backup + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace

SaveResult SaveProfileFile(const std::string& path, std::string_view expected,
                           std::string_view bytes) {
    SaveResult result;
    auto fail = [&](SaveStatus status, const std::string& why) {
        result.status = status;
        result.reason = path + ": " + why;
        return result;
    };
    // A link is followed: the file it names is replaced, the link kept.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return fail(SaveStatus::kChangedOnDisk, "no longer found: " + ErrnoText());
    }
    const std::string target = resolved;
    std::vector<uint8_t> current;
    std::string reason;
    if (!ReadWholeRegularFile(target, kProfileFileMaxBytes, current, reason)) {
        return fail(SaveStatus::kChangedOnDisk, "cannot be read again: " + reason);
    }
    if (std::string_view(reinterpret_cast<const char*>(current.data()), current.size()) !=
        expected) {
        return fail(SaveStatus::kChangedOnDisk, "changed on disk since it was read; nothing saved");
    }
    SafeFileWriter file;
    if (!file.Open(target, reason) || !file.Write(bytes.data(), bytes.size()) ||
        !file.Close(reason)) {
        return fail(SaveStatus::kFailed, Unprefixed(reason, target) + "; nothing saved");
    }
    if (!KeepBackup(target, expected, reason)) {
        return fail(SaveStatus::kFailed, reason + "; nothing saved");
    }
    if (!file.Replace(reason)) {
        return fail(SaveStatus::kFailed, Unprefixed(reason, target) + "; nothing saved");
    }
    result.status = SaveStatus::kSaved;
    return result;
}

}  // namespace morvane
