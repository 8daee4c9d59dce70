// Measurement data, recording and memory commands.
#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

// GetSelectorData uses both flags above a 6-bit selector; SetSelectorData uses only this one and
// keeps 7 selector bits.
constexpr uint8_t kOption7 = 0x80;
constexpr uint8_t kOption6 = 0x40;
constexpr uint8_t kRecordConfigMark = 1;

}  // namespace

// No answer length is stated here or in ReadEventLog: VariableGet is handed the vector itself,
// with no handler to decode the answer.
ResultCode CGimpCommands::ReadMeasurementBlock(std::vector<uint8_t>& data) {
    return patterns_.VariableGet(cmd::kReadMeasurementBlock, {}, data);
}

ResultCode CGimpCommands::ReadEventLog(std::vector<uint8_t>& data) {
    return patterns_.VariableGet(cmd::kReadEventLog, {}, data);
}

// The value read is 16 bits wide, whereas SetIndexedValue sends 32 bits for the same pair of index
// bytes.
ResultCode CGimpCommands::GetIndexedValue(uint8_t a, uint8_t b, uint16_t& value) {
    return patterns_.Get(cmd::kGetIndexedValue, ByteWriter().U8(a).U8(b), AnswerLength::AtLeast(2),
                         [&](ByteReader& in) {
                             value = in.U16();
                             return kOk;
                         });
}

ResultCode CGimpCommands::SetIndexedValue(uint8_t a, uint8_t b, uint32_t value) {
    return patterns_.Set(cmd::kSetIndexedValue, ByteWriter().U8(a).U8(b).U32(value));
}

ResultCode CGimpCommands::GetMarkTime(UnixTime& time) {
    // Read as a signed 32-bit number, the same form in which SetMarkTime sends it.
    return patterns_.Get(cmd::kGetMarkTime, {}, AnswerLength::AtLeast(4), [&](ByteReader& in) {
        time = in.I32();
        return kOk;
    });
}

ResultCode CGimpCommands::SetMarkTime(UnixTime time) {
    return patterns_.Set(cmd::kSetMarkTime, ByteWriter().I32(time));
}

// @0 length n, @1 n bytes of text (a text over 254 bytes is refused as too long).
ResultCode CGimpCommands::SetText(uint16_t code, const std::string& text) {
    // The length byte counts the text alone, so 254 bytes of text make a payload of 255. An empty
    // text goes out as the single byte 0.
    return patterns_.Set(
        code, ByteWriter().U8(static_cast<uint8_t>(text.size())).Bytes(text.data(), text.size()));
}

ResultCode CGimpCommands::SetLabelText(const std::string& text) {
    return SetText(cmd::kSetLabelText, text);
}

ResultCode CGimpCommands::SetDescriptionText(const std::string& text) {
    return SetText(cmd::kSetDescriptionText, text);
}

ResultCode CGimpCommands::SendRawBlock(const std::vector<uint8_t>& bytes) {
    return patterns_.Set(cmd::kSendRawBlock, ByteWriter().Bytes(bytes));
}

// Request @0 selector (bits 0-5) with option flags in bits 7 and 6.
// Answer @0 value, @1 length n, @2 n bytes; the length must be n + 2.
ResultCode CGimpCommands::GetSelectorData(uint8_t selector, bool option7, bool option6,
                                          uint8_t& value, std::vector<uint8_t>& data) {
    // The selector is cut to six bits first so that it cannot set a flag by itself: selector 0x45
    // with only option7 gives 0x05 | 0x80 = 0x85.
    uint8_t request = selector & 0x3F;
    request |= option7 ? kOption7 : 0;
    request |= option6 ? kOption6 : 0;
    return patterns_.Get(cmd::kGetSelectorData, ByteWriter().U8(request),
                         AnswerLength::AtLeast(2, kErrWrongAnswerLength), [&](ByteReader& in) {
                             uint8_t v = in.U8();
                             uint8_t n = in.U8();
                             // The two head bytes are already consumed, so what remains must be
                             // exactly the n data bytes. With n = 5 the whole answer is 7 bytes; n
                             // = 0 is valid and gives empty data.
                             if (in.Remaining() != n) {
                                 return kErrWrongAnswerLength;
                             }
                             // The outputs are assigned only after the length check, so an answer
                             // refused here leaves both of the caller's variables as they were.
                             value = v;
                             data = TakeBytes(in, n);
                             return kOk;
                         });
}

