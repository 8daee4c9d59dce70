#pragma once
// Stopping the real program on the terminal in every state that can hold it:
// the program runs with simulated loggers (and a local HTTP server for the
// firmware index) on a pseudo-terminal, is stopped with Ctrl-C, SIGTERM or
// "q", and the time to its exit and the last packet the logger received are
// measured. Shared by the process test and the stop benchmark.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/update/test_http_server.h"

namespace morvane::testing {

struct StopCase {
    const char* state = "";
    const char* stop = "";    // "SIGINT", "SIGTERM" or "q"
    std::string simulate;     // the --simulate file
    bool prompt = false;      // no --programmed-by: the prompt is open at start
    bool big_file = false;    // a 256 KiB companion file goes to the logger
    bool slow_index = false;  // the firmware index comes at one byte a second
    // Stopped once the output holds this, the logger has received this many
    // packets, and settle_ms have passed.
    std::string ready_output = "Selected configuration";
    size_t ready_packets = 0;
    std::string ready_trace;  // and the trace holds this
    int settle_ms = 300;
    bool window = false;  // the window (needs a display) in place of the terminal
    // A KLV23 profile that sends the companion files; the firmware check needs a KLV21.
    std::string profile = "Shipment PDF by mail";
    // MORVANE_RECORDS_URL for the program (unset when empty).
    std::string records_url;
    // Called with the program's data folder (XDG_DATA_HOME) before it
    // starts; what it returns is kept until the program has ended (another
    // process's lock on the record).
    std::function<std::shared_ptr<void>(const std::string& data_home)> hold;
};

struct StopResult {
    bool ready = false;
    int exit_status = -1;
    double ms = -1;             // from the stop to the exit
    std::string last_received;  // the logger's last packet from the host
    std::string output;
};

inline StopCase MakeStopCase(const char* state, const char* stop, std::string simulate) {
    StopCase c;
    c.state = state;
    c.stop = stop;
    c.simulate = std::move(simulate);
    return c;
}

inline const std::vector<StopCase>& StopCases() {
    static const std::vector<StopCase> kCases = [] {
        std::vector<StopCase> c;
        c.push_back(MakeStopCase("no logger", "q", "[]"));
        StopCase programming =
            MakeStopCase("programming", "SIGINT", R"([{"report_latency_ms": 2}])");
        programming.ready_packets = 10;
        programming.settle_ms = 0;
        c.push_back(programming);
        // 100 busy acknowledges, 600 ms apart: a minute for each command.
        StopCase busy = MakeStopCase("busy for ever", "SIGTERM", R"([{"busy_acks": 100}])");
        busy.ready_packets = 1;
        c.push_back(busy);
        StopCase silent = MakeStopCase("not answering", "SIGINT", R"([{"no_answer": true}])");
        silent.ready_packets = 1;
        c.push_back(silent);
        StopCase transfer =
            MakeStopCase("256 KiB transfer", "SIGTERM", R"([{"report_latency_ms": 1}])");
        transfer.big_file = true;
        transfer.ready_trace = R"("kind":"data","length":262)";
        transfer.settle_ms = 200;
        c.push_back(transfer);
        StopCase download = MakeStopCase("slow download", "SIGINT", "[]");
        download.simulate = "[{}]";
        download.slow_index = true;
        download.settle_ms = 1500;
        download.profile = "Climate chamber";
        c.push_back(download);
        StopCase prompt = MakeStopCase("prompt open", "SIGTERM", "[]");
        prompt.prompt = true;
        prompt.ready_output = "Programmed by";
        c.push_back(prompt);
        // The window closed (SIGTERM and SIGINT close it as its close button does).
        StopCase window_programming = programming;
        window_programming.state = "window, programming";
        window_programming.stop = "SIGTERM";
        window_programming.window = true;
        window_programming.ready_output.clear();
        c.push_back(window_programming);
        StopCase window_download = download;
        window_download.state = "window, download";
        window_download.window = true;
        window_download.ready_output.clear();
        c.push_back(window_download);
        return c;
    }();
    return kCases;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// "command 1042" or "data (262182 bytes)" for the last packet the host sent.
inline std::string LastReceived(const std::string& trace) {
    size_t at = trace.rfind(R"("dir":"host")");
    if (at == std::string::npos) {
        return "nothing";
    }
    std::string line = trace.substr(at, trace.find('\n', at) - at);
    auto field = [&](const std::string& name) {
        size_t f = line.find("\"" + name + "\":");
        if (f == std::string::npos) {
            return std::string();
        }
        f += name.size() + 3;
        size_t end = line.find_first_of(",}", f);
        std::string value = line.substr(f, end - f);
        if (!value.empty() && value.front() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    };
    if (field("kind") == "command") {
        return "command " + field("code");
    }
    return field("kind") + " (" + field("length") + " bytes)";
}

inline bool CanRun(const StopCase& c) {
    return !c.window || std::getenv("DISPLAY") != nullptr;
}

// Runs program (the morvane binary) for one case in a fresh copy of examples.
inline StopResult RunStopCase(const StopCase& c, const std::string& program,
                              const std::string& examples) {
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    StopResult result;
    TempFolder folder;
    const std::string& dir = folder.Path();
    fs::copy(examples, dir, fs::copy_options::recursive);
    std::ofstream(dir + "/sim.json") << c.simulate;
    test::TestHttpServer server;
    std::string ini = "[Update]\n";
    if (c.slow_index) {
        test::HttpAnswer answer;
        answer.body = std::string(120, ';');
        answer.piece_bytes = 1;
        answer.piece_delay_ms = 1000;
        server.Set("FwUpdater.ini", answer);
        ini += "FirmwareBaseUrl=" + server.BaseUrl() + "\n";
    }
    std::ofstream(dir + "/morvane.ini") << ini;
    if (c.big_file) {
        std::ofstream(dir + "/SendPDF.exe", std::ios::binary) << std::string(256 * 1024, 'M');
    }

    int master = -1;
    int slave = -1;
    int out[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    std::vector<std::string> args = {program,      "--terminal", "--profile", c.profile,
                                     "--simulate", "sim.json",   "--trace",   "trace.jsonl"};
    if (!c.prompt) {
        args.insert(args.end(), {"--programmed-by", "Eve"});
    }
    std::shared_ptr<void> held = c.hold ? c.hold(dir) : nullptr;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        if (c.records_url.empty()) {
            unsetenv("MORVANE_RECORDS_URL");
        } else {
            setenv("MORVANE_RECORDS_URL", c.records_url.c_str(), 1);
        }
        if (!c.window) {
            unsetenv("DISPLAY");
        }
        unsetenv("WAYLAND_DISPLAY");
        dup2(slave, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(master);
        close(slave);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(slave);
    close(out[1]);
    auto read_some = [&](int wait_ms) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, wait_ms) > 0) {
            char buffer[4096];
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got > 0) {
                result.output.append(buffer, static_cast<size_t>(got));
            }
        }
    };
    auto ready = [&] {
        if (result.output.find(c.ready_output) == std::string::npos) {
            return false;
        }
        if (c.slow_index) {
            return server.CountRequests("FwUpdater.ini") > 0;
        }
        if (c.ready_packets == 0 && c.ready_trace.empty()) {
            return true;
        }
        std::string trace = ReadText(dir + "/trace.jsonl");
        return Count(trace, R"("dir":"host")") >= c.ready_packets &&
               trace.find(c.ready_trace) != std::string::npos;
    };
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!(result.ready = ready()) && Clock::now() < deadline) {
        read_some(10);
    }
    auto settle_end = Clock::now() + std::chrono::milliseconds(c.settle_ms);
    while (Clock::now() < settle_end) {
        read_some(10);
    }
    auto stop_at = Clock::now();
    if (std::string(c.stop) == "q") {
        ssize_t ignored = write(master, "q\n", 2);
        (void)ignored;
    } else {
        kill(pid, std::string(c.stop) == "SIGINT" ? SIGINT : SIGTERM);
    }
    int status = 0;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        read_some(1);
    }
    result.ms = std::chrono::duration<double, std::milli>(Clock::now() - stop_at).count();
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (ssize_t got = 1; got > 0;) {
        char buffer[4096];
        got = read(out[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<size_t>(got));
        }
    }
    close(out[0]);
    close(master);
    result.last_received = LastReceived(ReadText(dir + "/trace.jsonl"));
    return result;
}

}  // namespace morvane::testing
