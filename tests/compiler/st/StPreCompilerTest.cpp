#include "compiler/st/STPreCompiler.h"
#include "model/AppItemServices.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <map>
#include <random>

namespace {

struct RecordedMessage {
  int id;
  AnsiString text, column, line;
  int kind;
};

class PreCompilerServices : public IAppItemServices {
 public:
  TCustomXItem* programs = nullptr;
  std::vector<RecordedMessage> messages;
  TCustomXItem* GetCurrentPrograms() override { return programs; }
  void AddCompileMessage(ItemId, int id, const AnsiString& t1, const AnsiString& t2, const AnsiString& t3,
                         int kind) override {
    messages.push_back({id, t1, t2, t3, kind});
  }
};

class StPreCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAppItemServices(&services); }
  void TearDown() override {
    SetAppItemServices(nullptr);
    TSTPreCompiler::SetEnvVarsReader(nullptr);
    TSTPreCompiler::FreeInstance();
  }
  PreCompilerServices services;
};

// An item with a name and nothing else.
class NamedItem : public TCustomXItem {
 public:
  explicit NamedItem(const char* name) : TCustomXItem(name, 1, 32) {}
  void ResetDefaults(int) override {}
};

std::vector<std::string> LineEnds() { return {"\r\n", "\n", "\r"}; }

std::string Lines(std::initializer_list<const char*> lines, const std::string& eol) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + eol;
  return s;
}

TEST_F(StPreCompilerTest, DefinesComeFromTheContainerTheDeviceAndItsName) {
  NamedItem programs("programs"), device("PLC1");
  std::map<const TCustomXItem*, AnsiString> env{{&programs, "SIM"}, {&device, "FAST, DEBUG"}};
  TSTPreCompiler::SetEnvVarsReader([&](const TCustomXItem* item) { return env[item]; });
  TSTPreCompiler* pc = TSTPreCompiler::Instance();

  EXPECT_EQ(pc->LoadDefines(&device), 35020);
  services.programs = &programs;
  EXPECT_EQ(pc->LoadDefines(nullptr), 35023);
  EXPECT_TRUE(pc->Defines().empty()) << "failures leave the defines as they were";
  const unsigned before = TSTPreCompiler::DefinesGeneration();
  EXPECT_EQ(pc->LoadDefines(&device), 0);
  EXPECT_NE(TSTPreCompiler::DefinesGeneration(), before);
  EXPECT_EQ(pc->Defines(), (std::vector<AnsiString>{"SIM", "FAST", "DEBUG", "PLC1"}));

  NamedItem d("D");
  env[&programs] = "A,,B";
  EXPECT_EQ(pc->LoadDefines(&d), 0);
  EXPECT_EQ(pc->Defines(), (std::vector<AnsiString>{"A", "", "B", "D"}));
  pc->SetDefines("Sim \"x y\"");
  EXPECT_TRUE(pc->IsDefined("sim"));
  EXPECT_TRUE(pc->IsDefined("X Y"));
  EXPECT_FALSE(pc->IsDefined(" SIM"));
}

TEST_F(StPreCompilerTest, ConditionalSectionsBlankOnlyWhatTheyTakeOut) {
  struct Case {
    const char* defines;
    std::initializer_list<const char*> in;
    std::initializer_list<const char*> out;
  } cases[] = {
      {"A", {"a;", "{IFDEF A}", "x := 1;", "{ENDIF}", "b;"}, {"a;", "         ", "x := 1;", "       ", "b;"}},
      {"", {"a;", "{IFDEF A}", "x := 1;", "{ENDIF}", "b;"}, {"a;", "         ", "       ", "       ", "b;"}},
      {"", {"{IFNDEF A}", "x := 1;", "{ENDIF}"}, {"          ", "x := 1;", "       "}},
      {"A", {"{IFDEF A} x := 1; {ENDIF} y;"}, {"          x := 1;         y;"}},
      {"", {"{IFDEF A} x := 1; {ENDIF} y;"}, {"                          y;"}},
      {"a", {"{IfDef a}x;{endif}"}, {"         x;       "}},
      {"", {"{ X}{}{X}{IFDEFX}{A B}"}, {"      {X}{IFDEFX}{A B}"}},
      {"", {"s := '{IFDEF A}'; t := \"{ENDIF}\";"}, {"s := '{IFDEF A}'; t := \"{ENDIF}\";"}},
      {"", {"{IFDEF A}", "{IFDEF B} x; {ENDIF}", "{ENDIF} y;"}, {"         ", "                    ", "        y;"}},
      {"A", {"{IFDEF A}", "{IFDEF B} x; {ENDIF}", "{ENDIF} y;"}, {"         ", "                    ", "        y;"}},
      {"A", {"{IFDEF", "A} x; {ENDIF}"}, {"      ", "   x;        "}},
  };
  for (const auto& eol : LineEnds())
    for (const auto& c : cases) {
      TSTPreCompiler* pc = TSTPreCompiler::Instance();
      pc->SetDefines(c.defines);
      int line = -1, error = -1;
      const std::string in = Lines(c.in, eol);
      EXPECT_EQ(pc->ProcessConditionals(in, line, error), Lines(c.out, eol)) << in;
      EXPECT_EQ(error, 0) << in;
      EXPECT_EQ(pc->Count(), 0);
    }
}

