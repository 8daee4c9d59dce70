#pragma once
// What the user-interface thread shares with the watch thread.
#include <atomic>
#include <cstdint>

#include "base/operator_dialogs.h"
#include "base/stop_signal.h"
#include "base/ui_dispatcher.h"
#include "profiles/profile_reader.h"
#include "programming/station_rules.h"

namespace morvane {

class IDownloadWindowFactory;
class IMainWindowControl;

// The main window as the watch thread (and, for dialogs, its workers) sees it.
// Every call may block until the user-interface thread has handled it; once
// shutdown has begun each returns at once (SendSlotStatus false, dialogs with
// Cancel/No) so the thread can finish.
class IWatchOwner {
public:
    virtual ~IWatchOwner() = default;
    // Shows the status of one line in the page (updateItem): state 0 searching,
    // 1 error (code says why), 2 programmed (serial), 3 type mismatch, 4 being
    // programmed (code: the share done in percent, serial the logger's).
    virtual bool SendSlotStatus(int slot, int32_t state, uint32_t serial, int32_t code) = 0;
    // Message boxes and the prompt, shown on the user-interface thread.
    virtual IOperatorDialogs& Dialogs() = 0;
    // For other windows the thread opens (the download progress).
    virtual IUiDispatcher& Dispatcher() = 0;
    // The window that shows a firmware download; nullptr: progress on standard error.
    virtual IDownloadWindowFactory* DownloadWindows() { return nullptr; }
    // The main window, disabled while the firmware updater runs; nullptr: none.
    virtual IMainWindowControl* MainWindow() { return nullptr; }
};

// Owned by the main window and handed to the watch thread by reference.
struct WatchContext {
    // Requested once, at shutdown. Every long operation of the thread holds its
    // token: the cycle, the programming sequence, the link's waits, transfers,
    // downloads and prompts all end within a few milliseconds of the request.
    StopSignal stop;
    // The station's rules: the operator's turn, the updater's time (the
    // window's close asks whether an updater runs: it is never killed, so the
    // window ends only when it has finished, or at once on a second close),
    // the reprogram request (the operator's Yes) and the retry rhythm.
    StationRules rules;
    // Filled once when the page has loaded, read-only while the thread may read it;
    // freed only after the thread has ended.
    ProfileList profiles;
    // None until the first profile is listed, then always one of Profiles.
    std::atomic<const Profile*> selected_profile{nullptr};
    IWatchOwner* owner = nullptr;
};

}  // namespace morvane
