#pragma once
// morvane.ini, the program's settings file: every key it knows is one row of
// kSettingRules (section, key, kind, range, default), so each key's rule lives
// in one place and a new key is one more row. The file is read once, each
// value checked against its row, and every fault becomes one warning naming
// the file, the key, the value and what is used instead:
//   - a value that does not fit its kind or range: its default (a number
//     above the range: the largest allowed);
//   - a key or a section given twice: the last one wins (an earlier section
//     of the same name is ignored whole);
//   - a key or section the program does not know, a line that is not a
//     setting: ignored.
// A UTF-8 byte-order mark before the first line is read as nothing.
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

inline constexpr const char* kSettingsFileName = "morvane.ini";

enum class SettingKind {
    kSwitch,       // 1/0, yes/no, true/false, on/off (any case); read as "1" or "0"
    kWholeNumber,  // decimal digits only, from `min` to `max`
    kText,         // anything, as written
    kWebAddress,   // empty, or an address starting with http:// or https://
    kHexBytes,     // empty, or exactly `max` bytes as 2 * `max` hexadecimal digits
    kChoice,       // one of `choices` ("a|b|c"), any case; read as written there
};

struct SettingRule {
    std::string_view section;
    std::string_view key;
    SettingKind kind;
    std::string_view fallback;  // the default, as it would be written in the file
    uint64_t min = 0;
    uint64_t max = 0;
    std::string_view choices = {};
    std::string_view fallback_means = {};  // said after the default in a warning
    // What runs or where records go: read from the working folder's file
    // only when nobody but the user and root may write it (see
    // station_settings.h).
    bool trusted_only = false;
};

inline constexpr uint32_t kDefaultMaxDownloadMiB = 64;
// A larger download limit is taken as this: the whole file is held in memory.
inline constexpr uint32_t kMaxDownloadMiBLimit = 1024;

// The most status lines a station can have (a larger hub's USB positions).
inline constexpr uint64_t kMaxStationLinesSetting = 32;

// The longest time without a click or a key that SignOutAfter takes: a day.
inline constexpr uint64_t kMaxSignOutAfterMinutes = 24 * 60;

inline constexpr SettingRule kSettingRules[] = {
    {"Update",
     "FirmwareBaseUrl",
     SettingKind::kWebAddress,
     "",
     0,
     0,
     {},
     "the firmware check is off",
     true},
    {"Update", "FirmwarePackageFolder", SettingKind::kText, "", 0, 0, {}, {}, true},
    {"Update",
     "UpdaterPublicKey",
     SettingKind::kHexBytes,
     "",
     0,
     32,
     {},
     "no firmware updater is run",
     true},
    {"Update", "MaxDownloadMiB", SettingKind::kWholeNumber, "64", 1, kMaxDownloadMiBLimit},
    {"Records",
     "Enabled",
     SettingKind::kSwitch,
     "1",
     0,
     0,
     {},
     "the programming record is kept",
     true},
    {"Records", "Database", SettingKind::kText, "", 0, 0, {}, {}, true},
    {"Programming",
     "Parallel",
     SettingKind::kSwitch,
     "1",
     0,
     0,
     {},
     "loggers are programmed side by side"},
    {"Programming", "Verify", SettingKind::kChoice, "settings", 0, 0, "settings|all|0",
     "every setting but the resource files is read back"},
    {"Station",
     "Lines",
     SettingKind::kWholeNumber,
     "8",
     1,
     kMaxStationLinesSetting,
     {},
     "eight USB positions"},
    {"Station", "Name", SettingKind::kText, "", 0, 0, {}, "the host name"},
    // How the operator is named: a name typed at the "Programmed by" prompt,
    // or an account signed in with its password.
    // Who may program is decided here, so a shared folder's file cannot turn
    // the accounts off.
    {"Station", "SignIn", SettingKind::kChoice, "name", 0, 0, "name|account",
     "the operator types a name", true},
    // With accounts: minutes without a click or a key after which the
    // operator signs in again; 0 never.
    {"Station",
     "SignOutAfter",
     SettingKind::kWholeNumber,
     "0",
     0,
     kMaxSignOutAfterMinutes,
     {},
     "the operator stays signed in",
     true},
    // The meanings a report's signature may carry, separated by commas.
    {"Signatures",
     "Meanings",
     SettingKind::kText,
     "Reviewed, Approved, Responsible",
     0,
     0,
     {},
     "Reviewed, Approved, Responsible"},
    {"Audit",
     "ReasonRequired",
     SettingKind::kSwitch,
     "0",
     0,
     0,
     {},
     "a profile is saved without a reason too"},
    // A profile is programmed only while a second account has approved it
    // as it stands. Who may program is decided here, as with SignIn.
    {"Profiles",
     "RequireApproval",
     SettingKind::kSwitch,
     "0",
     0,
     0,
     {},
     "a profile is programmed without an approval",
     true},
};

class SettingsFile {
public:
    // The checked value of a key of `rules`: as the file gives it, or its
    // default. A key that is not in `rules` gives the empty text.
    const std::string& Text(std::string_view section, std::string_view key) const;
    bool Switch(std::string_view section, std::string_view key) const;
    uint64_t Number(std::string_view section, std::string_view key) const;

    // Every fault found, one line each, without the program's name.
    const std::vector<std::string>& Warnings() const { return warnings_; }

    // True when the file gave the key a value that is used (not its default).
    bool Given(std::string_view section, std::string_view key) const;

private:
    friend SettingsFile MergeStationSettings(const SettingsFile&, const SettingsFile&,
                                             const SettingsFile&, bool, const std::string&,
                                             std::span<const SettingRule>);
    friend SettingsFile ReadSettingsText(std::string_view, const std::string&,
                                         std::span<const SettingRule>);
    friend SettingsFile ReadSettingsFile(const std::string&, std::span<const SettingRule>);
    std::map<std::pair<std::string, std::string>, std::string> values_;  // lower-case names
    std::vector<std::string> warnings_;
    std::set<std::pair<std::string, std::string>> given_;
};

// Checks `text`, the contents of the file named `file` (named in warnings).
SettingsFile ReadSettingsText(std::string_view text, const std::string& file,
                              std::span<const SettingRule> rules = kSettingRules);

// Reads and checks the file at `path`. A missing file gives the defaults
// without a word; one that cannot be read (a folder, a device, too large)
// gives the defaults and a warning.
SettingsFile ReadSettingsFile(const std::string& path = kSettingsFileName,
                              std::span<const SettingRule> rules = kSettingRules);

}  // namespace morvane
