#include "app/commands/approve_profile_command.h"

#include <ostream>
#include <thread>

#include "app/station/operator_sign_in.h"
#include "app/station/profile_approvals.h"
#include "app/station/settings_at_start.h"
#include "base/terminal_text.h"
#include "base/windows1252.h"
#include "profiles/profile_reader.h"

namespace morvane {

namespace {

constexpr int kApproved = 0;
constexpr int kRefused = 1;
const char kConfigFile[] = "config.xml";

}  // namespace

int RunApproveProfile(const Options& options, IOperatorDialogs& dialogs, IAccountCheck& accounts,
                      std::ostream& out, std::ostream& err) {
    const SettingsFile settings = ReadSettingsAtStart(".", &err);
    const SignInSettings sign_in_settings = ReadSignInSettings(".");
    if (sign_in_settings.mode != SignInMode::kAccount) {
        err << "morvane: " << kApprovalNeedsAccountsText << "; nothing was approved\n";
        return kRefused;
    }
    std::string reason;
    ProfileList profiles = LoadProfiles(kConfigFile, reason);
    bool convertible = false;
    const std::string name = Utf8ToWindows1252(*options.approve_profile, &convertible);
    const Profile* profile = nullptr;
    if (convertible) {
        profile = FindProfileByName(profiles, name);
    }
    if (profile == nullptr) {
        err << "morvane: "
            << (profiles.empty() ? TerminalSafe(Windows1252ToUtf8(reason))
                                 : std::string(kConfigFile) + " has no profile named \"" +
                                       TerminalSafe(*options.approve_profile) + "\"")
            << "; nothing was approved\n";
        return kRefused;
    }
    OperatorSignIn sign_in(
        dialogs, accounts,
        [](uint32_t ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return true;
        },
        NoteFailuresOnTerminal(sign_in_settings, err));
    ApproveOutcome outcome = ApproveProfile(settings, kConfigFile, *profile, sign_in);
    if (outcome.cancelled) {
        err << "morvane: the sign-in was cancelled; nothing was approved\n";
        return kRefused;
    }
    if (!outcome.recorded) {
        err << "morvane: " << TerminalSafe(outcome.text) << "\n";
        return kRefused;
    }
    out << TerminalSafe(outcome.text) << "\n";
    return kApproved;
}

}  // namespace morvane
