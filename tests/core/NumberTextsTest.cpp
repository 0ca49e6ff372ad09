/*
 * Checks the readers that turn text into numbers at double and at single precision. One table of
 * texts and results drives both families, and separate tests cover trimming, range limits, text
 * written by FloatToStr and the short decimal read. The Try forms return the value and report
 * through their error argument, 0 for success and -1 for a refused text. The decimal mark comes
 * from the global DecimalSeparator, so the tests that change it run in a fixture that puts the old
 * character back.
 */
#include "core/NumberTexts.h"

#include "sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

struct NumberCase {
  const char* text;
  double value;   // as read at double precision
  bool ok;
};

// A refused text yields 0, the same value that "0" reads as, so only the error code tells the two
// apart.
constexpr double kFail = 0;

// Expected results with point as decimal separator.
const NumberCase kPointCases[] = {
    {"0", 0, true},
    {"2.25", 2.25, true},
    {"2,25", 2.25, true},
    {"1,5,5", kFail, false},
    {"-3.5", -3.5, true},
    {"+4", 4, true},
    {"1e3", 1000, true},
    {"2.5E-2", 0.025, true},
    {".5", 0.5, true},
    {"5.", 5, true},
    {"", kFail, false},
    {"abc", kFail, false},
    {"1.2.3", kFail, false},
    {"1e", kFail, false},
    {"e5", kFail, false},
    {"-", kFail, false},
    {"1 000", kFail, false},
    {"inf", kFail, false},
    {"nan", kFail, false},
    {"0x10", kFail, false},
    {"12abc", kFail, false},
};

TEST(TryTextToDouble, ReadsPointOrCommaAsDecimalMark) {
  for (const NumberCase& c : kPointCases) {
    // Starts at a value that is neither 0 nor -1, so a reader that forgets to set the error on
    // success is caught.
    int error = 99;
    const double v = TryTextToDouble(c.text, error);
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(error, c.ok ? 0 : -1) << c.text;
  }
}

TEST(TryTextToReal, SameTextsAtSinglePrecision) {
  for (const NumberCase& c : kPointCases) {
    int error = 99;
    const double v = TryTextToReal(c.text, error);
    // Narrowing to float and widening again gives the single nearest to the table's value: 2.25
    // comes through unchanged, 0.025 does not.
    EXPECT_EQ(v, static_cast<double>(static_cast<float>(c.value))) << c.text;
    EXPECT_EQ(error, c.ok ? 0 : -1) << c.text;
    EXPECT_EQ(TextToReal(c.text), v) << c.text;
  }
}

TEST(NumberTexts, PrecisionOfTheTwoFamilies) {
  int error;
  EXPECT_EQ(TextToReal("0.1"), 0.10000000149011612);
  EXPECT_EQ(TryTextToReal("0.1", error), 0.10000000149011612);
  EXPECT_EQ(TryTextToDouble("0.1", error), 0.1);
}

TEST(NumberTexts, OnlyTheRealFormsTrimControlCharacters) {
  int error;
  EXPECT_EQ(TryTextToReal(" \t2.5\t\r\n", error), 2.5);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(TextToReal("   "), 0);
  EXPECT_EQ(TryTextToReal("   ", error), 0);
  EXPECT_EQ(error, -1);

  EXPECT_EQ(TryTextToDouble("  2.5  ", error), 2.5);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(TryTextToDouble("\t2.5", error), 0);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(TryTextToDouble("2.5\n", error), 0);
  EXPECT_EQ(error, -1);
}

TEST(NumberTexts, ValuesOutsideTheirRangeFail) {
  int error;
  EXPECT_EQ(TryTextToReal("1e39", error), 0);   // beyond single precision
  EXPECT_EQ(error, -1);
  EXPECT_EQ(TryTextToDouble("1e39", error), 1e39);
  EXPECT_EQ(error, 0);
  // Beyond the double range a number is infinite (or zero below it), never
  // a failure that would read a huge value as 0.
  EXPECT_EQ(TryTextToDouble("1e400", error), HUGE_VAL);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(TryTextToDouble("-12.5e400", error), -HUGE_VAL);
  // This is 1e-403, far below the smallest positive double, so it reads as a successful zero.
  EXPECT_EQ(TryTextToDouble("0.001e-400", error), 0);
  EXPECT_EQ(error, 0);
}

