#include "update/session_status.h"

#include "base/c_format.h"
#include "base/string_table.h"
#include "base/text_ids.h"

namespace morvane {

namespace {

// The session's three texts that are not in the string table.
constexpr const char* kRequestCompleteText = "Request complete";
constexpr const char* kRequestCompleteResultText =
    "Request complete, dwResult = %8.8X, dwError = %8.8X";
constexpr const char* kUnknownStatusText = "Unknown status: %d";

}  // namespace

std::string StatusText(std::string text) {
    if (text.size() > kStatusTextMaxChars) {
        text.resize(kStatusTextMaxChars);
    }
    return text;
}

bool SessionEventText(SessionEvent event, std::string_view detail, std::string& text) {
    std::string name(detail);
    switch (event) {
        case SessionEvent::kResolvingName:
            text = FormatC(LoadString(kStrResolvingName).c_str(), name.c_str());
            break;
        case SessionEvent::kNameResolved:
            text = FormatC(LoadString(kStrResolvedName).c_str(), name.c_str());
            break;
        case SessionEvent::kConnecting:
            text = LoadString(kStrConnectingSocket);
            break;
        case SessionEvent::kConnected:
            text = LoadString(kStrConnectedToServer);
            break;
        case SessionEvent::kSendingRequest:
            text = LoadString(kStrSendingRequest);
            break;
        case SessionEvent::kRequestSent:
            text = LoadString(kStrRequestSent);
            break;
        case SessionEvent::kReceivingResponse:
            return false;
        case SessionEvent::kClosingConnection:
            text = LoadString(kStrClosingConnection);
            break;
        case SessionEvent::kConnectionClosed:
            text = LoadString(kStrConnectionClosed);
            break;
        case SessionEvent::kRequestStarted:
            text.clear();
            break;
        case SessionEvent::kRequestComplete:
            text = kRequestCompleteText;
            break;
        default:
            text = FormatC(kUnknownStatusText, static_cast<int>(event));
            break;
    }
    text = StatusText(std::move(text));
    return true;
}

std::string RequestCompleteText(bool succeeded, int curl_code) {
    return FormatC(kRequestCompleteResultText, succeeded ? 1u : 0u,
                   static_cast<unsigned>(curl_code));
}

}  // namespace morvane
