// The language definitions the program ships: each loads, colours the lines
// its language is known for, and carries a sample that shows all of it.
#include "highlighter/HighlighterTestSupport.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "highlighter/SourceHighlighter.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace {

using hl_test::Words;
using V = std::vector<std::string>;

const std::string kShipped = ORV_TEST_DATA_DIR "/../../resources/highlighters/";

struct Line {
  const char* text;
  V words;
};

// Lines are fed in order with the range carried over, as the editor does.
void ExpectLines(const char* file, const std::vector<Line>& lines) {
  // A new highlighter for each file keeps the rules and range of one language out of the next. The
  // fatal check below leaves only this helper, and the calling test goes on.
  TSFHighlighter h(nullptr);
  ASSERT_EQ(h.LoadFromFile(FromOsPath(kShipped + file)), 0) << file;
  h.ResetRange();
  for (const Line& l : lines) EXPECT_EQ(Words(h, l.text), l.words) << file << ": " << l.text;
}

TEST(ShippedLanguages, StructuredText) {
  // The dollar sign escapes a quote in both kinds of string, and a doubled quote also carries the
  // string on. "1.5e" stops before the e because no digits follow, and "1..5" keeps its two dots
  // together as one symbol. INT in INT#5 stays a type, while T#1s is one number and a lone t is an
  // identifier.
  ExpectLines("shl_st.xml",
              {{"IF x > 16#FF THEN (* c *) s := 'it''s'; END_IF",
                {"IF:Keyword", "x:Identifier", ">:Symbol", "16#FF:Number", "THEN:Keyword", "(* c *):Comment",
                 "s:Identifier", ":=:Symbol", "'it''s':String", ";:Symbol", "END_IF:Keyword"}},
               {"if a then", {"if:Keyword", "a:Identifier", "then:Keyword"}},
               {"x := 1 (* open", {"x:Identifier", ":=:Symbol", "1:Number", "(* open:Comment"}},
               {"still *) y", {"still *):Comment", "y:Identifier"}},
               {"{IFDEF SIM} z", {"{IFDEF SIM}:Directive", "z:Identifier"}},
               {"a := 'x$'y' + \"w$\"v\"; // end",
                {"a:Identifier", ":=:Symbol", "'x$'y':String", "+:Symbol", "\"w$\"v\":String", ";:Symbol",
                 "// end:Comment"}},
               {"1_000 2#1010 1.5E3 1.5e 1..5",
                {"1_000:Number", "2#1010:Number", "1.5E3:Number", "1.5:Number", "e:Identifier", "1:Number",
                 "..:Symbol", "5:Number"}},
               {"INT#5 T#1s t#5ms D#2024-01-31 t", {"INT:Type", "#5:Number", "T#1s:Number", "t#5ms:Number",
                                                    "D#2024-01-31:Number", "t:Identifier"}},
               {"VAR b : BOOL; END_VAR", {"VAR:Keyword", "b:Identifier", "::Symbol", "BOOL:Type", ";:Symbol",
                                          "END_VAR:Keyword"}},
               {"s := 'open", {"s:Identifier", ":=:Symbol", "'open:String"}}});
}

TEST(ShippedLanguages, C) {
  // A # makes a directive only in the first column: after two blanks or inside the line it is a
  // plain symbol. An open comment goes before that, so the last row's leading # is still comment
  // text. Keywords keep their case, so "If" is an identifier.
  ExpectLines("shl_c.xml",
              {{"#include <x.h>", {"#include <x.h>:Preprocessor"}},
               {"a # b", {"a:Identifier", "#:Symbol", "b:Identifier"}},
               {"  #define X", {"#:Symbol", "define:Identifier", "X:Identifier"}},
               {"if (x) return; If", {"if:Keyword", "(:Symbol", "x:Identifier", "):Symbol", "return:Keyword",
                                      ";:Symbol", "If:Identifier"}},
               {"x = 0x1Fu + 017 + 1.5f - 1e-3 - 2;",
                {"x:Identifier", "=:Symbol", "0x1Fu:Number", "+:Symbol", "017:Number", "+:Symbol", "1.5f:Number",
                 "-:Symbol", "1e-3:Number", "-:Symbol", "2:Number", ";:Symbol"}},
               {"s = \"a\\\"b\"; c = '\\''; // end",
                {"s:Identifier", "=:Symbol", "\"a\\\"b\":String", ";:Symbol", "c:Identifier", "=:Symbol",
                 "'\\'':String", ";:Symbol", "// end:Comment"}},
               {"p(\"a\\\\\", '\\\\', x);", {"p:Identifier", "(:Symbol", "\"a\\\\\":String", ",:Symbol",
                                              "'\\\\':String", ",:Symbol", "x:Identifier", "):Symbol", ";:Symbol"}},
               {"a /* open", {"a:Identifier", "/* open:Comment"}},
               {"#not a directive */ b", {"#not a directive */:Comment", "b:Identifier"}}});
}

