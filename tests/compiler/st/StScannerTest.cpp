/*
 * Feeds short Structured Text sources to the scanner and compares the tokens, comments, errors and
 * locations that come out with values worked out by hand. TokenLine renders a scan as one line for
 * the table tests, while ScanAll hands back the token records, the end token included, for the
 * tests that look at positions. Comments and errors are not tokens: they collect in the
 * ParserDriver passed to the scan, so tests that count them use a driver of their own. The last
 * test needs no scan and checks the location arithmetic directly.
 */
#include "StFrontEndSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace {

using stfront::ScanAll;
using stfront::TokenLine;

// One table row: a source and its expected rendering, "KIND:text" entries joined by one blank. The
// end token is not in that rendering. Names come out in upper case, keywords and literals as they
// were written.
struct ScanCase {
  const char* text;
  const char* tokens;
};

// Many rows pin where a token stops when a longer one fails. "1.5e" has no exponent digits, so the
// scanner falls back to the real 1.5 and starts a name at e; in "2#102" the digit 2 is not binary,
// so 2#10 ends and an integer 2 follows. A string left open ends with the line break, which stays
// in its text.
TEST(StScanner, CutsTextsIntoTheExpectedTokens) {
  const ScanCase cases[] = {
      {"if If IF", "IF:if IF:If IF:IF"},
      {"myVar", "IDENTIFIER:MYVAR"},
      {"END_IFX IF1 __x _", "IDENTIFIER:END_IFX IDENTIFIER:IF1 IDENTIFIER:__X IDENTIFIER:_"},
      // A number starts with a digit: an underscore starts a name, after a
      // dot and after a sign too.
      {"_1 _24V _1E3 1_ 1__0", "IDENTIFIER:_1 IDENTIFIER:_24V IDENTIFIER:_1E3 INTEGER_LITERAL:1_ INTEGER_LITERAL:1__0"},
      {"s._24V := -_1 + ._5", "IDENTIFIER:S DOT:. IDENTIFIER:_24V ASSIGN::= MINUS:- IDENTIFIER:_1 PLUS:+ DOT:. "
                              "IDENTIFIER:_5"},
      {"1.5e", "REAL_LITERAL:1.5 IDENTIFIER:E"},
      {"1E5", "REAL_LITERAL:1E5"},
      {"-16#10", "MINUS:- HEX_LITERAL:16#10"},
      {"2#102", "BIN_LITERAL:2#10 INTEGER_LITERAL:2"},
      {"16#", "INTEGER_LITERAL:16 INVALID_CHARACTER:#"},
      {"INT#16#FF", "TYPED_HEX_LITERAL:INT#16#FF"},
      {"INT#-16#FF", "TYPED_SIGNED_INTEGER_LITERAL:INT#-16 INVALID_CHARACTER:# IDENTIFIER:FF"},
      {"BYTE#-5", "IDENTIFIER:BYTE INVALID_CHARACTER:# SIGNED_INTEGER_LITERAL:-5"},
      {"REAL#5", "IDENTIFIER:REAL INVALID_CHARACTER:# INTEGER_LITERAL:5"},
      {"T#1h30m15s t#5ms10us", "DURATION_LITERAL:T#1h30m15s DURATION_LITERAL:t#5ms10us"},
      {"T#-5s", "DURATION_LITERAL:T#-5s"},
      {"TOD#12:30:00.5 D#2020/1/1 DT#2020-01-01-00:00:00",
       "DATE_TIME_LITERAL:TOD#12:30:00.5 DATE_TIME_LITERAL:D#2020/1/1 DATE_TIME_LITERAL:DT#2020-01-01-00:00:00"},
      {"BOOL#TRUE false", "BOOLEAN_LITERAL:BOOL#TRUE BOOLEAN_LITERAL:false"},
      {"'it$'s'", "STRING_LITERAL:'it$'s'"},
      {"'a''b'", "STRING_LITERAL:'a' STRING_LITERAL:'b'"},
      {"WSTRING#\"x\" WSTRING#'x'",
       "STRING_LITERAL:WSTRING#\"x\" IDENTIFIER:WSTRING INVALID_CHARACTER:# STRING_LITERAL:'x'"},
      {"CHAR#'a' CHAR#'$'' WCHAR#\"b\"", "CHAR_LITERAL:CHAR#'a' CHAR_LITERAL:CHAR#'$'' CHAR_LITERAL:WCHAR#\"b\""},
      {"CHAR#'ab'", "IDENTIFIER:CHAR INVALID_CHARACTER:# STRING_LITERAL:'ab'"},
      {"CHAR#'a", "CHAR_LITERAL:CHAR#'a"},
      {"x := 'ab\ncd';", "IDENTIFIER:X ASSIGN::= STRING_LITERAL:'ab\n IDENTIFIER:CD STRING_LITERAL:';"},
      {"(*a(*b*)c*) x", "IDENTIFIER:X"},
      {"(*a**)b*)", "IDENTIFIER:B STAR:* RIGHT_PAREN:)"},
      {"a.b x.1 x..y", "IDENTIFIER:A DOT:. IDENTIFIER:B IDENTIFIER:X REAL_LITERAL:.1 IDENTIFIER:X DOT_DOT:.. "
                       "IDENTIFIER:Y"},
      {"3.14.15 1. .5", "REAL_LITERAL:3.14 REAL_LITERAL:.15 REAL_LITERAL:1. REAL_LITERAL:.5"},
      {"{ % \x80", "INVALID_CHARACTER:{ INVALID_CHARACTER:% INVALID_CHARACTER:\x80"},
      {"x <= y ** 2 => a", "IDENTIFIER:X LESS_EQUAL:<= IDENTIFIER:Y POWER:** INTEGER_LITERAL:2 ARROW:=> IDENTIFIER:A"},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenLine(c.text), c.tokens) << c.text;
}

