#include "app/cli_profiles.h"

#include <ostream>

namespace morvane {

int RunListProfiles(std::ostream&, std::ostream& err) {
    err << "morvane: not yet available\n";
    return 1;
}

int RunProfileSummary(const std::string&, std::ostream&, std::ostream& err) {
    err << "morvane: not yet available\n";
    return 1;
}

}  // namespace morvane
