// The commands the programming flow uses for identification, access, stored
// items, extended values, start, clock and settings.
#include <charconv>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

// Builds the command payloads and reads the answers for identifying a logger, moving stored items
// and writing its settings. The setters lay their arguments out in a ByteWriter and hand it to
// patterns_ with a command code; the getters add a length rule and a lambda that copies the answer
// into the caller's variables. patterns_ works through gimp_, so OpenDevice has to succeed before
// the other commands, and CloseDevice ends the session. Start times, passwords, the firmware
// version and the daylight rules are converted on the way between the caller's form and the
// logger's.
constexpr size_t kPasswordAnswerSize = 32;
constexpr uint8_t kNoPasswordMark = 0xFF;
// An empty password is sent as this many zero bytes.
constexpr size_t kClearedPasswordSize = 32;
constexpr size_t kTextLineSize = 32;
// A start value (days since 1899-12-30) at most this far is no date but a raw count.
constexpr double kRawStartLimitDays = 14400.0;

// "%5.2f" of version / 100.0, always with a point whatever the locale.
std::string VersionText(uint16_t version) {
    char digits[32];
    // to_chars writes no terminating zero, so the string is built from the range up to res.ptr. A
    // 16-bit version gives at most "655.35", well within the buffer.
    auto res = std::to_chars(digits, digits + sizeof(digits), version / 100.0,
                             std::chars_format::fixed, 2);
    std::string text(digits, res.ptr);
    // Pads on the left as a field width of 5 does: version 126 becomes "1.26" and then " 1.26",
    // which leaves two spaces between date and version in GetFirmwareVersion.
    if (text.size() < 5) {
        text.insert(0, 5 - text.size(), ' ');
    }
    return text;
}

// The order of the reads is the layout of the answer, 4 + 2 + 1 bytes. The caller's length rule
// must guarantee those 7 bytes.
ResultCode TakeFirmwareRaw(ByteReader& in, FirmwareVersionRaw& raw) {
    raw.build_time = in.U32();
    raw.version = in.U16();
    raw.build = in.U8();
    return kOk;
}

}  // namespace

// Decodes bytes 0-3 on each call, low byte first: 78 56 34 12 gives 0x12345678. A DeviceInfo that
// was never filled gives 0.
uint32_t DeviceInfo::SerialNumber() const {
    ByteReader in(bytes.data(), bytes.size());
    return in.U32();
}

Timestamp RawStartDelay(uint32_t seconds) {
    uint64_t bits = seconds;
    double value;
    // Copies the bit pattern, where a cast would convert the number. 3600 becomes the bits 0x0E10,
    // a tiny positive double, and SetStartParameters gets 3600 back from the low 32 bits.
    std::memcpy(&value, &bits, sizeof(value));
    return Timestamp(value);
}

// patterns_ is built from gimp_, so gimp_ must stay declared before it in the class; members are
// constructed in declaration order.
CGimpCommands::CGimpCommands(IClock& clock) : gimp_(clock), patterns_(gimp_) {}

CGimpCommands::~CGimpCommands() = default;

UnixTime CGimpCommands::WallClockNow() const {
    // An empty std::function would throw when called, so the C library's time stands in until
    // SetWallClock has supplied a clock.
    if (wall_clock_) {
        return wall_clock_();
    }
    return static_cast<UnixTime>(std::time(nullptr));
}

ResultCode CGimpCommands::OpenDevice(const DeviceRecord& record) {
    ResultCode rc = gimp_.Connect();
    if (rc != kOk) {
        return rc;
    }
    return gimp_.Open(record);
}

// Undoes OpenDevice in reverse order, so the device is closed while the link is still connected.
ResultCode CGimpCommands::CloseDevice() {
    gimp_.Close();
    return gimp_.Disconnect();
}

ResultCode CGimpCommands::GetDeviceType(uint16_t& type) {
    // Bytes after the first two are accepted and ignored.
    return patterns_.Get(cmd::kGetDeviceType, {}, AnswerLength::AtLeast(2), [&](ByteReader& in) {
        type = in.U16();
        return kOk;
    });
}

ResultCode CGimpCommands::GetDeviceInfo(DeviceInfo& info) {
    return patterns_.Get(cmd::kGetDeviceInfo, {}, AnswerLength::Exact(DeviceInfo::kSize),
                         [&](ByteReader& in) {
                             TakeInto(in, info.bytes);
                             return kOk;
                         });
}

ResultCode CGimpCommands::GetFirmwareVersionRaw(FirmwareVersionRaw& raw) {
    return patterns_.Get(cmd::kGetFirmwareVersion, {},
                         AnswerLength::AtLeast(FirmwareVersionRaw::kSize),
                         [&](ByteReader& in) { return TakeFirmwareRaw(in, raw); });
}

