#include "app/station/morvane_dlg.h"

#include <algorithm>
#include <iostream>

#include "app/common/pam_account_check.h"
#include "app/station/line_tally.h"
#include "app/station/profile_approvals.h"
#include "app/station/settings_at_start.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "base/windows1252.h"
#include "profiles/profile_summary.h"
#include "programming/programming_codes.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

constexpr char kEntryIdPrefix[] = "config_";
constexpr char kReportIdPrefix[] = "report_";
// The page function that shows a line, and where its arguments hold the line.
// The calls whose last arguments show the window's state, in the order they
// are made again in a page loaded afresh.
constexpr const char* kRestoredCalls[] = {"selectConfiguration", "showConfiguration",
                                          "changeBackground", "showCount", kShowSigningCall};
// The history's "Sign ..." after its prefix.
constexpr char kSignAction[] = "dates_sign";

// The report buttons after their prefix: the current batch's report or the
// history's (with its filters), printed or saved.
struct ReportAction {
    const char* action;
    bool batch;
    ReportOutput output;
};
constexpr ReportAction kReportActions[] = {{"batch_print", true, ReportOutput::kPrint},
                                           {"batch_save", true, ReportOutput::kSavePdf},
                                           {"dates_print", false, ReportOutput::kPrint},
                                           {"dates_save", false, ReportOutput::kSavePdf}};

std::string Decimal(int32_t value) {
    return std::to_string(value);
}

}  // namespace

const char kUpdaterWaitText[] =
    "The firmware updater is running: morvane will end when it has finished. "
    "Close again (Ctrl-C, q) to end morvane now; the updater goes on by itself.";
const char kPageReloadedText[] = "The page stopped and was loaded again.";
const char kAboutHtml[] = "<img class='vcenter' src='res://morvane.exe/JPEG/141'/>";

const char* ScriptFailureText(ScriptStatus status) {
    switch (status) {
        case ScriptStatus::kOk:
        case ScriptStatus::kReloading:  // the page is shown afresh once it has loaded
            return "";
        case ScriptStatus::kNoScript:
            return "Cannot get script";
        case ScriptStatus::kNoFunction:
            return "Cannot find javascript function";
        case ScriptStatus::kCallFailed:
            break;
    }
    return "Cannot invoke javascript function";
}

std::string ModelTag(int32_t logger_type) {
    return LoggerModelTag(logger_type);
}

std::string ChooseBackground(const Profile& profile) {
    if (profile.logger_type == kLoggerTypeKlv23) {
        return "KLV23";
    }
    if (!profile.external_sensor) {
        return "NoProbe";
    }
    switch (profile.sensor_type) {
        case kSensorSka10:
        case kSensorSkb12:
            return "SKA10";
        case kSensorSkb15:
            return "SKB15";
        case kSensorSkb21:
            return "SKB21";
        case kSensorSkd30:
        case kSensorSkd40:
            return "SKD40";
        default:
            return "NoProbe";
    }
}

// The programming sequence's own codes as their texts (a refusal, a profile
// fault, the setting that did not read back), others in hexadecimal.
std::string FormatStatusCode(int32_t code) {
    return ProgrammingCodeText(code);
}

CMorvaneDlg::CMorvaneDlg(IPage& page, IOperatorDialogs& dialogs, IUiDispatcher& dispatcher,
                         ControllerSettings settings, WatchProc watch)
    : page_(page),
      dialogs_(dialogs, dispatcher),
      dispatcher_(dispatcher),
      settings_(std::move(settings)),
      watch_(std::move(watch)),
      clock_(settings_.clock != nullptr ? *settings_.clock : SystemClock::Instance()) {
    SetHistoryServices({});
    if (WithAccounts()) {
        IAccountCheck* accounts = settings_.accounts;
        if (accounts == nullptr) {
            own_accounts_ = std::make_unique<PamAccountCheck>();
            accounts = own_accounts_.get();
        }
        OperatorSignIn::Pause pause = settings_.pause;
        if (!pause) {
            pause = [this](uint32_t ms) {
                clock_.SleepMs(ms);
                return true;
            };
        }
        sign_in_ = std::make_unique<OperatorSignIn>(
            dialogs_, *accounts, std::move(pause),
            [this](const std::string& name_tried, const std::string& reason) {
                RecordSignInEvent(kEventSignInFailed, name_tried, "", reason);
            });
    }
    last_activity_ms_ = clock_.NowMs();
}

