// The start of a recording: start mode, start and stop time, interval, and the
// logger values (the clock among them) sent before it.
#include <cstring>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

// A start value (days since 1899-12-30) at most this far is no date but a raw count.
constexpr double kRawStartLimitDays = 14400.0;

}  // namespace

Timestamp RawStartDelay(uint32_t seconds) {
    uint64_t bits = seconds;
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return Timestamp(value);
}

// @0 start mode, @1 u32 start, @5 u32 stop, @9 u16 interval.
ResultCode CGimpCommands::SetStartParameters(uint8_t start_mode, const Timestamp& start,
                                             const Timestamp& stop, uint16_t interval) {
    uint32_t start_word;
    if (start.Value() <= kRawStartLimitDays) {
        // Not a date: the low 32 bits of the value's representation carry a count.
        double value = start.Value();
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        start_word = static_cast<uint32_t>(bits);
    } else {
        start_word = static_cast<uint32_t>(start.ToUnixTime());
    }
    ByteWriter payload(11);
    payload.U8(start_mode).U32(start_word).U32(static_cast<uint32_t>(stop.ToUnixTime()));
    payload.U16(interval);
    return patterns_.Set(cmd::kSetStartParameters, payload);
}

ResultCode CGimpCommands::SetLoggerValue(uint8_t index, const LoggerValues& values) {
    ByteWriter payload;
    values.Pack(index, payload);
    return patterns_.Set(cmd::kSetLoggerValue, payload);
}

}  // namespace morvane
