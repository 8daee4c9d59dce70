#include "app/commands/cli_profiles.h"

#include <ostream>

#include "app/common/visible_text.h"
#include "base/terminal_text.h"
#include "base/windows1252.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"

namespace morvane {

namespace {

const char kProfileFile[] = "config.xml";

bool LoadOrComplain(ProfileList& profiles, std::ostream& err) {
    std::string reason;
    profiles = LoadProfiles(kProfileFile, reason);
    if (profiles.empty()) {
        err << "morvane: no valid configurations found in " << kProfileFile
            << " of the current folder: " << VisibleText(reason) << "\n";
        return false;
    }
    return true;
}

}  // namespace

int RunListProfiles(std::ostream& out, std::ostream& err) {
    ProfileList profiles;
    if (!LoadOrComplain(profiles, err)) {
        return 1;
    }
    // One line per profile: name, model tag, remark, separated by tabs.
    for (const auto& profile : profiles) {
        out << VisibleText(profile->name.bytes) << '\t' << LoggerModelTag(profile->logger_type)
            << '\t' << VisibleText(profile->remark.bytes) << '\n';
    }
    return 0;
}

int RunProfileSummary(const std::string& name, std::ostream& out, std::ostream& err) {
    ProfileList profiles;
    if (!LoadOrComplain(profiles, err)) {
        return 1;
    }
    // The name comes from the terminal (UTF-8); profile names are Windows-1252.
    // Try the bytes as typed first, then their Windows-1252 form.
    const Profile* profile = FindProfileByName(profiles, name);
    for (size_t i = 0; profile == nullptr && i < profiles.size(); ++i) {
        if (Windows1252ToUtf8(profiles[i]->name) == name) {
            profile = profiles[i].get();
        }
    }
    if (profile == nullptr) {
        err << "morvane: no profile named '" << TerminalSafe(name) << "' in " << kProfileFile
            << " (see --list)\n";
        return 1;
    }
    // The fragment as built, in UTF-8 like every text on the terminal, with
    // the control characters of profile texts escaped; no line break added.
    out << VisibleText(BuildProfileSummary(*profile), true);
    out.flush();
    return out ? 0 : 1;
}

}  // namespace morvane
