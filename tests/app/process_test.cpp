// The program as processes: one instance per user, and Ctrl-C on the terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_test_support.h"
#include "tests/app/stop_cases.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ConfigXml;
using testing::TempFolder;

class Process {
public:
    Process(const std::string& dir, std::vector<std::string> args,
            const char* program = MORVANE_PROGRAM) {
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            chdir(dir.c_str());
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            std::vector<char*> argv{const_cast<char*>(program)};
            for (auto& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~Process() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }

    // Reads output until it contains text or the time is up.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        return ReadUntil([&] { return output_.find(text) != std::string::npos; }, timeout);
    }
    // Waits for the exit status; -1 when the process is still running at the end.
    int Wait(std::chrono::milliseconds timeout = 10s) {
        if (status_ >= 0) {
            return status_;
        }
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                Drain();
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    void Signal(int number) { kill(pid_, number); }
    pid_t Pid() const { return pid_; }
    // True while the process runs; collects its output for up to `wait` meanwhile.
    bool Running(std::chrono::milliseconds wait) {
        ReadUntil([] { return false; }, wait);
        return Wait(0ms) < 0;
    }
    // Reads what is left once the process has ended (its end of the pipe is closed).
    void Drain() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(out_, buffer, sizeof buffer)) > 0) {
            output_.append(buffer, static_cast<size_t>(got));
        }
    }
    const std::string& Output() const { return output_; }

private:
    // Reads output until `done` holds, the time is up or the pipe ends; returns done().
    bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd wait{out_, POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[4096];
            ssize_t got = read(out_, buffer, sizeof buffer);
            if (got <= 0) {
                return done();
            }
            output_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string output_;
};

TEST(Process, ASecondStartAsksTheFirstToComeForwardAndEndsAtOnce) {
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10, "cold", "Warehouse"}}));
    Process first(dir.Path(), {"--terminal", "--programmed-by", "Eve"});
    ASSERT_TRUE(first.WaitFor("Selected configuration: Fridge(KLV20)")) << first.Output();

    Process second(dir.Path(), {"--terminal"});
    EXPECT_EQ(second.Wait(5s), 0) << second.Output();
    EXPECT_EQ(second.Output().find("Configurations"), std::string::npos) << second.Output();
    EXPECT_TRUE(first.WaitFor("morvane was started again", 5s)) << first.Output();

    first.Signal(SIGINT);
    EXPECT_EQ(first.Wait(5s), 0) << first.Output();
    EXPECT_NE(first.Output().find("Stopped."), std::string::npos) << first.Output();

    // Once the first has ended, a new start runs normally.
    Process third(dir.Path(), {"--terminal"});
    EXPECT_TRUE(third.WaitFor("Selected configuration: Fridge(KLV20)")) << third.Output();
    third.Signal(SIGTERM);
    EXPECT_EQ(third.Wait(5s), 0);
}

// Output of a shell command, for looking at the windows with xdotool.
std::string Shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

// The visible main windows of one process: windows of other tests sharing the
// virtual display do not count.
size_t MainWindows(pid_t pid) {
    // A search that runs while the program creates its windows may miss one
    // (xdotool meets a window that is gone by the time it asks): the count
    // is taken when two searches in a row agree.
    auto search = [pid] {
        std::string ids = Shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                " --name '^morvane V' 2>/dev/null");
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), '\n'));
    };
    size_t last = search();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        size_t now = search();
        if (now == last) {
            return now;
        }
        last = now;
    }
    return last;
}

// The main windows of `run` once it shows one (or has ended, or a minute
// has passed: a bound for a busy machine, not a speed goal). The count that
// ended the wait is the one given: a search of its own may meet the window
// while the window manager maps it again. `running` says whether it still ran.
size_t WaitForMainWindow(Process& run, bool& running) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    size_t windows = 0;
    running = true;
    while ((windows = MainWindows(run.Pid())) == 0 && std::chrono::steady_clock::now() < deadline &&
           (running = run.Running(100ms))) {
    }
    return windows;
}

TEST(Process, ASecondStartOpensNoSecondWindow) {
    if (getenv("DISPLAY") == nullptr || system("command -v xdotool >/dev/null") != 0) {
        GTEST_SKIP() << "needs a display and xdotool (run under xvfb-run)";
    }
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));
    Process first(dir.Path(), {"--programmed-by", "Eve"});
    bool running = true;
    ASSERT_EQ(WaitForMainWindow(first, running), 1u)
        << (running ? "still running" : "ended") << "; output:\n"
        << first.Output();

    Process second(dir.Path(), {});
    size_t second_windows = 0;
    auto second_deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < second_deadline && second.Running(50ms)) {
        second_windows = std::max(second_windows, MainWindows(second.Pid()));
    }
    EXPECT_EQ(second.Wait(10s), 0) << second.Output();
    EXPECT_EQ(second_windows, 0u);
    // The first came forward and keeps its one window (presenting it may
    // map it afresh, so it is looked for a while).
    size_t first_windows = 0;
    auto first_deadline = std::chrono::steady_clock::now() + 10s;
    while ((first_windows = MainWindows(first.Pid())) != 1u &&
           std::chrono::steady_clock::now() < first_deadline && first.Running(50ms)) {
    }
    EXPECT_EQ(first_windows, 1u);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(10s), 0) << first.Output();
}