void CMorvaneDlg::SetHistoryServices(HistoryServices services) {
    report_ = std::make_unique<WindowReport>(dialogs_, services, settings_.config_file);
    // The record names the station as [Station] Name does.
    signing_ =
        std::make_unique<WindowSigning>(dialogs_, services, StationName(settings_.sign_in.station));
    HistoryView::PageCalls calls;
    calls.call = [this](const std::string& name, const std::vector<std::string>& args) {
        return CallScript(name, args);
    };
    calls.call_each = [this](const std::string& name,
                             const std::vector<std::vector<std::string>>& lists) {
        CallScriptEach(name, lists);
    };
    calls.ask = [this](const std::string& name, const std::vector<std::string>& args,
                       HistoryView::Answer answer) { AskScript(name, args, std::move(answer)); };
    history_ = std::make_unique<HistoryView>(std::move(calls), dialogs_, std::move(services));
}

CMorvaneDlg::~CMorvaneDlg() {
    OnDestroy();
}

void CMorvaneDlg::OnInitDialog() {
    context_.owner = this;
    context_.selected_profile = nullptr;
    if (WithAccounts()) {
        context_.SignOut();  // until someone has signed in
    }
    // The station never waits for the page: a change posts one wake-up, and
    // the page is given each changed line's latest state when it gets to it.
    context_.lines.SetWake([this] { dispatcher_.Post([this] { ShowChangedLines(); }); });
    if (watch_ && !thread_.joinable()) {
        watch_ended_ = false;
        thread_ = std::thread([this] {
            watch_(context_);
            std::lock_guard<std::mutex> lock(end_mutex_);
            watch_ended_ = true;
            end_cv_.notify_all();
        });
    }
}

void CMorvaneDlg::OnDocumentComplete() {
    if (!context_.Profiles().empty()) {
        return;  // the page loads once; a second report changes nothing
    }
    std::string reason;
    ProfileList profiles = LoadProfiles(settings_.config_file, reason);
    if (profiles.empty()) {
        // The reason (not found, too large, a parse error with its line)
        // tells the operator what to fix.
        std::string text = LoadString(kStrNoConfigurations);
        if (!reason.empty()) {
            text += "\n\n" + reason;
        }
        dialogs_.MessageBox(text, MessageButtons::kOk);
        ended_early_ = true;
        if (end_dialog_) {
            end_dialog_();
        }
        return;
    }
    CheckProfilesAgainstTrail();
    MarkApprovals(profiles);
    Profile* initial = profiles.front().get();
    if (!settings_.initial_profile.empty()) {
        if (Profile* named = FindProfileByName(profiles, settings_.initial_profile)) {
            initial = named;
        }
    }

    // The watch thread programs nothing while the prompt is open: no profile is selected yet.
    if (AskOperator(initial->programmed_by)) {
        initial->programmed_by = context_.CurrentOperator().name;
    }
    prompted_profile_ = initial->name.bytes;
    prompted_name_ = initial->programmed_by;
    // Published as it stands from now on; the selection follows in ShowProfiles.
    context_.PublishProfiles(std::move(profiles), nullptr);
    ShowProfiles(*initial);
    ShowSigning();
}

void CMorvaneDlg::ShowSigning() {
    // Only an account that signs in with its password can sign; the page
    // shows no signing until told.
    if (sign_in_) {
        meanings_ = SignatureMeanings(ReadSettingsAtStart(settings_.settings_folder, nullptr));
        CallScript(kShowSigningCall, meanings_);
    }
}

void CMorvaneDlg::SignReport() {
    if (!sign_in_ || asking_operator_) {
        return;
    }
    history_->ReportQuery([this](const RecordQuery& query) {
        AskScript(kSigningMeaningCall, {}, [this, query](const std::optional<std::string>& chosen) {
            if (chosen && sign_in_ && !asking_operator_) {
                asking_operator_ = true;
                signing_->Sign(*sign_in_, meanings_, query, "", *chosen);
                asking_operator_ = false;
                last_activity_ms_ = clock_.NowMs();
            }
        });
    });
}

const char kSignedInAs[] = "Signed in: ";
const char kNobodySignedInText[] = "Nobody signed in: no logger is programmed";

bool CMorvaneDlg::AskOperator(const Cp1252Text& preset) {
    asking_operator_ = true;
    bool signed_in = false;
    if (sign_in_) {
        if (std::optional<WatchContext::Operator> who = sign_in_->Ask()) {
            context_.SignIn(std::move(*who));
            signed_in = true;
            signed_in_as_ = sign_in_->Accepted();
            RecordSignInEvent(kEventSignedIn, signed_in_as_.login, signed_in_as_.full_name, "");
        }
    } else {
        // A typed name: Cancel keeps the preset and programs as before.
        PromptRequest request;
        request.text = preset.bytes;
        if (dialogs_.Prompt(request) == kDialogOk) {
            context_.SignIn({Cp1252Text(request.text), {}});
            signed_in = true;
        }
    }
    asking_operator_ = false;
    last_activity_ms_ = clock_.NowMs();
    if (sign_in_ && operator_shown_) {
        operator_shown_(signed_in ? Cp1252Text(kSignedInAs + context_.CurrentOperator().name.bytes)
                                  : Cp1252Text(kNobodySignedInText));
    }
    return signed_in;
}