// A sign directly after an operand is the operator; elsewhere it belongs to
// the literal, and a decimal integer before ".." stays an integer.
TEST(StScanner, SignAfterAnOperandIsAnOperatorAndIntegersEndBeforeARange) {
  // Operands here are names, literals and closing brackets, so "3-4" gives 3, MINUS, 4, while
  // after "..", as in "-3..-1", the sign goes into the literal. "1..5" needs a look past the first
  // dot, because "1." alone is a real.
  const ScanCase cases[] = {
      {"y := x-1", "IDENTIFIER:Y ASSIGN::= IDENTIFIER:X MINUS:- INTEGER_LITERAL:1"},
      {"y := a+1.5", "IDENTIFIER:Y ASSIGN::= IDENTIFIER:A PLUS:+ REAL_LITERAL:1.5"},
      {"(a)-1 b[1]-2 3-4", "LEFT_PAREN:( IDENTIFIER:A RIGHT_PAREN:) MINUS:- INTEGER_LITERAL:1 IDENTIFIER:B "
                           "LEFT_BRACKET:[ INTEGER_LITERAL:1 RIGHT_BRACKET:] MINUS:- INTEGER_LITERAL:2 "
                           "INTEGER_LITERAL:3 MINUS:- INTEGER_LITERAL:4"},
      {"x := -1", "IDENTIFIER:X ASSIGN::= SIGNED_INTEGER_LITERAL:-1"},
      {"y := a * -1", "IDENTIFIER:Y ASSIGN::= IDENTIFIER:A STAR:* SIGNED_INTEGER_LITERAL:-1"},
      {"BY -1", "BY:BY SIGNED_INTEGER_LITERAL:-1"},
      {"f(a, -1)", "IDENTIFIER:F LEFT_PAREN:( IDENTIFIER:A COMMA:, SIGNED_INTEGER_LITERAL:-1 RIGHT_PAREN:)"},
      {"; -5:", "SEMICOLON:; SIGNED_INTEGER_LITERAL:-5 COLON::"},
      {"1..5", "INTEGER_LITERAL:1 DOT_DOT:.. INTEGER_LITERAL:5"},
      {"-3..-1", "SIGNED_INTEGER_LITERAL:-3 DOT_DOT:.. SIGNED_INTEGER_LITERAL:-1"},
      {"1 .. 5", "INTEGER_LITERAL:1 DOT_DOT:.. INTEGER_LITERAL:5"},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenLine(c.text), c.tokens) << c.text;
}

