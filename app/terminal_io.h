#pragma once
// Line input from the terminal that an interrupt (Ctrl-C) can break off.
#include <ostream>
#include <string>

namespace morvane {

class TerminalIo {
public:
    enum class ReadResult { kLine, kEnd, kInterrupted };

    // in_fd: where lines come from; interrupt_fd: readable once the program must
    // stop (-1: none). Interactive when in_fd is a terminal.
    TerminalIo(int in_fd, std::ostream& out, int interrupt_fd);

    bool Interactive() const { return interactive_; }
    std::ostream& Out() { return out_; }
    int InFd() const { return in_fd_; }

    // Reads one line without its line end. masked: typed characters are not
    // echoed (on a terminal).
    ReadResult ReadLine(std::string& line, bool masked = false);

private:
    int in_fd_;
    std::ostream& out_;
    int interrupt_fd_;
    bool interactive_;
};

}  // namespace morvane
