#include "project/CodeImplem.h"
#include "project/CompBlock.h"
#include "project/LDCode.h"

#include "ProjectTestSupport.h"

#include <stdexcept>

using namespace ptest;

namespace {

// A language body whose generator hands back a preset text and result.
class TStubCodeBody : public TCodeImplem {
 public:
  using TCodeImplem::TCodeImplem;
  AnsiString Generated;
  int Result = 0;
  bool ThrowInScan = false;
  int GenerateCode(ICompBlock*) override {
    Texts.Generated = Generated;
    return Result;
  }

 protected:
  AnsiString ScanComments(const AnsiString& text, int kind) override {
    if (ThrowInScan) throw std::runtime_error("scan");
    return TCodeImplem::ScanComments(text, kind);
  }
};

class CodeImplemTest : public ProjectTest {
 protected:
  TTestPou* pou = nullptr;
  TStubCodeBody* body = nullptr;
  TTestFolder* varList = nullptr;
  TFakeCompBlock block;
  void SetUp() override {
    ProjectTest::SetUp();
    pou = new TTestPou("Motor", kFunctionBlockType, 3);
    body = new TStubCodeBody("ST", 11660, 3);
    pou->InsertChild(body);
    varList = new TTestFolder("Vars", 10320, 3);
    pou->InsertChild(varList);
    block.Pou = pou;
    block.VarList = varList;
    block.PouName = "_Lib_Motor";
  }
  void TearDown() override {
    delete pou;
    ProjectTest::TearDown();
  }
};

// The navigation messages that reached the main window, without the
// modified notices that inserting items posts.
std::vector<Notice> NavigationNotices(std::vector<Notice>& all) {
  std::vector<Notice> nav;
  for (const Notice& n : all)
    if (n.Msg == WM_NAVIGATE_ITEM || n.Msg == WM_SHOW_ITEM || n.Msg == WM_SHOW_PAGE) nav.push_back(n);
  return nav;
}

const AnsiString kBanner = "/* = = = = = = = = = = [ Bloco Motor ] = = = = = = = = = =  */\r\n";

}  // namespace

TEST_F(CodeImplemTest, EditorStateDefaultsResetAndStorage) {
  EXPECT_EQ(body->EditorState.Zoom, 100);
  EXPECT_EQ(body->EditorState.TopLine + body->EditorState.LeftCol + body->EditorState.CursorLine +
                body->EditorState.CursorCol,
            0);
  EXPECT_EQ(body->GetDataBlock(0), &body->Texts);
  EXPECT_FALSE(body->AllowDuplicateNames);
  EXPECT_EQ(body->ChildNameFormat, "");

  body->EditorState = {150, 7, 3, 9, 4};
  body->ResetDefaults(0x10);
  EXPECT_EQ(body->EditorState.Zoom, 150);
  body->ResetDefaults(0x20);
  EXPECT_EQ(body->EditorState.Zoom, 100);
  EXPECT_EQ(body->EditorState.TopLine, 7);
  EXPECT_EQ(body->EditorState.LeftCol, 3);
  EXPECT_EQ(body->EditorState.CursorLine, 0);
  EXPECT_EQ(body->EditorState.CursorCol, 0);

  TXmlDoc doc;
  body->EditorState = {90, 1, 2, 3, 4};
  _xmlNode* design = doc.NewElement("TSTCode");
  body->SaveAttributes(design, 0x10);
  EXPECT_EQ(design->properties, nullptr);
  _xmlNode* view = doc.NewElement("TSTCode");
  body->SaveAttributes(view, 0x20);
  std::vector<std::string> names;
  for (xmlAttrPtr a = view->properties; a; a = a->next) names.push_back(reinterpret_cast<const char*>(a->name));
  EXPECT_EQ(names, (std::vector<std::string>{"panel_zoom", "top_line", "left_col", "cursor_lpos", "cursor_cpos"}));

  TStubCodeBody loaded("ST", 11660, 3);
  loaded.EditorState.TopLine = 42;
  xmlUnsetProp(view, BAD_CAST "top_line");
  xmlSetProp(view, BAD_CAST "left_col", BAD_CAST "x");
  loaded.LoadAttributes(view, 0x20);
  EXPECT_EQ(loaded.EditorState.Zoom, 90);
  EXPECT_EQ(loaded.EditorState.TopLine, 42);  // missing: kept
  EXPECT_EQ(loaded.EditorState.LeftCol, 0);   // no number: kept
  EXPECT_EQ(loaded.EditorState.CursorCol, 4);
}