void CMorvaneDlg::ChangeOperator() {
    ChangeOperator(SignOutReason::kChangeOperator);
}

void CMorvaneDlg::ChangeOperator(SignOutReason reason) {
    if (asking_operator_ || context_.Profiles().empty()) {
        return;
    }
    if (WithAccounts()) {
        // The operator leaving is gone from now on, whoever signs in next.
        SignOutOperator(reason);
        if (operator_shown_) {
            operator_shown_(Cp1252Text(kNobodySignedInText));
        }
    }
    if (AskOperator(prompted_name_)) {
        ApplyOperatorName(context_.CurrentOperator().name);
    }
}

void CMorvaneDlg::SignOutOperator(SignOutReason reason) {
    const bool was_signed_in = context_.signed_in.load();
    context_.SignOut();
    if (!was_signed_in) {
        return;
    }
    static constexpr const char* kReasons[] = {kSignOutChangeOperator, kSignOutIdle,
                                               kSignOutProgramEnd};
    RecordSignInEvent(kEventSignedOut, signed_in_as_.login, signed_in_as_.full_name,
                      kReasons[static_cast<int>(reason)]);
    signed_in_as_ = AccountIdentity();
}

void CMorvaneDlg::ApplyOperatorName(const Cp1252Text& name) {
    prompted_name_ = name;
    // The published list is immutable: the new name goes into a copy.
    const Profile* selected = context_.selected_profile.load();
    ProfileList fresh;
    const Profile* fresh_selected = nullptr;
    for (const auto& profile : context_.Profiles()) {
        fresh.push_back(std::make_unique<Profile>(*profile));
        if (fresh.back()->name.bytes == prompted_profile_) {
            fresh.back()->programmed_by = name;
        }
        if (profile.get() == selected) {
            fresh_selected = fresh.back().get();
        }
    }
    context_.PublishProfiles(std::move(fresh), fresh_selected);
    if (fresh_selected != nullptr) {
        CallScript("showConfiguration", {BuildProfileSummary(*fresh_selected)});
    }
}

void CMorvaneDlg::NoteActivity() {
    last_activity_ms_ = clock_.NowMs();
}

bool CMorvaneDlg::WatchesIdleTime() const {
    return WithAccounts() && settings_.sign_in.sign_out_after_minutes > 0;
}

void CMorvaneDlg::CheckIdle() {
    if (!WatchesIdleTime() || asking_operator_ || !context_.signed_in.load()) {
        return;
    }
    const uint64_t limit_ms = uint64_t{settings_.sign_in.sign_out_after_minutes} * 60'000;
    if (static_cast<uint32_t>(clock_.NowMs() - last_activity_ms_) >= limit_ms) {
        ChangeOperator(SignOutReason::kIdle);
    }
}

void CMorvaneDlg::RecordSignInEvent(const char* kind, const std::string& login,
                                    const std::string& full_name, const std::string& reason) {
    std::string error;
    if (!morvane::RecordSignInEvent(settings_.sign_in, kind, login, full_name, reason, error)) {
        const std::string text = "The " + std::string(kind) + " event could not be recorded: ";
        if (destroyed_) {
            std::cerr << "morvane: " << text << error << "\n";
        } else {
            dialogs_.MessageBox(Utf8ToWindows1252(text + error), MessageButtons::kOk);
        }
    }
}

void CMorvaneDlg::AddProfileEntries() {
    // The whole list in as few script calls as the page takes: one round trip
    // per profile made a list of thousands take minutes.
    std::vector<std::vector<std::string>> entries;
    const ProfileList& profiles = context_.Profiles();
    entries.reserve(profiles.size());
    for (const auto& profile : profiles) {
        entries.push_back(
            {profile->name.bytes, profile->remark.bytes, ModelTag(profile->logger_type)});
        if (!profile->not_approved.empty()) {
            entries.back().push_back(kNotApprovedMark);
        }
    }
    CallScriptEach("addConfiguration", entries);
    if (WithAccounts()) {
        // Approving needs an account that signs in again; the page has no button otherwise.
        CallScript("showProfileApprove", {"1"});
    }
}

