#pragma once
// A non-blocking pipe used to wake a loop: one side pokes, the loop polls the
// read end and drains it.
#include <fcntl.h>
#include <unistd.h>

namespace morvane {

class WakePipe {
public:
    WakePipe() {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            fds_[0] = fds_[1] = -1;
        }
    }
    ~WakePipe() {
        for (int fd : fds_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    int ReadFd() const { return fds_[0]; }
    int WriteFd() const { return fds_[1]; }
    void Poke() const {
        char byte = 'w';
        ssize_t ignored = write(fds_[1], &byte, 1);  // a full pipe is already readable
        (void)ignored;
    }
    void Drain() const {
        char buffer[64];
        while (read(fds_[0], buffer, sizeof buffer) > 0) {
        }
    }

private:
    int fds_[2];
};

}  // namespace morvane
