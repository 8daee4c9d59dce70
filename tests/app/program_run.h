#pragma once
// The program run to its end in a folder, standard output and error together,
// with a time-out that kills a run that hangs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace morvane::testing {

struct ProgramRun {
    int status = -1;  // -1: still running after the time-out (killed)
    std::string output;
};

// The program's argument and environment vectors for a run in `dir`. Made
// before fork: the cases run on several threads at once, and after fork only
// async-signal-safe calls are allowed. The run's lock, socket and record stay
// in `dir` (XDG_RUNTIME_DIR, and XDG_DATA_HOME as dir/data), and it sees no
// display.
class ProgramCommand {
public:
    ProgramCommand(const std::string& dir, std::vector<std::string> args) : args_(std::move(args)) {
        env_text_ = {"XDG_RUNTIME_DIR=" + dir, "XDG_DATA_HOME=" + dir + "/data"};
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("XDG_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
                entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
                env_text_.push_back(entry);
            }
        }
        for (auto& entry : env_text_) {
            envp_.push_back(entry.data());
        }
        envp_.push_back(nullptr);
        argv_.push_back(const_cast<char*>(MORVANE_PROGRAM));
        for (auto& arg : args_) {
            argv_.push_back(arg.data());
        }
        argv_.push_back(nullptr);
    }
    ProgramCommand(const ProgramCommand&) = delete;
    ProgramCommand& operator=(const ProgramCommand&) = delete;

    char* const* Argv() const { return argv_.data(); }
    char* const* Envp() const { return envp_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<std::string> env_text_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// Runs the program in `dir` with standard output and error together.
inline ProgramRun RunProgram(const std::string& dir, std::vector<std::string> args,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    ProgramCommand command(dir, std::move(args));
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        execve(MORVANE_PROGRAM, command.Argv(), command.Envp());
        _exit(127);
    }
    close(out[1]);
    ProgramRun run;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(out[0]);
            return run;
        }
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(std::min<long>(left.count(), 100))) > 0) {
            char buffer[4096];
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got > 0) {
                run.output.append(buffer, static_cast<size_t>(got));
                continue;
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
                run.output.append(buffer, static_cast<size_t>(got));
            }
            close(out[0]);
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return run;
        }
    }
}

}  // namespace morvane::testing
