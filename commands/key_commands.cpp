// Start state, status log, key and action tables, module and extended flags.
#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

// Carries the commands for start state, status log, key and action tables, the module and the
// extended flag. Setters pack fixed-width fields and send them through patterns_; getters pair a
// length rule with a lambda that unpacks the answer. Where an answer holds its own counts, the
// rule covers just the leading bytes, and the lambda then checks the remaining length against the
// counts before it reads on. Those table readers change the caller's variables only after that
// check has passed.
constexpr size_t kStatusHeadSize = 16;
constexpr uint8_t kExtendedFlagSet = 1;

// Shared by both status log commands. The head has to be taken first, as the rest is whatever the
// reader still holds; an answer of exactly 16 bytes gives an empty rest. Callers must ensure those
// 16 bytes are there.
ResultCode TakeStatusLog(ByteReader& in, std::array<uint8_t, 16>& head,
                         std::vector<uint8_t>& rest) {
    TakeInto(in, head);
    rest = TakeRest(in);
    return kOk;
}

}  // namespace

ResultCode CGimpCommands::GetStartState(uint16_t& state) {
    return patterns_.Get(cmd::kGetStartState, {}, AnswerLength::Exact(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             state = in.U16();
                             return kOk;
                         });
}

ResultCode CGimpCommands::SetStartState(uint16_t state) {
    return patterns_.Set(cmd::kSetStartState, ByteWriter().U16(state));
}

ResultCode CGimpCommands::GetStartStatus(std::array<uint8_t, 15>& status) {
    // The minimum comes from the array's own size, so the length rule and the copy below cannot
    // drift apart. Bytes past the fifteenth are ignored.
    return patterns_.Get(cmd::kGetStartStatus, {}, AnswerLength::AtLeast(status.size()),
                         [&](ByteReader& in) {
                             TakeInto(in, status);
                             return kOk;
                         });
}

ResultCode CGimpCommands::GetStatusLog(std::array<uint8_t, 16>& head, std::vector<uint8_t>& rest) {
    return patterns_.Get(cmd::kGetStatusLog, {}, AnswerLength::AtLeast(kStatusHeadSize),
                         [&](ByteReader& in) { return TakeStatusLog(in, head, rest); });
}

ResultCode CGimpCommands::GetStatusLogRange(uint32_t first, uint32_t second,
                                            std::array<uint8_t, 16>& head,
                                            std::vector<uint8_t>& rest) {
    // Both bounds go out as given, first before second; their order is not checked here.
    return patterns_.Get(cmd::kGetStatusLogRange, ByteWriter().U32(first).U32(second),
                         AnswerLength::AtLeast(kStatusHeadSize),
                         [&](ByteReader& in) { return TakeStatusLog(in, head, rest); });
}

// Answer @0 a, @1 b, @2 a x b bytes; the length must be a x b + 2.
ResultCode CGimpCommands::GetKeyMatrix(uint8_t& rows, uint8_t& columns,
                                       std::vector<uint8_t>& cells) {
    return patterns_.Get(cmd::kGetKeyMatrix, {}, AnswerLength::AtLeast(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             // Held in locals until the length is checked, so a bad answer does
                             // not leave the caller with new dimensions and old cells.
                             uint8_t a = in.U8();
                             uint8_t b = in.U8();
                             // Both head bytes are already consumed, so only the cells are left to
                             // count: 3 x 4 needs 12 remaining bytes, 14 in all. If either
                             // dimension is 0, no cells may follow, and the result is an empty
                             // matrix.
                             if (in.Remaining() != size_t{a} * b) {
                                 return kErrBadAnswerLength;
                             }
                             rows = a;
                             columns = b;
                             cells = TakeRest(in);
                             return kOk;
                         });
}

ResultCode CGimpCommands::GetKeyState(uint8_t& state) {
    return patterns_.Get(cmd::kGetKeyState, {}, AnswerLength::AtLeast(1), [&](ByteReader& in) {
        state = in.U8();
        return kOk;
    });
}

ResultCode CGimpCommands::SetKeyValue(uint32_t value) {
    return patterns_.Set(cmd::kSetKeyValue, ByteWriter().U32(value));
}

ResultCode CGimpCommands::ResetKeys() {
    // The command code says it all; no payload is sent.
    return patterns_.Set(cmd::kResetKeys);
}

ResultCode CGimpCommands::SetKeyTimes(uint16_t first, uint16_t second) {
    return patterns_.Set(cmd::kSetKeyTimes, ByteWriter().U16(first).U16(second));
}

ResultCode CGimpCommands::SetKeyMode(uint8_t mode) {
    return patterns_.Set(cmd::kSetKeyMode, ByteWriter().U8(mode));
}

ResultCode CGimpCommands::GetKeyTimes(uint16_t& first, uint16_t& second) {
    // Two 16-bit values in the order SetKeyTimes sends them, hence exactly 4 bytes.
    return patterns_.Get(cmd::kGetKeyTimes, {}, AnswerLength::Exact(4), [&](ByteReader& in) {
        first = in.U16();
        second = in.U16();
        return kOk;
    });
}

// Answer @0 count n, @1 n x 10-byte entries; length 10n + 1.
ResultCode CGimpCommands::GetActionTable(std::vector<ActionEntry>& entries) {
    return patterns_.Get(cmd::kGetActionTable, {}, AnswerLength::AtLeast(1, kErrWrongAnswerLength),
                         [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             // The count byte is already read, so 3 entries need exactly 30 more
                             // bytes. Checking before the loop means that each Parse finds its
                             // full 10 bytes.
                             if (in.Remaining() != ActionEntry::kSize * n) {
                                 return kErrWrongAnswerLength;
                             }
                             // Filled apart from the caller's vector and moved over at the end,
                             // which replaces the old contents rather than adding to them. A count
                             // of 0 therefore empties entries and still returns kOk.
                             std::vector<ActionEntry> got;
                             for (uint8_t i = 0; i < n; ++i) {
                                 got.push_back(ActionEntry::Parse(in));
                             }
                             entries = std::move(got);
                             return kOk;
                         });
}

