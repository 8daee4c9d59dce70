#include "profiles/profile_fields.h"

#include <cctype>
#include <charconv>
#include <ctime>
#include <mutex>

#include "base/digest_hex.h"
#include "base/protocol_constants.h"
#include "base/terminal_text.h"
#include "base/zone_lock.h"
#include "profiles/c_number.h"
#include "profiles/profile.h"

namespace morvane {

namespace {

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

struct LanguageRow {
    int32_t id;
    const char* name;
};

constexpr LanguageRow kLanguages[] = {
    {4, "Chinese"}, {5, "Czech"},    {7, "German"},    {9, "English"}, {10, "Spanish"},
    {12, "French"}, {16, "Italian"}, {17, "Japanese"}, {19, "Dutch"},
};

constexpr uint32_t kMaxDurationCount = kDurationCountMask;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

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
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "-12.5", "3", "0.25": a sign, digits, optionally a point and digits.
bool IsDecimal(std::string_view text) {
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
    return digits > 0 && digits <= 12 && i == text.size();
}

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
    text = Trim(text);
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
        ++digits;
    }
    std::optional<int64_t> number = ParseInteger(text.substr(0, digits));
    std::optional<uint32_t> parsed_unit = ParseUnit(text.substr(digits));
    if (digits == 0 || !number || !parsed_unit || *number > kMaxDurationCount ||
        text.substr(digits).find_first_not_of(" \t") == std::string_view::npos) {
        return false;
    }
    count = static_cast<uint32_t>(*number);
    unit = *parsed_unit;
    return true;
}

const char kTimeForm[] = "YYYY-MM-DD HH:MM[:SS]";

