#pragma once
// Every file written for the operator (a CSV export, a PDF report, the
// edited config.xml) goes through this writer: the bytes go to a new file
// beside the target (mkostemp: O_CREAT|O_EXCL, never a link), every write,
// the sync and the close are checked, and the new file takes the target's
// name only when it is complete. A target that is a symbolic link, not a
// regular file, or an existing file of another kind (the check the caller
// gives) is refused with the reason; whatever fails, the file that was
// there stays as it was.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace morvane {

// Says why an existing target may not be replaced, given its first bytes (at
// most kExistingHeadBytes); the empty text when it may.
using ExistingFileCheck = std::function<std::string(std::string_view head)>;
inline constexpr size_t kExistingHeadBytes = 1024;

class SafeFileWriter {
public:
    SafeFileWriter();
    // Removes the new file unless it has replaced the target.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Checks the target and makes the new file beside it. The new file gets
    // the mode of the file it replaces, or `new_mode` less the umask. False
    // with `error` set ("PATH: is a symbolic link; it is not written through").
    bool Open(const std::string& path, std::string& error, const ExistingFileCheck& check = {},
              mode_t new_mode = 0666);

    // Gives the new file `owner` (-1: this process's) and `group`, then
    // `mode` (a change of owner clears the set-id bits): the replaced file's,
    // for a file another user shares. False with `error` when the system
    // refuses (a group the user is not in).
    bool KeepOwnership(uid_t owner, gid_t group, mode_t mode, std::string& error);

    // Gives the new file exactly `mode`, whatever the umask and the mode of
    // the file it replaces: for a file that keeps what only its owner may read
    // (an export of the record). False with `error` when the system refuses.
    bool SetMode(mode_t mode, std::string& error);

    // Appends bytes; false once any write failed (the reason is kept for
    // Close). The stream writes through the same checked path.
    bool Write(const void* data, size_t size);
    std::ostream& Stream();

    // Syncs and closes the new file; false with `error` ("PATH: cannot be
    // written: No space left on device; ...") when anything failed since Open.
    bool Close(std::string& error);
    // Renames the closed file over the target and syncs the folder.
    bool Replace(std::string& error);
    // Close, then Replace.
    bool Commit(std::string& error);

    // The new file's name while it is being written.
    const std::string& TemporaryPath() const { return temporary_; }

private:
    class Buffer;
    std::string Failure(const std::string& why) const;

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool existed_ = false;
    bool replaced_ = false;
    int write_errno_ = 0;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// The whole road for a writer: Open, `write` (false with its own reason, or
// with an empty reason when a write of the writer failed), Commit.
bool WriteFileSafely(const std::string& path,
                     const std::function<bool(SafeFileWriter& file, std::string& reason)>& write,
                     std::string& error, const ExistingFileCheck& check = {});

}  // namespace morvane
