#pragma once
// --records: lists the programming record of the configured database: the
// records server's when one is set, else this station's file.
#include <ostream>

#include "app/options.h"

namespace morvane {

// Streams the rows that match --since and --serial in --format to out, newest
// first, at most --limit of them, times local (or --utc). Returns 0 (also when
// nothing has been recorded yet), 2 for a bad filter or a database that
// cannot be read, 1 when out could not be written to the end.
int RunRecords(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace morvane
