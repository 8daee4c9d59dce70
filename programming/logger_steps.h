#pragma once
// The logger commands of the programming sequence, one call each, taking and
// giving plain values. The sequence itself works on the profile; these calls
// own the command set's records (channel record, zone block, action entries),
// so the two sides stay apart. Each returns the command's result unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_records.h"
#include "link/result_codes.h"
#include "profiles/timestamp.h"
#include "programming/local_time_zone.h"

namespace morvane {

class CGimpCommands;

ResultCode StepGetFirmwareNumber(CGimpCommands& commands, uint32_t& firmware_number);
// The stored password; empty when the logger has none.
ResultCode StepGetPassword(CGimpCommands& commands, std::string& password);
ResultCode StepSetPassword(CGimpCommands& commands, const std::string& password);
ResultCode StepGetDeviceType(CGimpCommands& commands, uint16_t& type);
ResultCode StepReadExtended(CGimpCommands& commands, uint16_t sub_id, std::vector<uint8_t>& data);
ResultCode StepWriteExtended(CGimpCommands& commands, uint16_t sub_id,
                             const std::vector<uint8_t>& data);
ResultCode StepGetItemMask(CGimpCommands& commands, uint16_t& mask);
ResultCode StepWriteItem(CGimpCommands& commands, uint8_t item, const std::vector<uint8_t>& data);
ResultCode StepSetAlarmDelay(CGimpCommands& commands, uint16_t word);
ResultCode StepSetChannelCount(CGimpCommands& commands, uint16_t count);
ResultCode StepSetChannelLimits(CGimpCommands& commands, uint8_t channel, int32_t lower,
                                int32_t upper);
ResultCode StepSetChannelName(CGimpCommands& commands, uint8_t channel, const std::string& name);

// What the sequence changes in one channel's record; the other bytes go back
// as the logger gave them.
struct ChannelSetting {
    uint16_t channel = 1;
    bool set_kind = false;  // false: the kind read is kept
    uint8_t kind = 0;
    uint16_t probe_word = 0;
    uint8_t temp_unit = 0;
};
// GetChannelConfig, the changes, SetChannelConfig. 0 when both succeeded (the
// read only with 0: a record not read must not be written back; the write
// also with 0x800200A0), else the failing command's code.
ResultCode StepConfigureChannel(CGimpCommands& commands, const ChannelSetting& setting);

ResultCode StepSetTimeZoneOffset(CGimpCommands& commands, int16_t minutes);
ResultCode StepSetDaylightSaving(CGimpCommands& commands, const TimeZoneRules& rules);
ResultCode StepSetAlarmLed(CGimpCommands& commands, uint8_t led);
ResultCode StepSetDisplayEnabled(CGimpCommands& commands, uint8_t enabled);

ResultCode StepSetAlarmZones(CGimpCommands& commands, uint8_t channel,
                             const std::vector<AlarmZoneEntry>& zones);

ResultCode StepSetTextLine(CGimpCommands& commands, uint8_t line, const std::string& text);

// One key action: what starts it, what it does, and whether it runs once only.
struct KeyAction {
    uint8_t trigger = 0;
    uint8_t action = 0;
    bool once = false;

    bool operator==(const KeyAction&) const = default;
};
ResultCode StepSetActionTable(CGimpCommands& commands, const std::vector<KeyAction>& actions);

// The logger's clock, seconds since 1970.
ResultCode StepSetClock(CGimpCommands& commands, UnixTime now);
ResultCode StepSetStartParameters(CGimpCommands& commands, uint8_t start_mode,
                                  const Timestamp& start, const Timestamp& stop, uint16_t interval);
// A Timestamp that carries a raw start delay in seconds.
Timestamp StartDelayValue(uint32_t seconds);

}  // namespace morvane
