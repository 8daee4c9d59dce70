#pragma once
// What the process sets up before anything else, and how it ends its output.
#include <cstdio>
#include <ostream>

namespace morvane {

// Descriptors 0 to 2 that were closed by whoever started us are opened on
// /dev/null, so that a file opened later (the trace) never becomes standard
// output or error and status text never lands in it. Standard output and
// error are opened read-only: writing to them still fails as it did while
// they were closed, and the exit status says so (FinishStandardOutput).
void OpenClosedStandardDescriptors();

// A file-size limit (ulimit -f) ends the process with SIGXFSZ at the write
// that passes it, programming cut short. Ignored, the write fails with EFBIG,
// which the trace and the record handle as a full disk: they stop, told once,
// and programming goes on.
void IgnoreFileSizeSignal();

// `status`, unless what was written to standard output (`out`, and `c_out`
// beneath it) could not all be written (a full disk, a closed descriptor):
// then a line on `err` (when it can be written) and 1, or `status` when that
// already says failure. The result is lost: a script must not take it for
// success.
int FinishStandardOutput(int status, std::ostream& out, std::FILE* c_out, std::ostream& err);

}  // namespace morvane
