// The logger's keys: matrix, state, value, times and mode.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

// Answer @0 a, @1 b, @2 a x b bytes; the length must be a x b + 2.
ResultCode CFurtherCommands::GetKeyMatrix(uint8_t& rows, uint8_t& columns,
                                          std::vector<uint8_t>& cells) {
    return patterns_.Get(cmd::kGetKeyMatrix, {}, AnswerLength::AtLeast(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             uint8_t a = in.U8();
                             uint8_t b = in.U8();
                             if (in.Remaining() != size_t{a} * b) {
                                 return kErrBadAnswerLength;
                             }
                             rows = a;
                             columns = b;
                             cells = TakeRest(in);
                             return kOk;
                         });
}

ResultCode CFurtherCommands::GetKeyState(uint8_t& state) {
    return patterns_.Get(cmd::kGetKeyState, {}, AnswerLength::AtLeast(1), [&](ByteReader& in) {
        state = in.U8();
        return kOk;
    });
}

ResultCode CFurtherCommands::SetKeyValue(uint32_t value) {
    return patterns_.Set(cmd::kSetKeyValue, ByteWriter().U32(value));
}

ResultCode CFurtherCommands::ResetKeys() {
    return patterns_.Set(cmd::kResetKeys);
}

ResultCode CFurtherCommands::SetKeyTimes(uint16_t first, uint16_t second) {
    return patterns_.Set(cmd::kSetKeyTimes, ByteWriter().U16(first).U16(second));
}

ResultCode CFurtherCommands::SetKeyMode(uint8_t mode) {
    return patterns_.Set(cmd::kSetKeyMode, ByteWriter().U8(mode));
}

ResultCode CFurtherCommands::GetKeyTimes(uint16_t& first, uint16_t& second) {
    return patterns_.Get(cmd::kGetKeyTimes, {}, AnswerLength::Exact(4), [&](ByteReader& in) {
        first = in.U16();
        second = in.U16();
        return kOk;
    });
}

}  // namespace morvane
