// The program as a process under hostile surroundings: descriptors closed or
// full, a file-size limit, signals during --once, and a trace file that a
// refused start or another user could damage. Each case starts the real
// program in a copy of the examples folder with simulated loggers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_test_support.h"
#include "tests/app/program_run.h"
#include "tests/support/scoped_env.h"
#include "tests/update/test_http_server.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ProgramCommand;
using testing::TempFolder;

// How a descriptor of the program is set up.
enum class Fd { kPipe, kClosed, kDevFull, kDevNull, kHeldOpen, kTerminal };

struct Launch {
    std::vector<std::string> args;
    // kHeldOpen: a pipe nobody writes to until the end; kTerminal: a
    // pseudo-terminal nobody types on (the program asks its questions then).
    Fd in = Fd::kDevNull;
    Fd out = Fd::kPipe;
    Fd err = Fd::kPipe;
    long file_limit = -1;  // RLIMIT_FSIZE in bytes; -1: none
    // Sent once standard output or error holds `signal_after` (0: none).
    int signal = 0;
    std::string signal_after;
    // SIGTERM once this is set (from another thread).
    std::atomic<bool>* stop = nullptr;
};

struct Ended {
    int status = -1;  // -1: killed after the time-out
    std::string out, err;
};

// Runs the program in dir; its records go to dir/data.
Ended RunMorvane(const std::string& dir, const Launch& launch, std::chrono::seconds timeout = 20s) {
    ProgramCommand command(dir, launch.args);
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    int terminal = -1;
    std::string terminal_name;
    if (launch.in == Fd::kTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(terminal, 0);
        EXPECT_EQ(grantpt(terminal), 0);
        EXPECT_EQ(unlockpt(terminal), 0);
        terminal_name = ptsname(terminal);
    }
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        if (launch.file_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(launch.file_limit),
                         static_cast<rlim_t>(launch.file_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        auto place = [&](Fd how, int target, int pipe_end) {
            switch (how) {
                case Fd::kPipe:
                case Fd::kHeldOpen:
                    dup2(pipe_end, target);
                    break;
                case Fd::kDevFull:
                    dup2(full, target);
                    break;
                case Fd::kDevNull:
                    dup2(null, target);
                    break;
                case Fd::kTerminal:
                    dup2(open(terminal_name.c_str(), O_RDWR | O_NOCTTY), target);
                    break;
                case Fd::kClosed:
                    close(target);
                    break;
            }
        };
        place(launch.in, 0, in[0]);
        place(launch.out, 1, out[1]);
        place(launch.err, 2, err[1]);
        execve(MORVANE_PROGRAM, command.Argv(), command.Envp());
        _exit(127);
    }
    close(full);
    close(null);
    close(in[0]);
    struct TerminalEnd {
        int fd;
        ~TerminalEnd() {
            if (fd >= 0) {
                close(fd);
            }
        }
    } terminal_end{terminal};
    close(out[1]);
    close(err[1]);
    Ended ended;
    bool signalled = launch.signal == 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int open_ends = 2;
    int status = 0;
    bool exited = false;
    while (!exited || open_ends > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(in[1]);
            close(out[0]);
            close(err[0]);
            return ended;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        poll(fds, 2, 20);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buffer[4096];
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? ended.out : ended.err).append(buffer, static_cast<size_t>(got));
                } else {
                    close(i == 0 ? out[0] : err[0]);
                    (i == 0 ? out[0] : err[0]) = -1;
                    --open_ends;
                }
            }
        }
        if (!signalled && (ended.out.find(launch.signal_after) != std::string::npos ||
                           ended.err.find(launch.signal_after) != std::string::npos)) {
            kill(pid, launch.signal);
            signalled = true;
        }
        if (launch.stop != nullptr && launch.stop->exchange(false)) {
            kill(pid, SIGTERM);
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            close(in[1]);  // the held-open input ends with the program
        }
    }
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended;
}

// A copy of the examples folder (its first profile is for a KLV20).
class TrustProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(MORVANE_EXAMPLES, dir_.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    std::string File(const std::string& name) const { return dir_.File(name); }
    TempFolder dir_;
};

const std::vector<std::string> kOnce = {"--once", "--simulate", "1", "--programmed-by", "Eve"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Every line of text is one whole JSON object.
void ExpectJsonLines(const std::string& text, const char* what) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << what << ": " << line;
    }
}

// A trace of an earlier run, as the program writes one.
constexpr const char* kOldTrace =
    "{\"t_ms\":1,\"slot\":0,\"dir\":\"host\",\"kind\":\"command\",\"code\":\"0c84\","
    "\"length\":0,\"hex\":\"\"}\n";

