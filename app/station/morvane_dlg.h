#pragma once
// The controller of the main window: loads the profiles when the page has
// loaded, fills the configuration list, turns clicks into a new selection,
// shows the About overlay, starts and stops the watch thread and shows its
// status reports. It sees the page only through IPage and the operator only
// through IOperatorDialogs, so both front ends (GTK and terminal) share it.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/station/dispatched_dialogs.h"
#include "app/station/history_view.h"
#include "app/station/line_detail.h"
#include "app/station/operator_sign_in.h"
#include "app/station/page.h"
#include "app/station/watch_thread.h"
#include "app/station/window_profile_editor.h"
#include "app/station/window_report.h"
#include "app/station/window_signing.h"
#include "profiles/profile_changes.h"
#include "programming/watch_context.h"

namespace morvane {

struct ControllerSettings {
    std::string config_file = "config.xml";
    // Name (Windows-1252) of the profile selected at start; empty or unknown: the first.
    std::string initial_profile;
    // How the operator signs in ([Station] SignIn, SignOutAfter).
    SignInSettings sign_in;
    // Where accounts are checked (tests); nullptr: Linux-PAM.
    IAccountCheck* accounts = nullptr;
    // The clock of the idle time (tests); nullptr: the system's.
    IClock* clock = nullptr;
    // How the sign-in waits after failures without holding up the front
    // end (false: the program is stopping); empty: the clock's sleep.
    OperatorSignIn::Pause pause;
    // Saves ask for a reason and go into the trail of profile changes, and
    // config.xml is checked against the trail at start and at every reload
    // (profile_trail_writer.h). The front ends keep it; a controller made
    // for a test of something else leaves the record alone.
    bool profile_trail = false;
    // Where morvane.ini is read for the trail's settings ([Audit], [Records]).
    std::string settings_folder = ".";
};

using WatchProc = std::function<int(WatchContext&)>;

// The window-menu command that opens the About overlay (16 to 31 all do).
constexpr unsigned kAboutCommand = 16;
// Shown when the operator closes while the firmware updater runs.
extern const char kUpdaterWaitText[];
// Told once when the page's web process ended and the page was loaded again.
extern const char kPageReloadedText[];
// What showAbout is given: the About picture.
extern const char kAboutHtml[];

// The model tag shown after a profile's name: "(KLV20)", "(KLV21)", "(KLV23)" or "".
std::string ModelTag(int32_t logger_type);
// The page background for a profile: "NoProbe", "KLV23", "SKA10", "SKB15", "SKB21", "SKD40".
std::string ChooseBackground(const Profile& profile);

// What SetOperatorShown is told: "Signed in: " and the name, or that nobody is.
extern const char kSignedInAs[];
extern const char kNobodySignedInText[];

// The question asked before the window closes while `lines` loggers are being programmed.
std::string CloseQuestionText(int lines);

class CMorvaneDlg : public IPageEvents, public IWatchOwner {
public:
    CMorvaneDlg(IPage& page, IOperatorDialogs& dialogs, IUiDispatcher& dispatcher,
                ControllerSettings settings = {}, WatchProc watch = WatchThreadProc);
    ~CMorvaneDlg() override;
    CMorvaneDlg(const CMorvaneDlg&) = delete;
    CMorvaneDlg& operator=(const CMorvaneDlg&) = delete;

    // How the history and the report read the record, where they save and
    // how the report is printed; before the first click.
    void SetHistoryServices(HistoryServices services);

    // Called when the window ends by itself (no profiles); the front end closes it.
    void SetEndDialog(std::function<void()> end) { end_dialog_ = std::move(end); }

    // Starts the watch thread; it idles until a profile is selected.
    void OnInitDialog();
    void OnDocumentComplete() override;
    // The page is empty again after its web process ended: shows the list,
    // the selection, its summary and background, the count and the lines
    // again, and tells the operator once.
    void OnPageReloaded() override;
    void OnScriptFailed(ScriptStatus status) override;
    void OnTableCellClick(const std::string& id) override;
    bool OnSysCommand(unsigned id) override;
    // The profile editor's New, Edit, Rename, Delete, check while typing,
    // Save and Cancel.
    void OnEditorMessage(const std::string& text) override;
    // Requests the stop that every long operation of the watch thread observes
    // and releases its waits for the user interface. Idempotent.
    void RequestStop();
    // Waits at most ms for the watch thread to end; true when it has (or never ran).
    bool WaitWatchEnd(uint32_t ms);
    // True while a firmware updater runs (it is never killed: a close waits for it).
    bool UpdaterRunning() const { return context_.rules.UpdaterRunning(); }
    // Stops the watch thread, waits for it, then frees the profiles. Idempotent.
    // The wait is short (the thread ends within milliseconds of the stop)
    // unless a firmware updater runs; front ends that must not wait for that
    // call RequestStop and WaitWatchEnd first.
    void OnDestroy();

