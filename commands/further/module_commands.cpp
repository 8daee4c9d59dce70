// The radio module: state, key, channel and mode.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

ResultCode CFurtherCommands::GetModuleState(uint8_t& state) {
    return patterns_.Get(cmd::kGetModuleState, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        state = in.U8();
        return kOk;
    });
}

ResultCode CFurtherCommands::SetModuleKey(const std::array<uint8_t, 8>& key) {
    return patterns_.Set(cmd::kSetModuleKey, ByteWriter().Bytes(key.data(), key.size()));
}

ResultCode CFurtherCommands::SetModuleChannel(uint8_t channel) {
    return patterns_.Set(cmd::kSetModuleChannel, ByteWriter().U8(channel));
}

ResultCode CFurtherCommands::GetModuleChannel(uint8_t& channel) {
    return patterns_.Get(cmd::kGetModuleChannel, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        channel = in.U8();
        return kOk;
    });
}

ResultCode CFurtherCommands::SetModuleMode(uint8_t mode) {
    return patterns_.Set(cmd::kSetModuleMode, ByteWriter().U8(mode));
}

ResultCode CFurtherCommands::ResetModule() {
    return patterns_.Set(cmd::kResetModule);
}

}  // namespace morvane
