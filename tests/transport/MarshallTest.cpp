#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transport/core/AnsiMarshallWriter.h"
#include "transport/core/MarshallWriter.h"

namespace {
template <class F>
std::int32_t CodeOf(F f, AnsiString* message = nullptr) {
  try {
    f();
  } catch (const AnsiMarshallException& e) {
    if (message) *message = e.Message;
    return e.Code;
  } catch (const MarshallException& e) {
    if (message) *message = e.Message;
    return e.Code;
  }
  return 0;
}
}  // namespace

TEST(AnsiMarshall, RoundTripAndLayout) {
  TAnsiMarshallWriter w;
  EXPECT_TRUE(w.Text.empty());
  w.PutInt(-7);
  w.PutString("ab");
  w.PutLong(0);
  w.PutString("");
  w.PutInt(INT32_MIN);
  w.PutLong(INT32_MAX);
  EXPECT_EQ("i-7;Aab;L0;A;i-2147483648;L2147483647;", w.Text);
  TAnsiMarshallReader r(w.Text);
  std::int32_t i = 1, l = 1;
  AnsiString s;
  r.GetInt(i);
  EXPECT_EQ(-7, i);
  r.GetString(s);
  EXPECT_EQ("ab", s);
  r.GetLong(l);
  EXPECT_EQ(0, l);
  r.GetString(s);
  EXPECT_EQ("", s);
  r.GetInt(i);
  EXPECT_EQ(INT32_MIN, i);
  r.GetLong(l);
  EXPECT_EQ(INT32_MAX, l);
  EXPECT_TRUE(r.Text.empty());
}

TEST(AnsiMarshall, Failures) {
  std::int32_t v = 0;
  AnsiString s, msg;
  {
    TAnsiMarshallReader r("");
    EXPECT_EQ(15322, CodeOf([&] { r.GetInt(v); }, &msg));
    EXPECT_EQ("Invalid buffer", msg);
  }
  {
    TAnsiMarshallReader r("i12");
    EXPECT_EQ(15320, CodeOf([&] { r.GetInt(v); }, &msg));
    EXPECT_EQ("buffer overflow", msg);
    EXPECT_EQ("i12", r.Text);
  }
  {
    TAnsiMarshallReader r("L5;i6;");
    EXPECT_EQ(15321, CodeOf([&] { r.GetInt(v); }, &msg));
    EXPECT_EQ("Incompatible layout, expected ", msg);
    r.GetInt(v);
    EXPECT_EQ(6, v);
  }
  // A ";" inside a text is doubled and comes back whole, at either end too.
  for (const AnsiString text : {"a;b", ";", ";;x;", "/p/a;b.dpk"}) {
    TAnsiMarshallWriter w;
    w.PutString(text);
    w.PutInt(3);
    TAnsiMarshallReader r(w.Text);
    r.GetString(s);
    EXPECT_EQ(text, s);
    r.GetInt(v);
    EXPECT_EQ(3, v);
    EXPECT_TRUE(r.Text.empty()) << w.Text;
  }
  {
    TAnsiMarshallWriter w;
    w.PutString("a;b");
    EXPECT_EQ("Aa;;b;", w.Text);
    TAnsiMarshallReader r("Aa;;");
    EXPECT_EQ(15320, CodeOf([&] { r.GetString(s); }));
    EXPECT_EQ("Aa;;", r.Text);
  }
  {
    TAnsiMarshallReader r("A;x;");
    r.GetString(s);
    EXPECT_EQ("", s);
    EXPECT_EQ("x;", r.Text);
  }
  // Not an integer (the text may come from a damaged file): a marshalling
  // failure the callers already handle, and the value is gone.
  for (const char* bad : {"iabc;", "i;", "i99999999999;", "i12x;"}) {
    TAnsiMarshallReader r(bad);
    v = 42;
    EXPECT_EQ(15321, CodeOf([&] { r.GetInt(v); })) << bad;
    EXPECT_EQ(42, v);
    EXPECT_TRUE(r.Text.empty());
  }
}

TEST(BinaryMarshall, ItemBytes) {
  std::uint8_t buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  TMarshallWriter w(buf, sizeof buf);
  w.PutInt(1);
  EXPECT_EQ(5, w.Position);
  w.PutInt(-1);
  const std::uint8_t ints[] = {0x69, 1, 0, 0, 0, 0x69, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(ints, buf, sizeof ints));
  EXPECT_EQ(0xEE, buf[10]);

  std::memset(buf, 0xEE, sizeof buf);
  w.Bind(buf, sizeof buf);
  w.PutString("ab");
  w.PutString("");
  const std::uint8_t strs[] = {0x53, 2, 0, 0, 0, 'a', 'b', 0, 0x53, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(strs, buf, sizeof strs));
  EXPECT_EQ(14, w.Position);
}

