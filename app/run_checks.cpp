#include "app/run_checks.h"

#include <algorithm>

#include "app/terminal_dialogs.h"
#include "app/text_encoding.h"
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
    if (!options.profile.empty()) {
        ProfileList profiles = LoadProfiles("config.xml");
        if (!profiles.empty() &&
            FindProfileByName(profiles, Utf8ToCp1252(options.profile)) == nullptr) {
            err << "morvane: config.xml has no configuration named \"" << options.profile << "\"\n";
            return false;
        }
    }
    return true;
}

}  // namespace morvane
