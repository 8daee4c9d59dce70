// The alarm state, its read-back delay and LED, and the alarm records.
#include <algorithm>

#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

namespace {

constexpr size_t kAlarmRecordSize = sizeof(AlarmRecord);

// The distinct values of record byte 1, in order of first appearance.
size_t DistinctByte1Count(const std::vector<AlarmRecord>& records) {
    std::vector<uint8_t> seen;
    for (const AlarmRecord& r : records) {
        if (std::find(seen.begin(), seen.end(), r[1]) == seen.end()) {
            seen.push_back(r[1]);
        }
    }
    return seen.size();
}

}  // namespace

ResultCode CFurtherCommands::GetAlarmStatus(uint8_t& status) {
    return patterns_.Get(cmd::kGetAlarmStatus, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        status = in.U8();
        return kOk;
    });
}

ResultCode CFurtherCommands::ClearAlarm() {
    return patterns_.Set(cmd::kClearAlarm);
}

ResultCode CFurtherCommands::GetAlarmDelay(uint16_t& word) {
    return patterns_.Get(cmd::kGetAlarmDelay, {}, AnswerLength::AtLeast(2), [&](ByteReader& in) {
        word = in.U16();
        return kOk;
    });
}

ResultCode CFurtherCommands::GetAlarmLed(uint8_t& led) {
    return patterns_.Get(cmd::kGetAlarmLed, {}, AnswerLength::AtLeast(1), [&](ByteReader& in) {
        led = in.U8();
        return kOk;
    });
}

// @0 count n, @1 n x 16-byte records, then the 32-bit values.
ResultCode CFurtherCommands::SetAlarmRecords(const std::vector<AlarmRecord>& records,
                                             const std::vector<uint32_t>& values) {
    ByteWriter payload;
    payload.U8(static_cast<uint8_t>(records.size()));
    for (const AlarmRecord& r : records) {
        payload.Bytes(r.data(), r.size());
    }
    for (uint32_t v : values) {
        payload.U32(v);
    }
    return patterns_.Set(cmd::kSetAlarmRecords, payload);
}

// Answer @0 count n, @1 n x 16-byte records, then one u32 per distinct value
// of record byte 1. Unpacked in two steps: the records, which tell how many
// values follow, then the values; the length must match both counts.
ResultCode CFurtherCommands::GetAlarmRecords(std::vector<AlarmRecord>& records,
                                             std::vector<uint32_t>& values) {
    return patterns_.Get(cmd::kGetAlarmRecords, {}, AnswerLength::AtLeast(1, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             if (in.Remaining() < n * kAlarmRecordSize) {
                                 return kErrBadAnswerLength;
                             }
                             std::vector<AlarmRecord> got(n);
                             for (AlarmRecord& r : got) {
                                 TakeInto(in, r);
                             }
                             size_t value_count = DistinctByte1Count(got);
                             if (in.Remaining() != value_count * 4) {
                                 return kErrBadAnswerLength;
                             }
                             std::vector<uint32_t> got_values(value_count);
                             for (uint32_t& v : got_values) {
                                 v = in.U32();
                             }
                             records = std::move(got);
                             values = std::move(got_values);
                             return kOk;
                         });
}

}  // namespace morvane
