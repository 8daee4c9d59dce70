#pragma once
// Signing in at the station with an account and its password
// ([Station] SignIn=account): the account name and the password are asked,
// the password is checked (IAccountCheck) and wiped, a failure is noted,
// and after every third failure in a row the next try waits.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/common/account_check.h"
#include "base/operator_dialogs.h"
#include "programming/watch_context.h"
#include "records/programming_record.h"

namespace morvane {

enum class SignInMode {
    kName,     // the "Programmed by" prompt: a name typed, not checked
    kAccount,  // an account and its password
};

struct SignInSettings {
    SignInMode mode = SignInMode::kName;
    // With accounts: the operator signs in again after this long without a
    // click or a key; 0 never.
    uint32_t sign_out_after_minutes = 0;
    // The record the sign-ins, sign-outs and failed sign-ins are noted in;
    // empty: not noted.
    std::string records_path;
    // The station they are noted for: [Station] Name, the host name by default.
    std::string station;
    // A records server is configured: the events wait to be sent to it.
    bool waiting_for_server = false;
};

// [Station] SignIn and SignOutAfter of morvane.ini in `folder`, and where the record is.
SignInSettings ReadSignInSettings(const std::string& folder = ".");

// Failures in a row after which the next sign-in waits, and how long.
inline constexpr unsigned kSignInFailuresBeforeWait = 3;
inline constexpr uint32_t kSignInWaitMs = 30'000;

// The prompts' labels.
inline constexpr const char kAccountLabel[] = "Account:";
inline constexpr const char kPasswordLabel[] = "Password:";

// Notes a sign-in event of `kind` (signed in, signed out, sign-in failed:
// the name tried and why, never a password) in the record `sign_in` names,
// for its station. True when the record is off; false with the reason in
// error when it could not be noted.
bool RecordSignInEvent(const SignInSettings& sign_in, const char* kind, const std::string& login,
                       const std::string& full_name, const std::string& reason, std::string& error);

// For a command on the terminal: notes each failed sign-in in the record
// `sign_in` names, and tells on `err` when that fails.
std::function<void(const std::string&, const std::string&)> NoteFailuresOnTerminal(
    const SignInSettings& sign_in, std::ostream& err);

// The account's full name as the logger's "Programmed by" keeps it:
// Windows-1252, at most kPromptMaxLength characters.
Cp1252Text ProgrammedByName(const std::string& full_name_utf8);

class OperatorSignIn {
public:
    // A sign-in that failed: the account name tried and why (a wrong
    // password, an account that cannot be checked here), UTF-8. Never a password.
    using NoteFailure =
        std::function<void(const std::string& name_tried, const std::string& reason)>;
    // Waits the time given in ms without holding up the front end; false when
    // the program is stopping.
    using Pause = std::function<bool(uint32_t ms)>;
    OperatorSignIn(IOperatorDialogs& dialogs, IAccountCheck& accounts, Pause pause,
                   NoteFailure note);

    // Asks until an account is accepted (who is at the station now) or the
    // operator cancels (none). A failure is told and noted.
    std::optional<WatchContext::Operator> Ask();
    // The same for a sign-in again that is not the station's operator (an
    // approval): the account accepted, as the account database names it.
    std::optional<AccountIdentity> AskAccount();
    // The account Ask accepted last, as the account database names it.
    const AccountIdentity& Accepted() const { return accepted_; }

    // For tests only: the wait after three failures.
    static void SetWaitMsForTests(uint32_t ms);

private:
    IOperatorDialogs& dialogs_;
    IAccountCheck& accounts_;
    Pause pause_;
    NoteFailure note_;
    unsigned failures_in_row_ = 0;
    std::string last_login_;  // Windows-1252, as typed
    AccountIdentity accepted_;
};

}  // namespace morvane