// A start that ends without programming never opens the trace: an existing
// one keeps every byte. A trace or FIFO of another user is never written.
TEST_F(TrustProcessTest, TraceIsOpenedOnlyByAStartThatProgramsAndOnlyWhenOurs) {
    const bool root = geteuid() == 0;
    struct Row {
        const char* what;
        std::vector<std::string> args;
        bool another_user;  // the trace belongs to uid 4242 (needs root)
        bool fifo;
        int status;
        std::string says;
    } rows[] = {
        {"unknown --profile", With(kOnce, {"--profile", "No such profile"}), false, false, 2,
         "No such profile"},
        {"--programmed-by too long",
         {"--once", "--simulate", "1", "--programmed-by", std::string(40, 'E')},
         false,
         false,
         2,
         "32"},
        {"--password-file missing", With(kOnce, {"--password-file", "missing"}), false, false, 2,
         "missing"},
        {"trace of another user", kOnce, true, false, 2, "belongs to another user"},
        {"FIFO of another user", kOnce, true, true, 2, "belongs to another user"},
    };
    for (const Row& row : rows) {
        if (row.another_user && !root) {
            continue;  // only root can give a file away
        }
        std::string trace = File("trace.jsonl");
        std::filesystem::remove(trace);
        if (row.fifo) {
            ASSERT_EQ(mkfifo(trace.c_str(), 0666), 0);
        } else {
            std::ofstream(trace, std::ios::binary) << kOldTrace;
        }
        if (row.another_user) {
            ASSERT_EQ(chown(trace.c_str(), 4242, 4242), 0);
        }
        // A FIFO has a reader, so that only the owner check can refuse it.
        int reader = row.fifo ? open(trace.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        Launch launch;
        launch.args = With(row.args, {"--trace", "trace.jsonl"});
        Ended ended = RunMorvane(dir_.Path(), launch);
        EXPECT_EQ(ended.status, row.status) << row.what << ": " << ended.err;
        EXPECT_NE(ended.err.find(row.says), std::string::npos) << row.what << ": " << ended.err;
        if (row.fifo) {
            char byte = 0;
            EXPECT_LE(read(reader, &byte, 1), 0) << row.what;  // nothing was written into it
            close(reader);
        } else {
            EXPECT_EQ(testing::ReadFileBytes(trace), kOldTrace) << row.what;
        }
    }
}

// A second start while one runs: the running instance's trace is left as it
// is (it once got its head overwritten with NUL bytes).
TEST_F(TrustProcessTest, SecondInstanceLeavesTheRunningOnesTraceAlone) {
    std::atomic<bool> stop_first{false};
    Ended first;
    std::thread first_run([&] {
        Launch launch;
        launch.args = {"--terminal", "--simulate", "1",          "--programmed-by",
                       "Eve",        "--trace",    "trace.jsonl"};
        launch.in = Fd::kHeldOpen;
        launch.stop = &stop_first;
        first = RunMorvane(dir_.Path(), launch);
    });
    // The first has programmed its logger: its trace has lines.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (testing::ReadFileBytes(File("trace.jsonl")).find("\"kind\":\"data\"") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    std::string before = testing::ReadFileBytes(File("trace.jsonl"));
    ASSERT_FALSE(before.empty());
    Launch second;
    second.args = With(kOnce, {"--trace", "trace.jsonl"});
    Ended ended = RunMorvane(dir_.Path(), second);
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find("another instance is running"), std::string::npos) << ended.err;
    std::string after = testing::ReadFileBytes(File("trace.jsonl"));
    EXPECT_EQ(after.compare(0, before.size(), before), 0);  // only ever appended to
    EXPECT_EQ(after.find('\0'), std::string::npos);
    stop_first = true;
    first_run.join();
    EXPECT_EQ(first.status, 0) << first.err;
}

