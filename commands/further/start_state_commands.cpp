// The start state and status, and the status log.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

namespace {

constexpr size_t kStatusHeadSize = 16;

ResultCode TakeStatusLog(ByteReader& in, std::array<uint8_t, 16>& head,
                         std::vector<uint8_t>& rest) {
    TakeInto(in, head);
    rest = TakeRest(in);
    return kOk;
}

}  // namespace

ResultCode CFurtherCommands::GetStartState(uint16_t& state) {
    return patterns_.Get(cmd::kGetStartState, {}, AnswerLength::Exact(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             state = in.U16();
                             return kOk;
                         });
}

ResultCode CFurtherCommands::SetStartState(uint16_t state) {
    return patterns_.Set(cmd::kSetStartState, ByteWriter().U16(state));
}

ResultCode CFurtherCommands::GetStartStatus(std::array<uint8_t, 15>& status) {
    return patterns_.Get(cmd::kGetStartStatus, {}, AnswerLength::AtLeast(status.size()),
                         [&](ByteReader& in) {
                             TakeInto(in, status);
                             return kOk;
                         });
}

ResultCode CFurtherCommands::GetStatusLog(std::array<uint8_t, 16>& head,
                                          std::vector<uint8_t>& rest) {
    return patterns_.Get(cmd::kGetStatusLog, {}, AnswerLength::AtLeast(kStatusHeadSize),
                         [&](ByteReader& in) { return TakeStatusLog(in, head, rest); });
}

ResultCode CFurtherCommands::GetStatusLogRange(uint32_t first, uint32_t second,
                                               std::array<uint8_t, 16>& head,
                                               std::vector<uint8_t>& rest) {
    return patterns_.Get(cmd::kGetStatusLogRange, ByteWriter().U32(first).U32(second),
                         AnswerLength::AtLeast(kStatusHeadSize),
                         [&](ByteReader& in) { return TakeStatusLog(in, head, rest); });
}

}  // namespace morvane