std::optional<int64_t> ParseLocalTime(std::string_view text) {
    std::string t(Trim(text));
    std::tm tm{};
    // Fixed fields: digits of the given widths between the given separators.
    auto number = [&t](size_t at, size_t width, int& out) {
        if (at + width > t.size()) {
            return false;
        }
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
    bool date = number(0, 4, year) && separator(4, '-') && number(5, 2, month) &&
                separator(7, '-') && number(8, 2, day) && separator(10, ' ') &&
                number(11, 2, hour) && separator(13, ':') && number(14, 2, minute);
    bool seconds = t.size() == 19 && separator(16, ':') && number(17, 2, second);
    if (!date || (t.size() != 16 && !seconds)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    std::lock_guard lock(CLibraryZoneMutex());
    std::time_t value = std::mktime(&tm);
    if (value == static_cast<std::time_t>(-1) || tm.tm_mday != day) {
        return std::nullopt;  // no such day ("2025-02-30")
    }
    return static_cast<int64_t>(value);
}

std::string FormatLocalTime(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    {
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

std::vector<FieldChoice> TimeZoneChoices() {
    std::vector<FieldChoice> choices;
    for (const ZoneRow& zone : kTimeZones) {
        std::string name(zone.name);
        choices.push_back({zone.minutes, name.substr(1, name.size() - 2), name});
    }
    return choices;
}

std::vector<FieldChoice> LanguageChoices() {
    std::vector<FieldChoice> choices = {{0, "none", "no language package"}};
    for (const LanguageRow& language : kLanguages) {
        choices.push_back({language.id, Lower(language.name), language.name});
    }
    return choices;
}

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

ProfileField Indexed(ProfileField field, int max_index) {
    field.max_index = max_index;
    return field;
}

std::vector<ProfileField> BuildFields() {
    using G = FieldGroup;
    using K = FieldKind;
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
    f.push_back(Field("Name", K::kText, G::kMeasurement, kModelAll,
                      "name of the profile in the list of configurations"));
    f.push_back(Field("Remark", K::kText, G::kMeasurement, kModelAll,
                      "remark shown as the tool tip of the list entry"));
    f.push_back(Choice("LoggerType", G::kMeasurement, kModelAll, "logger model",
                       Choices({{kLoggerTypeKlv20, "klv20", "KLV20"},
                                {kLoggerTypeKlv21, "klv21", "KLV21"},
                                {kLoggerTypeKlv23, "klv23", "KLV23"}})));
    f.push_back(Field("ProgrammedBy", K::kText, G::kMeasurement, kModelAll,
                      "operator name written to the logger (32 bytes at most)"));
    f.push_back(Choice("StartMode", G::kMeasurement, kModelAll, "how the measurement starts",
                       Choices({{0, "endless", "endless"},
                                {1, "at-start", "Measure upon starttime"},
                                {2, "immediately", "Start immediately until end of memory"},
                                {3, "start-stop", "Start/Stopp"},
                                {255, "key", "Start upon key pressed"}})));
    f.push_back(Field("Interval", K::kDuration, G::kMeasurement, kModelAll,
                      "measurement interval: a count of 1 to 16383 and s, min or h"));
    f.back().min = 1;
    f.back().max = kMaxDurationCount;
    f.push_back(
        Field("Start", K::kTime, G::kMeasurement, kModelAll,
              std::string("start time (StartMode at-start, start-stop), local time ") + kTimeForm));
    f.push_back(Field("Stop", K::kTime, G::kMeasurement, kModelAll,
                      std::string("stop time (StartMode start-stop), local time ") + kTimeForm));
    f.push_back(Choice("StopType", G::kMeasurement, k2021, "how the measurement stops",
                       Choices({{0, "none", "None"},
                                {1, "key", "After keypress"},
                                {2, "pdf", "After PDF-generation"}})));
    f.push_back(Integer("StartDelay", G::kMeasurement, kModelAll,
                        "delay before the measurement starts, in minutes", 0, 65535));
    f.push_back(Field("StartOnce", K::kFlag, G::kMeasurement, kModelAll,
                      "start by key press allowed only once"));
    f.push_back(Field("EnableDisplay", K::kFlag, G::kMeasurement, k2021, "logger display on"));
    f.push_back(Choice("TempUnit", G::kMeasurement, kModelAll,
                       "temperature unit of limits and scale",
                       Choices({{1, "celsius",
                                 "\xC2\xB0"
                                 "Celsius"},
                                {2, "fahrenheit",
                                 "\xC2\xB0"
                                 "Fahrenheit"}})));
    f.push_back(Field("MaxMeasTimeEnabled", K::kFlag, G::kMeasurement, kModelAll,
                      "the maximum measurement time applies"));
    ProfileField max_time = Field("MaxMeasTime", K::kSplitDuration, G::kMeasurement, kModelAll,
                                  "maximum measurement time: a count of 0 to 16383 and s, min "
                                  "or h (sets MaxMeasTimeType too)");
    max_time.min = 0;
    max_time.max = kMaxDurationCount;
    max_time.unit_key = "MaxMeasTimeType";
    f.push_back(max_time);
    f.push_back(
        Choice("MaxMeasTimeType", G::kMeasurement, kModelAll, "unit of MaxMeasTime",
               Choices({{1, "s", "Second(s)"}, {2, "min", "Minute(s)"}, {3, "h", "Hour(s)"}})));

    f.push_back(Field("AlarmActive", K::kFlag, G::kAlarm, kModelAll, "alarm on"));
    f.push_back(Integer("AlarmDelay", G::kAlarm, kModelAll,
                        "alarm delay, counted in the unit of Interval", 0, 0x7FFF));
    f.push_back(Field("AlarmLed", K::kFlag, G::kAlarm, kModelAll, "alarm LED on"));
    f.push_back(Field("EnableAlarmPause", K::kFlag, G::kAlarm, k2021,
                      "the alarm can be switched off and on by key press"));

    f.push_back(Indexed(Field("Limits/Min#", K::kDecimal, G::kLimits, kModelAll,
                              "lower alarm limit of channel #+1, in TempUnit (humidity in %rH)"),
                        kLastChannel));
    f.push_back(Indexed(Field("Limits/Max#", K::kDecimal, G::kLimits, kModelAll,
                              "upper alarm limit of channel #+1"),
                        kLastChannel));
    f.push_back(Indexed(
        Field("Limits/ChannelName#", K::kText, G::kLimits, kModelAll, "name of channel #+1"),
        kLastChannel));
    f.push_back(Field("Limits/ScaleMin", K::kDecimal, G::kLimits, kModelAll,
                      "lower end of the report's temperature axis (0 with ScaleMax 0: "
                      "automatic)"));
    f.push_back(Field("Limits/ScaleMax", K::kDecimal, G::kLimits, kModelAll,
                      "upper end of the report's temperature axis"));
    f.push_back(Field("Limits/ScaleMinHum", K::kDecimal, G::kLimits, kModelAll,
                      "lower end of the humidity axis in %rH (0 with ScaleMaxHum 0: automatic)"));
    f.push_back(Field("Limits/ScaleMaxHum", K::kDecimal, G::kLimits, kModelAll,
                      "upper end of the humidity axis in %rH"));

    f.push_back(Field("ExternalSensor", K::kFlag, G::kProbe, k2021, "a probe is attached"));
    f.push_back(Choice("SensorType", G::kProbe, k2021, "the probe",
                       Choices({{0, "none", "None"},
                                {kSensorSka10, "ska10", "SKA 10"},
                                {kSensorSkb12, "skb12", "SKB 12"},
                                {kSensorSkb15, "skb15", "SKB 15"},
                                {kSensorSkb21, "skb21", "SKB 21"},
                                {kSensorSkd30, "skd30", "SKD 30"},
                                {kSensorSkd40, "skd40", "SKD 40"}})));
    f.push_back(Field("InternalSensor", K::kFlag, G::kProbe, k2021,
                      "the internal channel is used besides the probe"));

    f.push_back(Integer("AlarmZoneChannel", G::kAlarmZones, k21,
                        "channel the alarm zones refer to (255: none)", 0, 255));
    // Min and Max take the whole range here: the profile checks say which
    // values the logger keeps, for the file as for what is typed.
    struct ZoneKey {
        const char* key;
        const char* meaning;
        int64_t min;
        int64_t max;
    };
    const ZoneKey zone_keys[] = {
        {"Event", "event code of zone # (0 to 255)", 0, kZoneByteMax},
        {"Min", "lower bound of zone # in whole degrees, -3276 to 3276 (32768: none)",
         -2147483647LL - 1, 2147483647LL},
        {"Max", "upper bound of zone # in whole degrees, -3276 to 3276 (32767: none)",
         -2147483647LL - 1, 2147483647LL},
        {"Leds", "LED setting of zone # (0 to 255)", 0, kZoneByteMax},
        {"Delay", "delay of zone # (0 to 65535)", 0, kZoneWordMax},
        {"MaxExceedings", "exceedings allowed in zone # (0 to 65535)", 0, kZoneWordMax},
        {"Zone", "number of zone # (0 to 255)", 0, kZoneByteMax},
    };
    for (const ZoneKey& zone : zone_keys) {
        f.push_back(Indexed(Integer(std::string("AlarmZones/AlarmZone[#]/") + zone.key,
                                    G::kAlarmZones, k21, zone.meaning, zone.min, zone.max),
                            kLastAlarmZone));
    }

    f.push_back(
        Field("Cts/Active", K::kFlag, G::kSimulation, k21, "core-temperature simulation on"));
    f.push_back(Field("Cts/ProductString", K::kText, G::kSimulation, k21,
                      "product name (32 bytes at most)"));
    f.push_back(Field("Cts/FileName", K::kText, G::kSimulation, k21,
                      "name of the simulation file (kept, not used)"));
    f.push_back(Integer("Cts/Version", G::kSimulation, k21, "version of the table", 0, 255));
    f.push_back(Integer("Cts/ProductId", G::kSimulation, k21, "product identifier", 0, 255));
    f.push_back(Integer("Cts/ChannelCount", G::kSimulation, k21, "channel count", 0, 255));
    f.push_back(Integer("Cts/Interval", G::kSimulation, k21, "simulation interval", 0, 65535));
    f.push_back(Integer("Cts/SimulationEntries", G::kSimulation, k21,
                        "number of table entries sent", 0, 255));
    f.push_back(Indexed(Field("Cts/SimulationEntry[#]/Display", K::kText, G::kSimulation, k21,
                              "display text of entry # (4 bytes at most)"),
                        kMaxSimulationEntries));
    f.push_back(Indexed(Field("Cts/SimulationEntry[#]/SimulationCoeffient", K::kDecimal,
                              G::kSimulation, k21, "coefficient of entry #"),
                        kMaxSimulationEntries));
    const char* const entry_keys[][2] = {
        {"SimulationOffset", "offset of entry #"},
        {"MinTemp", "lowest temperature of entry #"},
        {"MaxTemp", "highest temperature of entry #"},
    };
    for (const auto& [key, meaning] : entry_keys) {
        f.push_back(Indexed(Integer(std::string("Cts/SimulationEntry[#]/") + key, G::kSimulation,
                                    k21, meaning, -32768, 32767),
                            kMaxSimulationEntries));
    }

    f.push_back(Field("ReportTitle", K::kText, G::kReport, kModelAll, "title of the PDF report"));
    f.push_back(Field("UserText", K::kText, G::kReport, kModelAll, "report text line"));
    for (int i = 1; i <= 5; ++i) {
        f.push_back(Field("UserText" + std::to_string(i), K::kText, G::kReport, k21,
                          "report text line " + std::to_string(i + 1)));
    }
    f.push_back(Field("FileNameTemplate", K::kText, G::kReport, kModelAll,
                      "report file name with {DATE}, {TIME}, {SERIAL}, {OWNER}, {LOCATION}"));
    f.push_back(
        Choice("DateFormat", G::kReport, kModelAll, "report date format", DateFormatChoices()));
    f.push_back(Choice("TimeFormat", G::kReport, kModelAll, "report time format",
                       Choices({{0, "24h", "24h"}, {1, "12h", "12h (am/pm)"}})));
    f.push_back(
        Choice("TimeZone", G::kReport, kModelAll, "time zone of the logger", TimeZoneChoices()));
    f.push_back(Choice("DecimalSeparator", G::kReport, kModelAll, "report decimal separator",
                       Choices({{'.', ".", "."}, {',', ",", ","}})));
    f.push_back(
        Field("ID", K::kText, G::kReport, k2021, "profile ID (four bytes reach the logger)"));
    f.push_back(Field("ShowIDInDisplay", K::kFlag, G::kReport, k2021,
                      "show the profile ID on the display"));
    f.push_back(Field("ActivationEnergy", K::kDecimal, G::kReport, k21,
                      "activation energy for the mean kinetic temperature, kJ/mol"));
    f.push_back(Choice("Language", G::kReport, kModelAll, "report language", LanguageChoices()));
    f.push_back(Field("Layout", K::kText, G::kReport, kModelAll,
                      "name of the report layout (\"Standard vorrel\" or a layout file's name)"));
    f.push_back(Field("LoggerPassword", K::kPassword, G::kReport, kModelAll,
                      "logger password, stored as its MD5 digest (--set-password-file)"));

    f.push_back(Choice("FileTransfer/FileProcessing", G::kFileTransfer, k23,
                       "what happens to the report",
                       Choices({{kFileProcessingNone, "none", "nothing"},
                                {kFileProcessingMail, "mail", "send by mail"},
                                {kFileProcessingDeliver, "deliver", "deliver to a location"}})));
    f.push_back(Field("FileTransfer/Recipient", K::kText, G::kFileTransfer, k23, "mail recipient"));
    f.push_back(Field("FileTransfer/Subject", K::kText, G::kFileTransfer, k23, "mail subject"));
    f.push_back(
        Field("FileTransfer/Destination", K::kText, G::kFileTransfer, k23, "target location"));
    return f;
}

// Matches a key against a pattern whose '#' stands for a decimal number.
bool MatchKey(std::string_view pattern, std::string_view key, int& index) {
    size_t hash = pattern.find('#');
    if (hash == std::string_view::npos) {
        return pattern == key;
    }
    std::string_view head = pattern.substr(0, hash);
    std::string_view tail = pattern.substr(hash + 1);
    if (key.size() <= head.size() + tail.size() || !key.starts_with(head) || !key.ends_with(tail)) {
        return false;
    }
    std::string_view number = key.substr(head.size(), key.size() - head.size() - tail.size());
    if (number.size() > 3 || (number.size() > 1 && number[0] == '0')) {
        return false;
    }
    std::optional<int64_t> value = ParseInteger(number);
    if (!value || number.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    index = static_cast<int>(*value);
    return true;
}

const FieldChoice* FindChoice(const ProfileField& field, std::string_view value) {
    std::string typed = Lower(Trim(value));
    for (const FieldChoice& choice : field.choices) {
        if (typed == Lower(choice.name) || typed == Lower(choice.meaning)) {
            return &choice;
        }
    }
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

const std::vector<ProfileField>& ProfileFields() {
    static const std::vector<ProfileField> kFields = BuildFields();
    return kFields;
}

const ProfileField* FindProfileField(std::string_view key, int* index) {
    for (const ProfileField& field : ProfileFields()) {
        int n = 0;
        if (MatchKey(field.key, key, n)) {
            int first = field.key.find('[') != std::string::npos ? 1 : 0;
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

std::string FieldMeaning(const ProfileField& field, std::string_view stored,
                         std::string_view unit_stored) {
    std::string text(stored);
    switch (field.kind) {
        case FieldKind::kFlag:
            return ParseCInt(text) != 0 ? "1" : "0";
        case FieldKind::kChoice: {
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
            return std::to_string(ParseCInt(text) & kDurationCountMask) + " " +
                   UnitName(static_cast<uint32_t>(ParseCInt(std::string(unit_stored))));
        case FieldKind::kTime:
            return FormatLocalTime(ParseCInt(text));
        case FieldKind::kPassword:
            return {};
        default:
            return text;
    }
}

std::string PasswordDigest(const std::string& password) {
    return password.empty() ? std::string() : Md5Hex(password);
}

std::string TimeZoneName(int32_t minutes) {
    for (const ZoneRow& zone : kTimeZones) {
        if (zone.minutes == minutes) {
            return zone.name;
        }
    }
    return "?";
}

std::string LanguageName(int32_t language) {
    for (const LanguageRow& row : kLanguages) {
        if (row.id == language) {
            return row.name;
        }
    }
    return "unknown language";
}

}  // namespace morvane
