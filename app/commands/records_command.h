#pragma once
// --records: lists the programming record of the configured database: the
// records server's when one is set, else this station's file.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/common/options.h"
#include "records/record_store.h"

namespace morvane {

// Which end of a period a date option gives.
enum class DateBound {
    kFrom,   // --since: from the date's start (a day: its midnight)
    kUntil,  // --until: up to the date (a day: to its end, the next midnight)
};

// A date option as a record time in `utc`. The date is local time, as the
// operator reads times everywhere, unless `in_utc` (--utc) or it ends in Z.
// False with a message in err when it is neither YYYY-MM-DD nor
// YYYY-MM-DDTHH:MM[:SS][Z].
bool ReadDateOption(const char* option, const std::string& text, DateBound bound, bool in_utc,
                    std::string& utc, std::ostream& err);

// The filters --records and --report share: --serial, --profile and
// --result into `query`. False with a message in err for a bad value.
bool ReadRecordFilters(const Options& options, RecordQuery& query, std::ostream& err);

// The configured record, for reading: the records server's when one is set
// (named on err), else this station's file. nullptr with the reason in
// error, or with error empty when this station has recorded nothing yet
// (`path` then names the file it would be).
std::unique_ptr<IRecordStore> OpenConfiguredRecord(std::ostream& err, std::string& path,
                                                   std::string& error);

// Streams the rows that match --since, --serial, --profile and --result in --format to out, newest
// first, at most --limit of them, times local (or --utc). Returns 0 (also when
// nothing has been recorded yet), 2 for a bad filter or a database that
// cannot be read, 1 when out could not be written to the end.
int RunRecords(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace morvane
