/*
 * Replaces a file on disk in steps that each leave the old content in place until the last one.
 * SaveProfileFile resolves the path, compares the current bytes with the expected ones, then has
 * WriteTemporary prepare the new content and KeepBackup secure the old, and finally renames. The
 * helpers report failure through a bool and a reason string, which SaveProfileFile turns into a
 * status and a message starting with the path.
 */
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

namespace morvane {

namespace {

std::string ErrnoText() {
    return std::strerror(errno);
}

// "/a/config.xml" gives "/a", "/config.xml" gives "/" and a bare "config.xml" gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// A new file beside `target` holding `bytes`, synced, with `mode`; its name
// in `temporary`. False with `reason` set; nothing is left behind then.
bool WriteTemporary(const std::string& target, std::string_view bytes, mode_t mode,
                    std::string& temporary, std::string& reason) {
    // The same folder means the same file system, which rename needs. mkstemp overwrites the six
    // X's in place, hence the writable, null-terminated copy.
    std::string name = FolderOf(target) + "/." + target.substr(target.rfind('/') + 1) + ".XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        reason = "cannot create a temporary file beside it: " + ErrnoText();
        return false;
    }
    temporary = pattern.data();
    // mkstemp creates the file readable by its owner only; fchmod sets the wanted mode regardless
    // of the umask.
    bool ok = fchmod(fd, mode) == 0;
    // write may take fewer bytes than asked: if 4096 of 10000 are taken, the next round offers the
    // remaining 5904.
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // Synced before any rename, so that a crash cannot leave the final name on content that never
    // reached the disk.
    ok = ok && fsync(fd) == 0;
    if (!ok) {
        reason = "cannot write the temporary file: " + ErrnoText();
    }
    // Some file systems report a write error only at close. An earlier failure keeps its own
    // reason.
    if (close(fd) != 0 && ok) {
        ok = false;
        reason = "cannot write the temporary file: " + ErrnoText();
    }
    if (!ok) {
        unlink(temporary.c_str());
    }
    return ok;
}

// Keeps the file as it stands as "<target>.bak": a second name for it where
// the file system allows, a copy of `bytes` otherwise.
bool KeepBackup(const std::string& target, std::string_view bytes, mode_t mode,
                std::string& reason) {
    const std::string backup = target + ".bak";
    std::string temporary = FolderOf(target) + "/.morvane-bak-" + std::to_string(getpid());
    unlink(temporary.c_str());
    // link refuses an existing name, so a leftover is removed first. When linking fails,
    // WriteTemporary puts its own file name into `temporary`.
    if (link(target.c_str(), temporary.c_str()) != 0 &&
        !WriteTemporary(backup, bytes, mode, temporary, reason)) {
        reason = "cannot keep " + backup + ": " + reason;
        return false;
    }
    if (rename(temporary.c_str(), backup.c_str()) != 0) {
        reason = "cannot keep " + backup + ": " + ErrnoText();
        unlink(temporary.c_str());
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
    // Compared byte for byte: even a changed line ending counts as a change.
    if (std::string_view(reinterpret_cast<const char*>(current.data()), current.size()) !=
        expected) {
        return fail(SaveStatus::kChangedOnDisk, "changed on disk since it was read; nothing saved");
    }
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) {
        return fail(SaveStatus::kFailed, "cannot be examined: " + ErrnoText());
    }
    // Drops the file type and keeps the permission bits: 0100644 becomes 0644.
    const mode_t mode = info.st_mode & 07777;
    std::string temporary;
    if (!WriteTemporary(target, bytes, mode, temporary, reason)) {
        return fail(SaveStatus::kFailed, reason + "; nothing saved");
    }
    // Done only once the new content is complete, so a failed write leaves the earlier backup
    // untouched.
    if (!KeepBackup(target, expected, mode, reason)) {
        unlink(temporary.c_str());
        return fail(SaveStatus::kFailed, reason + "; nothing saved");
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        // Taken before unlink, which may overwrite errno.
        std::string why = ErrnoText();
        unlink(temporary.c_str());
        return fail(SaveStatus::kFailed, "cannot be replaced: " + why + "; nothing saved");
    }
    // The rename itself lasts only once the folder is synced.
    int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    result.status = SaveStatus::kSaved;
    return result;
}

}  // namespace morvane
