// The logger's time zone: its offset and its daylight-saving rules.
#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

ResultCode CGimpCommands::SetTimeZoneOffset(int16_t minutes) {
    return patterns_.Set(cmd::kSetTimeZoneOffset, ByteWriter().I16(minutes));
}

// @0 month, @1 day of week, @2 day of the daylight rule; @3-5 the same of
// the standard rule; @6 bias (low byte).
ResultCode CGimpCommands::SetDaylightSaving(const TimeZoneRules& rules) {
    bool zone_known =
        rules.state == ZoneTimeState::kStandard || rules.state == ZoneTimeState::kDaylight;
    int32_t bias = zone_known && rules.daylight_flag ? rules.daylight_bias : 0;
    ByteWriter payload(7);
    for (const ZoneTransition* r : {&rules.daylight_date, &rules.standard_date}) {
        payload.U8(static_cast<uint8_t>(r->month));
        payload.U8(static_cast<uint8_t>(r->day_of_week));
        payload.U8(static_cast<uint8_t>(r->week));
    }
    payload.U8(static_cast<uint8_t>(bias));
    return patterns_.Set(cmd::kSetDaylightSaving, payload);
}

}  // namespace morvane
