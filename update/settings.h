#pragma once
// The update settings of morvane.ini, section [Update] (the rules of every
// key: base/settings_file.h; which of the administrator's, the user's and the
// working folder's files gives which key: base/station_settings.h):
//   FirmwareBaseUrl        the published firmware folder, http:// or https://;
//                          without it the firmware check is off
//   FirmwarePackageFolder  where packages and the updater are kept; empty: the
//                          per-user default (GetFirmwarePackageFolder)
//   UpdaterPublicKey       the Ed25519 key that signs the firmware updater, as
//                          64 hexadecimal digits (the raw 32 bytes); without a
//                          valid key the updater is never run
//   MaxDownloadMiB         largest firmware package or updater downloaded,
//                          in MiB (default 64)
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/settings_file.h"

namespace morvane {

inline constexpr const char* kUpdateSection = "Update";

struct UpdateSettings {
    std::string firmware_base_url;                       // empty, or an http(s) URL ending with "/"
    std::string firmware_package_folder;                 // as written; empty: the default
    std::string updater_public_key;                      // empty, or 64 hexadecimal digits
    uint32_t max_download_mib = kDefaultMaxDownloadMiB;  // 1 .. kMaxDownloadMiBLimit
};

// The [Update] section of checked settings; a FirmwareBaseUrl without a
// final "/" gets one.
UpdateSettings UpdateSettingsFrom(const SettingsFile& file);

// The same as ReadStationSettings reads them with `path` as the working
// folder's file, without a word: their faults are said once at start.
UpdateSettings ReadUpdateSettings(const std::string& path = kSettingsFileName);

// The programming record's settings, section [Records]:
//   Enabled    0 turns recording off (default 1)
//   Database   where the records go; empty: this station's SQLite file
inline constexpr const char* kRecordsSection = "Records";

struct RecordsSettings {
    bool enabled = true;
    std::string database;
};

RecordsSettings RecordsSettingsFrom(const SettingsFile& file);
RecordsSettings ReadRecordsSettings(const std::string& path = kSettingsFileName);

// The 32 key bytes of 64 hexadecimal digits (surrounding blanks allowed);
// nothing when the text is anything else.
std::optional<std::array<uint8_t, 32>> ParseUpdaterPublicKey(const std::string& hex);

}  // namespace morvane