// Answer @0 count n, @1 n x (u8, u32, u32); length 9n + 1.
ResultCode CGimpCommands::GetScheduleTable(std::vector<ScheduleEntry>& entries) {
    return patterns_.Get(cmd::kGetScheduleTable, {},
                         AnswerLength::AtLeast(1, kErrWrongAnswerLength), [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             // 9 bytes is the packed size, 1 + 4 + 4. sizeof(ScheduleEntry) would
                             // not do here, since the compiler may pad the struct.
                             if (in.Remaining() != 9u * n) {
                                 return kErrWrongAnswerLength;
                             }
                             std::vector<ScheduleEntry> got(n);
                             for (ScheduleEntry& e : got) {
                                 // Read field by field in wire order; swapping two of these lines
                                 // would shift or exchange values without an error.
                                 e.kind = in.U8();
                                 e.first = in.U32();
                                 e.second = in.U32();
                             }
                             entries = std::move(got);
                             return kOk;
                         });
}

// Answer @0 value, @1 count n, @2 n x (u8, u8, u8, i16); at least 5n + 2 bytes.
ResultCode CGimpCommands::GetThresholdTable(uint8_t& value, std::vector<ThresholdEntry>& entries) {
    return patterns_.Get(cmd::kGetThresholdTable, {}, AnswerLength::AtLeast(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             uint8_t v = in.U8();
                             uint8_t n = in.U8();
                             // Unlike the action and schedule tables, this one accepts a longer
                             // answer. With n = 2 at least 10 bytes must remain, 12 in all, and
                             // whatever follows the last entry is ignored.
                             if (in.Remaining() < 5u * n) {
                                 return kErrBadAnswerLength;
                             }
                             std::vector<ThresholdEntry> got(n);
                             for (ThresholdEntry& e : got) {
                                 e.a = in.U8();
                                 e.b = in.U8();
                                 e.c = in.U8();
                                 // Read as signed, so FE FF gives -2 rather than 65534.
                                 e.value = in.I16();
                             }
                             // Set only now, so that value and entries always come from the same
                             // accepted answer.
                             value = v;
                             entries = std::move(got);
                             return kOk;
                         });
}

// Uses the same command code and payload as ReadFlagPair; the difference is that no answer data is
// read here.
ResultCode CGimpCommands::SetFlagPair(uint8_t a, uint8_t b) {
    return patterns_.Set(cmd::kFlagPair, ByteWriter().U8(a).U8(b));
}

ResultCode CGimpCommands::ReadFlagPair(uint8_t a, uint8_t b, uint8_t& out_a, uint8_t& out_b) {
    // a and b are sent here too, so this is not a call without arguments; the two answer bytes go
    // to separate outputs and leave a and b as they were.
    return patterns_.Get(cmd::kFlagPair, ByteWriter().U8(a).U8(b), AnswerLength::Exact(2),
                         [&](ByteReader& in) {
                             out_a = in.U8();
                             out_b = in.U8();
                             return kOk;
                         });
}

ResultCode CGimpCommands::GetModuleState(uint8_t& state) {
    return patterns_.Get(cmd::kGetModuleState, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        state = in.U8();
        return kOk;
    });
}

ResultCode CGimpCommands::SetModuleKey(const std::array<uint8_t, 8>& key) {
    // The eight bytes go out in array order, with no length byte in front.
    return patterns_.Set(cmd::kSetModuleKey, ByteWriter().Bytes(key.data(), key.size()));
}

ResultCode CGimpCommands::SetModuleChannel(uint8_t channel) {
    return patterns_.Set(cmd::kSetModuleChannel, ByteWriter().U8(channel));
}

ResultCode CGimpCommands::GetModuleChannel(uint8_t& channel) {
    return patterns_.Get(cmd::kGetModuleChannel, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        channel = in.U8();
        return kOk;
    });
}

ResultCode CGimpCommands::SetModuleMode(uint8_t mode) {
    return patterns_.Set(cmd::kSetModuleMode, ByteWriter().U8(mode));
}

ResultCode CGimpCommands::ResetModule() {
    return patterns_.Set(cmd::kResetModule);
}

// 12C0 with sub-id 225; the 4-byte answer's byte 2 equal to 1 is a true flag.
ResultCode CGimpCommands::GetExtendedFlag(bool& flag) {
    // kExtended is shared by several functions, and the 16-bit sub-id at the start of the payload
    // selects which one is meant.
    return patterns_.Get(cmd::kExtended, ByteWriter().U16(kExtFlag), AnswerLength::AtLeast(4),
                         [&](ByteReader& in) {
                             // Steps over bytes 0 and 1 to reach byte 2; byte 3 has to be present
                             // but is not read.
                             in.Skip(2);
                             // Only the value 1 counts as set; a 2 gives false, not true.
                             flag = in.U8() == kExtendedFlagSet;
                             return kOk;
                         });
}

ResultCode CGimpCommands::ClearExtendedFlag() {
    // The sub-id is the whole payload; no data bytes follow it.
    return patterns_.Set(cmd::kExtended, ByteWriter().U16(kExtClearFlag));
}

ResultCode CGimpCommands::CommitExtended() {
    // Has a command code of its own, so neither a sub-id nor any other payload goes with it.
    return patterns_.Set(cmd::kCommitExtended);
}

}  // namespace morvane