TEST_F(CodeImplemTest, TypesPositionsAndLanguageNames) {
  TLDCode ld("LD", 11650, 3);
  TCCode c("C", 11670, 3);
  for (TCodeImplem* b : std::initializer_list<TCodeImplem*>{body, &ld, &c}) {
    EXPECT_TRUE(b->IsOfType(11690));
    EXPECT_FALSE(b->IsOfType(11600));
  }
  const struct {
    const char* text;
    int offset, line, column;
  } positions[] = {{"", 0, 1, 1},        {"ab\ncd", 0, 1, 1},   {"ab\ncd", 3, 2, 1},
                   {"ab\r\ncd", 2, 1, 3}, {"ab\r\ncd", 4, 2, 1}, {"a\rb", 2, 1, 3}};
  for (const auto& p : positions) {
    int line = 0, column = 0;
    TCodeImplem::PosToLineCol(p.text, p.offset, line, column);
    EXPECT_EQ(line, p.line) << p.text << " @" << p.offset;
    EXPECT_EQ(column, p.column) << p.text << " @" << p.offset;
    EXPECT_EQ(TCodeImplem::LineOfPos(p.text, p.offset), p.line);
  }
  AnsiString text;
  EXPECT_EQ(PouLanguageName(4, text), "");
  text = "kept";
  EXPECT_EQ(PouLanguageName(-1, text), "kept");
  EXPECT_EQ(PouLanguageName(2, text), "ST - Structured Text");
  EXPECT_EQ(PouLanguageName(3, text), "ANSI C");
}

TEST_F(CodeImplemTest, BlockPutsTemporariesBeforeTheMarker) {
  body->Generated = "l0\r\nl1\r\nl2\r\nl3\r\nl4\r\n/*!@STACK_VARS*/\r\nl6\r\n";
  block.Declarations = "int a;\r\nint b;\r\nint c;\r\n";
  EXPECT_EQ(body->WriteCodeBlock(&block), 0);
  // The generated code between the pragmas that keep its warnings to those
  // that mean something.
  ASSERT_EQ(block.Writes.size(), 4u);
  EXPECT_EQ(block.Writes[0], kGeneratedCodeHead);
  EXPECT_EQ(block.Writes[1], kBanner);
  EXPECT_EQ(block.Writes[3], kGeneratedCodeTail);
  const std::vector<AnsiString> lines = SplitCodeLines(block.Writes[2]);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5], "int a;");
  EXPECT_EQ(lines[7], "int c;");
  EXPECT_EQ(lines[8], "/*!@STACK_VARS*/");
  EXPECT_EQ(block.Start, 8 + 3);  // the pragmas and the banner left the counter at 8
  EXPECT_EQ(block.End, 8 + 6);
  EXPECT_TRUE(services.Compile.empty());

  const struct {
    const char* name;
    const char* generated;
    int result;
    int markerLine;  // where the first declaration lands; -1 when the block fails
  } markers[] = {
      {"blanks and tabs around it", "x\r\n \t/*!@STACK_VARS*/ \t\r\ny", 0, 1},
      {"followed by text", "x\r\n/*!@STACK_VARS*/ int q;\r\n", 35238, -1},
      {"other case", "/*!@stack_vars*/\r\n", 35238, -1},
      {"first of two", "/*!@STACK_VARS*/\r\nz\r\n/*!@STACK_VARS*/\r\n", 0, 0},
      {"lone CR and LF breaks", "a\rb\n/*!@STACK_VARS*/", 0, 2},
      {"empty text", "", 35238, -1},
  };
  block.Declarations = "int t;";
  for (const auto& m : markers) {
    SCOPED_TRACE(m.name);
    block.Writes.clear();
    services.Compile.clear();
    services.Params.clear();
    body->Generated = m.generated;
    EXPECT_EQ(body->WriteCodeBlock(&block), m.result);
    if (m.result == 0) {
      ASSERT_EQ(block.Writes.size(), 4u);
      const std::vector<AnsiString> out = SplitCodeLines(block.Writes[2]);
      EXPECT_EQ(out[static_cast<std::size_t>(m.markerLine)], "int t;");
      EXPECT_EQ(std::count(out.begin(), out.end(), AnsiString("int t;")), 1);
    } else {
      EXPECT_EQ(block.Writes.size(), 2u);  // the pragmas and the banner only
      ASSERT_EQ(services.Compile.size(), 1u);
      EXPECT_EQ(services.Compile[0].Id, 35238);
      EXPECT_EQ(services.Compile[0].Item, pou->Id);
      EXPECT_EQ(services.Compile[0].Text1 + services.Compile[0].Text2 + services.Compile[0].Text3, "");
      EXPECT_EQ(services.Params, (std::vector<AnsiString>{"_Lib_Motor"}));
    }
  }
}

