#include "core/TextHelpers.h"

#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <boost/regex/pattern_except.hpp>

#include <vector>

namespace {

using Parts = std::vector<AnsiString>;

Parts Lines(const TStrings& list) {
  Parts out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

Parts Split(const AnsiString& text, const AnsiString& delimiter) {
  TStringList list;
  SplitString(&list, text, delimiter);
  return Lines(list);
}

Parts RxSplit(const AnsiString& text, const AnsiString& pattern) {
  TStringList list;
  RegexSplit(&list, text, pattern);
  return Lines(list);
}

struct SplitCase {
  const char* text;
  const char* delimiter;
  Parts parts;
};

TEST(SplitString, CutsAtDelimiterKeepingInnerEmptyParts) {
  const SplitCase cases[] = {
      {"a;b;c", ";", {"a", "b", "c"}},
      {"a;;b", ";", {"a", "", "b"}},
      {";a", ";", {"", "a"}},
      {"a;", ";", {"a"}},
      {";", ";", {""}},
      {"", ";", {}},
      {"a::b", "::", {"a", "b"}},
      {"a:b", "::", {"a:b"}},
      {"a;b", "", {}},
      {"A;B", "b", {"A;B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.text, c.delimiter), c.parts) << c.text << " at " << c.delimiter;
}

TEST(SplitString, AppendsBehindExistingEntriesAndIgnoresMissingList) {
  TStringList list;
  list.Add("x");
  SplitString(&list, "a;b", ";");
  EXPECT_EQ(Lines(list), (Parts{"x", "a", "b"}));
  SplitString(nullptr, "a;b", ";");
}

TEST(RegexSplit, CutsAtMatches) {
  const SplitCase cases[] = {
      {"x.y", "[:]|[.]", {"x", "y"}},
      {".y", "[:]|[.]", {"", "y"}},
      {"x.", "[:]|[.]", {"x", ""}},
      {"x:.y", "[:]|[.]", {"x", "", "y"}},
      {"", "[:]|[.]", {""}},
      {"xyz", "[:]|[.]", {"xyz"}},
      {"T#1d2h", "[dh]", {"T#1", "2", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(RxSplit(c.text, c.delimiter), c.parts) << c.text << " at " << c.delimiter;
}

TEST(RegexSplit, EachSearchStartsAfreshBehindThePreviousMatch) {
  // '^' anchors at the start of every remainder, as if the text began there.
  EXPECT_EQ(RxSplit("aab", "^a"), (Parts{"", "", "b"}));
}

TEST(RegexSplit, PatternMatchingEmptyTextStillEnds) {
  EXPECT_EQ(RxSplit("a,,b", ",*"), (Parts{"a", "b"}));
}

TEST(RegexSplit, InvalidPatternThrowsButMissingListDoesNot) {
  TStringList list;
  EXPECT_THROW(RegexSplit(&list, "abc", "(unclosed"), boost::regex_error);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_NO_THROW(RegexSplit(nullptr, "abc", "(unclosed"));
}

TEST(RegexGroup, TakesGroupOfLeftmostMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {"x INT#16#FF y", "(\\w+)#(16#)?(\\w+)", 0, "INT#16#FF"},
      {"x INT#16#FF y", "(\\w+)#(16#)?(\\w+)", 1, "INT"},
      {"x INT#16#FF y", "(\\w+)#(16#)?(\\w+)", 3, "FF"},
      {"x INT#12 y", "(\\w+)#(16#)?(\\w+)", 2, ""},   // optional group that did not match
      {"x INT#12 y", "(\\w+)#(16#)?(\\w+)", 4, ""},   // beyond the last group
      {"x INT#12 y", "(\\w+)#(16#)?(\\w+)", -1, ""},
      {"no match", "#(\\d+)", 0, ""},
      {"a1 b2 c3", "([a-z])(\\d)", 1, "a"},             // leftmost of several matches
      {"TIME#5S", "(?i)time#(\\d+)s", 1, "5"},
      {"TIME#5S", "time#(\\d+)s", 1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RegexGroup(c.text, c.pattern, c.index), c.expected) << c.text << " / " << c.pattern << " / " << c.index;
  EXPECT_THROW(RegexGroup("abc", "[", 0), boost::regex_error);
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"aa", "a", "aa", "aaaa"},
      {"Abc", "a", "x", "Abc"},
      {"abc", "", "x", "abc"},
      {"", "a", "x", ""},
      {"a;b;", ";", "&c", "a&cb&c"},
      {"x&c&&cc", "&c", ";", "x;&;c"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected) << c.text;
}

TEST(FormatVersionNumber, ShowsMajorMinorAndTwoDigitRelease) {
  const std::pair<int, const char*> cases[] = {
      {19000, "19.0.00"}, {10203, "10.2.03"}, {999, "0.9.99"},  {1234567, "1234.5.67"},
      {0, "0.0.00"},      {5, "0.0.05"},      {-12345, "-12.-3.-45"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(FormatVersionNumber(n), text) << n;
}

TEST(ScrambleText, RoundTripsAndHidesThePlainText) {
  const AnsiString texts[] = {"", "a", "ab", "abc", "secret password", "\xE7\xE3o \xFF\x01", AnsiString(300, 'x')};
  for (const AnsiString& text : texts) {
    const AnsiString input = text;
    AnsiString scrambled, back;
    ScrambleText(input, scrambled, false);
    EXPECT_EQ(input, text);
    EXPECT_EQ(scrambled.find('\0'), AnsiString::npos);
    if (!text.empty()) {
      EXPECT_EQ(scrambled.find(text), AnsiString::npos);
    }
    ScrambleText(scrambled, back, true);
    EXPECT_EQ(back, text);
  }
}

TEST(ScrambleText, TextNotInScrambledFormGivesEmptyText) {
  AnsiString out = "stale";
  ScrambleText("hello", out, true);   // no complete group of four once descrambled
  EXPECT_EQ(out, "");
  ScrambleText("", out, true);
  EXPECT_EQ(out, "");
}

TEST(ScrambleText, ResultEndsAtFirstZeroByte) {
  AnsiString scrambled, back;
  ScrambleText(AnsiString("ab\0cd", 5), scrambled, false);
  ScrambleText(scrambled, back, true);
  EXPECT_EQ(back, "ab");
}

}  // namespace
