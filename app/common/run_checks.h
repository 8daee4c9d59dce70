#pragma once
// Checks of the command line that both front ends make before they start.
#include <ostream>

#include "app/common/options.h"

namespace morvane {

// False, with the reason written to err, when --programmed-by is longer than
// the prompt allows or --profile names no profile of config.xml (an empty or
// missing config.xml is left to the window, which reports it).
bool CheckRunOptions(const Options& options, std::ostream& err);

}  // namespace morvane
