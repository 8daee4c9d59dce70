// Alarm, display and clock commands beyond those of the programming flow.
#include <algorithm>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

// Used in the length check of GetAlarmRecords, so it must equal the number of bytes TakeInto reads
// for one record.
constexpr size_t kAlarmRecordSize = sizeof(AlarmRecord);

// The distinct values of record byte 1, in order of first appearance.
size_t DistinctByte1Count(const std::vector<AlarmRecord>& records) {
    // A linear search is enough because the record count comes from one byte, so at most 255
    // records are compared. Records whose byte 1 holds 3, 3, 7 give 2; an empty list gives 0.
    std::vector<uint8_t> seen;
    for (const AlarmRecord& r : records) {
        if (std::find(seen.begin(), seen.end(), r[1]) == seen.end()) {
            seen.push_back(r[1]);
        }
    }
    return seen.size();
}

}  // namespace

// The answer must be exactly one byte; on any failure status keeps its old value, because the
// unpacker runs only after the length check has passed.
ResultCode CGimpCommands::GetAlarmStatus(uint8_t& status) {
    return patterns_.Get(cmd::kGetAlarmStatus, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        status = in.U8();
        return kOk;
    });
}

ResultCode CGimpCommands::ClearAlarm() {
    return patterns_.Set(cmd::kClearAlarm);
}

// AtLeast accepts a longer answer: the first two bytes become the word and the rest is ignored.
ResultCode CGimpCommands::GetAlarmDelay(uint16_t& word) {
    return patterns_.Get(cmd::kGetAlarmDelay, {}, AnswerLength::AtLeast(2), [&](ByteReader& in) {
        word = in.U16();
        return kOk;
    });
}

ResultCode CGimpCommands::GetAlarmLed(uint8_t& led) {
    return patterns_.Get(cmd::kGetAlarmLed, {}, AnswerLength::AtLeast(1), [&](ByteReader& in) {
        led = in.U8();
        return kOk;
    });
}

// @0 count n, @1 n x 16-byte records, then the 32-bit values.
ResultCode CGimpCommands::SetAlarmRecords(const std::vector<AlarmRecord>& records,
                                          const std::vector<uint32_t>& values) {
    ByteWriter payload;
    // The one-byte count cannot wrap unnoticed, since the whole payload must fit in 255 bytes: 15
    // records of 16 bytes take 241 with the count, leaving room for three values.
    payload.U8(static_cast<uint8_t>(records.size()));
    for (const AlarmRecord& r : records) {
        payload.Bytes(r.data(), r.size());
    }
    // The values carry no count of their own. On the way back, GetAlarmRecords works out their
    // number from byte 1 of the records, so the order here, records before values, matters.
    for (uint32_t v : values) {
        payload.U32(v);
    }
    return patterns_.Set(cmd::kSetAlarmRecords, payload);
}

// Answer @0 count n, @1 n x 16-byte records, then one u32 per distinct value
// of record byte 1. Unpacked in two steps: the records, which tell how many
// values follow, then the values; the length must match both counts.
ResultCode CGimpCommands::GetAlarmRecords(std::vector<AlarmRecord>& records,
                                          std::vector<uint32_t>& values) {
    // The minimum of one byte covers the count, and the error code is overridden so that an empty
    // answer reports the same code as the length checks below.
    return patterns_.Get(cmd::kGetAlarmRecords, {}, AnswerLength::AtLeast(1, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             uint8_t n = in.U8();
                             // Checked before the records are allocated or read, so a count larger
                             // than the answer never runs the reader past its end. Longer is
                             // allowed here because the values follow.
                             if (in.Remaining() < n * kAlarmRecordSize) {
                                 return kErrBadAnswerLength;
                             }
                             std::vector<AlarmRecord> got(n);
                             for (AlarmRecord& r : got) {
                                 TakeInto(in, r);
                             }
                             // Two records that share one byte 1 value are followed by a single
                             // u32, so the full body is 1 + 32 + 4 = 37 bytes. A count of 0 needs
                             // a body of just the count byte.
                             size_t value_count = DistinctByte1Count(got);
                             if (in.Remaining() != value_count * 4) {
                                 return kErrBadAnswerLength;
                             }
                             std::vector<uint32_t> got_values(value_count);
                             for (uint32_t& v : got_values) {
                                 v = in.U32();
                             }
                             // Both outputs are replaced together and only after every check, so a
                             // rejected answer leaves the caller's vectors as they were.
                             records = std::move(got);
                             values = std::move(got_values);
                             return kOk;
                         });
}

ResultCode CGimpCommands::GetAlarmZones(uint8_t index, AlarmZoneBlock& block) {
    // Parse can still refuse a block of the right size when its zone count is too high; both cases
    // return the same code and leave block unchanged.
    return patterns_.Get(
        cmd::kGetAlarmZones, ByteWriter().U8(index),
        AnswerLength::Exact(AlarmZoneBlock::kSize, kErrBadAnswerLength), [&](ByteReader& in) {
            return AlarmZoneBlock::Parse(TakeRest(in), block) ? kOk : kErrBadAnswerLength;
        });
}

// The mode goes out as given, with no range check on this side.
ResultCode CGimpCommands::SetDisplayMode(uint8_t mode) {
    return patterns_.Set(cmd::kSetDisplayMode, ByteWriter().U8(mode));
}

ResultCode CGimpCommands::GetDisplayMode(uint8_t& mode) {
    return patterns_.Get(cmd::kGetDisplayMode, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        mode = in.U8();
        return kOk;
    });
}

ResultCode CGimpCommands::GetDisplayEnabled(uint8_t& enabled) {
    return patterns_.Get(cmd::kGetDisplayEnabled, {}, AnswerLength::Exact(1), [&](ByteReader& in) {
        enabled = in.U8();
        return kOk;
    });
}

ResultCode CGimpCommands::GetLoggerClock(Timestamp& clock) {
    return patterns_.Get(cmd::kGetLoggerClock, {}, AnswerLength::AtLeast(4), [&](ByteReader& in) {
        // Read as signed, so a value with the top bit set comes out negative and is treated like
        // zero: the clock is marked invalid. The call still returns kOk, so callers must look at
        // the status of the timestamp as well as the result code.
        UnixTime t = in.I32();
        if (t <= 0) {
            clock = Timestamp();
            clock.SetStatus(DateTimeStatus::kInvalid);
        } else {
            clock = Timestamp::FromUnixTime(t);
        }
        return kOk;
    });
}

// The host time is read while the payload is built, just before sending, so the caller cannot
// supply a time of its own.
ResultCode CGimpCommands::SetLoggerClock() {
    return patterns_.Set(cmd::kSetLoggerClock, ByteWriter().I32(WallClockNow()));
}

ResultCode CGimpCommands::GetTimeZoneOffset(int16_t& minutes) {
    return patterns_.Get(cmd::kGetTimeZoneOffset, {}, AnswerLength::AtLeast(2),
                         [&](ByteReader& in) {
                             // Signed, so offsets below zero survive the transfer.
                             minutes = in.I16();
                             return kOk;
                         });
}

}  // namespace morvane
