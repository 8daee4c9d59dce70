#include "profiles/profile_fields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <mutex>
#include <type_traits>

#include "base/digest_hex.h"
#include "base/protocol_constants.h"
#include "base/string_table.h"
#include "base/terminal_text.h"
#include "base/text_ids.h"
#include "base/zone_lock.h"
#include "profiles/c_number.h"
#include "profiles/profile.h"
#include "profiles/summary_texts.h"

namespace morvane {

namespace {

// One time zone: the bracketed name and its offset from GMT in minutes, negative to the west.
// "(GMT+05:45)" is 5 * 60 + 45 = 345 and "(GMT-03:30)" is -210. The minutes are also the code
// stored for TimeZone, so name and number must agree.
struct ZoneRow {
    const char* name;
    int32_t minutes;
};

// The 34 zones the summary names.
constexpr ZoneRow kTimeZones[] = {
    {"(GMT-12:00)", -720}, {"(GMT-11:00)", -660}, {"(GMT-10:00)", -600}, {"(GMT-09:00)", -540},
    {"(GMT-08:00)", -480}, {"(GMT-07:00)", -420}, {"(GMT-06:00)", -360}, {"(GMT-05:00)", -300},
    {"(GMT-04:30)", -270}, {"(GMT-04:00)", -240}, {"(GMT-03:30)", -210}, {"(GMT-03:00)", -180},
    {"(GMT-02:00)", -120}, {"(GMT-01:00)", -60},  {"(GMT)", 0},          {"(GMT+01:00)", 60},
    {"(GMT+02:00)", 120},  {"(GMT+03:00)", 180},  {"(GMT+03:30)", 210},  {"(GMT+04:00)", 240},
    {"(GMT+04:30)", 270},  {"(GMT+05:00)", 300},  {"(GMT+05:30)", 330},  {"(GMT+05:45)", 345},
    {"(GMT+06:00)", 360},  {"(GMT+06:30)", 390},  {"(GMT+07:00)", 420},  {"(GMT+08:00)", 480},
    {"(GMT+09:00)", 540},  {"(GMT+09:30)", 570},  {"(GMT+10:00)", 600},  {"(GMT+11:00)", 660},
    {"(GMT+12:00)", 720},  {"(GMT+13:00)", 780},
};

// One report language. The id is the code stored under Language, so changing it would give
// existing profiles another language.
struct LanguageRow {
    int32_t id;
    const char* name;
};

// Feeds both LanguageChoices and LanguageName. The code 0 for "none" is not a row here;
// LanguageChoices adds it by itself.
constexpr LanguageRow kLanguages[] = {
    {4, "Chinese"}, {5, "Czech"},    {7, "German"},    {9, "English"}, {10, "Spanish"},
    {12, "French"}, {16, "Italian"}, {17, "Japanese"}, {19, "Dutch"},
};

// The count shares one number with its unit, which starts at bit 14, so a larger count would spill
// into the unit bits.
constexpr uint32_t kMaxDurationCount = kDurationCountMask;

// Lowers byte by byte in a copy. The cast to unsigned char is needed because std::tolower is
// undefined for negative values, which bytes of UTF-8 text can have where char is signed.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Returns a view into the caller's text, not a copy, so the result must not outlive that text.
// Text of spaces alone gives an empty view.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// A whole decimal integer, nothing else.
std::optional<int64_t> ParseInteger(std::string_view text) {
    text = Trim(text);
    // std::from_chars takes a minus sign but not a plus sign, so a leading plus is dropped first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters such as "12abc", where from_chars would stop after
    // 12 without an error. A number too large for 64 bits is refused through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "-12.5", "3", "0.25": a sign, digits, optionally a point and digits.
bool IsDecimal(std::string_view text) {
    // Does not trim, so the caller must do that first. Exponents such as "1e3" fail because the
    // scan stops at the letter before the end of the text.
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
            ++digits;
        }
    }
    // The digits on both sides of the point are counted together: "-12.5" has three. At least one
    // is needed and at most 12 pass, so ".5" and "12." are accepted while "-" and "." are not.
    return digits > 0 && digits <= 12 && i == text.size();
}

// The short names returned here are also accepted by ParseUnit, so a formatted duration can be
// typed back in. A unit outside the three gives "?", which ParseUnit refuses.
const char* UnitName(uint32_t unit) {
    switch (unit) {
        case kDurationUnitSeconds:
            return "s";
        case kDurationUnitMinutes:
            return "min";
        case kDurationUnitHours:
            return "h";
        default:
            return "?";
    }
}

// Takes the usual spellings in upper or lower case and also the numbers 1 to 3, the same codes
// that MaxMeasTimeType lists for its units. Empty text gives nothing, so a duration without a unit
// is refused.
std::optional<uint32_t> ParseUnit(std::string_view text) {
    std::string unit = Lower(Trim(text));
    if (unit == "s" || unit == "sec" || unit == "second" || unit == "seconds" || unit == "1") {
        return kDurationUnitSeconds;
    }
    if (unit == "min" || unit == "minute" || unit == "minutes" || unit == "2") {
        return kDurationUnitMinutes;
    }
    if (unit == "h" || unit == "hour" || unit == "hours" || unit == "3") {
        return kDurationUnitHours;
    }
    return std::nullopt;
}

// A count and a unit: "15 min", "15min", "2 h".
bool SplitDuration(std::string_view text, uint32_t& count, uint32_t& unit) {
    // Splits at the first character that is not a digit. "15 min" becomes "15" and " min"; "15 2"
    // also reads as 15 minutes, but "152" is all digits, leaves no unit and fails. A sign fails
    // too, as no digits come before it.
    text = Trim(text);
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
        ++digits;
    }
    std::optional<int64_t> number = ParseInteger(text.substr(0, digits));
    std::optional<uint32_t> parsed_unit = ParseUnit(text.substr(digits));
    // Tests everything before the outputs are written, so count and unit keep their old values on
    // failure. Only the upper bound is checked here; a lower bound such as the 1 of Interval is
    // applied by PackFieldValue.
    if (digits == 0 || !number || !parsed_unit || *number > kMaxDurationCount ||
        text.substr(digits).find_first_not_of(" \t") == std::string_view::npos) {
        return false;
    }
    count = static_cast<uint32_t>(*number);
    unit = *parsed_unit;
    return true;
}

// Used in the descriptions of Start and Stop and in the error text of PackFieldValue. It has to
// describe what ParseLocalTime accepts.
const char kTimeForm[] = "YYYY-MM-DD HH:MM[:SS]";

// Reads a local time at fixed positions and converts it to seconds since 1970 through the C
// library. Gives nothing for a wrong layout, a value out of range or a day the month does not
// have.
std::optional<int64_t> ParseLocalTime(std::string_view text) {
    std::string t(Trim(text));
    std::tm tm{};
    // Fixed fields: digits of the given widths between the given separators.
    auto number = [&t](size_t at, size_t width, int& out) {
        // Keeps from_chars within the string, as the later fields are tried on text of any length.
        if (at + width > t.size()) {
            return false;
        }
        // The digits must fill the whole width. For "2025-1-05" the month field reads "1-",
        // from_chars stops after the 1, and the text is refused.
        auto [end, ec] = std::from_chars(t.data() + at, t.data() + at + width, out);
        return ec == std::errc() && end == t.data() + at + width;
    };
    auto separator = [&t](size_t at, char c) { return at < t.size() && t[at] == c; };
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The && chain stops at the first mismatch, and later fields then keep their 0. Those values
    // are not used, because the function returns before the range checks when date is false.
    bool date = number(0, 4, year) && separator(4, '-') && number(5, 2, month) &&
                separator(7, '-') && number(8, 2, day) && separator(10, ' ') &&
                number(11, 2, hour) && separator(13, ':') && number(14, 2, minute);
    // With seconds the text is exactly 19 characters, without them exactly 16. Requiring one of
    // the two lengths also refuses anything typed after the time.
    bool seconds = t.size() == 19 && separator(16, ':') && number(17, 2, second);
    if (!date || (t.size() != 16 && !seconds)) {
        return std::nullopt;
    }
    // The tests below zero are needed because from_chars accepts a minus sign: "-5" fills a field
    // two characters wide and would otherwise pass as an hour.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so 2025-02 is stored as 125 and 1.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value makes mktime work out for itself whether summer time applies on that date.
    // Zero would declare standard time and could shift summer dates by an hour.
    tm.tm_isdst = -1;
    // mktime reads the process-wide time zone. The lock is held until the function returns and so
    // covers the conversion.
    std::lock_guard lock(CLibraryZoneMutex());
    std::time_t value = std::mktime(&tm);
    // mktime does not refuse an impossible day but rolls it over: February 30, 2025 becomes March
    // 2, so tm_mday changes from 30 to 2 and the comparison catches it. The value -1 is its error
    // result.
    if (value == static_cast<std::time_t>(-1) || tm.tm_mday != day) {
        return std::nullopt;  // no such day ("2025-02-30")
    }
    return static_cast<int64_t>(value);
}

