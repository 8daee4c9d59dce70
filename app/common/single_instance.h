#pragma once
// One running instance per user: a lock file held for the life of the process
// and a Unix socket beside it through which a second start asks the running
// instance to present its window. Both live in $XDG_RUNTIME_DIR, or in a
// private folder /tmp/morvane-<uid> (mode 0700, checked to be ours).
#include <string>

namespace morvane {

class SingleInstance {
public:
    enum class Role {
        kPrimary,    // this process runs; ListenFd() takes requests
        kSecondary,  // another instance runs and was asked to present its window
        kFailed,     // no place for the lock; run anyway (error() says why)
    };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role Acquire();

    // The socket to watch for requests (readable when one waits); -1 if none.
    int ListenFd() const { return listen_fd_; }
    // Accepts one request; true when it asks to present the window. Requests
    // from other users are refused.
    bool AcceptRequest();

    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return folder_; }

private:
    bool FindFolder();
    bool AskRunningInstance();

    std::string folder_;
    std::string error_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

}  // namespace morvane
