/*
 * Runs the HTTP endpoints that the update tests download from, all reached through 127.0.0.1. One
 * server lives in the test process: a thread accepts connections and hands each to its own thread,
 * which logs the request and plays back a prepared answer, with a mutex guarding answers and log.
 * A pipe that becomes readable at destruction wakes the threads waiting in poll. Two other servers
 * are Python child processes, whose constructors wait for them to come up and whose destructors
 * stop and reap them. The last type holds a port on which connections are refused.
 */
#include "tests/update/test_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace morvane::test {

namespace {

// Binds to port 0, which makes the kernel pick a free port, and reports the choice through port.
// The socket isn't listening yet. The caller owns the returned descriptor; if the bind fails the
// result is -1 and port is left untouched.
int BindLoopback(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// send may take only part of the data, so the loop moves on by what was accepted. MSG_NOSIGNAL
// turns a client that has hung up into a false result; without it SIGPIPE would end the whole test
// process.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The system's interpreter when there is one: a version manager's shim in the
// PATH can take a second to start.
std::string Python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

TestHttpServer::TestHttpServer() {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns and simply waits in the backlog. The pipe also has to exist first,
    // because AcceptLoop polls it at once.
    listen_fd_ = BindLoopback(&port_);
    ::listen(listen_fd_, 16);
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
        std::abort();
    }
    accept_thread_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    stopping_ = true;
    // Nobody reads this byte, so the pipe stays readable and one write wakes every poll, present
    // or later. The accept thread is joined first because it is the one adding to connections_;
    // after that the list can be walked without a lock. The descriptors are closed last, since the
    // threads still use them until they are joined.
    char byte = 0;
    (void)!::write(stop_pipe_[1], &byte, 1);
    accept_thread_.join();
    for (auto& connection : connections_) {
        connection.join();
    }
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string TestHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + kFirmwarePath;
}

// Answers are stored under the full path, the way Serve looks them up. Setting a name again
// replaces its answer for later requests; one already being served works on its own copy.
void TestHttpServer::Set(const std::string& name, HttpAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[kFirmwarePath + name] = std::move(answer);
}

void TestHttpServer::SetFile(const std::string& name, const std::string& body) {
    HttpAnswer answer;
    answer.body = body;
    answer.headers.push_back("Last-Modified: Tue, 03 Jun 2025 10:00:00 GMT");
    Set(name, answer);
}

std::vector<std::string> TestHttpServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Log entries look like "GET a.pkg", and the match is on the end of the entry. "a.pkg" thus counts
// GET and HEAD together, and also a longer name with the same ending, while "GET a.pkg" counts the
// GETs alone.
size_t TestHttpServer::CountRequests(const std::string& name) {
    auto requests = Requests();
    return std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
        return r.size() >= name.size() && r.compare(r.size() - name.size(), name.size(), name) == 0;
    });
}

void TestHttpServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Serve takes over the descriptor and closes it on every way out. Finished threads
            // stay in the list until the destructor joins them.
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }
}

