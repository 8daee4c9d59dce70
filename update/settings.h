#pragma once
// The update settings of morvane.ini (beside config.xml, in the working
// folder), section [Update]:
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

namespace morvane {

inline constexpr const char* kSettingsFileName = "morvane.ini";
inline constexpr const char* kUpdateSection = "Update";
inline constexpr uint32_t kDefaultMaxDownloadMiB = 64;
// A larger setting is taken as this: the whole file is held in memory.
inline constexpr uint32_t kMaxDownloadMiBLimit = 1024;

struct UpdateSettings {
    std::string firmware_base_url;                       // empty, or an http(s) URL ending with "/"
    std::string firmware_package_folder;                 // as written; empty: the default
    std::string updater_public_key;                      // as written (hexadecimal)
    uint32_t max_download_mib = kDefaultMaxDownloadMiB;  // 1 .. kMaxDownloadMiBLimit
};

// Reads the [Update] section of the INI file at path. A missing file gives
// empty settings. A FirmwareBaseUrl that is not http:// or https:// is dropped
// (the check is then off); one without a final "/" gets one. A MaxDownloadMiB
// that is not a whole number from 1 up gives the default.
UpdateSettings ReadUpdateSettings(const std::string& path = kSettingsFileName);

// The programming record's settings, section [Records]:
//   Enabled    0 turns recording off (default 1)
//   Database   where the records go; empty: this station's SQLite file
inline constexpr const char* kRecordsSection = "Records";

struct RecordsSettings {
    bool enabled = true;
    std::string database;
};

// Reads the [Records] section of the INI file at path; a missing file gives
// the defaults.
RecordsSettings ReadRecordsSettings(const std::string& path = kSettingsFileName);

// The 32 key bytes of 64 hexadecimal digits (surrounding blanks allowed);
// nothing when the text is anything else.
std::optional<std::array<uint8_t, 32>> ParseUpdaterPublicKey(const std::string& hex);

}  // namespace morvane