// Shows stored seconds in the form that ParseLocalTime reads, with seconds included. A negative or
// unconvertible value is returned as the plain number, so something is still shown.
std::string FormatLocalTime(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    {
        // The lock covers only the zone lookup. Once tm is filled, strftime formats it without
        // needing the zone, so the block ends before that.
        std::lock_guard lock(CLibraryZoneMutex());
        if (seconds < 0 || localtime_r(&t, &tm) == nullptr) {
            return std::to_string(seconds);
        }
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::vector<FieldChoice> Choices(std::initializer_list<FieldChoice> list) {
    return list;
}

// Each zone gets two spellings: the name without its parentheses ("GMT+05:45"), which is easier to
// type in a shell, and the full one as its meaning. FindChoice accepts both.
std::vector<FieldChoice> TimeZoneChoices() {
    std::vector<FieldChoice> choices;
    for (const ZoneRow& zone : kTimeZones) {
        std::string name(zone.name);
        choices.push_back({zone.minutes, name.substr(1, name.size() - 2), name});
    }
    return choices;
}

// The typed name is the lower-case form and the meaning is the name as listed, so "german" is
// shown for the stored code 7.
std::vector<FieldChoice> LanguageChoices() {
    std::vector<FieldChoice> choices = {{0, "none", "no language package"}};
    for (const LanguageRow& language : kLanguages) {
        choices.push_back({language.id, Lower(language.name), language.name});
    }
    return choices;
}

// The stored code is the position in the list, from 0 for "YYYY/MM/DD" to 8 for "MM.DD.YYYY". New
// formats may only go at the end; inserting or reordering would change what stored profiles mean.
std::vector<FieldChoice> DateFormatChoices() {
    const char* const formats[] = {"YYYY/MM/DD", "DD/MM/YYYY", "MM/DD/YYYY",
                                   "YYYY-MM-DD", "DD-MM-YYYY", "MM-DD-YYYY",
                                   "YYYY.MM.DD", "DD.MM.YYYY", "MM.DD.YYYY"};
    std::vector<FieldChoice> choices;
    int32_t code = 0;
    for (const char* format : formats) {
        choices.push_back({code++, format, format});
    }
    return choices;
}

// Sets only what every row needs. Limits, choices, the highest entry number and the unit key stay
// at their defaults until Integer, Choice, Indexed or BuildFields sets them.
ProfileField Field(std::string key, FieldKind kind, FieldGroup group, int models,
                   std::string meaning) {
    ProfileField field;
    field.key = std::move(key);
    field.kind = kind;
    field.group = group;
    field.models = models;
    field.meaning = std::move(meaning);
    return field;
}

// Both limits are inclusive and are enforced, and quoted in the error text, by PackFieldValue.
ProfileField Integer(std::string key, FieldGroup group, int models, std::string meaning,
                     int64_t min, int64_t max) {
    ProfileField field =
        Field(std::move(key), FieldKind::kInteger, group, models, std::move(meaning));
    field.min = min;
    field.max = max;
    return field;
}

ProfileField Choice(std::string key, FieldGroup group, int models, std::string meaning,
                    std::vector<FieldChoice> choices) {
    ProfileField field =
        Field(std::move(key), FieldKind::kChoice, group, models, std::move(meaning));
    field.choices = std::move(choices);
    return field;
}

// Marks a row whose key contains '#' as numbered up to max_index. The lowest number is not stored:
// FindProfileField takes 1 for keys with '[' and 0 for the others.
ProfileField Indexed(ProfileField field, int max_index) {
    field.max_index = max_index;
    return field;
}

// Bindings of a key to its Profile member: the reader stores the file's text
// there, the checks read texts back. Numbers are read as C's atoi/atof do.
// The bytes of a text member, whether or not its type says its encoding.
std::string& Bytes(std::string& text) {
    return text;
}
const std::string& Bytes(const std::string& text) {
    return text;
}
std::string& Bytes(Cp1252Text& text) {
    return text.bytes;
}
const std::string& Bytes(const Cp1252Text& text) {
    return text.bytes;
}

template <auto Member>
void BindText(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int) { Bytes(p.*Member) = text; };
    field.text = [](const Profile& p, int) -> const std::string* { return &Bytes(p.*Member); };
}

template <auto Part, auto Member>
void BindPartText(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int) { (p.*Part).*Member = text; };
    field.text = [](const Profile& p, int) -> const std::string* { return &((p.*Part).*Member); };
}

template <auto Member>
void BindFlag(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int) { p.*Member = ParseCInt(text) != 0; };
}

template <auto Member>
void BindNumber(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int) {
        using Value = std::remove_reference_t<decltype(p.*Member)>;
        p.*Member = static_cast<Value>(ParseCInt(text));
    };
}

template <auto Part, auto Member>
void BindPartNumber(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int) {
        using Value = std::remove_reference_t<decltype((p.*Part).*Member)>;
        (p.*Part).*Member = static_cast<Value>(ParseCInt(text));
    };
}

// A decimal kept as its value and as the file's text (the tenths sent are
// taken from the text).
template <auto Value, auto Text>
void BindDecimal(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int) {
        p.*Text = text;
        p.*Value = static_cast<float>(ParseCDouble(text));
    };
}

// Report text line `Line` (UserText1 to UserText5).
template <size_t Line>
void BindUserText(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int) { p.user_text[Line].bytes = text; };
    field.text = [](const Profile& p, int) -> const std::string* {
        return &p.user_text[Line].bytes;
    };
}

// The entry a numbered key's reading fills: channels from 0, alarm zones and
// simulation entries from 1. The reader visits the entries in order, so an
// entry is added as its first key is read.
template <typename Entry>
Entry& EntryAt(std::vector<Entry>& entries, size_t at) {
    if (entries.size() <= at) {
        entries.resize(at + 1);
    }
    return entries[at];
}

ChannelLimit& LimitAt(Profile& p, int channel) {
    return EntryAt(p.limits, static_cast<size_t>(channel));
}

AlarmZone& ZoneAt(Profile& p, int zone) {
    return EntryAt(p.alarm_zones, static_cast<size_t>(zone - 1));
}

SimulationEntry& SimulationAt(Profile& p, int entry) {
    return EntryAt(p.cts.entries, static_cast<size_t>(entry - 1));
}

template <auto Member>
void BindZoneNumber(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int zone) {
        ZoneAt(p, zone).*Member = ParseCInt(text);
    };
    field.number = [](const Profile& p, int zone) -> std::optional<int64_t> {
        if (zone < 1 || static_cast<size_t>(zone) > p.alarm_zones.size()) {
            return std::nullopt;
        }
        return p.alarm_zones[static_cast<size_t>(zone - 1)].*Member;
    };
}

template <auto Member>
void BindSimulationNumber(ProfileField& field) {
    field.read = [](Profile& p, const std::string& text, int entry) {
        SimulationAt(p, entry).*Member = static_cast<int16_t>(ParseCInt(text));
    };
}

using RowValue = std::string (*)(const Profile&, int);

SummaryRow Show(SummaryGroup group, int order, int stripe, int label_id, RowValue value,
                RowValue unit = nullptr) {
    SummaryRow row;
    row.group = group;
    row.order = order;
    row.stripe = stripe;
    row.label_id = label_id;
    row.value = value;
    row.unit = unit;
    return row;
}

SummaryRow ForModels(SummaryRow row, int models) {
    row.models = models;
    return row;
}

