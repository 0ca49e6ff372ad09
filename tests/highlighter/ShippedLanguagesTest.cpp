// The language definitions the program ships: each loads, colours the lines
// its language is known for, and carries a sample that shows all of it.
#include "highlighter/HighlighterTestSupport.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "highlighter/SourceHighlighter.h"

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
  TSFHighlighter h(nullptr);
  ASSERT_EQ(h.LoadFromFile(kShipped + file), 0) << file;
  h.ResetRange();
  for (const Line& l : lines) EXPECT_EQ(Words(h, l.text), l.words) << file << ": " << l.text;
}

TEST(ShippedLanguages, StructuredText) {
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

// ---- where definitions are found -------------------------------------------

class DefinitionFolders : public ::testing::Test {
 protected:
  std::filesystem::path root, tool, user, beside, cwd;
  bool madeBeside = false;
  std::filesystem::path startedIn;
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("orv_hl_order_" + std::to_string(::getpid()));
    tool = root / "tool";
    user = root / "user";
    cwd = root / "cwd";
    for (const auto& d : {tool, user / "highlighters", cwd}) std::filesystem::create_directories(d);
    beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "highlighters";
    madeBeside = std::filesystem::create_directories(beside);
    startedIn = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    ASSERT_EQ(GetAppPaths()->SetAppDataFolder(user.string()), 0);
  }
  void TearDown() override {
    std::filesystem::current_path(startedIn);
    SetHighlighterFolder("");
    ReleaseAppPaths();
    std::filesystem::remove(beside / kName);
    if (madeBeside) std::filesystem::remove(beside);
    std::filesystem::remove_all(root);
  }
  static constexpr const char* kName = "shl_order_test.xml";
  static void Put(const std::filesystem::path& folder, const std::string& keyword) {
    std::ofstream(folder / kName) << "<Language><Keyword>" << keyword << "</Keyword></Language>";
  }
  // Which copy was read: the keyword it colours.
  static std::string Loaded() {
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
  EXPECT_EQ(Loaded(), "15202");
  Put(beside, "beside");
  EXPECT_EQ(Loaded(), "beside");
  Put(user / "highlighters", "user");
  EXPECT_EQ(Loaded(), "user");
  SetHighlighterFolder(tool.string());
  EXPECT_EQ(Loaded(), "user");  // the tool folder holds no copy: the next one answers
  Put(tool, "tool");
  EXPECT_EQ(Loaded(), "tool");
  EXPECT_EQ(ResolveHighlighterFile(kName), (tool / kName).string());
}

TEST_F(DefinitionFolders, ABrokenOverrideIsNamedByItsFullPath) {
  Put(beside, "beside");
  std::ofstream(user / "highlighters" / kName) << "<Language><Keyword>if</Keyword><Bogus/></Language>";
  SetMessageLanguage(1);
  AnsiString error;
  EXPECT_EQ(CreateSourceHighlighter(kName, nullptr, error), nullptr);
  EXPECT_EQ(error, "Language definition " + (user / "highlighters" / kName).string() + ": Unknown label <BOGUS>");
  std::ofstream(user / "highlighters" / kName) << "<Language";
  EXPECT_EQ(CreateSourceHighlighter(kName, nullptr, error), nullptr);
  EXPECT_NE(error.find((user / "highlighters" / kName).string()), AnsiString::npos) << error;
}

}  // namespace
