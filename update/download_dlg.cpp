#include "update/download_dlg.h"

#include <algorithm>
#include <climits>

#include "base/file_utils.h"

namespace morvane {

CDownloadDlg::CDownloadDlg(std::unique_ptr<IDownloadWindow> window, IClock& clock)
    : window_(std::move(window)), grab_(clock) {}

CDownloadDlg::~CDownloadDlg() {
    // The session may still notify while it closes; it must not reach a window
    // that is already gone.
    grab_.session.reset();
}

bool CDownloadDlg::Download(const std::string& url, const std::string& path) {
    if (window_ == nullptr || !window_->Show([this] { grab_.cancel = true; })) {
        return false;
    }
    grab_.progress = window_.get();
    if (!grab_.OpenSession(kDownloadAgentName, window_.get())) {
        return false;
    }
    std::string last_modified;
    int64_t content_length = -1;
    long status_code = 0;
    if (!grab_.QueryUrlInfo(url, last_modified, content_length, status_code, kDownloadAgentName,
                            window_.get())) {
        return false;
    }
    // The deadline is scaled to the announced length (the cap when there is
    // none, or when it is larger: the cap ends such a transfer anyway).
    grab_.expected_bytes =
        content_length > 0 ? std::min<uint64_t>(content_length, grab_.max_bytes) : 0;
    int64_t units = content_length > 0 ? content_length / kProgressUnitBytes : 0;
    window_->SetRange(static_cast<int>(std::clamp<int64_t>(units, 1, INT_MAX)));
    std::vector<uint8_t> content;
    if (!grab_.DownloadToBuffer(url, content, kDownloadAgentName, window_.get())) {
        window_->Hide();
        return false;
    }
    if (LooksLikeHtmlPage(content)) {
        window_->Hide();
        return false;
    }
    bool written = WriteFileAtomically(path, content);
    window_->Hide();
    return written;
}

}  // namespace morvane
