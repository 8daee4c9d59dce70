#include "profiles/profile_summary.h"

namespace morvane {

namespace {
int g_nextGroup = 0;
}

std::string BuildProfileSummary(const Profile& /*profile*/) {
    return {};
}

int NextSummaryGroupNumber() {
    return g_nextGroup;
}

}  // namespace morvane
