#pragma once
// --sign-report: signs the rows of a batch report (the one --report makes
// with the same filters) in this station's record, after the signer signed
// in with an account and its password.
#include <cstdint>
#include <functional>
#include <ostream>

#include "app/common/account_check.h"
#include "app/common/options.h"
#include "base/operator_dialogs.h"

namespace morvane {

// Takes --meaning (one of [Signatures] Meanings), --since (default: today,
// local time), --until (default and at the latest: now), --serial,
// --profile and --result; asks for the account and its password through
// `dialogs`, checked by `accounts`. 0 when signed; 1 when the sign-in was
// cancelled or there is nothing to sign yet; 2 for bad options, signing
// that is not possible here (SignIn=name) or a record that cannot be read
// or written.
// `pause` waits after three failed sign-ins in a row (false: stop).
int RunSignReport(const Options& options, IOperatorDialogs& dialogs, IAccountCheck& accounts,
                  std::function<bool(uint32_t ms)> pause, std::ostream& out, std::ostream& err);

}  // namespace morvane