    // Shows a line's state in the page with its detail line, and the count
    // over the lines when it changed; user-interface thread.
    void OnSlotStatus(int slot, const LineState& state);
    // Shows the lines the station changed since the last call, each with
    // its latest state; user-interface thread (the board's wake posts it).
    void ShowChangedLines();
    // The lines with an attempt under way now, retries included;
    // user-interface thread.
    int LinesBeingProgrammed() const;
    // Before the window closes: true when nothing is being programmed or the
    // operator answers Yes to stopping it; user-interface thread.
    bool ConfirmClose();

    // IWatchOwner, for the watch thread's workers.
    IOperatorDialogs& Dialogs() override { return dialogs_; }
    IUiDispatcher& Dispatcher() override { return dispatcher_; }
    IDownloadWindowFactory* DownloadWindows() override { return download_windows_; }
    IMainWindowControl* MainWindow() override { return main_window_; }
    // The window's own download window and main-window control; before OnInitDialog.
    void SetUpdateWindows(IDownloadWindowFactory* downloads, IMainWindowControl* main_window) {
        download_windows_ = downloads;
        main_window_ = main_window;
    }

    // Calls a page function without waiting for it; false when it failed at
    // once. A failure is told to the operator, each text once (a page whose
    // web process ended fails every call).
    bool CallScript(const std::string& name, const std::vector<std::string>& args);
    // Calls a page function once per argument list, in order; failures are
    // told as CallScript tells them.
    void CallScriptEach(const std::string& name,
                        const std::vector<std::vector<std::string>>& calls);
    // Calls a page function and hands its value to answer, or nothing when
    // the call failed (told as CallScript tells it).
    void AskScript(const std::string& name, const std::vector<std::string>& args,
                   std::function<void(const std::optional<std::string>& value)> answer);

    // "Change operator" (a shift change): the operator signs in again; with
    // accounts nothing is programmed until someone has. User-interface thread.
    void ChangeOperator();
    // A click or a key: the operator is still there.
    void NoteActivity();
    // Called about once a second: with SignOutAfter, signs the operator out
    // after that long without a click or a key and asks again.
    void CheckIdle();
    // True when SignOutAfter asks the front end for CheckIdle.
    bool WatchesIdleTime() const;
    // With accounts: told who is signed in after each sign-in or sign-out
    // ("Signed in: Ann Example", or that nobody is; Windows-1252).
    void SetOperatorShown(std::function<void(const Cp1252Text& text)> shown) {
        operator_shown_ = std::move(shown);
    }

    WatchContext& Context() { return context_; }
    // True when the window ended because config.xml held no profile.
    bool EndedEarly() const { return ended_early_; }

private:
    // Fills the configuration list.
    void AddProfileEntries();
    // Fills the configuration list and shows `initial`.
    void ShowProfiles(const Profile& initial);
    // Reads config.xml again after a save and selects the profile named
    // `name` (Windows-1252; the first when it is gone). False when it cannot
    // be read (the operator is told).
    bool ReloadProfiles(const std::string& name);
    void OpenEditor(WindowProfileEditor::Mode mode, bool rename);
    void DeleteSelectedProfile();
    // "Approve ...": the approver signs in again and approves the selected
    // profile as it stands (profile_approvals.h); the list is read again.
    void ApproveSelectedProfile();
    // With [Profiles] RequireApproval: marks the profiles not approved.
    void MarkApprovals(ProfileList& profiles) const;
    void SaveEdit(const EditorRequest& request);
    void CloseEditor();
    // Fills the form from the editor, with the values typed so far, and checks it.
    void FillEditorForm();
    void ChangeEditorEntry(const EditorRequest& request);
    // Before another profile is selected while the form is open: closes it,
    // after asking the page whether it holds what is not saved and then the
    // operator, and runs `closed`. The form may stay open: then nothing runs.
    void LeaveEditorFor(const Profile& clicked, std::function<void()> closed);
    // LeaveEditorFor waits for the page's answer.
    bool leaving_editor_ = false;
    // Saves an edited document; on a file changed on disk offers a reload.
    // True when saved.
    // Saves after asking for the reason (with profile_trail), and records the
    // profiles changed; `renames`: the names the save changes.
    bool SaveDocument(ProfileDocument& document, const std::vector<ProfileRename>& renames = {});
    // With profile_trail: records the profiles config.xml holds that the
    // trail does not know as they are (changed outside Morvane).
    void CheckProfilesAgainstTrail();

