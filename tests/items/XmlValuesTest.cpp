// The value readers and writers and the text conversions.
#include "items/XmlValues.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <string>

namespace {

class XmlValues : public ::testing::Test {
 protected:
  xmlDocPtr doc = nullptr;
  xmlNodePtr node = nullptr;
  void SetUp() override {
    doc = xmlNewDoc(BAD_CAST "1.0");
    node = xmlNewDocNode(doc, nullptr, BAD_CAST "e", nullptr);
    xmlDocSetRootElement(doc, node);
  }
  void TearDown() override { xmlFreeDoc(doc); }
  void SetRaw(const char* name, const char* utf8) { xmlSetProp(node, BAD_CAST name, BAD_CAST utf8); }
  std::string Raw(const char* name) {
    xmlChar* v = xmlGetProp(node, BAD_CAST name);
    std::string s = v ? reinterpret_cast<char*>(v) : "<missing>";
    xmlFree(v);
    return s;
  }
};

}  // namespace

TEST_F(XmlValues, TextsConvertBetweenWindows1252AndUtf8) {
  XmlWriteStringAttr(node, "s", "caf\xE9 \x80 \x81");
  EXPECT_EQ(Raw("s"), "caf\xC3\xA9 \xE2\x82\xAC \xC2\x81");
  AnsiString back = "old";
  EXPECT_EQ(XmlReadStringAttr(node, "s", back), 0);
  EXPECT_EQ(back, "caf\xE9 \x80 \x81");

  // Every byte survives a round trip.
  AnsiString all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);

  // A character without an 8-bit form is replaced by the plain conversion,
  // but an attribute keeps it as its mark, which the writer gives back.
  SetRaw("u", "a\xC4\x80z \xE4\xB8\xAD!");
  bool lossy = false;
  EXPECT_EQ(Utf8ToAnsi(std::string("a\xC4\x80z"), &lossy), "a?z");
  EXPECT_TRUE(lossy);
  EXPECT_EQ(XmlReadStringAttr(node, "u", back), 0);
  EXPECT_EQ(back, "a" + UnheldMark(0x100) + "z " + UnheldMark(0x4E2D) + "!");
  XmlWriteStringAttr(node, "u2", back);
  EXPECT_EQ(Raw("u2"), "a\xC4\x80z \xE4\xB8\xAD!");

  // Empty text: an empty attribute that reads back empty; no integer in it.
  XmlWriteStringAttr(node, "empty", "");
  back = "x";
  EXPECT_EQ(XmlReadStringAttr(node, "empty", back), 0);
  EXPECT_EQ(back, "");
  std::int32_t i = 7;
  EXPECT_EQ(XmlReadIntAttr(node, "empty", i), -1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(XmlReadStringAttr(node, "missing", back), -1);

  char* u = Latin1ToUtf8("\xE9");
  EXPECT_STREQ(u, "\xC3\xA9");
  xmlFree(u);
  char* l = Utf8ToLatin1("\xC3\xA9");
  EXPECT_STREQ(l, "\xE9");
  xmlFree(l);
  EXPECT_EQ(Latin1ToUtf8(nullptr), nullptr);
}

