#include "update/web_session.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <mutex>

#include "update/web_grab.h"

namespace morvane {

namespace {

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

// libcurl's moments, turned into the session's notifications.

int OnResolverStart(void*, void*, void* user) {
    auto* session = static_cast<CWebGrabSession*>(user);
    const std::string& host = session->RequestHost();
    session->Notify(SessionEvent::kResolvingName, host);
    return 0;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, struct curl_sockaddr* address) {
    auto* session = static_cast<CWebGrabSession*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN) {
        session->Notify(SessionEvent::kNameResolved, AddressText(&address->addr));
        session->Notify(SessionEvent::kConnecting);
    }
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

}  // namespace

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

namespace {

// libcurl reads no further than the announced Content-Length: what a server
// sends beyond it stays unread on the connection. On a plain connection it
// can be seen there (on https it is inside the encryption, and the
// signatures of what is downloaded are the check). A server that closes its
// side has its last bytes in the socket at once; a little wait lets a close
// that is still on its way arrive.
constexpr int kUnreadWaitMs = 20;

int OnCloseSocket(void* user, curl_socket_t fd) {
    auto* session = static_cast<CWebGrabSession*>(user);
    if (PlainHttp(session->Handle()) && HasUnreadBytes(fd, kUnreadWaitMs)) {
        session->SetExcessSeen(true);
    }
    session->Notify(SessionEvent::kClosingConnection);
    int rc = ::close(fd);
    session->Notify(SessionEvent::kConnectionClosed);
    return rc;
}

int OnPrerequest(void* user, char*, char*, int, int) {
    auto* session = static_cast<CWebGrabSession*>(user);
    session->Notify(SessionEvent::kConnected);
    session->Notify(SessionEvent::kSendingRequest);
    return CURL_PREREQFUNC_OK;
}

int OnDebug(CURL*, curl_infotype type, char*, size_t, void* user) {
    auto* session = static_cast<CWebGrabSession*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        session->Notify(SessionEvent::kRequestSent);
    } else if (type == CURLINFO_HEADER_IN) {
        session->Notify(SessionEvent::kReceivingResponse);
    }
    return 0;
}

}  // namespace

std::unique_ptr<CWebGrabSession> CWebGrabSession::Open(const std::string& agent) {
    GlobalInit();
    std::unique_ptr<CWebGrabSession> session(new CWebGrabSession());
    session->curl_ = curl_easy_init();
    if (session->curl_ == nullptr) {
        return nullptr;
    }
    session->agent_ = agent.empty() ? kDefaultAgentName : agent;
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
    // Closing the cached connection notifies; no request hears of it.
    progress_ = nullptr;
    if (curl_ != nullptr) {
        curl_easy_cleanup(curl_);
    }
}

void CWebGrabSession::ShowStatus(std::string text) {
    if (progress_ != nullptr && progress_->status) {
        progress_->status(StatusText(std::move(text)));
    }
}

void CWebGrabSession::Notify(SessionEvent event, std::string_view detail) {
    std::string text;
    if (SessionEventText(event, detail, text)) {
        ShowStatus(std::move(text));
    }
}

}  // namespace morvane
