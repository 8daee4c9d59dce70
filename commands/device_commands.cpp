// Opening and closing a logger, and what it says of itself: its type, its
// identification block and its firmware.
#include <charconv>
#include <ctime>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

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

}  // namespace morvane
