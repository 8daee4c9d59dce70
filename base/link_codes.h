#pragma once
// Result codes of the logger link, the packet layer and the command set.
// Every operation that talks to a logger returns one of these; 0 is success.
// Families:
//   0x5000000x  conditions of the USB link
//   0x8001xxxx  connection and packet-kind errors
//   0x800200ss  the logger acknowledged with its own error status ss
//   0x8003xxxx  parameter-record commands
//   0x8008xxxx, 0x80000009  transport failures and malformed answers
// Any other value is an operating-system error number passed through
// unchanged (errno from opening or writing a device).
#include <cerrno>
#include <cstdint>
#include <string>

namespace morvane {

using ResultCode = uint32_t;

constexpr ResultCode kOk = 0;

// USB link.
constexpr ResultCode kErrNotSupported = 0x50000001;  // also: command packet from the logger
constexpr ResultCode kErrOpenDefaultNotSupported = 0x50000002;
constexpr ResultCode kErrNoSuchDevice = 0x50000003;  // Open: index not in the device table
constexpr ResultCode kErrCancelled = 0x50000004;     // body receive cancelled by progress callback
constexpr ResultCode kErrEnumerationFailed = 0x50000006;  // querying a HID device failed
// Open: the device's report lengths cannot carry packets (input report
// shorter than 2 bytes or longer than the receive buffer, output report
// shorter than 2 bytes).
constexpr ResultCode kErrUnusableReports = 0x50000007;
// Open: the device at the listed path is no longer one of the vendor's
// (it was unplugged and the path reused since the enumeration).
constexpr ResultCode kErrDeviceChanged = 0x50000008;

// Connection and packet kinds.
constexpr ResultCode kErrNoLink = 0x80010002;            // no link attached, or link has no owner
constexpr ResultCode kErrUnexpectedPacket = 0x80010004;  // packet of a kind not expected here
constexpr ResultCode kErrNotConnected = 0x80010005;
constexpr ResultCode kErrMissingParameter = 0x80010006;  // parameter record to pack is missing
// SendCommand: the payload is longer than the 255 bytes that the command
// packet's one-byte length can express; nothing is sent. Longer data goes
// in data packets.
constexpr ResultCode kErrPayloadTooLong = 0x80010008;
constexpr ResultCode kErrMissingBody = 0x80010009;  // data packet without the body required
// An argument does not fit the command's fields (more than six alarm zones,
// a text longer than its fixed field); nothing is sent.
constexpr ResultCode kErrArgumentOutOfRange = 0x8001000A;

// The logger's own error status ss (0x01-0x7F, 0x81-0xFF) is 0x800200ss.
constexpr ResultCode kErrLoggerStatusBase = 0x80020000;
// The status that writing steps accept like success.
constexpr ResultCode kErrLoggerStatusA0 = 0x800200A0;

// Parameter-record commands.
constexpr ResultCode kErrUnknownField = 0x80030002;
constexpr ResultCode kErrFieldNotWritable = 0x80030003;
constexpr ResultCode kErrFieldCountMismatch = 0x80030004;

// Transport failures and malformed answers.
constexpr ResultCode kErrLinkBusy = 0x80080000;  // link mutex not obtained within 10 s
constexpr ResultCode kErrBadAnswerLength =
    0x80080002;                                    // body of wrong length / inconsistent counts
constexpr ResultCode kErrReadFailed = 0x80080007;  // reading input reports failed or timed out
// ReadPacket: the logger announced a data body longer than kMaxBodyLength;
// the announcement is not trusted and nothing is allocated for it.
constexpr ResultCode kErrBodyTooLong = 0x80080008;
// An answer shorter than the N bytes a command takes (longer ones are accepted).
constexpr ResultCode kErrAnswerTooShort = 0x8008000D;
constexpr ResultCode kErrWrongAnswerLength = 0x80000009;  // body length differs from the exact one

// Files a step reads and sends (family 0x8005xxxx).
// A resource or companion file failed while being read.
constexpr ResultCode kErrFileReadFailed = 0x80050005;
// A resource or companion file is too large for a 32-bit length.
constexpr ResultCode kErrFileTooLarge = 0x80050006;

// WritePacket without an open device.
constexpr ResultCode kErrNoDevice = 0xFFFFFFFF;

// 0x800200ss for a logger error status.
constexpr ResultCode LoggerStatusCode(uint8_t status) {
    return kErrLoggerStatusBase | status;
}
constexpr bool IsLoggerStatusCode(ResultCode code) {
    return (code & 0xFFFFFF00u) == kErrLoggerStatusBase;
}

// errno values are small; the families above all have high bits set.
constexpr bool IsSystemErrorCode(ResultCode code) {
    return code > 0 && code < 0x10000;
}
// The one place an errno becomes a code: its own number, EIO for none (or for
// a value outside the family, which would read as another code).
constexpr ResultCode SystemErrorCode(int errno_value) {
    return IsSystemErrorCode(static_cast<ResultCode>(errno_value))
               ? static_cast<ResultCode>(errno_value)
               : static_cast<ResultCode>(EIO);
}

// The constant's name ("kErrReadFailed"), "kErrLoggerStatus" for the
// 0x800200ss family, "system error" for small values (errno), or
// "unknown" for anything else. From the code table.
const char* ResultCodeName(ResultCode code);

// Code, name and meaning in one line, e.g.
// "0x80080007 kErrReadFailed: reading input reports failed or timed out".
std::string DescribeResultCode(ResultCode code);

}  // namespace morvane
