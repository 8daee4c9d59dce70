#pragma once
// morvane --approve-profile NAME: the account that signs in now (its name and
// password asked on the terminal, checked through PAM) approves the profile
// NAME of config.xml in the current folder as it stands. 0 the approval is
// recorded; 1 refused (the account made the last change, approving needs
// [Station] SignIn=account, no such profile, the record), or the sign-in was
// cancelled.
#include <iosfwd>

#include "app/common/account_check.h"
#include "app/common/options.h"
#include "base/operator_dialogs.h"

namespace morvane {

int RunApproveProfile(const Options& options, IOperatorDialogs& dialogs, IAccountCheck& accounts,
                      std::ostream& out, std::ostream& err);

}  // namespace morvane
