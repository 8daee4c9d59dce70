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

// Whether the rows the station writes now (attempts, profile changes,
// events) wait to be sent to that server. Every store that writes them must
// ask this: a station's chain on the server has a gap for each row that was
// never sent. False when no server is named or its address is faulty (said
// when the station read its settings).
bool RowsGoToServer(const RecordsSettings& settings);

}  // namespace morvane
