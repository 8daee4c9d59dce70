#pragma once
// The records server's address (MORVANE_RECORDS_URL) and the PostgreSQL
// password (PGPASSWORD) as this process was started with them. Both are
// taken out of the environment once at start, before any other thread or
// child (WebKit's processes, the firmware updater) begins, and kept in
// memory: the records command and the window's history read the address
// from here, and every connection gets the password directly.
#include <optional>
#include <string>

namespace morvane {

// Takes both variables out of the environment (later calls change nothing).
void TakeRecordsSecretsFromEnvironment();

// The variable's value: as taken, or as the environment has it while
// nothing was taken yet. Nothing when unset.
std::optional<std::string> RecordsUrlVariable();
std::optional<std::string> PostgresPasswordVariable();

}  // namespace morvane
