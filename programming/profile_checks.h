#pragma once
// Profile faults: values that do not fit the fields the programming sequence
// writes them into. A profile with a fault is refused before anything is
// written, so no logger is left with a setting cut short.
#include <cstdint>
#include <optional>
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

}  // namespace morvane
