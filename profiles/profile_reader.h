#pragma once
// Reading config.xml into profiles, and finding a profile by name.
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "profiles/profile.h"

namespace morvane {

// The loaded profiles in file order. Each Profile stays at its address for the
// life of the list, so a non-owning pointer to one (the selected profile) is safe.
using ProfileList = std::vector<std::unique_ptr<Profile>>;

// Reads the profile file. Never fails: a missing, unreadable or malformed file
// (or one without the root element or without a profile list) gives an empty
// list. Start/Stop of timed start modes are moved forward by whole days until
// they are no longer in the past, against the current local time.
ProfileList LoadProfiles(const std::string& file_name);
// The same with the current time given (seconds since 1970), for tests.
ProfileList LoadProfiles(const std::string& file_name, std::time_t now);

// The first profile whose Name equals name byte for byte; nullptr when none.
Profile* FindProfileByName(const ProfileList& profiles, const std::string& name);

}  // namespace morvane
