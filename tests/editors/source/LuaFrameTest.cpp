// The Lua script page: its construction, the watch tree texts and the runs
// and debug runs on the Lua host's threads, driven through its buttons.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

#include "support/Waits.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/LuaFrame.h"
#include "editors/source/SourceEditorSupport.h"
#include "editors/source/WatchTexts.h"
#include "sys/Encoding.h"
#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "sys/Thread.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/SynEdit.h"
#include "vcl/TreeView.h"

namespace {

struct PostedMessage {
  UINT msg;
  WPARAM w;
  LPARAM l;
  bool operator==(const PostedMessage& o) const { return msg == o.msg && w == o.w && l == o.l; }
};

class LuaFrameTest : public ::testing::Test, public srctest::EditorFixture {
 protected:
  void SetUp() override {
    // The output's texts are asserted in the Portuguese window.
    SetMessageLanguage(0);
    delete window;
    window = new TWindowTarget([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (TCommandQueue::HandleMessage(msg, w, l)) return 0;
      posted.push_back({msg, w, l});
      return 0;
    });
    SetItemNoticeWindow(window->Handle());
    ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(dir.string() + "/"));
    SetInfoReportHook([this](int page, const AnsiString& text, bool, bool) {
      std::lock_guard<std::mutex> lock(outMutex);
      output.push_back({page, text});
    });
    form->Show();
  }
  void TearDown() override {
    delete frame;
    frame = nullptr;
    FreeLuaHost();
    SetInfoReportHook(nullptr);
    // The base drains what its form posts when this part is gone.
    window->SetHandler([](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      TCommandQueue::HandleMessage(msg, w, l);
      return 0;
    });
  }

  TLuaFrame* MakeFrame(int itemId = 0) {
    // As the page's wrapper does: its tool bar stands before the frame.
    TCustomViewer* viewer = NewViewer(2108, itemId);
    viewer->CreateControlBar(form);
    frame = new TLuaFrame(form, viewer, nullptr, itemId);
    frame->SetParent(form);
    frame->SetBounds(0, 0, 640, 400);
    QApplication::processEvents();
    return frame;
  }
  // Unmodified: closing the page then asks nothing.
  void SetScript(const char* text) {
    frame->editorFrame->SynEdit1->SetText(text);
    frame->editorFrame->SetModified(false);
  }

  // Serves the script thread's GUI calls and the posted messages until
  // `done` or the time is up.
  template <class Pred>
  bool WaitUntil(Pred done, int ms = orvtest::kHangMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      CheckSynchronize(10);
      Drain();
    }
    return true;
  }
  bool PoolIdle() {
    TScriptThreadList* pool = GetLuaHost()->Pool();
    return pool->IdleCount() == pool->Count();
  }
  // Waits for the thread's next hold at a line; true when it came.
  bool NextHold(int& seen) {
    TScriptThread* t = frame->ScriptThread();
    if (!WaitUntil([&] { return t->FHoldCount > seen; })) return false;
    seen = t->FHoldCount;
    return true;
  }
  std::vector<std::string> OutputOf(int page) {
    std::lock_guard<std::mutex> lock(outMutex);
    std::vector<std::string> texts;
    for (auto& [p, t] : output)
      if (p == page) texts.push_back(t);
    return texts;
  }
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    TStrings* l = frame->memoCallStack->Lines();
    for (int i = 0; i < l->Count(); ++i) lines.push_back(l->Strings(i));
    return lines;
  }
  // The texts of the children of `node`, or of the top level for null.
  std::vector<std::string> Children(TTreeNode* node) {
    std::vector<std::string> texts;
    TTreeNodes* nodes = frame->tvWatches->Items();
    const int n = node ? node->Count() : nodes->RootCount();
    for (int i = 0; i < n; ++i) texts.push_back((node ? node->Item(i) : nodes->Root(i))->Text());
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  TTreeNode* Child(TTreeNode* node, const std::string& text) {
    for (int i = 0; i < node->Count(); ++i)
      if (node->Item(i)->Text() == text) return node->Item(i);
    return nullptr;
  }

  TLuaFrame* frame = nullptr;
  std::vector<PostedMessage> posted;
  std::mutex outMutex;
  std::vector<std::pair<int, std::string>> output;
};

