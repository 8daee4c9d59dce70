#pragma once
// --audit: lists the trail of profile changes of this station's record file,
// newest first.
#include <ostream>

#include "app/common/options.h"

namespace morvane {

// The rows that match --since, --until and --profile in --format (table, csv,
// json), times local (or --utc). Returns 0 (also when nothing has been
// recorded yet), 2 for a bad filter or a record that cannot be read, 1 when
// out could not be written to the end.
int RunAudit(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace morvane