SummaryRow When(SummaryRow row, bool (*shown)(const Profile&)) {
    row.shown = shown;
    return row;
}

// The meaning of a code of a choice field of the table, as the summary shows it.
std::string ChoiceMeaning(const std::vector<ProfileField>& fields, const char* key, int32_t code,
                          const char* otherwise) {
    for (const ProfileField& field : fields) {
        if (field.key != key) {
            continue;
        }
        for (const FieldChoice& choice : field.choices) {
            if (choice.code == code) {
                return choice.meaning;
            }
        }
    }
    return otherwise;
}

int ShownChannels(const Profile& p) {
    return static_cast<int>(
        std::min(p.limits.size(), static_cast<size_t>(std::max(0, p.GetChannelCount()))));
}

std::string TempUnitOfScale(const Profile& p, int) {
    return ScaledByHand(p.scale_min, p.scale_max) ? SummaryTempUnit(p.temp_unit) : "";
}

std::string HumidityUnitOfScale(const Profile& p, int) {
    return ScaledByHand(p.scale_min_hum, p.scale_max_hum) ? LoadString(kStrPercentRh) : "";
}

std::string ScaleEnd(float min, float max, float end) {
    return ScaledByHand(min, max) ? SummaryDecimal(end) : LoadString(kStrAutomatically);
}