TEST(NumberTexts, TheWrittenFormOfTheLargestDoubleReadsBack) {
  // FloatToStr's 15 digits round the largest double up past the range.
  ASSERT_EQ(FloatToStr(-DBL_MAX), "-1.79769313486232E308");
  int error = 99;
  EXPECT_EQ(TryTextToDouble(FloatToStr(DBL_MAX), error), DBL_MAX);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(TryTextToDouble(FloatToStr(-DBL_MAX), error), -DBL_MAX);
  EXPECT_EQ(error, 0);
  // The largest double is about 1.7976931348623157E308. Its 15-digit form ending in 232 lies above
  // that and still reads as the maximum; this text ends in 2325, is larger again, and becomes
  // infinite.
  EXPECT_EQ(TryTextToDouble("1.797693134862325E308", error), HUGE_VAL);  // beyond the rounding
  EXPECT_EQ(error, 0);
  EXPECT_EQ(TryTextToReal(FloatToStr(DBL_MAX), error), 0);  // and no single at all
  EXPECT_EQ(error, -1);
}

class WithDecimalSeparator : public ::testing::Test {
 protected:
  void Use(char separator) { DecimalSeparator = separator; }
  void TearDown() override { DecimalSeparator = saved_; }

 private:
  // Initialised when the fixture is constructed, before the test body calls Use, so it holds the
  // character that was set before the test.
  char saved_ = DecimalSeparator;
};

TEST_F(WithDecimalSeparator, CommaSeparatorReadsBothMarks) {
  Use(',');
  const NumberCase cases[] = {
      {"3.5", 3.5, true},   {"3,5", 3.5, true},   {"-0,25e1", -2.5, true},
      {"1.234,5", kFail, false},   // becomes 1,234,5
      {"1.5.5", kFail, false},     // only the first foreign mark is taken
      {"", kFail, false},
  };
  for (const NumberCase& c : cases) {
    int error = 99;
    EXPECT_EQ(TryTextToDouble(c.text, error), c.value) << c.text;
    EXPECT_EQ(error, c.ok ? 0 : -1) << c.text;
    EXPECT_EQ(TryTextToReal(c.text, error), static_cast<double>(static_cast<float>(c.value))) << c.text;
    EXPECT_EQ(error, c.ok ? 0 : -1) << c.text;
  }
  int error;
  EXPECT_EQ(TextToReal(" 0,1 "), 0.10000000149011612);
  EXPECT_EQ(TryTextToDouble("0,1", error), 0.1);
}

TEST_F(WithDecimalSeparator, OtherSeparatorLeavesTheTextUnchanged) {
  Use('\xB7');
  int error;
  // The literal is split because 5 is a hex digit: written together, the escape would swallow it.
  EXPECT_EQ(TryTextToDouble("2\xB7" "5", error), 2.5);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(TryTextToDouble("2.5", error), 0);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(TryTextToReal(" 2,5 ", error), 0);
  EXPECT_EQ(error, -1);
}

// The short read gives what the full reader gives for the same decimal, and
// declines what it cannot give exactly; the point follows the setting.
TEST_F(WithDecimalSeparator, ShortDecimalsReadAsTheirTextsDo) {
  Use('.');
  struct Row {
    std::uint64_t digits;
    int scale;
    const char* text;
  };
  const Row rows[] = {{1, -1, "0.1"},
                      {999999999999999u, 0, "999999999999999"},
                      {123456789012345u, -14, "1.23456789012345"},
                      {7, 22, "7e22"},
                      {314159, -22, "314159e-22"},
                      {0, 5, "0"}};
  // Each row means digits times ten to the scale, so 123456789012345 with -14 is 1.23456789012345.
  // Ten to the 22nd is the largest power of ten a double holds exactly, so one multiplication or
  // division rounds just once.
  for (const Row& r : rows) {
    int error;
    double value = -1;
    ASSERT_TRUE(ShortDecimalValue(r.digits, r.scale, value)) << r.text;
    EXPECT_EQ(value, TryTextToDouble(r.text, error)) << r.text;
  }
  double untouched = 42;
  // The first number has 16 digits, one more than the longest accepted row; the next two go one
  // past scale 22 in either direction. A refusal must leave the output argument alone.
  EXPECT_FALSE(ShortDecimalValue(1000000000000000u, 0, untouched));
  EXPECT_FALSE(ShortDecimalValue(1, 23, untouched));
  EXPECT_FALSE(ShortDecimalValue(1, -23, untouched));
  EXPECT_EQ(untouched, 42);

  Use('.');
  EXPECT_TRUE(PointIsDecimalMark());
  Use(',');
  EXPECT_TRUE(PointIsDecimalMark());
  Use('\xB7');
  EXPECT_FALSE(PointIsDecimalMark());
}

}  // namespace