// @0 selector (bits 0-6) with the option flag in bit 7, @1 a, @2 b, @3 the data.
ResultCode CGimpCommands::SetSelectorData(uint8_t selector, bool option7, uint8_t a, uint8_t b,
                                          const std::vector<uint8_t>& data) {
    // Seven selector bits survive here, one more than in GetSelectorData: 0xC5 without the option
    // becomes 0x45, with it 0xC5.
    uint8_t head = (selector & 0x7F) | (option7 ? kOption7 : 0);
    return patterns_.Set(cmd::kSetSelectorData, ByteWriter().U8(head).U8(a).U8(b).Bytes(data));
}

ResultCode CGimpCommands::GetRecordCount(uint32_t& count, bool skip_prepare) {
    // The prepare command goes out first, and if it fails its code is returned without asking for
    // the count. With skip_prepare the count is requested directly.
    if (!skip_prepare) {
        ResultCode rc = patterns_.Set(cmd::kPrepareRecordCount);
        if (rc != kOk) {
            return rc;
        }
    }
    return patterns_.Get(cmd::kGetRecordCount, {}, AnswerLength::AtLeast(4), [&](ByteReader& in) {
        count = in.U32();
        return kOk;
    });
}

ResultCode CGimpCommands::GetRecordState(uint8_t& state) {
    return patterns_.Get(cmd::kGetRecordState, {}, AnswerLength::AtLeast(1), [&](ByteReader& in) {
        state = in.U8();
        return kOk;
    });
}

ResultCode CGimpCommands::GetRecordWord(uint16_t& word) {
    return patterns_.Get(cmd::kGetRecordWord, {}, AnswerLength::AtLeast(2), [&](ByteReader& in) {
        word = in.U16();
        return kOk;
    });
}

// @0 i32 the current time, @4 u16 value.
ResultCode CGimpCommands::SetRecordMark(uint16_t value) {
    // The caller gives only the value; the time is taken while the payload is built, so each call
    // carries the time of that call.
    return patterns_.Set(cmd::kSetRecordMark, ByteWriter().I32(WallClockNow()).U16(value));
}

ResultCode CGimpCommands::GetRecordSummary(std::array<uint8_t, 24>& summary) {
    // The array size sets the minimum length, so a change of the array type in the signature moves
    // the check with it: 24 bytes here, 14 in GetRecordHeader.
    return patterns_.Get(cmd::kGetRecordSummary, {}, AnswerLength::AtLeast(summary.size()),
                         [&](ByteReader& in) {
                             TakeInto(in, summary);
                             return kOk;
                         });
}

ResultCode CGimpCommands::GetRecordHeader(std::array<uint8_t, 14>& header) {
    return patterns_.Get(cmd::kGetRecordHeader, {}, AnswerLength::AtLeast(header.size()),
                         [&](ByteReader& in) {
                             TakeInto(in, header);
                             return kOk;
                         });
}

ResultCode CGimpCommands::SetRecordWord(uint16_t word) {
    return patterns_.Set(cmd::kSetRecordWord, ByteWriter().U16(word));
}

// 18 bytes as given, byte 0 set to 1.
ResultCode CGimpCommands::SetRecordConfig(const std::array<uint8_t, 18>& config) {
    ByteWriter payload(config.size());
    // The caller's byte 0 is never sent. The mark takes its place and bytes 1 to 17 follow, so the
    // payload is still 18 bytes.
    payload.U8(kRecordConfigMark).Bytes(config.data() + 1, config.size() - 1);
    return patterns_.Set(cmd::kSetRecordConfig, payload);
}

