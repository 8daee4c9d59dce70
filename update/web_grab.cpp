#include "update/web_grab.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/c_format.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "update/web_session.h"

namespace morvane {

namespace {

constexpr long kHttpMethodNotAllowed = 405;
constexpr long kHttpNotImplemented = 501;
// Longest single wait for the server while a stop can be requested.
constexpr int kStopPollMs = 20;

// The host name of a URL, or the empty text.
std::string HostOf(const std::string& url) {
    std::string host;
    CURLU* parsed = curl_url();
    char* part = nullptr;
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
    }
    curl_free(part);
    curl_url_cleanup(parsed);
    return host;
}

// curl_easy_perform, but through a multi handle so that the wait for data is
// cut into short polls: a stop request ends the transfer at the next one,
// even from a server that sends one byte a second.
CURLcode PerformStoppable(CURL* c, const std::stop_token& stop) {
    CURLM* multi = stop.stop_possible() ? curl_multi_init() : nullptr;
    if (multi == nullptr) {
        return curl_easy_perform(c);
    }
    curl_multi_add_handle(multi, c);
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (running != 0 && !stop.stop_requested()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running != 0) {
            curl_multi_poll(multi, nullptr, 0, kStopPollMs, nullptr);
        }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi, c);
    curl_multi_cleanup(multi);
    return result;
}

// A cap as the operator reads it: "64 MiB", "1 KiB", "1000 bytes".
std::string SizeText(uint64_t bytes) {
    return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
           : bytes % 1024 == 0    ? std::to_string(bytes >> 10) + " KiB"
                                  : std::to_string(bytes) + " bytes";
}

double Seconds(uint64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

}  // namespace

// Why a transfer was ended from our side.
enum class TransferStop { kNone, kStalled, kTooSlow, kDeadline, kTooLarge, kLongerThanAnnounced };

struct CWebGrab::Transfer {
    Transfer(CWebGrab* grab, const DownloadRules& time_rules, const DownloadProgress& on_progress,
             std::stop_token stop_token)
        : self(grab), rules(&time_rules), progress(&on_progress), stop(std::move(stop_token)) {}

    CWebGrab* self;
    const DownloadRules* rules;
    const DownloadProgress* progress;
    std::stop_token stop;
    uint64_t max_bytes = 0;                  // 0: headers only, no cap
    uint64_t expected_bytes = 0;             // for the deadline; 0: max_bytes
    std::vector<uint8_t>* buffer = nullptr;  // none: headers only
    bool head = false;                       // a HEAD request
    bool headers_by_get = false;  // a GET for the headers: ended at the first content byte
    bool got_content = false;     // ... and that byte came
    std::string last_modified;
    uint32_t start_ms = 0;
    uint32_t last_data_ms = 0;  // when the last byte (header or content) came
    curl_off_t last_bytes = 0;  // content bytes at that moment
    uint64_t received = 0;      // header and content bytes so far
    uint32_t window_start_ms = 0;
    uint64_t window_start_received = 0;
    uint64_t deadline_ms = 0;
    TransferStop ended = TransferStop::kNone;

    size_t TakeHeader(const char* data, size_t length);
    size_t TakeContent(const char* data, size_t length);
    bool Tick(curl_off_t content_bytes);  // false: end the transfer
    void AddChunk(const uint8_t* data, size_t size);
};

uint64_t DeadlineMs(const DownloadRules& rules, uint64_t expected_bytes) {
    uint64_t rate = std::max<uint32_t>(rules.deadline_floor_bytes_per_second, 1);
    return rules.deadline_base_ms + expected_bytes * 1000 / rate;
}

CWebGrab::CWebGrab(std::string agent, IClock& clock) : agent_(std::move(agent)), clock_(clock) {}

CWebGrab::~CWebGrab() = default;

size_t CWebGrab::Transfer::TakeHeader(const char* data, size_t length) {
    last_data_ms = self->clock_.NowMs();
    received += length;
    std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        last_modified.clear();  // a new response (after a redirect) starts
    } else if (line.size() > 14 && ::strncasecmp(line.c_str(), "Last-Modified:", 14) == 0) {
        std::string value = line.substr(14);
        size_t begin = value.find_first_not_of(" \t");
        size_t end = value.find_last_not_of(" \t\r\n");
        last_modified = begin == std::string::npos ? "" : value.substr(begin, end + 1 - begin);
    }
    return length;
}

