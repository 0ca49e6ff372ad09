/*
 * Loads language definitions into a TSFHighlighter and checks what is accepted, what is refused
 * with which text, and what state remains afterwards. Definitions held in memory go through
 * LoadXml, which turns a thrown EDarErivaDev into its text, so an empty string means success. The
 * LanguageFileTest group works with real files, where LoadFromFile returns a number, 0 for
 * success, yet still throws for an error inside the definition. Its fixture owns a temporary
 * folder and clears the process-wide highlighter folder after each test.
 */
#include "highlighter/SourceHighlighter.h"
#include "highlighter/HighlighterTestSupport.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using hl_test::Lang;
using hl_test::LoadXml;

// Messages are compared in full, so rewording one in the loader means changing its row here.
// Unknown labels are reported in upper case, while an invalid attribute is reported with the label
// in mixed case. Nodes other than elements are examined too: a CDATA section is refused with an
// empty name, a processing instruction by its target. The "if" and "If" row clashes because case
// does not count by default. The last row has five tokens with Content, one more than fits.
TEST(LanguageLoader, EveryDefinitionErrorCarriesItsText) {
  const struct { std::string xml; const char* message; } cases[] = {
      {Lang("", "Version='1'"), "Invalid attribute 'Version' for label <Language>"},
      {Lang("<Texts/>"), "Unknown label <TEXTS>"},
      {Lang("<Tokens/>"), "Unknown label <TOKENS>"},
      {Lang("<Token Start='#' End='end;'/>"), "Bad Token delimiter: end; (must be identifier)"},
      {Lang("<Token CharsStart='[0-9]*' End='x'/>"), "Expression must be like: [list of chars]"},
      {Lang("<BLOCK/>"), "Unknown label <BLOCK>"},
      {Lang("<![CDATA[x]]>"), "Unknown label <>"},
      {Lang("<?pi x?>"), "Unknown label <PI>"},
      {Lang("<Token Attribute='Keyword'/>"), "Incomplete token definition: <TOKEN..."},
      {Lang("<String/>"), "Incomplete token definition: <STRING..."},
      {Lang("<Attribute Name='Keyword' Color='Red'/>"), "Invalid attribute 'Color' for label <Attribute>"},
      {Lang("<Identifiers CharsStart='a..z'/>"), "It must be indicated \"Content=\" in label <IDENTIFIERS ...>"},
      {Lang("<Identifiers Content='a..z'/>"), "It must be indicated \"CharsStart=\" in label <IDENTIFIERS ...>"},
      {Lang("<Identifiers CharsStart='a' Content='a' X='1'/>"), "Invalid attribute 'X' for label <Identifiers>"},
      {Lang("<Identifiers CharsStart='' Content='a'/>"), "Error: Empty Interval."},
      {Lang("<Identifiers CharsStart='%ALL%a' Content='a'/>"), "Parameter 'Start' must be like: '[A-Z]', in identifiers"},
      {Lang("<Identifiers CharsStart='a]b' Content='a'/>"), "Parameter 'Start' must be like: '[A-Z]', in identifiers"},
      {Lang("<Identifiers CharsStart='a' Content='a]b'/>"), "Parameter 'Content' must be like: '[A-Z]*', in identifiers"},
      {Lang("<Identifiers><foo>x</foo></Identifiers>"), "Invalid label \"FOO\", for label <IDENTIFIERS ...>"},
      {Lang("<Identifiers><Token>x</Token></Identifiers>"), "Attribute \"\" doesn't exist."},
      {Lang("<Identifiers><Token Attribute='NULL'>x</Token></Identifiers>"), "Attribute \"NULL\" doesn't exist."},
      {Lang("<Symbols><Token Attribute='Missing'>x</Token></Symbols>"), "Attribute \"Missing\" doesn't exist."},
      {Lang("<Identifiers><Keyword Attribute='Keyword'>x</Keyword></Identifiers>"),
       "Invalid attribute 'Attribute' for label <Keyword>"},
      {Lang("<Identifiers><Token Attribute='Keyword'>a b 9c d</Token></Identifiers>"),
       "Invalid character for identifier: 9c"},
      {Lang("<Keyword>9lives</Keyword>"), "Invalid character for identifier: 9lives"},
      {Lang("<Keyword>if</Keyword><keyword>If</keyword>"), "Identifier already exists: If"},
      {Lang("<Symbols><Symbol>&lt;= &lt;=</Symbol></Symbols>"), "Symbol already exists."},
      {Lang("<Symbols><Symbol TokPos='1'>&lt;=</Symbol><Symbol>&lt;=</Symbol></Symbols>"), "Symbol already exists."},
      {Lang("<Identifiers><Keyword TokPos='99999999999'>x</Keyword></Identifiers>"),
       "'99999999999' is not a valid integer value"},
      {Lang("<Token Start='a' CharsStart='b' End='c'/>"), "Cannot use 'Start' and 'CharsStart' simultaneously."},
      {Lang("<Comment End='*/'/>"), "It must be defined 'Start' or 'CharsStart' parameter."},
      {Lang("<Comment Start='' End='*/'/>"), "Parameter 'Start' can not be null"},
      {Lang("<Comment Start='...'/>"), "Expression must be like: [list of chars]"},
      {Lang("<Comment Start='/*' Foo='1'/>"), "Invalid attribute 'Foo' for label <Comment>"},
      {Lang("<Token Start='#' End='end-x'/>"), "Bad Token delimiter: end-x (must be identifier)"},
      {Lang("<Token Start='a+b' Content='x'/>"), "Bad Token delimiter: a+b (must be identifier)"},
      {Lang("<Token Start='#' End='\\'/>"), "Incomplete Escape sequence"},
      {Lang("<Token Start='#' End='\\x4'/>"), "Incomplete Escape sequence"},
      {Lang("<Token Start='#' End='\\xZZ'/>"), "'0xZZ' is not a valid integer value"},
      {Lang("<Token Start='#' Content='a]b'/>"), "Unsupported expression: [a]b]*"},
      {Lang("<Token Start='#' Content='x' Regex='y'/>"), "Invalid attribute 'Regex' for label <Token>"},
      {Lang("<Token Regex=''/>"), "Empty expression."},
      {Lang("<Token Regex='[0-9]*x'/>"), "Expression must be like: [list of chars]"},
      {Lang("<Token Start='#'><foo/></Token>"), "Invalid label \"FOO\" for <TOKEN ...>"},
      {Lang("<Token Start='#'><Regex Text='ab*'/></Token>"), "Unsupported expression: ab*"},
      {Lang("<Token Start='#'><Regex Text='a' Color='1'/></Token>"), "Invalid attribute 'Color' for label <Regex>"},
      {Lang("<Token Start='#'><Regex Text='a' IfTrue='JUMP'/></Token>"), "Syntax error on Parameter 'IfMarch': JUMP"},
      {Lang("<Token Start='#'><Regex Text='a' IfFalse='MOVE;NEXT'/></Token>"),
       "Syntax error on Parameter 'IfFail': MOVE;NEXT"},
      {Lang("<Token Start='#'><Regex Text='a' IfFalse='EXIT(x)'/></Token>"),
       "Syntax error on Parameter 'IfFail': EXIT(x)"},
      {Lang("<Token Start='#'><Regex Text='a' IfTrue='EXIT(99999999999)'/></Token>"),
       "'99999999999' is not a valid integer value"},
      {Lang("<Token Start='#'><Regex Text='\\xZZ'/></Token>"), "'0xZZ' is not a valid integer value"},
      {Lang("<Token Start='a' Content='x'/><Token Start='b' Content='x'/><Token Start='c' Content='x'/>"
            "<Token Start='d' Content='x'/><Token Start='e' Content='x'/>"),
       "Maximun numbers of tokens by Content Added."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // A fresh highlighter for each row keeps one refused definition from influencing the next.
    TSFHighlighter h(nullptr);
    EXPECT_EQ(LoadXml(h, c.xml), c.message);
  }
}

// These mark where the loader is lenient. An unknown attribute passes on Keyword and Symbols,
// though Identifiers refuses one, and AtTrue may name an attribute that does not exist. A Start of
// 99999999999 is literal text, so its size does not matter, unlike in TokPos. The last row has
// five start strings but only four with Content, so the Content limit is not reached.
TEST(LanguageLoader, OddButValidDefinitionsLoad) {
  const std::string cases[] = {
      Lang(""),
      "<Defs><x/><Language/></Defs>",
      Lang("<Completion><anything Foo='1'/></Completion><Text>stray</Text><!-- c -->"),
      Lang("<Keyword Foo='1'>a b</Keyword>"),
      Lang("<Attribute Name='NULL' ForeCol='Red'/>"),
      Lang("<Identifiers><NULL>x</NULL></Identifiers>"),
      Lang("<Symbols Foo='1'><Token>@@</Token></Symbols>"),
      Lang("<Comment Start='/*' End='*/' Attribute='Keyword'>text<Regex Text='x'/></Comment>"),
      Lang("<Token Start='#' Folding='true' End='x'/>"),
      Lang("<Token Start='99999999999' End='x'/>"),
      Lang("<Token Start='#'><Regex Text='  '/><!-- c --></Token>"),
      Lang("<Token Start='#'><Regex Text='a' AtTrue='Missing'/></Token>"),
      Lang("<Token Start='a' Content='x'/><Token Start='b' Content='x'/><Token Start='c' Content='x'/>"
           "<Token Start='d' Content='x'/><Comment Start='e'/>"),
  };
  for (const std::string& xml : cases) {
    TSFHighlighter h(nullptr);
    EXPECT_EQ(LoadXml(h, xml), "") << xml;
  }
}

// An Attribute element whose name matches a predefined one, whatever its case, changes that one; a
// new name is appended. With eight predefined attributes, Directive lands at index 8 and the
// nameless one at 9, ten in all. Root attribute names also ignore case, and the language name is
// trimmed.
TEST(LanguageLoader, RootSettingsAndAttributes) {
  TSFHighlighter h(nullptr);
  ASSERT_EQ(LoadXml(h, Lang("<Attribute Name='keyword' ForeCol='Red'/>"
                            "<Attribute Name='Directive' ForeCol='#008000' Bold='true' Italic='TRUE'/>"
                            "<Attribute Name='Space' Style='u' Bold='true'/>"
                            "<Attribute Name='Symbol' Style='BI'/>"
                            "<Attribute ForeCol='Red'/><Attribute BackCol=' white '/>"
                            "<Sample>x<!-- c -->y</Sample>",
                            "name='  C  ' Ext='c h' CaseSensitive=' true ' ColorBlock='Level'")),
            "");
  EXPECT_EQ(h.LanguageName(), "C");
  EXPECT_EQ(h.Extensions(), "c h");
  EXPECT_TRUE(h.CaseSensitive());
  EXPECT_EQ(h.ColorBlockMode(), 1);
  EXPECT_EQ(h.SampleSource(), "xy");
  ASSERT_EQ(h.AttrCount(), 10);
  EXPECT_EQ(h.Attr(atKeyword)->Name, "Keyword");
  // Red occupies the low byte, hence 0x0000FF. The value for #008000 looks the same in either byte
  // order because only green is set.
  EXPECT_EQ(h.Attr(atKeyword)->Foreground, 0x0000FFu);
  // The element gave only a colour, so the bold comes from the predefined attribute and must
  // survive the change.
  EXPECT_EQ(h.Attr(atKeyword)->Style, hsBold);
  EXPECT_EQ(h.AttributeIndex("Directive"), 8);
  EXPECT_EQ(h.Attr(8)->Foreground, 0x008000u);
  EXPECT_EQ(h.Attr(8)->Style, hsBold | hsItalic);
  // Style takes precedence over Bold='true' on the same element: only the underline is left. The
  // two-letter 'BI' below yields no style at all.
  EXPECT_EQ(h.Attr(atSpace)->Style, hsUnderline);
  EXPECT_EQ(h.Attr(atSymbol)->Style, 0);
  EXPECT_EQ(h.Attr(9)->Name, "");  // both nameless elements share one attribute
  // The blanks around ' white ' are removed before the colour lookup; ColorFromText itself returns
  // 0 for a padded name.
  EXPECT_EQ(h.Attr(9)->Background, 0xFFFFFFu);

  // A second load starts from the predefined attributes; the sample stays.
  ASSERT_EQ(LoadXml(h, Lang("")), "");
  EXPECT_EQ(h.AttrCount(), 8);
  EXPECT_FALSE(h.CaseSensitive());
  EXPECT_EQ(h.ColorBlockMode(), 0);
  EXPECT_EQ(h.SampleSource(), "xy");
}

// CharsStart is a character list, where only ".." makes a range. So 'a-z' means the three
// characters a, dash and z, and they come back unchanged.
TEST(LanguageLoader, IdentifierCharactersAndWordLists) {
  TSFHighlighter h(nullptr);
  ASSERT_EQ(LoadXml(h, Lang("<Identifiers CharsStart='%ALL%' Content='a'/>")), "");
  EXPECT_EQ(h.IdentifierStartChars().size(), 255u);

  ASSERT_EQ(LoadXml(h, Lang("<Identifiers CharsStart='a-z' Content='a..z'>"
                            "<Token Attribute='Keyword'>\"a b\" \"\" %pi</Token></Identifiers>")),
            "");
  EXPECT_EQ(h.IdentifierStartChars(), "a-z");
  // Quotes keep a blank inside one word, so "a b" is a single entry.
  EXPECT_EQ(h.IdentList(0).items.at(0).word, "a b");
  // The key for %pi has no percent sign and is in upper case, as case does not count in this
  // definition. Lookups have to form their key in the same way.
  EXPECT_EQ(h.IdentList(55).items.at(0).key, "PI");

  // Code 195 begins an identifier only where case does not count.
  EXPECT_EQ(LoadXml(h, Lang("<Keyword>\xC3\x83x</Keyword>")), "");
  // The XML holds code 195 as the two UTF-8 bytes C3 83, but the message carries the single byte
  // C3: the loader works on one byte per character. In the literal, the x after \xC3 is a separate
  // character, because x is no hex digit and ends the escape.
  EXPECT_EQ(LoadXml(h, Lang("<Keyword>\xC3\x83x</Keyword>", "CaseSensitive='true'")),
            "Invalid character for identifier: \xC3x");

  // Token positions: one word at 1 and at 2 is two entries.
  EXPECT_EQ(LoadXml(h, Lang("<Symbols><Symbol TokPos='1'>&lt;=</Symbol><Symbol TokPos='2'>&lt;=</Symbol>"
                            "</Symbols>")),
            "");
  // Different positions keep the two apart. A symbol with a position and the same one without
  // still clash, as the error table above shows.
  EXPECT_EQ(h.SymbolList().items.size(), 2u);
}

// A start expression must be a single set taken once, and it expands to one string per character:
// "." gives 255, [0-9] gives ten. A repeat sign, a literal in front or anything left over is
// refused. Lists such as "0..9" have to pass through CharListToClass first.
TEST(LanguageLoader, StartStringsAndDelimiters) {
  TSFHighlighter h(nullptr);
  // Literals beginning like an identifier must be identifiers to the end.
  for (const char* ok : {"//", "(*", "#if", "x_1"}) EXPECT_NO_THROW(h.CheckStartLiteral(ok)) << ok;
  for (const char* bad : {"end if", "end;", "a-b", "$$"}) EXPECT_THROW(h.CheckStartLiteral(bad), EDarErivaDev) << bad;
  EXPECT_EQ(h.ExpandStartExpression(".").size(), 255u);
  EXPECT_EQ(h.ExpandStartExpression(CharListToClass("0..9")).size(), 10u);
  EXPECT_EQ(h.ExpandStartExpression(CharListToClass("#%")), (std::vector<AnsiString>{"#", "%"}));
  EXPECT_THROW(h.ExpandStartExpression("[0-9]*"), EDarErivaDev);
  EXPECT_THROW(h.ExpandStartExpression("ab[0-9]"), EDarErivaDev);
  EXPECT_THROW(h.ExpandStartExpression(".x"), EDarErivaDev);
  // An empty keyword is refused before any list is chosen.
  try {
    // The call goes straight to AddIdentifier, so the message has to come from there and not from
    // the loader's splitting of words.
    h.AddIdentifier("", 0, 0);
    ADD_FAILURE();
  } catch (const EDarErivaDev& e) {
    EXPECT_EQ(e.Message, "Empty Identifier");
  }

  // The content slots count from zero again on every load.
  const std::string four = Lang("<Token Start='a' Content='x'/><Token Start='b' Content='x'/>"
                                "<Token Start='c' Content='x'/><Token Start='d' Content='x'/>");
  EXPECT_EQ(LoadXml(h, four), "");
  // Four contents fill every slot. If the count carried over, this second load would already fail
  // on its first token with the error for too many.
  EXPECT_EQ(LoadXml(h, four), "");
  EXPECT_EQ(h.ContentCount(), 4);
}

// A keyword list's text is what XML reads: around a comment, in a CDATA section.
TEST(LanguageLoader, KeywordTextIsTheElementsTextAsXmlReadsIt) {
  // The comment node leaves no gap behind: "if" and "then" join into the one keyword "ifthen", so
  // each alone remains an identifier. The upper and lower case element names are treated alike.
  TSFHighlighter h(nullptr);
  ASSERT_EQ(LoadXml(h, Lang("<!-- lead --><KEYWORD>if<!-- cut -->then</KEYWORD><keyword><![CDATA[else]]></keyword>")), "");
  EXPECT_EQ(hl_test::Words(h, "if then else ifthen"),
            (std::vector<std::string>{"if:Identifier", "then:Identifier", "else:Keyword", "ifthen:Keyword"}));
}

// The attribute, the keyword and the comment are all read before Bogus stops the load, yet none
// may remain. The count is back to the eight predefined attributes, "if" is a plain identifier and
// "//" a symbol. The object must stay usable after the throw, since the same highlighter then
// tokenizes a line.
TEST(LanguageLoader, AFailedLoadLeavesNothingHalfBuilt) {
  TSFHighlighter h(nullptr);
  EXPECT_EQ(LoadXml(h, Lang("<Attribute Name='Extra'/><Keyword>if</Keyword>"
                            "<Comment Start='//'/><Bogus/>")),
            "Unknown label <BOGUS>");
  EXPECT_EQ(h.AttrCount(), 8);
  EXPECT_EQ(hl_test::Words(h, "if // x"),
            (std::vector<std::string>{"if:Identifier", "//:Symbol", "x:Identifier"}));
}

// ---- files -----------------------------------------------------------------

class LanguageFileTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at once apart. Tests within one process reuse the
  // same path, which works because TearDown removes the folder each time.
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("orv_hl_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The folder setting outlives the test. Left in place, it would steer the lookup of bare names
    // in whatever test runs next.
    SetHighlighterFolder("");
    std::filesystem::remove_all(dir);
  }
  // Binary mode stores the bytes exactly as given. The stream is a temporary, so it is flushed and
  // closed at the end of its statement, before the returned path reaches the loader. The path goes
  // through FromOsPath because the loader takes its names in the program's own encoding.
  AnsiString Write(const std::string& name, const std::string& data) {
    std::ofstream(dir / name, std::ios::binary) << data;
    return FromOsPath((dir / name).string());
  }
};