TEST_F(LuaFrameTest, OpensTheOutputPanelWithThePageAndReportsEditsOfItsItem) {
  MakeFrame(77);
  Drain();
  EXPECT_EQ((std::vector<PostedMessage>{{WM_NAVIGATE_ITEM, 1104, 0}, {WM_SHOW_PAGE, 2108, 77}}), posted);
  posted.clear();
  frame->editorFrame->SynEdit1->SetFocus();
  QTest::keyClicks(frame->editorFrame->SynEdit1->Edit(), "ab");
  Drain();
  EXPECT_EQ((std::vector<PostedMessage>{{WM_SHOW_ITEM, 0, 77}, {WM_SHOW_ITEM, 0, 77}}), posted);
  EXPECT_FALSE(frame->pnDebug->Visible());

  // Of the editor's commands a script page hides font, print, preview and close.
  TCustomViewer* viewer = viewers.back();
  for (int c = 0; c < kSEditorCommandCount; ++c) {
    bool visible = false, enabled = false, checked = false;
    viewer->GetActionState(frame->editorFrame->CommandQueue, c, visible, enabled, checked);
    const bool hidden = c == cmdSyEdFont || c == cmdSyEdPrint || c == cmdSyEdPreview || c == cmdSyEdClose;
    EXPECT_EQ(!hidden, visible) << c;
  }

  for (const char* name : {"_G", "Sender", "string", "LOG_LEVEL_3", "Scripts"}) EXPECT_TRUE(frame->IsHiddenGlobal(name));
  for (const char* name : {"_g", "sender", "stringx", "utf8", "Table"}) EXPECT_FALSE(frame->IsHiddenGlobal(name));
}

TEST_F(LuaFrameTest, TypingInAPageWithoutItemPostsNothing) {
  MakeFrame(0);
  Drain();
  posted.clear();
  frame->editorFrame->SynEdit1->SetFocus();
  QTest::keyClicks(frame->editorFrame->SynEdit1->Edit(), "x");
  Drain();
  EXPECT_TRUE(posted.empty());
}

