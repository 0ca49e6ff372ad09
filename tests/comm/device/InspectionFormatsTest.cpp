// The display formats: the format table, the text conversion of raw value
// texts, the hexadecimal and binary digit texts, and the raw texts of block
// bytes.
#include "comm/device/DisplayFormats.h"
#include "core/MessageTexts.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr std::int64_t kMs = 1000;
constexpr std::int64_t kSec = 1000 * kMs;
constexpr std::int64_t kDay = 86400 * kSec;

AnsiString Applied(const AnsiString& value, int format, int size, int options = 0) {
  AnsiString out = "(untouched)";
  EXPECT_EQ(0, ApplyDisplayFormat(value, format, options, out, static_cast<std::uint8_t>(size)))
      << value << " in " << format;
  return out;
}

class LanguageScope {
public:
  explicit LanguageScope(int language) : saved_(GetMessageLanguage()) { SetMessageLanguage(language); }
  ~LanguageScope() { SetMessageLanguage(saved_); }

private:
  int saved_;
};

TEST(InspectionFormats, TableNamesByIdInBothLanguages) {
  LanguageScope english(1);
  EXPECT_EQ("TIME", GetFormatName(dfTime));
  EXPECT_EQ("HORA", GetFormatName(dfTimeOfDay));
  EXPECT_EQ("DEC [ +/- ]", GetFormatName(dfDecSigned));
  EXPECT_EQ("?", GetFormatName(14));
  EXPECT_EQ("?", GetFormatName(-1));
  EXPECT_EQ(dfBoolean, GetFormatId("BOOLEAN"));
  EXPECT_EQ(dfTime, GetFormatId("TIME"));
  EXPECT_EQ(dfTimeOfDay, GetFormatId("HORA"));
  EXPECT_EQ(dfDefault, GetFormatId("boolean"));
  EXPECT_EQ(dfDefault, GetFormatId("time"));
  for (int id = 0; id < DisplayFormatCount; ++id) EXPECT_EQ(id, GetFormatId(GetFormatName(id))) << id;
  {
    LanguageScope portuguese(0);
    EXPECT_EQ("TEMPO", GetFormatName(dfTime));
    EXPECT_EQ("HORA", GetFormatName(dfTimeOfDay));
    EXPECT_EQ(dfDefault, GetFormatId("BOOLEAN"));
    EXPECT_EQ(dfBoolean, GetFormatId("BOLEANO"));
  }
}

struct ApplyCase {
  const char* value;
  int format;
  int size;
  int options;
  const char* expected;
};