ResultCode CGimpCommands::SetRecordValue(uint8_t index, uint32_t value) {
    return patterns_.Set(cmd::kSetRecordValue, ByteWriter().U8(index).U32(value));
}

ResultCode CGimpCommands::GetRecordValue(uint8_t index, uint32_t& value) {
    return patterns_.Get(cmd::kGetRecordValue, ByteWriter().U8(index), AnswerLength::AtLeast(4),
                         [&](ByteReader& in) {
                             value = in.U32();
                             return kOk;
                         });
}

ResultCode CGimpCommands::SetRecordRange(uint32_t first, uint32_t second) {
    return patterns_.Set(cmd::kSetRecordRange, ByteWriter().U32(first).U32(second));
}

// Answer @0 count n, @1 3 bytes not used, @4 n x (u32, u32); length 8n + 4.
ResultCode CGimpCommands::GetRecordPairs(uint32_t selector,
                                         std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    return patterns_.Get(cmd::kGetRecordPairs, ByteWriter().U32(selector),
                         AnswerLength::AtLeast(4, kErrWrongAnswerLength), [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             // The unused bytes must be skipped before the comparison below, so
                             // that Remaining counts nothing but the pairs.
                             in.Skip(3);
                             // With n = 3 there must be 24 bytes left, 28 in the whole answer. A
                             // count of 0 with nothing after the head is valid and gives an empty
                             // list.
                             if (in.Remaining() != 8u * n) {
                                 return kErrWrongAnswerLength;
                             }
                             // The size was checked against n first, so each element has its 8
                             // bytes. The count is one byte, which limits the list to 255 pairs.
                             std::vector<std::pair<uint32_t, uint32_t>> got(n);
                             for (auto& [a, b] : got) {
                                 a = in.U32();
                                 b = in.U32();
                             }
                             // Replaces the caller's list as a whole, so pairs from an earlier
                             // call do not stay behind.
                             pairs = std::move(got);
                             return kOk;
                         });
}

ResultCode CGimpCommands::SetRecordTime(UnixTime time) {
    return patterns_.Set(cmd::kSetRecordTime, ByteWriter().I32(time));
}

// Request @0 u32 position, @4 u32 count; the answer is exactly count bytes.
ResultCode CGimpCommands::ReadMemory(uint32_t position, uint32_t count,
                                     std::vector<uint8_t>& data) {
    // The expected length comes from the request and not from the answer, which has no length
    // field of its own. That is why the handler can take the rest without comparing sizes.
    return patterns_.Get(cmd::kReadMemory, ByteWriter().U32(position).U32(count),
                         AnswerLength::Exact(count), [&](ByteReader& in) {
                             data = TakeRest(in);
                             return kOk;
                         });
}

// @0 u32 position, @4 u32 count; then the bytes in one data packet.
ResultCode CGimpCommands::WriteMemory(uint32_t position, const std::vector<uint8_t>& data) {
    // The count in the command and the size handed to Put come from the same vector, so the packet
    // that follows matches what was announced.
    uint32_t count = static_cast<uint32_t>(data.size());
    return patterns_.Put(cmd::kWriteMemory, ByteWriter().U32(position).U32(count), data.data(),
                         data.size());
}

// @0 u32 position, @4 u32 count, @8 the bytes.
ResultCode CGimpCommands::WriteMemoryInline(uint32_t position, const std::vector<uint8_t>& data) {
    // Here the 8 bytes of position and count share one payload with the data, so the room for data
    // is 8 bytes less than a command payload can hold. WriteMemory passes the data separately and
    // does not have this cost.
    uint32_t count = static_cast<uint32_t>(data.size());
    return patterns_.Set(cmd::kWriteMemoryInline,
                         ByteWriter().U32(position).U32(count).Bytes(data));
}

}  // namespace morvane
