// Channel count, configuration records, limits and names (set, and read back
// to verify).
#include <algorithm>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

constexpr uint8_t kNoChannelName = 0xFF;
// GetChannelConfig: the answer carries two bytes after the record's 23.
constexpr size_t kChannelAnswerTrailer = 2;

}  // namespace

ResultCode CGimpCommands::SetChannelCount(uint16_t first, uint16_t second) {
    return patterns_.Set(cmd::kSetChannelCount, ByteWriter().U16(first).U16(second));
}

ResultCode CGimpCommands::GetChannelCount(uint16_t& first, uint16_t& second) {
    return patterns_.Get(cmd::kGetChannelCount, {}, AnswerLength::AtLeast(4), [&](ByteReader& in) {
        first = in.U16();
        second = in.U16();
        return kOk;
    });
}

// Request @0 u16 channel. The record gets the channel number in bytes 0-1
// and then the first (length - 2) answer bytes, at most the 23 that fit.
ResultCode CGimpCommands::GetChannelConfig(uint16_t channel, ChannelRecord& record) {
    std::vector<uint8_t> body;
    ResultCode rc = patterns_.VariableGet(cmd::kGetChannelConfig, ByteWriter().U16(channel), body);
    if (rc != kOk) {
        return rc;
    }
    if (body.empty()) {
        return kErrMissingBody;
    }
    if (body.size() < kChannelAnswerTrailer) {
        return kErrAnswerTooShort;
    }
    size_t take = std::min(body.size() - kChannelAnswerTrailer, ChannelRecord::kSize - 2);
    record.SetChannelNumber(channel);
    std::copy_n(body.begin(), take, record.bytes.begin() + 2);
    return kOk;
}

ResultCode CGimpCommands::SetChannelConfig(const ChannelRecord& record) {
    return patterns_.Set(
        cmd::kSetChannelConfig,
        ByteWriter(ChannelRecord::kSize).Bytes(record.bytes.data(), record.bytes.size()));
}

// @0 channel, @1 i32 lower limit, @5 i32 upper limit (tenths).
ResultCode CGimpCommands::SetChannelLimits(uint8_t channel, int32_t lower, int32_t upper) {
    return patterns_.Set(cmd::kSetChannelLimits, ByteWriter(9).U8(channel).I32(lower).I32(upper));
}

ResultCode CGimpCommands::GetChannelLimits(uint8_t channel, int32_t& lower, int32_t& upper) {
    return patterns_.Get(cmd::kGetChannelLimits, ByteWriter().U8(channel), AnswerLength::AtLeast(8),
                         [&](ByteReader& in) {
                             lower = in.I32();
                             upper = in.I32();
                             return kOk;
                         });
}

// @0 channel, @1 length n, @2 n bytes of name.
ResultCode CGimpCommands::SetChannelName(uint8_t channel, const std::string& name) {
    ByteWriter payload;
    payload.U8(channel).U8(static_cast<uint8_t>(name.size())).Bytes(name.data(), name.size());
    return patterns_.Set(cmd::kSetChannelName, payload);
}

// Answer @0 length n, @1 n bytes of name; n = 255: no name.
ResultCode CGimpCommands::GetChannelName(uint8_t channel, std::optional<std::string>& name) {
    return patterns_.Get(cmd::kGetChannelName, ByteWriter().U8(channel), AnswerLength::AtLeast(1),
                         [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             if (n == kNoChannelName) {
                                 name.reset();
                                 return kOk;
                             }
                             if (in.Remaining() != n) {
                                 return kErrBadAnswerLength;
                             }
                             std::vector<uint8_t> bytes = TakeBytes(in, n);
                             name = std::string(bytes.begin(), bytes.end());
                             return kOk;
                         });
}

}  // namespace morvane