// Appending a text's lines is splitting and joining it, whatever its breaks.
TEST(CodeLines, AppendIsSplitThenJoin) {
  for (const char* text : {"", "a", "a\r\n", "\r", "\n\n", "a\rb\nc\r\nd", "x\r\r\n", "\r\n\r", "tail\n"}) {
    AnsiString out = "head\r\n";
    AppendCodeLines(out, text);
    EXPECT_EQ(out, "head\r\n" + JoinCodeLines(SplitCodeLines(text))) << text;
  }
  // Generated C, LF only and long enough to be taken in blocks: lines as long
  // and as short as the blocks, breaks at their first and last bytes, a line
  // running over several blocks, and the text ending in or out of a block.
  std::vector<AnsiString> texts = {AnsiString(200, '\n'), AnsiString(300, 'x'), AnsiString(300, 'x') + "\n"};
  for (std::size_t shift = 0; shift < 70; shift += 3) {
    AnsiString text(shift, 'a');
    for (std::size_t len : {0, 1, 15, 16, 17, 62, 63, 64, 65, 0, 0, 127, 128, 129, 200, 24, 25, 26})
      text += AnsiString(len, static_cast<char>('b' + len % 20)) + "\n";
    texts.push_back(text);
    texts.push_back(text + AnsiString(shift, 'z'));
  }
  for (const AnsiString& text : texts) {
    AnsiString out = "head\r\n";
    AppendCodeLines(out, text);
    EXPECT_EQ(out, "head\r\n" + JoinCodeLines(SplitCodeLines(text))) << text.size();
  }
}

TEST_F(CodeImplemTest, BlockFailures) {
  // The declarations fail: reported against the variable list, banner only.
  body->Generated = "/*!@STACK_VARS*/\r\n";
  block.DeclarationError = 35107;
  EXPECT_EQ(body->WriteCodeBlock(&block), 35107);
  EXPECT_EQ(block.Writes, (std::vector<AnsiString>{kGeneratedCodeHead, kBanner}));
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Item, varList->Id);
  EXPECT_EQ(services.Compile[0].Kind, 0);
  block.DeclarationError = 0;

  // A generator that recorded its own messages is not reported again; any
  // other failure is, against the POU.
  for (int result : {35135, 35200}) {
    services.Compile.clear();
    block.Writes.clear();
    body->Result = result;
    EXPECT_EQ(body->WriteCodeBlock(&block), result);
    EXPECT_EQ(block.Writes.size(), 2u);
    EXPECT_EQ(services.Compile.size(), result == 35135 ? 0u : 1u);
  }

  // A ladder body generates nothing, so its build stops at the missing marker.
  auto* ld = new TLDCode("LD", 11650, 3);
  pou->InsertChild(ld);
  services.Compile.clear();
  EXPECT_EQ(ld->WriteCodeBlock(&block), 35238);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Item, pou->Id);
}

