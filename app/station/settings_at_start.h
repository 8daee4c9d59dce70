#pragma once
// morvane.ini as a command reads it at start: read and checked once, each
// fault said once on standard error ("morvane: morvane.ini: line 3: ...").
#include <ostream>
#include <string>

#include "base/settings_file.h"

namespace morvane {

// The settings file of `folder`; its warnings go to `err` when given.
SettingsFile ReadSettingsAtStart(const std::string& folder, std::ostream* err);

}  // namespace morvane
