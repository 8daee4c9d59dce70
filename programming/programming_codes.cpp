#include "programming/programming_codes.h"

#include <cstdio>

#include "base/string_table.h"
#include "base/text_ids.h"

namespace morvane {

namespace {}  // namespace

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
    if (code <= kFirstOwnCode && code >= kLastOwnCode) {
        return -code;
    }
    return 0;
}

std::string ProgrammingCodeText(int32_t code) {
    if (int id = ProgrammingCodeStringId(code); id != 0) {
        return LoadString(id);
    }
    char text[16];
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
        default:
            return "";
    }
}

}  // namespace morvane
