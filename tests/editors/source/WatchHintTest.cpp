// Watch balloons on line: an ST page of a program of an in-memory project
// whose symbols are known, the watch service reading through a scripted
// device link, and the mouse resting on a name in the text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <chrono>
#include <functional>
#include <map>

#include "support/Waits.h"
#include "code_items/STCode.h"
#include "comm/device/InspectionTestSupport.h"
#include "comm/device/VarsCatalogueTestSupport.h"
#include "comm/device/VarsInspector.h"
#include "composition/ItemFactory.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "editors/source/DebugEditorCustom.h"
#include "editors/source/STEditorCustom.h"
#include "editors/source/SourceEditorSupport.h"
#include "project/POUElement.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/BalloonHint.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/SynEdit.h"

namespace {

using namespace cattest;

class WatchHintTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    srctest::EnsureQtApplication();
    Global("g1", INT_);
    main = Pou(kProgramType, "MAIN");
    Var(main, "cnt", kLocal, INT_);
    Var(main, "g1", kExternal, INT_);
    Var(main, "scratch", kTemp, INT_);
    Symbol("__MAIN", kBase + 0x200);
    Rebuild();
    // The program's own body, or a new one.
    auto* body = dynamic_cast<TSTCode*>(main->FindDescendantOfType(kSTCodeType));
    if (!body) {
      body = dynamic_cast<TSTCode*>(CreateItemByType(kSTCodeType, "Body", 0));
      main->InsertChild(body);
    }
    body->SetCodeText("cnt := g1 + scratch;\r\n");

    // The program's device: the watch service reads from its address.
    SetDeviceCommAddressHook([] { return 1; });
    auto link = std::make_unique<insptest::ScriptedLink>();
    link_ = link.get();
    link_->script = [this](const insptest::Bytes& request) {
      insptest::Bytes reply;
      for (const insptest::Entry& e : insptest::EntriesOf(request))
        for (std::uint32_t i = 0; i < e.count; ++i) reply.push_back(memory_[e.address + i]);
      return insptest::ScriptedLink::Answer{0, reply, hold_};
    };
    GetVarsInspector()->SetLink(std::move(link));
    GetVarsInspector()->SetCyclePause(0);

    form = new TForm(nullptr);
    form->SetBounds(0, 0, 640, 400);
    form->Show();
    viewer = new TCustomViewer(form, nullptr, 2105, 0, main->Id);
    editor = new TSTEditorCustom(form, viewer, main->Id, 0x3033);
    editor->SetParent(form);
    editor->SetBounds(0, 0, 600, 360);
    QApplication::processEvents();
    SetDebugEditorsMode(true);
  }
  void TearDown() override {
    SetDebugEditorsMode(false);
    if (editor) editor->Free();
    delete viewer;
    form->Free();
    FreeVarsInspector();
    SetDeviceCommAddressHook(nullptr);
    CatalogueTest::TearDown();
  }
  template <class Pred>
  bool Pump(Pred done, int ms = orvtest::kHangMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5);
      ProcessMessages();
      QApplication::processEvents();
    }
    return true;
  }
  // Moves the real mouse over the middle of the first `name` of line 1.
  void RestOn(const char* name) {
    QPlainTextEdit* edit = editor->SynEdit1->Edit();
    const int at = static_cast<int>(editor->SynEdit1->LineText(1).find(name));
    QTextCursor c(edit->document()->findBlockByNumber(0));
    c.setPosition(at + 1);
    const QRect r = edit->cursorRect(c);
    QTest::mouseMove(edit->viewport(), QPoint(r.center().x() + 2, r.center().y()));
  }
  void Plant16(std::uint32_t address, std::uint16_t value) {
    memory_[address] = static_cast<std::uint8_t>(value);
    memory_[address + 1] = static_cast<std::uint8_t>(value >> 8);
  }

  TPOUElement* main = nullptr;
  insptest::ScriptedLink* link_ = nullptr;
  bool hold_ = false;
  std::map<std::uint32_t, std::uint8_t> memory_;
  TForm* form = nullptr;
  TCustomViewer* viewer = nullptr;
  TSTEditorCustom* editor = nullptr;
};

