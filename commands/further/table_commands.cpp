// The schedule and threshold tables, and the flag pair.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

// Answer @0 count n, @1 n x (u8, u32, u32); length 9n + 1.
ResultCode CFurtherCommands::GetScheduleTable(std::vector<ScheduleEntry>& entries) {
    return patterns_.Get(cmd::kGetScheduleTable, {},
                         AnswerLength::AtLeast(1, kErrWrongAnswerLength), [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             if (in.Remaining() != 9u * n) {
                                 return kErrWrongAnswerLength;
                             }
                             std::vector<ScheduleEntry> got(n);
                             for (ScheduleEntry& e : got) {
                                 e.kind = in.U8();
                                 e.first = in.U32();
                                 e.second = in.U32();
                             }
                             entries = std::move(got);
                             return kOk;
                         });
}

// Answer @0 value, @1 count n, @2 n x (u8, u8, u8, i16); at least 5n + 2 bytes.
ResultCode CFurtherCommands::GetThresholdTable(uint8_t& value,
                                               std::vector<ThresholdEntry>& entries) {
    return patterns_.Get(cmd::kGetThresholdTable, {}, AnswerLength::AtLeast(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             uint8_t v = in.U8();
                             uint8_t n = in.U8();
                             if (in.Remaining() < 5u * n) {
                                 return kErrBadAnswerLength;
                             }
                             std::vector<ThresholdEntry> got(n);
                             for (ThresholdEntry& e : got) {
                                 e.a = in.U8();
                                 e.b = in.U8();
                                 e.c = in.U8();
                                 e.value = in.I16();
                             }
                             value = v;
                             entries = std::move(got);
                             return kOk;
                         });
}

ResultCode CFurtherCommands::SetFlagPair(uint8_t a, uint8_t b) {
    return patterns_.Set(cmd::kFlagPair, ByteWriter().U8(a).U8(b));
}

ResultCode CFurtherCommands::ReadFlagPair(uint8_t a, uint8_t b, uint8_t& out_a, uint8_t& out_b) {
    return patterns_.Get(cmd::kFlagPair, ByteWriter().U8(a).U8(b), AnswerLength::Exact(2),
                         [&](ByteReader& in) {
                             out_a = in.U8();
                             out_b = in.U8();
                             return kOk;
                         });
}

}  // namespace morvane
