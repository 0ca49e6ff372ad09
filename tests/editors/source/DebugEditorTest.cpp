// The debug editor under the C and ST editors: the hint timer and the mouse,
// the balloon, Add to Watch, the POU variables it watches and the messages of
// an evaluation that reach it late.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include "code_items/STCode.h"
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppActionRegistry.h"
#include "core/Command.h"
#include "editors/source/CEditorCustom.h"
#include "editors/source/DebugEditorCustom.h"
#include "editors/source/STEditorCustom.h"
#include "editors/source/SourceEditorSupport.h"
#include "project/POUElement.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/ExtCtrls.h"
#include "vcl/BalloonHint.h"
#include "vcl/SynEdit.h"

namespace {

// The id the watched expression has to carry when it reaches the main queue;
// AddToWatchPostsTheWatchedExpression compares it with the id its factory is handed.
constexpr int kAddWatchCommand = 0x10000011;

// Gives each test a POU "MAIN" with four variables and a one-line ST body. The tests make their
// editors themselves and free them while the POU still lives.
class DebugEditorTest : public ::testing::Test, public srctest::EditorFixture {
 protected:
  // A failed ASSERT here leaves SetUp and skips the test body, so the tests can use pou without
  // checking it.
  void SetUp() override {
    RegisterItemTypes();
    form->Show();
    pou.reset(dynamic_cast<TPOUElement*>(CreateItemByType(11620, "MAIN", 0)));
    ASSERT_NE(pou, nullptr);
    auto* vars = dynamic_cast<TCustomVariables*>(CreateItemByType(kLocalVariablesType, "Vars", 0));
    ASSERT_NE(vars, nullptr);
    pou->InsertChild(vars);
    using namespace VarScope;
    // One variable for each answer IsPouVariable can give: cnt is found, ext is found and reported
    // external, tmp is not found, and ctmp is found although it is Temp too, because it carries
    // the Constant attribute.
    vars->Vars->AddVar("cnt", "", "", 0, Local, 2, "", "", "");
    vars->Vars->AddVar("ext", "", "", 0, External, 2, "", "", "");
    vars->Vars->AddVar("tmp", "", "", 0, Temp, 2, "", "", "");
    vars->Vars->AddVar("ctmp", "", "", VarAttr::Constant, Temp, 2, "", "", "");
    auto* body = dynamic_cast<TSTCode*>(CreateItemByType(11660, "Body", 0));
    pou->InsertChild(body);
    body->SetCodeText("cnt := cnt + 1;\r\n");
  }
  // The mode outlives a single editor: an editor made while it is on starts out debugging. Left
  // on, it would break the next test that expects a new editor not to debug.
  void TearDown() override { SetDebugEditorsMode(false); }
  // Processing the pending events lets Qt act on the new parent and size before a test sends mouse
  // input. The caller ends the editor with Free().
  TSTEditorCustom* MakeST() {
    auto* e = new TSTEditorCustom(form, NewViewer(2105, pou->Id), pou->Id, 0x3033);
    e->SetParent(form);
    e->SetBounds(0, 0, 600, 360);
    QApplication::processEvents();
    return e;
  }
  // Asks the viewer rather than the editor, naming the command by the editor's queue and offset 0.
  // The flags start as false, so a state that is not filled in reads as disabled.
  bool AddWatchEnabled(TDebugEditorCustom* e) {
    bool visible = false, enabled = false, checked = false;
    e->Viewer->GetActionState(e->WatchCommandQueue, 0, visible, enabled, checked);
    return enabled;
  }