// Every process below `pid` (its children, theirs, ...).
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (process, parent)
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t end = text.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": the parent after the state letter.
        pid_t parent = static_cast<pid_t>(std::strtol(text.c_str() + end + 4, nullptr, 10));
        parents.emplace_back(static_cast<pid_t>(std::stol(name)), parent);
    }
    std::vector<pid_t> found = {pid};
    for (size_t i = 0; i < found.size(); ++i) {
        for (const auto& [child, parent] : parents) {
            if (parent == found[i]) {
                found.push_back(child);
            }
        }
    }
    found.erase(found.begin());
    return found;
}

// The records server's address and the PostgreSQL password never reach the
// window's page processes (WebKit starts them with the program's
// environment); the program keeps them in memory.
TEST(Process, TheWindowsPageProcessesGetNoRecordsSecrets) {
    if (getenv("DISPLAY") == nullptr || system("command -v xdotool >/dev/null") != 0) {
        GTEST_SKIP() << "needs a display and xdotool (run under xvfb-run)";
    }
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));
    setenv("PGPASSWORD", "pg-Secret-1", 1);
    setenv("MORVANE_RECORDS_URL", "postgresql://station@/records?host=/nonexistent", 1);
    Process window(dir.Path(), {"--programmed-by", "Eve"});
    unsetenv("PGPASSWORD");
    unsetenv("MORVANE_RECORDS_URL");
    bool running = true;
    ASSERT_EQ(WaitForMainWindow(window, running), 1u)
        << (running ? "still running" : "ended") << "; output:\n"
        << window.Output();
    std::vector<pid_t> children = Descendants(window.Pid());
    EXPECT_FALSE(children.empty()) << "WebKit starts processes of its own";
    for (pid_t child : children) {
        std::ifstream file("/proc/" + std::to_string(child) + "/environ");
        std::string environment((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(environment.find("pg-Secret-1"), std::string::npos) << child;
        EXPECT_EQ(environment.find("MORVANE_RECORDS_URL"), std::string::npos) << child;
    }
    window.Signal(SIGTERM);
    EXPECT_EQ(window.Wait(10s), 0) << window.Output();
}

TEST(Process, WithoutADisplayTheTerminalFrontEndRuns) {
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Process run(dir.Path(), {});
    EXPECT_TRUE(run.WaitFor("Selected configuration: Fridge(KLV20)")) << run.Output();
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(5s), 0);
}

// A window run is handed to the window program installed beside the
// command-line one; without it the run goes on on the terminal, saying why.
TEST(Process, AWindowRunWithoutTheWindowProgramGoesOnOnTheTerminal) {
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));
    std::filesystem::create_directory(dir.Path() + "/bin");
    std::string alone = dir.Path() + "/bin/morvane";
    std::filesystem::copy_file(MORVANE_PROGRAM, alone);
    std::string display = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
    setenv("DISPLAY", ":99", 1);
    Process run(dir.Path(), {}, alone.c_str());
    if (display.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", display.c_str(), 1);
    }
    EXPECT_TRUE(run.WaitFor("Selected configuration: Fridge(KLV20)")) << run.Output();
    std::string expected = std::filesystem::canonical(dir.Path() + "/bin").string() +
                           "/morvane-window (No such file or directory); running on the terminal";
    EXPECT_NE(run.Output().find("morvane: cannot start the window program " + expected),
              std::string::npos)
        << run.Output();
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(5s), 0);
}

