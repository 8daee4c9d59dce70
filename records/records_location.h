#pragma once
// Where this station keeps its programming record.
#include <string>

namespace morvane {

// $XDG_DATA_HOME/morvane/records.sqlite, with ~/.local/share when
// XDG_DATA_HOME is unset, empty or not an absolute path; empty when neither
// that nor HOME is known.
std::string DefaultRecordsPath();

}  // namespace morvane
