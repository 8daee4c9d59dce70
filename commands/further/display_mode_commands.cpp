// The display's mode, and whether it is on.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

ResultCode CFurtherCommands::SetDisplayMode(uint8_t mode) {
    return patterns_.Set(cmd::kSetDisplayMode, ByteWriter().U8(mode));
}

ResultCode CFurtherCommands::GetDisplayMode(uint8_t& mode) {
    return patterns_.Get(cmd::kGetDisplayMode, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        mode = in.U8();
        return kOk;
    });
}

ResultCode CFurtherCommands::GetDisplayEnabled(uint8_t& enabled) {
    return patterns_.Get(cmd::kGetDisplayEnabled, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        enabled = in.U8();
        return kOk;
    });
}

}  // namespace morvane