void CMorvaneDlg::ShowProfiles(const Profile& initial) {
    AddProfileEntries();
    if (context_.selected_profile.load() == nullptr) {
        context_.SelectProfile(&initial);
    }
    // Read again after an edit, the same profile goes on with its batch.
    if (initial.name.bytes != batch_profile_) {
        StartBatch(initial.name.bytes);
    }
    CallScript("selectConfiguration", {kEntryIdPrefix + initial.name.bytes});
    CallScript("showConfiguration", {BuildProfileSummary(initial)});
    CallScript("changeBackground", {ChooseBackground(initial)});
}

void CMorvaneDlg::OnTableCellClick(const std::string& id) {
    if (history_->OnClick(id)) {
        return;
    }
    if (id.rfind(kReportIdPrefix, 0) == 0) {
        OnReportClick(id.substr(sizeof kReportIdPrefix - 1));
        return;
    }
    size_t separator = id.find('_');
    if (separator == std::string::npos) {
        return;
    }
    // Only the first "_" separates the prefix, so a name may contain "_" itself.
    const Profile* profile = FindProfileByName(context_.Profiles(), id.substr(separator + 1));
    if (profile == nullptr) {
        return;
    }
    if (editor_.IsOpen()) {
        // Once the form is closed (after asking), the click is taken again.
        LeaveEditorFor(*profile, [this, id] { OnTableCellClick(id); });
        return;
    }
    // An earlier Yes was for the profile selected then: it ends here.
    context_.rules.EndReprogram();
    context_.SelectProfile(profile);
    StartBatch(profile->name.bytes);
    CallScript("selectConfiguration", {id});
    CallScript("showConfiguration", {BuildProfileSummary(*profile)});
    if (dialogs_.MessageBox(LoadString(kStrReprogramQuestion), MessageButtons::kYesNoCancel) ==
        kDialogYes) {
        context_.rules.RequestReprogram();
    }
}

void CMorvaneDlg::StartBatch(const std::string& profile_name) {
    batch_profile_ = profile_name;
    batch_since_utc_ = UtcTimeText(std::chrono::system_clock::now());
}

void CMorvaneDlg::OnReportClick(const std::string& action) {
    if (action == kSignAction) {
        SignReport();
        return;
    }
    for (const ReportAction& known : kReportActions) {
        if (action != known.action) {
            continue;
        }
        if (known.batch) {
            RecordQuery query;
            query.since_utc = batch_since_utc_;
            // The record names the station as [Station] Name does.
            report_->Make(query, StationName(settings_.sign_in.station), known.output);
        } else {
            history_->ReportQuery([this, output = known.output](const RecordQuery& query) {
                report_->Make(query, "", output);
            });
        }
        return;
    }
}

bool CMorvaneDlg::OnSysCommand(unsigned id) {
    if (((id & 0xFFFF) & ~0xFu) != kAboutCommand) {
        return false;
    }
    CallScript("showAbout", {kAboutHtml});
    return true;
}

void CMorvaneDlg::OnDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    if (WithAccounts()) {
        SignOutOperator(SignOutReason::kProgramEnd);
    }
    // Release a watch thread that waits for the user interface, then make it end
    // and wait for it: the profiles it may read are freed only afterwards.
    RequestStop();
    if (thread_.joinable()) {
        thread_.join();
    }
    context_.ClearProfiles();
}

void CMorvaneDlg::RequestStop() {
    context_.stop.Request();
    dispatcher_.BeginShutdown();
}

bool CMorvaneDlg::WaitWatchEnd(uint32_t ms) {
    std::unique_lock<std::mutex> lock(end_mutex_);
    return end_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return watch_ended_; });
}

void CMorvaneDlg::ShowChangedLines() {
    for (const LineBoard::Change& change : context_.lines.TakeChanged()) {
        OnSlotStatus(change.line, change.state);
    }
}

void CMorvaneDlg::OnSlotStatus(int slot, const LineState& state) {
    // While a logger is being programmed the code is the share done, in
    // percent; for another model it is the logger's model type.
    int32_t code = LinePageCode(state);
    bool number = state.state == kSlotProgramming || state.state == kSlotWrongType;
    CallScript("updateItem",
               {Decimal(state.state), std::to_string(state.serial.value_or(0)), Decimal(slot),
                number ? Decimal(code) : ProgrammingCodeText(code), LineDetailText(state)});
    if (slot >= 0 && slot < kMaxSlots) {
        if (line_states_.size() <= static_cast<size_t>(slot)) {
            line_states_.resize(static_cast<size_t>(slot) + 1, -1);
        }
        line_states_[static_cast<size_t>(slot)] = state.state;
        ShowCount();
    }
}

