#include "app/station/operator_sign_in.h"

#include <strings.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <string_view>

#include "app/station/settings_at_start.h"
#include "base/windows1252.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"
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
    if (RecordsSettingsFrom(settings).enabled) {
        sign_in.records_path = DefaultRecordsPath();
    }
    return sign_in;
}

bool RecordSignInFailure(const std::string& records_path, const SignInFailure& failure,
                         std::string& error) {
    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(records_path, true, error);
    RecordEvent event = NewEvent(kEventSignInFailed, failure.station);
    event.time_utc = failure.time_utc;
    event.login = failure.name_tried;
    event.fields = {{"reason", failure.reason}};
    return store && store->AddEvent(event, error);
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
            return outcome.identity;
        }
        ++failures_in_row_;
        if (note_) {
            note_({UtcTimeText(std::chrono::system_clock::now()), StationName(), login,
                   outcome.reason});
        }
        dialogs_.MessageBox("Not signed in: " + Utf8ToWindows1252(outcome.reason) + ".",
                            MessageButtons::kOk);
    }
}

}  // namespace morvane