  std::unique_ptr<TPOUElement> pou;
};

TEST_F(DebugEditorTest, DebuggingSwitchesTheTimerAndTheMouseTracking) {
  TSTEditorCustom* e = MakeST();
  EXPECT_FALSE(e->Debugging());
  EXPECT_EQ(nullptr, e->HintTimer);
  SetDebugEditorsMode(true);
  ASSERT_NE(nullptr, e->HintTimer);
  // The pointer is kept to show that switching debugging on a second time keeps the running timer
  // instead of making another.
  TTimer* timer = e->HintTimer;
  e->SetDebugging(true);
  EXPECT_EQ(timer, e->HintTimer);
  EXPECT_EQ(500u, timer->Interval());
  EXPECT_FALSE(timer->Enabled());

  // A new point starts the countdown; the same point stops it.
  e->EditorMouseMove(10, 10);
  EXPECT_TRUE(e->HintTimer->Enabled());
  // Set by hand in place of an evaluated expression: a move to the same point must keep it, while
  // the move to (30, 12) further down must clear it.
  e->CurrentExpr = "MAIN.cnt";
  e->EditorMouseMove(10, 10);
  EXPECT_FALSE(e->HintTimer->Enabled());
  EXPECT_EQ("MAIN.cnt", e->CurrentExpr);

  // A shown hint stays at its point, goes with the next move, and Add to
  // Watch follows it.
  EXPECT_FALSE(AddWatchEnabled(e));
  e->ShowWatchHint("", "cnt = 3  [ INT ]");
  ASSERT_NE(nullptr, e->WatchHint);
  EXPECT_TRUE(e->WatchHint->Showing());
  EXPECT_EQ("cnt = 3  [ INT ]", e->WatchHint->ShownText());
  EXPECT_TRUE(AddWatchEnabled(e));
  TWatchBalloonHint* shown = e->WatchHint;
  // While a hint is showing, a second text is ignored: both the balloon object and its first text
  // stay.
  e->ShowWatchHint("", "other");
  EXPECT_EQ(shown, e->WatchHint);
  EXPECT_EQ("cnt = 3  [ INT ]", e->WatchHint->ShownText());
  e->EditorMouseMove(10, 10);
  EXPECT_EQ(shown, e->WatchHint);
  e->EditorMouseMove(30, 12);
  EXPECT_EQ(nullptr, e->WatchHint);
  EXPECT_FALSE(AddWatchEnabled(e));
  EXPECT_TRUE(e->CurrentExpr.empty());

  // While a value is awaited moves do not start the timer.
  e->Evaluating = true;
  e->EditorMouseMove(40, 12);
  EXPECT_FALSE(e->HintTimer->Enabled());
  e->Evaluating = false;

  e->ShowWatchHint("", "x");
  e->ShowWatchHint("", "");
  SetDebugEditorsMode(false);
  EXPECT_EQ(nullptr, e->HintTimer);
  EXPECT_EQ(nullptr, e->WatchHint);
  // With debugging off the command is enabled without any hint; the same state under debugging,
  // checked after the move to (30, 12), had it disabled.
  EXPECT_TRUE(AddWatchEnabled(e));
  e->Free();
}

// The mode goes on before the editor exists, so this also covers an editor that has to pick the
// mode up at creation.
TEST_F(DebugEditorTest, RealMouseMovesReachTheEditor) {
  SetDebugEditorsMode(true);
  TSTEditorCustom* e = MakeST();
  ASSERT_TRUE(e->Debugging());
  QWidget* viewport = e->SynEdit1->Edit()->viewport();
  QTest::mouseMove(viewport, QPoint(20, 8));
  QApplication::processEvents();
  EXPECT_TRUE(e->HintTimer->Enabled());
  // MousePos holds screen coordinates, so the viewport point is mapped first: with the viewport's
  // corner at screen (100, 50), the point (20, 8) is expected as (120, 58).
  const QPoint screen = viewport->mapToGlobal(QPoint(20, 8));
  EXPECT_EQ(screen.x(), e->MousePos.X);
  EXPECT_EQ(screen.y(), e->MousePos.Y);
  e->Free();
}

// Only the part before the first dot counts, and case does not: "CNT.a.b" is looked up as cnt. The
// C editor on the same POU finds none of the names.
TEST_F(DebugEditorTest, PouVariablesByTheirFirstName) {
  TSTEditorCustom* st = MakeST();
  auto* c = new TCEditorCustom(form, NewViewer(2104, pou->Id), pou->Id, 0x3033);
  struct Case {
    const char* expression;
    bool found, external;
  } cases[] = {
      {"cnt", true, false}, {"CNT.a.b", true, false}, {"ext", true, true}, {"tmp", false, false},
      {"ctmp", true, false}, {"nothing", false, false}, {"", false, false},
  };
  for (const Case& k : cases) {
    // Starts as true so that the call has to write it: "tmp" and "nothing" expect false even
    // though they are not found.
    bool external = true;
    EXPECT_EQ(k.found, st->IsPouVariable(k.expression, external)) << k.expression;
    EXPECT_EQ(k.external, external) << k.expression;
    EXPECT_FALSE(c->IsPouVariable(k.expression, external)) << k.expression;
  }
  st->Free();
  c->Free();
}

TEST_F(DebugEditorTest, AddToWatchPostsTheWatchedExpression) {
  TSTEditorCustom* e = MakeST();
  std::vector<std::pair<int, AnsiString>> posted;
  GetCommandQueue()->Queue = nullptr;
  TCommandQueue main;
  // Records what arrives and returns no command, so nothing is executed behind the test. The list
  // is declared before the queue and therefore outlives this lambda's reference to it.
  main.Factory = [&](int id, const AnsiString& text) -> ICommand* {
    posted.emplace_back(id, text);
    return nullptr;
  };
  GetCommandQueue()->Queue = &main;
  // The viewer gives the editor's queue a base id. Offset 0 is Add to Watch; offset 1 belongs to
  // no command and yields null.
  const int base = e->Viewer->GetCommandBase(e->WatchCommandQueue);
  EXPECT_EQ(nullptr, e->CreateWatchCommand(base + 1, ""));
  e->WatchedExpr = "MAIN.cnt";
  std::unique_ptr<ICommand> command(e->CreateWatchCommand(base, ""));
  ASSERT_NE(nullptr, command);
  EXPECT_EQ(-1, command->Execute());
  Drain();
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(kAddWatchCommand, posted[0].first);
  // The posted text is the expression between "A" and ";", so "MAIN.cnt" travels as "AMAIN.cnt;".
  EXPECT_EQ("AMAIN.cnt;", posted[0].second);

  // A command that outlives its editor adds nothing.
  std::unique_ptr<ICommand> late(e->CreateWatchCommand(base, ""));
  e->Free();
  // Execute returns -1 here just as it did for the live editor, so only the unchanged count of
  // posted entries shows that nothing was added.
  EXPECT_EQ(-1, late->Execute());
  Drain();
  EXPECT_EQ(1u, posted.size());
  // The global queue must let go of the local one before that goes out of scope, or it would keep
  // a dangling pointer.
  GetCommandQueue()->Queue = nullptr;
}

TEST_F(DebugEditorTest, LateMessagesOfAnEvaluationFindNothing) {
  TSTEditorCustom* e = MakeST();
  // Taken while the editor lives, because the messages posted after Free still need the window and
  // e can no longer be asked for it.
  const HWND window = e->Handle();
  // No evaluation: a release or a block notice changes nothing.
  PostMessage(window, WM_WATCH_BLOCK_DONE, 7, 12345);
  PostMessage(window, WM_WATCH_RELEASE, 0, 12345);
  Drain();
  EXPECT_FALSE(e->Evaluation());
  e->Free();
  // The editor is gone: its messages have no one to reach.
  PostMessage(window, WM_WATCH_BLOCK_DONE, 7, 12345);
  PostMessage(window, WM_WATCH_RELEASE, 0, 12345);
  // No expectation follows: the second half passes if handling these messages touches nothing of
  // the freed editor.
  Drain();
}

}  // namespace
