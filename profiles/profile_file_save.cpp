#include "profiles/profile_file_save.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_utils.h"
#include "base/safe_file.h"

namespace morvane {

namespace {

// How long a save waits for another one to end; saves last milliseconds, so
// a lock held this long belongs to a program that hangs.
constexpr auto kLockWait = std::chrono::seconds(20);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

std::string ErrnoText() {
    return std::strerror(errno);
}

// "/a/config.xml" gives "/a", "/config.xml" gives "/" and a bare "config.xml" gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string UserName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    }
    return "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return std::string(found->gr_name) + " (gid " + std::to_string(gid) + ")";
    }
    return "gid " + std::to_string(gid);
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why the operator may not replace the file `info` describes; empty when he
// may. A save makes a new file of the saving user's: another user's file
// would change hands, and a file marked read-only is meant to stay as it is.
std::string RefusalOf(const struct stat& info, const std::string& target) {
    const uid_t me = geteuid();
    if (info.st_uid != me && me != 0) {
        if (access(target.c_str(), W_OK) != 0) {
            return "belongs to " + UserName(info.st_uid) +
                   ", another user, and is not writable by you; nothing saved";
        }
        return "belongs to " + UserName(info.st_uid) +
               ", another user; a save would make it yours and take it from them, so nothing "
               "is saved (the owner can save it, or give it to you)";
    }
    if ((info.st_mode & S_IWUSR) == 0) {
        return "is read-only (mode " + ModeText(info.st_mode) +
               "); nothing saved (make it writable to save it)";
    }
    return {};
}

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

// The group (and, for root, the owner) and mode of the file `like`
// describes, for the new file `file` is writing in place of `path`.
bool KeepOwnershipOf(SafeFileWriter& file, const struct stat& like, const std::string& path,
                     std::string& reason) {
    const uid_t owner = geteuid() == 0 ? like.st_uid : static_cast<uid_t>(-1);
    if (!file.KeepOwnership(owner, like.st_gid, like.st_mode, reason)) {
        reason = path + ": " + Unprefixed(reason, path) + " (group " + GroupName(like.st_gid) +
                 ", mode " + ModeText(like.st_mode) + ")";
        return false;
    }
    return true;
}

// Keeps the file as it stands as "<target>.bak": a second name for it where
// the file system allows, a copy of `bytes` otherwise.
bool KeepBackup(const std::string& target, std::string_view bytes, const struct stat& like,
                std::string& reason) {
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
    if (!copy.Open(backup, reason) || !KeepOwnershipOf(copy, like, backup, reason) ||
        !copy.Write(bytes.data(), bytes.size()) || !copy.Commit(reason)) {
        if (reason.empty()) {
            copy.Close(reason);
        }
        reason = "cannot keep " + backup + ": " + Unprefixed(reason, backup);
        return false;
    }
    return true;
}

// Whether the file at `lock`'s target still holds `expected`, read now.
bool StillHolds(const ProfileFileLock& lock, std::string_view expected, std::string& reason) {
    std::vector<uint8_t> current;
    if (!ReadWholeRegularFile(lock.Target(), kProfileFileMaxBytes, current, reason)) {
        reason = "cannot be read again: " + reason;
        return false;
    }
    if (!lock.StillLocked() || std::string_view(reinterpret_cast<const char*>(current.data()),
                                                current.size()) != expected) {
        reason = "changed on disk since it was read; nothing saved";
        return false;
    }
    return true;
}

}  // namespace

ProfileFileLock::~ProfileFileLock() {
    Release();
}

ProfileFileLock::ProfileFileLock(ProfileFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      target_(std::move(other.target_)) {}

ProfileFileLock& ProfileFileLock::operator=(ProfileFileLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        device_ = other.device_;
        inode_ = other.inode_;
        target_ = std::move(other.target_);
    }
    return *this;
}

void ProfileFileLock::Release() {
    if (fd_ >= 0) {
        close(fd_);  // gives the lock up
        fd_ = -1;
    }
}

bool ProfileFileLock::StillLocked() const {
    struct stat now {};
    return fd_ >= 0 && stat(target_.c_str(), &now) == 0 && now.st_dev == device_ &&
           now.st_ino == inode_;
}

bool ProfileFileLock::Take(const std::string& path, std::string& reason) {
    Release();
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        // A link is followed: the file it names is locked and replaced, the link kept.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr) {
            reason = errno == ENOENT ? "not found" : "cannot be found: " + ErrnoText();
            return false;
        }
        target_ = resolved;
        // O_NONBLOCK: a FIFO put in its place never holds the program.
        int fd = open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            reason = "cannot be opened: " + ErrnoText();
            return false;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            reason = "not a regular file";
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            device_ = info.st_dev;
            inode_ = info.st_ino;
            // The file a save replaced while this one waited is not the file.
            if (StillLocked()) {
                return true;
            }
            Release();
            continue;
        }
        const int error = errno;
        close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            reason = "cannot be locked: " + std::string(std::strerror(error));
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reason = "is being saved by another program that does not finish; nothing saved";
            return false;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

SaveResult SaveProfileFile(const std::string& path, std::string_view expected,
                           std::string_view bytes, const ProfileFileLock* held) {
    SaveResult result;
    auto fail = [&](SaveStatus status, const std::string& why) {
        result.status = status;
        result.reason = path + ": " + why;
        return result;
    };
    ProfileFileLock own;
    std::string reason;
    if (held == nullptr || !held->Held()) {
        if (!own.Take(path, reason)) {
            return fail(reason == "not found" ? SaveStatus::kChangedOnDisk : SaveStatus::kFailed,
                        reason == "not found" ? "no longer found; nothing saved" : reason);
        }
        held = &own;
    }
    const std::string& target = held->Target();
    if (!StillHolds(*held, expected, reason)) {
        return fail(SaveStatus::kChangedOnDisk, reason);
    }
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) {
        return fail(SaveStatus::kFailed, "cannot be examined: " + ErrnoText());
    }
    if (std::string refusal = RefusalOf(info, target); !refusal.empty()) {
        return fail(SaveStatus::kFailed, refusal);
    }
    SafeFileWriter file;
    if (!file.Open(target, reason) || !KeepOwnershipOf(file, info, target, reason) ||
        !file.Write(bytes.data(), bytes.size()) || !file.Close(reason)) {
        return fail(SaveStatus::kFailed, Unprefixed(reason, target) + "; nothing saved");
    }
    if (!KeepBackup(target, expected, info, reason)) {
        return fail(SaveStatus::kFailed, reason + "; nothing saved");
    }
    // An editor that takes no lock may have written while the new file was
    // written and synced: compared once more right before it is replaced.
    if (!StillHolds(*held, expected, reason)) {
        return fail(SaveStatus::kChangedOnDisk, reason);
    }
    if (!file.Replace(reason)) {
        return fail(SaveStatus::kFailed, Unprefixed(reason, target) + "; nothing saved");
    }
    result.status = SaveStatus::kSaved;
    return result;
}

}  // namespace morvane