TEST(WatchNumberFormat, OnlyOneFloatingConversionIsUsed) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  } cases[] = {
      {"%.2f", 3, "3.00"},
      {"x=%.3e", 3, "x=3.000e+00"},
      {"%+8.1f%%", 2.5, "    +2.5%"},
      {"%G", 0.5, "0.5"},
      {"%s", 3, "3.00"},
      {"%n", 3, "3.00"},
      {"%.2f%s", 3, "3.00"},
      {"%d", 3, "3.00"},
      {"%*f", 3, "3.00"},
      {"%.2f %.2f", 3, "3.00"},
      {"plain", 3, "3.00"},
      {"", 3, "3.00"},
      {"%", 3, "3.00"},
      {"%999999f", 3, "3.00"},
      {"%lf", 3, "3.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, FormatWatchNumber(c.format, c.value)) << c.format;
}

TEST_F(LuaFrameTest, TreeShowsTablesNumbersAndStopsAtCyclesAndDepth) {
  MakeFrame();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(LUA_OK, luaL_dostring(L,
                                  "x = 3 big = 16777217 tenth = 0.1 t = {10, 20} name = 'abc' flag = false\n"
                                  "k = {[true] = 1} function f() end fns = {a = f, b = print}\n"
                                  "cfg = {table = 1, _G = 2, ok = 1} empty = {}\n"
                                  "cyc = {} cyc.self = cyc\n"
                                  "deep = {} local d = deep for i = 1, 40 do d.n = {} d = d.n end\n"
                                  "long = string.rep('y', 5000) zero = 'ab\\0cd'\n"
                                  "ru = '\xD0\x96\xD1\x83\xD0\xBA' longru = string.rep('\xD0\x96', 300)"));
  TTreeNode* root = frame->tvWatches->Items()->AddChildObject(nullptr, "Globals", nullptr);
  lua_getglobal(L, "_G");
  const int top = lua_gettop(L);
  frame->AddTableNodes(L, root);
  EXPECT_EQ(top, lua_gettop(L));

  for (const char* text : {"x: 3.00", "big: 16777216.00", "tenth: 0.10", "name: abc", "flag: false", "t: ",
                           "k: ", "fns: ", "cfg: ", "empty: ", "cyc: ", "deep: ", "zero: ab"})
    EXPECT_NE(nullptr, Child(root, text)) << text;
  EXPECT_EQ(nullptr, Child(root, "f: (FUNCTION)"));
  EXPECT_EQ((std::vector<std::string>{"1.00: 10.00", "2.00: 20.00"}), Children(Child(root, "t: ")));
  EXPECT_EQ((std::vector<std::string>{"invalid: 1.00"}), Children(Child(root, "k: ")));
  EXPECT_TRUE(Children(Child(root, "fns: ")).empty());
  EXPECT_EQ((std::vector<std::string>{"ok: 1.00"}), Children(Child(root, "cfg: ")));
  EXPECT_EQ((std::vector<std::string>{"self: " + GetMessageText(38750)}), Children(Child(root, "cyc: ")));
  // Hidden globals never show, at any depth: no "_G", "string" or "package".
  for (int i = 0; i < root->Count(); ++i) {
    EXPECT_NE("_G: ", root->Item(i)->Text());
    EXPECT_NE("string: ", root->Item(i)->Text());
  }
  int depth = 0;
  for (TTreeNode* n = Child(root, "deep: "); n && n->Count() == 1; n = n->Item(0)) ++depth;
  EXPECT_EQ(32, depth);

  TTreeNode* longNode = nullptr;
  for (int i = 0; i < root->Count(); ++i)
    if (root->Item(i)->Text().rfind("long: ", 0) == 0) longNode = root->Item(i);
  ASSERT_NE(nullptr, longNode);
  EXPECT_LT(longNode->Text().size(), 300u);
  // A script's letters outside Windows-1252 show as themselves, never '?',
  // and a long text of them is cut between two letters, never inside one.
  const auto held = [](const std::string& utf8) {
    AnsiString out;
    AppendUtf8KeepingCharacters(out, utf8.data(), utf8.size());
    return out;
  };
  EXPECT_NE(nullptr, Child(root, "ru: " + held("\xD0\x96\xD1\x83\xD0\xBA")));
  TTreeNode* longRu = nullptr;
  for (int i = 0; i < root->Count(); ++i)
    if (root->Item(i)->Text().rfind("longru: ", 0) == 0) longRu = root->Item(i);
  ASSERT_NE(nullptr, longRu);
  const AnsiString shown = longRu->Text().substr(8);
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  const AnsiString cut = shown.substr(0, shown.size() - 3);
  EXPECT_EQ(cut.size() % kUnheldMarkSize, 0u);
  for (std::size_t at = 0; at < cut.size(); at += kUnheldMarkSize) EXPECT_EQ(UnheldMarkAt(cut.data(), cut.size(), at), U'\u0416');

  // The format box is read for every number.
  frame->tvWatches->Items()->Clear();
  frame->edFormat->SetText("%s");
  root = frame->tvWatches->Items()->AddChildObject(nullptr, "Globals", nullptr);
  frame->AddTableNodes(L, root);
  EXPECT_NE(nullptr, Child(root, "x: 3.00"));
  frame->tvWatches->Items()->Clear();
  frame->edFormat->SetText("%.1f");
  root = frame->tvWatches->Items()->AddChildObject(nullptr, "Globals", nullptr);
  frame->AddTableNodes(L, root);
  EXPECT_NE(nullptr, Child(root, "x: 3.0"));
  lua_settop(L, 0);
  lua_close(L);
}

TEST_F(LuaFrameTest, StartErrorMarksItsLineAndTheNextRunStartsClean) {
  MakeFrame();
  SetScript("local a = 1\nlocal b = 2\nlocal c = 3\nlocal d = = 4\nprint(a)\n");
  frame->Run();
  const auto out = OutputOf(1104);
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ("Executando __interactive__\n", out[0]);
  EXPECT_NE(std::string::npos, out[1].find(":4:")) << out[1];
  TSynEdit* editor = frame->editorFrame->SynEdit1;
  EXPECT_EQ("local d = = 4", editor->SelText());
  EXPECT_EQ(clRed, editor->FontColor());
  EXPECT_FALSE(frame->ScriptRunning());
  EXPECT_FALSE(frame->pnDebug->Visible());
  ASSERT_TRUE(WaitUntil([&] { return PoolIdle(); }));

  SetScript("print('again')\n");
  frame->Run();
  EXPECT_EQ(clBlack, editor->FontColor());
  ASSERT_TRUE(WaitUntil([&] { return !frame->ScriptRunning(); }));
  const auto again = OutputOf(1104);
  EXPECT_EQ("again\n", again.back());
  EXPECT_FALSE(frame->pnDebug->Visible());
}

// The page's text is the run's function as it stands: an `end` that would
// close a function it was pasted into closes nothing, so what follows it
// never runs on the window's thread; the text does not load, at that line.
TEST_F(LuaFrameTest, ATextThatClosesItsFunctionEarlyIsAStartErrorAndRunsNothing) {
  MakeFrame();
  SetScript("print('in')\nend print('top') function rest()\n");
  frame->Run();
  const auto out = OutputOf(1104);
  ASSERT_EQ(2u, out.size());
  EXPECT_NE(std::string::npos, out[1].find(":2:")) << out[1];
  EXPECT_EQ(clRed, frame->editorFrame->SynEdit1->FontColor());
  EXPECT_FALSE(frame->ScriptRunning());
  ASSERT_TRUE(WaitUntil([&] { return PoolIdle(); }));
  for (const auto& line : OutputOf(1104)) EXPECT_EQ(std::string::npos, line.find("top")) << line;
}

TEST_F(LuaFrameTest, RunTimeErrorReachesTheOutputWithoutMarkingALine) {
  MakeFrame();
  SetScript("local t = nil\nprint(t.x)\n");
  frame->Run();
  ASSERT_TRUE(WaitUntil([&] { return !frame->ScriptRunning(); }));
  const auto out = OutputOf(1104);
  ASSERT_EQ(2u, out.size());
  EXPECT_NE(std::string::npos, out[1].find("attempt to index")) << out[1];
  EXPECT_EQ(clBlack, frame->editorFrame->SynEdit1->FontColor());
}

TEST_F(LuaFrameTest, DebugRunPausesStepsOverAndOut) {
  MakeFrame();
  // The host puts the function header on the body's first line, so the
  // editor's line numbers are the run's.
  SetScript(
      "local a = 1\n"       // 1
      "function f(v)\n"     // 2
      "  return v * 2\n"    // 3
      "end\n"               // 4
      "local b = f(a)\n"    // 5
      "probe = b\n");       // 6
  frame->editorFrame->SynEdit1->SetActiveLineColor(clWhite);
  frame->Debug();
  EXPECT_TRUE(frame->pnDebug->Visible());
  EXPECT_TRUE(frame->pnDebugWindows->Visible());
  int seen = 0;
  ASSERT_TRUE(NextHold(seen));
  TSynEdit* editor = frame->editorFrame->SynEdit1;
  // The first statement of the script function: f's definition.
  EXPECT_EQ(1, editor->CaretY());
  EXPECT_EQ(clSkyBlue, editor->ActiveLineColor());
  EXPECT_EQ((std::vector<std::string>{"[1]-> __interactive__"}), Trace());
  EXPECT_EQ((std::vector<std::string>{"Globals", "Locals"}), Children(nullptr));

  // Step into up to line 6; then step over the call of f.
  while (editor->CaretY() < 5) {
    QTest::mouseClick(frame->btStepInto->Widget(), Qt::LeftButton);
    ASSERT_TRUE(NextHold(seen));
  }
  TTreeNode* locals = frame->tvWatches->Items()->Root(1);
  EXPECT_EQ((std::vector<std::string>{"Param: nil", "a: 1.00"}), Children(locals));
  QTest::mouseClick(frame->btStepOver->Widget(), Qt::LeftButton);
  ASSERT_TRUE(NextHold(seen));
  EXPECT_EQ(6, editor->CaretY());
  const auto trace = Trace();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ("[2]-> f", trace[trace.size() - 2]);
  EXPECT_EQ("[2]<- f", trace.back());
  EXPECT_EQ((std::vector<std::string>{"Param: nil", "a: 1.00", "b: 2.00"}),
            Children(frame->tvWatches->Items()->Root(1)));

  QTest::mouseClick(frame->btStepOut->Widget(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !frame->ScriptRunning(); }));
  EXPECT_EQ(seen, frame->ScriptThread()->FHoldCount.load());
  EXPECT_FALSE(frame->pnDebug->Visible());
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(clWhite, editor->ActiveLineColor());
  EXPECT_TRUE(WaitUntil([&] { return PoolIdle(); }));
}

