/*
 * Fills the command set's records from plain values and sends them, so callers need not handle the
 * record layouts.
 */
#include "programming/logger_steps.h"

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"
#include "programming/item_steps.h"
#include "programming/logger_image.h"

namespace morvane {

// The record is read first and changed in place, so bytes not set here survive the write.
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

ResultCode StepSetActionTable(CGimpCommands& commands, const std::vector<KeyAction>& actions) {
    return commands.SetActionTable(ActionEntries(actions));
}

ResultCode StepSetClock(CGimpCommands& commands, UnixTime now) {
    LoggerValues values;
    // The clock field takes 32 bits, so the time is narrowed here.
    values.value7 = static_cast<uint32_t>(now);
    return commands.SetLoggerValue(kLoggerValueClock, values);
}

}  // namespace morvane
