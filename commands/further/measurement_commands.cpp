// Measurement data and the event log, indexed values, the mark time, label and
// description texts, raw blocks and selector data.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

namespace {

constexpr uint8_t kOption7 = 0x80;
constexpr uint8_t kOption6 = 0x40;

}  // namespace

ResultCode CFurtherCommands::ReadMeasurementBlock(std::vector<uint8_t>& data) {
    return patterns_.VariableGet(cmd::kReadMeasurementBlock, {}, data);
}

ResultCode CFurtherCommands::ReadEventLog(std::vector<uint8_t>& data) {
    return patterns_.VariableGet(cmd::kReadEventLog, {}, data);
}

ResultCode CFurtherCommands::GetIndexedValue(uint8_t a, uint8_t b, uint16_t& value) {
    return patterns_.Get(cmd::kGetIndexedValue, ByteWriter().U8(a).U8(b), AnswerLength::AtLeast(2),
                         [&](ByteReader& in) {
                             value = in.U16();
                             return kOk;
                         });
}

ResultCode CFurtherCommands::SetIndexedValue(uint8_t a, uint8_t b, uint32_t value) {
    return patterns_.Set(cmd::kSetIndexedValue, ByteWriter().U8(a).U8(b).U32(value));
}

ResultCode CFurtherCommands::GetMarkTime(UnixTime& time) {
    return patterns_.Get(cmd::kGetMarkTime, {}, AnswerLength::AtLeast(4), [&](ByteReader& in) {
        time = in.I32();
        return kOk;
    });
}

ResultCode CFurtherCommands::SetMarkTime(UnixTime time) {
    return patterns_.Set(cmd::kSetMarkTime, ByteWriter().I32(time));
}

// @0 length n, @1 n bytes of text (a text over 254 bytes is refused as too long).
ResultCode CFurtherCommands::SetText(uint16_t code, const std::string& text) {
    return patterns_.Set(
        code, ByteWriter().U8(static_cast<uint8_t>(text.size())).Bytes(text.data(), text.size()));
}

ResultCode CFurtherCommands::SetLabelText(const std::string& text) {
    return SetText(cmd::kSetLabelText, text);
}

ResultCode CFurtherCommands::SetDescriptionText(const std::string& text) {
    return SetText(cmd::kSetDescriptionText, text);
}

ResultCode CFurtherCommands::SendRawBlock(const std::vector<uint8_t>& bytes) {
    return patterns_.Set(cmd::kSendRawBlock, ByteWriter().Bytes(bytes));
}

// Request @0 selector (bits 0-5) with option flags in bits 7 and 6.
// Answer @0 value, @1 length n, @2 n bytes; the length must be n + 2.
ResultCode CFurtherCommands::GetSelectorData(uint8_t selector, bool option7, bool option6,
                                             uint8_t& value, std::vector<uint8_t>& data) {
    uint8_t request = selector & 0x3F;
    request |= option7 ? kOption7 : 0;
    request |= option6 ? kOption6 : 0;
    return patterns_.Get(cmd::kGetSelectorData, ByteWriter().U8(request),
                         AnswerLength::AtLeast(2, kErrWrongAnswerLength), [&](ByteReader& in) {
                             uint8_t v = in.U8();
                             uint8_t n = in.U8();
                             if (in.Remaining() != n) {
                                 return kErrWrongAnswerLength;
                             }
                             value = v;
                             data = TakeBytes(in, n);
                             return kOk;
                         });
}

// @0 selector (bits 0-6) with the option flag in bit 7, @1 a, @2 b, @3 the data.
ResultCode CFurtherCommands::SetSelectorData(uint8_t selector, bool option7, uint8_t a, uint8_t b,
                                             const std::vector<uint8_t>& data) {
    uint8_t head = (selector & 0x7F) | (option7 ? kOption7 : 0);
    return patterns_.Set(cmd::kSetSelectorData, ByteWriter().U8(head).U8(a).U8(b).Bytes(data));
}

}  // namespace morvane
