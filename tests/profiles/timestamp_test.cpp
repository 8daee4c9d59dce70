/*
 * Checks Timestamp and TimeSpan, which hold their value as a number of days, for a Timestamp
 * counted from 1899-12-30 with the time of day in the fraction. The tests follow values in from
 * calendar fields, raw numbers and Unix seconds, through arithmetic and comparison, and out again
 * as fields, text and Unix seconds. Calendar values are local time, so conversions depend on TZ
 * and texts on the locale, and both are fixed before each test body. A status travels with the
 * number and decides whether a fallback is returned instead.
 */
#include "profiles/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/profiles/test_support.h"

namespace morvane {
namespace {

using test::LocalSeconds;
using testing::ScopedEnv;

// Every test runs in a fixed zone and the plain C locale unless it sets another.
class TimestampTest : public ::testing::Test {
protected:
    ScopedEnv tz_{"TZ", test::kCentralEurope};
    ScopedEnv locale_{"LC_ALL", "C"};
};

Timestamp At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    Timestamp t;
    EXPECT_TRUE(t.SetDateTime(y, mo, d, h, mi, s, ms));
    return t;
}

// Adds to the raw day number, which moves time forward only from the zero day on. Before it a
// larger fraction means a later time but a smaller number, so this must not be used on such dates.
Timestamp WithSubSecond(Timestamp t, double seconds) {
    return Timestamp(t.Value() + seconds * kOneSecond);
}

TEST_F(TimestampTest, OleDateValues) {
    EXPECT_DOUBLE_EQ(At(1899, 12, 30, 0, 0, 0).Value(), 0.0);
    EXPECT_DOUBLE_EQ(At(1970, 1, 1, 0, 0, 0).Value(), kOleDateUnixEpoch);
    EXPECT_DOUBLE_EQ(At(1970, 1, 1, 12, 0, 0).Value(), 25569.5);
    // Before the zero day the fraction still counts forward from midnight.
    EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6, 0, 0).Value(), -1.25);
    // Plain addition would give -1.25 + 0.75 = -0.5, which reads as noon on the zero day. The sum
    // has to be formed on a continuous time line and then converted back, giving midnight, 0.0.
    // Likewise 0.125 - 0.25 has to become -1.875, which is 21:00 on the 29th.
    Timestamp back = At(1899, 12, 29, 6, 0, 0) + TimeSpan(0, 18, 0, 0);
    EXPECT_DOUBLE_EQ(back.Value(), 0.0);
    Timestamp before = At(1899, 12, 30, 3, 0, 0) - TimeSpan(0, 6, 0, 0);
    EXPECT_EQ(before.GetDay(), 29);
    EXPECT_EQ(before.GetHour(), 21);
    EXPECT_TRUE(At(1899, 12, 29, 23, 0, 0) < At(1899, 12, 30, 1, 0, 0));

    CalendarTime f;
    ASSERT_TRUE(At(2024, 2, 29, 23, 59, 58, 120).GetAsSystemTime(f));
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 29);
    EXPECT_EQ(f.day_of_week, 4);  // a Thursday
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 59);
    EXPECT_EQ(f.second, 58);
    EXPECT_EQ(f.milliseconds, 120);
}

TEST_F(TimestampTest, CalendarRuleRejectsImpossibleFields) {
    // 1900 is divisible by 100 but not by 400 and so has no February 29, unlike 2000, checked
    // below. Second 60 is refused as well, so leap seconds cannot be entered, and years end at
    // 9999.
    const int bad[][6] = {
        {1900, 2, 29, 0, 0, 0}, {2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0},
        {2024, 0, 1, 0, 0, 0},  {2024, 4, 31, 0, 0, 0}, {2024, 1, 1, 24, 0, 0},
        {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, 60}, {10000, 1, 1, 0, 0, 0},
    };
    for (const auto& b : bad) {
        Timestamp t;
        EXPECT_FALSE(t.SetDateTime(b[0], b[1], b[2], b[3], b[4], b[5], 0)) << b[0] << "-" << b[1];
        EXPECT_EQ(t.Status(), DateTimeStatus::kInvalid);
        EXPECT_EQ(t.GetYear(), -1);
    }
    EXPECT_TRUE(At(2000, 2, 29, 0, 0, 0).IsValid());
}

