#pragma once
// The download window: a caption, a line of text, a progress bar in units of
// 100 bytes, a status line and Cancel, shown while one file is downloaded to
// disk. The logic lives in CDownloadDlg; the window itself is an
// IDownloadWindow (GTK in morvane_update_gtk, a progress line on standard
// error in TerminalDownloadWindow).
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "update/web_grab.h"

namespace morvane {

inline constexpr const char* kDownloadCaption = "Download";
inline constexpr const char* kDownloadText = "A new Firmware-Version is available, please wait ...";
inline constexpr const char* kDownloadCancelLabel = "Cancel";
inline constexpr const char* kDownloadAgentName = "Morvane";
// The progress position counts units of this many bytes.
inline constexpr int kProgressUnitBytes = 100;

// One download window. Every call comes from the downloading thread; an
// implementation hands the work to its user-interface thread itself.
class IDownloadWindow {
public:
    virtual ~IDownloadWindow() = default;
    // Shows the window centred over the main window with the wait cursor.
    // on_cancel runs (on any thread) when the operator presses Cancel; the
    // window closes itself then. False when the window cannot be made.
    virtual bool Show(std::function<void()> on_cancel) = 0;
    virtual void Hide() = 0;
    // The progress bar, with a range starting at 0.
    virtual void SetRange(int upper) = 0;
    virtual void SetPos(int pos) = 0;
    // The status line.
    virtual void SetStatus(const std::string& text) = 0;
};

// Makes one window per downloaded file; the window is destroyed with it.
class IDownloadWindowFactory {
public:
    virtual ~IDownloadWindowFactory() = default;
    virtual std::unique_ptr<IDownloadWindow> Create() = 0;
};

class CDownloadDlg {
public:
    CDownloadDlg(std::unique_ptr<IDownloadWindow> window, IClock& clock = SystemClock::Instance());
    ~CDownloadDlg();
    CDownloadDlg(const CDownloadDlg&) = delete;
    CDownloadDlg& operator=(const CDownloadDlg&) = delete;

    // Downloads url into the file at path, within `limits` (the expected
    // length is the announced one), until the download ends, Cancel is
    // pressed or `stop` is requested. The file appears under its name only
    // when the download is whole; on any failure nothing is left there (an
    // older file at path stays as it was), and the status line shows why.
    DownloadResult<void> Download(const std::string& url, const std::string& path,
                                  const DownloadLimits& limits = {},
                                  const std::stop_token& stop = {});

private:
    std::unique_ptr<IDownloadWindow> window_;
    CWebGrab grab_;
};

}  // namespace morvane