TEST_F(XmlValues, IntegerReadersAcceptOnlyWhatFits) {
  struct Case {
    const char* text;
    int result;
    std::int32_t value;
  };
  const Case cases[] = {{" 42", 0, 42},  {"42 ", -1, 0},  {"4x2", -1, 0},       {"$1F", 0, 31},
                        {"0x10", 0, 16}, {"x10", 0, 16},  {"-7", 0, -7},        {"+7", 0, 7},
                        {"2147483648", -1, 0},            {"-2147483648", 0, INT32_MIN},
                        {"$FFFFFFFF", 0, -1},             {"", -1, 0},          {"-", -1, 0}};
  for (const auto& c : cases) {
    SetRaw("v", c.text);
    std::int32_t v = 1234;
    EXPECT_EQ(XmlReadIntAttr(node, "v", v), c.result) << c.text;
    EXPECT_EQ(v, c.result == 0 ? c.value : 1234) << c.text;
  }
  std::int32_t v = 5;
  EXPECT_EQ(XmlReadIntAttr(node, "nope", v), -1);

  // Narrow targets refuse values that do not fit instead of wrapping.
  std::uint8_t b = 9;
  SetRaw("b", "256");
  EXPECT_EQ(XmlReadByteAttr(node, "b", b), -1);
  SetRaw("b", "-1");
  EXPECT_EQ(XmlReadByteAttr(node, "b", b), -1);
  EXPECT_EQ(b, 9);
  SetRaw("b", "255");
  EXPECT_EQ(XmlReadByteAttr(node, "b", b), 0);
  EXPECT_EQ(b, 255);

  std::int16_t s = 3;
  SetRaw("s", "70000");
  EXPECT_EQ(XmlReadShortAttr(node, "s", s), -1);
  EXPECT_EQ(s, 3);
  // A signed field goes out through the unsigned 16-bit writer and comes back.
  XmlWriteUShortAttr(node, "neg", static_cast<std::uint16_t>(std::int16_t{-5}));
  EXPECT_EQ(XmlReadShortAttr(node, "neg", s), 0);
  EXPECT_EQ(s, -5);
  SetRaw("s", "-32768");
  EXPECT_EQ(XmlReadShortAttr(node, "s", s), 0);
  EXPECT_EQ(s, -32768);
  std::uint16_t us = 3;
  SetRaw("s", "65535");
  EXPECT_EQ(XmlReadShortAttr(node, "s", us), 0);
  EXPECT_EQ(us, 65535);

  // What the unsigned writers write reads back into unsigned targets.
  XmlWriteUIntAttr(node, "u", 4294967295u);
  EXPECT_EQ(Raw("u"), "4294967295");
  std::uint32_t u = 0;
  EXPECT_EQ(XmlReadLongAttr(node, "u", u), 0);
  EXPECT_EQ(u, 4294967295u);
  std::int32_t signedTarget = 1;
  EXPECT_EQ(XmlReadLongAttr(node, "u", signedTarget), -1);
  XmlWriteByteAttr(node, "wb", 255);
  XmlWriteUShortAttr(node, "ws", 65535);
  XmlWriteIntAttr(node, "wi", -5);
  EXPECT_EQ(Raw("wb"), "255");
  EXPECT_EQ(Raw("ws"), "65535");
  EXPECT_EQ(Raw("wi"), "-5");
}

TEST_F(XmlValues, DateTimes) {
  XmlWriteDateTimeAttr(node, "t", 45000.75);
  double t = 0;
  EXPECT_EQ(XmlReadDateTimeAttr(node, "t", t), 0);
  EXPECT_DOUBLE_EQ(t, 45000.75);
  SetRaw("t", "45000,75");
  t = 0;
  EXPECT_EQ(XmlReadDateTimeAttr(node, "t", t), 0);
  EXPECT_DOUBLE_EQ(t, 45000.75);
  for (const char* bad : {"", "abc", "1.5x"}) {
    SetRaw("t", bad);
    t = 3;
    EXPECT_EQ(XmlReadDateTimeAttr(node, "t", t), -1) << bad;
    EXPECT_EQ(t, 3);
  }
  const double odd = 45123.123456789012;
  XmlWriteDateTimeAttr(node, "t2", odd);
  EXPECT_EQ(XmlReadDateTimeAttr(node, "t2", t), 0);
  EXPECT_NEAR(t, odd, 1e-9);
}

// The text follows the user's decimal separator, and either form reads back
// under either separator.
TEST_F(XmlValues, DateTimesUnderEitherDecimalSeparator) {
  const char saved = DecimalSeparator;
  for (const char sep : {',', '.'}) {
    DecimalSeparator = sep;
    XmlWriteDateTimeAttr(node, "w", 45000.75);
    EXPECT_EQ(Raw("w"), sep == ',' ? "45000,75" : "45000.75");
    xmlUnsetProp(node, BAD_CAST "w");
    for (const char* text : {"45000,75", "45000.75"}) {
      SetRaw("t", text);
      double t = 0;
      EXPECT_EQ(XmlReadDateTimeAttr(node, "t", t), 0) << sep << " " << text;
      EXPECT_DOUBLE_EQ(t, 45000.75);
    }
  }
  DecimalSeparator = saved;
}

// A date is written as FloatToStr writes it, byte for byte, whatever the value
// and separator: stored files must not change with the writer's speed.
TEST_F(XmlValues, DateTextsAreFloatToStrs) {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.5, 0.1, 1.0 / 3, 45000.123456789, 2958465.99999999, -693593.0,
                                1e15, 1e16, 999999999999999.9, 99999999999999.95, 9.999999999999995e22, 1e-5, 1.5e-6,
                                0.000099999999999999995, 123456789012345678.0, DBL_MAX, -DBL_MAX, DBL_MIN,
                                4.9406564584124654e-324, std::nan(""), HUGE_VAL, -HUGE_VAL};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);                                                 // any bit pattern
    values.push_back(static_cast<double>(rng() % 3000000000) / 1e4 - 700000);  // dates with 4 decimals
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80)));
  }
  // Ties and carries at the 15th digit.
  for (double base = 1; base < 1e20; base *= 10) {
    values.push_back(base * 0.99999999999999949);
    values.push_back(base * 0.9999999999999995);
    values.push_back(base * 1.00000000000000049);
  }
  const char saved = DecimalSeparator;
  for (const char sep : {'.', ','}) {
    DecimalSeparator = sep;
    for (double v : values) {
      XmlWriteDateTimeAttr(node, "d", v);
      ASSERT_EQ(Raw("d"), FloatToStr(v)) << std::hexfloat << v;
      xmlUnsetProp(node, BAD_CAST "d");
    }
  }
  DecimalSeparator = saved;
}