TEST(InspectionFormats, ApplyConvertsRawTexts) {
  const ApplyCase cases[] = {
      // booleans: exact "1"/"0", words in any case
      {"1", dfBoolean, 1, 0, "true"},
      {"TRUE", dfBoolean, 1, 0, "true"},
      {"True", dfBoolean, 1, 0, "true"},
      {"0", dfBoolean, 1, 0, "false"},
      {"false", dfBoolean, 1, 0, "false"},
      {"2", dfBoolean, 1, 0, "n.a"},
      {"yes", dfBoolean, 1, 0, "n.a"},
      {" 1", dfBoolean, 1, 0, "n.a"},
      // signed decimal keeps the width of the value, size 1 included
      {"65535", dfDefault, 2, 0, "-1"},
      {"40000", dfDecSigned, 2, 0, "-25536"},
      {"4294967295", dfDefault, 4, 0, "-1"},
      {"200", dfDefault, 1, 0, "-56"},
      {"-1", dfDefault, 1, 0, "-1"},
      {"-9223372036854775808", dfDefault, 8, 0, "-9223372036854775808"},
      {"-9223372036854775809", dfDefault, 8, 0, "n.a"},
      {"  -5", dfDefault, 4, 0, "-5"},
      {"+1", dfDefault, 4, 0, "1"},
      {"-0", dfDefault, 4, 0, "0"},
      {"1 ", dfDefault, 4, 0, "n.a"},
      {"1e3", dfDefault, 4, 0, "n.a"},
      {"0x10", dfDefault, 4, 0, "n.a"},
      {"abc", 14, 4, 0, "n.a"},
      {"7", -1, 4, 0, "7"},
      {"7", dfDefault, 3, 0, "(untouched)"},
      // unsigned decimal
      {"300", dfDecUnsigned, 1, 0, "44"},
      {"4294967296", dfDecUnsigned, 4, 0, "0"},
      {"18446744073709551615", dfDecUnsigned, 8, 0, "18446744073709551615"},
      {"18446744073709551616", dfDecUnsigned, 8, 0, "n.a"},
      {"-1", dfDecUnsigned, 1, 0, "n.a"},
      // hexadecimal and binary
      {"255", dfHex, 2, 0, "16#00FF"},
      {"305419896", dfHex, 4, 0, "16#1234_5678"},
      {"305419896", dfAddress, 8, 0, "16#0000_0000_1234_5678"},
      {"65536", dfHex, 2, 0, "16#0000"},
      {"-1", dfHex, 2, 0, "n.a"},
      {"5", dfBinary, 1, 0, "2#0000_0101"},
      {"   -1", dfBinary, 1, 0, "2#1111_1111"},
      {"9223372036854775808", dfBinary, 8, 0, "n.a"},
      // reals, "." in the text whatever the locale, "," accepted on input
      {"1,5", dfReal, 4, 0x02, "1.50"},
      {"2", dfReal, 4, 0, "2.000000"},
      {"3.14159", dfReal, 8, 0, "3.141590"},
      {"3.14159", dfReal, 8, 0x03, "3.1"},
      {"2", dfReal, 4, 0x30, "2.00000"},
      {"3,5", dfReal, 8, 0x40, "3.500000"},
      {"1e3", dfReal, 8, 0x01, "1000.0"},
      {"INF", dfReal, 4, 0, "INF"},
      {"NAN", dfReal, 4, 0, "NAN"},
      {"abc", dfReal, 4, 0, "n.a"},
      {"inf", dfReal, 4, 0, "n.a"},
      // texts pass unchanged
      {"[ 01 ]", dfDump, 1, 0, "[ 01 ]"},
      {"x y", dfText, 3, 0, "x y"},
  };
  for (const ApplyCase& c : cases)
    EXPECT_EQ(c.expected, Applied(c.value, c.format, c.size, c.options)) << c.value << " in " << c.format;

  AnsiString out = "kept";
  for (int format : {0, 1, 8, 11, 13, 14})
    EXPECT_EQ(35305, ApplyDisplayFormat("", format, 0, out, 4));
  EXPECT_EQ("kept", out);
}

// Sets LC_NUMERIC to a locale whose decimal mark is a comma: one the machine
// has, else pt_BR made from the C library's definitions in the test's own
// folder, since a fresh machine or a chroot has no locale but C and the row
// would never run there. "" when set, else why not.
std::string SetDecimalCommaLocale() {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "pt_BR.UTF-8")) return "";
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/locales";
  const std::string made = folder + "/pt_BR.UTF-8";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "no folder for a locale of the test's own";
  std::string args[] = {"localedef", "-i", "pt_BR", "-f", "UTF-8", made};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), args[5].data(),
                  nullptr};
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, argv, environ) != 0)
    return "no locale with a decimal comma here, and no localedef to make one";
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "no locale with a decimal comma here, and localedef made no pt_BR.UTF-8";
  // The test main gives the variable back after the test.
  ::setenv("LOCPATH", folder.c_str(), 1);
  if (!std::setlocale(LC_NUMERIC, "pt_BR.UTF-8")) return "the pt_BR.UTF-8 that localedef made cannot be set";
  return "";
}

