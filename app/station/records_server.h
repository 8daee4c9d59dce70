#pragma once
// Which records server, if any, this station sends its programming record to.
#include <optional>
#include <string>

#include "update/settings.h"

namespace morvane {

// MORVANE_RECORDS_URL (as the process started: see records_secrets.h) when
// set and not empty, else [Records] Database. Empty
// when neither names one; nothing (with `error` set, the password masked) when
// the address is not a postgresql:// one.
std::optional<std::string> RecordsServer(const RecordsSettings& settings, std::string& error);

}  // namespace morvane