// Breakpoints are set as the help line beside the step buttons says: a click
// on a line's number, or F5 on the caret's line (a second F5 clears it). A
// debug run with breakpoints holds at the first one rather than at line 1,
// and Continue runs on to the next.
TEST_F(LuaFrameTest, BreakpointsFromTheGutterAndF5HoldTheDebugRun) {
  MakeFrame();
  SetScript(
      "local a = 1\n"   // 1
      "a = a + 1\n"     // 2
      "a = a + 1\n"     // 3
      "a = a + 1\n"     // 4
      "probe = a\n");   // 5
  TSynEdit* editor = frame->editorFrame->SynEdit1;
  QPlainTextEdit* edit = editor->Edit();
  const auto clickNumber = [&](int line) {
    const QRect r = edit->cursorRect(QTextCursor(edit->document()->findBlockByNumber(line - 1)));
    const QPoint at(2, edit->viewport()->mapTo(edit, r.center()).y());
    QWidget* gutter = edit->childAt(at);
    ASSERT_NE(nullptr, gutter);
    ASSERT_NE(edit->viewport(), gutter);
    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, gutter->mapFrom(edit, at));
  };
  const auto pressF5On = [&](int line) {
    editor->SetCaretY(line);
    QTest::keyClick(edit, Qt::Key_F5);
  };
  const AnsiString typed = editor->Text();
  clickNumber(3);
  pressF5On(5);
  pressF5On(2);
  pressF5On(2);
  EXPECT_EQ((std::vector<int>{3, 5}), editor->MarkedLines());
  EXPECT_EQ(typed, editor->Text()) << "F5 types nothing";

  frame->Debug();
  EXPECT_EQ(GetMessageText(38760), frame->lbBreakpointHelp->Caption());
  for (TBitBtn* b : {frame->btStepInto, frame->btStepOver, frame->btStepOut}) {
    EXPECT_FALSE(b->Caption().empty());
    EXPECT_FALSE(b->Widget()->toolTip().isEmpty());
  }
  int seen = 0;
  ASSERT_TRUE(NextHold(seen));
  EXPECT_EQ(3, editor->CaretY());
  QTest::mouseClick(frame->btStepOut->Widget(), Qt::LeftButton);
  ASSERT_TRUE(NextHold(seen));
  EXPECT_EQ(5, editor->CaretY());
  QTest::mouseClick(frame->btStepOut->Widget(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !frame->ScriptRunning(); }));
  EXPECT_EQ(seen, frame->ScriptThread()->FHoldCount.load());
}

