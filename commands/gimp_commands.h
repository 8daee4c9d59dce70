#pragma once
// CGimpCommands: the commands the program sends a logger, those that program
// it and those that read back what was written. Each member packs its
// arguments into a command payload, runs one transaction through the packet
// layer and unpacks the answer into the caller's variables. Every member
// returns a result code (0 success; see link/result_codes.h); on failure the
// caller's variables are left as they were. The rest of the logger's command
// set is CFurtherCommands (commands/further/further_commands.h), a library of
// its own that the program does not link.
//
// Commands are valid after OpenDevice succeeded; before that the packet layer
// answers kErrNoLink or kErrNotConnected.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_patterns.h"
#include "commands/command_records.h"
#include "commands/time_zone_rules.h"
#include "link/gimp.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "profiles/timestamp.h"

namespace morvane {

// The 30-byte answer of GetDeviceInfo: @0 u32 serial number, @4 26 bytes the
// host does not interpret.
struct DeviceInfo {
    static constexpr size_t kSize = 30;
    std::array<uint8_t, kSize> bytes{};
    uint32_t SerialNumber() const;
};

// The 7 bytes of the firmware answer: @0 u32 build time (seconds since 1970),
// @4 u16 version in hundredths, @6 u8 build number.
struct FirmwareVersionRaw {
    static constexpr size_t kSize = 7;
    uint32_t build_time = 0;
    uint16_t version = 0;
    uint8_t build = 0;
};

// A Timestamp that carries a raw start delay in seconds for SetStartParameters:
// its 64-bit value field holds the count bit for bit (high 32 bits zero), so
// its value lies far below 14400.0 days and the count goes out unchanged.
Timestamp RawStartDelay(uint32_t seconds);

class CGimpCommands {
public:
    // The packet layer starts without a link; the owner attaches one with
    // Gimp().AttachLink.
    explicit CGimpCommands(IClock& clock = SystemClock::Instance());
    virtual ~CGimpCommands();
    CGimpCommands(const CGimpCommands&) = delete;
    CGimpCommands& operator=(const CGimpCommands&) = delete;

    CGimp& Gimp() { return gimp_; }

    // The wall clock for the commands that send the current time (seconds
    // since 1970); the C library's time by default.
    void SetWallClock(std::function<UnixTime()> clock) { wall_clock_ = std::move(clock); }

    // Connect, then Open; the result of the first that fails.
    ResultCode OpenDevice(const DeviceRecord& record);
    // Close, then Disconnect; the result of Disconnect.
    ResultCode CloseDevice();

    // --- Commands of the programming flow ---------------------------------