TEST(ShippedLanguages, Lua) {
  // The longer "--[[" must win over "--", or the comment would end with its line. "]]" closes only
  // what is open; in "a[b[1]]" it is two symbols.
  ExpectLines("SHL_LUA.XML",
              {{"local s = \"a\\\"b\" -- note",
                {"local:Keyword", "s:Identifier", "=:Symbol", "\"a\\\"b\":String", "-- note:Comment"}},
               {"p('a\\\\', \"b\") c", {"p:Identifier", "(:Symbol", "'a\\\\':String", ",:Symbol", "\"b\":String",
                                        "):Symbol", "c:Identifier"}},
               {"x = 1 --[[ open", {"x:Identifier", "=:Symbol", "1:Number", "--[[ open:Comment"}},
               {"still ]] y", {"still ]]:Comment", "y:Identifier"}},
               {"t = [[ long", {"t:Identifier", "=:Symbol", "[[ long:String"}},
               {"text ]] .. 'q\\'s'", {"text ]]:String", "..:Symbol", "'q\\'s':String"}},
               {"orv.log(0xFF, 1e-3) End", {"orv:Host", ".:Symbol", "log:Host", "(:Symbol", "0xFF:Number",
                                            ",:Symbol", "1e-3:Number", "):Symbol", "End:Identifier"}},
               {"a[b[1]] = nil", {"a:Identifier", "[:Symbol", "b:Identifier", "[:Symbol", "1:Number", "]:Symbol",
                                  "]:Symbol", "=:Symbol", "nil:Keyword"}}});
}

TEST(ShippedLanguages, DocumentationText) {
  // Position decides here: ".." opens a directive at the start of a line but gives two symbols
  // after "wait". A star followed by a blank, or with no closing star, is a symbol and not
  // emphasis.
  ExpectLines("shl_rst.xml",
              {{"Title", {"Title:Identifier"}},
               {"=====", {"=====:Section"}},
               {"a - b == c", {"a:Identifier", "-:Symbol", "b:Identifier", "==:Symbol", "c:Identifier"}},
               {".. note:: x", {".. note:: x:Directive"}},
               {"wait.. now", {"wait:Identifier", ".:Symbol", ".:Symbol", "now:Identifier"}},
               {"set ``Limit`` *low* **full**",
                {"set:Identifier", "``Limit``:Literal", "*low*:Emphasis", "**full**:Emphasis"}},
               {"* item *open", {"*:Symbol", "item:Identifier", "*:Symbol", "open:Identifier"}}});
}

// Every attribute a file gives a token appears in its own sample, so the
// sample shows all the file does.
std::set<std::string> NamedAttributes(xmlNodePtr node) {
  std::set<std::string> names;
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string label = reinterpret_cast<const char*>(node->name);
    for (xmlAttrPtr a = node->properties; a; a = a->next) {
      const std::string name = reinterpret_cast<const char*>(a->name);
      if (name == "Attribute" || name == "AtTrue" || (name == "Name" && label == "Attribute")) {
        // xmlNodeGetContent returns a copy that the caller owns, so it is freed once the set holds
        // its own string. The cast works because libxml2 attributes and nodes begin with the same
        // fields.
        xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        names.insert(reinterpret_cast<const char*>(v));
        xmlFree(v);
      }
    }
    // These labels name their own attribute: a Keyword element colours as Keyword with nothing
    // more said.
    if (label == "Keyword" || label == "Comment" || label == "String") names.insert(label);
    // The root's parent is the document, not an element, and its name may be null, which must not
    // reach std::string.
    const std::string parent = node->parent && node->parent->type == XML_ELEMENT_NODE
                                   ? reinterpret_cast<const char*>(node->parent->name)
                                   : "";
    // Inside Identifiers and Symbols the label itself is the attribute's name; Token is the
    // exception and takes it from its Attribute.
    if ((parent == "Identifiers" || parent == "Symbols") && label != "Token") names.insert(label);
    for (const std::string& n : NamedAttributes(node->children)) names.insert(n);
  }
  return names;
}