TEST_F(LuaFrameTest, StepButtonsDoNothingWithoutARun) {
  MakeFrame();
  QTest::mouseClick(frame->btStepInto->Widget(), Qt::LeftButton);
  QTest::mouseClick(frame->btStepOver->Widget(), Qt::LeftButton);
  QTest::mouseClick(frame->btStepOut->Widget(), Qt::LeftButton);
  EXPECT_EQ(nullptr, frame->ScriptThread());
}

// A run that would never end on its own is stopped from its page: by Ctrl+F2
// wherever the focus is in the frame, or by closing the page. Its thread goes
// back to the pool, and only then does the output say why, once and on a line
// of its own; a start after a stop runs again.
TEST_F(LuaFrameTest, ARunIsStoppedByItsKeyOrByClosingItsPageAndSaysSoOnceItHasEnded) {
  const std::string byUser = GetMessageText(39322) + "\n", byClose = GetMessageText(38752) + "\n";
  struct Case {
    const char* name;
    const char* script;
    bool debug;
    // How the user stops it; false when that closes the page.
    std::function<bool()> stop;
    const std::string& said;
  } cases[] = {
      {"an endless loop, Ctrl+F2 in the editor", "local a = 0\nwhile true do a = a + 1 end\n", false,
       [this] {
         frame->editorFrame->SynEdit1->SetFocus();
         QTest::keyClick(frame->editorFrame->SynEdit1->Edit(), Qt::Key_F2, Qt::ControlModifier);
         return true;
       },
       byUser},
      {"a debug run held at its first line, Ctrl+F2 in the watch tree", "local a = 1\nwhile true do a = a + 1 end\n", true,
       [this] {
         frame->tvWatches->SetFocus();
         QTest::keyClick(frame->tvWatches->TreeWidget(), Qt::Key_F2, Qt::ControlModifier);
         return true;
       },
       byUser},
      {"a long sleep, the page closed", "sleep(600000)\nprint('after')\n", false,
       [this] {
         delete frame;
         frame = nullptr;
         return false;
       },
       byClose},
      {"an endless loop in a debug run going on, the page closed", "while true do end\n", true,
       [this] {
         QTest::mouseClick(frame->btStepOut->Widget(), Qt::LeftButton);
         delete frame;
         frame = nullptr;
         return false;
       },
       byClose},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFrame();
    SetScript(c.script);
    {
      std::lock_guard<std::mutex> lock(outMutex);
      output.clear();
    }
    if (c.debug) frame->Debug();
    else frame->Run();
    TScriptThread* thread = frame->ScriptThread();
    ASSERT_NE(nullptr, thread);
    int seen = 0;
    if (c.debug) ASSERT_TRUE(NextHold(seen));
    else ASSERT_TRUE(WaitUntil([&] { return thread->FRunning.load(); }));
    const bool pageStays = c.stop();
    // Asked to stop, not yet stopped: nothing is said until the thread ends the run.
    const auto asked = OutputOf(1104);
    EXPECT_EQ(0, std::count(asked.begin(), asked.end(), c.said));
    ASSERT_TRUE(WaitUntil([&] { return PoolIdle(); }, orvtest::kHangMs)) << "the thread still runs the script";
    const auto out = OutputOf(1104);
    EXPECT_EQ(1, std::count(out.begin(), out.end(), c.said));
    EXPECT_EQ(c.said, out.back());
    EXPECT_EQ(out.end(), std::find(out.begin(), out.end(), "after\n"));
    if (pageStays) {
      EXPECT_FALSE(frame->ScriptRunning());
      EXPECT_FALSE(frame->pnDebug->Visible());
      SetScript("print('again')\n");
      frame->Run();
      ASSERT_TRUE(WaitUntil([&] { return !frame->ScriptRunning(); }));
      EXPECT_EQ("again\n", OutputOf(1104).back());
      delete frame;
      frame = nullptr;
    }
  }
}

