#pragma once
// A PostgreSQL server of the test's own: a cluster made with initdb in a
// temporary folder, listening on a unix socket there only. PostgreSQL refuses
// to run as root, so under root (as in CI) its programs run as "nobody".
#include <string>
#include <vector>

namespace morvane::test {

// A password in the addresses the tests give; it must never show.
inline constexpr const char* kPassword = "s3cret-Pw";

// Skips the test, with the reason, when the server programs are missing.
#define REQUIRE_SERVER(server)              \
    if (!(server).Available()) {            \
        GTEST_SKIP() << (server).Problem(); \
    }

class PostgresServer {
public:
    // Makes the cluster (not started). Available() tells whether it worked;
    // Problem() says why not.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // False when the server programs are not installed (Problem() says so).
    bool Available() const { return available_; }
    const std::string& Problem() const { return problem_; }

    bool Start();
    bool Stop();

    // A server that hangs: every process of the running server is stopped
    // (SIGSTOP), so it accepts connections and never answers. Thaw ends it.
    bool Freeze();
    void Thaw();

    // The address of `database`, with `password` in the user part when not
    // empty (the server trusts the socket and ignores it).
    std::string Address(const std::string& database, const std::string& password = "") const;

    // A login `user` that must give `password` (every other login is still
    // trusted); false when it cannot be made. Its address: UserAddress.
    bool AddPasswordUser(const std::string& user, const std::string& password);
    std::string UserAddress(const std::string& user, const std::string& database) const;

    // Runs one SQL text in `database` through psql; its output (unaligned,
    // no headers; errors go to the test's standard error).
    std::string Sql(const std::string& database, const std::string& sql) const;

private:
    int RunAsServerUser(const std::vector<std::string>& args) const;
    // The server process and its children.
    std::vector<int> ServerProcesses() const;

    bool available_ = false;
    std::string problem_;
    std::string bin_;
    std::string root_;
    bool as_nobody_ = false;
    bool frozen_ = false;
};

}  // namespace morvane::test
