#pragma once
// --verify-records: checks the seals of the configured record (the records
// server's when one is set, else this station's file); --station-key prints
// this station's public key for an auditor to keep.
#include <ostream>

#include "app/common/options.h"

namespace morvane {

// 0 when every row is intact, 1 when a row was changed, removed or inserted,
// 2 when the record or the key file cannot be read.
int RunVerifyRecords(const Options& options, std::ostream& out, std::ostream& err);

// The public key as PEM, after comment lines with the station's name, the
// key file and the key as 64 hexadecimal digits; the key is made when this
// station has none yet. 0, or 2 when it cannot be read or made.
int RunStationKey(std::ostream& out, std::ostream& err);

}  // namespace morvane
