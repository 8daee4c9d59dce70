#pragma once
// Local date-times and durations on the OLE automation date (days since
// 1899-12-30 00:00 as a double, the fraction is the time of day), with a
// sub-second part in hundredths held in the same number, and 32-bit second
// counts since 1970. The date arithmetic is our own; local time, daylight
// saving and date/time texts come from the C library and the user's locale.
#include <cstdint>
#include <string>

namespace morvane {

// Seconds since 1970-01-01 00:00 UTC; also used to carry a plain number of seconds.
using UnixTime = int32_t;

enum class DateTimeStatus : int32_t { kValid = 0, kInvalid = 1, kNull = 2 };

// Days, as fractions of an OLE date.
constexpr double kOneSecond = 1.0 / 86400.0;
constexpr double kOneHundredth = 1.0 / 8640000.0;
// 1970-01-01 00:00 as an OLE date.
constexpr double kOleDateUnixEpoch = 25569.0;

// Conversion flags of Format.
constexpr uint32_t kFormatDateTime = 0;  // midnight gives the date alone
constexpr uint32_t kFormatTimeOnly = 1;
constexpr uint32_t kFormatDateOnly = 2;
// The user's default locale (LC_TIME of the environment).
constexpr uint32_t kLocaleUserDefault = 0x400;

// Broken-down date and time of a Timestamp (the fields of a Windows SYSTEMTIME).
struct CalendarTime {
    int year = 0;
    int month = 0;        // 1-12
    int day_of_week = 0;  // 0 Sunday
    int day = 0;          // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;  // hundredths x 10
};

class TimeSpan {
public:
    TimeSpan() = default;
    // A raw value in days (may be negative).
    explicit TimeSpan(double days) : value_(days) {}
    // days + hours/24 + minutes/1440 + seconds/86400, plus (milliseconds / 10) hundredths.
    TimeSpan(int32_t days, int hours, int minutes, int seconds, int milliseconds = 0);

    double Value() const { return value_; }
    DateTimeStatus Status() const { return status_; }
    bool IsValid() const { return status_ == DateTimeStatus::kValid; }
    void SetStatus(DateTimeStatus status) { status_ = status; }

private:
    double value_ = 0.0;
    DateTimeStatus status_ = DateTimeStatus::kValid;
};

class Timestamp {
public:
    // Value 0 (1899-12-30 00:00), valid.
    Timestamp() = default;
    // A raw OLE date value, valid.
    explicit Timestamp(double value) : value_(value) {}

    // Local date-time of a second count; invalid for a negative count or a
    // date the calendar rule rejects.
    static Timestamp FromUnixTime(UnixTime seconds);
    // The current local time with hundredths 0.
    static Timestamp NowWholeSeconds();
    // The current local time (whole seconds; the C library clock has no finer part here).
    static Timestamp Now();

    double Value() const { return value_; }
    void SetValue(double value) { value_ = value; }
    DateTimeStatus Status() const { return status_; }
    void SetStatus(DateTimeStatus status) { status_ = status; }
    bool IsValid() const { return status_ == DateTimeStatus::kValid; }

    // Sets the date and time, then adds milliseconds as (ms / 10.0) hundredths.
    // False (and status invalid) when the calendar rule rejects the fields.
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second,
                     int milliseconds);
    // The sub-second part in hundredths, 0-99 (a part that rounds to 100 gives 0).
    int GetHundredths() const;
    // The calendar fields with Milliseconds = hundredths x 10; false when not valid.
    bool GetAsSystemTime(CalendarTime& out) const;
    // Fields of the same conversion; -1 when it fails.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;

    // Text in the user's locale, with ".%03d" milliseconds of the hundredths
    // when showFraction is set and there are any. "Invalid DateTime" when not
    // valid, empty when null.
    std::string Format(bool show_fraction, uint32_t flags = kFormatDateTime,
                       uint32_t locale = kLocaleUserDefault) const;

    // A value not above 25569.0 gives its integer part as a plain number.
    // Otherwise the seconds since 1970 UTC of this local date-time (daylight
    // saving decided by the C library). A value that is not valid, or that the
    // C library cannot represent as 32-bit seconds, gives 0.
    UnixTime ToUnixTime() const;

    Timestamp operator+(const TimeSpan& span) const;
    Timestamp operator-(const TimeSpan& span) const;
    TimeSpan operator-(const Timestamp& other) const;
    // False when either side is not valid.
    bool operator<(const Timestamp& other) const;

private:
    double value_ = 0.0;
    DateTimeStatus status_ = DateTimeStatus::kValid;
};

}  // namespace morvane
