#pragma once
// Small HTTP servers on 127.0.0.1 for download tests: a raw-socket server in
// a thread whose answers (and faults) each test sets, and python3's
// http.server over a folder.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane::test {

// The firmware folder's path on every test server.
inline constexpr const char* kFirmwarePath = "/fileadmin/user_upload/software/Firmware/";

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // extra "Name: value" lines
    bool content_length = true;        // send Content-Length
    size_t cut_after = SIZE_MAX;       // close after this many body bytes ...
    bool hold_after_cut = false;       // ... or keep the connection open, silent
    bool never_answer = false;         // read the request, then say nothing
    size_t piece_bytes = 0;            // send the body in pieces of this size ...
    int piece_delay_ms = 0;            // ... with this pause before each
};

class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT/fileadmin/user_upload/software/Firmware/"
    std::string BaseUrl() const;
    // Answers GET and HEAD of the firmware folder's file name; others get a 404
    // with a plain body.
    void Set(const std::string& name, HttpAnswer answer);
    void SetFile(const std::string& name, const std::string& body);
    // "GET name" / "HEAD name" for every request so far, in order.
    std::vector<std::string> Requests();
    size_t CountRequests(const std::string& name);

private:
    void AcceptLoop();
    void Serve(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, HttpAnswer> answers_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
    std::thread accept_thread_;
};

// python3 -m http.server over folder, on a free port of 127.0.0.1.
class PythonHttpServer {
public:
    explicit PythonHttpServer(const std::string& folder);
    ~PythonHttpServer();
    bool Started() const { return pid_ > 0 && port_ > 0; }
    std::string UrlOf(const std::string& path) const;

private:
    int pid_ = -1;
    int port_ = 0;
};

// tests/update/hostile_server.py over a folder, with the ways to misbehave of
// its rules file, and https beside http when a certificate is given.
class HostileServer {
public:
    // folder: the files served; rulesFile: the JSON rules (the test rewrites it
    // between requests); cert, key: PEM files for https, or empty.
    HostileServer(const std::string& folder, const std::string& rules_file,
                  const std::string& cert = "", const std::string& key = "");
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;
    bool Started() const { return http_port_ > 0; }
    // The firmware folder on the http or https side.
    std::string BaseUrl() const;
    std::string HttpsBaseUrl() const;
    // "http GET name" lines, one per request so far.
    std::vector<std::string> Requests() const;

private:
    int pid_ = -1;
    int http_port_ = 0;
    int https_port_ = 0;
    std::string log_;
};

// Where the sources are (for the test's scripts).
std::string SourceDir();

// A port of 127.0.0.1 that is bound but not listening: connections are refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace morvane::test
