/*
 * Loads small XML definitions into a TSFHighlighter, feeds it lines and compares the tokens with
 * "text:Attribute" strings that leave out the blanks. TokenizerTest cases share one definition,
 * while TokenizerRules cases load one made for the rule at hand. The highlighter carries a range
 * from line to line, so a multiline rule left open decides how the next line starts and the order
 * of reads matters.
 */
#include "highlighter/HighlighterTestSupport.h"

#include <gtest/gtest.h>

namespace {

using hl_test::Lang;
using hl_test::LoadXml;
using hl_test::Tokens;
using hl_test::Words;
using V = std::vector<std::string>;

// A doubled quote carries the quote string on, while the bar string uses a backslash. End='13' is
// matched as the text 13, not as a character code: "rem a 13 b" closes after the 13.
const char* kFixture =
    "<Language Name='Fix'>"
    "<Attribute Name='Directive' ForeCol='Green'/>"
    "<Symbols><Token Attribute='Keyword'>&lt;= :=</Token></Symbols>"
    "<Keyword>IF then</Keyword>"
    "<Comment Start='(*' End='*)' Multiline='true'/>"
    "<Comment Start='//'/>"
    "<String Start=\"'\" End=\"'\"/>"
    "<String Start='|' End='|' Escape='\\'/>"
    "<Token Start='begin' End='end' Attribute='Directive'/>"
    "<Token Start='rem' End='13' Attribute='Comment'/>"
    "<Token CharsStart='0..9' Content='0..9.' Attribute='Number'/>"
    "<Token Regex='#[0-9]+\\.[0-9]+' RegexMatch='complete' Attribute='Number'/>"
    "</Language>";

class TokenizerTest : public ::testing::Test {
 protected:
  TSFHighlighter h{nullptr};
  void SetUp() override { ASSERT_EQ(LoadXml(h, kFixture), ""); }
};

TEST_F(TokenizerTest, LinesBreakIntoTheLanguagesTokens) {
  // Without the C++ escapes the bar strings hold one, two and three backslashes: one escapes the
  // bar, two are an escaped backslash and let the bar close, the third of three escapes it again.
  // "blend" and "ending" do not close the begin rule, since its End must be a whole word. #12x
  // fails the complete match, so # stands alone and 12 is read afresh.
  const struct { const char* line; V words; } cases[] = {
      {"IF x then", {"IF:Keyword", "x:Identifier", "then:Keyword"}},
      {"if", {"if:Keyword"}},  // matched case-blind, handed back as written
      {"'it''s' x", {"'it''s':String", "x:Identifier"}},
      {"x = |a\\|b| + c", {"x:Identifier", "=:Symbol", "|a\\|b|:String", "+:Symbol", "c:Identifier"}},
      {"x = |a\\\\| + c", {"x:Identifier", "=:Symbol", "|a\\\\|:String", "+:Symbol", "c:Identifier"}},
      {"|a\\\\\\|b|", {"|a\\\\\\|b|:String"}},
      {"begin x blend ending end y", {"begin x blend ending end:Directive", "y:Identifier"}},
      {"<= <>", {"<=:Keyword", "<:Symbol", ">:Symbol"}},
      {"a := 3.14", {"a:Identifier", ":=:Keyword", "3.14:Number"}},
      {"x // rest (* not *)", {"x:Identifier", "// rest (* not *):Comment"}},
      {"rem a 13 b", {"rem a 13:Comment", "b:Identifier"}},
      {"#12x #1.5", {"#:Number", "12:Number", "x:Identifier", "#1.5:Number"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Words(h, c.line), c.words) << c.line;
}

TEST_F(TokenizerTest, EmptyLineIsOneEndOfLineToken) {
  h.SetLine("", 0);
  EXPECT_TRUE(h.GetEol());
  EXPECT_EQ(h.GetTokenPos(), 0);
  EXPECT_EQ(h.GetToken(), "");
  EXPECT_EQ(h.TokenNumber(), 1);
  // Code 0 ends a line wherever it stands.
  EXPECT_EQ(Tokens(h, std::string("a\0b", 3)), V{"a:Identifier"});
}

TEST_F(TokenizerTest, CommentsSpanLinesThroughTheRange) {
  const char* lines[] = {"a (* b", "c", "", "d *) e"};
  int ranges[4];
  std::vector<V> seen;
  h.ResetRange();
  for (int i = 0; i < 4; ++i) {
    seen.push_back(Words(h, lines[i]));
    // Read after the line is used up, this is where the next line starts. The empty line gives no
    // token but must keep the range, or "d *)" would not be comment.
    ranges[i] = h.GetRange();
  }
  EXPECT_EQ(seen[0], (V{"a:Identifier", "(* b:Comment"}));
  EXPECT_EQ(seen[1], V{"c:Comment"});
  EXPECT_EQ(seen[2], V{});
  EXPECT_EQ(seen[3], (V{"d *):Comment", "e:Identifier"}));
  EXPECT_NE(ranges[0], 0);
  EXPECT_EQ(ranges[3], 0);

  // The editor colours one edited line alone, from the range before it.
  h.SetRange(ranges[0]);
  EXPECT_EQ(Words(h, "changed"), V{"changed:Comment"});
  h.SetRange(0);
  EXPECT_EQ(Words(h, "changed"), V{"changed:Identifier"});
  h.SetRange(ranges[0]);
  h.ResetRange();
  EXPECT_EQ(Words(h, "c"), V{"c:Identifier"});
  h.SetRange(12345);  // no such rule
  EXPECT_EQ(h.GetRange(), 0);
}

TEST_F(TokenizerTest, DefaultAttributesAndTokenNumbers) {
  const char* names[] = {"Comment", "Identifier", "Keyword", "String", "Space", "Symbol"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.GetDefaultAttribute(i)->Name, names[i]);
  EXPECT_EQ(h.GetDefaultAttribute(-1), nullptr);
  EXPECT_EQ(h.GetDefaultAttribute(6), nullptr);

  TSFHighlighter p(nullptr);
  ASSERT_EQ(LoadXml(p, Lang("<Identifiers><Keyword TokPos='1'>end</Keyword></Identifiers>")), "");
  EXPECT_EQ(Words(p, "end end"), (V{"end:Keyword", "end:Identifier"}));
  // The leading blanks count as a token, so "end" is the second one and TokPos='1' no longer fits.
  EXPECT_EQ(Words(p, "  end"), V{"end:Identifier"});
}

TEST(TokenizerRules, ChainsAreBoundedAndTargetsOutOfRangeEndTheToken) {
  // The first three rows jump back to their own expression without reading anything, so only a
  // bound ends them; 'x*' takes both x's first. A target outside the chain ends the token with
  // what was read: MOVE(-5) after x leaves "#x". EXIT(1) ends it before the second expression can
  // take the y.
  const struct { const char* regex; const char* line; V words; } cases[] = {
      {"<Regex Text='x' IfFalse='MOVE(0)'/>", "#y", {"#:Number", "y:Identifier"}},
      {"<Regex Text='x?' IfTrue='MOVE(0)'/>", "#y", {"#:Number", "y:Identifier"}},
      {"<Regex Text='x*' IfTrue='MOVE(0)'/>", "#xxy", {"#xx:Number", "y:Identifier"}},
      {"<Regex Text='x' IfTrue='MOVE(-5)' IfFalse='EXIT(7)'/>", "#xy", {"#x:Number", "y:Identifier"}},
      {"<Regex Text='x' IfFalse='EXIT(7)'/>", "#y", {"#:Number", "y:Identifier"}},
      {"<Regex Text='x' IfTrue='EXIT(-1)'/>", "#xy", {"#x:Number", "y:Identifier"}},
      {"<Regex Text='x' IfFalse='EXIT(1)'/><Regex Text='y'/>", "#y", {"#:Number", "y:Identifier"}},
      {"<Regex Text='\\x00'/>", "#", {"#:Number"}},
      {"<Regex Text='[a-c]+' AtTrue='Keyword' AtFalse='String'/>", "#ab #", {"#ab:Keyword", "#:String"}},
  };
  for (const auto& c : cases) {
    TSFHighlighter h(nullptr);
    ASSERT_EQ(LoadXml(h, Lang(std::string("<Token Start='#' Attribute='Number'>") + c.regex + "</Token>")), "");
    EXPECT_EQ(Words(h, c.line), c.words) << c.regex;
  }
}

TEST(TokenizerRules, CompleteMatchRewindsToTheStart) {
  TSFHighlighter h(nullptr);
  // EXIT(-2) gives back what the chain has read: "!abd" passes a and b, fails on c and returns to
  // just after the !, leaving "abd" to be an identifier.
  ASSERT_EQ(LoadXml(h, Lang("<Token Regex='[0-9]+\\.[0-9]+' RegexMatch='COMPLETE' Attribute='Number'/>"
                            "<Token Start='!' Attribute='String'><Regex Text='a'/><Regex Text='b'/>"
                            "<Regex Text='c' IfFalse='EXIT(-2)'/></Token>")),
            "");
  EXPECT_EQ(Words(h, "12x 1.5"), (V{"1:Number", "2:Number", "x:Identifier", "1.5:Number"}));
  EXPECT_EQ(Words(h, "!abd !abc"), (V{"!:String", "abd:Identifier", "!abc:String"}));
}

TEST(TokenizerRules, ExpressionsWithoutAStartTakeTheirFirstItem) {
  // The first item, be it a class, a character or a set, says which characters start the rule.
  // Inside brackets + is an ordinary character, so "+a+b" is one token.
  const struct { const char* regex; const char* line; V words; } cases[] = {
      {"\\d+", "123x", {"123:Number", "x:Identifier"}},
      {"ab+", "abbbc", {"abbbc:Identifier"}},  // 'a' begins identifiers: only a lone "a" starts the rule
      {"%b+", "%bbb%c", {"%bbb:Number", "%:Number", "c:Identifier"}},
      {"[ab+]+", "+a+b- +", {"+a+b:Number", "-:Symbol", "+:Number"}},
  };
  for (const auto& c : cases) {
    TSFHighlighter h(nullptr);
    ASSERT_EQ(LoadXml(h, Lang(std::string("<Token Regex='") + c.regex + "' Attribute='Number'/>")), "") << c.regex;
    EXPECT_EQ(Words(h, c.line), c.words) << c.regex;
  }
}

TEST(TokenizerRules, ManySymbolsOfOneCharacterMatchLongestFirst) {
  TSFHighlighter h(nullptr);
  ASSERT_EQ(LoadXml(h, Lang("<Symbols><Token Attribute='Keyword'>&lt;a &lt;b &lt;c &lt;d &lt;e &lt;f &lt;g &lt;h "
                            "&lt;= &lt;&lt; &lt;&lt;&lt;</Token><Token Attribute='String' TokPos='1'>&lt;+</Token>"
                            "</Symbols>")),
            "");
  // TokPos='1' binds "<+" to the first position, so its second appearance splits into two symbols.
  // Four < are read as three and one, and "<A" meets "<a" without regard to case.
  EXPECT_EQ(Words(h, "<+ <<<< <A <+ <x"),
            (V{"<+:String", "<<<:Keyword", "<:Symbol", "<A:Keyword", "<:Symbol", "+:Symbol", "<:Symbol",
               "x:Identifier"}));
}

TEST(TokenizerRules, TokensWithoutAnAttributeArePlain) {
  TSFHighlighter h(nullptr);
  ASSERT_EQ(LoadXml(h, Lang("<Identifiers><NULL>nil</NULL></Identifiers><Symbols><Token>@@</Token></Symbols>"
                            "<Token Start='%%' End='%%'/>")),
            "");
  // A - stands for no attribute, kind -1, which must not be taken for the end of the line.
  EXPECT_EQ(Words(h, "nil @@ %%x%%"), (V{"nil:-", "@@:-", "%%x%%:-"}));
  h.SetLine("nil", 0);
  EXPECT_EQ(h.GetTokenKind(), -1);
  EXPECT_FALSE(h.GetEol());
}

TEST(TokenizerRules, EightBitCharactersOfTheDefinitionMeetThoseOfTheText) {
  TSFHighlighter h(nullptr);
  // "§" as escape, "é" in a keyword; "Ł" has no 8-bit form and arrives as '?'.
  ASSERT_EQ(LoadXml(h, Lang("<Identifiers CharsStart='a..z\xC3\xA9\xC5\x81' Content='a..z\xC3\xA9'/>"
                            "<Symbols><Token Attribute='Keyword'>\xC5\x81\xC5\x81</Token></Symbols>"
                            "<Keyword>caf\xC3\xA9</Keyword>"
                            "<String Start='|' End='|' Escape='\xC2\xA7'/>")),
            "");
  EXPECT_EQ(Words(h, "caf\xE9 |a\xA7|b| ??"), (V{"caf\xE9:Keyword", "|a\xA7|b|:String", "??:Keyword"}));
  // Nothing is compared: the loop shows that scanning comes to an end for each code from 1 to 255,
  // negative ones included where char is signed.
  for (int c = 1; c < 256; ++c) Tokens(h, std::string(3, static_cast<char>(c)));
}

TEST(TokenizerRules, LaterRuleWithTheSameStartWins) {
  TSFHighlighter h(nullptr);
  ASSERT_EQ(LoadXml(h, Lang("<Keyword>rem</Keyword><Token Start='rem' End='x' Attribute='Comment'/>"
                            "<Token Start='rem' End='y' Attribute='String'/>")),
            "");
  EXPECT_EQ(Words(h, "REM a x b y"), V{"REM a x b y:String"});
  EXPECT_EQ(Words(h, "remark"), V{"remark:Identifier"});
}

TEST(TokenizerRules, LongAndOpenLinesStillEnd) {
  TSFHighlighter h(nullptr);
  ASSERT_EQ(LoadXml(h, Lang("<Comment Start='{' End='}' Multiline='true'/>")), "");
  std::string line(1 << 20, 'a');
  line[5] = '{';
  h.SetLine(line, 0);
  int tokens = 0;
  // The cap keeps a scanner that stops advancing from hanging the test. The two tokens are the
  // five a's and the open comment.
  while (!h.GetEol() && tokens < 100) {
    EXPECT_GT(h.GetTokenLength(), 0);
    h.Next();
    ++tokens;
  }
  EXPECT_EQ(tokens, 2);
  // Nothing resets the range, so the comment opened in the long line runs on until "x}" closes it.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(Words(h, "x"), V{"x:Comment"});
  EXPECT_EQ(Words(h, "x}"), V{"x}:Comment"});
  EXPECT_EQ(Words(h, "x}"), (V{"x:Identifier", "}:Symbol"}));
}

}  // namespace
