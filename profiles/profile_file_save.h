#pragma once
// Saving config.xml so that it is never left damaged and no edit is lost:
// under an exclusive lock on the file, the bytes on disk are compared with
// the bytes read, the new bytes go to a temporary file beside it (created
// new, never through a link), are synced, compared once more against the
// file and renamed over it; the previous file is kept as "<name>.bak". A file
// that changed on disk since it was read (by another station or an editor)
// is not overwritten, nor one that is read-only or another user's.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace morvane {

enum class SaveStatus { kSaved, kChangedOnDisk, kFailed };

struct SaveResult {
    SaveStatus status = SaveStatus::kFailed;
    std::string reason;  // "config.xml: changed on disk since it was read"
};

// An exclusive lock (flock) on the profile file, the one every save of
// Morvane takes. It is on the file itself: a save replaces the file, so a
// lock taken on the file a save replaced is given up and taken again on the
// new one. Waits while another Morvane saves, up to a bound.
class ProfileFileLock {
public:
    ProfileFileLock() = default;
    ~ProfileFileLock();
    ProfileFileLock(ProfileFileLock&& other) noexcept;
    ProfileFileLock& operator=(ProfileFileLock&& other) noexcept;
    ProfileFileLock(const ProfileFileLock&) = delete;
    ProfileFileLock& operator=(const ProfileFileLock&) = delete;

    // Takes the lock on the file at `path` (a link is followed). False with
    // the reason ("not found", "is being saved by another program").
    bool Take(const std::string& path, std::string& reason);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The file locked: `path` with its links resolved.
    const std::string& Target() const { return target_; }
    // Whether the file at Target() is still the one locked.
    bool StillLocked() const;

private:
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::string target_;
};

// Writes `bytes` over the file at `path` when it still holds `expected`.
// With `held`, the caller holds the lock on `path` already (it read the file
// under it); otherwise the lock is taken for the save.
SaveResult SaveProfileFile(const std::string& path, std::string_view expected,
                           std::string_view bytes, const ProfileFileLock* held = nullptr);

}  // namespace morvane
