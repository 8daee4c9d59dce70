#include "update/settings.h"

#include <algorithm>

#include "base/digest_hex.h"
#include "base/station_settings.h"

namespace morvane {

UpdateSettings UpdateSettingsFrom(const SettingsFile& file) {
    UpdateSettings settings;
    settings.firmware_base_url = file.Text(kUpdateSection, "FirmwareBaseUrl");
    settings.firmware_package_folder = file.Text(kUpdateSection, "FirmwarePackageFolder");
    settings.updater_public_key = file.Text(kUpdateSection, "UpdaterPublicKey");
    settings.max_download_mib =
        static_cast<uint32_t>(file.Number(kUpdateSection, "MaxDownloadMiB"));
    std::string& url = settings.firmware_base_url;
    // Empty stays empty, which means no firmware check, and back() needs a non-empty string; "a/b"
    // becomes "a/b/".
    if (!url.empty() && url.back() != '/') {
        url += '/';
    }
    return settings;
}

UpdateSettings ReadUpdateSettings(const std::string& path) {
    return UpdateSettingsFrom(ReadStationSettings(path));
}

RecordsSettings RecordsSettingsFrom(const SettingsFile& file) {
    RecordsSettings settings;
    settings.enabled = file.Switch(kRecordsSection, "Enabled");
    settings.database = file.Text(kRecordsSection, "Database");
    return settings;
}

RecordsSettings ReadRecordsSettings(const std::string& path) {
    return RecordsSettingsFrom(ReadStationSettings(path));
}

std::optional<std::array<uint8_t, 32>> ParseUpdaterPublicKey(const std::string& hex) {
    std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(hex, 32);
    if (!bytes) {
        return std::nullopt;
    }
    // The copy checks no bound, so the count asked of ParseHexBytes must match this array's size.
    std::array<uint8_t, 32> key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

}  // namespace morvane