TEST_F(XmlValues, BufferReader) {
  char buf[6] = "xxxxx";
  EXPECT_EQ(XmlReadAttrToBuffer(node, "missing", buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  SetRaw("a", "caf\xC3\xA9");
  EXPECT_EQ(XmlReadAttrToBuffer(node, "a", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "caf\xE9");
  SetRaw("a", "toolong");
  EXPECT_EQ(XmlReadAttrToBuffer(node, "a", buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  SetRaw("a", "");
  EXPECT_EQ(XmlReadAttrToBuffer(node, "a", buf, sizeof buf), 0);
}

TEST_F(XmlValues, TextNodesAndChildElements) {
  EXPECT_EQ(XmlAddTextElement(node, "Name", "M\xFCller"), 0);
  AnsiString text;
  EXPECT_EQ(XmlReadChildText(node, "Name", text), 0);
  EXPECT_EQ(text, "M\xFCller");
  EXPECT_EQ(XmlReadChildText(node, "name", text), -1);
  EXPECT_EQ(XmlFindChildElement(node, "NAME"), nullptr);

  // Character data and CDATA sections alike, in their order, are the element's text.
  xmlNodePtr mixed = xmlNewChild(node, nullptr, BAD_CAST "C", nullptr);
  xmlAddChild(mixed, xmlNewCDataBlock(doc, BAD_CAST "x<", 2));
  xmlAddChild(mixed, xmlNewDocText(doc, BAD_CAST "&y"));
  xmlAddChild(mixed, xmlNewCDataBlock(doc, BAD_CAST "z", 1));
  EXPECT_EQ(XmlReadChildText(node, "C", text), 0);
  EXPECT_EQ(text, "x<&yz");
  xmlNewChild(node, nullptr, BAD_CAST "Empty", nullptr);
  text = "old";
  EXPECT_EQ(XmlReadChildText(node, "Empty", text), 0);
  EXPECT_EQ(text, "");
  text = "old";
  EXPECT_EQ(XmlReadElementText(nullptr, text), -1);
  EXPECT_EQ(text, "old");
}

// The one grammar of a file's integers: decimal, the IEC forms and the hex
// forms earlier files wrote; what it cannot take is no number, or past every
// width when the digits run past what any field holds.
TEST(FileIntegerGrammar, ReadsEveryFormAFileGivesAndTellsNoNumberFromPastEveryWidth) {
  using R = TNumberRead;
  const struct {
    const char* text;
    R read;
    long long value;
  } cases[] = {
      {"42", R::Read, 42},          {" 42", R::Read, 42},       {"+5", R::Read, 5},          {"-7", R::Read, -7},
      {"16#10", R::Read, 16},       {"16#ff_FF", R::Read, 65535}, {"2#1000", R::Read, 8},    {"8#17", R::Read, 15},
      {"1_000", R::Read, 1000},     {"-16#10", R::Read, -16},   {"$1F", R::Read, 31},        {"0x10", R::Read, 16},
      {"x10", R::Read, 16},         {"x", R::NotANumber, 0},    {"1.5", R::NotANumber, 0},   {"1e3", R::NotANumber, 0},
      {"42 ", R::NotANumber, 0},    {"16#", R::NotANumber, 0},  {"16#G", R::NotANumber, 0},  {"16#_F", R::NotANumber, 0},
      {"10#5", R::NotANumber, 0},   {"2#102", R::NotANumber, 0}, {"1__0", R::NotANumber, 0}, {"_1", R::NotANumber, 0},
      {"1_", R::NotANumber, 0},     {"--1", R::NotANumber, 0},  {"", R::NotANumber, 0},      {"$1_0", R::NotANumber, 0},
      {"$100000000", R::PastWidth, 0}, {"170141183460469231731687303715884105728", R::PastWidth, 0},
      {"1701411834604692317316873037158841057280x", R::NotANumber, 0},
  };
  for (const auto& c : cases) {
    const TFileInteger n = ParseFileInteger(c.text);
    EXPECT_EQ(n.Read, c.read) << c.text;
    if (c.read == R::Read) {
      EXPECT_TRUE(n.Value == c.value) << c.text;
    }
  }
  EXPECT_TRUE(ParseFileInteger("$FF").HexPattern);
  EXPECT_FALSE(ParseFileInteger("16#FF").HexPattern);
}

// The reader of a number into a field: the field's value, or the text said
// once, naming the field and the item elements it lies in, with the field
// left as it was; an empty attribute is none.
TEST_F(XmlValues, ANumberTheFieldCannotTakeIsSaidOnceByFieldAndItem) {
  SetMessageLanguage(1);
  std::vector<AnsiString> said;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { said.push_back(text); });
  xmlSetProp(node, BAD_CAST "name", BAD_CAST "Tasks");
  xmlSetProp(node, BAD_CAST "type", BAD_CAST "11800");
  xmlNodePtr task = xmlNewChild(node, nullptr, BAD_CAST "TTask", nullptr);
  xmlSetProp(task, BAD_CAST "name", BAD_CAST "Fast");
  xmlSetProp(task, BAD_CAST "type", BAD_CAST "11810");
  xmlSetProp(task, BAD_CAST "task_interval", BAD_CAST "x");
  xmlSetProp(task, BAD_CAST "slot", BAD_CAST "257");
  xmlSetProp(task, BAD_CAST "bound", BAD_CAST "16#10");
  xmlSetProp(task, BAD_CAST "empty", BAD_CAST "");
  std::int32_t interval = 100;
  EXPECT_EQ(XmlReadIntAttr(task, "task_interval", interval), -1);
  EXPECT_EQ(XmlReadIntAttr(task, "task_interval", interval), -1);
  EXPECT_EQ(interval, 100);
  std::uint8_t slot = 1;
  EXPECT_EQ(XmlReadByteAttr(task, "slot", slot), -1);
  EXPECT_EQ(slot, 1);
  __int128 bound = 0;
  EXPECT_EQ(XmlReadNumberAttr(task, "bound", 0, 100, bound), TNumberRead::Read);
  EXPECT_TRUE(bound == 16);
  EXPECT_EQ(XmlReadNumberAttr(task, "empty", 0, 100, bound), TNumberRead::Absent);
  EXPECT_EQ(XmlReadNumberAttr(task, "bound", 0, 100, bound, "Main/counter"), TNumberRead::Read);
  xmlSetProp(task, BAD_CAST "other", BAD_CAST "1.5");
  EXPECT_EQ(XmlReadNumberAttr(task, "other", 0, 100, bound, "Main/counter"), TNumberRead::NotANumber);
  SetInfoReportHook(nullptr);
  SetMessageLanguage(0);
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0].rfind("The item Tasks/Fast was opened with the field task_interval holding \"x\", which is not a number", 0), 0u) << said[0];
  EXPECT_EQ(said[1].rfind("The item Tasks/Fast was opened with the field slot holding \"257\", which is outside what the field holds (0 to 255)", 0), 0u) << said[1];
  EXPECT_EQ(said[2].rfind("The item Main/counter was opened with the field other holding \"1.5\"", 0), 0u) << said[2];
}

// Under a cursor an element's attributes read as without one, in any order,
// again and missing; with names that a namespace tells apart the first
// stays the one read.
TEST_F(XmlValues, ACursorReadsWhatAPlainReadReads) {
  const char* names[] = {"name", "type", "id", "a", "b", "c", "d"};
  for (int i = 0; i < 7; ++i) SetRaw(names[i], std::to_string(i * 11).c_str());
  const std::vector<std::vector<const char*>> orders = {
      {"name", "type", "id", "a", "b", "c", "d"},
      {"d", "c", "b", "a", "id", "type", "name"},
      {"b", "missing", "b", "name", "d", "a", "zz", "c", "id"},
  };
  for (const auto& order : orders) {
    std::vector<std::string> plain, cursored;
    for (const char* n : order) {
      AnsiString v = "<missing>";
      XmlReadStringAttr(node, n, v);
      plain.push_back(v);
    }
    const TAttributeCursor cursor(node);
    for (const char* n : order) {
      AnsiString v = "<missing>";
      XmlReadStringAttr(node, n, v);
      cursored.push_back(v);
    }
    EXPECT_EQ(cursored, plain);
  }
  xmlNsPtr ns = xmlNewNs(node, BAD_CAST "urn:x", BAD_CAST "x");
  xmlNewNsProp(node, ns, BAD_CAST "a", BAD_CAST "other");
  const TAttributeCursor cursor(node);
  AnsiString v;
  ASSERT_EQ(XmlReadStringAttr(node, "d", v), 0);
  ASSERT_EQ(XmlReadStringAttr(node, "a", v), 0);
  EXPECT_EQ(v, "33");
}