TEST(StScanner, CommentsGoToTheDriverWithTheirTexts) {
  struct Case {
    const char* text;
    std::vector<std::string> comments;
  } cases[] = {
      {"(*a(*b*)c*)", {"a(*bc"}},
      {"(*a*)(*b*)", {"a", "b"}},
      {"(*a/*b*)c", {"a/*b"}},
      {"/*a/*b*/c*/d", {"a/*bc"}},
      {"((*x*)", {"x"}},
      {"(*(*x*)*)", {"(*x"}},
      {"x // rest\ny", {"// rest"}},
  };
  for (const auto& c : cases) {
    // A new driver for each row keeps the comments and errors of one text out of the checks of the
    // next.
    stparser::ParserDriver driver("");
    ScanAll(driver, c.text);
    std::vector<std::string> texts;
    for (auto* comment : driver.Comments()) texts.push_back(comment->text);
    EXPECT_EQ(texts, c.comments) << c.text;
    EXPECT_TRUE(driver.Errors().empty()) << c.text;
  }
}

// END_OF_TEXT comes once and END_OF_INPUT on each of the further calls tried, so a caller may ask
// past the end. The comment is still recorded, without the star that could have begun its closer.
TEST(StScanner, UnclosedCommentIsReportedAndTheEndRepeats) {
  stparser::ParserDriver driver("");
  stparser::Tokenizer tokenizer(driver, "x (*x*");
  EXPECT_EQ(stfront::KindName(tokenizer.Lex().kind()), "IDENTIFIER");
  EXPECT_EQ(stfront::KindName(tokenizer.Lex().kind()), "END_OF_TEXT");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stfront::KindName(tokenizer.Lex().kind()), "END_OF_INPUT");
  // ASSERT rather than EXPECT: the next line indexes the list, which must not be empty.
  ASSERT_EQ(driver.Comments().size(), 1u);
  EXPECT_EQ(driver.Comments()[0]->text, "x");
  ASSERT_EQ(driver.Errors().size(), 1u);
  EXPECT_EQ(driver.Errors()[0]->code, 38304);
  EXPECT_TRUE(driver.Errors()[0]->detached);
}

