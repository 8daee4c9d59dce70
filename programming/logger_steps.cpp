#include "programming/logger_steps.h"

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"
#include "programming/item_steps.h"

namespace morvane {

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

ResultCode StepSetAlarmZones(CGimpCommands& commands, uint8_t channel,
                             const std::vector<AlarmZoneEntry>& zones) {
    AlarmZoneBlock block;
    block.channel = channel;
    block.zones = zones;
    return commands.SetAlarmZones(block);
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

}  // namespace morvane
