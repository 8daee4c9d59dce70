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
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/terminal/live_block.h"
#include "tests/app/app_test_support.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// The lines a terminal shows after `bytes`, for the sequences the block uses
// (lines are not wrapped: the tests' terminals are wide enough).
std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> lines(1);
    size_t row = 0;
    size_t column = 0;
    size_t saved_row = 0;  // ESC 7 saves the cursor, ESC 8 puts it back
    size_t saved_column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1b' && i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
            if (bytes[i + 1] == '7') {
                saved_row = row;
                saved_column = column;
            } else {
                row = saved_row;
                column = saved_column;
            }
            ++i;
        } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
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
    OutputWatch watch(terminal.rdbuf(), block);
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

// While a question waits for its answer, the block is redrawn where it
// stands above the question, and the cursor goes back behind the question.
TEST(LiveBlock, WhileAnAnswerIsAwaitedTheBlockChangesAboveTheQuestion) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::ostringstream terminal;
    LiveBlock block(terminal, slave);
    OutputWatch watch(terminal.rdbuf(), block);
    std::ostream others(&watch);
    block.SetLine(0, "USB position 1: Logger #1001 is being programmed (0 %)");
    block.SetLine(1, "USB position 2: Logger #1002 is being programmed (0 %)");
    block.SetCount("0 of 2 programmed");
    block.Draw();
    others << "USB position 1: A new firmware is available.\nUSB position 1: Password: ";

    block.SetAnswerAwaited(true);
    block.SetLine(1, "USB position 2: Logger #1002 has been programmed.");
    block.SetCount("1 of 2 programmed");
    block.Draw();
    block.SetAnswerAwaited(false);
    others << "x";  // typed where the cursor went back to
    std::vector<std::string> screen = Screen(terminal.str());
    EXPECT_EQ(screen,
              (std::vector<std::string>{
                  "USB position 1: Logger #1001 is being programmed (0 %)",
                  "USB position 2: Logger #1002 has been programmed.", "1 of 2 programmed",
                  "USB position 1: A new firmware is available.", "USB position 1: Password: x"}));

    // Answered: the block is drawn afresh below, as after any other text.
    others << "\n";
    block.DrawIfMoved();
    screen = Screen(terminal.str());
    ASSERT_EQ(screen.size(), 9u);
    EXPECT_EQ(screen[4], "USB position 1: Password: x");
    EXPECT_EQ(screen[6], "USB position 2: Logger #1002 has been programmed.");

    // A line added while the question waits has no row above it: from the
    // block's first row down, the block is drawn again with every line and
    // the question beneath it, where the cursor waits.
    others << "USB position 1: Password: ";
    block.SetAnswerAwaited(true);
    block.SetLine(2, "USB position 3: Search loggers ...");
    block.SetLine(0, "USB position 1: Logger #1001 has been programmed.");
    block.SetCount("2 of 3 programmed");
    block.Draw();
    block.SetAnswerAwaited(false);
    others << "y";
    screen = Screen(terminal.str());
    ASSERT_EQ(screen.size(), 10u);
    const std::vector<std::string> last(screen.end() - 5, screen.end());
    EXPECT_EQ(last, (std::vector<std::string>{"USB position 1: Logger #1001 has been programmed.",
                                              "USB position 2: Logger #1002 has been programmed.",
                                              "USB position 3: Search loggers ...",
                                              "2 of 3 programmed", "USB position 1: Password: y"}));
    EXPECT_EQ(Count(screen, "USB position 1: Password: "), 2u)
        << "the question answered before, and the one open now";
    close(master);
    close(slave);
}

