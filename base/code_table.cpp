#include "base/code_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/link_codes.h"
#include "base/own_codes.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "base/windows1252.h"

namespace morvane {

namespace {

// The detail line's sentence and advice; codes of one kind share one
// deliberately.
enum class Advice : uint8_t {
    kFamily,  // the code's family gives it
    kRefused,
    kStopped,
    kNotAllowed,
    kNoAnswer,
    kConnectionLost,
    kUnknown,
    kSingleUse,
    kPassword,
    kExpired,
    kUnexpected,
    kFileUnreadable,
    kNotApproved,
    kProfileFault,
};

constexpr char kReplug[] = "Unplug the logger and plug it in again";

struct AdviceText {
    const char* what;
    const char* advice;  // "%s" takes kReplug
};

// In the order of Advice, from kRefused.
constexpr AdviceText kAdvice[] = {
    {"The logger refused the command (its status 0x%02X).",
     "Check that the configuration suits this logger's model and firmware. %s to try again."},
    {"The transfer was stopped before it ended.", "%s."},
    {"This user may not open the logger.",
     "Install the program's udev rule, then unplug the logger and plug it in again."},
    {"The logger did not answer, or its answer was not complete.",
     "%s; if it happens again, use another USB port or cable."},
    {"The connection to the logger was lost or could not be opened.",
     "%s; check the cable and the USB port."},
    {"The logger or the connection gave an error this program does not know.",
     "%s; if it happens again, use another logger."},
    {"This logger is for single use and has been programmed before.", "Use a new logger."},
    {"The logger is protected by a password, and the password was wrong or not given.",
     "A wrong password is asked for again at the next try; after Cancel, unplug the logger and "
     "plug it in again to be asked for the password again."},
    {"The logger's expiry date has passed.", "Use another logger."},
    {"Something unexpected interrupted the programming.",
     "%s; if it happens again, start morvane with MORVANE_DEBUG=1 and report what it prints."},
    {"A file the configuration names is missing or cannot be read.",
     "Put the file beside config.xml (morvane --check-config names it), then select the "
     "configuration again."},
    {"The selected configuration has not been approved as it stands: nothing was written to "
     "the logger.",
     "Another account approves it (Approve ... under the lines, or morvane --approve-profile "
     "NAME); the summary says why it is not approved."},
    {"The selected configuration cannot be written into a logger.",
     "Correct it in config.xml (morvane --check-config shows every fault), then start morvane "
     "again."},
};

struct Row {
    ErrorDomain domain;
    int32_t code;
    const char* name;
    const char* developer;  // nullptr: the operator text
    const char* meaning;    // nullptr: the family's (the operator text for own codes)
    Advice advice;
};

constexpr int32_t Bits(uint32_t code) {
    return static_cast<int32_t>(code);
}

constexpr ErrorDomain kLinkD = ErrorDomain::kLink;
constexpr ErrorDomain kCommandD = ErrorDomain::kCommand;
constexpr ErrorDomain kOwnD = ErrorDomain::kProgramming;

// Every code with a name. The link's rows say "the logger ..." in the record
// and name the constant for developers; the program's own rows take their
// status-line text from the string table.
constexpr Row kRows[] = {
    {kLinkD, Bits(kOk), "kOk", "success", "programmed", Advice::kConnectionLost},
    {kLinkD, Bits(kErrNotSupported), "kErrNotSupported",
     "operation not supported by the USB link, or a command packet came from the logger",
     "the USB link does not support this operation", Advice::kConnectionLost},
    {kLinkD, Bits(kErrOpenDefaultNotSupported), "kErrOpenDefaultNotSupported",
     "OpenDefault is not supported by the USB link", "the USB link does not support this operation",
     Advice::kConnectionLost},
    {kLinkD, Bits(kErrNoSuchDevice), "kErrNoSuchDevice", "device index not in the device table",
     "the logger is no longer connected", Advice::kConnectionLost},
    {kLinkD, Bits(kErrCancelled), "kErrCancelled",
     "receiving a body cancelled by the progress callback", "the transfer was cancelled",
     Advice::kStopped},
    {kLinkD, Bits(kErrEnumerationFailed), "kErrEnumerationFailed",
     "enumeration stopped: querying a HID device failed", "the USB devices could not be listed",
     Advice::kConnectionLost},
    {kLinkD, Bits(kErrUnusableReports), "kErrUnusableReports",
     "the device's report lengths cannot carry packets",
     "the USB device cannot carry the logger's messages", Advice::kConnectionLost},
    {kLinkD, Bits(kErrDeviceChanged), "kErrDeviceChanged",
     "the device at the listed path is no longer one of the vendor's", "the logger was unplugged",
     Advice::kConnectionLost},
    {kLinkD, Bits(kErrNoLink), "kErrNoLink", "no link attached, or the link has no owner",
     "the logger is not connected", Advice::kConnectionLost},
    {kLinkD, Bits(kErrUnexpectedPacket), "kErrUnexpectedPacket",
     "a packet of an unexpected kind arrived",
     "the logger gave an answer that does not fit the command", Advice::kNoAnswer},
    {kLinkD, Bits(kErrNotConnected), "kErrNotConnected", "not connected",
     "the logger is not connected", Advice::kConnectionLost},
    {kLinkD, Bits(kErrMissingParameter), "kErrMissingParameter",
     "a parameter record to be packed is missing", "a setting for the logger is missing",
     Advice::kUnknown},
    {kLinkD, Bits(kErrPayloadTooLong), "kErrPayloadTooLong",
     "command payload longer than 255 bytes", "a setting is too long for the logger",
     Advice::kUnknown},
    {kLinkD, Bits(kErrMissingBody), "kErrMissingBody",
     "a data packet without body where a body is required", "the logger's answer is incomplete",
     Advice::kNoAnswer},
    {kLinkD, Bits(kErrArgumentOutOfRange), "kErrArgumentOutOfRange",
     "an argument does not fit the command's fields", "a setting does not fit the logger",
     Advice::kUnknown},
    {ErrorDomain::kLoggerStatus, Bits(kErrLoggerStatusA0), "kErrLoggerStatusA0",
     "the logger answered with status 0xA0 (writing steps take it as success)", nullptr,
     Advice::kFamily},
    {kCommandD, Bits(kErrUnknownField), "kErrUnknownField", "parameter record: unknown field",
     "the logger does not know a setting", Advice::kUnknown},
    {kCommandD, Bits(kErrFieldNotWritable), "kErrFieldNotWritable",
     "parameter record: field not writable", "the logger does not let a setting be changed",
     Advice::kUnknown},
    {kCommandD, Bits(kErrFieldCountMismatch), "kErrFieldCountMismatch",
     "parameter record: field count mismatch",
     "the logger's settings do not match the configuration", Advice::kUnknown},
    {kLinkD, Bits(kErrLinkBusy), "kErrLinkBusy", "the link mutex was not obtained within 10000 ms",
     "the USB link stayed busy for 10 seconds", Advice::kNoAnswer},
    {kLinkD, Bits(kErrBadAnswerLength), "kErrBadAnswerLength",
     "the answer's body has a wrong length or inconsistent counts",
     "the logger's answer has a wrong length", Advice::kNoAnswer},
    {kLinkD, Bits(kErrReadFailed), "kErrReadFailed", "reading input reports failed or timed out",
     "the logger did not answer in time", Advice::kNoAnswer},
    {kLinkD, Bits(kErrBodyTooLong), "kErrBodyTooLong",
     "the logger announced a data body longer than accepted",
     "the logger's answer is longer than allowed", Advice::kNoAnswer},
    {kLinkD, Bits(kErrAnswerTooShort), "kErrAnswerTooShort",
     "the answer is shorter than the bytes the command takes", "the logger's answer is too short",
     Advice::kNoAnswer},
    {kLinkD, Bits(kErrWrongAnswerLength), "kErrWrongAnswerLength",
     "the answer's body length differs from the exact length required",
     "the logger's answer has a wrong length", Advice::kNoAnswer},
    {ErrorDomain::kFile, Bits(kErrFileReadFailed), "kErrFileReadFailed",
     "a resource or companion file failed while being read",
     "a file the configuration names could not be read", Advice::kFileUnreadable},
    {ErrorDomain::kFile, Bits(kErrFileTooLarge), "kErrFileTooLarge",
     "a resource or companion file is too large for a 32-bit length",
     "a file the configuration names is too large", Advice::kFileUnreadable},
    {kLinkD, Bits(kErrNoDevice), "kErrNoDevice", "writing with no open device",
     "the logger is not connected", Advice::kConnectionLost},

    {kOwnD, kCodeCannotReprogram, "kCodeCannotReprogram", nullptr, nullptr, Advice::kSingleUse},
    {kOwnD, kCodeWrongPassword, "kCodeWrongPassword", nullptr, nullptr, Advice::kPassword},
    {kOwnD, kCodeExpired, "kCodeExpired", nullptr, nullptr, Advice::kExpired},
    {kOwnD, kCodeUnexpectedError, "kCodeUnexpectedError", nullptr, nullptr, Advice::kUnexpected},
    {kOwnD, kCodeTooManyAlarmZones, "kCodeTooManyAlarmZones", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeProgrammedByTooLong, "kCodeProgrammedByTooLong", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeAlarmIntervalZero, "kCodeAlarmIntervalZero", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeProfileIdTooLong, "kCodeProfileIdTooLong", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeReportFileNameTooLong, "kCodeReportFileNameTooLong", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeSimulationBlockTooLarge, "kCodeSimulationBlockTooLarge", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeSimulationEntriesMissing, "kCodeSimulationEntriesMissing", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeTempUnitInvalid, "kCodeTempUnitInvalid", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeLimitInvalid, "kCodeLimitInvalid", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeScaleInvalid, "kCodeScaleInvalid", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeActivationEnergyInvalid, "kCodeActivationEnergyInvalid", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeMinAboveMax, "kCodeMinAboveMax", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeReportTitleTooLong, "kCodeReportTitleTooLong", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeUserTextTooLong, "kCodeUserTextTooLong", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeChannelNameTooLong, "kCodeChannelNameTooLong", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeLoggerPasswordTooLong, "kCodeLoggerPasswordTooLong", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeUnknownLoggerType, "kCodeUnknownLoggerType", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeControlCharacters, "kCodeControlCharacters", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeNotWindows1252, "kCodeNotWindows1252", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeLanguageUnreadable, "kCodeLanguageUnreadable", nullptr, nullptr,
     Advice::kFileUnreadable},
    {kOwnD, kCodeLayoutUnreadable, "kCodeLayoutUnreadable", nullptr, nullptr,
     Advice::kFileUnreadable},
    {kOwnD, kCodeAlarmZoneValueInvalid, "kCodeAlarmZoneValueInvalid", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeLimitsBeyondChannels, "kCodeLimitsBeyondChannels", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeScaleMinAboveMax, "kCodeScaleMinAboveMax", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeStopBeforeStart, "kCodeStopBeforeStart", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeAlarmZoneChannelInvalid, "kCodeAlarmZoneChannelInvalid", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeTextTooLongForLogger, "kCodeTextTooLongForLogger", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeModelHasNoProbe, "kCodeModelHasNoProbe", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeFinerThanTenth, "kCodeFinerThanTenth", nullptr, nullptr, Advice::kFamily},
    {kOwnD, kCodeAlarmZoneMinAboveMax, "kCodeAlarmZoneMinAboveMax", nullptr, nullptr,
     Advice::kFamily},
    {kOwnD, kCodeProfileNotApproved, "kCodeProfileNotApproved", nullptr, nullptr,
     Advice::kNotApproved},
};

bool IsOwnCode(int32_t code) {
    return ProgrammingCodeStringId(code) != 0;
}

std::string Printf(const char* format, unsigned value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void SetAdvice(CodeTexts& texts, Advice advice, uint32_t code) {
    const AdviceText& a = kAdvice[static_cast<size_t>(advice) - 1];
    texts.what = Printf(a.what, code & 0xFFu);
    char text[512];
    std::snprintf(text, sizeof text, a.advice, kReplug);
    texts.advice = text;
}

// The texts of a code that has no row, or the parts its row leaves to them.
CodeTexts OwnFamily(int32_t code) {
    CodeTexts texts;
    texts.code = code;
    texts.domain = ErrorDomain::kProgramming;
    if (std::optional<VerifyFailure> failure = ReadVerifyFailureCode(code)) {
        texts.name = "kCodeVerifyFailed";
        texts.operator_text = LoadString(kStrVerifyDiffers);
        size_t at = texts.operator_text.find("%s");
        if (at != std::string::npos) {
            texts.operator_text.replace(at, 2, VerifySettingName(code));
        }
    } else {
        texts.operator_text = LoadString(ProgrammingCodeStringId(code));
    }
    texts.developer = texts.operator_text;
    texts.meaning = Windows1252ToUtf8(texts.operator_text);
    SetAdvice(texts, IsProfileFaultCode(code) ? Advice::kProfileFault : Advice::kUnknown,
              static_cast<uint32_t>(code));
    return texts;
}

CodeTexts LinkFamily(uint32_t code) {
    CodeTexts texts;
    texts.code = static_cast<int32_t>(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    texts.operator_text = hex;
    if (IsLoggerStatusCode(code)) {
        texts.domain = ErrorDomain::kLoggerStatus;
        texts.name = "kErrLoggerStatus";
        texts.developer = Printf("the logger answered with status 0x%02X", code & 0xFFu);
        texts.meaning = Printf("the logger refused the command (status 0x%02X)", code & 0xFFu);
        SetAdvice(texts, Advice::kRefused, code);
    } else if (IsSystemErrorCode(code)) {
        // An errno value from opening or writing the device.
        texts.domain = ErrorDomain::kSystem;
        texts.name = "system error";
        texts.developer = std::strerror(static_cast<int>(code));
        texts.meaning = "the USB device cannot be used: " + texts.developer;
        SetAdvice(texts,
                  code == EACCES || code == EPERM ? Advice::kNotAllowed : Advice::kConnectionLost,
                  code);
    } else {
        texts.name = "unknown";
        texts.developer = "unknown code";
        char meaning[64];
        std::snprintf(meaning, sizeof meaning, "an unexpected error (0x%08X)", code);
        texts.meaning = meaning;
        // Codes of a family the program does not name yet read as their kin.
        Advice advice = Advice::kUnknown;
        if ((code & 0xFFFF0000u) == 0x80080000u) {
            advice = Advice::kNoAnswer;
        } else if ((code & 0xFFFFFFF0u) == 0x50000000u) {
            advice = Advice::kConnectionLost;
        }
        SetAdvice(texts, advice, code);
    }
    return texts;
}

const Row* FindRow(int32_t code, bool own) {
    for (const Row& row : kRows) {
        if (row.code == code && (row.domain == ErrorDomain::kProgramming) == own) {
            return &row;
        }
    }
    return nullptr;
}

CodeTexts Apply(CodeTexts texts, const Row* row) {
    if (row == nullptr) {
        return texts;
    }
    texts.domain = row->domain;
    texts.name = row->name;
    if (row->developer != nullptr) {
        texts.developer = row->developer;
    }
    if (row->meaning != nullptr) {
        texts.meaning = row->meaning;
    }
    if (row->advice != Advice::kFamily) {
        SetAdvice(texts, row->advice, static_cast<uint32_t>(row->code));
    }
    return texts;
}

}  // namespace

CodeTexts CodeTextsOf(int32_t code) {
    if (IsOwnCode(code)) {
        return Apply(OwnFamily(code), FindRow(code, true));
    }
    return LinkCodeTextsOf(static_cast<uint32_t>(code));
}

CodeTexts LinkCodeTextsOf(uint32_t code) {
    return Apply(LinkFamily(code), FindRow(static_cast<int32_t>(code), false));
}

std::string ShownCodeText(int32_t code) {
    if (code == 0 || IsOwnCode(code)) {
        return std::to_string(code);
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(code));
    return text;
}

int32_t ShownCode(const Error& error) {
    if (error.Domain() == ErrorDomain::kLoggerStatus) {
        return static_cast<int32_t>(LoggerStatusCode(static_cast<uint8_t>(error.Code())));
    }
    return error.Code();
}

Error ErrorOfShownCode(int32_t code) {
    if (IsOwnCode(code)) {
        return {ErrorDomain::kProgramming, code};
    }
    return ErrorOfLinkCode(static_cast<uint32_t>(code));
}

Error ErrorOfLinkCode(uint32_t bits) {
    auto code = static_cast<int32_t>(bits);
    if (IsLoggerStatusCode(bits)) {
        return Error::LoggerStatus(static_cast<uint8_t>(bits & 0xFFu));
    }
    if (IsSystemErrorCode(bits)) {
        return Error::System(code);
    }
    if (const Row* row = FindRow(code, false)) {
        return {row->domain, code};
    }
    return {(bits & 0xFFFF0000u) == 0x80050000u ? ErrorDomain::kFile : ErrorDomain::kLink, code};
}

std::vector<CodeTexts> TabledCodes() {
    std::vector<CodeTexts> rows;
    for (const Row& row : kRows) {
        rows.push_back(row.domain == ErrorDomain::kProgramming
                           ? CodeTextsOf(row.code)
                           : LinkCodeTextsOf(static_cast<uint32_t>(row.code)));
    }
    return rows;
}

const char* ResultCodeName(ResultCode code) {
    const Row* row = FindRow(static_cast<int32_t>(code), false);
    if (row != nullptr) {
        return row->name;
    }
    if (IsLoggerStatusCode(code)) {
        return "kErrLoggerStatus";
    }
    return IsSystemErrorCode(code) ? "system error" : "unknown";
}

std::string DescribeResultCode(ResultCode code) {
    CodeTexts texts = LinkCodeTextsOf(code);
    char head[16];
    std::snprintf(head, sizeof head, "0x%08X", code);
    return std::string(head) + ' ' + ResultCodeName(code) + ": " + texts.developer;
}

std::string ProgrammingCodeText(int32_t code) {
    return CodeTextsOf(code).operator_text;
}

const char* ProgrammingCodeName(int32_t code) {
    if (IsVerifyFailureCode(code)) {
        return "kCodeVerifyFailed";
    }
    const Row* row = FindRow(code, true);
    return row != nullptr ? row->name : "";
}

}  // namespace morvane
