#include "update/download_result.h"

namespace morvane {

const char* DownloadFailureName(DownloadFailure failure) {
    switch (failure) {
        case DownloadFailure::kNoSession:
            return "no HTTP session";
        case DownloadFailure::kNoWindow:
            return "no download window";
        case DownloadFailure::kNetwork:
            return "network or server error";
        case DownloadFailure::kStalled:
            return "stalled";
        case DownloadFailure::kTooSlow:
            return "too slow";
        case DownloadFailure::kDeadline:
            return "past the deadline";
        case DownloadFailure::kTooLarge:
            return "too large";
        case DownloadFailure::kLongerThanAnnounced:
            return "longer than announced";
        case DownloadFailure::kTooManyRedirects:
            return "too many redirects";
        case DownloadFailure::kRedirectRefused:
            return "redirect refused";
        case DownloadFailure::kCancelled:
            return "cancelled";
        case DownloadFailure::kWebPage:
            return "a web page in place of the file";
        case DownloadFailure::kNotWritten:
            return "file not written";
    }
    return "unknown";
}

std::string DownloadError::Describe() const {
    std::string line = url + ": " + DownloadFailureName(failure);
    if (!text.empty()) {
        line += ": " + text;
    }
    return line;
}

}  // namespace morvane