ResultCode CGimpCommands::GetFirmwareVersion(std::string& text, uint32_t& firmware_number) {
    FirmwareVersionRaw raw;
    ResultCode rc = GetFirmwareVersionRaw(raw);
    if (rc != kOk) {
        return rc;
    }
    // Cleared only after the raw answer has arrived, so a failed transaction leaves both outputs
    // alone. With kOk, a number of 0 then tells the caller that the build time was unusable and
    // the text is not new.
    firmware_number = 0;
    Timestamp built = Timestamp::FromUnixTime(static_cast<UnixTime>(raw.build_time));
    if (!built.IsValid()) {
        return kOk;
    }
    text = built.Format(false, kFormatDateOnly, kLocaleUserDefault) + " " +
           VersionText(raw.version) + "." + std::to_string(raw.build);
    // Widened before multiplying; even 65535 x 10 + 255 fits in 32 bits.
    firmware_number = static_cast<uint32_t>(raw.version) * 10 + raw.build;
    return kOk;
}

ResultCode CGimpCommands::GetPassword(std::string& password) {
    return patterns_.Get(
        cmd::kGetPassword, {}, AnswerLength::Exact(kPasswordAnswerSize, kErrBadAnswerLength),
        [&](ByteReader& in) {
            std::string stored = in.Text(kPasswordAnswerSize);
            // The cast matters where char is signed: a stored 0xFF would read as -1 and never
            // equal the mark. The empty check comes first because a cleared password, 32 zero
            // bytes, can come back as an empty text with no first character.
            bool none = !stored.empty() && static_cast<uint8_t>(stored[0]) == kNoPasswordMark;
            password = none ? std::string() : stored;
            return kOk;
        });
}

ResultCode CGimpCommands::SetPassword(const std::string& password) {
    ByteWriter payload;
    if (password.empty()) {
        payload.Zeros(kClearedPasswordSize);
    } else {
        // Sent in its own length, without padding or a closing zero.
        payload.Bytes(password.data(), password.size());
    }
    return patterns_.Set(cmd::kSetPassword, payload);
}

ResultCode CGimpCommands::GetItemMask(uint16_t& mask) {
    return patterns_.Get(cmd::kGetItemMask, {}, AnswerLength::Exact(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             mask = in.U16();
                             return kOk;
                         });
}

ResultCode CGimpCommands::ReadItem(uint8_t item, std::vector<uint8_t>& data) {
    return patterns_.VariableGet(cmd::kReadItem, ByteWriter().U8(item), data);
}

// @0 item id, @1 u32 data length; then the data in one data packet.
ResultCode CGimpCommands::WriteItem(uint8_t item, const uint8_t* data, uint32_t length) {
    return patterns_.Put(cmd::kWriteItem, ByteWriter().U8(item).U32(length), data, length);
}

ResultCode CGimpCommands::WriteItem(uint8_t item, const std::vector<uint8_t>& data) {
    return WriteItem(item, data.data(), static_cast<uint32_t>(data.size()));
}

ResultCode CGimpCommands::WriteItem(uint8_t item, std::vector<uint8_t>&& data) {
    // Taken before the call, since the order in which arguments are evaluated is not fixed and
    // data may already be moved from when its size is read.
    const auto length = static_cast<uint32_t>(data.size());
    return patterns_.Put(cmd::kWriteItem, ByteWriter().U8(item).U32(length), std::move(data));
}

// @0 u16 sub-id, @2 the request bytes; the whole payload at most 255 bytes.
ResultCode CGimpCommands::ReadExtended(uint16_t sub_id, const std::vector<uint8_t>& request,
                                       std::vector<uint8_t>& data) {
    // Received into a local and moved over on success, so a failed read leaves the caller's data
    // as it was.
    std::vector<uint8_t> body;
    ResultCode rc =
        patterns_.VariableGet(cmd::kExtended, ByteWriter().U16(sub_id).Bytes(request), body);
    if (rc == kOk) {
        data = std::move(body);
    }
    return rc;
}

// @0 u16 sub-id, @2 the data bytes; the whole payload at most 255 bytes.
ResultCode CGimpCommands::WriteExtended(uint16_t sub_id, const uint8_t* data, size_t length) {
    return patterns_.Set(cmd::kExtended, ByteWriter().U16(sub_id).Bytes(data, length));
}

ResultCode CGimpCommands::WriteExtended(uint16_t sub_id, const std::vector<uint8_t>& data) {
    return WriteExtended(sub_id, data.data(), data.size());
}

