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
#include <vector>

namespace morvane::testing {

struct ProgramRun {
    int status = -1;  // -1: still running after the time-out (killed)
    std::string output;
};

// Runs the program in `dir` with standard output and error together.
inline ProgramRun RunProgram(const std::string& dir, std::vector<std::string> args,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // Everything the child needs is made before fork: the cases run on
    // several threads at once, and after fork only async-signal-safe calls
    // are allowed.
    std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + dir};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
            entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
            env_text.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (auto& entry : env_text) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(MORVANE_PROGRAM)};
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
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
        execve(MORVANE_PROGRAM, argv.data(), envp.data());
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
