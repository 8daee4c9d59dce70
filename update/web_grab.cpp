#include "update/web_grab.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/c_format.h"
#include "base/string_table.h"
#include "base/text_ids.h"

namespace morvane {

namespace {

constexpr long kHttpMethodNotAllowed = 405;
constexpr long kHttpNotImplemented = 501;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The numeric text of a socket address ("127.0.0.1", "::1").
std::string AddressText(const struct sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                    sizeof text);
    } else if (address->sa_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                    sizeof text);
    }
    return text;
}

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

// libcurl's moments, turned into the session's notifications.

int OnResolverStart(void*, void*, void* user) {
    auto* session = static_cast<CWebGrabSession*>(user);
    const std::string& host = session->RequestHost();
    session->OnStatus(kStatusResolvingName, host.c_str(), host.size() + 1);
    return 0;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, struct curl_sockaddr* address) {
    auto* session = static_cast<CWebGrabSession*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN) {
        std::string text = AddressText(&address->addr);
        session->OnStatus(kStatusNameResolved, text.c_str(), text.size() + 1);
        session->OnStatus(kStatusConnectingToServer, nullptr, 0);
    }
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// libcurl reads no further than the announced Content-Length: what a server
// sends beyond it stays unread on the connection. On a plain connection it
// can be seen there (on https it is inside the encryption, and the
// signatures of what is downloaded are the check). A server that closes its
// side has its last bytes in the socket at once; a little wait lets a close
// that is still on its way arrive.
constexpr int kUnreadWaitMs = 20;

// The request under way (after any redirect) is plain http.
bool PlainHttp(CURL* c) {
    char* url = nullptr;
    return curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr &&
           ::strncasecmp(url, "http:", 5) == 0;
}

bool HasUnreadBytes(curl_socket_t fd, int wait_ms) {
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLIN) != 0 &&
           ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
    auto* session = static_cast<CWebGrabSession*>(user);
    if (PlainHttp(session->Handle()) && HasUnreadBytes(fd, kUnreadWaitMs)) {
        session->SetExcessSeen(true);
    }
    session->OnStatus(kStatusClosingConnection, nullptr, 0);
    int rc = ::close(fd);
    session->OnStatus(kStatusConnectionClosed, nullptr, 0);
    return rc;
}

int OnPrerequest(void* user, char*, char*, int, int) {
    auto* session = static_cast<CWebGrabSession*>(user);
    session->OnStatus(kStatusConnectedToServer, nullptr, 0);
    session->OnStatus(kStatusSendingRequest, nullptr, 0);
    return CURL_PREREQFUNC_OK;
}

int OnDebug(CURL*, curl_infotype type, char*, size_t, void* user) {
    auto* session = static_cast<CWebGrabSession*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        session->OnStatus(kStatusRequestSent, nullptr, 0);
    } else if (type == CURLINFO_HEADER_IN) {
        session->OnStatus(kStatusReceivingResponse, nullptr, 0);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Session

std::unique_ptr<CWebGrabSession> CWebGrabSession::Open(const std::string& agent,
                                                       IStatusLine* status_wnd) {
    GlobalInit();
    std::unique_ptr<CWebGrabSession> session(new CWebGrabSession());
    session->curl_ = curl_easy_init();
    if (session->curl_ == nullptr) {
        return nullptr;
    }
    session->agent_ = agent.empty() ? kDefaultAgentName : agent;
    session->status_wnd = status_wnd;
    CURL* c = session->curl_;
    CWebGrabSession* self = session.get();
    // A failure to switch the notifications on is ignored, as the platform's
    // session does; the transfer itself works without them.
    curl_easy_setopt(c, CURLOPT_USERAGENT, session->agent_.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadChunkBytes));
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, self);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, self);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, OnPrerequest);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, self);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, self);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_RESOLVER_START_FUNCTION, OnResolverStart);
    curl_easy_setopt(c, CURLOPT_RESOLVER_START_DATA, self);
    return session;
}

CWebGrabSession::~CWebGrabSession() {
    // Closing the cached connection notifies; the status line may be gone by now.
    status_wnd = nullptr;
    if (curl_ != nullptr) {
        curl_easy_cleanup(curl_);
    }
}

void CWebGrabSession::ShowStatus(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormatC(format, args);
    va_end(args);
    if (text.size() > kStatusTextMaxChars) {
        text.resize(kStatusTextMaxChars);
    }
    if (status_wnd != nullptr) {
        status_wnd->SetStatus(text);
    }
}

