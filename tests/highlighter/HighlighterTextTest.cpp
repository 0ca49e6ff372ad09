/*
 * Exercises the text helpers of the highlighter with no highlighter built: reading items off an
 * expression, expanding classes, and parsing action lists, colours and numbers. The longer tests
 * walk a table of inputs and expected results in one loop and name the input when a row fails.
 * Malformed input is expected to throw EDarErivaDev, and where its text is checked it must match
 * exactly, spelling included. The tests share no state and can run in any order.
 */
#include "highlighter/HighlighterText.h"

#include <gtest/gtest.h>

namespace {

// Both ends are included. The counter is an int because a char could not step past 255 to end the
// loop. Code 0 stays out of the sets built here.
AnsiString Codes(int first, int last) {
  AnsiString s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(c);
  return s;
}

// Keeps the order of the first argument, which matters because sets are compared as strings:
// negated classes are expected in ascending code order.
AnsiString Without(const AnsiString& all, const AnsiString& drop) {
  AnsiString s;
  for (char c : all)
    if (drop.find(c) == AnsiString::npos) s += c;
  return s;
}

struct ItemCase {
  const char* expression;
  int kind;
  AnsiString literal;
  AnsiString chars;
  const char* rest;
};

// A run of plain characters comes off as one ekString, but a repeat sign binds only to the
// character before it. So "abc*" yields "ab" and leaves "c*", while "ab*" yields the lone "a" as a
// once-only set. Class words count only at the front: \d is the digits, but in "a\d" it is the
// letter d. \x takes exactly two digits, so \x4142 reads as "A42".
TEST(ExpressionReader, TakesOneItemOffTheFront) {
  const AnsiString digits = "0123456789";
  const AnsiString letters = Codes('A', 'Z') + Codes('a', 'z');
  const AnsiString all = Codes(1, 255);
  const ItemCase cases[] = {
      {"\\d", ekCharsOnce, "", digits, ""},
      {"\\d+", ekCharsOneOrMore, "", digits, ""},
      {"\\d[", ekCharsOnce, "", digits, "["},
      {"\\a", ekCharsOnce, "", letters, ""},
      {"\\w", ekCharsOnce, "", letters + digits + "_", ""},
      {"\\D", ekCharsOnce, "", Without(all, digits), ""},
      {"\\S", ekCharsOnce, "", Without(all, " "), ""},
      {".", ekCharsOnce, "", all, ""},
      {".*x", ekCharsZeroOrMore, "", all, "x"},
      {".abc", ekCharsOnce, "", all, "abc"},
      {"\\W+x", ekCharsOneOrMore, "", Without(all, letters + digits + "_"), "x"},
      {"\\s", ekString, " ", "", ""},
      {"\\s*", ekCharsZeroOrMore, "", " ", ""},
      {"\\t+", ekCharsOneOrMore, "", "\t", ""},
      {"\\tb*", ekCharsOnce, "\t", "\t", "b*"},
      {"a.", ekString, "a.", "", ""},
      {"a\\d", ekString, "ad", "", ""},
      {"\\s\\d", ekString, " d", "", ""},
      {"\\A", ekString, "A", "", ""},
      {"\\\\", ekString, "\\", "", ""},
      {"[\\t]", ekCharsOnce, "", "t", ""},
      {"[a-c]?x", ekCharsOptional, "", "abc", "x"},
      {"[ab]*+", ekCharsZeroOrMore, "", "ab", "+"},
      {"[ab]\\*", ekCharsOnce, "", "ab", "\\*"},
      {"[\\]]", ekCharsOnce, "", "]", ""},
      {"[[]", ekCharsOnce, "", "[", ""},
      {"[ab]]", ekCharsOnce, "", "ab", "]"},
      {"*", ekCharsOnce, "", "*", ""},
      {"[", ekCharsOnce, "", "[", ""},
      {"]", ekString, "]", "", ""},
      {"*a", ekCharsZeroOrMore, "", "", "a"},
      {"**", ekCharsZeroOrMore, "", "", "*"},
      {"abc", ekString, "abc", "", ""},
      {"a", ekString, "a", "", ""},
      {"ab[cd]", ekString, "ab", "", "[cd]"},
      {"abc*", ekString, "ab", "", "c*"},
      {"ab*", ekCharsOnce, "a", "a", "b*"},
      {"a+b", ekCharsOneOrMore, "", "a", "b"},
      {"\\[b*", ekCharsOnce, "[", "[", "b*"},
      {"a\\[*", ekCharsOnce, "a", "a", "\\[*"},
      {"a\\*", ekString, "a*", "", ""},
      {"\\**", ekCharsZeroOrMore, "", "*", ""},
      {"\\x41", ekString, "A", "", ""},
      {"\\x41*", ekCharsZeroOrMore, "", "A", ""},
      {"\\x41B", ekString, "AB", "", ""},
      {"\\X7e", ekString, "~", "", ""},
      {"\\x4142", ekString, "A42", "", ""},
      {"\\n", ekString, "n", "", ""},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.expression);
    AnsiString e = c.expression, literal, chars;
    const int kind = ExtractExpressionItem(e, literal, chars);
    EXPECT_EQ(kind, c.kind);
    // A lone once-only character may fill both outputs, as "ab*" does. Rows of other kinds with an
    // empty literal leave that output unchecked.
    if (kind == ekString || !c.literal.empty()) {
      EXPECT_EQ(literal, c.literal);
    }
    if (kind != ekString) {
      EXPECT_EQ(chars, c.chars);
    }
    EXPECT_EQ(e, c.rest);
    EXPECT_LT(e.size(), std::string(c.expression).size());  // every call makes progress
  }
}