TEST_F(TimestampTest, HundredthsThreshold) {
    const Timestamp base = At(2024, 5, 6, 14, 3, 7);
    // A remainder above 0.6 of a hundredth rounds up: 0.0061 s is 0.61 hundredths and gives 1,
    // while 0.0059 s is 0.59 and gives 0. 0.9961 s is 99.61 hundredths, rounds to 100 and wraps to
    // 0.
    const std::pair<double, int> cases[] = {
        {0.0061, 1}, {0.0059, 0}, {0.9961, 0}, {0.25, 25}, {0.5, 50}, {0.0, 0},
    };
    for (const auto& [seconds, hundredths] : cases) {
        EXPECT_EQ(WithSubSecond(base, seconds).GetHundredths(), hundredths) << seconds;
    }
    // 99.9 hundredths round up to 100, which wraps to 0; 12.5 is not above 0.6.
    EXPECT_EQ(At(2024, 5, 6, 14, 3, 7, 999).GetHundredths(), 0);
    EXPECT_EQ(At(2024, 5, 6, 14, 3, 7, 125).GetHundredths(), 12);
    EXPECT_NEAR(At(2024, 5, 6, 14, 3, 7, 999).Value() - base.Value(), 0.999 * kOneSecond, 1e-12);
    // Whole seconds are rounded to the nearest, so 07.999 shows as 08.
    EXPECT_EQ(At(2024, 5, 6, 14, 3, 7, 999).Format(true), "05/06/24 14:03:08");
}

TEST_F(TimestampTest, FromUnixTime) {
    Timestamp invalid = Timestamp::FromUnixTime(-1);
    EXPECT_EQ(invalid.Status(), DateTimeStatus::kInvalid);
    EXPECT_EQ(invalid.Format(true), "Invalid DateTime");

    Timestamp epoch = Timestamp::FromUnixTime(0);  // 01:00 in Central Europe
    EXPECT_EQ(epoch.GetYear(), 1970);
    EXPECT_EQ(epoch.GetDay(), 1);
    EXPECT_EQ(epoch.GetHour(), 1);
    EXPECT_EQ(epoch.GetHundredths(), 0);

    // Summer time applies: 12:00 UTC is 14:00 CEST.
    Timestamp summer = Timestamp::FromUnixTime(1719835200);  // 2024-07-01 12:00 UTC
    EXPECT_EQ(summer.GetHour(), 14);
}

TEST_F(TimestampTest, FormatInTheCLocale) {
    const Timestamp afternoon = At(2024, 5, 6, 14, 3, 7);
    const Timestamp midnight = At(2024, 5, 6, 0, 0, 0);
    struct Case {
        Timestamp t;
        bool fraction;
        uint32_t flags;
        const char* text;
    };
    // The fraction is printed as three digits made from hundredths, so 25 becomes .250 and 5
    // becomes .050, and it is left out when it is zero. A nonzero fraction also brings back the
    // time that an exact midnight drops.
    const Case cases[] = {
        {afternoon, true, kFormatDateTime, "05/06/24 14:03:07"},
        {midnight, true, kFormatDateTime, "05/06/24"},  // the date alone
        {midnight, true, kFormatTimeOnly, "00:00:00"},
        {afternoon, true, kFormatDateOnly, "05/06/24"},
        {WithSubSecond(afternoon, 0.25), true, kFormatDateTime, "05/06/24 14:03:07.250"},
        {WithSubSecond(afternoon, 0.25), false, kFormatDateTime, "05/06/24 14:03:07"},
        {WithSubSecond(midnight, 0.05), true, kFormatDateTime, "05/06/24 00:00:00.050"},
        {WithSubSecond(midnight, 0.05), true, kFormatDateOnly, "05/06/24.050"},
        {WithSubSecond(afternoon, 0.5), true, kFormatTimeOnly, "14:03:07.500"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.t.Format(c.fraction, c.flags, kLocaleUserDefault), c.text) << c.text;
    }
    // Null and invalid differ in text: null formats as an empty string, invalid as a fixed
    // message.
    Timestamp null;
    null.SetStatus(DateTimeStatus::kNull);
    EXPECT_EQ(null.Format(true), "");
}

