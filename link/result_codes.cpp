/*
 * Turns result codes into names and readable lines for messages. A code is looked up in the table
 * first and only then matched against the logger status family and the range of system errors, so
 * a code with its own row wins over its family. Both public functions keep this order, and it must
 * stay the same in both, or name and meaning would disagree.
 */
#include "link/result_codes.h"

#include <cstdio>
#include <cstring>

namespace morvane {
namespace {

// Both texts are string literals, so pointers to them stay valid for the whole run.
struct CodeName {
    ResultCode code;
    const char* name;
    const char* meaning;
};

// A new constant in the header needs a row here; without one it is reported by its family or as
// "unknown". The first row with a matching code is used.
constexpr CodeName kNames[] = {
    {kOk, "kOk", "success"},
    {kErrNotSupported, "kErrNotSupported",
     "operation not supported by the USB link, or a command packet came from the logger"},
    {kErrOpenDefaultNotSupported, "kErrOpenDefaultNotSupported",
     "OpenDefault is not supported by the USB link"},
    {kErrNoSuchDevice, "kErrNoSuchDevice", "device index not in the device table"},
    {kErrCancelled, "kErrCancelled", "receiving a body cancelled by the progress callback"},
    {kErrEnumerationFailed, "kErrEnumerationFailed",
     "enumeration stopped: querying a HID device failed"},
    {kErrUnusableReports, "kErrUnusableReports",
     "the device's report lengths cannot carry packets"},
    {kErrDeviceChanged, "kErrDeviceChanged",
     "the device at the listed path is no longer one of the vendor's"},
    {kErrNoLink, "kErrNoLink", "no link attached, or the link has no owner"},
    {kErrUnexpectedPacket, "kErrUnexpectedPacket", "a packet of an unexpected kind arrived"},
    {kErrNotConnected, "kErrNotConnected", "not connected"},
    {kErrMissingParameter, "kErrMissingParameter", "a parameter record to be packed is missing"},
    {kErrPayloadTooLong, "kErrPayloadTooLong", "command payload longer than 255 bytes"},
    {kErrMissingBody, "kErrMissingBody", "a data packet without body where a body is required"},
    {kErrArgumentOutOfRange, "kErrArgumentOutOfRange",
     "an argument does not fit the command's fields"},
    {kErrLoggerStatusA0, "kErrLoggerStatusA0",
     "the logger answered with status 0xA0 (writing steps take it as success)"},
    {kErrUnknownField, "kErrUnknownField", "parameter record: unknown field"},
    {kErrFieldNotWritable, "kErrFieldNotWritable", "parameter record: field not writable"},
    {kErrFieldCountMismatch, "kErrFieldCountMismatch", "parameter record: field count mismatch"},
    {kErrLinkBusy, "kErrLinkBusy", "the link mutex was not obtained within 10000 ms"},
    {kErrBadAnswerLength, "kErrBadAnswerLength",
     "the answer's body has a wrong length or inconsistent counts"},
    {kErrReadFailed, "kErrReadFailed", "reading input reports failed or timed out"},
    {kErrBodyTooLong, "kErrBodyTooLong", "the logger announced a data body longer than accepted"},
    {kErrAnswerTooShort, "kErrAnswerTooShort",
     "the answer is shorter than the bytes the command takes"},
    {kErrWrongAnswerLength, "kErrWrongAnswerLength",
     "the answer's body length differs from the exact length required"},
    {kErrNoDevice, "kErrNoDevice", "writing with no open device"},
};

// Null means that the code has no row; callers then go on to the families.
const CodeName* Find(ResultCode code) {
    for (const auto& n : kNames) {
        if (n.code == code) {
            return &n;
        }
    }
    return nullptr;
}

// errno values are small; the families above all have high bits set.
bool IsSystemError(ResultCode code) {
    // Zero is left out because it means success, and 0x10000 is the first value no longer taken as
    // a system error.
    return code > 0 && code < 0x10000;
}

}  // namespace

// 0x800200A0 also belongs to the logger status family, but its row is found first and gives
// "kErrLoggerStatusA0"; 0x80020005 has no row and gives "kErrLoggerStatus".
const char* ResultCodeName(ResultCode code) {
    if (const CodeName* n = Find(code)) {
        return n->name;
    }
    if (IsLoggerStatusCode(code)) {
        return "kErrLoggerStatus";
    }
    if (IsSystemError(code)) {
        return "system error";
    }
    return "unknown";
}

// For 0x80020005 the result is "0x80020005 kErrLoggerStatus: the logger answered with status
// 0x05".
std::string DescribeResultCode(ResultCode code) {
    // Needs 11 bytes: "0x", eight digits and the terminator.
    char head[16];
    std::snprintf(head, sizeof head, "0x%08X", code);
    std::string text = head;
    text += ' ';
    text += ResultCodeName(code);
    text += ": ";
    if (const CodeName* n = Find(code)) {
        text += n->meaning;
    } else if (IsLoggerStatusCode(code)) {
        // The text takes 36 characters and a terminator; a longer wording needs a larger buffer,
        // or snprintf cuts it.
        char status[48];
        std::snprintf(status, sizeof status, "the logger answered with status 0x%02X",
                      code & 0xFFu);
        text += status;
    } else if (IsSystemError(code)) {
        // Copied into the string at once, because a later strerror call may overwrite its buffer.
        text += std::strerror(static_cast<int>(code));
    } else {
        text += "unknown code";
    }
    return text;
}

}  // namespace morvane