TEST(ShippedLanguages, EachSampleUsesEveryAttributeOfItsFile) {
  for (const char* file : {"shl_st.xml", "shl_c.xml", "SHL_LUA.XML", "shl_rst.xml"}) {
    TSFHighlighter h(nullptr);
    ASSERT_EQ(h.LoadFromFile(FromOsPath(kShipped + file)), 0) << file;
    const std::string sample = h.SampleSource();
    ASSERT_FALSE(sample.empty()) << file;
    std::set<std::string> used;
    h.ResetRange();
    std::size_t from = 0;
    // The <= lets a last line through even when it is empty: for "a\n", of size 2, the second pass
    // starts at 2, where substr is still valid, reads an empty line and moves on to 3.
    while (from <= sample.size()) {
      std::size_t end = sample.find('\n', from);
      if (end == std::string::npos) end = sample.size();
      // Token text may hold colons of its own, so the last one is the divider: ":=:Symbol" gives
      // Symbol.
      for (const std::string& t : hl_test::Tokens(h, sample.substr(from, end - from)))
        used.insert(t.substr(t.rfind(':') + 1));
      from = end + 1;
    }
    // The file is read a second time as plain XML, so the names expected do not come from the
    // highlighter under test. XML_PARSE_NONET forbids network access while parsing.
    xmlDocPtr doc = xmlReadFile((kShipped + file).c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    for (const std::string& name : NamedAttributes(xmlDocGetRootElement(doc)))
      EXPECT_TRUE(used.count(name)) << file << ": the sample shows no " << name;
    xmlFreeDoc(doc);
  }
}

TEST(ShippedLanguages, ALoadWithoutASampleKeepsThePreviousOne) {
  TSFHighlighter h(nullptr);
  ASSERT_EQ(h.LoadFromFile(FromOsPath(kShipped + "shl_st.xml")), 0);
  const std::string first = h.SampleSource();
  ASSERT_EQ(hl_test::LoadXml(h, hl_test::Lang("<Keyword>if</Keyword>")), "");
  EXPECT_EQ(h.SampleSource(), first);
  // Of two samples the last one counts, and the text on both sides of its child element is joined.
  ASSERT_EQ(hl_test::LoadXml(h, hl_test::Lang("<Sample>one</Sample><Sample>two<x/>three</Sample>")), "");
  EXPECT_EQ(h.SampleSource(), "twothree");
}

// ---- where definitions are found -------------------------------------------

class DefinitionFolders : public ::testing::Test {
 protected:
  std::filesystem::path root, tool, user, beside, cwd;
  std::filesystem::path startedIn;
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("orv_hl_order_" + std::to_string(::getpid()));
    tool = root / "tool";
    user = root / "user";
    cwd = root / "cwd";
    for (const auto& d : {tool, user / "highlighters", cwd}) std::filesystem::create_directories(d);
    beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "highlighters";
    // The folder beside the program is shared by every test process running at
    // once: each keeps to a file of its own and leaves the folder standing, so
    // one finishing cannot take it from under another.
    std::filesystem::create_directories(beside);
    kName = "shl_order_test_" + std::to_string(::getpid()) + ".xml";
    // The current folder belongs to the whole process, so the old one is kept before the change
    // for TearDown to restore.
    startedIn = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    ASSERT_EQ(GetAppPaths()->SetAppDataFolder(FromOsPath(user.string())), 0);
  }
  void TearDown() override {
    // The current folder is left first because remove_all deletes it with root. The tool folder
    // and the app paths outlive the fixture, so they are cleared for the tests that follow.
    std::filesystem::current_path(startedIn);
    SetHighlighterFolder("");
    ReleaseAppPaths();
    std::filesystem::remove(beside / kName);
    std::filesystem::remove_all(root);
  }
  static inline std::string kName;
  static void Put(const std::filesystem::path& folder, const std::string& keyword) {
    // The stream is a temporary, closed at the end of the statement, so the copy is complete
    // before anything loads it.
    std::ofstream(folder / kName) << "<Language><Keyword>" << keyword << "</Keyword></Language>";
  }
  // Which copy was read: the keyword it colours.
  static std::string Loaded() {
    // A new highlighter for each call, so no keyword of an earlier copy can answer. The bare name
    // makes the load search the folders, and an error comes back as its number in text.
    TSFHighlighter h(nullptr);
    const int r = h.LoadFromFile(kName);
    if (r) return std::to_string(r);
    for (const char* w : {"tool", "user", "beside", "here"})
      if (Words(h, w)[0] == std::string(w) + ":Keyword") return w;
    return "?";
  }
};

