#pragma once
// The OLE automation date rules: days since 1899-12-30 00:00 as a double. For
// dates before that day the integer part counts days backwards and the
// fraction is still the time of day ("-1.25" is 1899-12-29 06:00), so values
// are turned into a continuous day count for arithmetic.
#include "profiles/timestamp.h"

namespace morvane::ole_date {

// The range of the type: 0100-01-01 to 9999-12-31 23:59:59.
constexpr double kMinValue = -657434.0;
constexpr double kMaxValue = 2958465.99999999;

// Builds a value from calendar fields; false when a field is out of range
// (year 100-9999, month 1-12, a day the month has, hour 0-23, minute and
// second 0-59).
bool FromFields(int year, int month, int day, int hour, int minute, int second, double& value);
// Calendar fields of a value rounded to the nearest second (Milliseconds 0);
// false outside the range of the type.
bool ToFields(double value, CalendarTime& out);

// The continuous day count of a value, and back.
double ToLinear(double value);
double FromLinear(double linear);

}  // namespace morvane::ole_date
