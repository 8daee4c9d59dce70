#pragma once
// morvane.ini as a station reads it. Three files, each checked on its own
// (base/settings_file.h): the administrator's /etc/morvane/morvane.ini, the
// user's $XDG_CONFIG_HOME/morvane/morvane.ini (~/.config when unset), and the
// working folder's, which co-workers may share. The settings that decide
// what runs or where records go (the rules marked trusted_only: the firmware
// address, key and package folder, [Records]) come from the user's file,
// else the administrator's, and from the working folder's only when nobody
// but the user and root can change it (as ssh judges its files: the file and
// every folder above it owned by the user or root and not writable by group
// or others, a sticky folder such as /tmp excepted); otherwise they are
// ignored with one warning that says why. Every other setting is the
// working folder's, else the user's, else the administrator's.
#include <span>
#include <string>

#include "base/settings_file.h"

namespace morvane {

inline constexpr const char* kSystemSettingsFolder = "/etc/morvane";
// For tests only: the folder read in place of /etc/morvane. A variable, so
// that no file in the working folder can move it.
inline constexpr const char* kTestSystemSettingsVariable = "MORVANE_TEST_SYSTEM_SETTINGS_DIR";

// The administrator's file.
std::string SystemSettingsPath();
// The user's file; empty when neither XDG_CONFIG_HOME nor HOME is an absolute path.
std::string UserSettingsPath();

// Why someone besides this user and root could change the file at path
// ("it is writable by its group (mode 0664)", "its folder /srv/shared
// belongs to user ann"); empty when nobody can, or when there is no file.
std::string WhyOthersCanChange(const std::string& path);

// The three files read and merged (see above).
SettingsFile ReadStationSettings(const std::string& folder_file = kSettingsFileName,
                                 std::span<const SettingRule> rules = kSettingRules);

// The merge itself: `folder_trusted` says whether the working folder's
// file may give the trusted_only keys; `why` what is said when it may not.
SettingsFile MergeStationSettings(const SettingsFile& system, const SettingsFile& user,
                                  const SettingsFile& folder, bool folder_trusted,
                                  const std::string& why,
                                  std::span<const SettingRule> rules = kSettingRules);

}  // namespace morvane
