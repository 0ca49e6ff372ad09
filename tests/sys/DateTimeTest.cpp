/*
 * Checks date-time values kept as a double: the whole part counts days from 1899-12-30 and the
 * fraction is the part of the day gone by. The tests first fix known day numbers and refused
 * input, then take dates and times through encoding and decoding and back. Later ones cover values
 * before day zero, arithmetic, formatted text and the system clock. Formatting reads the global
 * DateSeparator and TimeSeparator, so a test that changes them has to put them back.
 */
#include "sys/DateTime.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

TEST(DateTime, EncodeKnownDays)
{
    EXPECT_DOUBLE_EQ(0, EncodeDate(1899, 12, 30));
    EXPECT_DOUBLE_EQ(2, EncodeDate(1900, 1, 1));
    EXPECT_DOUBLE_EQ(36526, EncodeDate(2000, 1, 1));
    EXPECT_DOUBLE_EQ(-693593, EncodeDate(1, 1, 1));
    EXPECT_DOUBLE_EQ(2958465, EncodeDate(9999, 12, 31));
    EXPECT_DOUBLE_EQ(0.5, EncodeTime(12, 0, 0, 0));
    // DayOfWeek counts from 1 for Sunday to 7 for Saturday, and day 0 fell on a Saturday.
    EXPECT_EQ(7, DayOfWeek(0.0));                       // Saturday
    EXPECT_EQ(1, DayOfWeek(EncodeDate(2026, 12, 13)));  // Sunday
    EXPECT_EQ(4, DayOfWeek(EncodeDate(2026, 12, 16)));  // Wednesday
}

TEST(DateTime, InvalidArgumentsAreRefused)
{
    // 1900 is here because a century year is a leap year only when 400 divides it, which is why
    // 2000-02-29 is accepted below.
    struct Case {
        WORD y, m, d;
    } bad[] = {{2023, 2, 29}, {2024, 2, 30}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
    for (const auto& c : bad) {
        TDateTime dt;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, dt)) << c.y << "-" << c.m << "-" << c.d;
    }
    TDateTime dt;
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, dt));
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTime, EncodeDecodeRoundTrip)
{
    // every day of several years, including leap days and century rules
    for (WORD y : {1, 1600, 1899, 1900, 2000, 2024, 2100, 9999}) {
        for (WORD m = 1; m <= 12; ++m) {
            for (WORD d = 1; d <= 31; ++d) {
                TDateTime dt;
                // The encoder decides which days exist, so the day loop can run to 31 in every
                // month.
                if (!TryEncodeDate(y, m, d, dt)) continue;
                WORD yy, mm, dd;
                DecodeDate(dt, yy, mm, dd);
                ASSERT_EQ(y, yy);
                ASSERT_EQ(m, mm);
                ASSERT_EQ(d, dd);
            }
        }
    }
    // The step is 86659 ms (1 min 26.659 s), so hours, minutes, seconds and milliseconds all vary;
    // the last sample is 23:59:59.023.
    for (int ms = 0; ms < 86400000; ms += 86400000 / 997) {
        WORD h = WORD(ms / 3600000), n = WORD(ms / 60000 % 60), s = WORD(ms / 1000 % 60), z = WORD(ms % 1000);
        TDateTime dt = ComposeDateTime(EncodeDate(2024, 2, 29), EncodeTime(h, n, s, z));
        WORD h2, n2, s2, z2;
        DecodeTime(dt, h2, n2, s2, z2);
        ASSERT_EQ(h, h2);
        ASSERT_EQ(n, n2);
        ASSERT_EQ(s, s2);
        ASSERT_EQ(z, z2);
    }
}

TEST(DateTime, NegativeValuesKeepTheTimeForward)
{
    // -1.25 is 1899-12-29 06:00, not 18:00
    TDateTime dt = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
    // Day -1 and time 0.25 give -1.25, not the plain sum -0.75: before day zero the fraction is
    // taken away from the day number, yet still reads as time after midnight.
    EXPECT_DOUBLE_EQ(-1.25, dt);
    WORD y, m, d, h, n, s, z;
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, z);
    EXPECT_EQ(29, d);
    EXPECT_EQ(6, h);
    // a value a hair short of midnight rounds to the next day, never to 24:00
    DecodeTime(TDateTime(0.99999999999), h, n, s, z);
    // The value is about 0.9 microseconds short of midnight, so it rounds up. The date must round
    // with the time: 00:00 goes with the 31st, not the 30th.
    DecodeDate(TDateTime(0.99999999999), y, m, d);
    EXPECT_EQ(0, h);
    EXPECT_EQ(31, d);
}

