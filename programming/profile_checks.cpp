/*
 * Finds what is wrong with a profile before anything is sent to a logger. FindProfileFaultDetails
 * gathers the faults of the profile's own values in a fixed order: numbers and sizes, rules that
 * join several fields, then characters in the texts. FindProfileFaults reduces that list to codes,
 * and CheckProfile takes the first of them, so the order of the checks decides which fault is
 * reported. Separately, FindResourceWarnings compares the chosen language and layout with what
 * FindFolderResources found on disk.
 */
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
#include "programming/logger_image.h"
#include "programming/resource_choice.h"

#include "logger_files/profile_faults.h"
#include "logger_files/simulation_block.h"
#include "programming/programming_codes.h"
#include "programming/report_items.h"

namespace morvane {

namespace {

// Four faults of the file builders have a programming code of their own; other codes pass through
// with their bits unchanged.
int32_t FromFileFault(uint32_t code) {
    switch (code) {
        case kErrProfileIdTooLong:
            return kCodeProfileIdTooLong;
        case kErrReportFileNameTooLong:
            return kCodeReportFileNameTooLong;
        case kErrSimulationBlockTooLarge:
            return kCodeSimulationBlockTooLarge;
        case kErrSimulationEntriesMissing:
            return kCodeSimulationEntriesMissing;
        default:
            return static_cast<int32_t>(code);
    }
}

constexpr int32_t kTempUnitCelsius = 1;
constexpr int32_t kTempUnitFahrenheit = 2;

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
    // Checking goes on after a fault, so one pass shows an editor the whole list, even for a type
    // that is not known.
    if (profile.logger_type != kLoggerTypeKlv20 && profile.logger_type != kLoggerTypeKlv21 &&
        profile.logger_type != kLoggerTypeKlv23) {
        faults.push_back(
            {kCodeUnknownLoggerType, "LoggerType", std::to_string(profile.logger_type)});
    }
    if (profile.temp_unit != kTempUnitCelsius && profile.temp_unit != kTempUnitFahrenheit) {
        faults.push_back({kCodeTempUnitInvalid, "TempUnit", std::to_string(profile.temp_unit)});
    }
    // An invalid unit counts as not Fahrenheit, so the limits below are then checked unconverted.
    bool fahrenheit = profile.temp_unit == kTempUnitFahrenheit;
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
        // Compared as written, not in tenths: 2.04 and 2.01 both become 20 tenths, yet a minimum
        // of 2.04 over a maximum of 2.01 is still found. Converting Fahrenheit first would not
        // change the order. Equal limits pass, and a value that already failed above is not
        // compared.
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
    // Scale ends go into 16 bits, unlike the 32-bit limits above.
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
        // Relies on the order of the table: the first two rows are the scale that may need
        // converting, the last two are humidity and stay as they are.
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
    if (profile.report_title.size() > kReportTitleMaxBytes) {
        faults.push_back({kCodeReportTitleTooLong, "ReportTitle", profile.report_title});
    }
    // Other types are measured by the first line alone. For a KLV21 the lines are added up with
    // one byte each for the line feed, so lines of 10 and 5 bytes add 11 + 6 = 17, and an empty
    // line still adds 1.
    size_t user_text = profile.user_text[0].size();
    if (profile.logger_type == kLoggerTypeKlv21) {
        user_text = 0;
        for (const std::string& line : profile.user_text) {
            user_text += line.size() + 1;  // each line ends with a line feed
        }
    }
    if (user_text > kUserTextMaxBytes) {
        faults.push_back({kCodeUserTextTooLong, "UserText", profile.user_text[0]});
    }
    if (profile.logger_password.size() > kLoggerPasswordMaxBytes) {
        faults.push_back({kCodeLoggerPasswordTooLong, "LoggerPassword", {}});  // never shown
    }
}

// Texts with control characters (an escape sequence would reach the terminal
// and the logger's display) and texts a UTF-8 file wrote in characters
// Windows-1252 cannot hold.
void AddTextFaults(const Profile& profile, std::vector<ProfileFault>& faults) {
    // The pointers refer to the caller's profile, so no text is copied, the password included.
    std::vector<std::pair<std::string, const std::string*>> texts = {
        {"Name", &profile.name},
        {"ProgrammedBy", &profile.programmed_by},
        {"Remark", &profile.remark},
        {"ID", &profile.id},
        {"ReportTitle", &profile.report_title},
        {"UserText", &profile.user_text[0]},
        {"FileNameTemplate", &profile.file_name_template},
        {"Layout", &profile.layout},
        {"LoggerPassword", &profile.logger_password},
        {"Cts/FileName", &profile.cts.file_name},
        {"Cts/ProductString", &profile.cts.product_string},
        {"FileTransfer/Recipient", &profile.file_transfer.recipient},
        {"FileTransfer/Subject", &profile.file_transfer.subject},
        {"FileTransfer/Destination", &profile.file_transfer.destination},
    };
    for (size_t i = 1; i < profile.user_text.size(); ++i) {
        texts.emplace_back("UserText" + std::to_string(i), &profile.user_text[i]);
    }
    for (size_t n = 0; n < profile.limits.size(); ++n) {
        texts.emplace_back("Limits/ChannelName" + std::to_string(n),
                           &profile.limits[n].channel_name);
    }
    for (const auto& [field, text] : texts) {
        if (HasControl(*text)) {
            // The password's fault is reported with an empty value, so that the secret does not
            // reach a message.
            faults.push_back(
                {kCodeControlCharacters, field, field == "LoggerPassword" ? "" : *text});
        }
    }
    for (const std::string& field : profile.unconvertible_fields) {
        faults.push_back({kCodeNotWindows1252, field});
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
    // These faults come first in the list, and so take precedence in CheckProfile.
    AddValueFaults(profile, details);
    // Each fault names the field an editor shows it at, and its value.
    std::vector<ProfileFault>& faults = details;
    // The alarm-delay word divides the delay by the interval count.
    if ((profile.alarm_delay & kAlarmActiveBit) != 0 &&
        PackedDurationCount(profile.interval) == 0) {
        // An interval count of zero matters only while the alarm bit is set; with the alarm off no
        // delay word is computed.
        faults.push_back({kCodeAlarmIntervalZero, "Interval", std::to_string(profile.interval)});
    }
    // Both report-settings faults, in the order of the item's fields.
    Profile id_only = profile;
    // CheckReportSettings returns a single code, so a profile with both fields too long would show
    // just one fault. Emptying one field in a copy lets the other be judged alone.
    id_only.file_name_template.clear();
    if (uint32_t rc = CheckReportSettings(id_only); rc != 0) {
        faults.push_back({FromFileFault(rc), "ID", profile.id});
    }
    Profile name_only = profile;
    name_only.id.clear();
    if (uint32_t rc = CheckReportSettings(name_only); rc != 0) {
        faults.push_back({FromFileFault(rc), "FileNameTemplate", profile.file_name_template});
    }
    bool klv21 = profile.logger_type == kLoggerTypeKlv21;
    // With the firmware unknown, the minimum is assumed and the block is checked. A known older
    // firmware skips the check, because such a logger gets no simulation block.
    if (klv21 && profile.cts.active &&
        firmware_number.value_or(kSimulationBlockMinFirmware) >= kSimulationBlockMinFirmware) {
        if (uint32_t rc = CheckSimulationBlock(profile.cts); rc != 0) {
            faults.push_back({FromFileFault(rc), "Cts/SimulationEntries"});
        }
    }
    // Channel 0xFF means that no zones are sent, so their number does not matter then.
    if (klv21 && profile.alarm_zone_channel != 0xFF &&
        profile.alarm_zones.size() > kMaxAlarmZones) {
        faults.push_back(
            {kCodeTooManyAlarmZones, "AlarmZones", std::to_string(profile.alarm_zones.size())});
    }
    if (profile.programmed_by.size() > kProgrammedByMaxBytes) {
        faults.push_back({kCodeProgrammedByTooLong, "ProgrammedBy", profile.programmed_by});
    }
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
