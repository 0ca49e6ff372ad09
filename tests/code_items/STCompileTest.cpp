#include "code_items/CodeItemsTestSupport.h"

#include "code_items/STCode.h"
#include "code_items/SymbolCache.h"
#include "compiler/st/ParserDriver.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <array>
#include <string>
#include <vector>

using namespace citest;

namespace {

class STCompileTest : public CodeItemsTest {
 protected:
  void SetUp() override {
    CodeItemsTest::SetUp();
    TIECResource* resource = NewProjectWithCurrentResource();
    TCustomXItem* programs = resource->FindDescendantOfType(11500);
    main = programs->CreateChild("Main", 11510, 0);
    TCustomXItem* listItem = main->FindChildOfType(10320);
    if (!listItem) listItem = main->CreateChild("Vars", 10320, 0);
    auto* list = dynamic_cast<TCustomVariables*>(listItem);
    list->Vars->AddVar("x", "", "", 0, 0x10, 2, "", "", "");
    body = dynamic_cast<TSTCode*>(main->CreateChild("Body", kSTCodeType, 0));
    ASSERT_NE(body, nullptr);
  }

  void AddCache() {
    auto* cache = dynamic_cast<TSymbolCache*>(CreateItemByType(kSymbolCacheType, "Symbol Cache", 0));
    main->InsertChild(cache);
    cache->SetSource(main, nullptr);
    cache->AddSymbols(main->FindChildOfType(10320));
  }

  AnsiString Compile(const AnsiString& text, int& id) {
    services.Compile.clear();
    return body->CompileBody(nullptr, text, id);
  }

  TCustomXItem* main = nullptr;
  TSTCode* body = nullptr;
};

TEST_F(STCompileTest, WithoutASymbolCacheNothingRuns) {
  int id = -1;
  EXPECT_EQ(Compile("x := 1;", id), "");
  EXPECT_EQ(id, 35227);
  EXPECT_EQ(body->GetDriver(), nullptr);
  EXPECT_TRUE(services.Compile.empty());
}

TEST_F(STCompileTest, CleanBodyGivesItsCText) {
  AddCache();
  int id = -1;
  const AnsiString c = Compile("x := 1;", id);
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(services.Compile.empty());
  EXPECT_FALSE(c.empty());
  stparser::ParserDriver* first = body->GetDriver();
  ASSERT_NE(first, nullptr);
  Compile("x := 2;", id);
  EXPECT_NE(body->GetDriver(), nullptr);
}

// A body's list of line marks is written over by each compile: a list that
// held a longer body's marks, or a failed compile's leftovers, shows only the
// marks of the body compiled last.
TEST_F(STCompileTest, LineMarksListIsReplacedOnEachCompile) {
  AddCache();
  const auto marks = [](const std::vector<TSourceLineMark>& list) {
    std::vector<std::array<int, 3>> out;
    for (const TSourceLineMark& m : list) out.push_back({m.outputLine, m.line, m.column});
    return out;
  };
  const AnsiString longer = "x := 1;\nx := 2;\nIF x > 1 THEN\n  x := 3;\nEND_IF;";
  const AnsiString shorter = "x := 4;";
  int id = -1;
  std::vector<TSourceLineMark> fresh;
  body->CompileBody(nullptr, longer, id, &fresh);
  const auto longMarks = marks(fresh);
  fresh.clear();
  body->CompileBody(nullptr, shorter, id, &fresh);
  const auto shortMarks = marks(fresh);
  ASSERT_GT(longMarks.size(), shortMarks.size());

  std::vector<TSourceLineMark> kept;
  for (const AnsiString* text : {&longer, &shorter, &longer, &shorter}) {
    body->CompileBody(nullptr, *text, id, &kept);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(marks(kept), text == &longer ? longMarks : shortMarks);
  }
  body->CompileBody(nullptr, "y := 1;", id, &kept);  // refused by the check
  EXPECT_TRUE(kept.empty());
}

TEST_F(STCompileTest, ErrorsBecomeCompileMessagesOfTheBody) {
  AddCache();
  // The check's errors stop before generating; syntax errors in the tree are
  // the generator's, which still hands over its text.
  struct Case {
    std::string text;
    bool noText;
    const char* what;
  } cases[] = {{"y := 1;", true, "undeclared name"},
               {std::string("x := 1;\0x := 2;", 15), false, "zero byte"},
               {"x := ;", false, "syntax"},
               {"IF x THEN x := 1;", false, "unclosed"}};
  for (const Case& c : cases) {
    int id = -1;
    const AnsiString text = Compile(c.text, id);
    if (c.noText) {
      EXPECT_EQ(text, "") << c.what;
    }
    EXPECT_EQ(id, 35135) << c.what;
    ASSERT_FALSE(services.Compile.empty()) << c.what;
    for (const CompileMessage& m : services.Compile) EXPECT_EQ(m.Item, body->Id) << c.what;
  }
  // A parse that gives up reports its errors instead of an empty POU.
  int id = -1;
  EXPECT_EQ(Compile("END_IF", id), "");
  EXPECT_EQ(id, 35135);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Id, 38312);
  Compile("y := 1;", id);
  EXPECT_EQ(services.Compile[0].Id, 38285);
  EXPECT_EQ(services.Compile[0].Text1, "1");
  EXPECT_EQ(services.Compile[0].Text2, "1");
}

}  // namespace