TEST(BinaryMarshall, LimitsOfTheParameterArea) {
  std::uint8_t area[276 + 8];
  std::memset(area, 0xEE, sizeof area);
  TMarshallWriter w(area, 276);
  std::string s270(270, 'x'), s271(271, 'x');
  w.PutString(s270.c_str());
  EXPECT_EQ(276, w.Position);
  w.Bind(area, 276);
  std::memset(area, 0xEE, sizeof area);
  AnsiString msg;
  EXPECT_EQ(15320, CodeOf([&] { w.PutString(s271.c_str()); }, &msg));
  EXPECT_EQ("Buffer overrun in char*", msg);
  for (std::uint8_t b : area) ASSERT_EQ(0xEE, b);
  for (int i = 0; i < 55; ++i) w.PutInt(i);
  EXPECT_EQ(275, w.Position);
  EXPECT_EQ(15320, CodeOf([&] { w.PutInt(55); }, &msg));
  EXPECT_EQ("Buffer overrun in int", msg);
  EXPECT_EQ(0xEE, area[275]);
  TMarshallWriter unbound;
  EXPECT_EQ(15320, CodeOf([&] { unbound.PutInt(1); }));
}

TEST(BinaryMarshall, RoundTripAndWrongLetters) {
  std::uint8_t area[276] = {};
  TMarshallWriter w(area, 276);
  w.PutInt(INT32_MIN);
  w.PutString("name");
  w.PutInt(INT32_MAX);
  w.PutString("\xE7\xE3o");
  TMarshallReader r(area, 276);
  std::int32_t v;
  AnsiString msg;
  r.GetInt(v);
  EXPECT_EQ(INT32_MIN, v);
  EXPECT_EQ(15321, CodeOf([&] { r.GetInt(v); }, &msg));
  EXPECT_EQ("Incompatible layout, expected 'i'", msg);
  EXPECT_EQ(5, r.Position);
  char* text = nullptr;
  r.GetString(text);
  EXPECT_STREQ("name", text);
  std::free(text);
  EXPECT_EQ(15321, CodeOf([&] { r.GetString(text); }, &msg));
  EXPECT_EQ("Incompatible layout, expected 'S'", msg);
  r.GetInt(v);
  EXPECT_EQ(INT32_MAX, v);
  char field[8];
  r.GetStringTo(field, 7);
  EXPECT_STREQ("\xE7\xE3o", field);
  EXPECT_EQ(w.Position, r.Position);
  EXPECT_EQ(15321, CodeOf([&] { r.GetInt(v); }));  // a zero byte is no end marker
}

TEST(BinaryMarshall, ReaderNeverLeavesTheBuffer) {
  std::int32_t v = 0;
  AnsiString msg;
  TMarshallReader unbound;
  EXPECT_EQ(15320, CodeOf([&] { unbound.GetInt(v); }, &msg));
  EXPECT_EQ("Buffer overrun in int", msg);
  char field[4];
  EXPECT_EQ(15320, CodeOf([&] { unbound.GetStringTo(field, 4); }, &msg));
  EXPECT_EQ("Buffer overrun in string", msg);

  // Integer cut by the end of the area.
  const std::uint8_t cutInt[] = {0x69, 1, 2};
  TMarshallReader r1(cutInt, sizeof cutInt);
  EXPECT_EQ(15320, CodeOf([&] { r1.GetInt(v); }));

  // Stored length larger than the characters before the zero.
  const std::uint8_t shortStr[] = {0x53, 3, 0, 0, 0, 'a', 'b', 0, 0};
  TMarshallReader r2(shortStr, sizeof shortStr);
  char* text = nullptr;
  EXPECT_EQ(15322, CodeOf([&] { r2.GetString(text); }, &msg));
  EXPECT_EQ("Tamanho de string inconsistente.", msg);
  EXPECT_STREQ("ab", text);
  std::free(text);

  // Characters run to the end of the area without a zero; a huge or negative
  // stored length must neither be trusted for a copy nor overflow the position.
  for (std::int32_t n : {3, INT32_MAX, -1}) {
    std::uint8_t noZero[8] = {0x53, 0, 0, 0, 0, 'a', 'b', 'c'};
    std::memcpy(noZero + 1, &n, 4);
    TMarshallReader r3(noZero, sizeof noZero);
    text = nullptr;
    const std::int32_t code = CodeOf([&] { r3.GetString(text); });
    EXPECT_EQ(n == 3 ? 15320 : 15322, code) << n;
    EXPECT_STREQ("abc", text);
    std::free(text);
    EXPECT_EQ(0, r3.Position);
  }
}

TEST(BinaryMarshall, GetStringToCapacity) {
  std::uint8_t area[64] = {};
  TMarshallWriter w(area, 64);
  w.PutString("abcd");
  w.PutString("abcde");
  w.PutString("ab");
  TMarshallReader r(area, 64);
  char dst[10];
  std::memset(dst, 'Z', sizeof dst);
  r.GetStringTo(dst, 4);
  EXPECT_EQ(0, std::memcmp(dst, "abcdZ", 5));  // no terminator inside the capacity
  AnsiString msg;
  EXPECT_EQ(15322, CodeOf([&] { r.GetStringTo(dst, 4); }, &msg));
  TMarshallReader r2(area + 21, 64 - 21);
  std::memset(dst, 'Z', sizeof dst);
  r2.GetStringTo(dst, 10);
  EXPECT_EQ(0, std::memcmp(dst, "ab\0\0\0\0\0\0\0\0", 10));
}
