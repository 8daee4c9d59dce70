#pragma once
// Inspection of a connected logger: everything the command set can read
// back, and which profile of config.xml it holds (exactly, or the closest
// one with the settings that differ). Programs nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/result_codes.h"
#include "profiles/profile_reader.h"
#include "programming/verify_logger.h"

namespace morvane {

class CGimpCommands;

inline constexpr uint16_t kInspectMaxChannels = 8;

struct LoggerInspection {
    uint16_t device_type = 0;  // as reported (268 included)
    uint32_t serial = 0;
    bool identified = false;  // the serial number was read
    uint32_t firmware_number = 0;
    // Channels 1 to n: n is the last channel whose record the logger gave.
    uint16_t channels = 0;
    Readback read;  // every readable setting (the password only to compare; never shown)
    // KLV23: single-use and programmed-once flags, expiry time (0: none).
    std::optional<std::array<uint8_t, 2>> single_use;
    std::optional<int32_t> expiry;
};

// Reads what the open logger holds. kOk, or the code of the read that failed
// on the link (`command` names it); values the logger refuses are left out.
ResultCode InspectLogger(CGimpCommands& commands, LoggerInspection& out,
                         std::optional<uint16_t>& command);

struct ProfileMatch {
    const Profile* profile = nullptr;  // none: no profile of the logger's model
    bool exact = false;
    std::vector<std::string> differences;  // the settings that differ ("channel 1 limits")
};

// The profile of `profiles` the logger holds, or the closest one of its model
// (fewest differing settings; the first of equals). The "Programmed by" line
// names who programmed, not the profile, and is not compared. The companion
// files are looked up in `folder`, as programming does.
ProfileMatch MatchProfile(const LoggerInspection& logger, const ProfileList& profiles,
                          const std::string& folder);

}  // namespace morvane