// Closed standard descriptors are held by /dev/null: the trace never becomes
// standard output or error, so no status text lands in it.
TEST_F(TrustProcessTest, ClosedStandardDescriptorsNeverCarryTheTrace) {
    struct Row {
        const char* what;
        Fd in, out, err;
        int status;  // a closed standard output loses the status lines: 1
    } rows[] = {
        {"standard output closed", Fd::kDevNull, Fd::kClosed, Fd::kPipe, 1},
        {"standard error closed", Fd::kDevNull, Fd::kPipe, Fd::kClosed, 0},
        {"all three closed", Fd::kClosed, Fd::kClosed, Fd::kClosed, 1},
    };
    for (const Row& row : rows) {
        std::filesystem::remove(File("trace.jsonl"));
        Launch launch;
        launch.args = With(kOnce, {"--trace", "trace.jsonl"});
        launch.in = row.in;
        launch.out = row.out;
        launch.err = row.err;
        Ended ended = RunMorvane(dir_.Path(), launch);
        EXPECT_EQ(ended.status, row.status) << row.what << ": " << ended.err;
        std::string trace = testing::ReadFileBytes(File("trace.jsonl"));
        EXPECT_NE(trace.find("\"kind\":\"data\""), std::string::npos) << row.what;
        std::istringstream lines(trace);
        std::string line;
        int text_lines = 0;
        while (std::getline(lines, line)) {
            text_lines += line.rfind("{\"t_ms\":", 0) == 0 ? 0 : 1;
        }
        EXPECT_EQ(text_lines, 0) << row.what << ":\n" << trace.substr(0, 2000);
    }
}

// A result that cannot be written is not a success: every command that
// writes its result to standard output ends non-zero and says so on
// standard error.
TEST_F(TrustProcessTest, StandardOutputThatCannotBeWrittenIsAFailure) {
    // A record to list: one programming first.
    Launch first;
    first.args = kOnce;
    ASSERT_EQ(RunMorvane(dir_.Path(), first).status, 0);
    struct Row {
        const char* what;
        std::vector<std::string> args;
    } commands[] = {
        {"--once --json", With(kOnce, {"--json"})},
        {"--records", {"--records"}},
        {"--records --format csv", {"--records", "--format", "csv"}},
        {"--list", {"--list"}},
        {"--check-config", {"--check-config"}},
        {"--devices", {"--devices"}},
    };
    for (const Row& row : commands) {
        for (Fd out : {Fd::kDevFull, Fd::kClosed}) {
            const char* where = out == Fd::kDevFull ? "/dev/full" : "closed";
            Launch launch;
            launch.args = row.args;
            launch.out = out;
            Ended ended = RunMorvane(dir_.Path(), launch);
            EXPECT_NE(ended.status, 0) << row.what << " > " << where << ": " << ended.err;
            EXPECT_NE(ended.err.find("standard output could not be written"), std::string::npos)
                << row.what << " > " << where << ": " << ended.err;
        }
    }
}

// ulimit -f: the trace and the record hit the limit (EFBIG, as a full disk):
// each says so once and stops, and the logger is programmed all the same;
// its row waits in the journal, and --once fails naming it.
TEST_F(TrustProcessTest, FileSizeLimitStopsTraceAndRecordButNotProgramming) {
    Launch launch;
    launch.args = With(kOnce, {"--trace", "trace.jsonl"});
    launch.file_limit = 4096;
    Ended ended = RunMorvane(dir_.Path(), launch);
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find("Programmings not recorded yet: 1."), std::string::npos) << ended.err;
    EXPECT_NE(ended.out.find("has been programmed"), std::string::npos) << ended.out;
    // The trace's line on standard error, the record's as a message.
    std::string told = ended.out + ended.err;
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = told.find(text); at != std::string::npos; at = told.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("trace trace.jsonl: File too large; tracing stops, programming goes on"), 1u)
        << ended.err;
    EXPECT_EQ(count("Programmings cannot be recorded"), 1u) << told;
    EXPECT_LE(std::filesystem::file_size(File("trace.jsonl")), 4096u);
}

// --once cut short never reports success: 128 + the signal's number, as a
// shell shows it, and the JSON lines written stay whole.
TEST_F(TrustProcessTest, OnceInterruptedExitsNonZero) {
    // Slow loggers, so that the signal comes while they are programmed.
    std::ofstream(File("plan.json")) << R"([{"report_latency_ms": 3}, {"report_latency_ms": 3}])";
    const std::vector<std::string> slow = {"--once",          "--simulate", "./plan.json",
                                           "--programmed-by", "Eve",        "--json"};
    struct Row {
        const char* what;
        std::vector<std::string> args;
        Fd in;
        int signal;
        const char* after;  // on standard output or error
        int status;
    } rows[] = {
        {"SIGINT while programming", slow, Fd::kDevNull, SIGINT, "%", 130},
        {"SIGTERM while programming", slow, Fd::kDevNull, SIGTERM, "%", 143},
        {"SIGINT at the name prompt",
         {"--once", "--simulate", "1", "--json"},
         Fd::kTerminal,
         SIGINT,
         "Programmed by",
         130},
        {"SIGTERM at the name prompt",
         {"--once", "--simulate", "1", "--json"},
         Fd::kTerminal,
         SIGTERM,
         "Programmed by",
         143},
    };
    for (const Row& row : rows) {
        Launch launch;
        launch.args = row.args;
        launch.in = row.in;
        launch.signal = row.signal;
        launch.signal_after = row.after;
        Ended ended = RunMorvane(dir_.Path(), launch);
        EXPECT_EQ(ended.status, row.status) << row.what << ": " << ended.err;
        ExpectJsonLines(ended.out, row.what);
    }
}