std::vector<ProfileField> BuildFields() {
    using G = FieldGroup;
    using K = FieldKind;
    using S = SummaryGroup;
    constexpr int k2021 = kModelKlv20 | kModelKlv21;
    constexpr int k21 = kModelKlv21;
    constexpr int k23 = kModelKlv23;
    // Three channels at most: the internal one and a probe's two.
    constexpr int kLastChannel = 2;
    // The logger's alarm-zone block holds six zones.
    constexpr int kLastAlarmZone = 6;
    // Entries of the simulation table: its length is one byte.
    constexpr int kMaxSimulationEntries = 255;
    std::vector<ProfileField> f;
    auto manual = [&f](const char* text) { f.back().manual = text; };
    auto row = [&f](SummaryRow summary_row) { f.back().summary.push_back(summary_row); };

    f.push_back(Field("Name", K::kText, G::kMeasurement, kModelAll,
                      "name of the profile in the list of configurations"));
    BindText<&Profile::name>(f.back());
    manual("Name of the profile in the list of configurations; unique. Values: text.");
    f.push_back(Field("Remark", K::kText, G::kMeasurement, kModelAll,
                      "remark shown as the tool tip of the list entry"));
    BindText<&Profile::remark>(f.back());
    manual("Remark shown as the tool tip of the list entry. Values: text.");
    f.push_back(Choice("LoggerType", G::kMeasurement, kModelAll, "logger model",
                       Choices({{kLoggerTypeKlv20, "klv20", "KLV20"},
                                {kLoggerTypeKlv21, "klv21", "KLV21"},
                                {kLoggerTypeKlv23, "klv23", "KLV23"}})));
    BindNumber<&Profile::logger_type>(f.back());
    manual("Logger model; decides which keys below apply. Values: klv20, klv21, klv23.");
    f.push_back(Field("ProgrammedBy", K::kText, G::kMeasurement, kModelAll,
                      "operator name written to the logger (32 bytes at most)"));
    BindText<&Profile::programmed_by>(f.back());
    row(Show(S::kMeasurement, 0, 9, kStrProgrammedBy,
             [](const Profile& p, int) { return SummaryEscaped(p.programmed_by.bytes); }));
    manual("Operator name written to the logger (32 bytes at most). Values: text.");
    f.push_back(Choice(
        "StartMode", G::kMeasurement, kModelAll, "how the measurement starts",
        Choices({{kStartModeEndless, "endless", "endless"},
                 {kStartModeAtStart, "at-start", "Measure upon starttime"},
                 {kStartModeImmediately, "immediately", "Start immediately until end of memory"},
                 {kStartModeStartStop, "start-stop", "Start/Stopp"},
                 {kStartModeKey, "key", "Start upon key pressed"}})));
    BindNumber<&Profile::start_mode>(f.back());
    row(Show(S::kMeasurement, 1, 8, kStrMode,
             [](const Profile& p, int) { return SummaryStartMode(p.start_mode); }));
    manual(
        "How the measurement starts. Values: endless; at-start (at Start); immediately (until the "
        "memory is full); start-stop (from Start to Stop); key (when the logger's key is "
        "pressed).");
    f.push_back(Field("Interval", K::kDuration, G::kMeasurement, kModelAll,
                      "measurement interval: a count of 1 to 16383 and s, min or h"));
    f.back().min = 1;
    f.back().max = kMaxDurationCount;
    BindNumber<&Profile::interval>(f.back());
    row(Show(
        S::kMeasurement, 2, 7, kStrInterval,
        [](const Profile& p, int) { return SummaryInteger(PackedDurationCount(p.interval)); },
        [](const Profile& p, int) { return SummaryDurationUnit(p.interval); }));
    manual("Measurement interval. Values: a count of 1 to 16383 and s, min or h, as in 15 min.");
    f.push_back(
        Field("Start", K::kTime, G::kMeasurement, kModelAll,
              std::string("start time (StartMode at-start, start-stop), local time ") + kTimeForm));
    BindNumber<&Profile::start>(f.back());
    row(Show(S::kMeasurement, 3, 6, kStrStart,
             [](const Profile& p, int) { return SummaryStart(p); }));
    manual(
        "Start time, for StartMode at-start and start-stop. Values: local time YYYY-MM-DD "
        "HH:MM[:SS].");
    f.push_back(Field("Stop", K::kTime, G::kMeasurement, kModelAll,
                      std::string("stop time (StartMode start-stop), local time ") + kTimeForm));
    BindNumber<&Profile::stop>(f.back());
    row(Show(S::kMeasurement, 4, 5, kStrStop,
             [](const Profile& p, int) { return SummaryStop(p); }));
    manual(
        "Stop time, for StartMode start-stop. Values: local time YYYY-MM-DD HH:MM[:SS], not before "
        "Start.");
    f.push_back(Choice("StopType", G::kMeasurement, k2021, "how the measurement stops",
                       Choices({{kStopTypeNone, "none", "None"},
                                {kStopTypeKey, "key", "After keypress"},
                                {kStopTypePdf, "pdf", "After PDF-generation"}})));
    BindNumber<&Profile::stop_type>(f.back());
    row(ForModels(Show(S::kMeasurement, 5, 4, kStrStopType,
                       [](const Profile& p, int) { return SummaryStopType(p.stop_type); }),
                  k2021));
    manual(
        "How the measurement stops. Values: none; key (after a key press); pdf (after PDF "
        "generation); KLV20 and KLV21.");
    f.push_back(Integer("StartDelay", G::kMeasurement, kModelAll,
                        "delay before the measurement starts, in minutes", 0, 65535));
    BindNumber<&Profile::start_delay>(f.back());
    row(Show(
        S::kMeasurement, 6, 3, kStrStartDelay,
        [](const Profile& p, int) { return SummaryInteger(p.start_delay); },
        [](const Profile&, int) { return LoadString(kStrMinutes); }));
    manual("Delay before the measurement starts. Values: 0 to 65535 minutes.");
    f.push_back(Field("StartOnce", K::kFlag, G::kMeasurement, kModelAll,
                      "start by key press allowed only once"));
    BindFlag<&Profile::start_once>(f.back());
    manual("Start by key press allowed only once. Values: flag.");
    f.push_back(Field("EnableDisplay", K::kFlag, G::kMeasurement, k2021, "logger display on"));
    BindFlag<&Profile::enable_display>(f.back());
    row(ForModels(Show(S::kMeasurement, 7, 2, kStrDisplay,
                       [](const Profile& p, int) { return SummaryOnOff(p.enable_display); }),
                  k2021));
    manual("Logger display on. Values: flag; KLV20 and KLV21.");
    f.push_back(Choice("TempUnit", G::kMeasurement, kModelAll,
                       "temperature unit of limits and scale",
                       Choices({{kTempUnitCelsius, "celsius",
                                 "\xC2\xB0"
                                 "Celsius"},
                                {kTempUnitFahrenheit, "fahrenheit",
                                 "\xC2\xB0"
                                 "Fahrenheit"}})));
    BindNumber<&Profile::temp_unit>(f.back());
    row(Show(S::kMeasurement, 8, 1, kStrTempUnit,
             [](const Profile& p, int) { return SummaryTempUnitName(p.temp_unit); }));
    manual("Unit of the limits and the temperature axis. Values: celsius, fahrenheit.");
    f.push_back(Field("MaxMeasTimeEnabled", K::kFlag, G::kMeasurement, kModelAll,
                      "the maximum measurement time applies"));
    BindFlag<&Profile::max_meas_time_enabled>(f.back());
    manual("The maximum measurement time applies. Values: flag.");
    ProfileField max_time = Field("MaxMeasTime", K::kSplitDuration, G::kMeasurement, kModelAll,
                                  "maximum measurement time: a count of 0 to 16383 and s, min "
                                  "or h (sets MaxMeasTimeType too)");
    max_time.min = 0;
    max_time.max = kMaxDurationCount;
    max_time.unit_key = "MaxMeasTimeType";
    f.push_back(max_time);
    // The count and the unit key share the packed word: bits 13-0 and 15-14.
    f.back().read = [](Profile& p, const std::string& text, int) {
        p.max_meas_time |= static_cast<uint32_t>(ParseCInt(text) & 0xFFFF);
    };
    row(Show(
        S::kMeasurement, 9, 0, kStrMaxMeasTime,
        [](const Profile& p, int) {
            return p.max_meas_time_enabled ? SummaryInteger(PackedDurationCount(p.max_meas_time))
                                           : LoadString(kStrDeactivated);
        },
        [](const Profile& p, int) {
            return p.max_meas_time_enabled ? SummaryDurationUnit(p.max_meas_time) : std::string();
        }));
    manual(
        "Maximum measurement time. Values: a count of 0 to 16383 and s, min or h (sets "
        "MaxMeasTimeType too).");
    f.push_back(Choice("MaxMeasTimeType", G::kMeasurement, kModelAll, "unit of MaxMeasTime",
                       Choices({{kDurationUnitSeconds, "s", "Second(s)"},
                                {kDurationUnitMinutes, "min", "Minute(s)"},
                                {kDurationUnitHours, "h", "Hour(s)"}})));
    f.back().read = [](Profile& p, const std::string& text, int) {
        p.max_meas_time |= static_cast<uint32_t>(ParseCInt(text) & 0xFFFF) << 14;
    };
    manual("Unit of MaxMeasTime. Values: s, min, h.");

    f.push_back(Field("AlarmActive", K::kFlag, G::kAlarm, kModelAll, "alarm on"));
    // The flag is bit 15 of the alarm-delay word.
    f.back().read = [](Profile& p, const std::string& text, int) {
        if (ParseCInt(text) != 0) {
            p.alarm_delay |= kAlarmActiveBit;
        }
    };
    manual("Alarm on. Values: flag.");
    f.push_back(Integer("AlarmDelay", G::kAlarm, kModelAll,
                        "alarm delay, counted in the unit of Interval", 0, 0x7FFF));
    f.back().read = [](Profile& p, const std::string& text, int) {
        p.alarm_delay |= static_cast<uint32_t>(ParseCInt(text));
    };
    row(Show(
        S::kAlarm, 1, 1, kStrAlarmDelay,
        [](const Profile& p, int) {
            return SummaryInteger(static_cast<int32_t>(p.alarm_delay & ~kAlarmActiveBit));
        },
        [](const Profile& p, int) { return SummaryDurationUnit(p.interval); }));
    manual("Alarm delay. Values: 0 to 32767, counted in the unit of Interval.");
    f.push_back(Field("AlarmLed", K::kFlag, G::kAlarm, kModelAll, "alarm LED on"));
    BindFlag<&Profile::alarm_led>(f.back());
    row(Show(S::kAlarm, 0, 2, kStrAlarmLed,
             [](const Profile& p, int) { return SummaryOnOff(p.alarm_led); }));
    manual("Alarm LED on. Values: flag.");
    f.push_back(Field("EnableAlarmPause", K::kFlag, G::kAlarm, k2021,
                      "the alarm can be switched off and on by key press"));
    BindFlag<&Profile::enable_alarm_pause>(f.back());
    row(ForModels(Show(S::kAlarm, 2, 0, kStrAlarmPause,
                       [](const Profile& p, int) { return SummaryOnOff(p.enable_alarm_pause); }),
                  k2021));
    manual("The alarm can be switched off and on by key press. Values: flag; KLV20 and KLV21.");

    // The channels: as many as there are Min keys without a gap.
    auto channel_row = [](int order, int label_id, RowValue value, RowValue unit) {
        SummaryRow r = Show(S::kLimits, order, order, label_id, value, unit);
        r.entries = ShownChannels;
        return r;
    };
    f.push_back(Indexed(Field("Limits/Min#", K::kDecimal, G::kLimits, kModelAll,
                              "lower alarm limit of channel #+1, in TempUnit (humidity in %rH)"),
                        kLastChannel));
    f.back().read = [](Profile& p, const std::string& text, int channel) {
        ChannelLimit& limit = LimitAt(p, channel);
        limit.min_text = text;
        limit.min = static_cast<float>(ParseCDouble(text));
    };
    row(channel_row(
        0, kStrMinN, [](const Profile& p, int n) { return SummaryDecimal(p.limits[n].min); },
        [](const Profile& p, int) { return SummaryTempUnit(p.temp_unit); }));
    manual(
        "Lower alarm limit of the channel, in TempUnit (a humidity channel in %rH). Values: "
        "decimal number in tenths such as -12.5, not above Max; N is the channel from 0 (1 and 2 "
        "with a probe), not beyond the channels the profile measures.");
    f.push_back(Indexed(Field("Limits/Max#", K::kDecimal, G::kLimits, kModelAll,
                              "upper alarm limit of channel #+1"),
                        kLastChannel));
    f.back().read = [](Profile& p, const std::string& text, int channel) {
        ChannelLimit& limit = LimitAt(p, channel);
        limit.max_text = text;
        limit.max = static_cast<float>(ParseCDouble(text));
    };
    row(channel_row(
        1, kStrMaxN, [](const Profile& p, int n) { return SummaryDecimal(p.limits[n].max); },
        [](const Profile& p, int) { return SummaryTempUnit(p.temp_unit); }));
    manual("Upper alarm limit of the channel. Values: decimal number in tenths.");
    f.push_back(Indexed(
        Field("Limits/ChannelName#", K::kText, G::kLimits, kModelAll, "name of channel #+1"),
        kLastChannel));
    f.back().read = [](Profile& p, const std::string& text, int channel) {
        LimitAt(p, channel).channel_name = text;
    };
    f.back().text = [](const Profile& p, int channel) -> const std::string* {
        return static_cast<size_t>(channel) < p.limits.size() ? &p.limits[channel].channel_name
                                                              : nullptr;
    };
    row(channel_row(
        2, kStrChannelNameN,
        [](const Profile& p, int n) { return SummaryEscaped(p.limits[n].channel_name); }, nullptr));
    manual("Name of the channel. Values: text.");
    f.push_back(Field("Limits/ScaleMin", K::kDecimal, G::kLimits, kModelAll,
                      "lower end of the report's temperature axis (0 with ScaleMax 0: "
                      "automatic)"));
    BindDecimal<&Profile::scale_min, &Profile::scale_min_text>(f.back());
    row(Show(
        S::kScaling, 0, 1, kStrTempMin,
        [](const Profile& p, int) { return ScaleEnd(p.scale_min, p.scale_max, p.scale_min); },
        TempUnitOfScale));
    manual(
        "Lower end of the report's temperature axis; 0 with ScaleMax 0 scales automatically. "
        "Values: decimal number in tenths, not above ScaleMax.");
    f.push_back(Field("Limits/ScaleMax", K::kDecimal, G::kLimits, kModelAll,
                      "upper end of the report's temperature axis"));
    BindDecimal<&Profile::scale_max, &Profile::scale_max_text>(f.back());
    row(Show(
        S::kScaling, 1, 0, kStrTempMax,
        [](const Profile& p, int) { return ScaleEnd(p.scale_min, p.scale_max, p.scale_max); },
        TempUnitOfScale));
    manual("Upper end of the temperature axis. Values: decimal number.");
    f.push_back(Field("Limits/ScaleMinHum", K::kDecimal, G::kLimits, kModelAll,
                      "lower end of the humidity axis in %rH (0 with ScaleMaxHum 0: automatic)"));
    BindDecimal<&Profile::scale_min_hum, &Profile::scale_min_hum_text>(f.back());
    row(When(Show(
                 S::kScaling, 2, 3, kStrHumMin,
                 [](const Profile& p, int) {
                     return ScaleEnd(p.scale_min_hum, p.scale_max_hum, p.scale_min_hum);
                 },
                 HumidityUnitOfScale),
             SummaryHasHumidity));
    manual(
        "Lower end of the humidity axis in %rH; 0 with ScaleMaxHum 0 scales automatically. Values: "
        "decimal number in tenths, not above ScaleMaxHum.");
    f.push_back(Field("Limits/ScaleMaxHum", K::kDecimal, G::kLimits, kModelAll,
                      "upper end of the humidity axis in %rH"));
    BindDecimal<&Profile::scale_max_hum, &Profile::scale_max_hum_text>(f.back());
    row(When(Show(
                 S::kScaling, 3, 2, kStrHumMax,
                 [](const Profile& p, int) {
                     return ScaleEnd(p.scale_min_hum, p.scale_max_hum, p.scale_max_hum);
                 },
                 HumidityUnitOfScale),
             SummaryHasHumidity));
    manual("Upper end of the humidity axis. Values: decimal number.");

    f.push_back(Field("ExternalSensor", K::kFlag, G::kProbe, k2021, "a probe is attached"));
    BindFlag<&Profile::external_sensor>(f.back());
    manual("A probe is attached. Values: flag.");
    f.push_back(Choice("SensorType", G::kProbe, k2021, "the probe",
                       Choices({{kSensorNone, "none", "None"},
                                {kSensorSka10, "ska10", "SKA 10"},
                                {kSensorSkb12, "skb12", "SKB 12"},
                                {kSensorSkb15, "skb15", "SKB 15"},
                                {kSensorSkb21, "skb21", "SKB 21"},
                                {kSensorSkd30, "skd30", "SKD 30"},
                                {kSensorSkd40, "skd40", "SKD 40"}})));
    BindNumber<&Profile::sensor_type>(f.back());
    // The probe's name from its choice; the text for none without a probe.
    row(ForModels(Show(S::kProbe, 0, 0, kStrExternalProbe,
                       [](const Profile& p, int) {
                           if (!p.external_sensor) {
                               return LoadString(kStrProbeNone);
                           }
                           return p.sensor_type == kSensorNone
                                      ? std::string()
                                      : ChoiceMeaning(ProfileFields(), "SensorType", p.sensor_type,
                                                      "");
                       }),
                  k2021));
    manual(
        "The probe. Values: none, ska10, skb12, skb15, skb21, skd30, skd40 (SKD 30 and SKD 40 "
        "measure humidity).");
    f.push_back(Field("InternalSensor", K::kFlag, G::kProbe, k2021,
                      "the internal channel is used besides the probe"));
    BindFlag<&Profile::internal_sensor>(f.back());
    row(ForModels(When(Show(S::kProbe, 1, 1, kStrInternalChannel,
                            [](const Profile&, int) { return LoadString(kStrOn); }),
                       [](const Profile& p) { return p.internal_sensor; }),
                  k2021));
    manual("The internal channel is used besides the probe. Values: flag.");

    f.push_back(Integer("AlarmZoneChannel", G::kAlarmZones, k21,
                        "channel the alarm zones refer to (255: none)", 0, 255));
    BindNumber<&Profile::alarm_zone_channel>(f.back());
    manual(
        "Channel the alarm zones refer to. Values: 0 to 255 (255: none); not beyond the profile's "
        "channels.");
    // Min and Max take the whole range here: the profile checks say which
    // values the logger keeps, for the file as for what is typed.
    struct ZoneKey {
        const char* key;
        const char* meaning;
        int64_t min;
        int64_t max;
        void (*bind)(ProfileField&);
        const char* manual;
    };
    const ZoneKey zone_keys[] = {
        {"Event", "event code of zone # (0 to 255)", 0, kZoneByteMax,
         BindZoneNumber<&AlarmZone::event>,
         "Event code of the zone. Values: 0 to 255 (one byte on the logger); N is the zone's entry "
         "from 1 to 6, the next one adds it."},
        {"Min", "lower bound of zone # in whole degrees, -3276 to 3276 (32768: none)",
         -2147483647LL - 1, 2147483647LL, BindZoneNumber<&AlarmZone::min>,
         "Lower bound of the zone. Values: whole degrees from -3276 to 3276 (the logger keeps "
         "tenths in 16 bits), not above Max; 32768 for no lower bound."},
        {"Max", "upper bound of zone # in whole degrees, -3276 to 3276 (32767: none)",
         -2147483647LL - 1, 2147483647LL, BindZoneNumber<&AlarmZone::max>,
         "Upper bound of the zone. Values: whole degrees from -3276 to 3276; 32767 for no upper "
         "bound."},
        {"Leds", "LED setting of zone # (0 to 255)", 0, kZoneByteMax,
         BindZoneNumber<&AlarmZone::leds>, "LED setting of the zone. Values: 0 to 255."},
        {"Delay", "delay of zone # (0 to 65535)", 0, kZoneWordMax,
         BindZoneNumber<&AlarmZone::delay>, "Delay of the zone. Values: 0 to 65535."},
        {"MaxExceedings", "exceedings allowed in zone # (0 to 65535)", 0, kZoneWordMax,
         BindZoneNumber<&AlarmZone::max_exceedings>, "Exceedings allowed. Values: 0 to 65535."},
        {"Zone", "number of zone # (0 to 255)", 0, kZoneByteMax, BindZoneNumber<&AlarmZone::zone>,
         "Number of the zone. Values: 0 to 255."},
    };
    for (const ZoneKey& zone : zone_keys) {
        f.push_back(Indexed(Integer(std::string("AlarmZones/AlarmZone[#]/") + zone.key,
                                    G::kAlarmZones, k21, zone.meaning, zone.min, zone.max),
                            kLastAlarmZone));
        f.back().read_models = k21;
        zone.bind(f.back());
        manual(zone.manual);
    }

    // The simulation is read for KLV21 profiles only.
    auto simulation = [&f]() { f.back().read_models = k21; };
    f.push_back(
        Field("Cts/Active", K::kFlag, G::kSimulation, k21, "core-temperature simulation on"));
    simulation();
    f.back().read = [](Profile& p, const std::string& text, int) {
        p.cts.active = ParseCInt(text) != 0;
    };
    manual("Simulation on. Values: flag.");
    f.push_back(Field("Cts/ProductString", K::kText, G::kSimulation, k21,
                      "product name (32 bytes at most)"));
    simulation();
    BindPartText<&Profile::cts, &Cts::product_string>(f.back());
    row(Show(S::kSimulation, 0, 0, kStrProduct, [](const Profile& p, int) {
        const bool shown = p.cts.active && !p.cts.product_string.empty();
        return shown ? SummaryEscaped(p.cts.product_string) : std::string("-");
    }));
    manual(
        "Product name, shown in the summary. Values: text of 32 bytes at most (what the logger "
        "keeps).");
    f.push_back(Field("Cts/FileName", K::kText, G::kSimulation, k21,
                      "name of the simulation file (kept, not used)"));
    simulation();
    BindPartText<&Profile::cts, &Cts::file_name>(f.back());
    manual("Name of the simulation file (kept, not used). Values: text.");
    f.push_back(Integer("Cts/Version", G::kSimulation, k21, "version of the table", 0, 255));
    simulation();
    BindPartNumber<&Profile::cts, &Cts::version>(f.back());
    manual("Version of the table. Values: 0 to 255.");
    f.push_back(Integer("Cts/ProductId", G::kSimulation, k21, "product identifier", 0, 255));
    simulation();
    BindPartNumber<&Profile::cts, &Cts::product_id>(f.back());
    manual("Product identifier. Values: 0 to 255.");
    f.push_back(Integer("Cts/ChannelCount", G::kSimulation, k21, "channel count", 0, 255));
    simulation();
    BindPartNumber<&Profile::cts, &Cts::channel_count>(f.back());
    manual("Channel count of the simulation. Values: 0 to 255.");
    f.push_back(Integer("Cts/Interval", G::kSimulation, k21, "simulation interval", 0, 65535));
    simulation();
    BindPartNumber<&Profile::cts, &Cts::interval>(f.back());
    manual("Simulation interval. Values: 0 to 65535.");
    f.push_back(Integer("Cts/SimulationEntries", G::kSimulation, k21,
                        "number of table entries sent", 0, 255));
    simulation();
    BindPartNumber<&Profile::cts, &Cts::simulation_entries>(f.back());
    manual("Number of table entries sent. Values: 0 to 255.");
    f.push_back(Indexed(Field("Cts/SimulationEntry[#]/Display", K::kText, G::kSimulation, k21,
                              "display text of entry # (4 bytes at most)"),
                        kMaxSimulationEntries));
    simulation();
    // Four bytes reach the logger; the length is kept to refuse a longer text.
    f.back().read = [](Profile& p, const std::string& text, int entry) {
        SimulationEntry& e = SimulationAt(p, entry);
        e.display_length = text.size();
        for (size_t i = 0; i < e.display.size() && i < text.size(); ++i) {
            e.display[i] = static_cast<uint8_t>(text[i]);
        }
    };
    manual(
        "Display text of the entry. Values: text of 4 bytes at most; N is the entry from 1, the "
        "next one adds it.");
    f.push_back(Indexed(Field("Cts/SimulationEntry[#]/SimulationCoeffient", K::kDecimal,
                              G::kSimulation, k21, "coefficient of entry #"),
                        kMaxSimulationEntries));
    simulation();
    f.back().read = [](Profile& p, const std::string& text, int entry) {
        SimulationAt(p, entry).simulation_coeffient = static_cast<float>(ParseCDouble(text));
    };
    manual("Coefficient of the entry. Values: decimal number.");
    const struct {
        const char* key;
        const char* meaning;
        void (*bind)(ProfileField&);
        const char* manual;
    } entry_keys[] = {
        {"SimulationOffset", "offset of entry #",
         BindSimulationNumber<&SimulationEntry::simulation_offset>,
         "Offset of the entry. Values: -32768 to 32767."},
        {"MinTemp", "lowest temperature of entry #",
         BindSimulationNumber<&SimulationEntry::min_temp>,
         "Lowest temperature of the entry. Values: -32768 to 32767."},
        {"MaxTemp", "highest temperature of entry #",
         BindSimulationNumber<&SimulationEntry::max_temp>,
         "Highest temperature of the entry. Values: -32768 to 32767."},
    };
    for (const auto& entry : entry_keys) {
        f.push_back(Indexed(Integer(std::string("Cts/SimulationEntry[#]/") + entry.key,
                                    G::kSimulation, k21, entry.meaning, -32768, 32767),
                            kMaxSimulationEntries));
        simulation();
        entry.bind(f.back());
        manual(entry.manual);
    }

    f.push_back(Field("ReportTitle", K::kText, G::kReport, kModelAll, "title of the PDF report"));
    BindText<&Profile::report_title>(f.back());
    row(Show(S::kReport, 7, 0, kStrReportTitle,
             [](const Profile& p, int) { return SummaryEscaped(p.report_title.bytes); }));
    manual("Title of the PDF report. Values: text (255 bytes at most).");
    f.push_back(Field("UserText", K::kText, G::kReport, kModelAll, "report text line"));
    BindUserText<0>(f.back());
    // One row for every line: a KLV21 has six.
    row(Show(S::kReport, 8, 11, kStrTexts, [](const Profile& p, int) {
        std::string texts = SummaryEscaped(p.user_text[0].bytes);
        if (p.logger_type == kLoggerTypeKlv21) {
            for (size_t i = 1; i < p.user_text.size(); ++i) {
                texts += "<br>" + SummaryEscaped(p.user_text[i].bytes);
            }
        }
        return texts;
    }));
    manual("Report text line. Values: text.");
    void (*const bind_lines[])(ProfileField&) = {BindUserText<1>, BindUserText<2>, BindUserText<3>,
                                                 BindUserText<4>, BindUserText<5>};
    for (int i = 1; i <= 5; ++i) {
        f.push_back(Field("UserText" + std::to_string(i), K::kText, G::kReport, k21,
                          "report text line " + std::to_string(i + 1)));
        f.back().read_models = k21;
        bind_lines[i - 1](f.back());
        if (i == 1) {
            manual("Further report text lines. Values: text; N from 1 to 5; KLV21.");
        }
    }
    f.push_back(Field("FileNameTemplate", K::kText, G::kReport, kModelAll,
                      "report file name with {DATE}, {TIME}, {SERIAL}, {OWNER}, {LOCATION}"));
    BindText<&Profile::file_name_template>(f.back());
    row(Show(S::kReport, 0, 7, kStrFileName,
             [](const Profile& p, int) { return SummaryEscaped(p.file_name_template.bytes); }));
    manual("Report file name. Values: text with {DATE}, {TIME}, {SERIAL}, {OWNER}, {LOCATION}.");
    f.push_back(
        Choice("DateFormat", G::kReport, kModelAll, "report date format", DateFormatChoices()));
    BindNumber<&Profile::date_format>(f.back());
    row(Show(S::kReport, 1, 6, kStrDateFormat,
             [](const Profile& p, int) { return SummaryDateFormat(p.date_format); }));
    manual(
        "Report date format. Values: YYYY/MM/DD, DD/MM/YYYY, MM/DD/YYYY, YYYY-MM-DD, DD-MM-YYYY, "
        "MM-DD-YYYY, YYYY.MM.DD, DD.MM.YYYY, MM.DD.YYYY.");
    f.push_back(Choice("TimeFormat", G::kReport, kModelAll, "report time format",
                       Choices({{0, "24h", "24h"}, {1, "12h", "12h (am/pm)"}})));
    BindNumber<&Profile::time_format>(f.back());
    row(Show(S::kReport, 2, 5, kStrTimeFormat, [](const Profile& p, int) {
        return ChoiceMeaning(ProfileFields(), "TimeFormat", p.time_format, "?");
    }));
    manual("Report time format. Values: 24h, 12h (am/pm).");
    f.push_back(
        Choice("TimeZone", G::kReport, kModelAll, "time zone of the logger", TimeZoneChoices()));
    BindNumber<&Profile::time_zone>(f.back());
    row(Show(S::kReport, 3, 4, kStrTimeZone,
             [](const Profile& p, int) { return TimeZoneName(p.time_zone); }));
    manual(
        "Time zone of the logger. Values: GMT-12:00, GMT-11:00, GMT-10:00, GMT-09:00, GMT-08:00, "
        "GMT-07:00, GMT-06:00, GMT-05:00, GMT-04:30, GMT-04:00, GMT-03:30, GMT-03:00, GMT-02:00, "
        "GMT-01:00, GMT, GMT+01:00, GMT+02:00, GMT+03:00, GMT+03:30, GMT+04:00, GMT+04:30, "
        "GMT+05:00, GMT+05:30, GMT+05:45, GMT+06:00, GMT+06:30, GMT+07:00, GMT+08:00, GMT+09:00, "
        "GMT+09:30, GMT+10:00, GMT+11:00, GMT+12:00, GMT+13:00.");
    f.push_back(Choice("DecimalSeparator", G::kReport, kModelAll, "report decimal separator",
                       Choices({{'.', ".", "."}, {',', ",", ","}})));
    BindNumber<&Profile::decimal_separator>(f.back());
    row(Show(S::kReport, 4, 3, kStrDecimalSeparator, [](const Profile& p, int) {
        // A separator of 0 (the key absent) shows nothing rather than a NUL byte.
        const char separator = static_cast<char>(p.decimal_separator & 0xFF);
        return separator == '\0' ? std::string() : SummaryEscaped(std::string(1, separator));
    }));
    manual("Report decimal separator. Values: . or ,.");
    f.push_back(
        Field("ID", K::kText, G::kReport, k2021, "profile ID (four bytes reach the logger)"));
    BindText<&Profile::id>(f.back());
    row(ForModels(Show(S::kReport, 5, 2, kStrId,
                       [](const Profile& p, int) { return SummaryEscaped(p.id.bytes); }),
                  k2021));
    manual("Profile ID. Values: text (four bytes reach the logger); KLV20 and KLV21.");
    f.push_back(Field("ShowIDInDisplay", K::kFlag, G::kReport, k2021,
                      "show the profile ID on the display"));
    BindFlag<&Profile::show_id_in_display>(f.back());
    row(ForModels(Show(S::kReport, 6, 1, kStrShowProfileId,
                       [](const Profile& p, int) { return SummaryOnOff(p.show_id_in_display); }),
                  k2021));
    manual("Show the profile ID on the display. Values: flag; KLV20 and KLV21.");
    f.push_back(Field("ActivationEnergy", K::kDecimal, G::kReport, k21,
                      "activation energy for the mean kinetic temperature, kJ/mol"));
    BindDecimal<&Profile::activation_energy, &Profile::activation_energy_text>(f.back());
    row(ForModels(Show(
                      S::kReport, 9, 10, kStrActivationEnergy,
                      [](const Profile& p, int) { return SummaryDecimal(p.activation_energy); },
                      [](const Profile&, int) { return std::string("kJ/mol"); }),
                  k21));
    manual(
        "Activation energy for the mean kinetic temperature. Values: decimal number above 0, in "
        "kJ/mol; KLV21.");
    f.push_back(Choice("Language", G::kReport, kModelAll, "report language", LanguageChoices()));
    BindNumber<&Profile::language>(f.back());
    row(Show(S::kReport, 10, 9, kStrLanguage,
             [](const Profile& p, int) { return LanguageName(p.language); }));
    manual(
        "Report language; its language package must be in the folder (the window offers the "
        "languages whose package is there, and keeps one without, marked missing). Values: none, "
        "chinese, czech, german, english, spanish, french, italian, japanese, dutch.");
    f.push_back(Field("Layout", K::kText, G::kReport, kModelAll,
                      "name of the report layout (\"Standard vorrel\" or a layout file's name)"));
    BindText<&Profile::layout>(f.back());
    row(Show(S::kReport, 11, 8, kStrLayout,
             [](const Profile& p, int) { return SummaryEscaped(p.layout); }));
    manual(
        "Report layout. Values: text: \"Standard vorrel\" for the layout of the standard format, "
        "or the name a layout file of the folder carries (the window offers the folder's layouts, "
        "and keeps a name no file provides, marked missing).");
    f.push_back(Field("LoggerPassword", K::kPassword, G::kReport, kModelAll,
                      "logger password, stored as its MD5 digest (--set-password-file)"));
    BindText<&Profile::logger_password>(f.back());
    manual(
        "Logger password, stored as its MD5 digest and never shown. Values: only empty (removes "
        "the password); a password is set with --set-password-file.");

    // The transfer is read for KLV23 profiles only; the summary shows it
    // when the report goes somewhere.
    auto transfer = [&f]() { f.back().read_models = k23; };
    f.push_back(Choice("FileTransfer/FileProcessing", G::kFileTransfer, k23,
                       "what happens to the report",
                       Choices({{kFileProcessingNone, "none", "nothing"},
                                {kFileProcessingMail, "mail", "send by mail"},
                                {kFileProcessingDeliver, "deliver", "deliver to a location"}})));
    transfer();
    // Exact texts only: "01" or "true" leave the section unconfigured.
    f.back().read = [](Profile& p, const std::string& text, int) {
        if (text == "0") {
            p.file_transfer.file_processing = kFileProcessingMail;
        } else if (text == "1") {
            p.file_transfer.file_processing = kFileProcessingDeliver;
        }
    };
    manual(
        "What happens to the report. Values: none, mail (to Recipient with Subject), deliver (to "
        "Destination).");
    auto by_mail = [](const Profile& p) {
        return p.file_transfer.file_processing == kFileProcessingMail;
    };
    f.push_back(Field("FileTransfer/Recipient", K::kText, G::kFileTransfer, k23, "mail recipient"));
    transfer();
    BindPartText<&Profile::file_transfer, &FileTransfer::recipient>(f.back());
    row(When(Show(S::kFileTransfer, 0, 1, kStrRecipient,
                  [](const Profile& p, int) { return SummaryEscaped(p.file_transfer.recipient); }),
             by_mail));
    manual("Mail recipient. Values: text.");
    f.push_back(Field("FileTransfer/Subject", K::kText, G::kFileTransfer, k23, "mail subject"));
    transfer();
    BindPartText<&Profile::file_transfer, &FileTransfer::subject>(f.back());
    row(When(Show(S::kFileTransfer, 1, 0, kStrSubject,
                  [](const Profile& p, int) { return SummaryEscaped(p.file_transfer.subject); }),
             by_mail));
    manual("Mail subject. Values: text.");
    f.push_back(
        Field("FileTransfer/Destination", K::kText, G::kFileTransfer, k23, "target location"));
    transfer();
    BindPartText<&Profile::file_transfer, &FileTransfer::destination>(f.back());
    row(When(
        Show(S::kFileTransfer, 2, 0, kStrTargetLocation,
             [](const Profile& p, int) { return SummaryEscaped(p.file_transfer.destination); }),
        [](const Profile& p) { return p.file_transfer.file_processing != kFileProcessingMail; }));
    manual("Target location. Values: text.");
    return f;
}

