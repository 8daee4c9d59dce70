#include "app/common/run_checks.h"

#include <algorithm>

#include "base/operator_dialogs.h"
#include "base/terminal_text.h"
#include "base/utf8.h"
#include "base/windows1252.h"
#include "profiles/profile_reader.h"

namespace morvane {

bool CheckRunOptions(const Options& options, std::ostream& err) {
    if (options.programmed_by && Utf8Length(*options.programmed_by) > kPromptMaxLength) {
        err << "morvane: --programmed-by takes at most " << kPromptMaxLength << " characters\n";
        return false;
    }
    // The name goes to the logger's display and the terminal: no escape sequences.
    if (options.programmed_by &&
        std::any_of(options.programmed_by->begin(), options.programmed_by->end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        err << "morvane: --programmed-by must not hold control characters\n";
        return false;
    }
    // The logger and the record keep the name in Windows-1252: a character it
    // cannot hold would silently become '?', so it is refused as in a password.
    bool complete = true;
    if (options.programmed_by) {
        Utf8ToWindows1252(*options.programmed_by, &complete);
    }
    if (!complete) {
        err << "morvane: --programmed-by holds a character that Windows-1252 cannot hold (or is "
               "not UTF-8); the logger could not keep it\n";
        return false;
    }
    if (!options.profile.empty()) {
        ProfileList profiles = LoadProfiles("config.xml");
        // A name Windows-1252 cannot hold names no profile (its '?' could).
        bool convertible = false;
        const std::string name = Utf8ToWindows1252(options.profile, &convertible);
        if (!profiles.empty() && (!convertible || FindProfileByName(profiles, name) == nullptr)) {
            err << "morvane: config.xml has no configuration named \""
                << TerminalSafe(options.profile) << "\"\n";
            return false;
        }
    }
    return true;
}

}  // namespace morvane
