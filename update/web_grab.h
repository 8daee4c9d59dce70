#pragma once
// Fetching the whole content of a URL into memory over an HTTP session, with
// progress and status texts for a download window. The session is a libcurl
// easy handle kept open between requests (its connection and name caches are
// reused), with short, named time-outs so that an unreachable server never
// holds up the thread that programs loggers for long.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"

namespace morvane {

// Where a status text goes (the status line of a download window).
class IStatusLine {
public:
    virtual ~IStatusLine() = default;
    virtual void SetStatus(const std::string& text) = 0;
};

// A progress bar with a range starting at 0.
class IProgressBar {
public:
    virtual ~IProgressBar() = default;
    virtual void SetRange(int upper) = 0;
    virtual void SetPos(int pos) = 0;
};

// Connecting (name resolution included) gives up after this long.
inline constexpr long kConnectTimeoutMs = 4000;
// A transfer that receives nothing for this long ends; this also covers a
// server that accepts the connection and never answers.
inline constexpr long kStallTimeoutSeconds = 5;
// A transfer slower than this many bytes per second over a whole window of
// kSlowWindowSeconds ends: a server that sends a byte every few seconds never
// trips the stall time.
inline constexpr uint32_t kSlowBytesPerSecond = 100;
inline constexpr uint32_t kSlowWindowSeconds = 10;
// Whole-file deadline: kDeadlineBaseSeconds for setting up the request, plus
// the expected size (the announced length, or the cap when none is announced)
// at kDeadlineFloorBytesPerSecond (128 kbit/s, a poor but working line). The
// index (64 KiB cap) gets 19 s, a package of 1 MiB 79 s, the 64 MiB cap 68 min.
inline constexpr uint32_t kDeadlineBaseSeconds = 15;
inline constexpr uint32_t kDeadlineFloorBytesPerSecond = 16384;
// A content larger than this ends the transfer (every grab has a cap; callers
// set a smaller one where they know better).
inline constexpr uint64_t kDefaultMaxDownloadBytes = uint64_t{64} << 20;
// At most this many redirects are followed.
inline constexpr long kMaxRedirects = 5;

// The time rules every transfer keeps. The defaults are the real ones; tests
// shorten them so that a hostile server is judged in a second, not in ten.
struct DownloadRules {
    uint32_t stall_ms = kStallTimeoutSeconds * 1000;
    uint32_t slow_bytes_per_second = kSlowBytesPerSecond;
    uint32_t slow_window_ms = kSlowWindowSeconds * 1000;
    uint32_t deadline_base_ms = kDeadlineBaseSeconds * 1000;
    uint32_t deadline_floor_bytes_per_second = kDeadlineFloorBytesPerSecond;
    // Tests only: trust this CA file (a certificate made by the test) in place
    // of the system's store. Empty in the program.
    std::string ca_file;
};

// The whole-file deadline of a content of expectedBytes under the rules.
uint64_t DeadlineMs(const DownloadRules& rules, uint64_t expected_bytes);
// Content arrives in chunks of at most this many bytes.
inline constexpr size_t kDownloadChunkBytes = 4095;
// The progress position counts units of this many bytes.
inline constexpr int kProgressUnitBytes = 100;
// Status texts are cut to this many characters; error texts to kErrorTextMaxChars.
inline constexpr size_t kStatusTextMaxChars = 511;
inline constexpr size_t kErrorTextMaxChars = 255;
// Agent name of a session opened without one.
inline constexpr const char* kDefaultAgentName = "Morvane";

// Status notifications of a session, numbered as the texts they show are
// documented. libcurl gives these moments:
//   resolving name     the resolver-start callback (only when the name is not cached)
//   name resolved      the open-socket callback (the address about to be used)
//   connecting         the open-socket callback
//   connected, sending the pre-request callback (connection up or reused)
//   request sent       the debug callback's outgoing headers
//   receiving, received the debug callback's incoming headers (nothing shown)
//   closing, closed    the close-socket callback
//   handle created     the start of every request
//   request complete   the end of every transfer, with result and curl code
// "handle closing" and any other code have no libcurl counterpart.
enum SessionStatus : int {
    kStatusResolvingName = 10,
    kStatusNameResolved = 11,
    kStatusConnectingToServer = 20,
    kStatusConnectedToServer = 21,
    kStatusSendingRequest = 30,
    kStatusRequestSent = 31,
    kStatusReceivingResponse = 40,
    kStatusResponseReceived = 41,
    kStatusClosingConnection = 50,
    kStatusConnectionClosed = 51,
    kStatusHandleCreated = 60,
    kStatusHandleClosing = 70,
    kStatusRequestComplete = 100,
};

// One HTTP session: the curl handle, its agent name and its status line.
class CWebGrabSession {
public:
    // False (and nothing usable) when libcurl cannot give a handle.
    static std::unique_ptr<CWebGrabSession> Open(const std::string& agent, IStatusLine* status_wnd);
    ~CWebGrabSession();
    CWebGrabSession(const CWebGrabSession&) = delete;
    CWebGrabSession& operator=(const CWebGrabSession&) = delete;