TEST(StScanner, LocationsCountLinesColumnsAndOffsets) {
  stparser::ParserDriver driver("");
  auto tokens = ScanAll(driver, "a\nb");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1].location.begin.line, 2u);
  EXPECT_EQ(tokens[1].location.begin.column, 1u);
  EXPECT_EQ(tokens[1].location.end.column, 2u);
  EXPECT_EQ(tokens[1].location.begin.offset, 2u);

  // A tab counts as one column, with no tab stops. Positions start afresh with each scan, though
  // the driver is reused.
  tokens = ScanAll(driver, "\t\tx");
  EXPECT_EQ(tokens[0].location.begin.column, 3u);

  // A CR takes a column; a comment over lines moves the location past it.
  tokens = ScanAll(driver, "ab\r\n(* 1\n2 *) c (*x*\n)");
  EXPECT_EQ(tokens[0].location.end.column, 3u);
  EXPECT_EQ(tokens[1].location.begin.line, 3u);
  EXPECT_EQ(tokens[1].location.begin.column, 6u);
  // In "(*x*\n)" the line break parts the star from the parenthesis, so the comment never closes
  // and swallows the rest.
  EXPECT_EQ(tokens[2].kind, "END_OF_TEXT");

  tokens = ScanAll(driver, "");
  EXPECT_EQ(tokens[0].kind, "END_OF_TEXT");
  EXPECT_EQ(tokens[0].location.end.column, 1u);

  // A character the project's file held is one column in a literal, a
  // comment and outside them (said there by itself), its bytes one each in
  // the offsets.
  const std::string omega = "\x1a" "0003A9";
  // The scan before last left an unclosed comment's error in the other driver; this one starts
  // empty, so exactly one error can be expected below.
  stparser::ParserDriver kept("");
  tokens = ScanAll(kept, "w := \"" + omega + omega + "\"; (* " + omega + " *) x" + omega + " := '" + omega + "'; // " +
                             omega + "\n(* " + omega + "\n" + omega + " *) y");
  // Four tokens up to the first semicolon, four more up to the second, then Y and the end. The
  // character after x adds no token, just the error checked below.
  ASSERT_EQ(tokens.size(), 10u);
  EXPECT_EQ(tokens[2].location.begin.column, 6u);
  EXPECT_EQ(tokens[2].location.end.column, 10u);
  EXPECT_EQ(tokens[4].text, "X");
  EXPECT_EQ(tokens[4].location.begin.column, 20u);
  EXPECT_EQ(tokens[5].location.begin.column, 23u);  // :=, after the character outside a text
  EXPECT_EQ(tokens[6].location.begin.column, 26u);
  // Each kept character is 7 bytes but one column. Column 26 has 25 columns before it, four of
  // them such characters, so the offset is 25 + 4 * 6 = 49.
  EXPECT_EQ(tokens[6].location.begin.offset, 49u);
  EXPECT_EQ(tokens[8].text, "Y");
  EXPECT_EQ(tokens[8].location.begin.line, 3u);
  EXPECT_EQ(tokens[8].location.begin.column, 6u);
  ASSERT_EQ(kept.Errors().size(), 1u);
  EXPECT_EQ(kept.Errors()[0]->code, 38738);
  EXPECT_EQ(kept.Errors()[0]->location.begin.column, 21u);

  // Blanks at the end are the end's own location, not part of the last token.
  tokens = ScanAll(driver, "ab; \n  ");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[2].location.begin.line, 1u);
  EXPECT_EQ(tokens[2].location.begin.column, 4u);
  EXPECT_EQ(tokens[2].location.end.line, 2u);
  EXPECT_EQ(tokens[2].location.end.column, 3u);
  EXPECT_EQ(tokens[2].location.end.offset, 7u);

  // Line ends as CR LF with indents short and longer than a word, and runs
  // that go on past the indent: the token after is placed the same way.
  struct LineEnd {
    const char* text;
    std::uint32_t line, column, offset;
  };
  for (const LineEnd& c : {LineEnd{"a\r\nb", 2, 1, 3}, LineEnd{"a\r\n   b", 2, 4, 6},
                           LineEnd{"a\r\n            b", 2, 13, 15}, LineEnd{"a\r\n  \tb", 2, 4, 6},
                           LineEnd{"a\r\n \r\n  b", 3, 3, 8}, LineEnd{"a\r\n  \n b", 3, 2, 7}}) {
    tokens = ScanAll(driver, c.text);
    ASSERT_EQ(tokens.size(), 3u) << c.text;
    EXPECT_EQ(tokens[1].location.begin.line, c.line) << c.text;
    EXPECT_EQ(tokens[1].location.begin.column, c.column) << c.text;
    EXPECT_EQ(tokens[1].location.begin.offset, c.offset) << c.text;
    EXPECT_EQ(tokens[1].location.end.column, c.column + 1) << c.text;
  }
  // A line end at the very end goes to the end's location.
  tokens = ScanAll(driver, "a\r\n  ");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1].location.end.line, 2u);
  EXPECT_EQ(tokens[1].location.end.column, 3u);
  EXPECT_EQ(tokens[1].location.end.offset, 5u);
}