    IPage& page_;
    DispatchedDialogs dialogs_;
    IUiDispatcher& dispatcher_;
    ControllerSettings settings_;
    WatchProc watch_;
    std::function<void()> end_dialog_;
    WatchContext context_;
    std::thread thread_;
    std::mutex end_mutex_;
    std::condition_variable end_cv_;
    bool watch_ended_ = true;
    IDownloadWindowFactory* download_windows_ = nullptr;
    IMainWindowControl* main_window_ = nullptr;
    bool ended_early_ = false;
    bool destroyed_ = false;
    WindowProfileEditor editor_;
    // The operator's name typed at start, kept for the profile it was typed for.
    std::string prompted_profile_;
    Cp1252Text prompted_name_;
    // Signing in with accounts.
    std::unique_ptr<IAccountCheck> own_accounts_;
    std::unique_ptr<OperatorSignIn> sign_in_;
    IClock& clock_;
    uint32_t last_activity_ms_ = 0;
    bool asking_operator_ = false;
    std::function<void(const Cp1252Text&)> operator_shown_;
    bool WithAccounts() const { return settings_.sign_in.mode == SignInMode::kAccount; }
    // Asks who is at the station: the name, or an account and its password.
    // False when the operator cancelled.
    bool AskOperator(const Cp1252Text& preset);
    // Gives the profile the name was asked for the new operator's name (a
    // new snapshot of the list) and shows it.
    void ApplyOperatorName(const Cp1252Text& name);
    // Why the operator signed out, as the record's event says.
    enum class SignOutReason { kChangeOperator, kIdle, kProgramEnd };
    void ChangeOperator(SignOutReason reason);
    // With accounts: the one signed in signs out (noted in the record).
    void SignOutOperator(SignOutReason reason);
    // Notes a sign-in, a sign-out or a failed sign-in in the record; a
    // failure to is told (at the program's end on standard error).
    void RecordSignInEvent(const char* kind, const std::string& login, const std::string& full_name,
                           const std::string& reason);
    // The account signed in, as its sign-in noted it.
    AccountIdentity signed_in_as_;

    std::unique_ptr<HistoryView> history_;
    std::unique_ptr<WindowReport> report_;
    // The current batch: the loggers programmed at this station since the
    // profile named here (Windows-1252) was selected, at this time (UTC).
    std::string batch_profile_;
    std::string batch_since_utc_;
    void StartBatch(const std::string& profile_name);
    // The report buttons: the current batch's or the history's dates, printed or saved.
    void OnReportClick(const std::string& action);
    // "Sign ...": the rows of the history's report, signed by an account
    // that signs in again, with the meaning chosen in the page.
    std::unique_ptr<WindowSigning> signing_;
    std::vector<std::string> meanings_;  // [Signatures] Meanings; none without accounts
    void ShowSigning();
    void SignReport();

    // The state last shown on each line and the count shown over them (UI thread).
    std::vector<int32_t> line_states_;
    std::string shown_count_;

    std::string LineDetailText(const LineState& state) const;
    void ShowCount();

    // Shows every line in the station's latest state (after the page was loaded again).
    void RestoreLines();
    // The last arguments of the calls that show the selection, its summary,
    // the background and the count, by function.
    std::map<std::string, std::vector<std::string>> shown_calls_;
    // Tells the operator of a failed page call, once per text until the page
    // is loaded again.
    void TellScriptFailure(ScriptStatus status);
    std::set<std::string> told_failures_;
};

}  // namespace morvane
