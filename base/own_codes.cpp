#include "base/own_codes.h"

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
static_assert(std::size(kVerifySettingNames) == static_cast<size_t>(VerifySetting::kCount));

}  // namespace

std::optional<VerifyFailure> ReadVerifyFailureCode(int32_t code) {
    if (code > kCodeVerifyBase ||
        code <= kCodeVerifyBase - static_cast<int32_t>(VerifySetting::kCount) * 256) {
        return std::nullopt;
    }
    int32_t offset = kCodeVerifyBase - code;
    return VerifyFailure{static_cast<VerifySetting>(offset / 256),
                         static_cast<uint8_t>(offset % 256)};
}

bool IsVerifyFailureCode(int32_t code) {
    return ReadVerifyFailureCode(code).has_value();
}

std::string VerifySettingName(int32_t code) {
    std::optional<VerifyFailure> failure = ReadVerifyFailureCode(code);
    if (!failure) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, kVerifySettingNames[static_cast<size_t>(failure->setting)],
                  static_cast<unsigned>(failure->number));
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

}  // namespace morvane
