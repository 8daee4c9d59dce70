#pragma once
// The download window and the main window's side of the firmware check in
// GTK 3. Every GTK call runs on the user-interface thread through the UI
// dispatcher; the downloading thread only calls the interfaces.
#include <gtk/gtk.h>

#include <mutex>

#include "base/clock.h"
#include "base/ui_dispatcher.h"
#include "update/download_dlg.h"
#include "update/firmware_check.h"

namespace morvane {

// A small window over the main window: caption "Download", the text, a
// progress bar, the status line and Cancel; no close button in its caption.
// While it is shown the wait cursor is over it. Progress and status reach the
// screen at most every kRedrawIntervalMs (a download calls them for every
// chunk), so that the UI thread is not flooded.
class GtkDownloadWindow final : public IDownloadWindow {
public:
    static constexpr uint32_t kRedrawIntervalMs = 50;

    GtkDownloadWindow(IUiDispatcher& ui, GtkWindow* parent,
                      IClock& clock = SystemClock::Instance());
    ~GtkDownloadWindow() override;

    bool Show(std::function<void()> on_cancel) override;
    void Hide() override;
    void SetRange(int upper) override;
    void SetPos(int pos) override;
    void SetStatus(const std::string& text) override;

    // For tests: the widgets (use them on the UI thread only).
    GtkWidget* Window() const { return window_; }
    GtkWidget* ProgressBar() const { return bar_; }
    GtkWidget* StatusLabel() const { return status_; }
    GtkWidget* CancelButton() const { return cancel_; }

private:
    void Build();   // UI thread
    void Redraw();  // UI thread
    void FlushIfDue(bool force);
    static void OnCancelClicked(GtkButton*, gpointer self);

    IUiDispatcher& ui_;
    GtkWindow* parent_;
    IClock& clock_;
    GtkWidget* window_ = nullptr;
    GtkWidget* bar_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* cancel_ = nullptr;

    std::mutex mutex_;  // guards what follows (set by the downloading thread)
    std::function<void()> on_cancel_;
    int upper_ = 1;
    int pos_ = 0;
    std::string status_text_;
    bool dirty_ = false;
    uint32_t last_redraw_ms_ = 0;
};

class GtkDownloadWindowFactory final : public IDownloadWindowFactory {
public:
    GtkDownloadWindowFactory(IUiDispatcher& ui, GtkWindow* parent) : ui_(ui), parent_(parent) {}
    std::unique_ptr<IDownloadWindow> Create() override {
        return std::make_unique<GtkDownloadWindow>(ui_, parent_);
    }

private:
    IUiDispatcher& ui_;
    GtkWindow* parent_;
};

// The main window's side: made insensitive while the updater runs, the wait
// cursor over it during a check.
class GtkMainWindowControl final : public IMainWindowControl {
public:
    GtkMainWindowControl(IUiDispatcher& ui, GtkWidget* window) : ui_(ui), window_(window) {}
    void EnableMainWindow(bool enable) override;
    void SetWaitCursor(bool on) override;

private:
    IUiDispatcher& ui_;
    GtkWidget* window_;
};

}  // namespace morvane
