// The logger's clock and its time-zone value, read and set on their own.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

ResultCode CFurtherCommands::GetLoggerClock(Timestamp& clock) {
    return patterns_.Get(cmd::kGetLoggerClock, {}, AnswerLength::AtLeast(4), [&](ByteReader& in) {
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

ResultCode CFurtherCommands::SetLoggerClock() {
    return patterns_.Set(cmd::kSetLoggerClock, ByteWriter().I32(WallClockNow()));
}

ResultCode CFurtherCommands::GetTimeZoneOffset(int16_t& minutes) {
    return patterns_.Get(cmd::kGetTimeZoneOffset, {}, AnswerLength::AtLeast(2),
                         [&](ByteReader& in) {
                             minutes = in.I16();
                             return kOk;
                         });
}

}  // namespace morvane
