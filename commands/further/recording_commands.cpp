// The recording: its count, state, summary, header, configuration, values,
// ranges and times.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

namespace {

constexpr uint8_t kRecordConfigMark = 1;

}  // namespace

ResultCode CFurtherCommands::GetRecordCount(uint32_t& count, bool skip_prepare) {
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

ResultCode CFurtherCommands::GetRecordState(uint8_t& state) {
    return patterns_.Get(cmd::kGetRecordState, {}, AnswerLength::AtLeast(1), [&](ByteReader& in) {
        state = in.U8();
        return kOk;
    });
}

ResultCode CFurtherCommands::GetRecordWord(uint16_t& word) {
    return patterns_.Get(cmd::kGetRecordWord, {}, AnswerLength::AtLeast(2), [&](ByteReader& in) {
        word = in.U16();
        return kOk;
    });
}

// @0 i32 the current time, @4 u16 value.
ResultCode CFurtherCommands::SetRecordMark(uint16_t value) {
    return patterns_.Set(cmd::kSetRecordMark, ByteWriter().I32(WallClockNow()).U16(value));
}

ResultCode CFurtherCommands::GetRecordSummary(std::array<uint8_t, 24>& summary) {
    return patterns_.Get(cmd::kGetRecordSummary, {}, AnswerLength::AtLeast(summary.size()),
                         [&](ByteReader& in) {
                             TakeInto(in, summary);
                             return kOk;
                         });
}

ResultCode CFurtherCommands::GetRecordHeader(std::array<uint8_t, 14>& header) {
    return patterns_.Get(cmd::kGetRecordHeader, {}, AnswerLength::AtLeast(header.size()),
                         [&](ByteReader& in) {
                             TakeInto(in, header);
                             return kOk;
                         });
}

ResultCode CFurtherCommands::SetRecordWord(uint16_t word) {
    return patterns_.Set(cmd::kSetRecordWord, ByteWriter().U16(word));
}

// 18 bytes as given, byte 0 set to 1.
ResultCode CFurtherCommands::SetRecordConfig(const std::array<uint8_t, 18>& config) {
    ByteWriter payload(config.size());
    payload.U8(kRecordConfigMark).Bytes(config.data() + 1, config.size() - 1);
    return patterns_.Set(cmd::kSetRecordConfig, payload);
}

ResultCode CFurtherCommands::SetRecordValue(uint8_t index, uint32_t value) {
    return patterns_.Set(cmd::kSetRecordValue, ByteWriter().U8(index).U32(value));
}

ResultCode CFurtherCommands::GetRecordValue(uint8_t index, uint32_t& value) {
    return patterns_.Get(cmd::kGetRecordValue, ByteWriter().U8(index), AnswerLength::AtLeast(4),
                         [&](ByteReader& in) {
                             value = in.U32();
                             return kOk;
                         });
}

ResultCode CFurtherCommands::SetRecordRange(uint32_t first, uint32_t second) {
    return patterns_.Set(cmd::kSetRecordRange, ByteWriter().U32(first).U32(second));
}

// Answer @0 count n, @1 3 bytes not used, @4 n x (u32, u32); length 8n + 4.
ResultCode CFurtherCommands::GetRecordPairs(uint32_t selector,
                                            std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    return patterns_.Get(cmd::kGetRecordPairs, ByteWriter().U32(selector),
                         AnswerLength::AtLeast(4, kErrWrongAnswerLength), [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             in.Skip(3);
                             if (in.Remaining() != 8u * n) {
                                 return kErrWrongAnswerLength;
                             }
                             std::vector<std::pair<uint32_t, uint32_t>> got(n);
                             for (auto& [a, b] : got) {
                                 a = in.U32();
                                 b = in.U32();
                             }
                             pairs = std::move(got);
                             return kOk;
                         });
}

ResultCode CFurtherCommands::SetRecordTime(UnixTime time) {
    return patterns_.Set(cmd::kSetRecordTime, ByteWriter().I32(time));
}

}  // namespace morvane
