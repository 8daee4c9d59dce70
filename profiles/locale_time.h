#pragma once
// Date and time texts in the user's locale (LC_TIME from the environment,
// whatever the process's own locale is), as Windows-1252 bytes.
#include <cstdint>
#include <string>

#include "profiles/timestamp.h"

namespace morvane {

// The locale's date (%x), time (%X) or both for the fields. flags as Format:
// kFormatDateTime gives the date alone at midnight.
std::string LocaleDateTimeText(const CalendarTime& fields, uint32_t flags);

// True when the user's locale writes times on a 12-hour clock.
bool LocaleUsesTwelveHourClock();

}  // namespace morvane