void TestHttpServer::Serve(int fd) {
    // Read the request head.
    std::string head;
    char chunk[1024];
    // The head may arrive in several pieces, so reading goes on until the blank line that ends it.
    // A client that leaves before then is dropped without a log entry.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        ::poll(fds, 2, -1);
        if ((fds[1].revents & POLLIN) != 0) {
            ::close(fd);
            return;
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        head.append(chunk, static_cast<size_t>(n));
    }
    // For "GET /x HTTP/1.1" the method is "GET", the path starts at index 4 and runs to the next
    // space, giving "/x".
    std::string method = head.substr(0, head.find(' '));
    size_t path_start = method.size() + 1;
    std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
    HttpAnswer answer;
    {
        // The lock covers only the log entry and the copying of the answer, so a slow or silent
        // answer doesn't hold up other connections. Paths below kFirmwarePath are logged without
        // that prefix, others in full.
        std::lock_guard<std::mutex> lock(mutex_);
        std::string name =
            path.rfind(kFirmwarePath, 0) == 0 ? path.substr(strlen(kFirmwarePath)) : path;
        requests_.push_back(method + " " + name);
        auto it = answers_.find(path);
        if (it != answers_.end()) {
            answer = it->second;
        } else {
            answer.status = 404;
            answer.body = "Not Found";
        }
    }
    // The request is already logged here, but the client gets no byte and no close until the
    // server is destroyed.
    if (answer.never_answer) {
        pollfd stop = {stop_pipe_[0], POLLIN, 0};
        ::poll(&stop, 1, -1);
        ::close(fd);
        return;
    }
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                           Reason(answer.status) + "\r\nConnection: close\r\n";
    // The length is that of the whole body even when cut_after sends less, which lets a client
    // notice the missing rest. Without the header, the close of the connection marks the end of
    // the body.
    if (answer.content_length) {
        response += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    }
    for (const auto& header : answer.headers) {
        response += header + "\r\n";
    }
    response += "\r\n";
    bool ok = SendAll(fd, response.data(), response.size());
    if (ok && method != "HEAD") {
        // With a body of 10 bytes, cut_after 7 and piece_bytes 3, the pieces are 3, 3 and 1. If
        // total is 0 the step may be 0 too, but then the loop isn't entered. The delay comes
        // before each piece, including the first.
        size_t total = std::min(answer.cut_after, answer.body.size());
        size_t piece = answer.piece_bytes > 0 ? answer.piece_bytes : total;
        for (size_t sent = 0; ok && sent < total; sent += piece) {
            if (answer.piece_delay_ms > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(answer.piece_delay_ms));
            }
            ok = SendAll(fd, answer.body.data() + sent, std::min(piece, total - sent));
        }
    }
    // Keeps the connection open after the last byte sent, so that a client expecting more is left
    // waiting and doesn't see an end.
    if (answer.hold_after_cut) {
        pollfd stop = {stop_pipe_[0], POLLIN, 0};
        ::poll(&stop, 1, -1);
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the close.
    pollfd fds = {fd, POLLIN, 0};
    // Closing a TCP socket with unread input can send a reset, which may cost the client data it
    // hasn't read yet. The loop ends when the client closes or stays quiet for two seconds.
    while (::poll(&fds, 1, 2000) > 0 && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
    ::close(fd);
}

PythonHttpServer::PythonHttpServer(const std::string& folder) {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    // The bind serves only to learn a free port number; the socket is closed again because the
    // child has to bind that port itself.
    int fd = BindLoopback(&port_);
    ::close(fd);
    std::string port = std::to_string(port_);
    std::string python = Python();
    std::vector<std::string> args = {python,   "-m",        "http.server", port,
                                     "--bind", "127.0.0.1", "--directory", folder};
    // These pointers reach into the strings of args, which must stay unchanged until the spawn.
    // The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        port_ = 0;
    } else {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Wait until it listens.
    for (int i = 0; pid_ > 0 && i < 200; ++i) {
        // A refused connection means the child isn't listening yet. Up to 200 tries with 25 ms
        // between them give it about five seconds.
        int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        bool up = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (up) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Port 0 tells that the server didn't come up. pid_ is kept, so the destructor still stops a
    // child that was merely too slow.
    port_ = 0;
}

PythonHttpServer::~PythonHttpServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Waiting after the signal reaps the child and makes sure it is gone before the destructor
        // returns.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string PythonHttpServer::UrlOf(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string SourceDir() {
    // A non-empty environment variable wins over the path fixed at build time.
    const char* dir = std::getenv("MORVANE_SOURCE_DIR");
    return dir != nullptr && dir[0] != '\0' ? dir : MORVANE_TEST_SOURCE_DIR;
}

HostileServer::HostileServer(const std::string& folder, const std::string& rules_file,
                             const std::string& cert, const std::string& key)
    : log_(rules_file + ".log") {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    std::string python = Python();
    std::vector<std::string> args = {python, SourceDir() + "/tests/update/hostile_server.py",
                                     folder, rules_file};
    // Certificate and key go together as two further arguments, and an empty cert leaves both out.
    if (!cert.empty()) {
        args.push_back(cert);
        args.push_back(key);
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec, but the copy made on descriptor 1 does not, so the child keeps
    // just its standard output. Once the parent has closed its own write end, a child that exits
    // early shows up as end of file in the read loop.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The first line names the ports once the server listens.
    std::string line;
    char c = 0;
    pollfd p = {out[0], POLLIN, 0};
    // Reads byte by byte up to the line break and waits at most ten seconds for each byte.
    while (pid_ > 0 && ::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(out[0]);
    char* end = nullptr;
    // For a line such as "8080 8443" the first call stops at the space and the second goes on from
    // there. A number that isn't in the line becomes 0.
    http_port_ = static_cast<int>(std::strtol(line.c_str(), &end, 10));
    https_port_ = static_cast<int>(std::strtol(end, nullptr, 10));
}

HostileServer::~HostileServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string HostileServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + kFirmwarePath;
}

std::string HostileServer::HttpsBaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(https_port_) + kFirmwarePath;
}

// Opens the log anew on each call and so sees lines added since the last one. If the file can't be
// opened, the list is empty.
std::vector<std::string> HostileServer::Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

RefusingPort::RefusingPort() {
    // Bound but never put into listening state: connections are refused, and holding the
    // descriptor keeps the port from being given to someone else.
    fd_ = BindLoopback(&port_);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

}  // namespace morvane::test
