#include "programming/logger_steps.h"

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"
#include "programming/item_steps.h"

namespace morvane {

ResultCode StepGetFirmwareNumber(CGimpCommands& commands, uint32_t& firmware_number) {
    std::string text;
    return commands.GetFirmwareVersion(text, firmware_number);
}

ResultCode StepGetPassword(CGimpCommands& commands, std::string& password) {
    return commands.GetPassword(password);
}

ResultCode StepSetPassword(CGimpCommands& commands, const std::string& password) {
    return commands.SetPassword(password);
}

ResultCode StepGetDeviceType(CGimpCommands& commands, uint16_t& type) {
    return commands.GetDeviceType(type);
}

ResultCode StepReadExtended(CGimpCommands& commands, uint16_t sub_id, std::vector<uint8_t>& data) {
    return commands.ReadExtended(sub_id, {}, data);
}

ResultCode StepWriteExtended(CGimpCommands& commands, uint16_t sub_id,
                             const std::vector<uint8_t>& data) {
    return commands.WriteExtended(sub_id, data);
}

ResultCode StepGetItemMask(CGimpCommands& commands, uint16_t& mask) {
    return commands.GetItemMask(mask);
}

ResultCode StepWriteItem(CGimpCommands& commands, uint8_t item, const std::vector<uint8_t>& data) {
    return commands.WriteItem(item, data);
}

ResultCode StepSetAlarmDelay(CGimpCommands& commands, uint16_t word) {
    return commands.SetAlarmDelay(word);
}

ResultCode StepSetChannelCount(CGimpCommands& commands, uint16_t count) {
    return commands.SetChannelCount(count, count);
}

ResultCode StepSetChannelLimits(CGimpCommands& commands, uint8_t channel, int32_t lower,
                                int32_t upper) {
    return commands.SetChannelLimits(channel, lower, upper);
}

ResultCode StepSetChannelName(CGimpCommands& commands, uint8_t channel, const std::string& name) {
    return commands.SetChannelName(channel, name);
}

ResultCode StepConfigureChannel(CGimpCommands& commands, const ChannelSetting& setting) {
    ChannelRecord record;
    if (ResultCode rc = commands.GetChannelConfig(setting.channel, record); rc != kOk) {
        return rc;
    }
    record.SetChannelNumber(setting.channel);
    if (setting.set_kind) {
        record.SetKind(setting.kind);
    }
    record.SetProbeWord(setting.probe_word);
    record.SetTempUnit(setting.temp_unit);
    ResultCode rc = commands.SetChannelConfig(record);
    return IsWriteSuccess(rc) ? kOk : rc;
}

ResultCode StepSetTimeZoneOffset(CGimpCommands& commands, int16_t minutes) {
    return commands.SetTimeZoneOffset(minutes);
}

ResultCode StepSetDaylightSaving(CGimpCommands& commands, const TimeZoneRules& rules) {
    return commands.SetDaylightSaving(rules);
}

ResultCode StepSetAlarmLed(CGimpCommands& commands, uint8_t led) {
    return commands.SetAlarmLed(led);
}

ResultCode StepSetDisplayEnabled(CGimpCommands& commands, uint8_t enabled) {
    return commands.SetDisplayEnabled(enabled);
}

ResultCode StepSetAlarmZones(CGimpCommands& commands, uint8_t channel,
                             const std::vector<AlarmZoneEntry>& zones) {
    AlarmZoneBlock block;
    block.channel = channel;
    block.zones = zones;
    return commands.SetAlarmZones(block);
}

ResultCode StepSetTextLine(CGimpCommands& commands, uint8_t line, const std::string& text) {
    return commands.SetTextLine(line, text);
}

ResultCode StepSetActionTable(CGimpCommands& commands, const std::vector<KeyAction>& actions) {
    std::vector<ActionEntry> entries;
    for (const KeyAction& a : actions) {
        ActionEntry entry;  // the other bytes: 0, 2, four zero bytes, two zero bytes
        entry.trigger = a.trigger;
        entry.action = a.action;
        entry.once = a.once;
        entries.push_back(entry);
    }
    return commands.SetActionTable(entries);
}

ResultCode StepSetClock(CGimpCommands& commands, UnixTime now) {
    LoggerValues values;
    values.value7 = static_cast<uint32_t>(now);
    return commands.SetLoggerValue(kLoggerValueClock, values);
}

ResultCode StepSetStartParameters(CGimpCommands& commands, uint8_t start_mode,
                                  const Timestamp& start, const Timestamp& stop,
                                  uint16_t interval) {
    return commands.SetStartParameters(start_mode, start, stop, interval);
}

Timestamp StartDelayValue(uint32_t seconds) {
    return RawStartDelay(seconds);
}

}  // namespace morvane
