/*
 * Tests the date and time helpers. A DateTime is a day count whose fraction is the time of day, as
 * encodeTime(12, 0, 0) == 0.5 shows. The tests cover text forms and parsing, whole-second
 * differences, conversion to and from Unix time through the local zone, the replaceable clock and
 * millisecond ticks. The time-zone and clock tests change process-wide state and restore it before
 * they end.
 */
#include "clock.h"
#include "date_time.h"
#include "tick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace ls;

TEST(DateTime, DaysSince18991230)
{
    EXPECT_EQ(encodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(encodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(encodeDate(2012, 3, 2), 40970.0);
    EXPECT_DOUBLE_EQ(encodeTime(12, 0, 0), 0.5);

    const DateTimeFields f{2024, 2, 29, 23, 59, 59, 999};
    const DateTimeFields back = decodeDateTime(encodeDateTime(f));
    EXPECT_EQ(back.year, 2024);
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 29);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.minute, 59);
    EXPECT_EQ(back.second, 59);
    EXPECT_EQ(back.millisecond, 999);
}

TEST(DateTime, TextsAndParsing)
{
    const DateTime t = encodeDateTime({2012, 3, 2, 9, 5, 7, 600});
    EXPECT_EQ(formatDate(t), "2012-03-02");
    EXPECT_EQ(formatTime(t), "09:05:07") << "milliseconds are dropped, not rounded";

    DateTime parsed = 0;
    ASSERT_TRUE(parseTime("03:00:00", &parsed));
    // A parsed time has no date part, so its distance from day zero is the time in seconds: three
    // hours give 10800.
    EXPECT_EQ(secondsBetween(0, parsed), 10800);
    ASSERT_TRUE(parseDate("2012-03-02", &parsed));
    EXPECT_EQ(parsed, encodeDate(2012, 3, 2));
    for (const char *bad : {"24:00:00", "12:60:00", "1:2", "ab:cd:ef", "12:00:00x", ""})
        EXPECT_FALSE(parseTime(bad, &parsed)) << bad;
    for (const char *bad : {"2013-02-29", "2012-13-01", "2012/01/01", "0-1-1"})
        EXPECT_FALSE(parseDate(bad, &parsed)) << bad;
}

TEST(DateTime, DifferencesInWholeSeconds)
{
    const DateTime a = encodeDateTime({2020, 1, 1, 10, 0, 0, 900});
    const DateTime b = encodeDateTime({2020, 1, 1, 10, 0, 1, 100});
    // a and b are only 200 ms apart, but they fall in adjacent seconds and the expected difference
    // is 1, so differences are counted in whole clock seconds.
    EXPECT_EQ(secondsBetween(a, b), 1);
    EXPECT_EQ(secondsBetween(b, a), -1);
    const DateTime c = encodeDateTime({2020, 1, 2, 10, 0, 0, 0});
    EXPECT_EQ(secondsBetween(a, c), 86400);
}

TEST(DateTime, UnixRoundTripThroughLocalTime)
{
    // Fixing TZ makes the local conversion independent of the machine; unsetenv and tzset
    // afterward restore the default for later tests.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    const double unix = 1331222400.0; // 2012-03-08 16:00:00 UTC
    const DateTime local = dateTimeFromUnix(unix);
    EXPECT_EQ(formatDate(local), "2012-03-09");
    EXPECT_EQ(formatTime(local), "00:00:00");
    EXPECT_EQ(unixFromDateTime(local), unix);
    unsetenv("TZ");
    tzset();
}

TEST(Clock, ManualClockReplacesSystemClock)
{
    ManualClock manual(encodeDate(2012, 3, 2));
    setClock(&manual);
    manual.advanceSeconds(90);
    EXPECT_EQ(formatTime(ls::clock().now()), "00:01:30");
    // nullptr restores the system clock, which is checked by now() being later than a fixed date.
    setClock(nullptr);
    EXPECT_GT(ls::clock().now(), encodeDate(2020, 1, 1));
}

TEST(Tick, ElapsedAcrossTheWrap)
{
    // Unsigned 32-bit subtraction counts across the wrap: 0x10 to the top plus 0x10 after it gives
    // 0x20.
    EXPECT_EQ(tickElapsed(0xFFFFFFF0u, 0x10u), 0x20u);
    const uint32_t start = tickMs();
    sleepMs(20);
    EXPECT_GE(tickElapsed(start, tickMs()), 20u);
}
