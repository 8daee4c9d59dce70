// The alarm: its LED, its delay and its zones (set, and read back to verify).
#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

ResultCode CGimpCommands::SetAlarmLed(uint8_t led) {
    return patterns_.Set(cmd::kSetAlarmLed, ByteWriter().U8(led));
}

ResultCode CGimpCommands::SetAlarmDelay(uint16_t word) {
    return patterns_.Set(cmd::kSetAlarmDelay, ByteWriter().U16(word));
}

ResultCode CGimpCommands::SetAlarmZones(const AlarmZoneBlock& block) {
    ByteWriter payload(AlarmZoneBlock::kSize);
    if (!block.Pack(payload)) {
        return kErrArgumentOutOfRange;
    }
    return patterns_.Set(cmd::kSetAlarmZones, payload);
}

ResultCode CGimpCommands::GetAlarmZones(uint8_t index, AlarmZoneBlock& block) {
    // Parse can still refuse a block of the right size when its zone count is too high; both cases
    // return the same code and leave block unchanged.
    return patterns_.Get(
        cmd::kGetAlarmZones, ByteWriter().U8(index),
        AnswerLength::Exact(AlarmZoneBlock::kSize, kErrBadAnswerLength), [&](ByteReader& in) {
            return AlarmZoneBlock::Parse(TakeRest(in), block) ? kOk : kErrBadAnswerLength;
        });
}

}  // namespace morvane