size_t CWebGrab::Transfer::TakeContent(const char* data, size_t length) {
    if (headers_by_get) {
        got_content = true;
        return CURL_WRITEFUNC_ERROR;  // the headers are all that was asked for
    }
    if (buffer == nullptr) {
        return length;
    }
    // Counted here: a cap on the announced length alone lets an endless body
    // without one through.
    if (buffer->size() + length > max_bytes) {
        ended = TransferStop::kTooLarge;
        return CURL_WRITEFUNC_ERROR;
    }
    received += length;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    for (size_t done = 0; done < length;) {
        size_t chunk = std::min(kDownloadChunkBytes, length - done);
        AddChunk(bytes + done, chunk);
        done += chunk;
        if (stop.stop_requested()) {
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return length;
}

bool CWebGrab::Transfer::Tick(curl_off_t content_bytes) {
    if (stop.stop_requested()) {
        return false;
    }
    // A transfer that has not moved for the stall time ends; this also ends the
    // wait for a server that accepted the connection and never answers.
    uint32_t now_ms = self->clock_.NowMs();
    if (content_bytes != last_bytes) {
        last_bytes = content_bytes;
        last_data_ms = now_ms;
    } else if (now_ms - last_data_ms >= rules->stall_ms) {
        ended = TransferStop::kStalled;
        return false;
    }
    // A byte now and then resets the stall time; the rate over a whole window
    // does not let such a server through.
    uint32_t window_ms = now_ms - window_start_ms;
    if (window_ms >= rules->slow_window_ms) {
        uint64_t got = received - window_start_received;
        if (got * 1000 < uint64_t{rules->slow_bytes_per_second} * window_ms) {
            ended = TransferStop::kTooSlow;
            return false;
        }
        window_start_ms = now_ms;
        window_start_received = received;
    }
    if (now_ms - start_ms >= deadline_ms) {
        ended = TransferStop::kDeadline;
        return false;
    }
    return true;
}

void CWebGrab::Transfer::AddChunk(const uint8_t* data, size_t size) {
    buffer->insert(buffer->end(), data, data + size);
    if (progress->bytes) {
        progress->bytes(buffer->size());
    }
    uint32_t elapsed_seconds = (self->clock_.NowMs() - start_ms) / 1000;
    int length = static_cast<int>(std::min<size_t>(buffer->size(), INT32_MAX));
    if (elapsed_seconds > 0) {
        self->session_->ShowStatus(
            FormatC(LoadString(kStrReadBytesRate).c_str(), length,
                    static_cast<double>(buffer->size()) / 1024.0 / elapsed_seconds));
    } else {
        self->session_->ShowStatus(FormatC(LoadString(kStrReadBytes).c_str(), length));
    }
}

// libcurl's callbacks, handed to the transfer under way.

size_t CWebGrab::OnHeader(char* data, size_t size, size_t count, void* user) {
    return static_cast<Transfer*>(user)->TakeHeader(data, size * count);
}

// libcurl's write callback type takes the data as char*.
// NOLINTNEXTLINE(readability-non-const-parameter)
size_t CWebGrab::OnWrite(char* data, size_t size, size_t count, void* user) {
    return static_cast<Transfer*>(user)->TakeContent(data, size * count);
}

int CWebGrab::OnTransferInfo(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->Tick(now) ? 0 : 1;
}

DownloadResult<void> CWebGrab::Perform(const std::string& url, Transfer& transfer) {
    if (session_ == nullptr) {
        session_ = CWebGrabSession::Open(agent_);
        if (session_ == nullptr) {
            return DownloadError{DownloadFailure::kNoSession, url, 0, CURLE_FAILED_INIT,
                                 curl_easy_strerror(CURLE_FAILED_INIT)};
        }
    }
    CWebGrabSession& current = *session_;
    current.SetProgress(transfer.progress);
    CURL* c = current.Handle();
    char error_text[CURL_ERROR_SIZE] = "";
    curl_slist* headers = nullptr;
    if (!transfer.head) {
        // Fetch from the origin server, never a cached copy.
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (transfer.head) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // An announced length over the cap ends the transfer before any content.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.max_bytes));
    // After an https address only https: a redirect must not drop the
    // protection the address asked for. Other schemes never.
    bool https = ::strncasecmp(url.c_str(), "https:", 6) == 0;
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    if (!transfer.rules->ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, transfer.rules->ca_file.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    current.Notify(SessionEvent::kRequestStarted);
    current.SetRequestHost(HostOf(url));
    current.SetExcessSeen(false);
    transfer.start_ms = clock_.NowMs();
    transfer.last_data_ms = transfer.start_ms;
    transfer.window_start_ms = transfer.start_ms;
    bool capped = transfer.buffer != nullptr;
    uint64_t expected = transfer.expected_bytes > 0 ? transfer.expected_bytes : transfer.max_bytes;
    transfer.deadline_ms = DeadlineMs(*transfer.rules, capped ? expected : 0);
    CURLcode result = PerformStoppable(c, transfer.stop);
    // A connection kept open for the next request: what is waiting on it now.
    curl_socket_t kept = CURL_SOCKET_BAD;
    if (result == CURLE_OK && capped && PlainHttp(c) &&
        curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &kept) == CURLE_OK && kept != CURL_SOCKET_BAD &&
        HasUnreadBytes(kept, 0)) {
        current.SetExcessSeen(true);
    }
    // The announced bytes came, and more: the server's length and content
    // disagree, so neither can be trusted.
    if (result == CURLE_OK && capped && current.ExcessSeen()) {
        transfer.ended = TransferStop::kLongerThanAnnounced;
        result = CURLE_WEIRD_SERVER_REPLY;
    }
    current.ShowStatus(RequestCompleteText(result == CURLE_OK, result));

    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    current.SetProgress(nullptr);
    bool headers_done = transfer.headers_by_get && transfer.got_content;
    if (result != CURLE_OK && !headers_done) {
        return Failure(result, transfer, error_text);
    }
    return {};
}

DownloadError CWebGrab::Failure(int code, const Transfer& transfer, const char* error_text) const {
    auto result = static_cast<CURLcode>(code);
    DownloadError error;
    error.curl_code = code;
    CURL* c = session_->Handle();
    char* url = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &url);
    error.url = url != nullptr ? url : "";
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &error.http_status);
    const DownloadRules& rules = *transfer.rules;
    if (transfer.stop.stop_requested()) {
        error.failure = DownloadFailure::kCancelled;
        error.text = LoadString(kStrDownloadCancelled);
    } else if (transfer.ended == TransferStop::kTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        error.failure = DownloadFailure::kTooLarge;
        error.text =
            FormatC(LoadString(kStrDownloadTooLarge).c_str(), SizeText(transfer.max_bytes).c_str());
    } else if (transfer.ended == TransferStop::kTooSlow) {
        error.failure = DownloadFailure::kTooSlow;
        // Seconds in the "C" rules: the window's process locale may write a comma.
        error.text =
            FormatC(LoadString(kStrDownloadTooSlow).c_str(),
                    static_cast<int>(rules.slow_bytes_per_second), Seconds(rules.slow_window_ms));
    } else if (transfer.ended == TransferStop::kDeadline) {
        error.failure = DownloadFailure::kDeadline;
        error.text =
            FormatC(LoadString(kStrDownloadDeadline).c_str(), Seconds(transfer.deadline_ms));
    } else if (transfer.ended == TransferStop::kLongerThanAnnounced) {
        error.failure = DownloadFailure::kLongerThanAnnounced;
        curl_off_t announced = -1;
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        error.text = FormatC(LoadString(kStrDownloadLongerThanAnnounced).c_str(),
                             static_cast<long long>(announced));
    } else if (transfer.ended == TransferStop::kStalled) {
        error.failure = DownloadFailure::kStalled;
        error.text = FormatC("Operation timed out: nothing received for %g seconds",
                             Seconds(rules.stall_ms));
    } else if (result == CURLE_TOO_MANY_REDIRECTS) {
        error.failure = DownloadFailure::kTooManyRedirects;
        error.text =
            FormatC(LoadString(kStrTooManyRedirects).c_str(), static_cast<int>(kMaxRedirects));
    } else if (result == CURLE_UNSUPPORTED_PROTOCOL) {
        // The start address was checked when it was set: a redirect led here.
        error.failure = DownloadFailure::kRedirectRefused;
        error.text = FormatC(LoadString(kStrRedirectRefused).c_str(), url != nullptr ? url : "?");
    } else {
        error.failure = DownloadFailure::kNetwork;
        error.text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    }
    if (error.text.size() > kErrorTextMaxChars) {
        error.text.resize(kErrorTextMaxChars);
    }
    return error;
}

DownloadResult<UrlInfo> CWebGrab::QueryUrlInfo(const std::string& url, const DownloadRules& rules,
                                               const DownloadProgress& on_progress,
                                               const std::stop_token& stop) {
    Transfer transfer(this, rules, on_progress, stop);
    transfer.head = true;
    DownloadResult<void> done = Perform(url, transfer);
    UrlInfo info;
    if (session_ != nullptr) {
        curl_easy_getinfo(session_->Handle(), CURLINFO_RESPONSE_CODE, &info.status_code);
    }
    if (!done &&
        (info.status_code == kHttpMethodNotAllowed || info.status_code == kHttpNotImplemented)) {
        // The server does not do HEAD: the same headers come with a GET.
        Transfer by_get(this, rules, on_progress, stop);
        by_get.headers_by_get = true;
        done = Perform(url, by_get);
        curl_easy_getinfo(session_->Handle(), CURLINFO_RESPONSE_CODE, &info.status_code);
        transfer.last_modified = by_get.last_modified;
    }
    if (!done) {
        return done.Error();
    }
    curl_off_t length = -1;
    curl_easy_getinfo(session_->Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    info.content_length = length;
    info.last_modified = transfer.last_modified;
    return info;
}

DownloadResult<std::vector<uint8_t>> CWebGrab::Download(const std::string& url,
                                                        const DownloadLimits& limits,
                                                        const DownloadProgress& on_progress,
                                                        const std::stop_token& stop) {
    std::vector<uint8_t> content;
    Transfer transfer(this, limits.rules, on_progress, stop);
    transfer.max_bytes = limits.max_bytes;
    transfer.expected_bytes = limits.expected_bytes;
    transfer.buffer = &content;
    DownloadResult<void> done = Perform(url, transfer);
    if (!done) {
        return done.Error();  // nothing of a failed transfer is kept, not even in memory
    }
    return content;
}

bool LooksLikeHtmlPage(const std::vector<uint8_t>& content) {
    auto end = std::find(content.begin(), content.end(), uint8_t{0});
    static const char kTag[] = "<html>";
    return std::search(content.begin(), end, kTag, kTag + 6) != end;
}

}  // namespace morvane