// Every state that could hold a stop: the program ends, its lock is free for
// the next start, and nothing reaches the logger after the stop (the last
// packet it received is shown; a programming sequence cut short never reports
// the logger as programmed). The one-second goal is measured by
// morvane-bench-stop; here the bound only catches a stop that is not seen.
TEST(Process, StopEndsTheProgramInEveryState) {
    std::printf("%-20s %-8s %9s  %s\n", "state", "stop", "exit ms", "logger received last");
    for (const auto& c : testing::StopCases()) {
        SCOPED_TRACE(c.state);
        if (!testing::CanRun(c)) {
            std::printf("%-20s (no display)\n", c.state);
            continue;
        }
        testing::StopResult r = testing::RunStopCase(c, MORVANE_PROGRAM, MORVANE_EXAMPLES);
        std::printf("%-20s %-8s %9.0f  %s\n", c.state, c.stop, r.ms, r.last_received.c_str());
        ASSERT_TRUE(r.ready) << r.output;
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_LT(r.ms, 3000) << r.output;
        if (!c.window) {
            std::string after =
                r.output.substr(std::min(r.output.size(), r.output.find("Stopping")));
            EXPECT_NE(after.find("Stopped."), std::string::npos) << r.output;
            EXPECT_EQ(after.find("USB position"), std::string::npos) << r.output;
        }
        EXPECT_EQ(r.output.find("has been programmed"), std::string::npos) << r.output;
        EXPECT_NE(r.last_received, "command 1040") << "the start parameters went out";
    }
}

// An interrupted --once --json still says what happened to each logger: the
// one cut mid-programming is an error with its code, and the exit status is
// the signal's.
TEST(Process, AnInterruptedOnceStillPrintsEveryLoggersJson) {
    TempFolder dir;
    std::filesystem::copy(MORVANE_EXAMPLES, dir.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    dir.Write("plan.json", R"([{"report_latency_ms": 50}])");
    Process run(dir.Path(), {"--once", "--json", "--terminal", "--simulate", "./plan.json",
                             "--programmed-by", "Eve"});
    ASSERT_TRUE(run.WaitFor("is being programmed")) << run.Output();
    run.Signal(SIGTERM);
    int status = run.Wait();
    EXPECT_EQ(status, 128 + SIGTERM) << run.Output();
    const std::string& output = run.Output();
    size_t line = output.find("{\"slot\":1,");
    ASSERT_NE(line, std::string::npos) << output;
    std::string json = output.substr(line, output.find('\n', line) - line);
    EXPECT_NE(json.find("\"state\":\"error\""), std::string::npos) << json;
    EXPECT_EQ(json.find("\"code\":\"0\""), std::string::npos) << json;
    // The count at the end says the same.
    EXPECT_NE(output.find("0 of 1 programmed \xC2\xB7 1 failed"), std::string::npos) << output;
}

// How often `needle` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) {
        ++count;
    }
    return count;
}

// A logger that refuses the start command fails every attempt: it is tried
// again at most once per 100 ms cycle, and its line keeps the error instead
// of flicking back to "being programmed (0 %)" with every retry.
TEST(Process, AFailingLoggerIsRetriedOncePerCycleAndKeepsItsError) {
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));
    dir.Write("plan.json", R"([{"error_command": "0x1040", "error_status": 161}])");
    Process run(dir.Path(), {"--terminal", "--programmed-by", "Eve", "--simulate", "./plan.json",
                             "--trace", "trace.jsonl"});
    ASSERT_TRUE(run.WaitFor("Selected configuration")) << run.Output();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(run.Running(2s));
    run.Signal(SIGTERM);
    ASSERT_EQ(run.Wait(5s), 0) << run.Output();
    const double cycles =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / 0.1;
    std::ifstream in(dir.File("trace.jsonl"));
    std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t starts = Occurrences(trace, R"("dir":"host","kind":"command","code":"1040")");
    EXPECT_GE(starts, 5u);
    EXPECT_LE(static_cast<double>(starts), cycles + 2) << "retried faster than once per cycle";
    // The first attempt may show its progress on the way (a slow machine
    // sees a tick of it); once the error is shown, the line keeps it.
    const std::string output = run.Output();
    const size_t error = output.find("Error while programming");
    ASSERT_NE(error, std::string::npos) << output;
    EXPECT_EQ(output.find("being programmed", error), std::string::npos) << output;
}

// Cancel at a logger's password prompt (no terminal to ask on gives Cancel):
// the logger is not asked again while it stays plugged in, and its line says
// why.
TEST(Process, ACancelledPasswordIsNotAskedAgainWhileThatLoggerStaysPlugged) {
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));
    dir.Write("plan.json", R"([{"password": "secret"}])");
    Process run(dir.Path(), {"--terminal", "--programmed-by", "Eve", "--simulate", "./plan.json"});
    ASSERT_TRUE(run.WaitFor("USB position 1: Error while programming (The password is wrong)"))
        << run.Output();
    EXPECT_TRUE(run.Running(1s));
    run.Signal(SIGTERM);
    ASSERT_EQ(run.Wait(5s), 0) << run.Output();
    EXPECT_EQ(Occurrences(run.Output(), "USB position 1: Please enter the logger's password"), 1u)
        << run.Output();
}

}  // namespace
}  // namespace morvane
