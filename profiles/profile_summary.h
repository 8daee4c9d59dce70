#pragma once
// The HTML fragment that lists a profile's settings in collapsible groups; the
// page shows it in its "currentConfig" element.
#include <string>

#include "profiles/profile.h"

namespace morvane {

// Builds the summary of profile. Windows-1252 bytes (the degree sign is 0xB0);
// profile texts are HTML-escaped. Group numbers continue across calls for the
// whole process (the page's toggle functions address groups by number), so
// call it on the user-interface thread only.
std::string BuildProfileSummary(const Profile& profile);

// The number the next group header will take (for tests and diagnostics).
int NextSummaryGroupNumber();

}  // namespace morvane
