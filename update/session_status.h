#pragma once
// The status texts of an HTTP session: the moments of a request that the
// download window's status line shows, as libcurl gives them.
#include <string>
#include <string_view>

namespace morvane {

// Status texts are cut to this many characters.
inline constexpr size_t kStatusTextMaxChars = 511;

// The moments, and where libcurl gives each:
//   resolving name       the resolver-start callback (only when the name is not cached)
//   name resolved        the open-socket callback (the address about to be used)
//   connecting           the open-socket callback
//   connected, sending   the pre-request callback (connection up or reused)
//   request sent         the debug callback's outgoing headers
//   receiving response   the debug callback's incoming headers (nothing shown)
//   closing, closed      the close-socket callback
//   request started      the start of every request (the line is emptied)
//   request complete     the end of every transfer (RequestCompleteText)
enum class SessionEvent {
    kResolvingName,
    kNameResolved,
    kConnecting,
    kConnected,
    kSendingRequest,
    kRequestSent,
    kReceivingResponse,
    kClosingConnection,
    kConnectionClosed,
    kRequestStarted,
    kRequestComplete,
};

// The text an event shows, cut to kStatusTextMaxChars; `detail` is the host
// name being resolved or the address it resolved to. False when the event
// shows nothing (the previous text stays). kRequestComplete without its result
// is "Request complete"; a value outside the enum is "Unknown status: <n>".
bool SessionEventText(SessionEvent event, std::string_view detail, std::string& text);

// The text at the end of a request, with its result: 1 or 0 for done or not,
// and libcurl's code, as the status line has always shown them.
std::string RequestCompleteText(bool succeeded, int curl_code);

// text cut to kStatusTextMaxChars.
std::string StatusText(std::string text);

}  // namespace morvane