    // 0C84: 10 KLV20, 11 KLV21, 12 KLV23; 268 is returned unchanged.
    ResultCode GetDeviceType(uint16_t& type);
    // 0C89: exactly 30 bytes, else kErrWrongAnswerLength.
    ResultCode GetDeviceInfo(DeviceInfo& info);
    // 0A00: "<build date> <version %5.2f>.<build>" and version x 10 + build
    // (1261 for 1.26.1). The number is set to 0 first; an invalid build time
    // leaves the text unchanged.
    ResultCode GetFirmwareVersion(std::string& text, uint32_t& firmware_number);
    // 1065: exactly 32 bytes, else kErrBadAnswerLength. First byte 0xFF: no password.
    ResultCode GetPassword(std::string& password);
    // 1066: the text's bytes; an empty text sends 32 zero bytes (no password).
    ResultCode SetPassword(const std::string& password);
    // 1063: exactly 2 bytes, else kErrBadAnswerLength.
    ResultCode GetItemMask(uint16_t& mask);
    // 1062: the item's data, of any length.
    ResultCode ReadItem(uint8_t item, std::vector<uint8_t>& data);
    // 1061: item id and 32-bit length, then the whole data in one data packet.
    ResultCode WriteItem(uint8_t item, const uint8_t* data, uint32_t length);
    ResultCode WriteItem(uint8_t item, const std::vector<uint8_t>& data);
    // The same, taking `data` over: a language package of many MiB is sent
    // without a copy of its own.
    ResultCode WriteItem(uint8_t item, std::vector<uint8_t>&& data);
    // 12C0: 16-bit sub-id and the request bytes (at most 253); the answer of
    // any length, empty when there is no data.
    ResultCode ReadExtended(uint16_t sub_id, const std::vector<uint8_t>& request,
                            std::vector<uint8_t>& data);
    // 12C0: 16-bit sub-id and the data bytes (at most 253); a longer call is
    // refused with kErrPayloadTooLong.
    ResultCode WriteExtended(uint16_t sub_id, const uint8_t* data, size_t length);
    ResultCode WriteExtended(uint16_t sub_id, const std::vector<uint8_t>& data);
    // 1040: start mode, start, stop, interval. A start value of at most
    // 14400.0 days is a raw count (see RawStartDelay).
    ResultCode SetStartParameters(uint8_t start_mode, const Timestamp& start, const Timestamp& stop,
                                  uint16_t interval);
    // 0C8A: the index byte and that index's value (LoggerValues).
    ResultCode SetLoggerValue(uint8_t index, const LoggerValues& values);
    // 0284
    ResultCode SetDisplayEnabled(uint8_t enabled);
    // 0145
    ResultCode SetAlarmLed(uint8_t led);
    // 0143: bit 15 alarm active, bits 0-14 the delay in measurement intervals.
    ResultCode SetAlarmDelay(uint16_t word);
    // 0149: the 74-byte block; more than six zones is refused
    // (kErrArgumentOutOfRange) before anything is sent.
    ResultCode SetAlarmZones(const AlarmZoneBlock& block);
    // 0DC1: two 16-bit values (the flow sends the channel count in both).
    ResultCode SetChannelCount(uint16_t first, uint16_t second);
    // 0DC2: the record gets the channel number in bytes 0-1, then the first
    // (length - 2) answer bytes, at most 23.
    ResultCode GetChannelConfig(uint16_t channel, ChannelRecord& record);
    // 0DC3: the 25-byte record.
    ResultCode SetChannelConfig(const ChannelRecord& record);
    // 0DC7: channel, lower and upper limit in tenths.
    ResultCode SetChannelLimits(uint8_t channel, int32_t lower, int32_t upper);
    // 0DC8: channel, name length, name (at most 253 bytes).
    ResultCode SetChannelName(uint8_t channel, const std::string& name);
    // 1057: count and 10-byte entries (at most 25).
    ResultCode SetActionTable(const std::vector<ActionEntry>& entries);
    // 03C5: the 16-bit value as given (the flow sends minus the profile's offset).
    ResultCode SetTimeZoneOffset(int16_t minutes);
    // 03C3: month, day of week, day of both rules, then the bias byte: the
    // daylight bias when the zone reports standard or daylight time and the
    // daylight flag is set, else 0.
    ResultCode SetDaylightSaving(const TimeZoneRules& rules);
    // 1048: line number and 32 bytes of text, zero-filled.
    ResultCode SetTextLine(uint8_t line, const std::string& text);

    // --- Reads that verify what was written ------------------------------

    // 0DC0: counterpart of SetChannelCount.
    ResultCode GetChannelCount(uint16_t& first, uint16_t& second);
    // 0DC6: counterpart of SetChannelLimits.
    ResultCode GetChannelLimits(uint8_t channel, int32_t& lower, int32_t& upper);
    // 0DC9: nullopt when the logger holds no name (length 255).
    ResultCode GetChannelName(uint8_t channel, std::optional<std::string>& name);
    // 0150: the alarm-zone block (exactly 74 bytes, at most six zones).
    ResultCode GetAlarmZones(uint8_t index, AlarmZoneBlock& block);
    // 1047: counterpart of SetTextLine; the text up to its first zero byte.
    ResultCode GetTextLine(uint8_t line, std::string& text);
    // 1058: counterpart of SetActionTable.
    ResultCode GetActionTable(std::vector<ActionEntry>& entries);
    // 0A00 unconverted.
    ResultCode GetFirmwareVersionRaw(FirmwareVersionRaw& raw);

protected:
    // The wall clock set by SetWallClock, else the C library's time.
    UnixTime WallClockNow() const;

private:
    CGimp gimp_;
    CommandPatterns patterns_;
    std::function<UnixTime()> wall_clock_;
};

}  // namespace morvane
