#pragma once
// What a download gives back: the content, or the failure that ended it. The
// failure says what went wrong (its kind, the address, the HTTP status and
// libcurl's code where there is one) and carries the text the operator sees in
// the download window's status line, which is libcurl's or the system's own
// text where one of them gave it.
#include <string>

#include "base/error.h"

namespace morvane {

enum class DownloadFailure {
    kNoSession,            // libcurl gave no handle
    kNoWindow,             // the download window could not be shown
    kNetwork,              // name, connection, TLS, a cut transfer, an HTTP status of 400 or more
    kStalled,              // nothing received for the stall time
    kTooSlow,              // slower than the rules allow over a whole window
    kDeadline,             // not complete by the whole-file deadline
    kTooLarge,             // more than the cap, announced or counted
    kLongerThanAnnounced,  // more bytes came than the Content-Length said
    kTooManyRedirects,
    kRedirectRefused,  // a redirect to another scheme, or from https to http
    kCancelled,        // the stop was requested (Cancel, or the program stopping)
    kWebPage,          // a server's web page came in place of the file
    kNotWritten,       // the file could not be written
};

// A stable name of each kind, for diagnostics and tests.
const char* DownloadFailureName(DownloadFailure failure);

struct DownloadError {
    DownloadFailure failure = DownloadFailure::kNetwork;
    std::string url;
    long http_status = 0;  // 0: no answer came
    int curl_code = 0;     // libcurl's CURLcode; 0 when libcurl reported none
    std::string text;      // for the status line, at most kErrorTextMaxChars

    // One line for a log: "<url>: <kind>: <text>".
    std::string Describe() const;
};

// The value of a download, or its failure: the program's one result type,
// with the download's own failure.
template <typename Value>
using DownloadResult = Result<Value, DownloadError>;

}  // namespace morvane
