#pragma once
// Checking an operator's account and password, so that the station knows
// who programs. The controller sees only this interface: the station uses
// Linux-PAM (pam_account_check.h), the controller's tests a simulated one.
#include <string>

namespace morvane {

// An account as the account database names it. UTF-8.
struct AccountIdentity {
    std::string login;
    std::string full_name;  // the first field of its GECOS entry; the login when that is empty
};

enum class AccountCheckResult {
    kAccepted,
    kRefused,           // a wrong account name or password
    kCannotCheckHere,   // the account exists, but this program cannot check its password
    kAccountUnusable,   // expired, locked or not allowed at this station
    kCheckUnavailable,  // the check itself did not work (no PAM service)
};

struct AccountCheckOutcome {
    AccountCheckResult result = AccountCheckResult::kRefused;
    AccountIdentity identity;  // when accepted
    std::string reason;        // for the operator and the record when not accepted
};

class IAccountCheck {
public:
    virtual ~IAccountCheck() = default;
    // The login of the desktop session's own account, the one offered first.
    virtual std::string SessionLogin() = 0;
    // Checks `password` for `login`, then wipes it.
    virtual AccountCheckOutcome Check(const std::string& login, std::string& password) = 0;
};

}  // namespace morvane
