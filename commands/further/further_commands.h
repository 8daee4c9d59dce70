#pragma once
// CFurtherCommands: the logger's command set beyond what the program sends
// (CGimpCommands): alarm state and records, display mode, clock, measurement
// data and recording, memory, settings records, keys, tables, the radio
// module. Built and tested as a library of its own, for tools and tests;
// the program does not link it. The members follow CGimpCommands' rules.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/further/parameter_record.h"
#include "commands/gimp_commands.h"

namespace morvane {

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

class CFurtherCommands final : public CGimpCommands {
public:
    using CGimpCommands::CGimpCommands;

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
    // 0DC7 with two 32-bit floats.
    ResultCode SetChannelLimitsFloat(uint8_t channel, float lower, float upper);
    // 1038 (exactly 2 bytes, else kErrBadAnswerLength), 1039.
    ResultCode GetStartState(uint16_t& state);
    ResultCode SetStartState(uint16_t state);
    // 1042: 15 bytes.
    ResultCode GetStartStatus(std::array<uint8_t, 15>& status);
    // 1043, 1044: a 16-byte head and a rest of any length.
    ResultCode GetStatusLog(std::array<uint8_t, 16>& head, std::vector<uint8_t>& rest);
    ResultCode GetStatusLogRange(uint32_t first, uint32_t second, std::array<uint8_t, 16>& head,
                                 std::vector<uint8_t>& rest);
    // 1049: a x b bytes.
    ResultCode GetKeyMatrix(uint8_t& rows, uint8_t& columns, std::vector<uint8_t>& cells);
    // 1050 .. 1056.
    ResultCode GetKeyState(uint8_t& state);
    ResultCode SetKeyValue(uint32_t value);
    ResultCode ResetKeys();
    ResultCode SetKeyTimes(uint16_t first, uint16_t second);
    ResultCode SetKeyMode(uint8_t mode);
    ResultCode GetKeyTimes(uint16_t& first, uint16_t& second);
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
    ResultCode SetText(uint16_t code, const std::string& text);

    CommandPatterns patterns_{Gimp()};
};

}  // namespace morvane