// Matches a key against a pattern whose '#' stands for a decimal number.
bool MatchKey(std::string_view pattern, std::string_view key, int& index) {
    // Without '#' the key must equal the pattern, and index is left untouched. Only the first '#'
    // is treated as a number.
    size_t hash = pattern.find('#');
    if (hash == std::string_view::npos) {
        return pattern == key;
    }
    std::string_view head = pattern.substr(0, hash);
    std::string_view tail = pattern.substr(hash + 1);
    // The key must be longer than head and tail together, which leaves at least one character for
    // the number and keeps the two from overlapping in a short key. For
    // "AlarmZones/AlarmZone[2]/Min" the head ends at '[' and the tail is "]/Min".
    if (key.size() <= head.size() + tail.size() || !key.starts_with(head) || !key.ends_with(tail)) {
        return false;
    }
    std::string_view number = key.substr(head.size(), key.size() - head.size() - tail.size());
    // Refusing leading zeros leaves one spelling per entry, so "Limits/Min01" is not a second name
    // for "Limits/Min1". Three digits are enough for the largest index, 255.
    if (number.size() > 3 || (number.size() > 1 && number[0] == '0')) {
        return false;
    }
    std::optional<int64_t> value = ParseInteger(number);
    // ParseInteger also accepts signs and surrounding spaces, which must not appear in a key. This
    // check leaves digits only.
    if (!value || number.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    index = static_cast<int>(*value);
    return true;
}

// Accepts a choice by its name, its meaning or its stored code, ignoring case and outer spaces:
// "klv21" and "KLV21" find the same row. The pointer leads into the field's own list and is valid
// as long as that list is.
const FieldChoice* FindChoice(const ProfileField& field, std::string_view value) {
    std::string typed = Lower(Trim(value));
    for (const FieldChoice& choice : field.choices) {
        if (typed == Lower(choice.name) || typed == Lower(choice.meaning)) {
            return &choice;
        }
    }
    // Codes are tried only after all names and meanings have failed, so text that matches a name
    // is never taken as a number.
    if (std::optional<int64_t> code = ParseInteger(typed)) {
        for (const FieldChoice& choice : field.choices) {
            if (choice.code == *code) {
                return &choice;
            }
        }
    }
    return nullptr;
}

std::string ChoiceNames(const ProfileField& field) {
    std::string names;
    for (const FieldChoice& choice : field.choices) {
        names += (names.empty() ? "" : ", ") + choice.name;
    }
    return names;
}

}  // namespace