void CWebGrabSession::OnStatus(int code, const void* info, size_t info_length) {
    auto name = [&]() -> std::string {
        if (info == nullptr || info_length == 0) {
            return {};
        }
        const char* text = static_cast<const char*>(info);
        return std::string(text, strnlen(text, info_length));
    };
    switch (code) {
        case kStatusResolvingName:
            ShowStatus(LoadString(kStrResolvingName).c_str(), name().c_str());
            break;
        case kStatusNameResolved:
            ShowStatus(LoadString(kStrResolvedName).c_str(), name().c_str());
            break;
        case kStatusConnectingToServer:
            ShowStatus("%s", LoadString(kStrConnectingSocket).c_str());
            break;
        case kStatusConnectedToServer:
            ShowStatus("%s", LoadString(kStrConnectedToServer).c_str());
            break;
        case kStatusSendingRequest:
            ShowStatus("%s", LoadString(kStrSendingRequest).c_str());
            break;
        case kStatusRequestSent:
            ShowStatus("%s", LoadString(kStrRequestSent).c_str());
            break;
        case kStatusReceivingResponse:
        case kStatusResponseReceived:
        case kStatusHandleClosing:
            break;  // the previous text stays
        case kStatusClosingConnection:
            ShowStatus("%s", LoadString(kStrClosingConnection).c_str());
            break;
        case kStatusConnectionClosed:
            ShowStatus("%s", LoadString(kStrConnectionClosed).c_str());
            break;
        case kStatusHandleCreated:
            ShowStatus("%s", "");
            break;
        case kStatusRequestComplete:
            if (info != nullptr && info_length == 8) {
                uint32_t words[2];
                std::memcpy(words, info, sizeof words);
                ShowStatus("Request complete, dwResult = %8.8X, dwError = %8.8X", words[0],
                           words[1]);
            } else {
                ShowStatus("Request complete");
            }
            break;
        default:
            ShowStatus("Unknown status: %d", code);
            break;
    }
}

// ---------------------------------------------------------------------------
// Grab

// Why a transfer was ended from our side.
enum class TransferStop { kNone, kStalled, kTooSlow, kDeadline, kTooLarge, kLongerThanAnnounced };

struct CWebGrab::Transfer {
    CWebGrab* self = nullptr;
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
    TransferStop stop = TransferStop::kNone;
};

uint64_t DeadlineMs(const DownloadRules& rules, uint64_t expected_bytes) {
    uint64_t rate = std::max<uint32_t>(rules.deadline_floor_bytes_per_second, 1);
    return rules.deadline_base_ms + expected_bytes * 1000 / rate;
}

bool CWebGrab::OpenSession(const std::string& agent, IStatusLine* status_wnd) {
    cancel = false;
    session.reset();
    session = CWebGrabSession::Open(agent, status_wnd);
    return session != nullptr;
}

bool CWebGrab::EnsureSession(const std::string& agent, IStatusLine* status_wnd) {
    if (session == nullptr && !OpenSession(agent, status_wnd)) {
        return false;
    }
    if (status_wnd != nullptr) {
        session->status_wnd = status_wnd;
    }
    return true;
}

namespace {

// Longest single wait for the server while a stop can be requested.
constexpr int kStopPollMs = 20;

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

}  // namespace

size_t CWebGrab::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_data_ms = transfer->self->clock_.NowMs();
    std::string* last_modified = &transfer->last_modified;
    size_t length = size * count;
    transfer->received += length;
    std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        last_modified->clear();  // a new response (after a redirect) starts
    } else if (line.size() > 14 && ::strncasecmp(line.c_str(), "Last-Modified:", 14) == 0) {
        std::string value = line.substr(14);
        size_t begin = value.find_first_not_of(" \t");
        size_t end = value.find_last_not_of(" \t\r\n");
        *last_modified = begin == std::string::npos ? "" : value.substr(begin, end + 1 - begin);
    }
    return length;
}

