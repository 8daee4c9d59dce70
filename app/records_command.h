#pragma once
// --records: lists the programming record of the configured database: the
// records server's when one is set, else this station's file.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/options.h"
#include "records/record_store.h"

namespace morvane {

// A date option (--since, --until) as a record time in `utc`; false with a
// message in err when it is neither YYYY-MM-DD nor YYYY-MM-DDTHH:MM[:SS].
bool ReadDateOption(const char* option, const std::string& text, std::string& utc,
                    std::ostream& err);

// The configured record, for reading: the records server's when one is set
// (named on err), else this station's file. nullptr with the reason in
// error, or with error empty when this station has recorded nothing yet
// (`path` then names the file it would be).
std::unique_ptr<IRecordStore> OpenConfiguredRecord(std::ostream& err, std::string& path,
                                                   std::string& error);

// Streams the rows that match --since and --serial in --format to out, newest
// first, at most --limit of them, times local (or --utc). Returns 0 (also when
// nothing has been recorded yet), 2 for a bad filter or a database that
// cannot be read, 1 when out could not be written to the end.
int RunRecords(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace morvane