TEST_F(CodeImplemTest, CommentsBecomeBlanksInPlace) {
  const AnsiString sp11(11, ' ');
  const struct {
    const char* name;
    AnsiString text;
    int kind;
    AnsiString expected;
  } cases[] = {
      {"ST block comment", "x := 1; (* note *)", 2, "x := 1; " + AnsiString(10, ' ')},
      {"C block comment", "a /* b */ c", 3, "a" + AnsiString(9, ' ') + "c"},
      {"comment over three lines keeps the code around it", "a := 1; (* one\r\ntwo\nthree *) b := 2;\r\nc", 2,
       "a := 1; " + AnsiString(6, ' ') + "\r\n   \n" + AnsiString(8, ' ') + " b := 2;\r\nc"},
      {"no nesting: the first closer ends it", "(* a (* b *) c *)", 2, AnsiString(13, ' ') + "c *)"},
      {"line comment before CR LF", "x = 1; // c\r\ny", 3, "x = 1;" + AnsiString(5, ' ') + "\r\ny"},
      {"closer after an asterisk closes (C)", "/* x **/ y = 1; /* z */", 3,
       AnsiString(8, ' ') + " y = 1; " + AnsiString(7, ' ')},
      {"closer after an asterisk closes (ST)", "(* a **) x := 1; (* b *)", 2,
       AnsiString(8, ' ') + " x := 1; " + AnsiString(7, ' ')},
      {"C string keeps //", "printf(\"// no\");", 3, "printf(\"// no\");"},
      {"C string with escaped quote", "s = \"a\\\"/*\"; /* c */", 3, "s = \"a\\\"/*\"; " + AnsiString(7, ' ')},
      {"C character literal", "c = '\"'; // q", 3, "c = '\"'; " + AnsiString(4, ' ')},
      {"ST string keeps (* *)", "s := 'a (* b *) c';", 2, "s := 'a (* b *) c';"},
      {"ST string keeps //", "msg := 'http://x';", 2, "msg := 'http://x';"},
      {"ST string with $' escape", "s := 'it$'s (* x *)'; (* c *)", 2, "s := 'it$'s (* x *)'; " + AnsiString(7, ' ')},
      {"ST double-quoted string", "w := \"(* $\" *)\";", 2, "w := \"(* $\" *)\";"},
      {"quote inside a comment belongs to it", "(* don't *) x := 'a';", 2, sp11 + " x := 'a';"},
      {"unterminated string ends at the line end", "s := 'open\n(* c *) y", 2,
       "s := 'open\n" + AnsiString(7, ' ') + " y"},
      {"unterminated block stays; // inside still blanks", "a /* b // c", 3, "a /* b     "},
      {"C markers are text in ST", "/*!@STACK_VARS*/", 2, "/*!@STACK_VARS*/"},
      {"ST delimiters are text in C", "x (* y *)", 3, "x (* y *)"},
      {"lone CR kept", "a (* b\rc *) d", 2, "a     \r     d"},
      {"empty", "", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AnsiString out = body->StripComments(c.text, c.kind);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(out.size(), c.text.size());
  }
  EXPECT_TRUE(services.Strings.empty());

  body->ThrowInScan = true;
  body->Name = "Body1";
  const AnsiString source = "x := 1; (* c *)";
  EXPECT_EQ(body->StripComments(source, 2), source);
  EXPECT_EQ(services.Strings, (std::vector<AnsiString>{"Falha no tratamento de coment\341rios da POU: Body1"}));
}

TEST_F(CodeImplemTest, EditorLinkOpensThePouPage) {
  services.Panels = {{11670, 2104}, {11660, 2105}};
  services.WorkViewer = true;
  services.Pages.insert({2105, pou->Id});
  TItemEvent at;
  at.Value1 = 12;
  at.Value2 = 5;
  body->OpenInWorkPanel(&at);
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> sent;
  for (const Notice& n : NavigationNotices(Notices())) sent.emplace_back(n.Msg, n.W, n.L);
  EXPECT_EQ(sent, (std::vector<std::tuple<UINT, WPARAM, LPARAM>>{
                      {WM_NAVIGATE_ITEM, 2105, pou->Id}, {WM_SHOW_ITEM, 0, body->Id}, {WM_SHOW_PAGE, 2105, body->Id}}));
  EXPECT_EQ(services.PageCalls, (std::vector<AnsiString>{"select 2105", "goto 2105 12:5"}));

  // A ladder body has no panel: no navigation, no page.
  auto* ld = new TLDCode("LD", 11650, 3);
  pou->InsertChild(ld);
  notices.clear();
  services.PageCalls.clear();
  ld->OpenInWorkPanel(&at);
  std::vector<UINT> msgs;
  for (const Notice& n : NavigationNotices(Notices())) msgs.push_back(n.Msg);
  EXPECT_EQ(msgs, (std::vector<UINT>{WM_SHOW_ITEM, WM_SHOW_PAGE}));
  EXPECT_TRUE(services.PageCalls.empty());

  // Without a work viewer only the messages before the viewer step go out.
  services.WorkViewer = false;
  notices.clear();
  body->OpenInWorkPanel(&at);
  msgs.clear();
  for (const Notice& n : NavigationNotices(Notices())) msgs.push_back(n.Msg);
  EXPECT_EQ(msgs, (std::vector<UINT>{WM_NAVIGATE_ITEM, WM_SHOW_ITEM}));
  EXPECT_TRUE(services.PageCalls.empty());
}

TEST_F(CodeImplemTest, TurningModifiedReopensABackgroundPageOnce) {
  services.WorkViewer = true;
  services.ActivePage = {2104, 1};
  services.Pages.insert({2105, pou->Id});
  body->SetModified(true);
  body->SetModified(true);
  EXPECT_EQ(services.PageCalls, (std::vector<AnsiString>{"reopen 2105"}));
  body->SetModified(false);
  body->SetModified(true);
  EXPECT_EQ(services.PageCalls.size(), 2u);

  // The page in front, or no page for the POU: nothing to reopen.
  services.PageCalls.clear();
  services.ActivePage = {2105, pou->Id};
  body->SetModified(false);
  body->SetModified(true);
  services.ActivePage = {2104, 1};
  services.Pages.clear();
  body->SetModified(false);
  body->SetModified(true);
  EXPECT_TRUE(services.PageCalls.empty());
  EXPECT_TRUE(body->LastModified());
}
