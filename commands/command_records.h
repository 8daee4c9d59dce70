#pragma once
// The fixed records that travel in the logger's command payloads and answers,
// with their byte layouts. Each record is built and parsed with the one
// little-endian writer/reader.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_io.h"

namespace morvane {

// The 25-byte configuration record of one channel. The host changes only the
// channel number, the kind, the probe word and the unit; every other byte goes
// back to the logger as it was read.
//   @0 length 2  channel number (from 1)
//   @2 length 4  as read
//   @6 length 1  channel kind: 1 temperature, 3 humidity
//   @7 length 8  as read
//   @15 length 2 probe word: bit 15 external probe, low byte probe type; 0 internal
//   @17 length 1 temperature unit
//   @18 length 7 as read
struct ChannelRecord {
    static constexpr size_t kSize = 25;
    static constexpr size_t kKindOffset = 6;
    static constexpr size_t kProbeOffset = 15;
    static constexpr size_t kUnitOffset = 17;
    static constexpr uint16_t kExternalProbe = 0x8000;

    std::array<uint8_t, kSize> bytes{};

    uint16_t ChannelNumber() const;
    void SetChannelNumber(uint16_t channel);
    uint8_t Kind() const { return bytes[kKindOffset]; }
    void SetKind(uint8_t kind) { bytes[kKindOffset] = kind; }
    uint16_t ProbeWord() const;
    void SetProbeWord(uint16_t word);
    uint8_t TempUnit() const { return bytes[kUnitOffset]; }
    void SetTempUnit(uint8_t unit) { bytes[kUnitOffset] = unit; }
};

// One 12-byte alarm zone entry.
//   @0 zone, @1 LEDs, @2 i16 minimum (tenths; 0x8000 no lower bound),
//   @4 i16 maximum (tenths; 0x7FFF no upper bound), @6 u16 delay, @8 event,
//   @9 reserved 0, @10 u16 allowed exceedings
struct AlarmZoneEntry {
    uint8_t zone = 0;
    uint8_t leds = 0;
    int16_t minimum = 0;
    int16_t maximum = 0;
    uint16_t delay = 0;
    uint8_t event = 0;
    uint16_t allowed_exceedings = 0;

    bool operator==(const AlarmZoneEntry&) const = default;
};

// The 74-byte block of alarm zones: @0 zone channel, @1 zone count (0-6),
// @2 six 12-byte entries; entries beyond the count are zero.
struct AlarmZoneBlock {
    static constexpr size_t kSize = 74;
    static constexpr size_t kMaxZones = 6;
    static constexpr size_t kEntrySize = 12;

    uint8_t channel = 0;
    std::vector<AlarmZoneEntry> zones;

    // False when more zones are held than the block carries.
    bool Pack(ByteWriter& out) const;
    // False when the input is not 74 bytes or counts more than six zones.
    static bool Parse(const std::vector<uint8_t>& bytes, AlarmZoneBlock& block);
};

// One entry of the key-action table, as the host keeps it. Packed it is 10 bytes:
//   @0 action, @1 trigger (bits 0-5 what starts it, bit 6 always 0, bit 7 once),
//   @2 byte 2, @3 byte 3, @4 u32, @8 u16
struct ActionEntry {
    static constexpr size_t kSize = 10;
    static constexpr uint8_t kOnceBit = 0x80;

    uint32_t trigger = 0;
    uint32_t action = 0;
    uint8_t byte2 = 0;
    uint32_t byte3 = 2;
    uint32_t bytes4_to7 = 0;
    uint16_t bytes8_to9 = 0;
    bool once = false;

    // The trigger byte: low byte with bit 6 cleared, bit 7 set for a once action.
    uint8_t TriggerByte() const;
    void Pack(ByteWriter& out) const;
    // Reads one packed entry; bit 7 of the trigger byte comes back as the once flag.
    static ActionEntry Parse(ByteReader& in);
};

// The values that SetLoggerValue can send, by index: 1-5 32-bit, 6 16-bit,
// 7 32-bit (the logger's clock, seconds since 1970), 8 one byte.
struct LoggerValues {
    std::array<uint32_t, 5> value1_to5{};
    uint16_t value6 = 0;
    uint32_t value7 = 0;
    uint8_t value8 = 0;

    // Index byte and the value of that index; 255: values 1-7; other indexes:
    // the index byte alone.
    void Pack(uint8_t index, ByteWriter& out) const;
};

}  // namespace morvane
