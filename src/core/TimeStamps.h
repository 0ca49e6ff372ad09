// Time stamps: signed 64-bit counts of microseconds. DATE and DATE_AND_TIME
// values count from 2000-01-01 00:00:00.000000, TIME_OF_DAY values from
// midnight, TIME values are plain signed durations. Pure functions, any thread.
#pragma once

#include <cstdint>

// The parts of a date and time, or of a duration (then Day holds the whole
// days and Month and Year are 0). The fields are 32-bit so that long durations
// and years beyond 32767 keep their value.
struct DateTimeParts {
  std::int32_t Microsecond;
  std::int32_t Millisecond;
  std::int32_t Second;
  std::int32_t Minute;
  std::int32_t Hour;
  std::int32_t Day;
  std::int32_t Month;
  std::int32_t Year;
};

// Composes without range checks: a minute of 75 adds 75 minutes.
std::uint64_t TimeOfDayToMicroseconds(std::uint32_t hour, std::uint16_t minute, std::uint16_t second,
                                      std::uint16_t millisecond);

// A negative sign negates the sum; 0 counts as positive. No range checks.
std::int64_t DurationToMicroseconds(std::int16_t sign, std::uint16_t microseconds, std::uint16_t milliseconds,
                                    std::uint16_t seconds, std::uint16_t minutes, std::uint16_t hours,
                                    std::uint16_t days);

// The stamp of the date at midnight (Gregorian calendar), or -1 for a year
// before 2000, a month outside 1-12 or a day past the end of the month.
// A day of 0 stands for the last day of the month before (-1 for January 2000's).
std::int64_t DateToMicroseconds(std::uint16_t day, std::uint16_t month, std::uint16_t year);

// DateToMicroseconds plus the time of day; -1 when the date is invalid. The
// arguments follow the field order of DateTimeParts.
std::int64_t DateTimeToMicroseconds(std::uint16_t microsecond, std::uint16_t millisecond, std::uint16_t second,
                                    std::uint16_t minute, std::uint16_t hour, std::uint16_t day,
                                    std::uint16_t month, std::uint16_t year);

// Splits a stamp into its date and time: the inverse of DateTimeToMicroseconds.
// Divisions truncate toward zero, so a stamp before the epoch gives negative
// time parts (callers split the magnitude and show the sign themselves).
void MicrosecondsToDateTime(std::int64_t stamp, DateTimeParts& parts);

// Splits a duration into days, hours, minutes, seconds, milliseconds and
// microseconds; a negative duration gives negative parts.
void MicrosecondsToDuration(std::int64_t duration, DateTimeParts& parts);
