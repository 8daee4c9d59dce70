#pragma once
#include <iosfwd>
#include <string>

namespace morvane {

// morvane --list: one line per profile of config.xml in the working directory.
int RunListProfiles(std::ostream& out, std::ostream& err);
// morvane --summary NAME: the summary fragment of the first profile named NAME.
int RunProfileSummary(const std::string& name, std::ostream& out, std::ostream& err);

}  // namespace morvane