TEST_F(StPreCompilerTest, UnbalancedDirectivesReportTheirLine) {
  TSTPreCompiler* pc = TSTPreCompiler::Instance();
  struct Case {
    const char* text;
    int line;
    const char* out;
  } cases[] = {
      {"x;\n{ENDIF}\ny;", 2, "x;\n       \ny;"},
      {"{IFDEF A}\n{IFDEF B}\nx;\n{ENDIF}", 1, "         \n         \nx;\n       "},
  };
  for (const auto& c : cases) {
    int line = 0, error = 0;
    EXPECT_EQ(pc->ProcessConditionals(c.text, line, error), c.out);
    EXPECT_EQ(error, 35283) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
  // A lone CR is no line break.
  int line = 0, error = 0;
  pc->ProcessConditionals("x;\r{ENDIF}", line, error);
  EXPECT_EQ(line, 1);
}

TEST_F(StPreCompilerTest, MessageDirectivesAreReportedAndBlanked) {
  TSTPreCompiler* pc = TSTPreCompiler::Instance();
  int error = -1, line = -1;
  std::string text = "a;\n{WARNING 'check'} b;\n{error 'x'}\n{MESSAGE}\r\n{Message\n'two\nlines' }";
  std::string out = pc->ProcessMessages(7, text, error, line);
  EXPECT_EQ(out, "a;\n                  b;\n           \n         \r\n        \n    \n        ");
  EXPECT_EQ(error, 35135);
  ASSERT_EQ(services.messages.size(), 4u);
  EXPECT_EQ(services.messages[0].kind, 1);
  EXPECT_EQ(services.messages[0].text, "check");
  EXPECT_EQ(services.messages[0].line, "2");
  EXPECT_EQ(services.messages[1].id, 35135);
  EXPECT_EQ(services.messages[1].kind, 0);
  EXPECT_EQ(services.messages[2].kind, 2);
  EXPECT_EQ(services.messages[3].text, "two\nlines");
  EXPECT_EQ(services.messages[3].line, "7");

  for (const char* bad : {"{X}", "{ERR}", "{MESSAGE'x'}"}) {
    services.messages.clear();
    const std::string t = std::string("x;\n") + bad + " {WARNING 'later'}";
    EXPECT_EQ(pc->ProcessMessages(1, t, error, line), t) << bad;
    EXPECT_EQ(error, 35282) << bad;
    EXPECT_EQ(line, 2) << bad;
    EXPECT_TRUE(services.messages.empty());
  }
  // Lines end at line feeds only: after lone CRs every directive is on line 1.
  services.messages.clear();
  EXPECT_EQ(pc->ProcessMessages(1, "a;\r{WARNING 'w'}\rb;", error, line), "a;\r             \rb;");
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].line, "1");

  const std::string untouched = "{MESSAGE ''} s := '{WARNING ''x''}';";
  EXPECT_EQ(pc->ProcessMessages(1, untouched, error, line), untouched);
  EXPECT_EQ(error, 0);
}

