#pragma once
// Accounts checked through Linux-PAM: the service's rules decide (the package
// installs /etc/pam.d/morvane with the system's common auth and account
// rules), so a station joined to a directory (sssd, LDAP) works as it is.
#include <string>

#include "app/common/account_check.h"

namespace morvane {

inline constexpr const char* kPamService = "morvane";

class PamAccountCheck final : public IAccountCheck {
public:
    std::string SessionLogin() override;
    AccountCheckOutcome Check(const std::string& login, std::string& password) override;
};

// The account's login and full name from the account database; false when
// there is no such account.
bool LookUpAccount(const std::string& login, AccountIdentity& identity);

}  // namespace morvane
