#include "app/common/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace morvane {

namespace {

constexpr char kLockName[] = "/morvane.lock";
constexpr char kSocketName[] = "/morvane.sock";
constexpr char kPresentRequest[] = "present\n";
constexpr char kPresentAnswer[] = "ok\n";
constexpr int kAnswerTimeoutMs = 2000;

// A folder only this user can use: owned by us, no link, not writable by others.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 0022) == 0;
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

SingleInstance::~SingleInstance() {
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink((folder_ + kSocketName).c_str());
    }
    if (lock_fd_ >= 0) {
        close(lock_fd_);
    }
}

bool SingleInstance::FindFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        folder_ = runtime;
        return true;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    folder_ = base + "/morvane-" + std::to_string(getuid());
    if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        error_ = "cannot create " + folder_ + ": " + std::strerror(errno);
        return false;
    }
    if (!IsPrivateFolder(folder_)) {
        error_ = folder_ + " is not a private folder of this user";
        return false;
    }
    return true;
}

SingleInstance::Role SingleInstance::Acquire() {
    if (!FindFolder()) {
        return Role::kFailed;
    }
    std::string lock_path = folder_ + kLockName;
    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        error_ = "cannot open " + lock_path + ": " + std::strerror(errno);
        return Role::kFailed;
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error_ = "cannot lock " + lock_path + ": " + std::strerror(errno);
            return Role::kFailed;
        }
        close(lock_fd_);
        lock_fd_ = -1;
        AskRunningInstance();
        return Role::kSecondary;
    }
    // We hold the lock, so a socket file left over by a crashed instance is stale.
    std::string socket_path = folder_ + kSocketName;
    sockaddr_un address{};
    if (!MakeAddress(socket_path, address)) {
        error_ = "socket path too long: " + socket_path;
        return Role::kPrimary;
    }
    unlink(socket_path.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0 ||
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 4) != 0) {
        error_ = "cannot listen on " + socket_path + ": " + std::strerror(errno);
        if (listen_fd_ >= 0) {
            close(listen_fd_);
            listen_fd_ = -1;
        }
    }
    return Role::kPrimary;
}

bool SingleInstance::AskRunningInstance() {
    sockaddr_un address{};
    if (!MakeAddress(folder_ + kSocketName, address)) {
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, kPresentRequest, sizeof kPresentRequest - 1) ==
            static_cast<ssize_t>(sizeof kPresentRequest - 1)) {
        pollfd wait{fd, POLLIN, 0};
        char answer[8] = {};
        answered = poll(&wait, 1, kAnswerTimeoutMs) == 1 &&
                   read(fd, answer, sizeof answer - 1) > 0 &&
                   std::strcmp(answer, kPresentAnswer) == 0;
    }
    close(fd);
    return answered;
}

bool SingleInstance::AcceptRequest() {
    if (listen_fd_ < 0) {
        return false;
    }
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool present = false;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid()) {
        pollfd wait{fd, POLLIN, 0};
        char request[16] = {};
        if (poll(&wait, 1, kAnswerTimeoutMs) == 1 && read(fd, request, sizeof request - 1) > 0 &&
            std::strcmp(request, kPresentRequest) == 0) {
            present = true;
            ssize_t ignored = write(fd, kPresentAnswer, sizeof kPresentAnswer - 1);
            (void)ignored;
        }
    }
    close(fd);
    return present;
}

}  // namespace morvane
