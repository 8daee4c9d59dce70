#pragma once
// The negative result codes that programming a logger adds to the link and
// command codes, and the string-table texts the status line shows for them.
// The logger's own refusals are -1 to -3; the codes of this program, from -201
// on, each show the string whose number is the code without its sign.
#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// The logger is single-use and has been programmed already.
inline constexpr int32_t kCodeCannotReprogram = -1;
// The operator cancelled the password prompt or typed a wrong password.
inline constexpr int32_t kCodeWrongPassword = -2;
// The logger's expiry time has passed.
inline constexpr int32_t kCodeExpired = -3;

// An unexpected failure (an exception) interrupted the watch cycle.
inline constexpr int32_t kCodeUnexpectedError = -201;
// Profile faults, found before anything is written to the logger.
inline constexpr int32_t kCodeTooManyAlarmZones = -202;
inline constexpr int32_t kCodeProgrammedByTooLong = -203;
inline constexpr int32_t kCodeAlarmIntervalZero = -204;
inline constexpr int32_t kCodeProfileIdTooLong = -205;
inline constexpr int32_t kCodeReportFileNameTooLong = -206;
inline constexpr int32_t kCodeSimulationBlockTooLarge = -207;
inline constexpr int32_t kCodeSimulationEntriesMissing = -208;
inline constexpr int32_t kCodeTempUnitInvalid = -209;
inline constexpr int32_t kCodeLimitInvalid = -210;
inline constexpr int32_t kCodeScaleInvalid = -211;
inline constexpr int32_t kCodeActivationEnergyInvalid = -212;
inline constexpr int32_t kCodeMinAboveMax = -213;
inline constexpr int32_t kCodeReportTitleTooLong = -214;
inline constexpr int32_t kCodeUserTextTooLong = -215;
inline constexpr int32_t kCodeChannelNameTooLong = -216;
inline constexpr int32_t kCodeLoggerPasswordTooLong = -217;
inline constexpr int32_t kCodeUnknownLoggerType = -218;
inline constexpr int32_t kCodeControlCharacters = -219;
inline constexpr int32_t kCodeNotWindows1252 = -220;
// The chosen language package (or one of its font files) or layout file
// cannot be read; while programming the logger ends with these instead of
// counting as programmed without them.
inline constexpr int32_t kCodeLanguageUnreadable = -221;
inline constexpr int32_t kCodeLayoutUnreadable = -222;
// Values beyond the logger's fields and settings that contradict each other.
inline constexpr int32_t kCodeAlarmZoneValueInvalid = -224;
inline constexpr int32_t kCodeLimitsBeyondChannels = -225;
inline constexpr int32_t kCodeScaleMinAboveMax = -226;
inline constexpr int32_t kCodeStopBeforeStart = -227;
inline constexpr int32_t kCodeAlarmZoneChannelInvalid = -228;
inline constexpr int32_t kCodeTextTooLongForLogger = -229;
// (-230 to -259 are texts of other kinds.)
inline constexpr int32_t kCodeModelHasNoProbe = -260;
inline constexpr int32_t kCodeFinerThanTenth = -261;
inline constexpr int32_t kCodeAlarmZoneMinAboveMax = -262;
// [Profiles] RequireApproval: the selected profile has no approval for its
// fingerprint; nothing is written to the logger. Not a fault of the profile.
inline constexpr int32_t kCodeProfileNotApproved = -263;

// A setting read back after programming differs from what was sent; the
// logger is not started. The code names the setting: kCodeVerifyBase minus
// (setting x 256 + channel or line number), see VerifyFailureCode.
inline constexpr int32_t kCodeVerifyBase = -1000;

inline constexpr int32_t kFirstOwnCode = kCodeUnexpectedError;
inline constexpr int32_t kLastOwnCode = kCodeTextTooLongForLogger;
// A second range of own codes, past the texts of -230 to -259.
inline constexpr int32_t kFirstOwnCode2 = kCodeModelHasNoProbe;
inline constexpr int32_t kLastOwnCode2 = kCodeProfileNotApproved;

// Whether the code is a profile fault: a value or a contradiction of the
// configuration, found before anything is written.
inline constexpr bool IsProfileFaultCode(int32_t code) {
    return (code <= kCodeTooManyAlarmZones && code >= kCodeNotWindows1252) ||
           (code <= kCodeAlarmZoneValueInvalid && code >= kCodeTextTooLongForLogger) ||
           (code <= kFirstOwnCode2 && code >= kCodeAlarmZoneMinAboveMax);
}

// The settings verification reads back, in the order it reads them.
enum class VerifySetting : uint8_t {
    kChannelCount,
    kChannelLimits,  // numbered by channel
    kChannelName,    // numbered by channel
    kChannelRecord,  // numbered by channel
    kAlarmZones,
    kTextLine,  // numbered by line
    kActionTable,
    kReportTexts,
    kReportSettings,
    kActivationEnergy,
    kFileBundle,
    kPassword,
    kLanguagePackage,
    kFontFnt,
    kFontCrt,
    kLayout,
    kCount,
};
// The one place a verification code is made, and ReadVerifyFailureCode the
// one place it is taken apart.
inline constexpr int32_t VerifyFailureCode(VerifySetting setting, uint8_t number = 0) {
    return kCodeVerifyBase - (static_cast<int32_t>(setting) * 256 + number);
}
struct VerifyFailure {
    VerifySetting setting = VerifySetting::kChannelCount;
    uint8_t number = 0;  // channel or line; 0 for settings that have none
};
std::optional<VerifyFailure> ReadVerifyFailureCode(int32_t code);
bool IsVerifyFailureCode(int32_t code);
// The setting a verification code names, in plain English ("channel 1
// limits", "report texts"); empty for other codes.
std::string VerifySettingName(int32_t code);

// The string-table number of the text shown for a code, or 0 when the code is
// shown as a number.
int ProgrammingCodeStringId(int32_t code);

// The status line's error text: the string-table text of the codes above,
// otherwise the code in lower-case hexadecimal without prefix (0 gives "0").
// From the code table.
std::string ProgrammingCodeText(int32_t code);

// The constant's name ("kCodeWrongPassword"), or an empty text. From the
// code table.
const char* ProgrammingCodeName(int32_t code);

}  // namespace morvane