// The program on a pseudo-terminal 120 columns wide, in a copy of the
// examples folder, with the simulated loggers of plan.json.
class PtyProgram {
public:
    PtyProgram(const TempFolder& dir, const char* logger_password) {
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 120;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (chdir(dir.Path().c_str()) != 0) {
                _exit(127);
            }
            setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
            setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
            if (logger_password != nullptr) {
                setenv("MORVANE_LOGGER_PASSWORD", logger_password, 1);
            } else {
                unsetenv("MORVANE_LOGGER_PASSWORD");
            }
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            execl(MORVANE_PROGRAM, MORVANE_PROGRAM, "--terminal", "--once", "--simulate",
                  "./plan.json", "--programmed-by", "Eve", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtyProgram() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    bool Started() const { return pid_ > 0; }
    const std::string& Output() const { return output_; }
    void Type(const std::string& text) {
        EXPECT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Reads until `done` holds for the output, the program ends or the time is up.
    bool ReadUntil(const std::function<bool(const std::string&)>& done,
                   std::chrono::seconds timeout = 30s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done(output_)) {
            pollfd wait{master_, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || poll(&wait, 1, 100) < 0) {
                return false;
            }
            char buffer[4096];
            ssize_t got = wait.revents != 0 ? read(master_, buffer, sizeof buffer) : 0;
            if (got > 0) {
                output_.append(buffer, static_cast<size_t>(got));
            }
            if (got < 0 || (wait.revents & POLLHUP) != 0) {
                return done(output_);  // the program ended and closed the terminal
            }
        }
        return true;
    }
    // The exit status once the program ended (it is killed after the time-out).
    int Finish() {
        ReadUntil([](const std::string&) { return false; });
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        ended_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    std::string output_;
};

std::string Shown(const std::vector<std::string>& screen) {
    std::string shown;
    for (const std::string& line : screen) {
        shown += line + "\n";
    }
    return shown;
}

// The examples folder copied into `dir`, with the simulated loggers of `plan`.
void CopyExamples(const TempFolder& dir, const std::string& plan) {
    std::filesystem::copy(MORVANE_EXAMPLES, dir.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    dir.Write("plan.json", plan);
}

// The program on a pseudo-terminal: eight loggers, one that refuses the
// password given and one of another model.
TEST(LiveBlock, EightLoggersOnAPseudoTerminalKeepOneLineEachAndTheCount) {
    TempFolder dir;
    CopyExamples(dir, R"([{}, {}, {"password": "secret"}, {}, {"model": "KLV21"},)"
                      R"( {}, {}, {}])");
    PtyProgram program(dir, "wrong");  // logger 3 refuses it
    ASSERT_TRUE(program.Started());
    int status = program.Finish();
    const std::string& output = program.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;  // not all programmed
    EXPECT_NE(output.find("\x1b["), std::string::npos) << "redrawn in place";

    std::vector<std::string> screen = Screen(output);
    std::string shown = Shown(screen);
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

// While the operator is asked for one logger's password, the others are
// programmed on and their lines change above the question.
TEST(LiveBlock, TheOtherLoggersGoOnWhileAPasswordIsAwaited) {
    TempFolder dir;
    // The first three are slow to program; the fourth is plugged in once
    // they have had their turn for questions and firmware checks, and asks
    // while they are programmed; the fifth is plugged in while it asks.
    CopyExamples(dir,
                 R"([{"report_latency_ms": 5}, {"report_latency_ms": 5},)"
                 R"( {"report_latency_ms": 5}, {"password": "secret", "plug_in_after_ms": 200},)"
                 R"( {"plug_in_after_ms": 400}])");
    PtyProgram program(dir, nullptr);
    ASSERT_TRUE(program.Started());
    auto screen_holds = [](const std::string& start) {
        return [start](const std::string& output) { return Count(Screen(output), start) > 0; };
    };
    ASSERT_TRUE(
        program.ReadUntil(screen_holds("USB position 4: Please enter the logger's password")))
        << Shown(Screen(program.Output()));
    EXPECT_TRUE(
        program.ReadUntil(screen_holds("USB position 3: Logger #1003 has been programmed.")))
        << "nobody has typed yet\n"
        << Shown(Screen(program.Output()));
    std::vector<std::string> screen = Screen(program.Output());
    EXPECT_EQ(Count(screen, "USB position 3: Logger #1003 has been programmed."), 1u)
        << Shown(screen);
    EXPECT_EQ(Count(screen, "USB position 4: Please enter the logger's password"), 1u)
        << "the question stays where it was\n"
        << Shown(screen);

    // Answered: --once ends with the loggers connected at its start programmed.
    program.Type("secret\n");
    int status = program.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Shown(Screen(program.Output()));
}

// A question holds up only its own logger: while the first logger's
// password is asked and nobody types, the loggers plugged in with it are
// programmed (their firmware checks take no turn).
TEST(LiveBlock, AnOpenQuestionHoldsUpOnlyItsOwnLogger) {
    TempFolder dir;
    CopyExamples(dir, R"([{"password": "secret"}, {}, {}])");
    PtyProgram program(dir, nullptr);
    ASSERT_TRUE(program.Started());
    auto screen_holds = [](const std::string& start) {
        return [start](const std::string& output) { return Count(Screen(output), start) > 0; };
    };
    ASSERT_TRUE(
        program.ReadUntil(screen_holds("USB position 1: Please enter the logger's password")))
        << Shown(Screen(program.Output()));
    for (const char* programmed : {"USB position 2: Logger #1002 has been programmed.",
                                   "USB position 3: Logger #1003 has been programmed.",
                                   "2 of 3 programmed \xC2\xB7 1 being programmed"}) {
        EXPECT_TRUE(program.ReadUntil(screen_holds(programmed))) << "nobody has typed yet\n"
                                                                 << Shown(Screen(program.Output()));
    }
    program.Type("secret\n");
    int status = program.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Shown(Screen(program.Output()));
}

}  // namespace
}  // namespace morvane
