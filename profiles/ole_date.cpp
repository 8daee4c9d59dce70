/*
 * Calendar fields and date values are converted through a plain day count from 1970-01-01, shifted
 * by kOleEpochDays to the zero day of the type. The difficulty is the sign: before the zero day
 * the whole part runs backward while the fraction still runs forward, so FromFields, ToFields and
 * the linear pair each treat negative values apart.
 */
#include "profiles/ole_date.h"

#include <cmath>
#include <cstdint>

namespace morvane::ole_date {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February 11, by unsigned wrap-around. For 1970-01-01 doy is 306
    // and the result 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// 1899-12-30 as days from 1970-01-01.
constexpr int64_t kOleEpochDays = -25569;

}  // namespace

bool FromFields(int year, int month, int day, int hour, int minute, int second, double& value) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return false;
    }
    const double date = static_cast<double>(DaysFromCivil(year, month, day) - kOleEpochDays);
    const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    // 1899-12-28 18:00 has date -2 and time 0.75 and gives -2.75.
    value = date >= 0 ? date + time : date - time;
    return true;
}

bool ToFields(double value, CalendarTime& out) {
    // Written as a negation so that NaN is refused too.
    if (!(value >= kMinValue && value <= kMaxValue)) {
        return false;
    }
    // Round to the nearest second, away from the zero day.
    double rounded = value + (value > 0.0 ? 0.5 : -0.5) * kOneSecond;
    const int64_t days = static_cast<int64_t>(rounded);  // toward zero: the date
    double absolute = std::fabs(rounded);
    int64_t seconds_in_day = static_cast<int64_t>((absolute - std::floor(absolute)) * 86400.0);
    if (seconds_in_day >= 86400) {
        seconds_in_day = 86399;
    }
    const int64_t unix_days = days + kOleEpochDays;
    CivilFromDays(unix_days, out.year, out.month, out.day);
    // The remainder is negative before 1970, hence the added 7; 0 is Sunday.
    out.day_of_week = static_cast<int>(((unix_days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    out.hour = static_cast<int>(seconds_in_day / 3600);
    out.minute = static_cast<int>(seconds_in_day / 60 % 60);
    out.second = static_cast<int>(seconds_in_day % 60);
    out.milliseconds = 0;
    // Rounding up the last half second of 9999 reaches year 10000; out is already filled when this
    // returns false.
    return out.year >= 100 && out.year <= 9999;
}

double ToLinear(double value) {
    if (value >= 0.0) {
        return value;
    }
    // -2.75 becomes -4 + 2.75 = -1.25, so later times give larger numbers.
    return 2.0 * std::trunc(value) - value;
}

double FromLinear(double linear) {
    if (linear >= 0.0) {
        return linear;
    }
    // floor, not trunc: -1.25 splits into -2 and 0.75 and gives back -2.75.
    const double days = std::floor(linear);
    const double fraction = linear - days;
    return days - fraction;
}

}  // namespace morvane::ole_date
