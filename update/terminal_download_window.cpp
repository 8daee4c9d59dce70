/*
 * Keeps one progress line up to date on a stream. The setters store their value under the mutex
 * and redraw; before Show nothing is printed, but the values are kept for the first drawing. Hide
 * ends the line, and later setters stay silent until the next Show.
 */
#include "update/terminal_download_window.h"

#include <algorithm>

namespace morvane {

namespace {
constexpr int kBarWidth = 20;
}

TerminalDownloadWindow::TerminalDownloadWindow(std::ostream& out) : out_(out) {}

// Ends a line still on screen, so the stream must outlive this object.
TerminalDownloadWindow::~TerminalDownloadWindow() {
    Hide();
}

bool TerminalDownloadWindow::Show(std::function<void()> on_cancel) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_cancel_ = std::move(on_cancel);
    // On a window already shown, only the callback is replaced.
    if (!shown_) {
        shown_ = true;
        out_ << kDownloadCaption << ": " << kDownloadText << "\n";
        Draw();
    }
    return true;
}

void TerminalDownloadWindow::Hide() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) {
        shown_ = false;
        out_ << "\n";
        out_.flush();
    }
}

void TerminalDownloadWindow::SetRange(int upper) {
    std::lock_guard<std::mutex> lock(mutex_);
    // At least 1, because Draw divides by it.
    upper_ = std::max(upper, 1);
    Draw();
}

void TerminalDownloadWindow::SetPos(int pos) {
    std::lock_guard<std::mutex> lock(mutex_);
    pos_ = pos;
    Draw();
}

void TerminalDownloadWindow::SetStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = text;
    Draw();
}

void TerminalDownloadWindow::Cancel() {
    // Called from a copy with the mutex released: it is not recursive, so a callback that calls
    // Hide or SetStatus would otherwise deadlock.
    std::function<void()> on_cancel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        on_cancel = on_cancel_;
    }
    if (on_cancel) {
        on_cancel();
    }
    Hide();
}

void TerminalDownloadWindow::Draw() {
    if (!shown_) {
        return;
    }
    int pos = std::clamp(pos_, 0, upper_);
    // With pos 52 of 100, 52 * 20 / 100 fills 10 cells and the percentage is 52. The 64-bit
    // product keeps a large pos from overflowing.
    int filled = static_cast<int>(static_cast<int64_t>(pos) * kBarWidth / upper_);
    int percent = static_cast<int>(static_cast<int64_t>(pos) * 100 / upper_);
    std::string status = status_;
    // A line break in the status would spoil rewriting in place.
    std::replace(status.begin(), status.end(), '\n', ' ');
    std::replace(status.begin(), status.end(), '\r', ' ');
    std::string line = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
                       "] " +
                       std::string(percent < 10    ? 2
                                   : percent < 100 ? 1
                                                   : 0,
                                   ' ') +
                       std::to_string(percent) + "%  " + status;
    // Blanks over what is left of a longer previous line.
    size_t length = line.size();
    if (length < last_length_) {
        line.append(last_length_ - length, ' ');
    }
    // The length before padding: after 40 characters, a line of 30 gets 10 blanks, and the next
    // one needs to cover only 30.
    last_length_ = length;
    out_ << line;
    out_.flush();
}

}  // namespace morvane