// Without a run, the key says that nothing runs, and stops nothing later.
TEST_F(LuaFrameTest, StopWithoutARunSaysSoAndTheNextRunGoesOn) {
  MakeFrame();
  frame->editorFrame->SynEdit1->SetFocus();
  QTest::keyClick(frame->editorFrame->SynEdit1->Edit(), Qt::Key_F2, Qt::ControlModifier);
  EXPECT_EQ("\n" + GetMessageText(39323), OutputOf(1104).back());
  SetScript("sleep(50)\nprint('ran')\n");
  frame->Run();
  ASSERT_TRUE(WaitUntil([&] { return !frame->ScriptRunning(); }));
  EXPECT_EQ("ran\n", OutputOf(1104).back());
}

TEST_F(LuaFrameTest, ASecondStartWhileRunningIsRefused) {
  MakeFrame();
  SetScript("sleep(300)\nprint('one')\n");
  frame->Run();
  TScriptThread* first = frame->ScriptThread();
  frame->Run();
  EXPECT_EQ(first, frame->ScriptThread());
  ASSERT_TRUE(WaitUntil([&] { return !frame->ScriptRunning(); }));
  auto out = OutputOf(1104);
  EXPECT_EQ(1, std::count(out.begin(), out.end(), "one\n"));
  EXPECT_EQ(1, std::count(out.begin(), out.end(), "\n" + GetMessageText(38753)));
}

}  // namespace

namespace {

TEST_F(LuaFrameTest, AllThreadsBusyNothingRunsAndALaterStartDoes) {
  MakeFrame();
  SetScript("print('ran')\n");
  std::vector<TScriptThread*> held;
  while (TScriptThread* t = GetLuaHost()->Pool()->Acquire()) held.push_back(t);
  frame->Run();
  auto out = OutputOf(1104);
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ("Executando __interactive__\n", out[0]);
  EXPECT_EQ("\nThreadpool exausto. Script n\xE3o foi executado", out[1]);
  EXPECT_FALSE(frame->ScriptRunning());
  for (TScriptThread* t : held) GetLuaHost()->Pool()->Release(t);
  frame->Run();
  ASSERT_TRUE(WaitUntil([&] { return !frame->ScriptRunning(); }));
  out = OutputOf(1104);
  EXPECT_EQ("ran\n", out.back());
}

}  // namespace
