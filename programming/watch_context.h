#pragma once
// What the user-interface thread shares with the watch thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/operator_dialogs.h"
#include "base/stop_signal.h"
#include "base/ui_dispatcher.h"
#include "base/windows1252.h"
#include "profiles/profile_reader.h"
#include "programming/line_board.h"
#include "programming/station_rules.h"

namespace morvane {

class IDownloadWindowFactory;
class IMainWindowControl;

// The front end as the watch thread's workers see it, for what they must
// ask. Lines are not shown through it: the station publishes them on the
// context's board and never waits for a screen. A question waits for its
// answer on the asking worker's thread only; once shutdown has begun each
// returns at once (Cancel/No) so the thread can finish.
class IWatchOwner {
public:
    virtual ~IWatchOwner() = default;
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
    // Each line's latest state, published by the watch loop for the front end.
    LineBoard lines;
    // Who is at the station, whatever profile is selected: the name typed at
    // the "Programmed by" prompt or given by --programmed-by (empty when the
    // prompt was cancelled), or the full name of the account signed in, with
    // its login (UTF-8, as the system gives it; empty for a typed name).
    struct Operator {
        Cp1252Text name;
        std::string login;
    };
    // Sets who is at the station and lets the station program (user-interface thread).
    void SignIn(Operator who);
    // Nobody is at the station: no logger is programmed until the next SignIn.
    // Attempts under way end under the operator who started them.
    void SignOut();
    Operator CurrentOperator() const;
    // False while nobody is signed in; the watch loop programs nothing then.
    std::atomic<bool> signed_in{true};
    // None until the first profile is listed, then always one of the
    // published list's (tests may point it at a profile of their own).
    // Read it raw only on the user-interface thread; others hold it.
    std::atomic<const Profile*> selected_profile{nullptr};

    // The profiles as an immutable snapshot, replaced whole when config.xml
    // is read again (user-interface thread); `selected` is one of `list`'s.
    void PublishProfiles(ProfileList list, const Profile* selected);
    // Selects a profile of the published list (user-interface thread).
    void SelectProfile(const Profile* profile);
    // The published list, for the user-interface thread (empty before one).
    const ProfileList& Profiles() const;
    // The published list, held: it stays whole while the holder lives.
    std::shared_ptr<const ProfileList> HoldProfiles() const;
    // The selected profile, held with its list: an attempt programs from a
    // list that a reload replaced meanwhile, which is freed once the last
    // holder has let it go. Empty when none is selected.
    std::shared_ptr<const Profile> HoldSelected() const;
    // Forgets the list and the selection (after the thread has ended).
    void ClearProfiles();

    IWatchOwner* owner = nullptr;

private:
    mutable std::mutex operator_mutex_;
    Operator operator_;
    mutable std::mutex profiles_mutex_;
    std::shared_ptr<const ProfileList> profiles_;
};

}  // namespace morvane
