#pragma once
// A station for the process tests: a working folder copied from examples/,
// its own XDG folders, and the program run in it with stdout and stderr kept
// apart. MORVANE_RECORDS_URL reaches the program only when set here.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace morvane::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string Slurp(const std::string& path) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two entries, and empty text gives none.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

class Station {
public:
    Station() {
        std::string pattern = (fs::temp_directory_path() / "morvane-station-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::copy(fs::path(std::getenv("MORVANE_SOURCE_DIR")) / "examples", Work(),
                 fs::copy_options::recursive);
        fs::create_directories(root_ + "/data");
        fs::create_directories(root_ + "/run");
    }
    ~Station() {
        CloseInput();
        fs::remove_all(root_);
    }
    // Standard input for the next Start: a pipe kept open (the terminal
    // runs until it ends) instead of /dev/null.
    void KeepInputOpen() {
        if (input_[0] < 0 && pipe(input_) != 0) {
            input_[0] = input_[1] = -1;
        }
    }
    void CloseInput() {
        for (int& fd : input_) {
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
        }
    }
    std::string Work() const { return root_ + "/work"; }
    std::string Database() const { return DataHome() + "/morvane/records.sqlite"; }
    std::string DataHome() const { return data_home_.empty() ? root_ + "/data" : data_home_; }
    // XDG_DATA_HOME for the program (a small disk); empty: the station's own.
    void SetDataHome(const std::string& folder) { data_home_ = folder; }
    void Write(const std::string& name, const std::string& text) const {
        WriteFile(Work() + "/" + name, text);
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::trunc) << text;
    }

    pid_t Start(const std::vector<std::string>& args) {
        pid_t pid = fork();
        if (pid == 0) {
            chdir(Work().c_str());
            setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("MORVANE_LOGGER_PASSWORD");
            if (records_url_.empty()) {
                unsetenv("MORVANE_RECORDS_URL");
            } else {
                setenv("MORVANE_RECORDS_URL", records_url_.c_str(), 1);
            }
            int in = input_[0] >= 0 ? input_[0] : open("/dev/null", O_RDONLY);
            int out = open((root_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open((root_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(MORVANE_PROGRAM)};
            for (const auto& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(MORVANE_PROGRAM, argv.data());
            _exit(127);
        }
        return pid;
    }
    // Runs to the end (killed after 30 s); the exit status.
    int Run(const std::vector<std::string>& args) {
        pid_t pid = Start(args);
        for (int i = 0; i < 3000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    std::string Out() const { return Slurp(root_ + "/stdout"); }
    std::string Err() const { return Slurp(root_ + "/stderr"); }

    // MORVANE_RECORDS_URL for the program; empty: unset.
    void SetRecordsUrl(const std::string& url) { records_url_ = url; }

private:
    std::string root_;
    std::string records_url_;
    std::string data_home_;
    int input_[2] = {-1, -1};
};

}  // namespace morvane::test
