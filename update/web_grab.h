#pragma once
// Fetching the whole content of a URL into memory over an HTTP session, with
// progress and status texts for a download window. The session is a libcurl
// easy handle kept open between requests (its connection and name caches are
// reused), with short, named time-outs so that an unreachable server never
// holds up the thread that programs loggers for long. Every request gives
// back its result: the content or headers, or the failure that ended it.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "update/download_result.h"
#include "update/session_status.h"

namespace morvane {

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
// A content larger than this ends the transfer (every download has a cap;
// callers set a smaller one where they know better).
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

// The whole-file deadline of a content of expected_bytes under the rules.
uint64_t DeadlineMs(const DownloadRules& rules, uint64_t expected_bytes);

// The bounds of one download: its time rules, its cap, and the length it is
// expected to have (which scales the deadline; 0: the cap).
struct DownloadLimits {
    DownloadRules rules{};
    uint64_t max_bytes = kDefaultMaxDownloadBytes;
    uint64_t expected_bytes = 0;
};

// What a request tells while it runs; either may be left empty. Both are
// called on the thread that runs the request.
struct DownloadProgress {
    // Each status text of the session (at most kStatusTextMaxChars).
    std::function<void(const std::string& text)> status;
    // The content bytes read so far, after every chunk.
    std::function<void(uint64_t bytes_read)> bytes;
};

// Content arrives in chunks of at most this many bytes.
inline constexpr size_t kDownloadChunkBytes = 4095;
// Error texts are cut to this many characters.
inline constexpr size_t kErrorTextMaxChars = 255;
// Agent name of a session opened without one.
inline constexpr const char* kDefaultAgentName = "Morvane";

// The headers QueryUrlInfo gives.
struct UrlInfo {
    std::string last_modified;    // empty when the server sends none
    int64_t content_length = -1;  // -1 when the server sends none
    long status_code = 0;
};

class CWebGrabSession;

// One HTTP session, opened on its first request and reused by later ones
// until the CWebGrab ends.
class CWebGrab {
public:
    // agent empty: kDefaultAgentName.
    explicit CWebGrab(std::string agent = {}, IClock& clock = SystemClock::Instance());
    ~CWebGrab();
    CWebGrab(const CWebGrab&) = delete;
    CWebGrab& operator=(const CWebGrab&) = delete;

    // Asks the server for the URL's headers. Fails on a network error and on
    // an HTTP status of 400 or more (the failure carries the status). Asks
    // with HEAD; a server that refuses HEAD (405, 501) is asked with GET,
    // whose content is not read.
    DownloadResult<UrlInfo> QueryUrlInfo(const std::string& url, const DownloadRules& rules,
                                         const DownloadProgress& on_progress,
                                         const std::stop_token& stop = {});

    // Reads the whole content. Fails on a network error, an HTTP status of
    // 400 or more, a transfer cut short or longer than its announced length,
    // a stop request (noticed after each chunk and while waiting for data),
    // and when a bound of `limits` ends it: more than max_bytes, slower than
    // the rules allow, past the deadline for expected_bytes, too many
    // redirects, a redirect to another scheme or from https to http. Nothing
    // of a failed transfer is kept.
    DownloadResult<std::vector<uint8_t>> Download(const std::string& url,
                                                  const DownloadLimits& limits,
                                                  const DownloadProgress& on_progress,
                                                  const std::stop_token& stop = {});

private:
    struct Transfer;
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnWrite(char* data, size_t size, size_t count, void* user);
    static int OnTransferInfo(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t);
    DownloadResult<void> Perform(const std::string& url, Transfer& transfer);
    DownloadError Failure(int code, const Transfer& transfer, const char* error_text) const;

    std::string agent_;
    IClock& clock_;
    std::unique_ptr<CWebGrabSession> session_;
};

// The content up to its first zero byte contains "<html>": a server's web page
// (an error page) came in place of the file.
bool LooksLikeHtmlPage(const std::vector<uint8_t>& content);

}  // namespace morvane
