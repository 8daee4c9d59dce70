/*
 * Translates between the logger's byte layouts and the structs the program works with.
 * ChannelRecord keeps its raw bytes and edits words in place, while the other types append their
 * fields to a caller's ByteWriter and, where there is a Parse, read them back. Pack and Parse must
 * list the fields in the same order and widths, since the layouts carry no field tags.
 */
#include "commands/command_records.h"

#include "base/protocol_constants.h"

namespace morvane {

namespace {

// Goes through ByteReader so the byte order matches the rest of the protocol; two bytes must be
// readable at the pointer.
uint16_t ReadU16At(const uint8_t* at) {
    ByteReader in(at, 2);
    return in.U16();
}

void WriteU16At(uint8_t* at, uint16_t value) {
    ByteWriter out(2);
    out.U16(value);
    at[0] = out.Bytes()[0];
    at[1] = out.Bytes()[1];
}

}  // namespace

uint16_t ChannelRecord::ChannelNumber() const {
    return ReadU16At(&bytes[0]);
}
void ChannelRecord::SetChannelNumber(uint16_t channel) {
    WriteU16At(&bytes[0], channel);
}
uint16_t ChannelRecord::ProbeWord() const {
    return ReadU16At(&bytes[kProbeOffset]);
}
void ChannelRecord::SetProbeWord(uint16_t word) {
    WriteU16At(&bytes[kProbeOffset], word);
}

bool AlarmZoneBlock::Pack(ByteWriter& out) const {
    // Tested before the first write, so a refused block leaves the writer untouched.
    if (zones.size() > kMaxZones) {
        return false;
    }
    out.U8(channel).U8(static_cast<uint8_t>(zones.size()));
    for (const AlarmZoneEntry& z : zones) {
        out.U8(z.zone).U8(z.leds).I16(z.minimum).I16(z.maximum).U16(z.delay);
        // The zero is a filler byte that Parse skips; with it an entry takes 12 bytes.
        out.U8(z.event).U8(0).U16(z.allowed_exceedings);
    }
    // Unused entries are zero-filled, so the block has the same length for any zone count.
    out.Zeros((kMaxZones - zones.size()) * kEntrySize);
    return true;
}

bool AlarmZoneBlock::Parse(const std::vector<uint8_t>& bytes, AlarmZoneBlock& block) {
    if (bytes.size() != kSize) {
        return false;
    }
    ByteReader in(bytes);
    AlarmZoneBlock parsed;
    parsed.channel = in.U8();
    uint8_t count = in.U8();
    // The size is already right here, but a damaged count could still ask for more entries than
    // the block holds. Entries beyond the count are ignored.
    if (count > kMaxZones) {
        return false;
    }
    for (uint8_t i = 0; i < count; ++i) {
        AlarmZoneEntry z;
        z.zone = in.U8();
        z.leds = in.U8();
        z.minimum = in.I16();
        z.maximum = in.I16();
        z.delay = in.U16();
        z.event = in.U8();
        in.Skip(1);
        z.allowed_exceedings = in.U16();
        parsed.zones.push_back(z);
    }
    block = std::move(parsed);
    return true;
}

uint8_t ActionEntry::TriggerByte() const {
    // Bit 0x40 in trigger is dropped, so 0x45 becomes 0x05; the once flag alone decides whether
    // kOnceBit is added.
    uint8_t low = static_cast<uint8_t>(trigger) & ~uint8_t{0x40};
    return once ? static_cast<uint8_t>(low | kOnceBit) : low;
}

void ActionEntry::Pack(ByteWriter& out) const {
    out.U8(static_cast<uint8_t>(action)).U8(TriggerByte()).U8(byte2);
    out.U8(static_cast<uint8_t>(byte3)).U32(bytes4_to7).U16(bytes8_to9);
}

ActionEntry ActionEntry::Parse(ByteReader& in) {
    ActionEntry e;
    e.action = in.U8();
    uint8_t trig = in.U8();
    // Splits what TriggerByte combines. Nothing here checks for an overrun, so the caller must
    // make sure ten bytes remain.
    e.trigger = trig & ~kOnceBit;
    e.once = (trig & kOnceBit) != 0;
    e.byte2 = in.U8();
    e.byte3 = in.U8();
    e.bytes4_to7 = in.U32();
    e.bytes8_to9 = in.U16();
    return e;
}

void LoggerValues::Pack(uint8_t index, ByteWriter& out) const {
    out.U8(index);
    auto put = [&](uint8_t i) {
        if (i >= 1 && i <= 5) {
            out.U32(value1_to5[i - 1]);
        } else if (i == 6) {
            out.U16(value6);
        } else if (i == 7) {
            out.U32(value7);
        } else if (i == 8) {
            out.U8(value8);
        }
    };
    // The combined form writes values 1 to 7, 27 bytes with the index; value 8 goes out only under
    // its own index. Index 6 alone gives three bytes, and an index without a value gives just the
    // index byte.
    if (index == kLoggerValueAll) {
        for (uint8_t i = 1; i <= 7; ++i) {
            put(i);
        }
    } else {
        put(index);
    }
}

}  // namespace morvane
