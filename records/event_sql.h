#pragma once
// The statements both stores read the record's events with: the same
// columns in the same order, and the same filters.
#include <string>
#include <vector>

#include "records/record_event.h"

namespace morvane {

// The columns of an event row as a listing reads them.
inline constexpr const char* kEventColumns =
    "event_id, time_utc, station, kind, login, full_name, fields, seal_seq, seal_link, "
    "seal_signature, id";

// The listing of the events `query` wants, oldest first. Its parameters are
// appended to `values`, each written as `mark` and its number ("?1" for
// SQLite, "$1" for PostgreSQL).
std::string EventListingSql(const EventQuery& query, const char* mark,
                            std::vector<std::string>& values);

}  // namespace morvane
