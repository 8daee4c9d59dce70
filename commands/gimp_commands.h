#pragma once
// CGimpCommands: the logger's command set. Each member packs its arguments
// into a command payload, runs one transaction through the packet layer and
// unpacks the answer into the caller's variables. Every member returns a
// result code (0 success; see link/result_codes.h); on failure the caller's
// variables are left as they were.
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
#include "commands/parameter_record.h"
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

// A record of the two-step alarm answer (0148) and of its counterpart (0147).
using AlarmRecord = std::array<uint8_t, 16>;

// 0C8B/0C8C: an 82-byte head whose byte 81 is the length of the part that follows.
struct DescriptorRecord {
    static constexpr size_t kHeadSize = 82;
    static constexpr size_t kTailLengthOffset = 81;
    std::array<uint8_t, kHeadSize> head{};
    std::vector<uint8_t> tail;
};

// 0C8D/0C8E: 4 bytes whose byte 3 is the length n of the first text, the text,
// a length byte m and the second text.
struct OwnerTexts {
    std::array<uint8_t, 3> head{};
    std::string first;
    std::string second;
};

// 1059: one (8-bit, 32-bit, 32-bit) entry.
struct ScheduleEntry {
    uint8_t kind = 0;
    uint32_t first = 0;
    uint32_t second = 0;
};

// 1060: one (8-bit, 8-bit, 8-bit, signed 16-bit) entry.
struct ThresholdEntry {
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t c = 0;
    int16_t value = 0;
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
    // 0149: the 74-byte block; more than six zones is refused (kErrBadParameter).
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

    // --- Further commands ---------------------------------------------------

