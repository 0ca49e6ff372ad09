// The direct reading of temporal literals must agree with the literal
// expressions on every text, valid or not: both are run over a generated
// table of plain forms, near misses and out-of-range fields.
#include "compiler/iec/IECDataDef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Returns the fixed texts first and 6000 generated ones after them. Microsecond units occur in the
// fixed texts alone, because the generator's unit list has none.
std::vector<std::string> TemporalSamples() {
  std::vector<std::string> out = {
      "T#", "T#-", "T#0S", "t#5ms", "T#5mS", "T#5Ms", "TIME#25H15M", "T#1.5H", "T#1.S", "T#.5S", "T#1D2H3M4S5MS",
      "T#5S1M", "T#1MS1S", "T#1D1D", "T#1D2", "T#5US", "T#5NS", "T#1E3MS", "T#1_000MS", "T#1D_2H", "T#-.5S",
      "T#106751991D", "T#106751992D", "T#999999999999999MS", "T#9999999999999999MS", "T#1.000000000000001S",
      "LT#5S", "LTIME#5S", "T#-1D-2H", "T#+1S", "T# 1S", "T#1S ", "TOD#12:30:15.5", "TOD#12:30:15.", "TOD#1:2:3",
      "TOD#24:00:00", "TOD#23:59:59.999", "TOD#23:59:59.9999", "TOD#00:60:00", "TOD#0:0:0.0", "TOD#1:2:3x5",
      "TOD#123:0:0", "tod#1:02:03", "TIME_OF_DAY#1:2:3", "LTOD#1:2:3", "D#2000-01-01", "D#2020-02-29",
      "D#1999-12-31", "D#2001-02-30", "D#2000-1-1", "D#2000-00-01", "D#2000-01-00", "D#2000-01-0", "D#2000-13-01",
      "D#2000-01-32", "D#0200-01-01", "D#99-01-01", "D#12345-01-01", "D#2000/01/01", "DATE#2000-01-01",
      "d#2000-01-01", "LD#2000-01-01", "DT#2000-01-01-00:00:01", "DT#2000-01-01-25:00:00", "DT#2001-02-29-12:00:00",
      "DATE_AND_TIME#2000-01-01-1:2:3.4", "dt#2024-06-15-23:59:59.999", "DT#2000-01-01", "DT#2000-01-01-1:2",
      "", "abc", "#", "T", "TOD#", "D#", "DT#", "T#1MS500US", "T#1.5us", "T#-1s5us", "T#5US1MS", "T#1US1US",
  };
  // A fixed seed repeats the same sequence on every run, so a text that fails comes back on the
  // next run of the same build.
  std::mt19937 random(26);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Gives one to maxDigits digits, leading zeros included: number(3) may be 7, 007 or 999. Fields
  // thus run out of range now and then, such as minute 99.
  auto number = [&](int maxDigits) {
    std::string digits;
    const int n = 1 + pick(maxDigits);
    for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + pick(10));
    return digits;
  };
  // The picks below use the sizes 11 and 12 as plain numbers, so they have to change together with
  // these two lists.
  const char* const units[] = {"D", "H", "M", "S", "MS", "d", "h", "m", "s", "ms", "mS"};
  const char* const prefixes[] = {"T#", "TIME#", "t#", "Time#", "TOD#", "TIME_OF_DAY#", "D#", "DATE#", "DT#",
                                  "DATE_AND_TIME#", "tod#", "dt#"};
  for (int i = 0; i < 6000; ++i) {
    // Prefix and body are picked independently. Many texts are therefore mismatched, such as D#
    // before a duration, and both readings must answer those alike too.
    std::string text = prefixes[pick(12)];
    switch (pick(4)) {
      case 0:
      // Two of the four cases lead here, so about half of the generated texts are durations.
      case 1: {  // durations: units mostly in order, sometimes not
        if (pick(5) == 0) text += "-";
        const int parts = 1 + pick(4);
        for (int p = 0; p < parts; ++p) {
          // One number in four may have up to 12 digits, which takes some durations to very large
          // values.
          text += number(pick(4) == 0 ? 12 : 3);
          if (pick(4) == 0) text += "." + number(4);
          text += units[pick(11)];
        }
        break;
      }
      case 2:  // times of day
        text += number(3) + ":" + number(2) + ":" + number(2);
        if (pick(2)) text += "." + number(4);
        break;
      default:  // dates, with a time of day now and then
        text += number(5) + "-" + number(2) + "-" + number(2);
        if (pick(2)) text += "-" + number(2) + ":" + number(2) + ":" + number(2) + (pick(2) ? "." + number(3) : "");
        break;
    }
    out.push_back(text);
  }
  return out;
}

TEST(TemporalReading, AgreesWithTheLiteralExpressions) {
  for (const std::string& text : TemporalSamples()) {
    // Both results start at 7, so a value that one reading writes and the other leaves alone, for
    // example on a refused text, shows as a difference.
    std::int64_t direct = 7, reference = 7;
    const int directResult = TIECDataDef::TemporalLiteralToMicroseconds(text, direct);
    const int referenceResult = TIECDataDef::TemporalLiteralToMicrosecondsByPattern(text, reference);
    EXPECT_EQ(directResult, referenceResult) << text;
    EXPECT_EQ(direct, reference) << text;
  }
}

// Negative durations and microseconds, in the microseconds TIME counts.
TEST(TemporalReading, NegativeDurationsAndMicroseconds) {
  // The sign covers the whole duration: -1s5us is -(1000000 + 5). A fraction of a microsecond is
  // rounded, 1.5 to 2, and 2m3us is 120000000 + 3.
  const std::pair<const char*, std::int64_t> rows[] = {
      {"T#-10ms", -10000},  {"T#5us", 5},           {"T#1ms500us", 1500},       {"T#-1s5us", -1000005},
      {"T#1.5us", 2},       {"TIME#2m3us", 120000003}, {"T#0us", 0},
  };
  for (const auto& [text, expected] : rows) {
    std::int64_t value = 7;
    EXPECT_EQ(TIECDataDef::TemporalLiteralToMicroseconds(text, value), 0) << text;
    EXPECT_EQ(value, expected) << text;
  }
  std::int64_t value = 0;
  // Units must run from large to small, so us before ms is refused with a result other than 0.
  EXPECT_NE(TIECDataDef::TemporalLiteralToMicroseconds("T#5us1ms", value), 0);
}

}  // namespace