TEST(StScanner, AnyBytesGiveTokensNeverAFailure) {
  // The length is given because a plain C string would end at the NUL and lose the y.
  std::string text("x\0y", 3);
  EXPECT_EQ(TokenLine(text), std::string("IDENTIFIER:X INVALID_CHARACTER:") + '\0' + " IDENTIFIER:Y");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_NO_THROW(TokenLine(all + all));
  // The name must stay one token: a split would add a second kind name and make the line longer.
  EXPECT_EQ(TokenLine(std::string(100000, 'a')).size(), std::string("IDENTIFIER:").size() + 100000);
}

// Every byte value right after every prefix of a text that passes through most
// of the scanner's states: the scanner's tables must be read within their
// bounds whatever byte a state meets (sanitizer builds check the reads).
TEST(StScanner, EveryByteAfterEveryStateIsScannedWithinTheTables) {
  // Short pieces: each state is reached by a prefix of one of them.
  const char* const pieces[] = {
      "{IF x}", "x_1 := 16#FF_ff + 2#1010 - 8#17 * 1.5E-3;", "s := 'a$'b$N'; w := \"$0041\";",
      "t := T#1d2h_3m4s5ms;", "d := DATE#2024-01-31 ; tod := TOD#12:30:15.5;", "dt := DT#2024-01-31-12:30:00;",
      "b := INT#-5 (* c (* n *) *)", "/* c */ // c\n", "IF a <= b AND NOT c THEN RETURN; END_IF;",
      "arr[1..3] := x.y; %IX1.2 := TRUE;"};
  for (const std::string piece : pieces) {
    // k runs from the empty prefix to the whole piece, hence the <=.
    for (std::size_t k = 0; k <= piece.size(); ++k) {
      for (int c = 0; c < 256; ++c) {
        std::string text = piece.substr(0, k);
        text += static_cast<char>(c);
        // More bytes follow the tried one, so the state it leads to has to handle input too, not
        // just the end of the text.
        text += "\xff\x01z";
        ASSERT_NO_THROW(TokenLine(text)) << piece << " " << k << " " << c;
      }
    }
  }
}

TEST(StScanner, EndOfInputPositionsAndEdgesOfLocations) {
  ast::location l;
  l.end.column = 3;
  l.columns(-1);
  EXPECT_EQ(l.end.column, 2u);
  // The end column stops at 1: from 3, moving by -2 lands there exactly, and -3 or -5 would go
  // below it.
  for (int n : {-2, -3, -5}) {
    ast::location m;
    m.end.column = 3;
    m.columns(n);
    EXPECT_EQ(m.end.column, 1u) << n;
  }
  ast::location end(ast::position{nullptr, 4, 10, 57}, ast::position{nullptr, 4, 10, 57});
  // The begin is moved far away to show that EndLocation works from the end alone: 4:10 at offset
  // 57 gives the one column before it, 4:9 at offset 56.
  end.begin = {nullptr, 1, 1, 0};
  const ast::location last = stparser::ParserDriver::EndLocation(end);
  EXPECT_EQ(last.begin.line, 4u);
  EXPECT_EQ(last.begin.column, 9u);
  EXPECT_EQ(last.begin.offset, 56u);
  EXPECT_EQ(last.end.column, 10u);
  ast::location atLineStart(ast::position{nullptr, 2, 1, 8});
  // At column 1 there is no column to step back to, so the column stays while the offset still
  // goes from 8 to 7.
  EXPECT_EQ(stparser::ParserDriver::EndLocation(atLineStart).begin.column, 1u);
  EXPECT_EQ(stparser::ParserDriver::EndLocation(atLineStart).begin.offset, 7u);
}

}  // namespace