// libcurl's write callback type takes the data as char*.
// NOLINTNEXTLINE(readability-non-const-parameter)
size_t CWebGrab::OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    if (transfer->headers_by_get) {
        transfer->got_content = true;
        return CURL_WRITEFUNC_ERROR;  // the headers are all that was asked for
    }
    if (transfer->buffer == nullptr) {
        return length;
    }
    // Counted here: a cap on the announced length alone lets an endless body
    // without one through.
    if (transfer->buffer->size() + length > transfer->self->max_bytes) {
        transfer->stop = TransferStop::kTooLarge;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->received += length;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    for (size_t done = 0; done < length;) {
        size_t chunk = std::min(kDownloadChunkBytes, length - done);
        transfer->self->AddChunk(*transfer, bytes + done, chunk);
        done += chunk;
        if (transfer->self->cancel) {
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return length;
}

int CWebGrab::OnTransferInfo(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->self->cancel || transfer->self->stop.stop_requested()) {
        return 1;
    }
    // A transfer that has not moved for the stall time ends; this also ends the
    // wait for a server that accepted the connection and never answers.
    const DownloadRules& rules = transfer->self->rules;
    uint32_t now_ms = transfer->self->clock_.NowMs();
    if (now != transfer->last_bytes) {
        transfer->last_bytes = now;
        transfer->last_data_ms = now_ms;
    } else if (now_ms - transfer->last_data_ms >= rules.stall_ms) {
        transfer->stop = TransferStop::kStalled;
        return 1;
    }
    // A byte now and then resets the stall time; the rate over a whole window
    // does not let such a server through.
    uint32_t window_ms = now_ms - transfer->window_start_ms;
    if (window_ms >= rules.slow_window_ms) {
        uint64_t got = transfer->received - transfer->window_start_received;
        if (got * 1000 < uint64_t{rules.slow_bytes_per_second} * window_ms) {
            transfer->stop = TransferStop::kTooSlow;
            return 1;
        }
        transfer->window_start_ms = now_ms;
        transfer->window_start_received = transfer->received;
    }
    if (now_ms - transfer->start_ms >= transfer->deadline_ms) {
        transfer->stop = TransferStop::kDeadline;
        return 1;
    }
    return 0;
}

void CWebGrab::AddChunk(Transfer& transfer, const uint8_t* data, size_t size) {
    std::vector<uint8_t>& buffer = *transfer.buffer;
    buffer.insert(buffer.end(), data, data + size);
    bytes_read += size;
    if (progress != nullptr) {
        progress->SetPos(
            static_cast<int>(std::min<size_t>(bytes_read / kProgressUnitBytes, INT32_MAX)));
    }
    uint32_t elapsed_seconds = (clock_.NowMs() - transfer.start_ms) / 1000;
    int length = static_cast<int>(std::min<size_t>(buffer.size(), INT32_MAX));
    if (elapsed_seconds > 0) {
        session->ShowStatus(LoadString(kStrReadBytesRate).c_str(), length,
                            static_cast<double>(buffer.size()) / 1024.0 / elapsed_seconds);
    } else {
        session->ShowStatus(LoadString(kStrReadBytes).c_str(), length);
    }
}

CURLcode CWebGrab::Perform(const std::string& url, Transfer& transfer) {
    CWebGrabSession& current = *session;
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
    bool capped = transfer.buffer != nullptr;
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(capped ? max_bytes : 0));
    // After an https address only https: a redirect must not drop the
    // protection the address asked for. Other schemes never.
    bool https = ::strncasecmp(url.c_str(), "https:", 6) == 0;
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    if (!rules.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, rules.ca_file.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    current.OnStatus(kStatusHandleCreated, nullptr, 0);
    current.SetRequestHost(HostOf(url));
    current.SetExcessSeen(false);
    transfer.start_ms = clock_.NowMs();
    transfer.last_data_ms = transfer.start_ms;
    transfer.window_start_ms = transfer.start_ms;
    transfer.deadline_ms =
        DeadlineMs(rules, capped ? (expected_bytes > 0 ? expected_bytes : max_bytes) : 0);
    CURLcode result = PerformStoppable(c, stop);
    // A connection kept open for the next request: what is waiting on it now.
    curl_socket_t kept = CURL_SOCKET_BAD;
    if (result == CURLE_OK && transfer.buffer != nullptr && PlainHttp(c) &&
        curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &kept) == CURLE_OK && kept != CURL_SOCKET_BAD &&
        HasUnreadBytes(kept, 0)) {
        current.SetExcessSeen(true);
    }
    // The announced bytes came, and more: the server's length and content
    // disagree, so neither can be trusted.
    if (result == CURLE_OK && transfer.buffer != nullptr && current.ExcessSeen()) {
        transfer.stop = TransferStop::kLongerThanAnnounced;
        result = CURLE_WEIRD_SERVER_REPLY;
    }
    uint32_t words[2] = {result == CURLE_OK ? 1u : 0u, static_cast<uint32_t>(result)};
    current.OnStatus(kStatusRequestComplete, words, sizeof words);

    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    bool cancelled = cancel && transfer.buffer != nullptr;
    bool headers_done = transfer.headers_by_get && transfer.got_content;
    if (result != CURLE_OK && !cancelled && !headers_done) {
        ShowFailure(result, transfer, error_text);
    }
    return result;
}

