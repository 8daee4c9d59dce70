#include "app/terminal/terminal_io.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace morvane {

namespace {

// Turns echo off for its life (a masked entry).
class EchoOff {
public:
    EchoOff(int fd, bool active) : fd_(fd) {
        if (active && tcgetattr(fd, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(fd, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            tcsetattr(fd_, TCSANOW, &saved_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

TerminalIo::TerminalIo(int in_fd, std::ostream& out, int interrupt_fd)
    : in_fd_(in_fd), out_(out), interrupt_fd_(interrupt_fd), interactive_(isatty(in_fd) == 1) {}

TerminalIo::ReadResult TerminalIo::ReadLine(std::string& line, bool masked) {
    out_.flush();
    line.clear();
    EchoOff echo_off(in_fd_, masked && interactive_);
    ReadResult result = ReadResult::kEnd;
    for (;;) {
        pollfd fds[3] = {{in_fd_, POLLIN, 0},
                         {interrupt_fd_, POLLIN, 0},
                         {while_waiting_ ? waiting_fd_ : -1, POLLIN, 0}};
        int n = poll(fds, 3, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (interrupt_fd_ >= 0 && (fds[1].revents & POLLIN)) {
            result = ReadResult::kInterrupted;
            break;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            while_waiting_();
            out_.flush();
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
            continue;
        }
        char c = 0;
        ssize_t got = read(in_fd_, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            result = line.empty() ? ReadResult::kEnd : ReadResult::kLine;
            break;
        }
        if (c == '\n') {
            result = ReadResult::kLine;
            break;
        }
        if (c != '\r') {
            line += c;
        }
    }
    if (masked && interactive_) {
        out_ << "\n";
    }
    return result;
}

bool TerminalIo::Pause(uint32_t ms) {
    out_.flush();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool stopped = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            break;
        }
        pollfd fds[2] = {{interrupt_fd_, POLLIN, 0},
                         {while_waiting_ ? waiting_fd_ : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        if (interrupt_fd_ >= 0 && (fds[0].revents & POLLIN)) {
            stopped = true;
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            while_waiting_();
            out_.flush();
        }
    }
    if (interactive_) {
        tcflush(in_fd_, TCIFLUSH);
    }
    return !stopped;
}

}  // namespace morvane