// An escape can swallow the closing bracket: in [a\] and [a\x4] the ] counts as part of the
// escape, so the class stays open.
TEST(ExpressionReader, RefusesMalformedExpressionsWithTheirTexts) {
  const struct { const char* expression; const char* message; } cases[] = {
      {"", "Empty expression."},
      {"[abc", "Expected ']'."},
      {"[a\\]", "Expected ']'."},
      {"[a\\x4]", "Expected ']'."},
      {"[]", "Error: Empty Interval."},
      {"[]*", "Error: Empty Interval."},
      {"\\", "Incomplete Escape sequence"},
      {"\\x", "Incomplete Escape sequence"},
      {"x\\", "Incomplete Escape sequence"},
      {"[ab\\", "Incomplete Escape sequence"},
      {"\\xZZ", "'0xZZ' is not a valid integer value"},
      {"\\x4G", "'0x4G' is not a valid integer value"},
      {"[\\xZZ]", "'0xZZ' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    AnsiString e = c.expression, literal, chars;
    try {
      ExtractExpressionItem(e, literal, chars);
      // Reached only when nothing was thrown. ADD_FAILURE records the row and lets the remaining
      // ones run.
      ADD_FAILURE() << "accepted";
    } catch (const EDarErivaDev& error) {
      EXPECT_EQ(error.Message, c.message);
    }
  }
}

// A backward range keeps just its first character, a dash at either end stands for itself, and a
// lone ^ negates nothing and so gives the full set. An escape may open a range: \x41-C is A to C.
TEST(ExpressionReader, ExpandsClassesWithRangesNegationAndClassWords) {
  EXPECT_EQ(ExpandCharClass("^"), Codes(1, 255));
  EXPECT_EQ(ExpandCharClass("z-a"), "z");
  EXPECT_EQ(ExpandCharClass("a-"), "a-");
  EXPECT_EQ(ExpandCharClass("-a"), "-a");
  EXPECT_EQ(ExpandCharClass("^%HIGH%"), Codes(1, 127));
  EXPECT_EQ(ExpandCharClass("%ALL%"), Codes(1, 255));
  EXPECT_EQ(ExpandCharClass("\\x41-C"), "ABC");
  EXPECT_THROW(ExpandCharClass(""), EDarErivaDev);
}

// In a list ".." is the range sign, so a plain dash must be escaped on the way into a class. In
// "A...Z" the first two dots make the range, the third is its end, and Z stands alone.
TEST(ExpressionReader, CharacterListsBecomeClasses) {
  EXPECT_EQ(CharListToClass("0..9"), "[0-9]");
  EXPECT_EQ(CharListToClass("a..z.."), "[a-z-]");
  EXPECT_EQ(CharListToClass("a-z"), "[a\\-z]");
  EXPECT_EQ(CharListToClass("A...Z"), "[A-.Z]");
  EXPECT_EQ(LiteralToExpression("a\\[*?+"), "a\\\\\\[\\*\\?\\+");
  EXPECT_EQ(UnescapeText("\\x41\\q\\\\"), "Aq\\");
}

// Offsets are added to the current index, 2 here: MOVE(-1) gives 1, EXIT(-2) gives 0, and a bare
// move stays at 2. One trailing semicolon is accepted, an empty part in the middle is not.
TEST(ActionLists, LastActionDecidesAndTargetsAreAbsolute) {
  const struct { const char* text; bool ok; int action; int target; } cases[] = {
      {"next;exit", true, saExit, 0},         {"MOVE(3);NEXT", true, saNext, 0},
      {"MOVE(-1)", true, saMove, 1},          {"EXIT(-2)", true, saExitTo, 0},
      {" move ", true, saMove, 2},            {"exit (+1)", true, saExitTo, 3},
      {"NEXT;", true, saNext, 0},             {"GOTO", false, 0, 0},
      {"Next(1)", false, 0, 0},               {"NEXT;;EXIT", false, 0, 0},
      {"MOVE;NEXT", false, 0, 0},             {"EXIT(x)", false, 0, 0},
      {"3", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int action = -1, target = -1;
    ASSERT_EQ(ParseActionList(c.text, 2, action, target), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(action, c.action);
    // The numeric order of the action constants decides which rows have their target compared.
    if (action >= saMove) {
      EXPECT_EQ(target, c.target);
    }
  }
}

// These throw, whereas "EXIT(x)" above merely returns false, so callers have two kinds of refusal
// to handle.
TEST(ActionLists, UnfinishedAndHugeOffsetsAreDefinitionErrors) {
  const struct { const char* text; const char* message; } cases[] = {
      {"EXIT(", "Range check error"},
      {"EXIT(-", "Range check error"},
      {"MOVE(12", "Range check error"},
      {"EXIT(99999999999)", "'99999999999' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    int action = 0, target = 0;
    try {
      ParseActionList(c.text, 0, action, target);
      ADD_FAILURE() << c.text;
    } catch (const EDarErivaDev& e) {
      EXPECT_EQ(e.Message, c.message) << c.text;
    }
  }
}

TEST(Colours, HexTriplesAndNames) {
  // Red sits in the lowest byte: rgb(255, 128, 0) is 0x0080FF.
  auto rgb = [](int r, int g, int b) { return static_cast<std::uint32_t>(r | g << 8 | b << 16); };
  // A bad hex pair counts as 0 and the others survive: #12ZZ56 gives 18, 0, 86. Names must match
  // exactly, blanks included.
  const struct { const char* text; std::uint32_t colour; } cases[] = {
      {"#ff8000", rgb(255, 128, 0)}, {"#FF8000", rgb(255, 128, 0)}, {"#12ZZ56", rgb(18, 0, 86)},
      {"blue violet", rgb(138, 43, 226)}, {"blueviolet", 0}, {"GREY", 0}, {"gray", rgb(128, 128, 128)},
      {"#FFF", 0}, {"orange", 0}, {"", 0}, {"white", rgb(255, 255, 255)}, {" white ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorFromText(c.text), c.colour) << c.text;
}

// One character that is not a digit, even a sign, turns the whole text into 0; only an all-digit
// text that is too large throws.
TEST(AttributeNumbers, DigitsOnlyAndOverflowIsAnError) {
  EXPECT_EQ(DigitsToNumber("007"), 7);
  EXPECT_EQ(DigitsToNumber("-5"), 0);
  EXPECT_EQ(DigitsToNumber("0x1F"), 0);
  EXPECT_EQ(DigitsToNumber("12a"), 0);
  EXPECT_EQ(DigitsToNumber("2147483647"), 2147483647);
  EXPECT_THROW(DigitsToNumber("2147483648"), EDarErivaDev);
  EXPECT_EQ(TrimControls(" True \t"), "True");
}

}  // namespace