void CWebGrab::ShowFailure(CURLcode result, const Transfer& transfer, const char* error_text) {
    char text[kStatusTextMaxChars + 1];
    auto seconds = [](uint64_t ms) { return static_cast<double>(ms) / 1000.0; };
    if (transfer.stop == TransferStop::kTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        std::string limit = max_bytes % (1 << 20) == 0 ? std::to_string(max_bytes >> 20) + " MiB"
                            : max_bytes % 1024 == 0    ? std::to_string(max_bytes >> 10) + " KiB"
                                                       : std::to_string(max_bytes) + " bytes";
        std::snprintf(text, sizeof text, LoadString(kStrDownloadTooLarge).c_str(), limit.c_str());
    } else if (transfer.stop == TransferStop::kTooSlow) {
        // Seconds in the "C" rules: the window's process locale may write a comma.
        std::snprintf(
            text, sizeof text, "%s",
            FormatC(LoadString(kStrDownloadTooSlow).c_str(),
                    static_cast<int>(rules.slow_bytes_per_second), seconds(rules.slow_window_ms))
                .c_str());
    } else if (transfer.stop == TransferStop::kDeadline) {
        std::snprintf(
            text, sizeof text, "%s",
            FormatC(LoadString(kStrDownloadDeadline).c_str(), seconds(transfer.deadline_ms))
                .c_str());
    } else if (transfer.stop == TransferStop::kLongerThanAnnounced) {
        curl_off_t announced = -1;
        curl_easy_getinfo(session->Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        std::snprintf(text, sizeof text, LoadString(kStrDownloadLongerThanAnnounced).c_str(),
                      static_cast<long long>(announced));
    } else if (transfer.stop == TransferStop::kStalled) {
        std::snprintf(text, sizeof text, "Operation timed out: nothing received for %g seconds",
                      seconds(rules.stall_ms));
    } else if (result == CURLE_TOO_MANY_REDIRECTS) {
        std::snprintf(text, sizeof text, LoadString(kStrTooManyRedirects).c_str(),
                      static_cast<int>(kMaxRedirects));
    } else if (result == CURLE_UNSUPPORTED_PROTOCOL) {
        // The start address was checked when it was set: a redirect led here.
        char* target = nullptr;
        curl_easy_getinfo(session->Handle(), CURLINFO_EFFECTIVE_URL, &target);
        std::snprintf(text, sizeof text, LoadString(kStrRedirectRefused).c_str(),
                      target != nullptr ? target : "?");
    } else {
        std::snprintf(text, sizeof text, "%s",
                      error_text[0] != '\0' ? error_text : curl_easy_strerror(result));
    }
    text[kErrorTextMaxChars] = '\0';
    session->ShowStatus("%s", text);
}

bool CWebGrab::QueryUrlInfo(const std::string& url, std::string& last_modified,
                            int64_t& content_length, long& status_code, const std::string& agent,
                            IStatusLine* status_wnd) {
    status_code = 0;
    last_modified.clear();
    content_length = -1;
    if (!EnsureSession(agent, status_wnd)) {
        return false;
    }
    Transfer transfer;
    transfer.self = this;
    transfer.head = true;
    CURLcode result = Perform(url, transfer);
    curl_easy_getinfo(session->Handle(), CURLINFO_RESPONSE_CODE, &status_code);
    if (result != CURLE_OK &&
        (status_code == kHttpMethodNotAllowed || status_code == kHttpNotImplemented)) {
        // The server does not do HEAD: the same headers come with a GET.
        transfer = Transfer();
        transfer.self = this;
        transfer.headers_by_get = true;
        result = Perform(url, transfer);
        curl_easy_getinfo(session->Handle(), CURLINFO_RESPONSE_CODE, &status_code);
        if (result == CURLE_WRITE_ERROR && transfer.got_content) {
            result = CURLE_OK;
        }
    }
    if (result != CURLE_OK) {
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(session->Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    content_length = length;
    last_modified = transfer.last_modified;
    return true;
}

bool CWebGrab::DownloadToBuffer(const std::string& url, std::vector<uint8_t>& buffer,
                                const std::string& agent, IStatusLine* status_wnd) {
    bytes_read = 0;
    buffer.clear();
    if (!EnsureSession(agent, status_wnd)) {
        return false;
    }
    Transfer transfer;
    transfer.self = this;
    transfer.buffer = &buffer;
    CURLcode result = Perform(url, transfer);
    if (cancel) {
        session->ShowStatus("%s", LoadString(kStrDownloadCancelled).c_str());
        cancel = false;
        buffer.clear();
        return false;
    }
    if (result != CURLE_OK) {
        buffer.clear();  // nothing of a failed transfer is kept, not even in memory
        return false;
    }
    return true;
}

bool LooksLikeHtmlPage(const std::vector<uint8_t>& content) {
    auto end = std::find(content.begin(), content.end(), uint8_t{0});
    static const char kTag[] = "<html>";
    return std::search(content.begin(), end, kTag, kTag + 6) != end;
}

}  // namespace morvane
