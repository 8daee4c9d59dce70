#include "postgres_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace morvane::test {

namespace {

namespace fs = std::filesystem;

// The newest installed PostgreSQL's programs (Debian keeps them per version).
std::string FindBinFolder() {
    glob_t found{};
    std::string bin;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        bin = fs::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
    }
    globfree(&found);
    return bin;
}

// Runs a program in "/" (which every user may enter) and waits for it; its
// standard output goes to `output` when given, else is dropped. The exit
// status, or -1.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr) {
    // Close-on-exec: only the child's standard output holds the pipe, so a
    // server the program leaves running does not keep it open.
    int pipe_ends[2] = {-1, -1};
    if (output != nullptr && pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    if (output != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        close(pipe_ends[1]);
        char buffer[4096];
        ssize_t n = 0;
        while (spawned == 0 && (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
            output->append(buffer, static_cast<size_t>(n));
        }
        close(pipe_ends[0]);
    }
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PostgresServer::PostgresServer() {
    bin_ = FindBinFolder();
    if (bin_.empty() || !fs::exists(bin_ + "/pg_ctl") || !fs::exists(bin_ + "/postgres")) {
        problem_ = "the PostgreSQL server programs (Debian package postgresql) are not installed";
        return;
    }
    // Short: a unix socket path may hold at most 107 bytes.
    std::string pattern = "/tmp/mvpg-XXXXXX";
    root_ = mkdtemp(pattern.data());
    as_nobody_ = geteuid() == 0;
    if (as_nobody_) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            problem_ = "cannot hand the cluster's folder to the user nobody";
            return;
        }
    }
    chmod(root_.c_str(), 0755);
    if (RunAsServerUser({bin_ + "/initdb", "-D", root_ + "/data", "-U", "morvane", "--auth=trust",
                         "-E", "UTF8", "--no-sync", "--no-instructions"}) != 0) {
        problem_ = "initdb failed (see the test's output)";
        return;
    }
    // Only the socket: nothing listens on the network.
    std::ofstream(root_ + "/data/postgresql.conf", std::ios::app)
        << "listen_addresses = ''\nunix_socket_directories = '" << root_
        << "'\nfsync = off\nlogging_collector = off\n";
    available_ = true;
}

PostgresServer::~PostgresServer() {
    Thaw();
    if (available_) {
        Stop();
    }
    if (!root_.empty()) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

int PostgresServer::RunAsServerUser(const std::vector<std::string>& args) const {
    std::vector<std::string> line;
    if (as_nobody_) {
        line = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--reset-env"};
    }
    line.insert(line.end(), args.begin(), args.end());
    return RunProgram(line);
}

bool PostgresServer::Start() {
    return RunAsServerUser({bin_ + "/pg_ctl", "-D", root_ + "/data", "-l", root_ + "/log", "-w",
                            "-s", "start"}) == 0;
}

bool PostgresServer::Stop() {
    return RunAsServerUser(
               {bin_ + "/pg_ctl", "-D", root_ + "/data", "-m", "fast", "-w", "-s", "stop"}) == 0;
}

std::vector<int> PostgresServer::ServerProcesses() const {
    std::vector<int> pids;
    std::ifstream pid_file(root_ + "/data/postmaster.pid");
    int postmaster = 0;
    if (!(pid_file >> postmaster) || postmaster <= 0) {
        return pids;
    }
    pids.push_back(postmaster);
    DIR* proc = opendir("/proc");
    for (dirent* entry = proc != nullptr ? readdir(proc) : nullptr; entry != nullptr;
         entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        // "pid (name) state ppid ..."; the name may hold blanks.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        int parent = 0;
        if (rest >> state >> parent && parent == postmaster) {
            pids.push_back(std::atoi(entry->d_name));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return pids;
}

bool PostgresServer::Freeze() {
    std::vector<int> pids = ServerProcesses();
    for (int pid : pids) {
        kill(pid, SIGSTOP);
    }
    frozen_ = !pids.empty();
    return frozen_;
}

void PostgresServer::Thaw() {
    if (!frozen_) {
        return;
    }
    for (int pid : ServerProcesses()) {
        kill(pid, SIGCONT);
    }
    frozen_ = false;
}

std::string PostgresServer::Address(const std::string& database,
                                    const std::string& password) const {
    return "postgresql://morvane" + (password.empty() ? std::string() : ":" + password) + "@/" +
           database + "?host=" + root_;
}

bool PostgresServer::AddPasswordUser(const std::string& user, const std::string& password) {
    if (Sql("postgres", "CREATE ROLE " + user + " LOGIN SUPERUSER PASSWORD '" + password +
                            "'; SELECT 'made'") != "made\n") {
        return false;
    }
    // Its rule before the others, which trust everyone.
    std::string hba = root_ + "/data/pg_hba.conf";
    std::ifstream in(hba);
    std::string rules((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream(hba, std::ios::trunc) << "local all " << user << " scram-sha-256\n" << rules;
    if (Sql("postgres", "SELECT pg_reload_conf()") != "t\n") {
        return false;
    }
    // The reload is done once a login without the password is refused.
    for (int i = 0; i < 100; ++i) {
        if (RunProgram({bin_ + "/psql", "-X", "-q", "-w", "-h", root_, "-U", user, "-d", "postgres",
                        "-c", "SELECT 1"}) != 0) {
            return true;
        }
        usleep(50 * 1000);
    }
    return false;
}

std::string PostgresServer::UserAddress(const std::string& user,
                                        const std::string& database) const {
    return "postgresql://" + user + "@/" + database + "?host=" + root_;
}

std::string PostgresServer::Sql(const std::string& database, const std::string& sql) const {
    std::string output;
    RunProgram({bin_ + "/psql", "-X", "-q", "-A", "-t", "-h", root_, "-U", "morvane", "-d",
                database, "-c", sql},
               &output);
    return output;
}

}  // namespace morvane::test
