#include "update/download_dlg.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "base/file_utils.h"

namespace morvane {

CDownloadDlg::CDownloadDlg(std::unique_ptr<IDownloadWindow> window, IClock& clock)
    : window_(std::move(window)), grab_(kDownloadAgentName, clock) {}

CDownloadDlg::~CDownloadDlg() = default;

DownloadResult<void> CDownloadDlg::Download(const std::string& url, const std::string& path,
                                            const DownloadLimits& limits,
                                            const std::stop_token& stop) {
    if (window_ == nullptr) {
        return DownloadError{DownloadFailure::kNoWindow, url, 0, 0, {}};
    }
    // Cancel and the program's stop end the download alike. The window keeps
    // its Cancel after this download (a late click must find it): it shares
    // this download's stop source, and a later download gets a fresh one.
    auto cancel = std::make_shared<std::stop_source>();
    std::stop_callback on_stop(stop, [cancel] { cancel->request_stop(); });
    if (!window_->Show([cancel] { cancel->request_stop(); })) {
        return DownloadError{DownloadFailure::kNoWindow, url, 0, 0, {}};
    }
    IDownloadWindow& window = *window_;
    DownloadProgress progress;
    progress.status = [&window](const std::string& text) { window.SetStatus(text); };
    progress.bytes = [&window](uint64_t bytes_read) {
        window.SetPos(
            static_cast<int>(std::min<uint64_t>(bytes_read / kProgressUnitBytes, INT_MAX)));
    };
    // A failure is told in the status line; the window stays open when the
    // headers fail, as it always has.
    auto failed = [&window](const DownloadError& error, bool hide) -> DownloadResult<void> {
        window.SetStatus(error.text);
        if (hide) {
            window.Hide();
        }
        return error;
    };
    DownloadResult<UrlInfo> info =
        grab_.QueryUrlInfo(url, limits.rules, progress, cancel->get_token());
    if (!info) {
        return failed(info.Error(), false);
    }
    // The deadline is scaled to the announced length (the cap when there is
    // none, or when it is larger: the cap ends such a transfer anyway).
    DownloadLimits bounds = limits;
    bounds.expected_bytes =
        info->content_length > 0 ? std::min<uint64_t>(info->content_length, limits.max_bytes) : 0;
    int64_t units = info->content_length > 0 ? info->content_length / kProgressUnitBytes : 0;
    window.SetRange(static_cast<int>(std::clamp<int64_t>(units, 1, INT_MAX)));
    DownloadResult<std::vector<uint8_t>> content =
        grab_.Download(url, bounds, progress, cancel->get_token());
    if (!content) {
        return failed(content.Error(), true);
    }
    if (LooksLikeHtmlPage(*content)) {
        window.Hide();
        return DownloadError{DownloadFailure::kWebPage, url, 0, 0, {}};
    }
    bool written = WriteFileAtomically(path, *content);
    window.Hide();
    if (!written) {
        return DownloadError{DownloadFailure::kNotWritten, url, 0, 0, "cannot write " + path};
    }
    return {};
}

}  // namespace morvane
