#include "postgres_server.h"

#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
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
    if (RunAsServerUser(
            Quote(bin_ + "/initdb") + " -D " + Quote(root_ + "/data") +
            " -U morvane --auth=trust -E UTF8 --no-sync --no-instructions >/dev/null") != 0) {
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
    if (available_) {
        Stop();
    }
    if (!root_.empty()) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

int PostgresServer::RunAsServerUser(const std::string& command) const {
    std::string line = command;
    if (as_nobody_) {
        line = "setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env sh -c " +
               Quote("cd / && " + command);
    }
    return std::system(line.c_str());
}

bool PostgresServer::Start() {
    return RunAsServerUser(Quote(bin_ + "/pg_ctl") + " -D " + Quote(root_ + "/data") + " -l " +
                           Quote(root_ + "/log") + " -w -s start") == 0;
}

bool PostgresServer::Stop() {
    return RunAsServerUser(Quote(bin_ + "/pg_ctl") + " -D " + Quote(root_ + "/data") +
                           " -m fast -w -s stop") == 0;
}

std::string PostgresServer::Address(const std::string& database,
                                    const std::string& password) const {
    return "postgresql://morvane" + (password.empty() ? std::string() : ":" + password) + "@/" +
           database + "?host=" + root_;
}

std::string PostgresServer::Sql(const std::string& database, const std::string& sql) const {
    std::string command = Quote(bin_ + "/psql") + " -X -q -A -t -h " + Quote(root_) +
                          " -U morvane -d " + Quote(database) + " -c " + Quote(sql) + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        pclose(pipe);
    }
    return output;
}

}  // namespace morvane::test
