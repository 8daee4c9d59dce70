#pragma once
// Profile faults: values that do not fit the fields the programming sequence
// writes them into. A profile with a fault is refused before anything is
// written, so no logger is left with a setting cut short.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "profiles/profile.h"

namespace morvane {

// The text line that carries ProgrammedBy holds 32 bytes.
inline constexpr size_t kProgrammedByMaxBytes = 32;
// The alarm-zone block holds six zones.
inline constexpr size_t kMaxAlarmZones = 6;
// The core-temperature simulation block goes to KLV21 loggers from firmware 1.36.4 on.
inline constexpr uint32_t kSimulationBlockMinFirmware = 1364;

// Every fault of the profile as it would be written to a logger of the
// profile's LoggerType with `firmware_number`, in the order the sequence
// would meet them; each is one of the profile-fault codes of
// programming/programming_codes.h. Without a firmware number the newest
// firmware is assumed (every block that any logger gets is checked).
std::vector<int32_t> FindProfileFaults(const Profile& profile,
                                       std::optional<uint32_t> firmware_number = std::nullopt);

// The first fault, or 0.
int32_t CheckProfile(const Profile& profile, uint32_t firmware_number);

// One fault with the field it was found in ("Limits/Min1", "ReportTitle");
// the field is empty where the fault concerns the profile as a whole.
struct ProfileFault {
    ProfileFault() = default;
    ProfileFault(int32_t fault_code, std::string fault_field, std::string fault_value = {},
                 std::string fault_text = {})
        : code(fault_code),
          field(std::move(fault_field)),
          value(std::move(fault_value)),
          text(std::move(fault_text)) {}

    int32_t code = 0;
    std::string field;
    std::string value;  // the field's value as the profile holds it (Windows-1252); may be empty
    // A text that says more than the code's (a warning's "no layout named
    // \"Standard\""); empty: the code's text.
    std::string text;
};

// The faults of FindProfileFaults with their fields.
std::vector<ProfileFault> FindProfileFaultDetails(
    const Profile& profile, std::optional<uint32_t> firmware_number = std::nullopt);

// The report title goes out with a one-byte length, the user text with a
// two-byte one; longer texts are refused rather than cut.
inline constexpr size_t kReportTitleMaxBytes = 255;
inline constexpr size_t kUserTextMaxBytes = 65535;
// SetChannelName sends the name with a one-byte length.
inline constexpr size_t kChannelNameMaxBytes = 255;
// The logger stores a password of at most 32 bytes.
inline constexpr size_t kLoggerPasswordMaxBytes = 32;

// A layout or language package of a folder as a profile names it (by the
// rules the programming sequence chooses the file by), and whether its file
// (and a package's font files) can be read.
struct FoundLayout {
    std::string name;
    bool readable = false;
};
struct FoundLanguage {
    int32_t language = 0;
    bool readable = false;
};
struct FolderResources {
    std::vector<FoundLayout> layouts;      // in the order of the file names
    std::vector<FoundLanguage> languages;  // in the order of the file names
};
FolderResources FindFolderResources(const std::string& folder);

// Warnings about the resource files the profile names, looked up in `folder`:
// kCodeLanguageUnreadable when no language package of the profile's Language
// can be read (or its font files cannot), kCodeLayoutUnreadable when the named
// Layout is in no readable layout file; when no file is of that language or
// layout at all, the warning's text says so ("no layout named \"Standard\""). Only warnings: which
// package and layout a logger takes depends on the formats it reports when plugged in.
std::vector<ProfileFault> FindResourceWarnings(const Profile& profile, const std::string& folder);
// The same against the files found once (for many profiles).
std::vector<ProfileFault> FindResourceWarnings(const Profile& profile,
                                               const FolderResources& found);

}  // namespace morvane
