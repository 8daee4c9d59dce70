#pragma once
// The environment a program started by this one gets: ours without the
// secrets it was given (the logger password, the records server's address,
// a PostgreSQL password, any connection text that carries a password). An
// outside program such as the firmware updater has no business with them.
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

inline constexpr const char* kLoggerPasswordVariable = "MORVANE_LOGGER_PASSWORD";
inline constexpr const char* kRecordsUrlVariable = "MORVANE_RECORDS_URL";
inline constexpr const char* kPgPasswordVariable = "PGPASSWORD";

// True for an entry ("NAME=value") that a child must not get: one of the
// variables above, or a value that is a connection text with a password (a
// URL with "user:password@", or a "password=" keyword).
bool IsSecretEnvironmentEntry(std::string_view entry);

// The entries of `environment` (a null-ended array such as environ) that a
// child may get, in their order.
std::vector<std::string> ChildEnvironment(char* const* environment);

}  // namespace morvane
