#include "profiles/profile_reader.h"

namespace morvane {

ProfileList LoadProfiles(const std::string& fileName) {
    return LoadProfiles(fileName, std::time(nullptr));
}

ProfileList LoadProfiles(const std::string& /*fileName*/, std::time_t /*now*/) {
    return {};
}

Profile* FindProfileByName(const ProfileList& profiles, const std::string& name) {
    for (const auto& profile : profiles) {
        if (profile->Name == name) {
            return profile.get();
        }
    }
    return nullptr;
}

}  // namespace morvane