// Three failures stay distinct: 15202 for a file that is not found, 43872 for bytes that do not
// parse, 15203 for XML with no Language element. The name Language is matched with case, so
// <language> is not found, but it may sit below the root. One highlighter serves all the calls, so
// a failed load must not spoil the next one.
TEST_F(LanguageFileTest, MissingMalformedAndLanguagelessFiles) {
  TSFHighlighter h(nullptr);
  EXPECT_EQ(h.LoadFromFile(FromOsPath((dir / "none.xml").string())), 15202);
  // Bytes that do not parse are named with where the file is damaged.
  EXPECT_EQ(h.LoadFromFile(Write("bad.xml", "<Language><x></Language>")), 43872);
  // The length is passed explicitly because the data begins with a zero byte; built from the
  // pointer alone, the string would be empty.
  EXPECT_EQ(h.LoadFromFile(Write("bytes.xml", std::string("\0\xff\x01", 3))), 43872);
  EXPECT_EQ(h.LoadFromFile(Write("other.xml", "<language><Keyword>if</Keyword></language>")), 15203);
  EXPECT_EQ(h.LoadFromFile(Write("nested.xml", "<Set><Language><Keyword>if</Keyword></Language></Set>")), 0);
  EXPECT_EQ(hl_test::Words(h, "if")[0], "if:Keyword");
  try {
    // An error inside a well-formed definition arrives as an exception, not as a number, so
    // callers need both checks.
    h.LoadFromFile(Write("error.xml", "<Language><Bogus/></Language>"));
    ADD_FAILURE();
  } catch (const EDarErivaDev& e) {
    EXPECT_EQ(e.Message, "Unknown label <BOGUS>");
  }
}

