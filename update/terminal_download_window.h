#pragma once
// The download window of the terminal front end: the text and one progress
// line on standard error, rewritten in place, such as
//   [##########----------]  52%  Read 53248 bytes (104.0 Kb/s)
#include <mutex>
#include <ostream>

#include "update/download_dlg.h"

namespace morvane {

class TerminalDownloadWindow final : public IDownloadWindow {
public:
    explicit TerminalDownloadWindow(std::ostream& out);
    ~TerminalDownloadWindow() override;

    bool Show(std::function<void()> on_cancel) override;
    void Hide() override;
    void SetRange(int upper) override;
    void SetPos(int pos) override;
    void SetStatus(const std::string& text) override;

    // What Cancel does in the window (for a front end that offers a key for it).
    void Cancel();

private:
    void Draw();  // with mutex_ held

    std::ostream& out_;
    std::mutex mutex_;
    std::function<void()> on_cancel_;
    bool shown_ = false;
    int upper_ = 100;
    int pos_ = 0;
    std::string status_;
    size_t last_length_ = 0;
};

class TerminalDownloadWindowFactory final : public IDownloadWindowFactory {
public:
    explicit TerminalDownloadWindowFactory(std::ostream& out) : out_(out) {}
    std::unique_ptr<IDownloadWindow> Create() override {
        return std::make_unique<TerminalDownloadWindow>(out_);
    }

private:
    std::ostream& out_;
};

}  // namespace morvane
