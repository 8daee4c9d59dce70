#pragma once
// --records: lists this station's programming record.
#include <ostream>

#include "app/options.h"

namespace morvane {

// Writes the rows that match --since and --serial in --format to out, newest
// first. Returns 0 (also when nothing has been recorded yet), 2 for a bad
// filter or a database that cannot be read.
int RunRecords(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace morvane
