// The action table: what the logger's keys and events do.
#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

// @0 count n, @1 n x 10-byte entries.
ResultCode CGimpCommands::SetActionTable(const std::vector<ActionEntry>& entries) {
    // More than 25 entries do not fit a command; the packet layer refuses them.
    ByteWriter payload;
    payload.U8(static_cast<uint8_t>(entries.size()));
    for (const ActionEntry& e : entries) {
        e.Pack(payload);
    }
    return patterns_.Set(cmd::kSetActionTable, payload);
}

// Answer @0 count n, @1 n x 10-byte entries; length 10n + 1.
ResultCode CGimpCommands::GetActionTable(std::vector<ActionEntry>& entries) {
    return patterns_.Get(cmd::kGetActionTable, {}, AnswerLength::AtLeast(1, kErrWrongAnswerLength),
                         [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             if (in.Remaining() != ActionEntry::kSize * n) {
                                 return kErrWrongAnswerLength;
                             }
                             std::vector<ActionEntry> got;
                             for (uint8_t i = 0; i < n; ++i) {
                                 got.push_back(ActionEntry::Parse(in));
                             }
                             entries = std::move(got);
                             return kOk;
                         });
}

}  // namespace morvane