// The static is built on the first call, and C++ makes that safe when several threads call at
// once. The table does not change afterwards, so pointers to its rows stay valid while the program
// runs.
const std::vector<ProfileField>& ProfileFields() {
    static const std::vector<ProfileField> kFields = BuildFields();
    return kFields;
}

// Searches the rows in order for the pattern that fits the key. When index is given, it receives
// the entry number, or 0 for a key without one, and is written only on success.
const ProfileField* FindProfileField(std::string_view key, int* index) {
    for (const ProfileField& field : ProfileFields()) {
        int n = 0;
        if (MatchKey(field.key, key, n)) {
            int first = field.key.find('[') != std::string::npos ? 1 : 0;
            // A key with a fitting pattern but a number outside the range is treated as unknown:
            // "AlarmZones/AlarmZone[0]/Min" and "Limits/Min3" give nothing, while "Limits/Min0" is
            // found.
            if (field.max_index > 0 && (n < first || n > field.max_index)) {
                return nullptr;
            }
            if (index != nullptr) {
                *index = n;
            }
            return &field;
        }
    }
    return nullptr;
}

const char* FieldGroupTitle(FieldGroup group) {
    switch (group) {
        case FieldGroup::kMeasurement:
            return "Measurement";
        case FieldGroup::kAlarm:
            return "Alarm";
        case FieldGroup::kLimits:
            return "Limits and channel names";
        case FieldGroup::kProbe:
            return "Probe";
        case FieldGroup::kAlarmZones:
            return "Alarm zones";
        case FieldGroup::kSimulation:
            return "Core-temperature simulation";
        case FieldGroup::kReport:
            return "Report texts and settings";
        case FieldGroup::kFileTransfer:
            break;
    }
    return "File transfer";
}