TEST_F(TimestampTest, FormatFollowsTheUserLocale) {
    if (!test::LocaleAvailable("en_US.UTF-8") || !test::LocaleAvailable("de_DE.UTF-8")) {
        GTEST_SKIP() << "en_US.UTF-8 or de_DE.UTF-8 not installed";
    }
    const Timestamp afternoon = At(2024, 5, 6, 14, 3, 7);
    {
        // 12-hour clock: the fraction goes before the designator.
        ScopedEnv us("LC_ALL", "en_US.UTF-8");
        EXPECT_EQ(WithSubSecond(afternoon, 0.12).Format(true), "05/06/2024 02:03:07.120 PM");
        EXPECT_EQ(afternoon.Format(true), "05/06/2024 02:03:07 PM");
        EXPECT_EQ(WithSubSecond(At(2024, 5, 6, 0, 0, 0), 0.05).Format(true),
                  "05/06/2024 00:00:00.050");
    }
    {
        ScopedEnv de("LC_ALL", "de_DE.UTF-8");
        // The fraction keeps its point here, although German writes decimals with a comma.
        EXPECT_EQ(WithSubSecond(afternoon, 0.12).Format(true), "06.05.2024 14:03:07.120");
    }
    // LC_TIME alone decides when LC_ALL is not set.
    ScopedEnv no_all("LC_ALL", "");
    ScopedEnv time("LC_TIME", "de_DE.UTF-8");
    EXPECT_EQ(afternoon.Format(false, kFormatDateOnly), "06.05.2024");
}

TEST_F(TimestampTest, ToUnixTime) {
    // Plain numbers up to 25569.0 come back as they were put in.
    EXPECT_EQ(Timestamp(3600.0).ToUnixTime(), 3600);
    // 25569.0 is the last value treated as a plain number, although it is also midnight of
    // 1970-01-01. Anything above it is read as a local date. Plain numbers lose their fraction
    // toward zero, so -5.7 gives -5.
    EXPECT_EQ(Timestamp(25569.0).ToUnixTime(), 25569);
    EXPECT_EQ(Timestamp(-5.7).ToUnixTime(), -5);
    EXPECT_EQ(Timestamp(0.0).ToUnixTime(), 0);
    // Local noon of 1970-01-01 in Central Europe is 11:00 UTC.
    EXPECT_EQ(Timestamp(25569.5).ToUnixTime(), 11 * 3600);
    // Daylight saving decided by the C library.
    EXPECT_EQ(At(2024, 7, 1, 14, 0, 0).ToUnixTime(), 1719835200);
    EXPECT_EQ(At(2024, 1, 1, 13, 0, 0).ToUnixTime(), 1704110400);
    // The round trip of 0 relies on a zone east of Greenwich: 01:00 local lies just above 25569.0,
    // whereas midnight would come back as 25569. 1711846800 is the moment summer time starts in
    // 2024, and 1729998000 is two hours after it ends.
    for (UnixTime t : {0, 1, 86399, 1711846800, 1729998000, 2000000000}) {
        EXPECT_EQ(Timestamp::FromUnixTime(t).ToUnixTime(), t) << t;
    }
    // A value that is not valid, or beyond what 32-bit seconds hold, gives 0.
    Timestamp invalid(45000.0);
    invalid.SetStatus(DateTimeStatus::kInvalid);
    // 0 is also the genuine result for the epoch, so a caller has to check the status to tell the
    // two apart.
    EXPECT_EQ(invalid.ToUnixTime(), 0);
    EXPECT_EQ(At(2100, 1, 1, 0, 0, 0).ToUnixTime(), 0);
    EXPECT_EQ(Timestamp(3e7).ToUnixTime(), 0);  // outside the calendar
}

TEST_F(TimestampTest, SpansAndComparison) {
    EXPECT_DOUBLE_EQ(TimeSpan(1, 12, 0, 0).Value(), 1.5);
    // A span keeps whole hundredths only: 129 ms count as 12, and the remaining 9 ms are dropped.
    EXPECT_NEAR(TimeSpan(0, 0, 0, 1, 129).Value(), kOneSecond + 12 * kOneHundredth, 1e-15);
    EXPECT_FALSE(TimeSpan(4000000, 0, 0, 0).IsValid());

    Timestamp a = At(2024, 3, 31, 1, 0, 0);
    Timestamp b = a + TimeSpan(0, 0, 30, 0);
    EXPECT_EQ(b.GetMinute(), 30);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_NEAR((b - a).Value(), 30.0 / 1440.0, 1e-9);
    Timestamp invalid = Timestamp::FromUnixTime(-1);
    // Comparison with an invalid value is false in both directions, so a false result does not
    // prove the opposite order.
    EXPECT_FALSE(invalid < a);
    EXPECT_FALSE(a < invalid);
    EXPECT_FALSE((invalid + TimeSpan(1.0)).IsValid());

    Timestamp now = Timestamp::NowWholeSeconds();
    EXPECT_TRUE(now.IsValid());
    EXPECT_EQ(now.GetHundredths(), 0);
    // The clock is read twice and may tick in between, hence the tolerance of two seconds.
    EXPECT_LE(std::abs(now.ToUnixTime() - static_cast<UnixTime>(std::time(nullptr))), 2);
}

}  // namespace
}  // namespace morvane
