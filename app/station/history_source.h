#pragma once
// Where the window's history reads the programming record, and the local
// dates its filter takes.
#include <memory>
#include <optional>
#include <string>

#include "records/record_store.h"

namespace morvane {

// The record the history shows: the records server's when one is set, else
// this station's file. `description` says which, with no password in it.
// True with `store` null when nothing has been recorded yet; false with the
// reason in error when the record cannot be opened.
bool OpenHistoryRecord(std::unique_ptr<IRecordStore>& store, std::string& description,
                       std::string& error);

// The start of a local date "YYYY-MM-DD" in the record's UTC form, and of the
// day after it with `next_day`; nothing for another text.
std::optional<std::string> LocalDateStartUtc(const std::string& date, bool next_day);

// A record time "YYYY-MM-DDTHH:MM:SS.000Z" whose fields are local time, in
// the record's UTC form; nothing when the local zone has no such time.
std::optional<std::string> LocalTimeToUtc(const std::string& local_fields);

// The start of the UTC day after the record time `utc`.
std::optional<std::string> NextUtcDayStart(const std::string& utc);

// The start of today in local time, in the record's UTC form.
std::string LocalTodayStartUtc();

}  // namespace morvane