std::string ManualKeyName(const std::string& key) {
    std::string name = key;
    if (size_t hash = name.find('#'); hash != std::string::npos) {
        name.replace(hash, 1, "N");
    }
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) {
        --digits;
    }
    if (digits < name.size()) {
        name.replace(digits, std::string::npos, "N");
    }
    return name;
}

// Turns the stored LoggerType code into the bit used in ProfileField::models. An unknown type
// gives 0, which shares no bit with any row.
int ModelMask(int32_t logger_type) {
    switch (logger_type) {
        case kLoggerTypeKlv20:
            return kModelKlv20;
        case kLoggerTypeKlv21:
            return kModelKlv21;
        case kLoggerTypeKlv23:
            return kModelKlv23;
        default:
            return 0;
    }
}

std::optional<uint32_t> ParseDuration(std::string_view text) {
    uint32_t count = 0;
    uint32_t unit = 0;
    if (!SplitDuration(text, count, unit)) {
        return std::nullopt;
    }
    // The unit sits above the 14 bits of the count. 15 with unit 2 gives 2 * 16384 + 15 = 32783,
    // the same layout PackFieldValue writes for a kDuration field. A count of 0 is accepted here.
    return (unit << 14) | count;
}

std::string FormatDuration(uint32_t packed) {
    return std::to_string(PackedDurationCount(packed)) + " " + UnitName(PackedDurationUnit(packed));
}