// The settings that decide what runs (the firmware address and the key that
// signs the updater) come from the administrator's or the user's file, and
// from the working folder's only when nobody but the user and root can
// change it; otherwise they are ignored with one warning that says why. An
// index without the logger's model ends the check quietly once fetched, so
// that a request for it shows whose address was used.
TEST_F(TrustProcessTest, WhatRunsIsTakenOnlyFromFilesNobodyElseCanChange) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* name;
        const char* folder_ini_mode;  // the working folder's morvane.ini
        mode_t folder_mode;           // the working folder itself
        bool other_owner;             // the working folder's file belongs to nobody (root only)
        const char* in;               // where else the address is: "user", "system" or ""
        bool fetched;
        const char* said;
    } cases[] = {
        {"own file", "0644", 0755, false, "", true, nullptr},
        {"group-writable file", "0664", 0755, false, "", false,
         "morvane.ini: it is writable by its group (mode 0664); so [Update] FirmwareBaseUrl, "
         "[Update] UpdaterPublicKey from it are ignored"},
        {"others may write it", "0646", 0755, false, "", false,
         "it is writable by others (mode 0646)"},
        {"folder others may write", "0644", 0777, false, "", false,
         "is writable by others (mode 0777)"},
        {"another user's file", "0644", 0755, true, "", false, "it belongs to user nobody"},
        {"the user's own file", "0664", 0755, false, "user", true, nullptr},
        {"the administrator's file", "0664", 0755, false, "system", true, nullptr},
    };
    test::TestHttpServer server;
    server.SetFile("FwUpdater.ini", "[KLV 99]\nCurrentPackage1=KLV99FW_9.99.pkg\n");
    const std::string trusted_ini = "[Update]\nFirmwareBaseUrl=" + server.BaseUrl() +
                                    "\nUpdaterPublicKey=" + std::string(64, 'a') + "\n";
    for (const Case& c : cases) {
        if (c.other_owner && !root) {
            continue;  // only root can give a file away
        }
        TempFolder home, system;
        testing::ScopedEnv home_env("HOME", home.Path());
        testing::ScopedEnv system_env("MORVANE_TEST_SYSTEM_SETTINGS_DIR", system.Path());
        // The folder's own file always names the server, unless another file does.
        std::string folder_ini =
            std::string(c.in).empty() ? trusted_ini : "[Update]\nMaxDownloadMiB=8\n";
        std::ofstream(File("morvane.ini")) << folder_ini;
        ::chmod(File("morvane.ini").c_str(),
                static_cast<mode_t>(std::stoul(c.folder_ini_mode, nullptr, 8)));
        ::chmod(dir_.Path().c_str(), c.folder_mode);
        if (c.other_owner) {
            ASSERT_EQ(::chown(File("morvane.ini").c_str(), 65534, 65534), 0);
        }
        if (std::string(c.in) == "user") {
            std::filesystem::create_directories(home.File(".config/morvane"));
            std::ofstream(home.File(".config/morvane/morvane.ini")) << trusted_ini;
        } else if (std::string(c.in) == "system") {
            std::ofstream(system.File("morvane.ini")) << trusted_ini;
        }
        size_t before = server.CountRequests("FwUpdater.ini");
        Launch launch;
        launch.args = kOnce;
        Ended ended = RunMorvane(dir_.Path(), launch);
        ::chmod(dir_.Path().c_str(), 0700);
        ::chown(File("morvane.ini").c_str(), geteuid(), getegid());
        EXPECT_EQ(ended.status, 0) << c.name << "\n" << ended.err;
        EXPECT_EQ(server.CountRequests("FwUpdater.ini") > before, c.fetched) << c.name;
        if (c.said != nullptr) {
            EXPECT_NE(ended.err.find(c.said), std::string::npos) << c.name << "\n" << ended.err;
            EXPECT_NE(ended.err.find("ignored"), std::string::npos);
        } else {
            EXPECT_EQ(ended.err.find("ignored"), std::string::npos) << c.name << "\n" << ended.err;
        }
    }
}

}  // namespace
}  // namespace morvane
