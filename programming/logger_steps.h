#pragma once
// The programming steps that fill one of the command set's records (channel
// record, zone block, action entries, logger values) from plain values, so
// that the sequence works on the profile and these own the records. Commands
// that take plain values are called directly. Each returns the command's
// result unchanged unless it says otherwise.
#include <cstdint>
#include <vector>

#include "commands/command_records.h"
#include "link/result_codes.h"
#include "profiles/timestamp.h"

namespace morvane {

class CGimpCommands;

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

}  // namespace morvane
