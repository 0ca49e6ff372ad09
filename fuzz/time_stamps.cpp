// Microsecond time stamps of the IEC date and time values, composed from the
// parts a device or a file gives and split again: each way is the other's inverse.
#include "FuzzSupport.h"

#include "core/TimeStamps.h"

#include <cstdlib>

namespace {

std::uint16_t U16(fuzz::Reader& in) { return static_cast<std::uint16_t>(in.Byte() | (in.Byte() << 8)); }

std::int64_t I64(fuzz::Reader& in) {
  const std::uint64_t lo = in.U32();
  return static_cast<std::int64_t>(lo | (static_cast<std::uint64_t>(in.U32()) << 32));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  std::uint16_t f[8];
  for (auto& x : f) x = U16(in);
  const std::int64_t stamp = I64(in);
  const std::int64_t duration = I64(in);

  // Parts -> stamp -> parts -> the same stamp.
  const std::int64_t composed = DateTimeToMicroseconds(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  FUZZ_CHECK(composed >= -1);
  if (composed >= 0) {
    DateTimeParts p{};
    MicrosecondsToDateTime(composed, p);
    FUZZ_CHECK(p.Microsecond >= 0 && p.Microsecond < 1000 && p.Millisecond < 1000 && p.Second < 60 &&
               p.Minute < 60 && p.Hour < 24 && p.Month >= 1 && p.Month <= 12 && p.Day >= 1 && p.Day <= 31);
    if (p.Year <= 0xFFFF)
      FUZZ_CHECK(DateTimeToMicroseconds(p.Microsecond, p.Millisecond, p.Second, p.Minute, p.Hour, p.Day, p.Month,
                                        p.Year) == composed);
  }
  const std::int64_t date = DateToMicroseconds(f[5], f[6], f[7]);
  FUZZ_CHECK(date >= -1);
  if (date >= 0) FUZZ_CHECK(date % 86400000000LL == 0);

  // Stamp -> parts -> the same stamp.
  if (stamp >= 0) {
    DateTimeParts p{};
    MicrosecondsToDateTime(stamp, p);
    if (p.Year <= 0xFFFF)
      FUZZ_CHECK(DateTimeToMicroseconds(p.Microsecond, p.Millisecond, p.Second, p.Minute, p.Hour, p.Day, p.Month,
                                        p.Year) == stamp);
  }

  // Duration -> parts -> the same duration, whatever its sign.
  DateTimeParts q{};
  MicrosecondsToDuration(duration, q);
  FUZZ_CHECK(q.Month == 0 && q.Year == 0);
  const bool negative = duration < 0;
  auto mag = [](std::int32_t v) { return static_cast<std::uint32_t>(v < 0 ? -static_cast<std::int64_t>(v) : v); };
  if (mag(q.Day) <= 0xFFFF && mag(q.Hour) <= 0xFFFF)
    FUZZ_CHECK(DurationToMicroseconds(negative ? -1 : 1, mag(q.Microsecond), mag(q.Millisecond), mag(q.Second),
                                      mag(q.Minute), mag(q.Hour), mag(q.Day)) == duration);
  TimeOfDayToMicroseconds(f[4], f[3], f[2], f[1]);
  return 0;
}
