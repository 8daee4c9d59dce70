#pragma once
// Accounts as a directory would check them, for the controller's and the
// window's tests (the real PAM stack is met by the process tests, run as an
// unprivileged account): a login, its password and its full name; the
// session is ann's.
#include <map>
#include <string>

#include "app/common/account_check.h"

namespace morvane::testing {

class FakeAccounts final : public IAccountCheck {
public:
    std::string SessionLogin() override { return "ann"; }
    AccountCheckOutcome Check(const std::string& login, std::string& password) override {
        AccountCheckOutcome outcome;
        auto found = accounts.find(login);
        if (found != accounts.end() && found->second.password == password) {
            outcome.result = AccountCheckResult::kAccepted;
            outcome.identity = {login, found->second.full_name};
        } else {
            outcome.reason = "wrong account name or password";
        }
        password.assign(password.size(), '\0');
        return outcome;
    }
    struct Account {
        std::string password;
        std::string full_name;
    };
    std::map<std::string, Account> accounts = {
        {"ann", {"ann-pw", "Ann Example"}},
        {"bob", {"bob-pw", "Bartholom\xC3\xA4us Bob von Langenname-Schulze"}},
    };
};

}  // namespace morvane::testing
