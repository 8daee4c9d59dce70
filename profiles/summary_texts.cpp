#include "profiles/summary_texts.h"

#include "base/c_format.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "profiles/html_escape.h"
#include "profiles/timestamp.h"

namespace morvane {

namespace {

const char kUnknown[] = "?";

std::string LocalDateTime(int32_t seconds) {
    return Timestamp::FromUnixTime(seconds).Format(true, kFormatDateTime, kLocaleUserDefault);
}

}  // namespace

std::string SummaryOnOff(bool on) {
    return LoadString(on ? kStrOn : kStrOff);
}

std::string SummaryInteger(long long value) {
    return std::to_string(value);
}

std::string SummaryDecimal(double value) {
    return FormatC("%.1f", value);
}

std::string SummaryEscaped(const std::string& text) {
    return HtmlEscape(text);
}

std::string SummaryDurationUnit(uint32_t packed) {
    switch (PackedDurationUnit(packed)) {
        case kDurationUnitSeconds:
            return LoadString(kStrSeconds);
        case kDurationUnitMinutes:
            return LoadString(kStrMinutes);
        case kDurationUnitHours:
            return LoadString(kStrHours);
        default:
            return kUnknown;
    }
}

std::string SummaryStartMode(uint32_t mode) {
    // The table holds the texts of modes 0 to 3 and then that of the key mode.
    constexpr int kKeyModeText = 4;
    if (mode <= kStartModeStartStop) {
        return LoadString(kStrStartModeEndless + static_cast<int>(mode));
    }
    return mode == kStartModeKey ? LoadString(kStrStartModeEndless + kKeyModeText) : kUnknown;
}

std::string SummaryStopType(int32_t type) {
    return type >= kStopTypeNone && type <= kStopTypePdf ? LoadString(kStrStopTypeFirst + type)
                                                         : kUnknown;
}

std::string SummaryDateFormat(int32_t format) {
    constexpr int32_t kLastDateFormat = 8;
    return format >= 0 && format <= kLastDateFormat ? LoadString(kStrDateFormatFirst + format)
                                                    : kUnknown;
}

std::string SummaryTempUnitName(int32_t temp_unit) {
    return temp_unit == kTempUnitCelsius ? "\xB0"
                                           "Celsius"
                                         : "\xB0"
                                           "Fahrenheit";
}

std::string SummaryTempUnit(int32_t temp_unit) {
    return temp_unit == kTempUnitCelsius ? "\xB0"
                                           "C"
                                         : "\xB0"
                                           "F";
}

std::string SummaryStart(const Profile& profile) {
    switch (profile.start_mode) {
        case kStartModeEndless:
        case kStartModeImmediately:
        case kStartModeKey:
            return "-";
        case kStartModeAtStart:
        case kStartModeStartStop:
            return LocalDateTime(profile.start);
        default:
            return "";
    }
}

std::string SummaryStop(const Profile& profile) {
    switch (profile.start_mode) {
        case kStartModeEndless:
        case kStartModeImmediately:
        case kStartModeKey:
            return "-";
        case kStartModeStartStop:
            return LocalDateTime(profile.stop);
        default:
            return "";  // at Start: no stop time
    }
}

bool SummaryHasHumidity(const Profile& profile) {
    if (!profile.external_sensor) {
        return false;
    }
    const int count = profile.GetChannelCount();
    for (int i = 0; i < count; ++i) {
        if (profile.GetChannelKind(i) == kChannelKindHumidity) {
            return true;
        }
    }
    return false;
}

}  // namespace morvane
