#pragma once
// --report: the batch report of the programming record as a PDF.
#include <ostream>

#include "app/common/options.h"

namespace morvane {

// Reads the rows of --since (default: today, local time) up to --until, of
// --serial, --profile and --result (as --records takes them), from the
// configured record (the records server's when one is set, else this
// station's), takes each profile's summary from config.xml in the current
// folder, and writes --output. 0 when written, 2 for bad options or a record
// or file that cannot be read or written.
int RunReport(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace morvane
