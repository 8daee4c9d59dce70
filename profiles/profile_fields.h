#pragma once
// Every key of a profile element as the editor offers it: what it means,
// which models have it, and how a value entered as a meaning ("15 min",
// "Celsius", "SKD 40", "GMT+01:00") is packed into the text the file holds.
// One set of functions packs values for the command line and the window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

enum class FieldKind {
    kText,           // free text
    kFlag,           // 0 or 1
    kChoice,         // one code of a list with meanings
    kInteger,        // a whole number within bounds
    kDecimal,        // a decimal number (sent to the logger in tenths)
    kDuration,       // packed duration: unit in bits 15-14, count in bits 13-0
    kSplitDuration,  // a count whose unit is the key named by `unit_key`
    kTime,           // a local date and time, stored as seconds since 1970 UTC
    kPassword,       // stored as the MD5 digest; never shown
};

// The groups of the summary the form follows.
enum class FieldGroup {
    kMeasurement,
    kAlarm,
    kLimits,
    kProbe,
    kAlarmZones,
    kSimulation,
    kReport,
    kFileTransfer,
};

// The logger's fields of an alarm zone. Min and Max go out in tenths as
// signed 16-bit values, so whole degrees from -3276 to 3276; 32768 (Min) and
// 32767 (Max) stand for no bound and go out unscaled.
inline constexpr int32_t kZoneBoundLowest = -3276;
inline constexpr int32_t kZoneBoundHighest = 3276;
inline constexpr int32_t kZoneNoLowerBound = 32768;
inline constexpr int32_t kZoneNoUpperBound = 32767;
inline constexpr int32_t kZoneByteMax = 255;    // Zone, Leds, Event: one byte each
inline constexpr int32_t kZoneWordMax = 65535;  // Delay, MaxExceedings: 16 bits each
// The simulation table's Display holds four bytes, its ProductString 32.
inline constexpr size_t kSimulationDisplayMaxBytes = 4;
inline constexpr size_t kProductStringMaxBytes = 32;

// Model masks.
inline constexpr int kModelKlv20 = 1;
inline constexpr int kModelKlv21 = 2;
inline constexpr int kModelKlv23 = 4;
inline constexpr int kModelAll = kModelKlv20 | kModelKlv21 | kModelKlv23;

struct FieldChoice {
    int32_t code = 0;
    std::string name;     // what is typed on the command line ("celsius")
    std::string meaning;  // what the summary and the form show ("°Celsius", UTF-8)
};

struct ProfileField {
    // The key below the profile element, '/' between nested keys. '#' stands
    // for a number: a channel (0-based) in "Limits/Min#", an entry (1-based)
    // in "AlarmZones/AlarmZone[#]/Min".
    std::string key;
    FieldKind kind = FieldKind::kText;
    FieldGroup group = FieldGroup::kMeasurement;
    int models = kModelAll;
    std::string meaning;  // one line for the manual page and the form
    std::vector<FieldChoice> choices;
    int64_t min = 0;  // kInteger, kTime; the count of kDuration/kSplitDuration
    int64_t max = 0;
    int max_index = 0;     // largest number '#' may take
    std::string unit_key;  // kSplitDuration
};

// Every field in the order of the form.
const std::vector<ProfileField>& ProfileFields();

// The field a key names, with the number '#' stands for; nothing for an
// unknown key ("Limits/Min7" is unknown: three channels at most).
const ProfileField* FindProfileField(std::string_view key, int* index = nullptr);

// The model mask of a LoggerType (0 for an unknown type).
int ModelMask(int32_t logger_type);

// One key and the text (UTF-8) to write there.
struct FieldWrite {
    std::string key;
    std::string text;
};

// Packs a value typed as its meaning into what the file holds under the key
// (and, for a split duration, under its unit key). False with the reason in
// `error` ("not a duration: '15 parsecs'; use a count and s, min or h").
// A password (kPassword) is never taken here; see PasswordDigest.
bool PackFieldValue(const ProfileField& field, std::string_view key, std::string_view value,
                    std::vector<FieldWrite>& writes, std::string& error);

// The meaning of a stored text, as PackFieldValue takes it back ("15 min",
// "celsius", "2025-01-01 10:00"); the stored text itself where it has none.
std::string FieldMeaning(const ProfileField& field, std::string_view stored,
                         std::string_view unit_stored = {});

// The digest stored for a password (Windows-1252 bytes): 32 lower-case
// hexadecimal digits; empty for no password.
std::string PasswordDigest(const std::string& password);

// Packed durations.
std::optional<uint32_t> ParseDuration(std::string_view text);
std::string FormatDuration(uint32_t packed);

// Names of the time zones of the summary ("(GMT+01:00)"), "?" for an offset
// (minutes east of UTC) not in the table.
std::string TimeZoneName(int32_t minutes);
// The name of a report language ("German"), "unknown language" otherwise.
std::string LanguageName(int32_t language);

}  // namespace morvane
