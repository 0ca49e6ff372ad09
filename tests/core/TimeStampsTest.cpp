#include "core/TimeStamps.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {

constexpr std::int64_t kDay = 86'400'000'000;

struct Date {
  int day, month, year;
};

DateTimeParts Split(std::int64_t stamp) {
  DateTimeParts p{};
  MicrosecondsToDateTime(stamp, p);
  return p;
}

DateTimeParts SplitDuration(std::int64_t duration) {
  DateTimeParts p{};
  MicrosecondsToDuration(duration, p);
  return p;
}

::testing::AssertionResult PartsAre(const DateTimeParts& p, std::array<std::int32_t, 8> expected) {
  const std::array<std::int32_t, 8> got{p.Microsecond, p.Millisecond, p.Second, p.Minute,
                                        p.Hour,        p.Day,         p.Month,  p.Year};
  if (got == expected) return ::testing::AssertionSuccess();
  auto out = ::testing::AssertionFailure() << "parts:";
  for (auto v : got) out << ' ' << v;
  return out;
}

TEST(DateToMicroseconds, ComposesValidDatesAndRejectsInvalidOnes) {
  struct Case {
    std::uint16_t day, month, year;
    std::int64_t stamp;
  };
  const Case cases[] = {
      {1, 1, 2000, 0},
      {29, 2, 2000, 5'097'600'000'000},
      {1, 3, 2000, 5'184'000'000'000},
      {29, 2, 2400, 12'627'878'400'000'000},
      {31, 12, 65535, 2'005'002'374'400'000'000},
      {0, 2, 2000, 30 * kDay},  // day 0: the last day of the month before
      {0, 1, 2000, -1},         // ... which is 1999's here, a year refused like 31.12.1999
      {29, 2, 2001, -1},
      {29, 2, 2100, -1},
      {31, 12, 1999, -1},
      {1, 0, 2005, -1},
      {1, 13, 2005, -1},
      {31, 4, 2005, -1},
      {32, 1, 2005, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DateToMicroseconds(c.day, c.month, c.year), c.stamp) << c.day << '.' << c.month << '.' << c.year;
  EXPECT_EQ(DateToMicroseconds(0, 3, 2000), DateToMicroseconds(29, 2, 2000));
}

TEST(DateTimeToMicroseconds, AddsTimeOfDayAndSplitsBack) {
  const std::int64_t stamp = DateTimeToMicroseconds(123, 789, 56, 34, 12, 1, 3, 2000);
  EXPECT_EQ(stamp, 5'229'296'789'123);
  EXPECT_TRUE(PartsAre(Split(stamp), {123, 789, 56, 34, 12, 1, 3, 2000}));
  EXPECT_EQ(DateTimeToMicroseconds(0, 0, 0, 0, 10, 31, 12, 1999), -1);
  EXPECT_EQ(TimeOfDayToMicroseconds(23, 59, 59, 999), 86'399'999'000u);
  EXPECT_EQ(TimeOfDayToMicroseconds(0, 75, 0, 0), 75ull * 60'000'000);
}

TEST(MicrosecondsToDateTime, FollowsTheGregorianRuleAcrossCenturies) {
  const Date dates[] = {{28, 2, 2100}, {1, 3, 2100}, {31, 12, 2100}, {1, 1, 2101}, {28, 2, 2200},
                        {1, 3, 2200},  {1, 3, 2300}, {29, 2, 2400},  {1, 3, 2400},  {31, 12, 9999},
                        {31, 12, 65535}};
  for (const Date& d : dates) {
    const auto stamp = DateToMicroseconds(d.day, d.month, d.year);
    ASSERT_NE(stamp, -1);
    EXPECT_TRUE(PartsAre(Split(stamp + kDay - 1), {999, 999, 59, 59, 23, d.day, d.month, d.year}))
        << d.day << '.' << d.month << '.' << d.year;
  }
  EXPECT_EQ(DateToMicroseconds(1, 3, 2100), 3'160'857'600'000'000);
}

TEST(MicrosecondsToDateTime, InvertsCompositionForEveryDateThrough9999) {
  std::int64_t expected = 0;
  for (int year = 2000; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        const auto stamp = DateToMicroseconds(day, month, year);
        if (stamp == -1) break;
        ASSERT_EQ(stamp, expected) << day << '.' << month << '.' << year;   // consecutive days
        const DateTimeParts p = Split(stamp);
        ASSERT_TRUE(p.Day == day && p.Month == month && p.Year == year)
            << day << '.' << month << '.' << year << " split as " << p.Day << '.' << p.Month << '.' << p.Year;
        expected += kDay;
      }
    }
  }
}

TEST(MicrosecondsToDateTime, CountsBeforeTheEpochSplitWithTruncation) {
  EXPECT_TRUE(PartsAre(Split(-1), {-1, 0, 0, 0, 0, 1, 1, 2000}));
  EXPECT_TRUE(PartsAre(Split(-kDay), {0, 0, 0, 0, 0, 0, 1, 2000}));
  EXPECT_TRUE(PartsAre(Split(-1461 * kDay), {0, 0, 0, 0, 0, 1, 1, 1996}));
  Split(std::numeric_limits<std::int64_t>::min());   // must not trap
  Split(std::numeric_limits<std::int64_t>::max());
}

TEST(Durations, ComposeAndSplit) {
  EXPECT_EQ(DurationToMicroseconds(-1, 6, 5, 4, 3, 2, 1), -93'784'005'006);
  EXPECT_EQ(DurationToMicroseconds(0, 6, 5, 4, 3, 2, 1), 93'784'005'006);
  EXPECT_EQ(DurationToMicroseconds(1, 65535, 65535, 65535, 65535, 65535, 65535), 5'902'147'700'600'535);
  EXPECT_TRUE(PartsAre(SplitDuration(93'784'005'006), {6, 5, 4, 3, 2, 1, 0, 0}));
  EXPECT_TRUE(PartsAre(SplitDuration(-93'784'005'006), {-6, -5, -4, -3, -2, -1, 0, 0}));
  EXPECT_TRUE(PartsAre(SplitDuration(-1), {-1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Durations, LongDurationsKeepTheirDays) {
  EXPECT_EQ(SplitDuration(65'536 * kDay).Day, 65'536);
  EXPECT_EQ(SplitDuration(5'902'147'700'600'535).Day, 68'311);
  EXPECT_EQ(SplitDuration(std::numeric_limits<std::int64_t>::max()).Day, 106'751'991);
}

}  // namespace
