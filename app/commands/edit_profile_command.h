#pragma once
// morvane --edit-profile NAME [--copy-to NEW | --rename NEW | --delete]
// [--set KEY=VALUE]... [--set-password-file FILE]: edits config.xml in the
// current folder. 0 written; 1 a fault (each printed with its key), nothing
// written; 2 usage.
#include <iosfwd>

#include "app/common/options.h"

namespace morvane {

int RunEditProfile(const Options& options, std::ostream& out, std::ostream& err);

// morvane --list-keys: one line per key --set takes ("Limits/Min0"), with
// the names of its choices after a tab ("celsius fahrenheit"); numbered keys
// for every entry a logger takes (channels, six alarm zones, the 15
// simulation entries one block carries).
int RunProfileKeys(std::ostream& out);

}  // namespace morvane