TEST(InspectionFormats, RealTextsIgnoreTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  struct Restore {
    std::string saved;
    ~Restore() { std::setlocale(LC_NUMERIC, saved.c_str()); }
  } restore{previous ? previous : "C"};
  if (const std::string missing = SetDecimalCommaLocale(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
  EXPECT_EQ("1.50", Applied("1,5", dfReal, 4, 0x02));
  const float f = 2.5f;
  std::uint8_t bytes[4];
  std::memcpy(bytes, &f, 4);
  AnsiString out;
  EXPECT_EQ(0, FormatRawValue(bytes, dfReal, 0, out, 4));
  EXPECT_EQ("2.500000", out);
}

TEST(InspectionFormats, DatesTimesOfDayAndDurations) {
  const auto t = [](std::int64_t v) { return std::to_string(v); };
  // 2024-02-29 13:07:09.005: 8825 days after 2000-01-01.
  const std::int64_t leap = 8825 * kDay + (13 * 3600 + 7 * 60 + 9) * kSec + 5 * kMs;
  const ApplyCase cases[] = {
      {"0", dfDateTime, 8, 0, "DT#2000-01-01-00:00:00.000"},
      {"-1000", dfDateTime, 8, 0, "DT#2000-01-01-00:00:00.001(-?)"},
      {"86400000000", dfDate, 8, 0, "D#2000-01-02"},
      {"45296789000", dfTimeOfDay, 8, 0, "TOD#12:34:56.789"},
      {"50000", dfTimeOfDay, 8, 0, "TOD#00:00:00.050"},
      {"0", dfTime, 8, 0, "T#0ms"},
      {"500", dfTime, 8, 0, "T#0ms"},
      {"-500", dfTime, 8, 0, "T#0ms"},
      {"-5000000", dfTime, 8, 0, "T#-5s"},
      {"-1500000", dfTime, 8, 0, "T#-1s_500ms"},
      {"3600000000", dfTime, 8, 0, "T#1h"},
      {"abc", dfDate, 8, 0, "n.a"},
  };
  for (const ApplyCase& c : cases) EXPECT_EQ(c.expected, Applied(c.value, c.format, c.size)) << c.value;
  EXPECT_EQ("DT#2024-02-29-13:07:09.005", Applied(t(leap), dfDateTime, 8));
  EXPECT_EQ("T#1d_1h_1m_1s_1ms", Applied(t(kDay + 3661 * kSec + kMs), dfTime, 8));
  EXPECT_EQ("T#1d_0h_0m_5s", Applied(t(kDay + 5 * kSec), dfTime, 8));
  EXPECT_EQ("T#40000d", Applied(t(40000 * kDay), dfTime, 8));
  EXPECT_EQ("T#-40000d_1h", Applied(t(-(40000 * kDay + 3600 * kSec)), dfTime, 8));
  // Past 2100-02-28 the calendar keeps counting right: 2100 is no leap year.
  EXPECT_EQ("D#2100-03-01", Applied(t((36525 + 59) * kDay), dfDate, 8));
  // The extremes convert without overflow.
  EXPECT_NE("n.a", Applied("-9223372036854775808", dfDateTime, 8));
  EXPECT_NE("n.a", Applied("9223372036854775807", dfTime, 8));
}

TEST(InspectionFormats, HexAndBinaryDigitTexts) {
  struct HexCase {
    std::uint64_t value;
    int bits;
    bool iec;
    const char* expected;
  };
  const HexCase hex[] = {
      {255, 16, true, "16#00FF"},
      {255, 16, false, "0x00FF"},
      {0x12345678, 32, true, "16#1234_5678"},
      {0x12345678, 32, false, "0x12345678"},
      {0x0123456789ABCDEFull, 64, true, "16#0123_4567_89AB_CDEF"},
      {0x123456, 24, true, "16#12_3456"},
      {0xABC, 12, true, "16#ABC"},
      {0xFFFF, 0, true, "16#"},
      {0xFFFF, 0, false, "0x"},
      {0xFFFF, 3, true, "16#"},
      {1, 72, true, "16#00_0000_0000_0000_0001"},
  };
  for (const HexCase& c : hex) {
    AnsiString out;
    FormatHexValue(out, c.value, c.bits, c.iec);
    EXPECT_EQ(c.expected, out);
    // In front of what the text held.
    out = " h";
    FormatHexValue(out, c.value, c.bits, c.iec);
    EXPECT_EQ(std::string(c.expected) + " h", out);
  }
  AnsiString out;
  FormatBinaryValue(out, 5, 8);
  EXPECT_EQ("2#0000_0101", out);
  out.clear();
  FormatBinaryValue(out, -1, 16);
  EXPECT_EQ("2#1111_1111_1111_1111", out);
  out.clear();
  FormatBinaryValue(out, 0, 0);
  EXPECT_EQ("2#", out);
  out.clear();
  FormatBinaryValue(out, std::int64_t{1} << 40, 64);
  ASSERT_EQ(2u + 64 + 15, out.size());
  std::string digits;
  for (char c : out.substr(2))
    if (c != '_') digits += c;
  EXPECT_EQ(std::string(23, '0') + "1" + std::string(40, '0'), digits);
  // The prefix goes in front of what the text held.
  out = "!";
  FormatHexValue(out, 0xA, 4, true);
  EXPECT_EQ("16#A!", out);
}

using Bytes = std::vector<std::uint8_t>;

struct RawCase {
  Bytes bytes;
  int format;
  int options;
  int result;
  const char* expected;  // null: the text of message 35305
};

TEST(InspectionFormats, RawValuesOfBlockBytes) {
  LanguageScope english(1);
  const float one = 1.0f;
  Bytes real4(4);
  std::memcpy(real4.data(), &one, 4);
  const double third = 1.0 / 3;
  Bytes real8(8);
  std::memcpy(real8.data(), &third, 8);
  const std::int64_t day = kDay;
  Bytes date8(8);
  std::memcpy(date8.data(), &day, 8);
  const RawCase cases[] = {
      {{0xFF, 0xFF}, dfDefault, 0, 0, "-1"},
      {{0xFF, 0xFF}, dfDecUnsigned, 0, 0, "65535"},
      {{0xFF, 0xFF}, dfHex, 0, 0, "16#FFFF"},
      {{0x80}, dfDefault, 0, 0, "-128"},
      {{0x80}, dfDecUnsigned, 0, 0, "128"},
      {{0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00}, dfDecSigned, 0, 0, "140741783257089"},
      {{0x01, 0x02, 0x03}, dfDefault, 0, 35305, nullptr},
      // The integers' extremes of every width.
      {Bytes(8, 0xFF), dfDecUnsigned, 0, 0, "18446744073709551615"},
      {Bytes(8, 0xFF), dfDefault, 0, 0, "-1"},
      {{0, 0, 0, 0, 0, 0, 0, 0x80}, dfDecSigned, 0, 0, "-9223372036854775808"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, dfDefault, 0, 0, "9223372036854775807"},
      {{0xFF, 0xFF, 0xFF, 0x7F}, dfDefault, 0, 0, "2147483647"},
      {{0x00, 0x00, 0x00, 0x80}, dfDecUnsigned, 0, 0, "2147483648"},
      {{0x00, 0x00, 0x00, 0x80}, dfDecSigned, 0, 0, "-2147483648"},
      {{0x34, 0x12}, dfAddress, 0, 0, "16#1234"},
      {{0xFF}, 99, 0, 0, "-1"},
      {{0x01, 0x02, 0x03}, dfHex, 0, 35305, nullptr},
      {{0x01, 0x02, 0x03}, dfDecUnsigned, 0, 35305, nullptr},
      {{0x01, 0x02, 0x03, 0x04}, dfDate, 0, 35305, nullptr},
      {date8, dfDate, 0, 0, "D#2000-01-02"},
      {real4, dfReal, 0, 0, "1.000000"},
      {real8, dfReal, 0x04, 0, "0.333"},
      {{0x34, 0x12}, dfReal, 0, 0, "4660.000000"},
      {{0x34, 0x12, 0x00}, dfReal, 0, 35305, nullptr},
      {{0x01, 0x0A, 0xFF}, dfDump, 0, 0, "[ 01 0A FF  ]"},
      {{}, dfDump, 0, 0, "[  ]"},
      {{0x01, 0x00, 0x00, 0x00}, dfBoolean, 0, 0, "true"},
      {{0x00, 0x01, 0x00, 0x00}, dfBoolean, 0, 0, "false"},
      {{0x02}, dfBoolean, 0, 0, "n.a"},
      {{}, dfBoolean, 0, 0, "false"},
      {{0x01, 0xFF}, dfDefault, doByteList, 0, "1 -1"},
      {{0x01, 0xFF}, dfHex, doByteList, 0, "16#01 n.a"},
      {{0x05, 0xFF}, dfBinary, doByteList | 0x01, 0, "2#0000_0101 2#1111_1111"},
      {{}, dfDefault, doByteList, 0, ""},
      // STRING(n): n characters and a terminating zero
      {{'H', 'e', 'l', 'l', 'o', 0, 'x', 'y'}, dfText, 0, 0, "[  5:  7] 'Hello'"},
      {{0, 'a', 'b'}, dfText, 0, 0, "[  0:  2] ''"},
      {{'a', 'b', 'c', 'd'}, dfText, 0, 0, "? invalid string"},
      {{}, dfText, 0, 0, "? invalid string"},
  };
  const AnsiString notCompatible = GetMessageText(35305);
  for (const RawCase& c : cases) {
    AnsiString out = "(before)";
    EXPECT_EQ(c.result, FormatRawValue(c.bytes.data(), c.format, c.options, out,
                                       static_cast<std::uint8_t>(c.bytes.size())))
        << c.format;
    EXPECT_EQ(c.expected ? AnsiString(c.expected) : notCompatible, out) << c.format;
  }

  // An integer's text is what its decimal text gives under the format, at
  // every width and at both ends of it.
  for (const int format : {dfDefault, dfDecSigned, dfDecUnsigned, dfHex, dfAddress, dfBinary})
    for (const std::uint8_t size : {1, 2, 4, 8})
      for (const std::uint8_t fill : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        Bytes bytes(size, fill);
        std::uint64_t u = 0;
        for (int i = size - 1; i >= 0; --i) u = (u << 8) | bytes[static_cast<std::size_t>(i)];
        const int shift = 64 - 8 * size;
        const std::int64_t v = static_cast<std::int64_t>(u << shift) >> shift;
        const bool isSigned = format == dfDefault || format == dfDecSigned;
        AnsiString viaText, direct;
        ApplyDisplayFormat(isSigned ? std::to_string(v) : std::to_string(u), format, 0, viaText, size);
        EXPECT_EQ(0, FormatRawValue(bytes.data(), format, 0, direct, size));
        EXPECT_EQ(viaText, direct) << format << " " << int(size) << " " << int(fill);
      }

  // A string block of the largest size under the unsigned format shows as a string.
  Bytes big(248, 'z');
  big[3] = 0;
  AnsiString out;
  EXPECT_EQ(0, FormatRawValue(big.data(), dfDecUnsigned, 0, out, 248));
  EXPECT_EQ("[  3:247] 'zzz'", out);
}

// The text of a short string block is bounded by the block itself: nothing
// past it is read, whatever lies behind it in memory.
TEST(InspectionFormats, StringTextNeverReadsPastTheBlock) {
  auto* block = new std::uint8_t[4]{'a', 'b', 'c', 'd'};
  AnsiString out;
  EXPECT_EQ(0, FormatRawValue(block, dfText, 0, out, 4));
  EXPECT_EQ("? invalid string", out);
  block[3] = 0;
  EXPECT_EQ(0, FormatRawValue(block, dfText, 0, out, 4));
  EXPECT_EQ("[  3:  3] 'abc'", out);
  delete[] block;
}

}  // namespace
