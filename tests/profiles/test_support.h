#pragma once
// The time zone and locale of the profile tests (set for one test with
// tests/support/scoped_env.h), and local date-times.
#include <locale.h>
#include <time.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace morvane::test {

// Central European time with its daylight-saving rule, without needing tzdata.
inline const char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

inline bool LocaleAvailable(const char* name) {
    locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (locale == nullptr) {
        return false;
    }
    freelocale(locale);
    return true;
}

// The seconds since 1970 of a local date-time in the current TZ.
inline time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

}  // namespace morvane::test