// @0 start mode, @1 u32 start, @5 u32 stop, @9 u16 interval.
ResultCode CGimpCommands::SetStartParameters(uint8_t start_mode, const Timestamp& start,
                                             const Timestamp& stop, uint16_t interval) {
    uint32_t start_word;
    // The limit falls in June 1939, long before 1970, so no start date the logger could use is
    // mistaken for a count. An ordinary small value such as 1.0 has zeros in its low 32 bits and
    // is sent as 0; only RawStartDelay puts a count there.
    if (start.Value() <= kRawStartLimitDays) {
        // Not a date: the low 32 bits of the value's representation carry a count.
        double value = start.Value();
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        start_word = static_cast<uint32_t>(bits);
    } else {
        start_word = static_cast<uint32_t>(start.ToUnixTime());
    }
    ByteWriter payload(11);
    // Only the start has a raw form; the stop is converted as a date in both cases.
    payload.U8(start_mode).U32(start_word).U32(static_cast<uint32_t>(stop.ToUnixTime()));
    payload.U16(interval);
    return patterns_.Set(cmd::kSetStartParameters, payload);
}

ResultCode CGimpCommands::SetLoggerValue(uint8_t index, const LoggerValues& values) {
    ByteWriter payload;
    values.Pack(index, payload);
    return patterns_.Set(cmd::kSetLoggerValue, payload);
}

ResultCode CGimpCommands::SetDisplayEnabled(uint8_t enabled) {
    return patterns_.Set(cmd::kSetDisplayEnabled, ByteWriter().U8(enabled));
}

ResultCode CGimpCommands::SetAlarmLed(uint8_t led) {
    return patterns_.Set(cmd::kSetAlarmLed, ByteWriter().U8(led));
}

ResultCode CGimpCommands::SetAlarmDelay(uint16_t word) {
    return patterns_.Set(cmd::kSetAlarmDelay, ByteWriter().U16(word));
}

ResultCode CGimpCommands::SetAlarmZones(const AlarmZoneBlock& block) {
    ByteWriter payload(AlarmZoneBlock::kSize);
    // Refused before anything is sent, so the logger keeps the zones it has.
    if (!block.Pack(payload)) {
        return kErrArgumentOutOfRange;
    }
    return patterns_.Set(cmd::kSetAlarmZones, payload);
}

// @0 count n, @1 n x 10-byte entries.
ResultCode CGimpCommands::SetActionTable(const std::vector<ActionEntry>& entries) {
    // More than 25 entries do not fit a command; the packet layer refuses them.
    ByteWriter payload;
    // 25 entries make 1 + 250 = 251 bytes, within the 255 of a payload; 26 would make 261. From
    // 256 entries on this byte wraps, but such a payload is far past the limit as well.
    payload.U8(static_cast<uint8_t>(entries.size()));
    for (const ActionEntry& e : entries) {
        e.Pack(payload);
    }
    return patterns_.Set(cmd::kSetActionTable, payload);
}

ResultCode CGimpCommands::SetTimeZoneOffset(int16_t minutes) {
    return patterns_.Set(cmd::kSetTimeZoneOffset, ByteWriter().I16(minutes));
}

// @0 month, @1 day of week, @2 day of the daylight rule; @3-5 the same of
// the standard rule; @6 bias (low byte).
ResultCode CGimpCommands::SetDaylightSaving(const TimeZoneRules& rules) {
    bool zone_known =
        rules.state == ZoneTimeState::kStandard || rules.state == ZoneTimeState::kDaylight;
    // The bias counts only when the zone state is known and the daylight flag is set; otherwise 0
    // goes out, whatever daylight_bias holds.
    int32_t bias = zone_known && rules.daylight_flag ? rules.daylight_bias : 0;
    ByteWriter payload(7);
    // The daylight rule must come first: the payload has no tags, and only the position tells the
    // two rules apart.
    for (const ZoneTransition* r : {&rules.daylight_date, &rules.standard_date}) {
        payload.U8(static_cast<uint8_t>(r->month));
        payload.U8(static_cast<uint8_t>(r->day_of_week));
        payload.U8(static_cast<uint8_t>(r->week));
    }
    // Keeps the low byte, so a negative bias travels in two's complement: -60 is sent as 0xC4.
    payload.U8(static_cast<uint8_t>(bias));
    return patterns_.Set(cmd::kSetDaylightSaving, payload);
}

// @0 line number, @1 32 bytes of text, zero-filled. A longer text is refused.
ResultCode CGimpCommands::SetTextLine(uint8_t line, const std::string& text) {
    // Exactly 32 bytes are accepted and fill the field, leaving no zero byte at its end.
    if (text.size() > kTextLineSize) {
        return kErrArgumentOutOfRange;
    }
    return patterns_.Set(cmd::kSetTextLine, ByteWriter(33).U8(line).Fixed(text, kTextLineSize));
}

ResultCode CGimpCommands::GetTextLine(uint8_t line, std::string& text) {
    return patterns_.Get(cmd::kGetTextLine, ByteWriter().U8(line),
                         AnswerLength::AtLeast(kTextLineSize), [&](ByteReader& in) {
                             text = in.Text(kTextLineSize);
                             return kOk;
                         });
}

}  // namespace morvane
