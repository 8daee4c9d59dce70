// The extended flag, and committing extended values.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

namespace {

constexpr uint8_t kExtendedFlagSet = 1;

}  // namespace

// 12C0 with sub-id 225; the 4-byte answer's byte 2 equal to 1 is a true flag.
ResultCode CFurtherCommands::GetExtendedFlag(bool& flag) {
    return patterns_.Get(cmd::kExtended, ByteWriter().U16(kExtFlag), AnswerLength::AtLeast(4),
                         [&](ByteReader& in) {
                             in.Skip(2);
                             flag = in.U8() == kExtendedFlagSet;
                             return kOk;
                         });
}

ResultCode CFurtherCommands::ClearExtendedFlag() {
    return patterns_.Set(cmd::kExtended, ByteWriter().U16(kExtClearFlag));
}

ResultCode CFurtherCommands::CommitExtended() {
    return patterns_.Set(cmd::kCommitExtended);
}

}  // namespace morvane