    // 0002: the logger's list of device addresses, appended to `list`.
    ResultCode GetDeviceList(std::vector<DeviceRecord>& list);
    // 0140 (exactly 1 byte), 0141.
    ResultCode GetAlarmStatus(uint8_t& status);
    ResultCode ClearAlarm();
    // 0144, 0146: read back the alarm delay word and the LED setting.
    ResultCode GetAlarmDelay(uint16_t& word);
    ResultCode GetAlarmLed(uint8_t& led);
    // 0147: count, the records, then the values (one per distinct record byte 1).
    ResultCode SetAlarmRecords(const std::vector<AlarmRecord>& records,
                               const std::vector<uint32_t>& values);
    // 0148: count, the records, then one value per distinct record byte 1 in
    // order of first appearance.
    ResultCode GetAlarmRecords(std::vector<AlarmRecord>& records, std::vector<uint32_t>& values);
    // 0150: the alarm-zone block (exactly 74 bytes, at most six zones).
    ResultCode GetAlarmZones(uint8_t index, AlarmZoneBlock& block);
    // 0285, 0286 (exactly 1 byte), 0289 (exactly 1 byte).
    ResultCode SetDisplayMode(uint8_t mode);
    ResultCode GetDisplayMode(uint8_t& mode);
    ResultCode GetDisplayEnabled(uint8_t& enabled);
    // 03C0: the logger's clock; 0 or less gives an invalid Timestamp.
    ResultCode GetLoggerClock(Timestamp& clock);
    // 03C1: the current wall-clock time, taken when the command is sent.
    ResultCode SetLoggerClock();
    // 03C4: read back the time-zone value.
    ResultCode GetTimeZoneOffset(int16_t& minutes);
    // 0500, 0510: data of any length.
    ResultCode ReadMeasurementBlock(std::vector<uint8_t>& data);
    ResultCode ReadEventLog(std::vector<uint8_t>& data);
    // 0502: two 8-bit arguments, a 16-bit answer; 0503: 8-bit, 8-bit, 32-bit.
    ResultCode GetIndexedValue(uint8_t a, uint8_t b, uint16_t& value);
    ResultCode SetIndexedValue(uint8_t a, uint8_t b, uint32_t value);
    // 0504, 0505: a time.
    ResultCode GetMarkTime(UnixTime& time);
    ResultCode SetMarkTime(UnixTime time);
    // 0507, 0509: length byte and text (at most 254 bytes).
    ResultCode SetLabelText(const std::string& text);
    ResultCode SetDescriptionText(const std::string& text);
    // 0511: the bytes as given.
    ResultCode SendRawBlock(const std::vector<uint8_t>& bytes);
    // 0514: selector with two option flags (bits 7 and 6); the answer is a
    // value, a length n and n bytes (length n + 2, else kErrWrongAnswerLength).
    ResultCode GetSelectorData(uint8_t selector, bool option7, bool option6, uint8_t& value,
                               std::vector<uint8_t>& data);
    // 0515: selector (bit 7 option flag), two bytes, then the data.
    ResultCode SetSelectorData(uint8_t selector, bool option7, uint8_t a, uint8_t b,
                               const std::vector<uint8_t>& data);
    // 08C0 (unless skipped; its acknowledge must be 0), then 08C1: 4 bytes.
    ResultCode GetRecordCount(uint32_t& count, bool skip_prepare = false);
    // 08C2 .. 08D0.
    ResultCode GetRecordState(uint8_t& state);
    ResultCode GetRecordWord(uint16_t& word);
    ResultCode SetRecordMark(uint16_t value);  // with the current wall-clock time
    ResultCode GetRecordSummary(std::array<uint8_t, 24>& summary);
    ResultCode GetRecordHeader(std::array<uint8_t, 14>& header);
    ResultCode SetRecordWord(uint16_t word);
    // 18 bytes; byte 0 is sent as 1.
    ResultCode SetRecordConfig(const std::array<uint8_t, 18>& config);
    ResultCode SetRecordValue(uint8_t index, uint32_t value);
    ResultCode GetRecordValue(uint8_t index, uint32_t& value);
    ResultCode SetRecordRange(uint32_t first, uint32_t second);
    // Count in byte 0, pairs from byte 4; length 8n + 4, else kErrWrongAnswerLength.
    ResultCode GetRecordPairs(uint32_t selector, std::vector<std::pair<uint32_t, uint32_t>>& pairs);
    ResultCode SetRecordTime(UnixTime time);
    // 0A00 unconverted.
    ResultCode GetFirmwareVersionRaw(FirmwareVersionRaw& raw);
    // 0B41: exactly `count` bytes from `position`.
    ResultCode ReadMemory(uint32_t position, uint32_t count, std::vector<uint8_t>& data);
    // 0B42: position and count, then the bytes in one data packet.
    ResultCode WriteMemory(uint32_t position, const std::vector<uint8_t>& data);
    // 0B43: position, count and the bytes in the command (at most 247).
    ResultCode WriteMemoryInline(uint32_t position, const std::vector<uint8_t>& data);
    // 0C80 .. 0C85.
    ResultCode GetCounter(uint32_t& value);
    ResultCode SetCounter(uint32_t value);
    ResultCode GetServiceTime(UnixTime& time);
    ResultCode SetServiceTime(UnixTime time);
    ResultCode SetDeviceWord(uint16_t word);
    // 0C8B/0C8C: the 82-byte head and its variable part.
    ResultCode GetDescriptor(DescriptorRecord& record);
    ResultCode SetDescriptor(const DescriptorRecord& record);
    // 0C8D/0C8E: the head and two texts.
    ResultCode GetOwnerTexts(OwnerTexts& texts);
    ResultCode SetOwnerTexts(const OwnerTexts& texts);
    // 0C8F: exactly 3 bytes, else kErrBadAnswerLength.
    ResultCode GetHardwareRevision(std::array<uint8_t, 3>& revision);
    // 0C90: the parameter record of a set.
    ResultCode GetParameters(uint8_t set, ParameterRecord& record);
    // 0C91: one field; kErrMissingParameter without a record.
    ResultCode SetParameter(const ParameterRecord* record, std::optional<uint8_t> extra = {});
    // 0DC0: counterpart of SetChannelCount.
    ResultCode GetChannelCount(uint16_t& first, uint16_t& second);
    // 0DC6: counterpart of SetChannelLimits.
    ResultCode GetChannelLimits(uint8_t channel, int32_t& lower, int32_t& upper);
    // 0DC7 with two 32-bit floats.
    ResultCode SetChannelLimitsFloat(uint8_t channel, float lower, float upper);
    // 0DC9: nullopt when the logger holds no name (length 255).
    ResultCode GetChannelName(uint8_t channel, std::optional<std::string>& name);
    // 1038 (exactly 2 bytes, else kErrBadAnswerLength), 1039.
    ResultCode GetStartState(uint16_t& state);
    ResultCode SetStartState(uint16_t state);
    // 1042: 15 bytes.
    ResultCode GetStartStatus(std::array<uint8_t, 15>& status);
    // 1043, 1044: a 16-byte head and a rest of any length.
    ResultCode GetStatusLog(std::array<uint8_t, 16>& head, std::vector<uint8_t>& rest);
    ResultCode GetStatusLogRange(uint32_t first, uint32_t second, std::array<uint8_t, 16>& head,
                                 std::vector<uint8_t>& rest);
    // 1047: counterpart of SetTextLine; the text up to its first zero byte.
    ResultCode GetTextLine(uint8_t line, std::string& text);
    // 1049: a x b bytes.
    ResultCode GetKeyMatrix(uint8_t& rows, uint8_t& columns, std::vector<uint8_t>& cells);
    // 1050 .. 1056.
    ResultCode GetKeyState(uint8_t& state);
    ResultCode SetKeyValue(uint32_t value);
    ResultCode ResetKeys();
    ResultCode SetKeyTimes(uint16_t first, uint16_t second);
    ResultCode SetKeyMode(uint8_t mode);
    ResultCode GetKeyTimes(uint16_t& first, uint16_t& second);
    // 1058: counterpart of SetActionTable.
    ResultCode GetActionTable(std::vector<ActionEntry>& entries);
    // 1059, 1060.
    ResultCode GetScheduleTable(std::vector<ScheduleEntry>& entries);
    ResultCode GetThresholdTable(uint8_t& value, std::vector<ThresholdEntry>& entries);
    // 1070: two bytes, acknowledge only; the second form reads back exactly 2 bytes.
    ResultCode SetFlagPair(uint8_t a, uint8_t b);
    ResultCode ReadFlagPair(uint8_t a, uint8_t b, uint8_t& out_a, uint8_t& out_b);
    // 1190 .. 1195.
    ResultCode GetModuleState(uint8_t& state);
    ResultCode SetModuleKey(const std::array<uint8_t, 8>& key);
    ResultCode SetModuleChannel(uint8_t channel);
    ResultCode GetModuleChannel(uint8_t& channel);
    ResultCode SetModuleMode(uint8_t mode);
    ResultCode ResetModule();
    // 12C0 sub-id 225: byte 2 of the 4-byte answer equal to 1 is a true flag.
    ResultCode GetExtendedFlag(bool& flag);
    // 12C0 sub-id 226, 12C2.
    ResultCode ClearExtendedFlag();
    ResultCode CommitExtended();

private:
    UnixTime WallClockNow() const;
    ResultCode SetText(uint16_t code, const std::string& text);

    CGimp gimp_;
    CommandPatterns patterns_;
    std::function<UnixTime()> wall_clock_;
};

}  // namespace morvane