    // Formats into at most 511 characters and shows it in the status line.
    __attribute__((format(printf, 2, 3))) void ShowStatus(const char* format, ...);
    // Turns one status notification into its text. info is the notification's
    // data: a name for the name codes, two 32-bit words for request complete.
    void OnStatus(int code, const void* info, size_t info_length);

    IStatusLine* status_wnd = nullptr;
    CURL* Handle() const { return curl_; }
    const std::string& Agent() const { return agent_; }
    // The host of the request under way (announced when libcurl resolves it).
    void SetRequestHost(std::string host) { host_ = std::move(host); }
    const std::string& RequestHost() const { return host_; }
    // The server sent more than its Content-Length announced (libcurl keeps
    // the announced bytes and leaves the rest unread); cleared by each request.
    void SetExcessSeen(bool seen) { excess_seen_ = seen; }
    bool ExcessSeen() const { return excess_seen_; }

private:
    CWebGrabSession() = default;
    CURL* curl_ = nullptr;
    std::string agent_;
    std::string host_;
    bool excess_seen_ = false;
};

class CWebGrab {
public:
    explicit CWebGrab(IClock& clock = SystemClock::Instance()) : clock_(clock) {}
    CWebGrab(const CWebGrab&) = delete;
    CWebGrab& operator=(const CWebGrab&) = delete;

    // Clears cancel and opens a new session in place of any open one.
    bool OpenSession(const std::string& agent, IStatusLine* status_wnd);
    // Asks the server for the URL's headers. Fails on a network error and on
    // an HTTP status of 400 or more; lastModified is empty and contentLength -1
    // when the server does not send them. Asks with HEAD; a server that
    // refuses HEAD (405, 501) is asked with GET, whose content is not read.
    bool QueryUrlInfo(const std::string& url, std::string& last_modified, int64_t& content_length,
                      long& status_code, const std::string& agent, IStatusLine* status_wnd);
    // Reads the whole content into buffer. Fails on a network error, an HTTP
    // status of 400 or more, a transfer cut short or longer than its
    // announced length, a cancel (noticed after
    // each chunk and while waiting for data), and when a bound ends it: more
    // than maxBytes, slower than the rules allow, past the deadline for
    // expectedBytes, too many redirects, a redirect to another scheme or from
    // https to http. Each ending shows its own status text.
    bool DownloadToBuffer(const std::string& url, std::vector<uint8_t>& buffer,
                          const std::string& agent, IStatusLine* status_wnd);

    size_t bytes_read = 0;
    std::atomic<bool> cancel{false};  // set from the window's thread
    // The program's stop request: a running transfer ends within a few
    // milliseconds, also while the server sends nothing (none by default).
    std::stop_token stop;
    IProgressBar* progress = nullptr;
    std::unique_ptr<CWebGrabSession> session;
    DownloadRules rules;
    uint64_t max_bytes = kDefaultMaxDownloadBytes;  // cap of one content
    uint64_t expected_bytes = 0;                    // for the deadline; 0: maxBytes

private:
    struct Transfer;
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnWrite(char* data, size_t size, size_t count, void* user);
    static int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    bool EnsureSession(const std::string& agent, IStatusLine* status_wnd);
    CURLcode Perform(const std::string& url, Transfer& transfer);
    void ShowFailure(CURLcode result, const Transfer& transfer, const char* error_text);
    void AddChunk(Transfer& transfer, const uint8_t* data, size_t size);

    IClock& clock_;
};

// The content up to its first zero byte contains "<html>": a server's web page
// (an error page) came in place of the file.
bool LooksLikeHtmlPage(const std::vector<uint8_t>& content);

}  // namespace morvane