// The first document refers to a local file, the second nests entities ten to a level. From a0 =
// "lol", a1 would be 10 copies and a9 a thousand million, about 3 GB of text. Both a normal load
// and the answer for no Language pass. What counts is that the name stays short and that neither
// "root" nor "lol" has become a keyword.
TEST_F(LanguageFileTest, EntitiesAreNeitherFetchedNorExpanded) {
  const std::string external =
      "<?xml version='1.0'?><!DOCTYPE Language [<!ENTITY ext SYSTEM 'file:///etc/passwd'>]>"
      "<Language><Keyword>&ext; if</Keyword></Language>";
  std::string bomb = "<?xml version='1.0'?><!DOCTYPE Language [<!ENTITY a0 'lol'>";
  for (int i = 1; i < 10; ++i)
    bomb += "<!ENTITY a" + std::to_string(i) + " '" + std::string() + [&] {
      // Builds the value of level i as ten references to the level below; for i = 1 that is &a0;
      // ten times. The lambda is called on the spot, once per level.
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";";
      return s;
    }() + "'>";
  bomb += "]><Language Name='&a9;'><Keyword>&a9;</Keyword></Language>";
  const auto started = std::chrono::steady_clock::now();
  for (const std::string& xml : {external, bomb}) {
    TSFHighlighter h(nullptr);
    const int r = h.LoadFromFile(Write("entity.xml", xml));
    EXPECT_TRUE(r == 0 || r == 15203);
    EXPECT_LT(h.LanguageName().size(), 1000u);
    if (r == 0) {
      EXPECT_EQ(hl_test::Words(h, "root lol"), (std::vector<std::string>{"root:Identifier", "lol:Identifier"}));
    }
  }
  // The limit is generous for slow machines, while a full expansion would run far past it.
  // steady_clock is unaffected by changes to the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// At the first call the file lies in the current folder and is still reported as not found. Only
// naming that same folder through SetHighlighterFolder makes the bare name resolve.
TEST_F(LanguageFileTest, BareNamesAreFoundInTheToolFolderNeverInTheCurrentOne) {
  Write("shl_test.xml", "<Language><Keyword>if</Keyword></Language>");
  const auto cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process and is put back by hand below. The checks in
  // between are EXPECT, which carry on after a failure; an ASSERT would return early and skip the
  // restoring line.
  std::filesystem::current_path(dir);
  TSFHighlighter h(nullptr);
  EXPECT_EQ(h.LoadFromFile("shl_test.xml"), 15202);
  SetHighlighterFolder(FromOsPath(dir.string()));
  EXPECT_EQ(h.LoadFromFile("shl_test.xml"), 0);
  std::filesystem::current_path(cwd);

  // Beside the program, after the tool folder.
  SetHighlighterFolder(FromOsPath((dir / "empty").string()));
  const std::filesystem::path beside =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "highlighters";
  // Shared with other test processes running at once: a file of our own, and
  // the folder left standing.
  std::filesystem::create_directories(beside);
  const std::string name = "shl_beside_test_" + std::to_string(::getpid()) + ".xml";
  std::ofstream(beside / name) << "<Language><Keyword>when</Keyword></Language>";
  EXPECT_EQ(h.LoadFromFile(name), 0);
  EXPECT_EQ(hl_test::Words(h, "when")[0], "when:Keyword");
  std::filesystem::remove(beside / name);
}

// A missing file gives a null result with an empty error, so callers must test the pointer and not
// the text. A damaged or refused file gives null plus a text that names it.
TEST_F(LanguageFileTest, TheFactoryHandsOutOnlyUsableHighlighters) {
  AnsiString error;
  EXPECT_EQ(CreateSourceHighlighter(FromOsPath((dir / "none.xml").string()), nullptr, error), nullptr);
  EXPECT_EQ(error, "");
  EXPECT_EQ(CreateSourceHighlighter(Write("bad.xml", "<"), nullptr, error), nullptr);
  EXPECT_NE(error.find("bad.xml"), AnsiString::npos);
  const AnsiString err = Write("err.xml", "<Language><Bogus/></Language>");
  EXPECT_EQ(CreateSourceHighlighter(err, nullptr, error), nullptr);
  EXPECT_NE(error.find(err + ": Unknown label <BOGUS>"), AnsiString::npos) << error;
  EXPECT_NE(CreateSourceHighlighter(Write("ok.xml", "<Language/>"), nullptr, error), nullptr);
  // The call before last left a message in this variable, so an empty text here shows that success
  // clears it.
  EXPECT_EQ(error, "");
}

}  // namespace
