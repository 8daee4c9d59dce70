#pragma once
// The key table: the one description of every key of a profile element. For
// each key it says what the key means, which models have it, how the reader
// stores its text in the Profile, which row of the summary shows it, its
// kind (the editor's control), its manual page entry, and how a value entered
// as a meaning ("15 min", "Celsius", "SKD 40", "GMT+01:00") is packed into
// the text the file holds. The reader, the profile checks, the summary, the
// editor, --list-keys and the manual page all walk this table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

struct Profile;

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

// The groups of the form (and of the manual page's key list).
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

// The groups of the summary, in the order it shows them.
enum class SummaryGroup {
    kMeasurement,
    kAlarm,
    kLimits,
    kProbe,
    kSimulation,
    kReport,
    kScaling,
    kFileTransfer,
};

// Stores the text of a key, as the file holds it, in the profile; `index` is
// the number '#' stands for.
using FieldRead = void (*)(Profile& profile, const std::string& text, int index);
// The profile's text of a text key; nullptr for an entry the profile does not hold.
using FieldText = const std::string* (*)(const Profile& profile, int index);

// The profile's value of a whole-number key of an entry; nothing for an
// entry the profile does not hold.
using FieldNumber = std::optional<int64_t> (*)(const Profile& profile, int index);

// One row of the summary. Within its group rows are shown by `order` and
// striped by `stripe` (the summary has always striped some groups from the
// bottom up); the rows of a numbered key are shown entry by entry.
struct SummaryRow {
    SummaryGroup group = SummaryGroup::kMeasurement;
    int order = 0;
    int stripe = 0;
    int label_id = 0;  // string table id; "%d" in it is the channel number
    // Models the row is for (a row of another model is left out); 0: every profile.
    int models = 0;
    bool (*shown)(const Profile&) = nullptr;  // nullptr: always
    std::string (*value)(const Profile&, int index) = nullptr;
    std::string (*unit)(const Profile&, int index) = nullptr;  // nullptr: none
    int (*entries)(const Profile&) = nullptr;                  // rows of a numbered key: how many
};

// The reader takes a key for profiles of every LoggerType, known or not.
inline constexpr int kReadForEveryType = 0;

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
    // The LoggerTypes (a model mask) whose profiles the reader takes the key
    // for; kReadForEveryType: all. A key of another model is left as it is.
    int read_models = kReadForEveryType;
    FieldRead read = nullptr;
    FieldText text = nullptr;  // text keys only; the profile checks look at these texts
    // Whole numbers of the alarm zones: the profile checks hold them to [min, max].
    FieldNumber number = nullptr;
    std::vector<SummaryRow> summary;
    // The manual page's entry, plain text ("Values: ..."); empty: the entry
    // before covers this key too ("UserTextN" for UserText1 to UserText5).
    std::string manual;
};

// The title of a group of the form and of the manual page ("Alarm zones").
const char* FieldGroupTitle(FieldGroup group);

// The manual page's heading of a key: '#' and a trailing number become N
// ("Limits/MinN", "UserTextN").
std::string ManualKeyName(const std::string& key);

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
