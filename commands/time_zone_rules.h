#pragma once
// The PC's daylight-saving rules, as SetDaylightSaving sends them to the
// logger: the month, day of week and week of the month at which daylight
// time and standard time begin, and the daylight bias. The programming side
// fills it from the local zone (programming/local_time_zone.h).
#include <cstdint>

namespace morvane {

// One change of the zone's time: month 1-12 (0: none), day of week 0-6 (0
// Sunday) and week of the month 1-5 (5: the last).
struct ZoneTransition {
    uint16_t month = 0;
    uint16_t day_of_week = 0;
    uint16_t week = 0;

    bool operator==(const ZoneTransition&) const = default;
};

enum class ZoneTimeState : uint8_t { kUnknown, kStandard, kDaylight };

struct TimeZoneRules {
    ZoneTransition daylight_date;  // start of daylight time
    ZoneTransition standard_date;  // start of standard time
    int32_t daylight_bias = 0;     // minutes added to local standard time for UTC, e.g. -60
    // Unknown for a zone without daylight time, else the time in force now.
    ZoneTimeState state = ZoneTimeState::kUnknown;
    // The C library's daylight flag after tzset.
    bool daylight_flag = false;
};

}  // namespace morvane
