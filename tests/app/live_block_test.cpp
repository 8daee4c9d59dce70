// The status lines on a terminal: the program on a pseudo-terminal programs
// eight simulated loggers, and what the operator's screen ends up showing is
// rebuilt from the bytes it wrote (line feeds, carriage returns, cursor up,
// erase line), as a terminal would show them.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/live_block.h"
#include "tests/app/app_test_support.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// The lines a terminal shows after `bytes`, for the sequences the block uses.
std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> lines(1);
    size_t row = 0;
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() &&
                   (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
                ++end;
            }
            if (end >= bytes.size()) {
                break;
            }
            int count = end > i + 2 ? std::atoi(bytes.substr(i + 2, end - i - 2).c_str()) : 1;
            if (bytes[end] == 'A') {
                row = row >= static_cast<size_t>(count) ? row - count : 0;
            } else if (bytes[end] == 'K') {
                lines[row].clear();
                column = 0;
            }
            i = end;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == lines.size()) {
                lines.emplace_back();
            }
            column = 0;
        } else {
            if (lines[row].size() < column) {
                lines[row].resize(column, ' ');
            }
            lines[row].replace(column, lines[row].size() > column ? 1 : 0, 1, c);
            ++column;
        }
    }
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& start) {
    size_t count = 0;
    for (const std::string& line : lines) {
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Drawn, redrawn in place, and drawn afresh below text written in between.
TEST(LiveBlock, RedrawsInPlaceAndAfreshBelowOtherText) {
    std::ostringstream terminal;
    LiveBlock block(terminal, -1);
    OutputWatch watch(terminal.rdbuf(), block.Written());
    std::ostream others(&watch);
    others << "Type a configuration's number ...\n";
    block.SetLine(1, "USB position 2: Search loggers ...");
    block.SetLine(0, "USB position 1: Search loggers ...");
    block.SetCount("No logger connected");
    block.Draw();
    block.SetLine(0, "USB position 1: Logger #1001 has been programmed.");
    block.SetCount("1 of 1 programmed");
    block.Draw();
    EXPECT_EQ(
        Screen(terminal.str()),
        (std::vector<std::string>{"Type a configuration's number ...",
                                  "USB position 1: Logger #1001 has been programmed.",
                                  "USB position 2: Search loggers ...", "1 of 1 programmed", ""}));
    others << "Program again? [y]es/[n]o: y\n";
    block.DrawIfMoved();
    block.DrawIfMoved();  // nothing was written since: nothing to draw
    std::vector<std::string> screen = Screen(terminal.str());
    ASSERT_EQ(screen.size(), 9u);
    EXPECT_EQ(screen[4], "Program again? [y]es/[n]o: y") << "the question stays, below the block";
    EXPECT_EQ(screen[5], "USB position 1: Logger #1001 has been programmed.");
    EXPECT_EQ(screen[7], "1 of 1 programmed");
}

// The program on a pseudo-terminal: eight loggers, one that refuses the
// password given and one of another model.
TEST(LiveBlock, EightLoggersOnAPseudoTerminalKeepOneLineEachAndTheCount) {
    TempFolder dir;
    std::filesystem::copy(MORVANE_EXAMPLES, dir.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    dir.Write("plan.json", R"([{}, {}, {"password": "secret"}, {}, {"model": "KLV21"},)"
                           R"( {}, {}, {}])");
    int master = -1;
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 120;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.Path().c_str()) != 0) {
            _exit(127);
        }
        setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
        setenv("MORVANE_LOGGER_PASSWORD", "wrong", 1);  // logger 3 refuses it
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(MORVANE_PROGRAM, MORVANE_PROGRAM, "--terminal", "--once", "--simulate", "./plan.json",
              "--programmed-by", "Eve", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string output;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        pollfd wait{master, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || poll(&wait, 1, 100) < 0) {
            break;
        }
        char buffer[4096];
        ssize_t got = wait.revents != 0 ? read(master, buffer, sizeof buffer) : 0;
        if (got < 0 || (wait.revents & POLLHUP) != 0) {
            if (got > 0) {
                output.append(buffer, static_cast<size_t>(got));
            }
            break;  // the program ended and closed the terminal
        }
        output.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;  // not all programmed
    EXPECT_NE(output.find("\x1b["), std::string::npos) << "redrawn in place";

    std::vector<std::string> screen = Screen(output);
    std::string shown;
    for (const std::string& line : screen) {
        shown += line + "\n";
    }
    // The instructions stay on the screen, followed by nothing but the block
    // and the end: no scrolling log.
    auto instructions = std::find_if(screen.begin(), screen.end(), [](const std::string& line) {
        return line.rfind("Type a configuration's number", 0) == 0;
    });
    ASSERT_NE(instructions, screen.end()) << shown;
    std::vector<std::string> below(instructions + 2, screen.end());
    for (int position = 1; position <= 8; ++position) {
        EXPECT_EQ(Count(screen, "USB position " + std::to_string(position) + ": "), 1u)
            << position << "\n"
            << shown;
    }
    EXPECT_EQ(Count(screen, "USB position 3: Error while programming"), 1u) << shown;
    EXPECT_EQ(Count(screen,
                    "USB position 5: Configuration does not match logger type (the "
                    "logger is a KLV21)"),
              1u)
        << shown;
    const std::string count = "6 of 8 programmed \xC2\xB7 1 failed \xC2\xB7 1 other model";
    EXPECT_GE(Count(screen, count), 1u) << shown;
    // --once ends with the count.
    while (!screen.empty() && screen.back().empty()) {
        screen.pop_back();
    }
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen.back(), count) << shown;
    below.resize(std::min(below.size(), screen.size() - (instructions + 2 - screen.begin())));
    EXPECT_EQ(below.size(), 8u + 1u + 3u) << "eight lines, the count, the end\n" << shown;
}

}  // namespace
}  // namespace morvane
