/*
 * Converts between second counts, local calendar fields, OLE dates and text, and does arithmetic
 * on them. Each Timestamp carries a status beside its number; the calendar conversions and
 * operators check it, and a failed step passes an invalid status on instead of throwing. Calendar
 * rules and the linear day scale come from ole_date, while local time comes from the C library,
 * whose calls here run under one shared mutex.
 */
#include "profiles/timestamp.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "base/zone_lock.h"
#include "profiles/locale_time.h"
#include "profiles/ole_date.h"

namespace morvane {

namespace {

// The largest span the type holds, in days.
constexpr double kMaxSpanDays = 3615897.0;

Timestamp FromTimeT(std::time_t seconds) {
    Timestamp result;
    std::tm local{};
    bool converted;
    {
        // The time zone data is shared by the whole process, so the lock covers the library call;
        // the result lies in a local struct and can be used after release.
        std::lock_guard lock(CLibraryZoneMutex());
        converted = localtime_r(&seconds, &local) != nullptr;
    }
    if (!converted) {
        result.SetStatus(DateTimeStatus::kInvalid);
        return result;
    }
    // The C library counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
    result.SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec, 0);
    return result;
}

}  // namespace

// The parts are simply added as days, so 1 day and 12 hours give 1.5, and parts may be negative or
// exceed their usual range.
TimeSpan::TimeSpan(int32_t days, int hours, int minutes, int seconds, int milliseconds)
    : value_(days + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0) {
    // The sum is kept even when it is too large; only the status marks it as unusable, and the
    // milliseconds are left out.
    if (std::fabs(value_) > kMaxSpanDays) {
        status_ = DateTimeStatus::kInvalid;
        return;
    }
    // Whole hundredths only: the date keeps no finer part.
    value_ += (milliseconds / 10) * kOneHundredth;  // NOLINT(bugprone-integer-division)
}

Timestamp Timestamp::FromUnixTime(UnixTime seconds) {
    if (seconds < 0) {
        // A negative count has no local time (as on the platform the loggers
        // were made for); keep that so times before 1970 never reach a logger.
        Timestamp invalid;
        invalid.SetStatus(DateTimeStatus::kInvalid);
        return invalid;
    }
    return FromTimeT(static_cast<std::time_t>(seconds));
}

Timestamp Timestamp::NowWholeSeconds() {
    return FromTimeT(std::time(nullptr));
}

Timestamp Timestamp::Now() {
    return FromTimeT(std::time(nullptr));
}

bool Timestamp::SetDateTime(int year, int month, int day, int hour, int minute, int second,
                            int milliseconds) {
    double value = 0.0;
    if (!ole_date::FromFields(year, month, day, hour, minute, second, value)) {
        value_ = 0.0;
        status_ = DateTimeStatus::kInvalid;
        return false;
    }
    // Divides by 10.0, so 15 ms add 1.5 hundredths here, while the TimeSpan constructor would add
    // 1.
    value_ = value + (milliseconds / 10.0) * kOneHundredth;
    status_ = DateTimeStatus::kValid;
    return true;
}

// Strips the whole days, then the whole seconds, and counts what remains in hundredths. The double
// is rarely exact, so 25 hundredths may come out as 24.98; a rest above 0.6 is therefore bumped up
// before the cast cuts it to 25. In the same way 99.9 becomes 100, which is reported as 0.
int Timestamp::GetHundredths() const {
    const double f = value_ - std::trunc(value_);
    const double s = f - std::trunc(f / kOneSecond) * kOneSecond;
    double h = s / kOneHundredth;
    if (h - std::trunc(h) > 0.6) {
        h += 1.0;
    }
    const int result = static_cast<int>(h);
    return result == 100 ? 0 : result;
}

bool Timestamp::GetAsSystemTime(CalendarTime& out) const {
    if (status_ != DateTimeStatus::kValid || !ole_date::ToFields(value_, out)) {
        return false;
    }
    out.milliseconds = GetHundredths() * 10;
    return true;
}

namespace {
// Lets the six getters share one conversion by passing a pointer to the wanted field. Each getter
// call converts again, so use GetAsSystemTime when several fields are needed.
template <typename Field>
int ReadField(const Timestamp& t, Field field) {
    CalendarTime fields;
    return t.GetAsSystemTime(fields) ? fields.*field : -1;
}
}  // namespace

int Timestamp::GetYear() const {
    return ReadField(*this, &CalendarTime::year);
}
int Timestamp::GetMonth() const {
    return ReadField(*this, &CalendarTime::month);
}
int Timestamp::GetDay() const {
    return ReadField(*this, &CalendarTime::day);
}
int Timestamp::GetHour() const {
    return ReadField(*this, &CalendarTime::hour);
}
int Timestamp::GetMinute() const {
    return ReadField(*this, &CalendarTime::minute);
}
int Timestamp::GetSecond() const {
    return ReadField(*this, &CalendarTime::second);
}

