#include "app/station/settings_at_start.h"

#include "base/station_settings.h"

namespace morvane {

SettingsFile ReadSettingsAtStart(const std::string& folder, std::ostream* err) {
    SettingsFile settings =
        ReadStationSettings(folder == "." ? kSettingsFileName : folder + "/" + kSettingsFileName);
    if (err != nullptr) {
        for (const std::string& warning : settings.Warnings()) {
            *err << "morvane: " << warning << "\n";
        }
    }
    return settings;
}

}  // namespace morvane