bool PackFieldValue(const ProfileField& field, std::string_view key, std::string_view value,
                    std::vector<FieldWrite>& writes, std::string& error) {
    const std::string k(key);
    // Echoed in the reason: its start only when it is long.
    const std::string typed = EchoedValue(value);
    auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    switch (field.kind) {
        case FieldKind::kText:
            writes.push_back({k, std::string(value)});
            return true;
        case FieldKind::kFlag: {
            std::string flag = Lower(Trim(value));
            if (flag == "1" || flag == "yes" || flag == "on" || flag == "true") {
                writes.push_back({k, "1"});
            } else if (flag == "0" || flag == "no" || flag == "off" || flag == "false") {
                writes.push_back({k, "0"});
            } else {
                return fail("not a flag: '" + typed + "'; use 1 or 0 (yes/no, on/off)");
            }
            return true;
        }
        case FieldKind::kChoice: {
            const FieldChoice* choice = FindChoice(field, value);
            if (choice == nullptr) {
                return fail("not one of " + ChoiceNames(field) + ": '" + typed + "'");
            }
            writes.push_back({k, std::to_string(choice->code)});
            return true;
        }
        case FieldKind::kInteger: {
            std::optional<int64_t> number = ParseInteger(value);
            if (!number || *number < field.min || *number > field.max) {
                return fail("not a whole number from " + std::to_string(field.min) + " to " +
                            std::to_string(field.max) + ": '" + typed + "'");
            }
            writes.push_back({k, std::to_string(*number)});
            return true;
        }
        case FieldKind::kDecimal: {
            std::string_view number = Trim(value);
            if (!IsDecimal(number)) {
                return fail("not a decimal number such as -12.5: '" + typed + "'");
            }
            writes.push_back({k, std::string(number)});
            return true;
        }
        case FieldKind::kDuration:
        case FieldKind::kSplitDuration: {
            uint32_t count = 0;
            uint32_t unit = 0;
            if (!SplitDuration(value, count, unit) || count < field.min || count > field.max) {
                return fail("not a duration of " + std::to_string(field.min) + " to " +
                            std::to_string(field.max) + " s, min or h: '" + typed + "'");
            }
            if (field.kind == FieldKind::kDuration) {
                writes.push_back({k, std::to_string((unit << 14) | count)});
            } else {
                writes.push_back({k, std::to_string(count)});
                writes.push_back({field.unit_key, std::to_string(unit)});
            }
            return true;
        }
        case FieldKind::kTime: {
            std::optional<int64_t> seconds = ParseLocalTime(value);
            if (!seconds || *seconds < 0 || *seconds > 2147483647LL) {
                return fail(std::string("not a date and time ") + kTimeForm +
                            " from 1970 to 2038: '" + typed + "'");
            }
            writes.push_back({k, std::to_string(*seconds)});
            return true;
        }
        case FieldKind::kPassword:
            if (!Trim(value).empty()) {
                return fail(
                    "a password is never typed on the command line; use "
                    "--set-password-file FILE (an empty value removes it)");
            }
            writes.push_back({k, ""});
            return true;
    }
    return fail("cannot be set");
}

// Turns stored text into what a user would type. Only kSplitDuration uses unit_stored, the text of
// its unit key. Integers, decimals and plain text come back unchanged.
std::string FieldMeaning(const ProfileField& field, std::string_view stored,
                         std::string_view unit_stored) {
    std::string text(stored);
    switch (field.kind) {
        case FieldKind::kFlag:
            return ParseCInt(text) != 0 ? "1" : "0";
        case FieldKind::kChoice: {
            // A stored code that is no number or not in the list is shown as it stands, so an
            // unknown value stays visible.
            std::optional<int64_t> code = ParseInteger(stored);
            for (const FieldChoice& choice : field.choices) {
                if (code && choice.code == *code) {
                    return choice.name;
                }
            }
            return text;
        }
        case FieldKind::kDuration:
            return FormatDuration(static_cast<uint32_t>(ParseCInt(text)));
        case FieldKind::kSplitDuration:
            // The mask limits the count to the same bits a packed duration has. The unit comes
            // from the other key, and an unknown one shows as "?".
            return std::to_string(ParseCInt(text) & kDurationCountMask) + " " +
                   UnitName(static_cast<uint32_t>(ParseCInt(std::string(unit_stored))));
        case FieldKind::kTime:
            return FormatLocalTime(ParseCInt(text));
        case FieldKind::kPassword:
            // Returns nothing whatever is stored, so the digest does not appear where field values
            // are listed.
            return {};
        default:
            return text;
    }
}

std::string PasswordDigest(const std::string& password) {
    // No password stays empty text instead of becoming the digest of an empty string, which
    // matches the empty value PackFieldValue writes to remove one.
    return password.empty() ? std::string() : Md5Hex(password);
}

// Returns the name with its parentheses, so 345 gives "(GMT+05:45)". An offset that is not in the
// table gives "?"; there is no rounding to the nearest zone.
std::string TimeZoneName(int32_t minutes) {
    for (const ZoneRow& zone : kTimeZones) {
        if (zone.minutes == minutes) {
            return zone.name;
        }
    }
    return "?";
}

// Looks only at kLanguages, so the code 0, which the choices call "none", also gives "unknown
// language". A caller that wants to show "none" has to test for 0 first.
std::string LanguageName(int32_t language) {
    for (const LanguageRow& row : kLanguages) {
        if (row.id == language) {
            return row.name;
        }
    }
    return "unknown language";
}

}  // namespace morvane