namespace {

TEST_F(STCompileTest, FunctionTextWrapsTheStatements) {
  AddCache();
  TFakeCompBlock block;
  block.Prototype = "void MAIN(MAIN_T* self)";
  body->SetCodeText("x := 1;");
  SetVarCodeWriters(nullptr, nullptr);
  ASSERT_EQ(body->GenerateCode(&block), 0);
  const AnsiString text = body->Texts.Generated;
  const std::vector<AnsiString> lines = SplitCodeLines(text);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "/*!@FUNC_DECL*/");
  EXPECT_EQ(lines[1], "void MAIN(MAIN_T* self)");
  EXPECT_EQ(lines[2], "{");
  EXPECT_EQ(lines[3], "/*!@STACK_VARS*/");
  EXPECT_EQ(lines.back(), "}");
  EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  // The C lines the body's marks name (the statement's, then the closing
  // brace that ends the body), which temporaries ahead must not move.
  const auto markedLines = [&](const std::vector<AnsiString>& c) {
    std::vector<AnsiString> named;
    for (const TSourceLineMark& mark : body->Texts.GeneratedLines)
      named.push_back(static_cast<std::size_t>(mark.outputLine) < c.size() ? c[mark.outputLine] : "(past the end)");
    return named;
  };
  const std::vector<AnsiString> bodyMarks = markedLines(lines);
  ASSERT_FALSE(bodyMarks.empty());
  ASSERT_EQ(body->GenerateCode(&block), 0);
  EXPECT_EQ(body->Texts.Generated, text);

  // VAR_TEMP variables: every declaration, then every initialisation.
  auto* list = dynamic_cast<TCustomVariables*>(main->FindChildOfType(10320));
  list->Vars->AddVar("a", "", "", 0, 0x20, 2, "", "", "");
  list->Vars->AddVar("b", "", "", 0x1, 0x20, 2, "", "", "");
  block.VarList = list;
  ASSERT_EQ(body->GenerateCode(&block), 38272);  // no writers yet
  EXPECT_EQ(body->Texts.Generated.find("/*!@FUNC_DECL*/"), AnsiString::npos);
  SetVarCodeWriters([](const TVarRecord& v, int& e) { e = 0; return v.IsConstant() ? AnsiString() : "decl " + v.GetName(); },
                    [](const TVarRecord& v, int& e) { e = 0; return v.IsConstant() ? AnsiString() : "init " + v.GetName(); });
  ASSERT_EQ(body->GenerateCode(&block), 0);
  const std::vector<AnsiString> withTemps = SplitCodeLines(body->Texts.Generated);
  ASSERT_GE(withTemps.size(), 8u);
  EXPECT_EQ((std::vector<AnsiString>(withTemps.begin() + 4, withTemps.begin() + 8)),
            (std::vector<AnsiString>{"decl a", "", "init a", ""}));

  // The run-time writers end their texts with LF and start an array in
  // several lines: the statement's marks still name its own line of the C,
  // which a C compiler's message is mapped back through, and the text keeps
  // the form that spares it being split and joined again.
  SetVarCodeWriters([](const TVarRecord& v, int& e) { e = 0; return "decl " + v.GetName() + "\n"; },
                    [](const TVarRecord& v, int& e) { e = 0; return "init " + v.GetName() + "\n  loop\n"; });
  ASSERT_EQ(body->GenerateCode(&block), 0);
  EXPECT_EQ(markedLines(SplitCodeLines(body->Texts.Generated)), bodyMarks);
  EXPECT_NE(body->Texts.GeneratedMarkerAt, AnsiString::npos);

  SetVarCodeWriters([](const TVarRecord&, int& e) { e = 35220; return AnsiString(); },
                    [](const TVarRecord&, int& e) { e = 0; return AnsiString("init"); });
  EXPECT_EQ(body->GenerateCode(&block), 35220);
  EXPECT_EQ(body->Texts.Generated.find("/*!@STACK_VARS*/"), AnsiString::npos);
  EXPECT_FALSE(body->Texts.Generated.empty());
  SetVarCodeWriters(nullptr, nullptr);
}

}  // namespace
