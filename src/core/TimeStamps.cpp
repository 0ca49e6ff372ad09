#include "core/TimeStamps.h"

namespace {

constexpr std::int64_t kMicrosecondsPerDay = 86'400'000'000;

// Entry m: days of the year before the first of month m+1; entry 12 is the
// year's length. Row 0 a common year, row 1 a leap year.
constexpr std::uint16_t DaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

bool IsLeapYear(std::int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Leap years from year 1 through y.
std::int32_t LeapYearsThrough(std::int32_t y) { return y / 4 - y / 100 + y / 400; }

// Days from the epoch to January 1 of `year` (year >= 2000).
std::int32_t DaysBeforeYear(std::int32_t year) {
  return 365 * (year - 2000) + LeapYearsThrough(year - 1) - LeapYearsThrough(1999);
}

// Splits the time of day off `c` and returns the remaining whole days.
std::int64_t SplitTime(std::int64_t c, DateTimeParts& parts) {
  parts.Microsecond = static_cast<std::int32_t>(c % 1000);
  c /= 1000;
  parts.Millisecond = static_cast<std::int32_t>(c % 1000);
  c /= 1000;
  parts.Second = static_cast<std::int32_t>(c % 60);
  c /= 60;
  parts.Minute = static_cast<std::int32_t>(c % 60);
  c /= 60;
  parts.Hour = static_cast<std::int32_t>(c % 24);
  return c / 24;
}

}  // namespace

std::uint64_t TimeOfDayToMicroseconds(std::uint32_t hour, std::uint16_t minute, std::uint16_t second,
                                      std::uint16_t millisecond) {
  return (((std::uint64_t{hour} * 60 + minute) * 60 + second) * 1000 + millisecond) * 1000;
}

std::int64_t DurationToMicroseconds(std::int16_t sign, std::uint16_t microseconds, std::uint16_t milliseconds,
                                    std::uint16_t seconds, std::uint16_t minutes, std::uint16_t hours,
                                    std::uint16_t days) {
  const std::int64_t t =
      ((((std::int64_t{days} * 24 + hours) * 60 + minutes) * 60 + seconds) * 1000 + milliseconds) * 1000 +
      microseconds;
  return sign < 0 ? -t : t;
}

std::int64_t DateToMicroseconds(std::uint16_t day, std::uint16_t month, std::uint16_t year) {
  if (year < 2000 || month < 1 || month > 12) return -1;
  const int row = IsLeapYear(year) ? 1 : 0;
  if (DaysBeforeMonth[row][month - 1] + day > DaysBeforeMonth[row][month]) return -1;
  const std::int32_t days = DaysBeforeYear(year) + DaysBeforeMonth[row][month - 1] + day - 1;
  // Day 0 of January 2000 is 31 December 1999, before the first date there is.
  if (days < 0) return -1;
  return std::int64_t{days} * kMicrosecondsPerDay;
}

std::int64_t DateTimeToMicroseconds(std::uint16_t microsecond, std::uint16_t millisecond, std::uint16_t second,
                                    std::uint16_t minute, std::uint16_t hour, std::uint16_t day,
                                    std::uint16_t month, std::uint16_t year) {
  const std::int64_t d = DateToMicroseconds(day, month, year);
  if (d == -1) return -1;
  return d + static_cast<std::int64_t>(TimeOfDayToMicroseconds(hour, minute, second, millisecond)) + microsecond;
}

void MicrosecondsToDateTime(std::int64_t stamp, DateTimeParts& parts) {
  const std::int64_t days = SplitTime(stamp, parts);
  if (days < 0) {
    // No valid date lies before the epoch; such counts keep the truncating
    // split of four-year cycles: the year steps back by whole cycles and the
    // remainder shows as a day of January counted back from the 1st.
    parts.Year = static_cast<std::int32_t>(2000 + 4 * (days / 1461));
    parts.Month = 1;
    parts.Day = static_cast<std::int32_t>(days % 1461 + 1);
    return;
  }
  // Estimate the year from the mean Gregorian year, then settle it exactly.
  std::int32_t year = static_cast<std::int32_t>(2000 + days * 400 / 146097);
  while (DaysBeforeYear(year) > days) --year;
  while (DaysBeforeYear(year + 1) <= days) ++year;
  const std::int32_t dayOfYear = static_cast<std::int32_t>(days - DaysBeforeYear(year));
  const int row = IsLeapYear(year) ? 1 : 0;
  int m = 11;
  while (m > 0 && dayOfYear < DaysBeforeMonth[row][m]) --m;
  parts.Year = year;
  parts.Month = m + 1;
  parts.Day = dayOfYear - DaysBeforeMonth[row][m] + 1;
}

void MicrosecondsToDuration(std::int64_t duration, DateTimeParts& parts) {
  parts.Day = static_cast<std::int32_t>(SplitTime(duration, parts));
  parts.Month = 0;
  parts.Year = 0;
}
