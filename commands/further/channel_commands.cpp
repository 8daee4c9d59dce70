// Channel limits sent as 32-bit floats.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

// @0 channel, @1 f32 lower limit, @5 f32 upper limit.
ResultCode CFurtherCommands::SetChannelLimitsFloat(uint8_t channel, float lower, float upper) {
    return patterns_.Set(cmd::kSetChannelLimits, ByteWriter(9).U8(channel).F32(lower).F32(upper));
}

}  // namespace morvane
