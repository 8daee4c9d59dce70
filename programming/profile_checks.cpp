#include "programming/profile_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "logger_files/folder_files.h"
#include "logger_files/language_package.h"
#include "logger_files/layout_file.h"
#include "profiles/c_number.h"
#include "profiles/exact_decimal.h"
#include "profiles/profile_fields.h"
#include "programming/logger_image.h"
#include "programming/program_logger.h"
#include "programming/resource_choice.h"

#include "logger_files/profile_faults.h"
#include "logger_files/simulation_block.h"
#include "programming/programming_codes.h"
#include "programming/report_items.h"

namespace morvane {

namespace {

// Whether the tenths sent for a value fit the logger's field.
bool FitsTenths(const std::string& text, float value, bool fahrenheit, int32_t low, int32_t high) {
    std::optional<double> tenths = ProfileTenths(text, value, fahrenheit);
    // The range is tested on the double, before any narrowing to an integer. For a 16-bit field
    // 3276.7 gives 32767 and fits, while 3276.8 gives 32768 and does not. A value without tenths
    // (not finite) fails too.
    return tenths && *tenths >= low && *tenths <= high;
}

bool IsControl(char c) {
    // Without the cast a signed char would make bytes from 0x80 up negative, and thus below 0x20:
    // an umlaut such as 0xE4 would count as a control character.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), IsControl);
}

// Numbers that must be finite and fit the logger's fields, and sizes of the
// texts that go out with a length prefix.
void AddValueFaults(const Profile& profile, std::vector<ProfileFault>& faults) {
    if (profile.logger_type != kLoggerTypeKlv20 && profile.logger_type != kLoggerTypeKlv21 &&
        profile.logger_type != kLoggerTypeKlv23) {
        faults.push_back(
            {kCodeUnknownLoggerType, "LoggerType", std::to_string(profile.logger_type)});
    }
    if (profile.temp_unit != kTempUnitCelsius && profile.temp_unit != kTempUnitFahrenheit) {
        faults.push_back({kCodeTempUnitInvalid, "TempUnit", std::to_string(profile.temp_unit)});
    }
    bool fahrenheit = profile.IsFahrenheit();
    constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
    for (size_t n = 0; n < profile.limits.size(); ++n) {
        const ChannelLimit& limit = profile.limits[n];
        bool min_fits = FitsTenths(limit.min_text, limit.min, fahrenheit, kMin32, kMax32);
        bool max_fits = FitsTenths(limit.max_text, limit.max, fahrenheit, kMin32, kMax32);
        if (!min_fits) {
            faults.push_back({kCodeLimitInvalid, "Limits/Min" + std::to_string(n),
                              DecimalSource(limit.min_text, limit.min)});
        }
        if (!max_fits) {
            faults.push_back({kCodeLimitInvalid, "Limits/Max" + std::to_string(n),
                              DecimalSource(limit.max_text, limit.max)});
        }
        if (min_fits && max_fits &&
            ParseCDouble(DecimalSource(limit.min_text, limit.min)) >
                ParseCDouble(DecimalSource(limit.max_text, limit.max))) {
            faults.push_back({kCodeMinAboveMax, "Limits/Min" + std::to_string(n),
                              DecimalSource(limit.min_text, limit.min)});
        }
        if (limit.channel_name.size() > kChannelNameMaxBytes) {
            faults.push_back({kCodeChannelNameTooLong, "Limits/ChannelName" + std::to_string(n),
                              limit.channel_name});
        }
    }
    constexpr int32_t kMin16 = std::numeric_limits<int16_t>::min();
    constexpr int32_t kMax16 = std::numeric_limits<int16_t>::max();
    bool convert_scale = ScaleIsConverted(profile);
    const std::pair<const char*, std::pair<const std::string*, float>> scales[] = {
        {"Limits/ScaleMin", {&profile.scale_min_text, profile.scale_min}},
        {"Limits/ScaleMax", {&profile.scale_max_text, profile.scale_max}},
        {"Limits/ScaleMinHum", {&profile.scale_min_hum_text, profile.scale_min_hum}},
        {"Limits/ScaleMaxHum", {&profile.scale_max_hum_text, profile.scale_max_hum}},
    };
    for (size_t k = 0; k < 4; ++k) {
        bool convert = k < 2 && convert_scale;
        if (!FitsTenths(*scales[k].second.first, scales[k].second.second, convert, kMin16,
                        kMax16)) {
            faults.push_back({kCodeScaleInvalid, scales[k].first,
                              DecimalSource(*scales[k].second.first, scales[k].second.second)});
        }
    }
    if (profile.logger_type == kLoggerTypeKlv21 &&
        !FitsTenths(profile.activation_energy_text, profile.activation_energy, false, kMin32,
                    kMax32)) {
        faults.push_back(
            {kCodeActivationEnergyInvalid, "ActivationEnergy",
             DecimalSource(profile.activation_energy_text, profile.activation_energy)});
    }
    if (profile.report_title.bytes.size() > kReportTitleMaxBytes) {
        faults.push_back({kCodeReportTitleTooLong, "ReportTitle", profile.report_title.bytes});
    }
    size_t user_text = profile.user_text[0].bytes.size();
    if (profile.logger_type == kLoggerTypeKlv21) {
        user_text = 0;
        for (const Cp1252Text& line : profile.user_text) {
            user_text += line.bytes.size() + 1;  // each line ends with a line feed
        }
    }
    if (user_text > kUserTextMaxBytes) {
        faults.push_back({kCodeUserTextTooLong, "UserText", profile.user_text[0].bytes});
    }
    if (profile.logger_password.size() > kLoggerPasswordMaxBytes) {
        faults.push_back({kCodeLoggerPasswordTooLong, "LoggerPassword", {}});  // never shown
    }
}

// Texts with control characters (an escape sequence would reach the terminal
// and the logger's display) and texts a UTF-8 file wrote in characters
// Windows-1252 cannot hold.
void AddTextFaults(const Profile& profile, std::vector<ProfileFault>& faults) {
    // Every text key of the key table, each entry of a numbered one.
    for (const ProfileField& field : ProfileFields()) {
        if (field.text == nullptr) {
            continue;
        }
        const size_t hash = field.key.find('#');
        const int first = field.key.find('[') != std::string::npos ? 1 : 0;
        for (int n = first;; ++n) {
            const std::string* text = field.text(profile, n);
            if (text == nullptr) {
                break;
            }
            if (HasControl(*text)) {
                std::string key = field.key;
                if (hash != std::string::npos) {
                    key.replace(hash, 1, std::to_string(n));
                }
                faults.push_back(
                    {kCodeControlCharacters, key, field.kind == FieldKind::kPassword ? "" : *text});
            }
            if (hash == std::string::npos) {
                break;
            }
        }
    }
    for (const std::string& field : profile.unconvertible_fields) {
        faults.push_back({kCodeNotWindows1252, field});
    }
}

std::string ZoneKey(size_t zone, const char* field) {
    return "AlarmZones/AlarmZone[" + std::to_string(zone + 1) + "]/" + field;
}

// An alarm zone's values against the fields of the logger's zone entry:
// they go out in one byte, 16 bits, or as tenths in 16 bits, and a value
// that does not fit would reach the logger wrapped (Min 4000 as -2553.6).
void AddAlarmZoneFaults(const Profile& profile, std::vector<ProfileFault>& faults) {
    if (profile.logger_type != kLoggerTypeKlv21 ||
        profile.alarm_zone_channel == kNoAlarmZoneChannel) {
        return;  // no zone is sent
    }
    if (profile.alarm_zone_channel > profile.GetChannelCount()) {
        faults.push_back(
            {kCodeAlarmZoneChannelInvalid, "AlarmZoneChannel",
             std::to_string(profile.alarm_zone_channel),
             "the alarm zones refer to channel " + std::to_string(profile.alarm_zone_channel) +
                 ", but the profile measures " + std::to_string(profile.GetChannelCount())});
    }
    for (size_t k = 0; k < profile.alarm_zones.size(); ++k) {
        const AlarmZone& z = profile.alarm_zones[k];
        // The counts of a zone, held to the range of the key table: what the
        // logger keeps of them. Min and Max are bounds, checked below.
        const int zone = static_cast<int>(k) + 1;
        for (const ProfileField& field : ProfileFields()) {
            const std::optional<int64_t> value =
                field.number != nullptr ? field.number(profile, zone) : std::nullopt;
            if (!value || field.max > kZoneWordMax ||
                (*value >= field.min && *value <= field.max)) {
                continue;
            }
            const std::string name = field.key.substr(field.key.rfind('/') + 1);
            faults.push_back({kCodeAlarmZoneValueInvalid, ZoneKey(k, name.c_str()),
                              std::to_string(*value),
                              name + " takes " + std::to_string(field.min) + " to " +
                                  std::to_string(field.max) + " (the logger keeps " +
                                  (field.max == kZoneByteMax ? "one byte" : "16 bits") + ")"});
        }
        const bool min_bounded = z.min != kZoneNoLowerBound;
        const bool max_bounded = z.max != kZoneNoUpperBound;
        auto bound_fits = [](int32_t value) {
            return value >= kZoneBoundLowest && value <= kZoneBoundHighest;
        };
        const std::string range = std::to_string(kZoneBoundLowest) + " to " +
                                  std::to_string(kZoneBoundHighest) +
                                  " whole degrees (the logger keeps tenths in 16 bits; ";
        if (min_bounded && !bound_fits(z.min)) {
            faults.push_back(
                {kCodeAlarmZoneValueInvalid, ZoneKey(k, "Min"), std::to_string(z.min),
                 "Min takes " + range + std::to_string(kZoneNoLowerBound) + ": no lower bound)"});
        }
        if (max_bounded && !bound_fits(z.max)) {
            faults.push_back(
                {kCodeAlarmZoneValueInvalid, ZoneKey(k, "Max"), std::to_string(z.max),
                 "Max takes " + range + std::to_string(kZoneNoUpperBound) + ": no upper bound)"});
        }
        if (min_bounded && max_bounded && bound_fits(z.min) && bound_fits(z.max) && z.min > z.max) {
            faults.push_back({kCodeAlarmZoneMinAboveMax, ZoneKey(k, "Min"), std::to_string(z.min),
                              "zone " + std::to_string(k + 1) + "'s Min " + std::to_string(z.min) +
                                  " is above its Max " + std::to_string(z.max)});
        }
    }
}

double DecimalValue(const std::string& text, float value) {
    return ParseCDouble(DecimalSource(text, value));
}

// Settings that contradict each other or the model, and values the logger
// would keep other than written.
void AddContradictionFaults(const Profile& profile, std::vector<ProfileFault>& faults) {
    const int channels = profile.GetChannelCount();
    for (size_t n = static_cast<size_t>(std::max(channels, 0)); n < profile.limits.size(); ++n) {
        faults.push_back({kCodeLimitsBeyondChannels, "Limits/Min" + std::to_string(n),
                          DecimalSource(profile.limits[n].min_text, profile.limits[n].min),
                          "limits for channel " + std::to_string(n + 1) +
                              ", but the profile measures " + std::to_string(channels) +
                              " (remove them with --remove Limits/Min" + std::to_string(n) + ")"});
    }
    if (profile.logger_type == kLoggerTypeKlv23 && profile.external_sensor) {
        faults.push_back({kCodeModelHasNoProbe, "ExternalSensor", "1",
                          "a KLV23 has no probe: set ExternalSensor to 0"});
    }
    // Tenths only: "27.09" would show 27.09 and reach the logger as 27.0.
    for (size_t n = 0; n < profile.limits.size(); ++n) {
        const ChannelLimit& limit = profile.limits[n];
        const std::pair<const char*, const std::string*> ends[] = {{"Limits/Min", &limit.min_text},
                                                                   {"Limits/Max", &limit.max_text}};
        for (const auto& [key, text] : ends) {
            if (!IsWholeTenths(*text)) {
                faults.push_back({kCodeFinerThanTenth, key + std::to_string(n), *text,
                                  "finer than a tenth: the logger keeps tenths only"});
            }
        }
    }
    const std::pair<const char*, const std::string*> scale_texts[] = {
        {"Limits/ScaleMin", &profile.scale_min_text},
        {"Limits/ScaleMax", &profile.scale_max_text},
        {"Limits/ScaleMinHum", &profile.scale_min_hum_text},
        {"Limits/ScaleMaxHum", &profile.scale_max_hum_text},
    };
    for (const auto& [key, text] : scale_texts) {
        if (!IsWholeTenths(*text)) {
            faults.push_back({kCodeFinerThanTenth, key, *text,
                              "finer than a tenth: the report's scale is kept in tenths only"});
        }
    }
    if (DecimalValue(profile.scale_min_text, profile.scale_min) >
        DecimalValue(profile.scale_max_text, profile.scale_max)) {
        faults.push_back({kCodeScaleMinAboveMax, "Limits/ScaleMin",
                          DecimalSource(profile.scale_min_text, profile.scale_min)});
    }
    if (DecimalValue(profile.scale_min_hum_text, profile.scale_min_hum) >
        DecimalValue(profile.scale_max_hum_text, profile.scale_max_hum)) {
        faults.push_back({kCodeScaleMinAboveMax, "Limits/ScaleMinHum",
                          DecimalSource(profile.scale_min_hum_text, profile.scale_min_hum),
                          "ScaleMinHum is above ScaleMaxHum"});
    }
    if (profile.start_mode == kStartModeStartStop && profile.stop < profile.start) {
        faults.push_back({kCodeStopBeforeStart, "Stop", std::to_string(profile.stop)});
    }
    if (profile.logger_type == kLoggerTypeKlv21) {
        const double energy =
            DecimalValue(profile.activation_energy_text, profile.activation_energy);
        if (std::isfinite(energy) && energy <= 0) {
            faults.push_back(
                {kCodeActivationEnergyInvalid, "ActivationEnergy",
                 DecimalSource(profile.activation_energy_text, profile.activation_energy),
                 "the activation energy must be above 0 kJ/mol"});
        }
    }
    if (profile.logger_type == kLoggerTypeKlv21 && profile.cts.active) {
        if (profile.cts.product_string.size() > kProductStringMaxBytes) {
            faults.push_back({kCodeTextTooLongForLogger, "Cts/ProductString",
                              profile.cts.product_string,
                              "the logger keeps " + std::to_string(kProductStringMaxBytes) +
                                  " bytes of the product name"});
        }
        for (size_t k = 0; k < profile.cts.entries.size(); ++k) {
            if (profile.cts.entries[k].display_length > kSimulationDisplayMaxBytes) {
                faults.push_back({kCodeTextTooLongForLogger,
                                  "Cts/SimulationEntry[" + std::to_string(k + 1) + "]/Display",
                                  {},
                                  "the logger keeps " + std::to_string(kSimulationDisplayMaxBytes) +
                                      " bytes of an entry's display text"});
            }
        }
    }
}

}  // namespace

std::vector<int32_t> FindProfileFaults(const Profile& profile,
                                       std::optional<uint32_t> firmware_number) {
    std::vector<int32_t> codes;
    // Codes keep the order of the details, and a code appears once per faulty field, so it can
    // repeat.
    for (const ProfileFault& fault : FindProfileFaultDetails(profile, firmware_number)) {
        codes.push_back(fault.code);
    }
    return codes;
}

std::vector<ProfileFault> FindProfileFaultDetails(const Profile& profile,
                                                  std::optional<uint32_t> firmware_number) {
    std::vector<ProfileFault> details;
    AddValueFaults(profile, details);
    // Each fault names the field an editor shows it at, and its value.
    std::vector<ProfileFault>& faults = details;
    // The alarm-delay word divides the delay by the interval count.
    if ((profile.alarm_delay & kAlarmActiveBit) != 0 &&
        PackedDurationCount(profile.interval) == 0) {
        faults.push_back({kCodeAlarmIntervalZero, "Interval", std::to_string(profile.interval)});
    }
    // Both report-settings faults, in the order of the item's fields.
    Profile id_only = profile;
    id_only.file_name_template.bytes.clear();
    if (int32_t fault = CheckReportSettings(id_only); fault != 0) {
        faults.push_back({fault, "ID", profile.id.bytes});
    }
    Profile name_only = profile;
    name_only.id.bytes.clear();
    if (int32_t fault = CheckReportSettings(name_only); fault != 0) {
        faults.push_back({fault, "FileNameTemplate", profile.file_name_template.bytes});
    }
    bool klv21 = profile.logger_type == kLoggerTypeKlv21;
    if (klv21 && profile.cts.active &&
        firmware_number.value_or(kSimulationBlockMinFirmware) >= kSimulationBlockMinFirmware) {
        if (int32_t fault = CheckSimulationBlock(profile.cts); fault != 0) {
            faults.push_back({fault, "Cts/SimulationEntries"});
        }
    }
    if (klv21 && profile.alarm_zone_channel != 0xFF &&
        profile.alarm_zones.size() > kMaxAlarmZones) {
        faults.push_back(
            {kCodeTooManyAlarmZones, "AlarmZones", std::to_string(profile.alarm_zones.size())});
    }
    if (profile.programmed_by.bytes.size() > kProgrammedByMaxBytes) {
        faults.push_back({kCodeProgrammedByTooLong, "ProgrammedBy", profile.programmed_by.bytes});
    }
    AddAlarmZoneFaults(profile, details);
    AddContradictionFaults(profile, details);
    AddTextFaults(profile, details);
    return details;
}

int32_t CheckProfile(const Profile& profile, uint32_t firmware_number) {
    std::vector<int32_t> faults = FindProfileFaults(profile, firmware_number);
    // The first fault in list order wins: a bad temperature unit is returned ahead of an overlong
    // ProgrammedBy. 0 means that there is none.
    return faults.empty() ? 0 : faults.front();
}

namespace {

bool Readable(const std::string& path) {
    std::vector<uint8_t> bytes;
    // The file is read to its end and the bytes dropped, which also catches a file that opens but
    // cannot be read. An empty path is unreadable without a disk access.
    return !path.empty() && ReadWholeFile(path, bytes) == FileReadStatus::kOk;
}

bool LanguageReadable(const LanguagePackage& package) {
    if (!Readable(package.path)) {
        return false;
    }
    // A package with font files needs both companions; one missing makes the whole package
    // unreadable.
    return !package.has_font_files || (Readable(FindCompanionFile(package.path, ".fnt")) &&
                                       Readable(FindCompanionFile(package.path, ".crt")));
}

}  // namespace

// Reads every package and layout in full, so a caller with many profiles should take this result
// once and pass it to the overload below.
FolderResources FindFolderResources(const std::string& folder) {
    FolderResources found;
    for (const LanguagePackage& package : ListLanguagePackages(folder)) {
        // Unreadable packages stay in the list with their flag false, which lets the warnings tell
        // a damaged package from an absent one.
        found.languages.push_back({package.language_id, LanguageReadable(package)});
    }
    for (const LayoutFile& layout : ListLayoutFiles(folder)) {
        found.layouts.push_back({ProfileLayoutName(layout), Readable(layout.path)});
    }
    return found;
}

std::vector<ProfileFault> FindResourceWarnings(const Profile& profile, const std::string& folder) {
    // Scans the folder anew on each call.
    return FindResourceWarnings(profile, FindFolderResources(folder));
}

std::vector<ProfileFault> FindResourceWarnings(const Profile& profile,
                                               const FolderResources& found) {
    std::vector<ProfileFault> warnings;
    // Language 0 (neutral) names no package.
    if (profile.language != 0) {
        bool readable = false;
        bool named = false;  // some package is of the language, readable or not
        for (const FoundLanguage& package : found.languages) {
            named = named || package.language == profile.language;
            // One readable package is enough: if two serve the language and one is damaged, there
            // is no warning.
            readable = readable || (package.language == profile.language && package.readable);
        }
        if (!readable) {
            std::string value = std::to_string(profile.language);
            // The extra text is given only if no package has the language. Where one exists but
            // cannot be read it stays empty, and the code speaks for itself.
            warnings.push_back(
                {kCodeLanguageUnreadable, "Language", value,
                 named ? std::string() : "no language package for language " + value});
        }
    }
    // An empty name selects no layout, so there is nothing to look for. Otherwise the rule is the
    // one for languages, with names compared exactly, including case.
    if (!profile.layout.empty()) {
        bool readable = false;
        bool named = false;
        for (const FoundLayout& layout : found.layouts) {
            named = named || layout.name == profile.layout;
            readable = readable || (layout.name == profile.layout && layout.readable);
        }
        if (!readable) {
            warnings.push_back(
                {kCodeLayoutUnreadable, "Layout", profile.layout,
                 named ? std::string() : "no layout named \"" + profile.layout + "\""});
        }
    }
    return warnings;
}

}  // namespace morvane
