// The texts of a watch hint without any widget: the expression under the
// mouse, its qualification and the hint's lines.
#include <gtest/gtest.h>

#include "editors/source/WatchTexts.h"

namespace {

// The column (from 1) of the `nth` occurrence of `what` in `line`.
int ColumnOf(const std::string& line, const std::string& what, int nth = 1) {
  // A text that does not occur gives column 0, because npos casts to -1 before the 1 is added.
  size_t at = std::string::npos;
  // Each further search starts one past the last hit, so overlapping occurrences count too.
  for (int i = 0; i < nth; ++i) at = line.find(what, at == std::string::npos ? 0 : at + 1);
  return static_cast<int>(at) + 1;
}

// The expression runs from the leftmost qualifier up to the end of the hovered name and no
// further: with the mouse on b of a.b.c, column 10 of the first line, it is a.b. An index belongs
// to its array, so hovering either arr or the i inside the brackets gives arr[i].
TEST(WatchExpression, TakesTheHoveredNameWithItsQualifyingPrefix) {
  const std::string assign = "  x := a.b.c + 1;";
  const std::string indexed = "arr[i] := 0;";
  const std::string call = "y:=F(arr[i+1],q.r);";
  struct Case {
    std::string line;
    int column;
    const char* expression;
  } cases[] = {
      {assign, ColumnOf(assign, "a"), "a"},
      {assign, ColumnOf(assign, "b"), "a.b"},
      {assign, ColumnOf(assign, "c"), "a.b.c"},
      {assign, ColumnOf(assign, "x"), "x"},
      {indexed, ColumnOf(indexed, "i"), "arr[i]"},
      {indexed, ColumnOf(indexed, "arr"), "arr[i]"},
      {call, ColumnOf(call, "q.r") + 2, "q.r"},
      {call, ColumnOf(call, "y"), "y"},
      {"\tcount := 1;", 2, "count"},
      // Nothing to watch: blanks, operators, numbers, unbalanced brackets.
      {assign, 1, ""},
      {assign, ColumnOf(assign, "+"), ""},
      {assign, ColumnOf(assign, "1"), ""},
      {"a[i := 1;", 1, ""},
      {"a]i := 1;", 3, ""},
      {"a[] := 1;", 1, ""},
      {"", 1, ""},
      {"abc", 0, ""},
      {"abc", 4, ""},
      {"+-*/", 2, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expression, WatchExpressionAt(c.line, c.column)) << c.line << " @" << c.column;

  // A name longer than kMaxWatchName gives no expression at all instead of a shortened one; a name
  // of exactly that length is still taken.
  const std::string longName(10000, 'n');
  EXPECT_EQ("", WatchExpressionAt(longName + " := 1;", 5000));
  const std::string longest(kMaxWatchName, 'n');
  EXPECT_EQ(longest, WatchExpressionAt(longest + " := 1;", 3));
}

TEST(WatchExpression, QualificationAndHintLines) {
  EXPECT_EQ("MAIN.cnt", QualifyWatchName(TWatchScope::Pou, "MAIN", "cnt"));
  EXPECT_EQ("Res1.g1", QualifyWatchName(TWatchScope::Resource, "Res1", "g1"));
  EXPECT_EQ("MAIN.a.b[2]", QualifyWatchName(TWatchScope::Pou, "MAIN", "a.b[2]"));
  // For the IO scope the owner passed in is ignored, because a direct address stands without a
  // prefix.
  EXPECT_EQ("%IX0.1", QualifyWatchName(TWatchScope::IO, "MAIN", "%IX0.1"));
  EXPECT_EQ("g1 = 42  [ INT ]", WatchHintLine("g1", "42", "INT"));
  // An empty value leaves its place blank: the one blank after the equals sign and the two before
  // the bracket remain.
  EXPECT_EQ("g1 =   [ INT ]", WatchHintLine("g1", "", "INT"));
}

}  // namespace
