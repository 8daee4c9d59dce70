#pragma once
// ProgramLogger: writes a profile into one connected logger, step by step in a
// fixed order, and returns 0 or the code of the step that ended it (a code of
// programming/programming_codes.h or the failing command's code unchanged).
// A command counts as done with 0 and with the logger's status 0xA0, except
// the reads whose answer the sequence needs (firmware, password, device type,
// channel record), where only 0 counts. A profile fault ends the sequence
// before anything is written. After the last write and before the start the
// written settings are read back (verify_logger.h); a logger that does not
// hold what was sent is not started.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/code_table.h"
#include "base/digest_hex.h"
#include "base/operator_dialogs.h"
#include "base/protocol_constants.h"
#include "profiles/profile.h"
#include "profiles/timestamp.h"
#include "programming/attempt_report.h"
#include "programming/local_time_zone.h"
#include "programming/verify_logger.h"

namespace morvane {

class CGimpCommands;
struct Profile;

// Firmware thresholds (version x 10 + build).
inline constexpr uint32_t kPerChannelConfigMinFirmware = 1261;
inline constexpr uint32_t kStartOnceMinFirmware = 1250;
// AlarmZoneChannel of a profile without alarm zones (-1 in config.xml).
inline constexpr uint8_t kNoAlarmZoneChannel = 0xFF;

// What the sequence needs besides the logger and the profile.
struct ProgrammingServices {
    // The password prompt (masked).
    IOperatorDialogs* dialogs = nullptr;
    // The firmware check, given the firmware number and the profile's logger
    // type; its outcome does not matter to the sequence. Empty: none.
    std::function<void(uint32_t firmware_number, int32_t logger_type)> check_firmware;
    // Where the language packages, layouts and companion files are.
    std::string working_directory = ".";
    // Pauses between reads.
    IClock* clock = &SystemClock::Instance();
    // The current time, seconds since 1970; the C library's time when empty.
    std::function<UnixTime()> wall_clock;
    // The PC's daylight-saving rules at a time; LocalTimeZoneRules when empty.
    std::function<TimeZoneRules(std::time_t)> zone_rules;
    // How much is read back before the start.
    VerifyLevel verify = VerifyLevel::kSettings;
};

// How one run of the sequence ended.
struct ProgrammingOutcome {
    int32_t result = 0;  // 0 or the code that ended it
    // Where a failed run stopped: a stable English step name ("channel
    // limits") and the command under way (none when none was).
    std::string step;
    std::optional<uint16_t> command;
    VerifyOutcome verified = VerifyOutcome::kOff;
    std::string verify_difference;  // the setting that differs, when kNo

    // The failure as the program's error value, with its step and command;
    // none on success.
    std::optional<Error> Failure() const;
};

// Writes the outcome into the attempt it ended: its code, step, command and
// read-back verification, all from the outcome the programming returned.
void TakeOutcome(const ProgrammingOutcome& outcome, ProgrammingAttempt& attempt);

ProgrammingOutcome ProgramLoggerOutcome(CGimpCommands& commands, const Profile& profile,
                                        const ProgrammingServices& services);
inline int32_t ProgramLogger(CGimpCommands& commands, const Profile& profile,
                             const ProgrammingServices& services) {
    return ProgramLoggerOutcome(commands, profile, services).result;
}

// --- The values the sequence computes from a profile (logger_image.cpp) -----

// A limit in tenths of a degree Celsius (or percent): Fahrenheit profiles are
// converted for every channel; truncated toward zero. Taken exactly from the
// file's decimal `text` ("2.3" gives 23), or from the shortest text of
// `value` when there is none (see ProfileTenths).
int32_t LimitInTenths(const std::string& text, float value, int32_t temp_unit);
inline int32_t LimitInTenths(float value, int32_t temp_unit) {
    return LimitInTenths(std::string(), value, temp_unit);
}
// The alarm-delay word: the delay in measurement intervals, at most 255, with
// bit 15 set. The interval count must not be 0 (a profile fault).
uint16_t AlarmDelayWord(uint32_t alarm_delay, uint32_t interval);
// The start value for SetStartParameters: now plus StartDelay minutes, a raw
// delay of StartDelay x 60 seconds for start mode 255, or `start`.
Timestamp StartValue(const Profile& profile, const Timestamp& start, UnixTime now);

}  // namespace morvane
