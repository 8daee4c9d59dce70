#include "app/station/operator_sign_in.h"

#include <strings.h>

#include <cstring>

#include <atomic>
#include <string_view>

#include "app/station/records_server.h"
#include "app/station/settings_at_start.h"
#include "base/terminal_text.h"
#include "base/windows1252.h"
#include "records/programming_recorder.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"
#include "update/settings.h"

namespace morvane {

namespace {

std::atomic<uint32_t> g_wait_ms{kSignInWaitMs};

void Wipe(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

SignInSettings ReadSignInSettings(const std::string& folder) {
    // The warnings were said when the station read the file.
    SettingsFile settings = ReadSettingsAtStart(folder, nullptr);
    SignInSettings sign_in;
    sign_in.mode = ::strcasecmp(settings.Text("Station", "SignIn").c_str(), "account") == 0
                       ? SignInMode::kAccount
                       : SignInMode::kName;
    sign_in.sign_out_after_minutes =
        static_cast<uint32_t>(settings.Number("Station", "SignOutAfter"));
    const RecordsSettings records = RecordsSettingsFrom(settings);
    if (records.enabled) {
        sign_in.records_path = DefaultRecordsPath();
        sign_in.waiting_for_server = RowsGoToServer(records);
    }
    sign_in.station = StationName(settings.Text("Station", "Name"));
    return sign_in;
}

bool RecordSignInEvent(const SignInSettings& sign_in, const char* kind, const std::string& login,
                       const std::string& full_name, const std::string& reason,
                       std::string& error) {
    if (sign_in.records_path.empty()) {
        return true;  // the record is off
    }
    RecordEvent event = NewEvent(kind, sign_in.station);
    event.login = login;
    event.full_name = full_name;
    if (!reason.empty()) {
        event.fields = {{kSignInReasonField, reason}};
    }
    std::unique_ptr<SqliteRecordStore> store =
        SqliteRecordStore::Open(sign_in.records_path, true, error);
    if (store) {
        store->SetWaitingForServer(sign_in.waiting_for_server);
    }
    return store && store->AddEvent(event, error);
}

std::function<void(const std::string&, const std::string&)> NoteFailuresOnTerminal(
    const SignInSettings& sign_in, std::ostream& err) {
    return [sign_in, &err](const std::string& name_tried, const std::string& reason) {
        std::string error;
        if (!RecordSignInEvent(sign_in, kEventSignInFailed, name_tried, "", reason, error)) {
            err << "morvane: the failed sign-in could not be recorded: " << TerminalSafe(error)
                << "\n";
        }
    };
}

Cp1252Text ProgrammedByName(const std::string& full_name_utf8) {
    Cp1252Text name(Utf8ToWindows1252(full_name_utf8));
    if (name.bytes.size() > kPromptMaxLength) {
        name.bytes.resize(kPromptMaxLength);  // one byte per character
    }
    return name;
}

OperatorSignIn::OperatorSignIn(IOperatorDialogs& dialogs, IAccountCheck& accounts, Pause pause,
                               NoteFailure note)
    : dialogs_(dialogs), accounts_(accounts), pause_(std::move(pause)), note_(std::move(note)) {}

void OperatorSignIn::SetWaitMsForTests(uint32_t ms) {
    g_wait_ms = ms;
}

std::optional<WatchContext::Operator> OperatorSignIn::Ask() {
    std::optional<AccountIdentity> account = AskAccount();
    if (!account) {
        return std::nullopt;
    }
    return WatchContext::Operator{ProgrammedByName(account->full_name), account->login};
}

std::optional<AccountIdentity> OperatorSignIn::AskAccount() {
    for (;;) {
        if (failures_in_row_ > 0 && failures_in_row_ % kSignInFailuresBeforeWait == 0) {
            uint32_t wait_ms = g_wait_ms.load();
            dialogs_.MessageBox(std::to_string(kSignInFailuresBeforeWait) +
                                    " sign-ins in a row failed. The next one is possible in " +
                                    std::to_string((wait_ms + 999) / 1000) + " seconds.",
                                MessageButtons::kOk);
            if (!pause_(wait_ms)) {
                return std::nullopt;
            }
        }
        PromptRequest account;
        account.label = kAccountLabel;
        account.max_length = kAccountTextMaxLength;
        account.text =
            last_login_.empty() ? Utf8ToWindows1252(accounts_.SessionLogin()) : last_login_;
        if (dialogs_.Prompt(account) != kDialogOk) {
            return std::nullopt;
        }
        last_login_ = account.text;
        PromptRequest password;
        password.label = kPasswordLabel;
        password.masked = true;
        password.max_length = kAccountTextMaxLength;
        if (dialogs_.Prompt(password) != kDialogOk) {
            Wipe(password.text);
            return std::nullopt;
        }
        const std::string login = Windows1252ToUtf8(account.text);
        std::string typed = Windows1252ToUtf8(password.text);
        Wipe(password.text);
        AccountCheckOutcome outcome = accounts_.Check(login, typed);
        Wipe(typed);
        if (outcome.result == AccountCheckResult::kAccepted) {
            failures_in_row_ = 0;
            accepted_ = outcome.identity;
            return outcome.identity;
        }
        ++failures_in_row_;
        if (note_) {
            note_(login, outcome.reason);
        }
        dialogs_.MessageBox("Not signed in: " + Utf8ToWindows1252(outcome.reason) + ".",
                            MessageButtons::kOk);
    }
}

}  // namespace morvane