TEST(DateTime, ArithmeticThroughDouble)
{
    TDateTime a = EncodeDate(2024, 2, 28);
    TDateTime b = IncDay(a, 2);
    EXPECT_EQ("01/03/2024", FormatDateTime("dd/mm/yyyy", b));
    EXPECT_DOUBLE_EQ(2, b - a);
    EXPECT_TRUE(a < b);
    a += 0.5;
    EXPECT_EQ("12:00", FormatDateTime("hh:nn", a));
    // Noon on 28 February plus one day is the 29th, as 2024 is a leap year.
    TDateTime c = a + 1;
    EXPECT_EQ("29", FormatDateTime("dd", c));
}

TEST(DateTime, FormatSpecifiers)
{
    TDateTime dt = ComposeDateTime(EncodeDate(2024, 3, 5), EncodeTime(14, 7, 9, 45));
    // Half past midnight shows that hour 0 is written as 12 on the 12-hour clock.
    TDateTime am = ComposeDateTime(EncodeDate(2024, 3, 5), EncodeTime(0, 30, 0, 0));
    struct Case {
        const char* fmt;
        TDateTime dt;
        const char* expected;
    } cases[] = {
        {"yyyy/mm/dd hh:nn:ss", dt, "2024/03/05 14:07:09"},
        {"d/m/yy h:n:s", dt, "5/3/24 14:7:9"},
        {"ddd dddd mmm mmmm", dt, "Tue Tuesday Mar March"},
        {"hh:mm", dt, "14:07"},                 // m right after h is minutes
        {"h 'h' mm", dt, "14 h 07"},            // a quoted text does not break that
        {"mm-dd", dt, "03-05"},
        {"z zzz", dt, "45 045"},
        {"h:nn am/pm", dt, "2:07 pm"},
        {"h:nn AM/PM", am, "12:30 AM"},
        {"h a/p", dt, "2 p"},
        {"hh ampm", am, "12 AM"},
        {"\"yyyy\" 'mm' yyyy", dt, "yyyy mm 2024"},
        {"c", dt, "05/03/2024 14:07:09"},
        {"c", EncodeDate(2024, 3, 5), "05/03/2024"},
        {"ddddd t", dt, "05/03/2024 14:07"},
        {"Ready:", dt, "Rea524:"},              // other letters are kept; d and y are specifiers
    };
    // With the 5th and year 24, "Ready:" keeps "Rea", then d gives 5 and y gives 24. A lone "c"
    // leaves the time out when the value is a bare date.
    for (const auto& c : cases) EXPECT_EQ(c.expected, FormatDateTime(c.fmt, c.dt)) << c.fmt;

    // The separators are shared by the whole process, and the other expected texts rely on the
    // values saved here.
    char ds = DateSeparator, ts = TimeSeparator;
    DateSeparator = '-';
    TimeSeparator = '.';
    // In a format, "/" and ":" stand for the current separators, while "-" is copied as it is.
    EXPECT_EQ("2024-03-05 14.07", FormatDateTime("yyyy/mm/dd hh:nn", dt));
    DateSeparator = ds;
    TimeSeparator = ts;
    EXPECT_EQ("05/03/2024 14:07:09", DateTimeToStr(dt));
}

TEST(DateTime, ClockAgreesWithTheCLibrary)
{
    SYSTEMTIME local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year + 1900, local.wYear);
    // Both of these count weekdays from 0 for Sunday, unlike DayOfWeek, which starts at 1.
    EXPECT_EQ(tm.tm_wday, local.wDayOfWeek);
    EXPECT_LT(local.wMilliseconds, 1000);

    TDateTime now = Now();
    // The clock is read at separate moments, so up to five seconds, as a fraction of a day, may
    // lie between them.
    EXPECT_NEAR(now.Val, SystemTimeToDateTime(local).Val, 5.0 / 86400);
    EXPECT_DOUBLE_EQ(std::floor(now.Val), Date().Val);
    double frac = Time().Val;
    EXPECT_GE(frac, 0);
    EXPECT_LT(frac, 1);

    // Starts zeroed, so the fields compared below can only match a nonzero source if the
    // conversion filled them.
    SYSTEMTIME back{};
    DateTimeToSystemTime(SystemTimeToDateTime(utc), back);
    EXPECT_EQ(utc.wYear, back.wYear);
    EXPECT_EQ(utc.wDay, back.wDay);
    EXPECT_EQ(utc.wDayOfWeek, back.wDayOfWeek);
    EXPECT_EQ(utc.wMilliseconds, back.wMilliseconds);
    EXPECT_EQ(utc.wSecond, back.wSecond);

    // All fields are zero, and month 0 and day 0 name no date, so the conversion throws.
    SYSTEMTIME bad{};
    EXPECT_THROW(SystemTimeToDateTime(bad), EConvertError);
}

}   // namespace