TEST_F(StPreCompilerTest, ScansStayLinearOnLongBraceRuns) {
  TSTPreCompiler* pc = TSTPreCompiler::Instance();
  const std::string blanks = "{" + std::string(10000, ' ') + "x y";
  int line = 0, error = 0;
  EXPECT_EQ(pc->ProcessConditionals(blanks, line, error), blanks);
  EXPECT_EQ(pc->ProcessMessages(1, blanks, error, line), blanks);
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "{IFDEF A}\n";
  for (int i = 0; i < 10000; ++i) many += "{ENDIF}";
  const std::string out = pc->ProcessConditionals(many, line, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(out.size(), many.size());
  EXPECT_EQ(out.find_first_not_of(" \n"), std::string::npos);
  const std::string braces(200000, '{');
  EXPECT_EQ(pc->ProcessMessages(1, braces, error, line), braces);
}

// The linear scans accept what the directive patterns match, with the same
// groups, on a table and on generated texts.
TEST_F(StPreCompilerTest, ScansAgreeWithThePatterns) {
  const boost::regex conditional("\\{\\s*(ifdef|ifndef|endif)?((\\s+([^}\\s]+))|(\\s*))\\s*\\}",
                                 boost::regex::perl | boost::regex::icase);
  const boost::regex message("\\{\\s*([^\\s]+)(\\s+((')([^']+)('))\\s*|\\s*)\\}", boost::regex::perl | boost::regex::icase);
  std::vector<std::string> texts = {"{IFDEF A}", "{ifdef}", "{ ENDIFX}", "{IFDEFX}", "{ X}", "{X}", "{A B}", "{}",
                                    "{  }", "{ENDIF \t}", "{{IFDEF A}", "{X}}", "{MESSAGE 'a' }", "{W\n'x\ny'\n}",
                                    "{ERROR '}'}", "{{{}", "{ { x }", "{ifndef\tB }"};
  std::mt19937 random(12345);
  const char alphabet[] = {'{', '}', ' ', '\t', '\n', '\r', '\'', 'i', 'f', 'd', 'e', 'n', 'I', 'F', 'D', 'E', 'N', 'x'};
  for (int i = 0; i < 10000; ++i) {
    std::string t;
    const int length = 1 + static_cast<int>(random() % 16);
    for (int k = 0; k < length; ++k) t += alphabet[random() % sizeof alphabet];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    boost::smatch r;
    TDirectiveMatch m;
    const bool rc = boost::regex_search(t, r, conditional);
    ASSERT_EQ(FindConditionalDirective(t, 0, m, false), rc) << t;
    if (rc) {
      EXPECT_EQ(m.Begin, static_cast<std::size_t>(r.position(std::size_t{0}))) << t;
      EXPECT_EQ(m.End, static_cast<std::size_t>(r.position(std::size_t{0}) + r.length(0))) << t;
      EXPECT_EQ(m.Word, UpperCase(r[1].str())) << t;
      EXPECT_EQ(m.Symbol, r[4].str()) << t;
    }
    const bool rm = boost::regex_search(t, r, message);
    ASSERT_EQ(FindMessageDirective(t, 0, m, false), rm) << t;
    if (rm) {
      EXPECT_EQ(m.Begin, static_cast<std::size_t>(r.position(std::size_t{0}))) << t;
      EXPECT_EQ(m.End, static_cast<std::size_t>(r.position(std::size_t{0}) + r.length(0))) << t;
      EXPECT_EQ(m.Word, r[1].str()) << t;
      EXPECT_EQ(m.Symbol, r[5].str()) << t;
    }
  }
}

TEST_F(StPreCompilerTest, DirectiveRecordsKeepUniqueIds) {
  TSTPreCompiler* pc = TSTPreCompiler::Instance();
  const int first = pc->AddDirective("IFDEF", "A", 3);
  EXPECT_EQ(pc->FindDirective(first)->Kind, 2);
  EXPECT_EQ(TSTPreCompiler::DirectiveKind("ifdef"), 0);
  EXPECT_EQ(pc->GetDirective(1), nullptr);
  pc->RemoveDirective(first + 100);
  EXPECT_EQ(pc->Count(), 1);
  TSTPreCompiler::FreeInstance();
  TSTPreCompiler::FreeInstance();
  EXPECT_GT(TSTPreCompiler::Instance()->NewDirective(), first);
  EXPECT_TRUE(TSTPreCompiler::Instance()->Defines().empty());
}

}  // namespace
