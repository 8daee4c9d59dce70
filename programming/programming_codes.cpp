#include "programming/programming_codes.h"

#include <cstdio>
#include <iterator>

#include "base/string_table.h"
#include "base/text_ids.h"

namespace morvane {

namespace {

// The settings' names; "%u" takes the channel or line number.
constexpr const char* kVerifySettingNames[] = {
    "channel count",    "channel %u limits", "channel %u name",  "channel %u settings",
    "alarm zones",      "text line %u",      "action table",     "report texts",
    "report settings",  "activation energy", "companion files",  "password",
    "language package", "font file (.fnt)",  "font file (.crt)", "layout",
};
// Catches a setting added without a name. It compares only the counts, so the names must also be
// kept in the order of VerifySetting, whose value is the index.
static_assert(std::size(kVerifySettingNames) == static_cast<size_t>(VerifySetting::kCount));

}  // namespace

// Verify codes run downward from kCodeVerifyBase, 256 for each setting. With 16 settings the range
// is the base down to the base minus 4095; the next lower code is outside.
bool IsVerifyFailureCode(int32_t code) {
    return code <= kCodeVerifyBase &&
           code > kCodeVerifyBase - static_cast<int32_t>(VerifySetting::kCount) * 256;
}

std::string VerifySettingName(int32_t code) {
    if (!IsVerifyFailureCode(code)) {
        return {};
    }
    int32_t offset = kCodeVerifyBase - code;
    char text[64];
    std::snprintf(text, sizeof text, kVerifySettingNames[offset / 256],
                  static_cast<unsigned>(offset % 256));
    return text;
}

int ProgrammingCodeStringId(int32_t code) {
    switch (code) {
        case kCodeCannotReprogram:
            return kStrAlreadyProgrammed;
        case kCodeWrongPassword:
            return kStrWrongPassword;
        case kCodeExpired:
            return kStrExpired;
        default:
            break;
    }
    if (IsVerifyFailureCode(code)) {
        return kStrVerifyDiffers;
    }
    if ((code <= kFirstOwnCode && code >= kLastOwnCode && code != -kStrMoreLoggersThanSlots) ||
        (code <= kFirstOwnCode2 && code >= kLastOwnCode2)) {
        return -code;
    }
    return 0;
}

std::string ProgrammingCodeText(int32_t code) {
    if (IsVerifyFailureCode(code)) {
        std::string text = LoadString(kStrVerifyDiffers);
        size_t at = text.find("%s");
        // The placeholder is replaced as plain text, not through printf; a string table entry
        // without "%s" is returned unchanged.
        if (at != std::string::npos) {
            text.replace(at, 2, VerifySettingName(code));
        }
        return text;
    }
    if (int id = ProgrammingCodeStringId(code); id != 0) {
        return LoadString(id);
    }
    char text[16];
    // The cast shows a negative code as its 32-bit pattern, -1 as "ffffffff". Eight digits and the
    // terminator fit the buffer.
    std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(code));
    return text;
}

const char* ProgrammingCodeName(int32_t code) {
    switch (code) {
        case kCodeCannotReprogram:
            return "kCodeCannotReprogram";
        case kCodeWrongPassword:
            return "kCodeWrongPassword";
        case kCodeExpired:
            return "kCodeExpired";
        case kCodeUnexpectedError:
            return "kCodeUnexpectedError";
        case kCodeTooManyAlarmZones:
            return "kCodeTooManyAlarmZones";
        case kCodeProgrammedByTooLong:
            return "kCodeProgrammedByTooLong";
        case kCodeAlarmIntervalZero:
            return "kCodeAlarmIntervalZero";
        case kCodeProfileIdTooLong:
            return "kCodeProfileIdTooLong";
        case kCodeReportFileNameTooLong:
            return "kCodeReportFileNameTooLong";
        case kCodeSimulationBlockTooLarge:
            return "kCodeSimulationBlockTooLarge";
        case kCodeSimulationEntriesMissing:
            return "kCodeSimulationEntriesMissing";
        case kCodeTempUnitInvalid:
            return "kCodeTempUnitInvalid";
        case kCodeLimitInvalid:
            return "kCodeLimitInvalid";
        case kCodeScaleInvalid:
            return "kCodeScaleInvalid";
        case kCodeActivationEnergyInvalid:
            return "kCodeActivationEnergyInvalid";
        case kCodeMinAboveMax:
            return "kCodeMinAboveMax";
        case kCodeReportTitleTooLong:
            return "kCodeReportTitleTooLong";
        case kCodeUserTextTooLong:
            return "kCodeUserTextTooLong";
        case kCodeChannelNameTooLong:
            return "kCodeChannelNameTooLong";
        case kCodeLoggerPasswordTooLong:
            return "kCodeLoggerPasswordTooLong";
        case kCodeUnknownLoggerType:
            return "kCodeUnknownLoggerType";
        case kCodeControlCharacters:
            return "kCodeControlCharacters";
        case kCodeNotWindows1252:
            return "kCodeNotWindows1252";
        case kCodeLanguageUnreadable:
            return "kCodeLanguageUnreadable";
        case kCodeLayoutUnreadable:
            return "kCodeLayoutUnreadable";
        case kCodeAlarmZoneValueInvalid:
            return "kCodeAlarmZoneValueInvalid";
        case kCodeLimitsBeyondChannels:
            return "kCodeLimitsBeyondChannels";
        case kCodeScaleMinAboveMax:
            return "kCodeScaleMinAboveMax";
        case kCodeStopBeforeStart:
            return "kCodeStopBeforeStart";
        case kCodeAlarmZoneChannelInvalid:
            return "kCodeAlarmZoneChannelInvalid";
        case kCodeTextTooLongForLogger:
            return "kCodeTextTooLongForLogger";
        case kCodeModelHasNoProbe:
            return "kCodeModelHasNoProbe";
        case kCodeFinerThanTenth:
            return "kCodeFinerThanTenth";
        case kCodeAlarmZoneMinAboveMax:
            return "kCodeAlarmZoneMinAboveMax";
        case kCodeProfileNotApproved:
            return "kCodeProfileNotApproved";
        default:
            return IsVerifyFailureCode(code) ? "kCodeVerifyFailed" : "";
    }
}

}  // namespace morvane