void CMorvaneDlg::ShowCount() {
    std::string text = TallyText(TallyLines(line_states_));
    if (text != shown_count_) {
        shown_count_ = text;
        CallScript("showCount", {text});
    }
}

std::string CMorvaneDlg::LineDetailText(const LineState& state) const {
    switch (state.state) {
        case kSlotError: {
            const LineFailure failure = state.failure.value_or(LineFailure{});
            FailedAttemptDetail attempt{failure.code, failure.step, failure.command};
            return ErrorDetailText(failure.code, failure.from_attempt ? &attempt : nullptr);
        }
        case kSlotWrongType:
            // The profile the logger does not match is the one selected now.
            if (const Profile* profile = context_.selected_profile.load();
                profile != nullptr && state.model > 0) {
                return WrongModelDetailText(state.model, profile->logger_type);
            }
            return {};
        case kSlotProgrammed:
            return ProgrammedDetailText(state.profile, state.programmed_at);
        default:
            return {};
    }
}

int CMorvaneDlg::LinesBeingProgrammed() const {
    // A line being retried shows its error, yet its attempt is under way.
    return std::max(TallyLines(line_states_).programming, context_.rules.Running());
}

std::string CloseQuestionText(int lines) {
    if (lines == 1) {
        return "1 logger is being programmed. Stop now? Its programming is cut and it is not "
               "started.";
    }
    return std::to_string(lines) +
           " loggers are being programmed. Stop now? Their programming is cut and they are not "
           "started.";
}

bool CMorvaneDlg::ConfirmClose() {
    int lines = LinesBeingProgrammed();
    if (lines == 0) {
        return true;
    }
    return dialogs_.MessageBox(CloseQuestionText(lines), MessageButtons::kYesNo) == kDialogYes;
}

bool CMorvaneDlg::CallScript(const std::string& name, const std::vector<std::string>& args) {
    // As shown, for a page loaded afresh.
    for (const char* restored : kRestoredCalls) {
        if (name == restored) {
            shown_calls_[name] = args;
        }
    }
    ScriptStatus status = page_.Invoke(name, args).status;
    TellScriptFailure(status);
    return status == ScriptStatus::kOk;
}

void CMorvaneDlg::CallScriptEach(const std::string& name,
                                 const std::vector<std::vector<std::string>>& calls) {
    for (ScriptStatus status : page_.InvokeEach(name, calls)) {
        TellScriptFailure(status);
    }
}

void CMorvaneDlg::AskScript(const std::string& name, const std::vector<std::string>& args,
                            std::function<void(const std::optional<std::string>& value)> answer) {
    page_.Ask(name, args, [this, answer = std::move(answer)](const ScriptOutcome& outcome) {
        if (outcome.status != ScriptStatus::kOk) {
            TellScriptFailure(outcome.status);
            answer(std::nullopt);
            return;
        }
        answer(outcome.value);
    });
}

void CMorvaneDlg::OnScriptFailed(ScriptStatus status) {
    TellScriptFailure(status);
}

void CMorvaneDlg::TellScriptFailure(ScriptStatus status) {
    std::string text = ScriptFailureText(status);
    if (text.empty() || !told_failures_.insert(text).second) {
        return;
    }
    dialogs_.MessageBox(text, MessageButtons::kOk);
}

void CMorvaneDlg::OnPageReloaded() {
    told_failures_.clear();
    // Neither the form nor the history is in the new page.
    const bool editing = editor_.IsOpen();
    editor_.Close();
    history_->Forget();
    if (!context_.Profiles().empty()) {
        AddProfileEntries();
    }
    const auto shown = shown_calls_;
    for (const char* name : kRestoredCalls) {
        if (auto call = shown.find(name); call != shown.end()) {
            CallScript(name, call->second);
        }
    }
    const Profile* selected = context_.selected_profile.load();
    if (editing && selected != nullptr) {
        // The summary showed the form's profile: now the selected one's, as on Cancel.
        CallScript("showConfiguration", {BuildProfileSummary(*selected)});
        CallScript("changeBackground", {ChooseBackground(*selected)});
    }
    RestoreLines();
    dialogs_.MessageBox(kPageReloadedText, MessageButtons::kOk);
}

void CMorvaneDlg::RestoreLines() {
    // The station's latest state of every line; what arrives meanwhile follows.
    for (const LineBoard::Change& line : context_.lines.Snapshot()) {
        OnSlotStatus(line.line, line.state);
    }
}

}  // namespace morvane