TEST_F(WatchHintTest, RestingOnAGlobalShowsItsValueAndTypeAndReleasesTheWatch) {
  const ::VarSpec* g1 = Entry("RES1.g1");
  ASSERT_NE(nullptr, g1);
  Plant16(g1->address, 7);
  RestOn("g1");
  ASSERT_TRUE(Pump([&] { return editor->WatchHint != nullptr; }));
  EXPECT_EQ("g1 = 7  [ INT ]", editor->WatchHint->ShownText());
  EXPECT_EQ("RES1.g1", editor->WatchedExpr);
  // The release comes as a posted message: the blocks go and the next
  // rest may start a watch again.
  ASSERT_TRUE(Pump([&] { return !editor->Evaluation(); }));
  EXPECT_FALSE(editor->Evaluating);

  // Another name: the balloon goes with the move, the next value comes.
  const ::VarSpec* cnt = Entry("MAIN.cnt");
  ASSERT_NE(nullptr, cnt);
  Plant16(cnt->address, 42);
  RestOn("cnt");
  ASSERT_TRUE(Pump([&] { return editor->WatchHint != nullptr && editor->WatchedExpr == "MAIN.cnt"; }));
  EXPECT_EQ("cnt = 42  [ INT ]", editor->WatchHint->ShownText());
}

// The user types on the second line while the mouse rests on a name of the
// first: the hint comes, and every typed character stays where the caret is.
TEST_F(WatchHintTest, TypingWhileTheMouseRestsOnANameStaysAtTheCaret) {
  editor->SynEdit1->SetText("cnt := g1 + scratch;\r\ncnt := 0;\r\n");
  const ::VarSpec* g1 = Entry("RES1.g1");
  ASSERT_NE(nullptr, g1);
  Plant16(g1->address, 7);
  QPlainTextEdit* edit = editor->SynEdit1->Edit();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Down);
  QTest::keyClick(edit, Qt::Key_End);
  RestOn("g1");
  QTest::keyClicks(edit, " (* a");
  ASSERT_TRUE(Pump([&] { return editor->WatchHint != nullptr; }));
  QTest::keyClicks(edit, " b *)");
  EXPECT_EQ(editor->SynEdit1->LineText(1), "cnt := g1 + scratch;");
  EXPECT_EQ(editor->SynEdit1->LineText(2), "cnt := 0; (* a b *)");
}

