#pragma once
// The libcurl easy handle of one HTTP session, with libcurl's callbacks turned
// into the session's status texts (session_status.h). The texts go to the
// progress of the request under way; between requests (a cached connection
// closing as the session ends) they go nowhere.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include "update/session_status.h"

namespace morvane {

struct DownloadProgress;

class CWebGrabSession {
public:
    // Nothing when libcurl cannot give a handle.
    static std::unique_ptr<CWebGrabSession> Open(const std::string& agent);
    ~CWebGrabSession();
    CWebGrabSession(const CWebGrabSession&) = delete;
    CWebGrabSession& operator=(const CWebGrabSession&) = delete;

    CURL* Handle() const { return curl_; }

    // Where the status texts go while one request runs; nullptr: nowhere.
    void SetProgress(const DownloadProgress* progress) { progress_ = progress; }
    // Shows the text of one moment (when it has one).
    void Notify(SessionEvent event, std::string_view detail = {});
    // Shows a text of its own (cut to kStatusTextMaxChars).
    void ShowStatus(std::string text);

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
    const DownloadProgress* progress_ = nullptr;
};

// The request under way (after any redirect) is plain http.
bool PlainHttp(CURL* c);
// Bytes wait unread on the socket (within wait_ms).
bool HasUnreadBytes(curl_socket_t fd, int wait_ms);

}  // namespace morvane
