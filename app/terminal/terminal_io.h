#pragma once
// Line input from the terminal that an interrupt (Ctrl-C) can break off.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace morvane {

class TerminalIo {
public:
    enum class ReadResult { kLine, kEnd, kInterrupted };

    // in_fd: where lines come from; interrupt_fd: readable once the program must
    // stop (-1: none). Interactive when in_fd is a terminal.
    TerminalIo(int in_fd, std::ostream& out, int interrupt_fd);

    bool Interactive() const { return interactive_; }
    // While a line is awaited, `work` runs each time `fd` is readable: the
    // program's own queue goes on (the other loggers' lines and programming
    // do not wait for the operator's typing).
    void SetWhileWaiting(int fd, std::function<void()> work) {
        waiting_fd_ = fd;
        while_waiting_ = std::move(work);
    }
    std::ostream& Out() { return out_; }
    int InFd() const { return in_fd_; }

    // Reads one line without its line end. masked: typed characters are not
    // echoed (on a terminal).
    ReadResult ReadLine(std::string& line, bool masked = false);
    // Waits ms while the program's queue goes on; what is typed meanwhile is
    // dropped (a password typed ahead is not taken for the next question).
    // False when the program must stop.
    bool Pause(uint32_t ms);

private:
    int in_fd_;
    std::ostream& out_;
    int interrupt_fd_;
    bool interactive_;
    int waiting_fd_ = -1;
    std::function<void()> while_waiting_;
};

}  // namespace morvane
