#pragma once
// morvane --inspect [--json]: what each connected logger holds and which
// profile of config.xml it is. Programs nothing.
#include <iosfwd>

#include "app/common/options.h"

namespace morvane {

// 0 when every connected logger holds a profile exactly; 1 when one does
// not, one cannot be read, or none is connected; 2 for a plan or
// configuration that cannot be used.
int RunInspect(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace morvane