std::string Timestamp::Format(bool show_fraction, uint32_t flags, uint32_t /*locale*/) const {
    // Only the user's default locale exists here; callers pass kLocaleUserDefault.
    const int hundredths = GetHundredths();
    // The hundredths are taken off first so that the date and time text comes from the whole
    // second. The constructor marks the value valid, so the real status has to be copied for the
    // checks below.
    Timestamp whole(value_ - hundredths * kOneHundredth);
    whole.status_ = status_;

    CalendarTime fields;
    std::string base;
    if (status_ == DateTimeStatus::kNull) {
        base = "";
    } else if (status_ != DateTimeStatus::kValid || !ole_date::ToFields(whole.value_, fields)) {
        return "Invalid DateTime";
    } else {
        base = LocaleDateTimeText(fields, flags);
    }
    if (!show_fraction || hundredths == 0) {
        return base;
    }
    char fraction[16];
    // Hundredths are printed as three-digit milliseconds: 5 becomes ".050".
    std::snprintf(fraction, sizeof fraction, ".%03d", hundredths * 10);
    // At midnight the date-time text is the date alone, so the time is written out before the
    // fraction is attached; otherwise the fraction would follow the date.
    if (flags != kFormatDateOnly && whole.GetHour() == 0 && whole.GetMinute() == 0 &&
        whole.GetSecond() == 0) {
        return base + " 00:00:00" + fraction;
    }
    if (LocaleUsesTwelveHourClock()) {
        // The fraction goes after the seconds, before the AM/PM designator.
        size_t last_digit = base.find_last_of("0123456789");
        size_t at = last_digit == std::string::npos ? base.size() : last_digit + 1;
        return base.substr(0, at) + fraction + base.substr(at);
    }
    return base + fraction;
}

UnixTime Timestamp::ToUnixTime() const {
    // Written as a negated comparison so that NaN also enters this branch, where it is turned into
    // 0. The limit of 25569 bounds the value from above and the next test from below, so the cast
    // cannot overflow: 3600.7 gives 3600.
    if (!(value_ > kOleDateUnixEpoch)) {
        // A plain number of seconds carried in the value.
        if (std::isnan(value_) || value_ < std::numeric_limits<UnixTime>::min()) {
            return 0;
        }
        return static_cast<UnixTime>(std::trunc(value_));
    }
    CalendarTime fields;
    if (!GetAsSystemTime(fields)) {
        return 0;
    }
    std::tm local{};
    local.tm_year = fields.year - 1900;
    local.tm_mon = fields.month - 1;
    local.tm_mday = fields.day;
    local.tm_hour = fields.hour;
    local.tm_min = fields.minute;
    local.tm_sec = fields.second;
    local.tm_isdst = -1;  // let the C library decide on daylight saving
    std::time_t seconds;
    {
        std::lock_guard lock(CLibraryZoneMutex());
        seconds = std::mktime(&local);
    }
    // mktime reports failure as -1. The range is checked on the wide value before narrowing, so a
    // date after 2147483647 seconds gives 0 and does not wrap to a negative count.
    if (seconds == static_cast<std::time_t>(-1) || seconds < 0 ||
        seconds > std::numeric_limits<UnixTime>::max()) {
        return 0;
    }
    return static_cast<UnixTime>(seconds);
}

// A status that is already invalid or null is kept, so null plus a span stays null; a valid date
// with an invalid span becomes invalid. In both cases the value is unchanged.
Timestamp Timestamp::operator+(const TimeSpan& span) const {
    Timestamp result(*this);
    if (status_ != DateTimeStatus::kValid || !span.IsValid()) {
        result.status_ = status_ == DateTimeStatus::kValid ? DateTimeStatus::kInvalid : status_;
        return result;
    }
    // Before 1899-12-30 the fraction of an OLE date still counts forward from midnight: -1.25 is
    // 06:00 on 1899-12-29, which lies at -0.75 on a straight scale. Adding to the raw value would
    // go wrong there, so the sum is made on the linear scale and converted back.
    result.value_ = ole_date::FromLinear(ole_date::ToLinear(value_) + span.Value());
    if (!(result.value_ >= ole_date::kMinValue && result.value_ <= ole_date::kMaxValue)) {
        result.status_ = DateTimeStatus::kInvalid;
    }
    return result;
}

Timestamp Timestamp::operator-(const TimeSpan& span) const {
    // The constructor sets the status to valid, so the span's own status is copied over; without
    // that an invalid span would be subtracted as a good one.
    TimeSpan negated(-span.Value());
    negated.SetStatus(span.Status());
    return *this + negated;
}

TimeSpan Timestamp::operator-(const Timestamp& other) const {
    // The difference is computed in any case; callers must check the status before using it.
    TimeSpan result(ole_date::ToLinear(value_) - ole_date::ToLinear(other.value_));
    if (!IsValid() || !other.IsValid()) {
        result.SetStatus(DateTimeStatus::kInvalid);
    }
    return result;
}

// With an invalid side both a < b and b < a are false, so that result does not mean the two are
// equal.
bool Timestamp::operator<(const Timestamp& other) const {
    return IsValid() && other.IsValid() &&
           ole_date::ToLinear(value_) < ole_date::ToLinear(other.value_);
}

}  // namespace morvane