TEST_F(DefinitionFolders, ToolThenUserThenProgramFolderAndNeverTheCurrentOne) {
  Put(cwd, "here");
  // The one copy is in the current folder and the load still fails. From here copies are added
  // from the last folder searched to the first while the earlier ones stay, so each answer shows
  // which folder goes first.
  EXPECT_EQ(Loaded(), "15202");
  Put(beside, "beside");
  EXPECT_EQ(Loaded(), "beside");
  Put(user / "highlighters", "user");
  EXPECT_EQ(Loaded(), "user");
  SetHighlighterFolder(FromOsPath(tool.string()));
  EXPECT_EQ(Loaded(), "user");  // the tool folder holds no copy: the next one answers
  Put(tool, "tool");
  EXPECT_EQ(Loaded(), "tool");
  EXPECT_EQ(ResolveHighlighterFile(kName), FromOsPath((tool / kName).string()));
}

TEST_F(DefinitionFolders, ABrokenOverrideIsNamedByItsFullPath) {
  Put(beside, "beside");
  std::ofstream(user / "highlighters" / kName) << "<Language><Keyword>if</Keyword><Bogus/></Language>";
  SetMessageLanguage(1);
  AnsiString error;
  // A sound copy lies beside the program, yet the broken one found first is reported and not
  // passed over.
  EXPECT_EQ(CreateSourceHighlighter(kName, nullptr, error), nullptr);
  EXPECT_EQ(error, "Language definition " + FromOsPath((user / "highlighters" / kName).string()) + ": Unknown label <BOGUS>");
  std::ofstream(user / "highlighters" / kName) << "<Language";
  EXPECT_EQ(CreateSourceHighlighter(kName, nullptr, error), nullptr);
  EXPECT_NE(error.find(FromOsPath((user / "highlighters" / kName).string())), AnsiString::npos) << error;
}

TEST_F(DefinitionFolders, ABrokenCopyCostsTheColoursAndNamesItselfAndIsLeftAsItWas) {
  Put(beside, "beside");
  // Each word ends in the length so far, as in word0, word6, word12, so no two are the same up to
  // about 10 MB.
  const std::string bigWords = [] {
    std::string words;
    while (words.size() < (10u << 20)) words += "word" + std::to_string(words.size()) + " ";
    return words;
  }();
  // Each named by its path, and one that does not parse with where.
  const std::string noAccess = "Fail to access specified file ", damaged = " cannot be opened: ";
  // A row with no text expects the access message whole. Columns count from 1: the truncated row
  // is 69 bytes long, so its error lies at 70, just past the end, and the byte E9 follows 60
  // others, so it is at 61.
  const struct { const char* what; std::string bytes; std::string said; } cases[] = {
      {"empty", "", ""},
      {"not XML", "IF THEN ELSE", "it is not well-formed XML from line 1, column 1."},
      {"truncated", "<?xml version='1.0' encoding='utf-8'?><Language><Keyword>IF THEN</Key",
       "it is not well-formed XML from line 1, column 70."},
      {"not UTF-8", "<?xml version='1.0' encoding='utf-8'?><Language><Keyword>caf\xE9</Keyword></Language>",
       "it holds bytes that are not UTF-8 at line 1, column 61."},
      {"no Language", "<Languages><Keyword>IF</Keyword></Languages>", ""},
      {"10 MB, never closed", "<Language><Keyword>" + bigWords, "it is not well-formed XML from line 1, column "},
  };
  SetMessageLanguage(1);
  const std::string copy = (user / "highlighters" / kName).string();
  for (const auto& c : cases) {
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << c.bytes;
    AnsiString error;
    EXPECT_EQ(CreateSourceHighlighter(kName, nullptr, error), nullptr) << c.what;
    // The damaged rows are matched only at their start, as rfind with position 0 does, so what
    // follows the column may vary.
    if (c.said.empty())
      EXPECT_EQ(error, noAccess + FromOsPath(copy)) << c.what;
    else
      EXPECT_EQ(error.rfind("The file " + FromOsPath(copy) + damaged + c.said, 0), 0u) << c.what << ": " << error;
    EXPECT_EQ(std::filesystem::file_size(copy), c.bytes.size()) << c.what;
  }
}

}  // namespace
