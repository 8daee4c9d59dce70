#pragma once
// The texts the summary shows for a profile's values (Windows-1252, profile
// texts HTML-escaped): what the key table's summary rows are made of.
#include <cstdint>
#include <string>

#include "profiles/profile.h"

namespace morvane {

std::string SummaryOnOff(bool on);
std::string SummaryInteger(long long value);
// One decimal, as "%.1f" gives it.
std::string SummaryDecimal(double value);
std::string SummaryEscaped(const std::string& text);
// The unit of a packed duration ("Minute(s)"), "?" for an unknown unit code.
std::string SummaryDurationUnit(uint32_t packed);
std::string SummaryStartMode(uint32_t mode);
std::string SummaryStopType(int32_t type);
std::string SummaryDateFormat(int32_t format);
// "°Celsius" or "°Fahrenheit" (any unit but Celsius), and the short "°C"/"°F".
std::string SummaryTempUnitName(int32_t temp_unit);
std::string SummaryTempUnit(int32_t temp_unit);
// Start and Stop as the start mode uses them: the local date and time, "-"
// for a mode without them, nothing for an unknown mode.
std::string SummaryStart(const Profile& profile);
std::string SummaryStop(const Profile& profile);
// Whether the summary shows the humidity axis: a probe with a humidity channel.
bool SummaryHasHumidity(const Profile& profile);
// Whether an axis is scaled by hand (either end not 0) rather than automatically.
inline bool ScaledByHand(float min, float max) {
    return min != 0.0f || max != 0.0f;
}

}  // namespace morvane