// The caret, moved by the keyboard, decides what Add to Watch adds: a name
// the catalogue knows, never a temporary or an operator.
TEST_F(WatchHintTest, AddToWatchFollowsTheCaretOntoNamesTheCatalogueKnows) {
  form->Window()->activateWindow();
  ASSERT_TRUE(Pump([&] { return QApplication::activeWindow() == form->Window(); }));
  // The main window's part: it runs the queues' commands.
  TWindowTarget window([](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    TCommandQueue::HandleMessage(msg, w, l);
    return 0;
  });
  const HWND noticeWindow = ItemNoticeWindow();
  SetItemNoticeWindow(window.Handle());
  std::vector<AnsiString> added;
  TCommandQueue* previous = GetCommandQueue()->Queue;
  TCommandQueue queue;
  queue.Factory = [&](int id, const AnsiString& text) -> ICommand* {
    if (id == 0x10000011) added.push_back(text);
    return nullptr;
  };
  GetCommandQueue()->Queue = &queue;
  TMenuItem* entry = nullptr;
  for (int i = 0; i < editor->SynEdit1->PopupMenu()->Items()->Count(); ++i)
    if (editor->SynEdit1->PopupMenu()->Items()->Items(i)->Caption() == "Add to Watch")
      entry = editor->SynEdit1->PopupMenu()->Items()->Items(i);
  ASSERT_NE(entry, nullptr);
  editor->SynEdit1->SetFocus();
  QPlainTextEdit* edit = editor->SynEdit1->Edit();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  // "cnt := g1 + scratch;", the caret on the character of the column.
  const struct {
    int column;
    const char* watched;  // empty: nothing to add
  } cases[] = {{1, "MAIN.cnt"}, {3, "MAIN.cnt"}, {5, ""}, {8, "RES1.g1"}, {13, ""}, {14, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    QTest::keyClick(edit, Qt::Key_Home);
    for (int i = 1; i < c.column; ++i) QTest::keyClick(edit, Qt::Key_Right);
    Pump([] { return true; });
    EXPECT_EQ(entry->Enabled(), *c.watched != 0);
    added.clear();
    QTest::keyClick(edit, Qt::Key_W, Qt::ControlModifier);
    Pump([] { return false; }, 50);
    if (*c.watched)
      EXPECT_EQ(added, std::vector<AnsiString>{"A" + AnsiString(c.watched) + ";"});
    else
      EXPECT_TRUE(added.empty());
  }
  GetCommandQueue()->Queue = previous;
  SetItemNoticeWindow(noticeWindow);
}

TEST_F(WatchHintTest, TemporariesAndUnknownNamesGetNoWatch) {
  RestOn("scratch");
  Pump([] { return false; }, 900);
  EXPECT_EQ(nullptr, editor->WatchHint);
  EXPECT_FALSE(editor->Evaluation());
  EXPECT_TRUE(editor->CurrentExpr.empty());
}

TEST_F(WatchHintTest, ClosingThePageWithAnEvaluationPendingIsClean) {
  const ::VarSpec* g1 = Entry("RES1.g1");
  ASSERT_NE(nullptr, g1);
  // The device holds its answer: the evaluation stays pending.
  hold_ = true;
  RestOn("g1");
  ASSERT_TRUE(Pump([&] { return editor->Evaluation(); }));
  const HWND window = editor->Handle();
  const std::int64_t evaluation = editor->EvaluationNumber();
  editor->Free();
  editor = nullptr;
  // The held answers come after all.
  for (const auto& read : link_->reads) link_->Release(read.handle);
  PostMessage(window, WM_WATCH_BLOCK_DONE, 1, static_cast<LPARAM>(evaluation));
  PostMessage(window, WM_WATCH_RELEASE, 0, static_cast<LPARAM>(evaluation));
  Pump([] { return false; }, 300);
}

// A balloon shows while its value is in sight: it goes when the mouse
// leaves the editor, a click puts the focus elsewhere, the page goes out of
// sight or a menu opens; a value that arrives while a menu is open shows no
// balloon over it.
TEST_F(WatchHintTest, ABalloonGoesOnceItsValueIsOutOfSight) {
  auto* other = new QLineEdit(form->Widget());
  other->setGeometry(0, 370, 200, 24);
  other->show();
  form->Widget()->activateWindow();
  QMenu menu;
  menu.addAction("Copy");
  struct Case {
    const char* name;
    std::function<void()> away;
    std::function<void()> back;
  };
  const Case cases[] = {
      {"the mouse leaves the editor", [&] { QTest::mouseMove(other, QPoint(20, 10)); }, [] {}},
      {"a click elsewhere",
       [&] {
         editor->SynEdit1->Edit()->setFocus();
         QTest::mouseClick(other, Qt::LeftButton);
       },
       [] {}},
      {"the page leaves the front", [&] { editor->SetVisible(false); }, [&] { editor->SetVisible(true); }},
      {"a menu opens", [&] { menu.popup(QPoint(40, 40)); }, [&] { menu.close(); }},
  };
  const char* names[] = {"g1", "cnt"};
  int turn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Pump([&] { return !editor->Evaluation(); }));
    // From a blank spot onto the name, wherever the mouse was before.
    QTest::mouseMove(editor->SynEdit1->Edit()->viewport(), QPoint(400, 300));
    RestOn(names[turn++ % 2]);
    ASSERT_TRUE(Pump([&] { return editor->WatchHint != nullptr && editor->WatchHint->Showing(); }));
    c.away();
    QApplication::processEvents();
    EXPECT_TRUE(Pump([&] { return editor->WatchHint == nullptr; }, 2000));
    c.back();
    QApplication::processEvents();
  }

  // The answer comes while a menu is open: no balloon over it.
  ASSERT_TRUE(Pump([&] { return !editor->Evaluation(); }));
  hold_ = true;
  const std::size_t before = link_->reads.size();
  QTest::mouseMove(editor->SynEdit1->Edit()->viewport(), QPoint(400, 300));
  RestOn(names[turn++ % 2]);
  ASSERT_TRUE(Pump([&] { return editor->Evaluation() && link_->reads.size() > before; }));
  menu.popup(QPoint(40, 40));
  ASSERT_TRUE(Pump([&] { return menu.isVisible(); }));
  hold_ = false;
  for (std::size_t r = before; r < link_->reads.size(); ++r) link_->Release(link_->reads[r].handle);
  ASSERT_TRUE(Pump([&] { return !editor->Evaluation(); }));
  EXPECT_EQ(editor->WatchHint, nullptr);
  menu.close();
}

}  // namespace
