// The Lua script page: its table, the script file it opens, its commands on
// the real script frame and the Lua host, and a run that outlives the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "support/Waits.h"
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppActionRegistry.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/LuaFrame.h"
#include "lua/LuaHost.h"
#include "panels/work/LuaEditorPanel.h"
#include "project/LuaScriptItems.h"
#include "sys/Thread.h"
#include "ui/framework/FormContainerSupport.h"
#include "vcl/ComCtrls.h"
#include "vcl/SynEdit.h"

using namespace containertest;
namespace fs = std::filesystem;

namespace {

// Messages go to the command queue first, and those it handles never reach THostForm. Without this
// step, a command message sent to the host window would not get back to the queue.
class TLuaPageHost : public THostForm {
 public:
  using THostForm::THostForm;
  void WndProc(TMessage& m) override {
    if (TCommandQueue::HandleMessage(m.Msg, m.WParam, m.LParam)) return;
    THostForm::WndProc(m);
  }
};

// Each test gets a fresh host window with an empty page control, a data folder of its own and a
// list of captured output lines.
class LuaEditorPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    RegisterItemTypes();
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    dir = fs::temp_directory_path() / ("orv_luapanel_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(dir.string() + "/"));
    // The hook captures this, so TearDown must clear it before the fixture goes. Only reports for
    // page 1104 are kept, and the mutex lets a report arrive on another thread while the test
    // reads the list.
    SetInfoReportHook([this](int page, const AnsiString& text, bool, bool) {
      std::lock_guard<std::mutex> lock(outMutex);
      if (page == 1104) output.push_back(text);
    });
    host = std::make_unique<TLuaPageHost>(nullptr);
    pages = new TPageControl(host.get());
    pages->SetParent(host.get());
    host->Show();
    host->Window()->activateWindow();
  }
  void TearDown() override {
    // The window goes first, then the Lua host, and only then the hook, so anything reported
    // during the first two steps still finds a live list. The folder is deleted last.
    host.reset();
    FreeLuaHost();
    SetInfoReportHook(nullptr);
    fs::remove_all(dir);
  }
  TTabSheet* Sheet() {
    auto* s = new TTabSheet(pages);
    s->SetPageControl(pages);
    return s;
  }
  // Executes the command at a table row, counted from the page's command base, and returns its
  // result. A row that makes no command gives -99, which cannot pass for the 0 the tests expect.
  int Run(TPnCustomPanel& page, int row) {
    std::unique_ptr<ICommand> c(page.CreateCommand(page.GetCommandBase(page.CommandQueue()) + row, ""));
    return c ? c->Execute() : -99;
  }
  // Keeps the main thread serving synchronized calls and window messages while it waits; a plain
  // sleep would hold up work that needs this thread. The condition is tested before the deadline,
  // so one that already holds succeeds even with ms at 0.
  template <class Pred>
  bool WaitUntil(Pred done, int ms = orvtest::kHangMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      CheckSynchronize(10);
      ProcessMessages();
    }
    return true;
  }
  // Each print is a line of the output page of its own.
  bool Printed(const std::string& line) {
    // Matches a whole entry, not a part of one: "edited" is found only as "edited\n".
    std::lock_guard<std::mutex> lock(outMutex);
    return std::find(output.begin(), output.end(), line + "\n") != output.end();
  }
  // Also true for a pool with no threads, as 0 equals 0.
  bool PoolIdle() {
    TScriptThreadList* pool = GetLuaHost()->Pool();
    return pool->IdleCount() == pool->Count();
  }
  // Every call writes the same script.lua, so a second script in one test would overwrite the
  // first one's text. The temporary stream closes at the end of its statement, so the file is
  // complete before the item is handed out.
  std::unique_ptr<TCustomLuaScript> Script(const std::string& body) {
    std::unique_ptr<TCustomLuaScript> script(dynamic_cast<TCustomLuaScript*>(CreateItemByType(12200, "Script", 0)));
    const fs::path file = dir / "script.lua";
    std::ofstream(file, std::ios::binary) << body;
    script->FileName = file.string();
    return script;
  }

  fs::path dir;
  std::unique_ptr<THostForm> host;
  // Not owned here: the host form owns the page control and frees it in TearDown.
  TPageControl* pages = nullptr;
  std::mutex outMutex;
  std::vector<std::string> output;
};

TEST_F(LuaEditorPanel, TableRowsMakeTheirCommands) {
  TPnScriptLuaEditor page(Sheet(), nullptr, 0, 0);
  const int base = page.GetCommandBase(page.CommandQueue());
  // The probe is a null pointer that only carries the expected class. The lambda takes ownership
  // of the command, and a null command gives false.
  auto is = [](ICommand* made, auto* probe) {
    std::unique_ptr<ICommand> owned(made);
    return dynamic_cast<decltype(probe)>(owned.get()) != nullptr;
  };
  EXPECT_TRUE(is(page.CreateCommand(base, ""), static_cast<TCmdMaLuaEdRunDebug*>(nullptr)));
  EXPECT_TRUE(is(page.CreateCommand(base + 1, ""), static_cast<TCmdMaLuaClose*>(nullptr)));
  EXPECT_TRUE(is(page.CreateCommand(base + 2, ""), static_cast<TCmdMaLuaEdRun*>(nullptr)));
  EXPECT_TRUE(is(page.CreateCommand(base + 3, ""), static_cast<TCmdMaLuaEdStop*>(nullptr)));
  // Rows 0 to 3 are the whole table, so the next one makes nothing.
  EXPECT_EQ(nullptr, page.CreateCommand(base + 4, ""));
  EXPECT_EQ("MaScriptLuaEditor", page.CommandName);
  ASSERT_NE(nullptr, page.Frame());
}

TEST_F(LuaEditorPanel, RunsTheEditedTextAndClosesItselfAndTheOutput) {
  auto script = Script("print('from file')\n");
  TPnScriptLuaEditor page(Sheet(), nullptr, script->Id, 12200);
  TSynEdit* editor = page.Frame()->editorFrame->SynEdit1;
  // The file holds a bare \n, but the editor gives its text back with \r\n.
  EXPECT_EQ("print('from file')\r\n", editor->Text());

  editor->SetText("print('edited')\n");
  // With the flag cleared and the old text still on disk, the printed line tells whether the run
  // used the editor or the file.
  page.Frame()->editorFrame->SetModified(false);
  EXPECT_EQ(0, Run(page, 2));
  ASSERT_TRUE(WaitUntil([&] { return Printed("edited") && !page.Frame()->ScriptRunning(); }));
  EXPECT_FALSE(Printed("from file"));
  std::ifstream in(script->FileName);
  // The first 18 characters are exactly print('from file'), which leaves the line ending out of
  // the comparison.
  EXPECT_EQ("print('from file')", std::string((std::istreambuf_iterator<char>(in)), {}).substr(0, 18));

  page.PageActivated();
  QApplication::processEvents();
  EXPECT_EQ(editor->Edit(), QApplication::focusWidget());

  // Drops what was posted so far, so the next Take returns only what the close command caused.
  host->Take();
  EXPECT_EQ(0, Run(page, 1));
  std::vector<Posted> closes;
  for (const Posted& p : host->Take())
    if (p.Msg == WM_CLOSE_PANEL) closes.push_back(p);
  // The order counts too: the output page is asked to close before the script's own page, which is
  // identified by the script's id.
  EXPECT_EQ((std::vector<Posted>{{WM_CLOSE_PANEL, 1104, 0}, {WM_CLOSE_PANEL, 2108, static_cast<LPARAM>(script->Id)}}),
            closes);
  ASSERT_TRUE(WaitUntil([&] { return PoolIdle(); }));
}

// A run that does not end on its own ends by the page's Stop command, or when
// the page closes; the output says which once the run has ended.
TEST_F(LuaEditorPanel, TheStopCommandOrClosingThePageEndsARun) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "page closed" : "stop command");
    auto page = std::make_unique<TPnScriptLuaEditor>(Sheet(), nullptr, 0, 0);
    page->Frame()->editorFrame->SynEdit1->SetText("while true do end\nprint('after')\n");
    page->Frame()->editorFrame->SetModified(false);
    EXPECT_EQ(0, Run(*page, 2));
    TScriptThread* thread = page->Frame()->ScriptThread();
    // Stopping must hit a script that is already running, not one still waiting to start.
    ASSERT_TRUE(WaitUntil([&] { return thread->FRunning.load(); }));
    if (close) page.reset();
    else EXPECT_EQ(0, Run(*page, 3));
    // The pool is asked, not the frame, because in the closing pass the page no longer exists.
    ASSERT_TRUE(WaitUntil([&] { return PoolIdle(); }));
    // Output is not cleared between the passes, but each looks for a different message, so the
    // first cannot satisfy the second.
    EXPECT_TRUE(Printed(GetMessageText(close ? 38752 : 39322)));
    EXPECT_FALSE(Printed("after"));
  }
}

// The page's keys work wherever on the page the focus is: in the script's
// text, on the watch tree, on the debugger's buttons and on the tool bar's.
TEST_F(LuaEditorPanel, ThePageKeysWorkWhereverItsFocusIs) {
  TTabSheet* sheet = Sheet();
  TPnScriptLuaEditor page(sheet, nullptr, 0, 0);
  QApplication::processEvents();
  TCommandQueue* queue = page.CommandQueue();
  const int base = page.GetCommandBase(queue);
  std::vector<int> made;
  // Records the code and makes no command, so a key press cannot really stop a run or close the
  // page under test.
  queue->Factory = [&made](int code, const AnsiString&) -> ICommand* {
    made.push_back(code);
    return nullptr;
  };
  const struct {
    Qt::Key key;
    int row;
  } keys[] = {{Qt::Key_F2, 3}, {Qt::Key_F4, 1}};
  int places = 0;
  for (QWidget* w : sheet->Widget()->findChildren<QWidget*>()) {
    // Skips widgets that cannot hold the focus themselves, including those that pass it on to a
    // proxy.
    if (!w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus || w->focusProxy()) continue;
    ++places;
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(w->metaObject()->className()) + ":" + w->objectName().toStdString() + " row " +
                   std::to_string(k.row));
      // A disabled action ignores its key, so all of this queue's actions are enabled before each
      // press.
      for (TAppActionGroup* g : GetAppActionRegistry()->Groups)
        if (g->Queue == queue)
          for (TCustomAppAction* a : g->Actions) a->Enabled = true;
      w->setFocus();
      QApplication::processEvents();
      ASSERT_EQ(QApplication::focusWidget(), w);
      made.clear();
      QTest::keyClick(w, k.key, Qt::ControlModifier);
      // The result is ignored because the comparison below reports a timeout as an empty list. For
      // Ctrl+F2 the list must be just base + 3, so a code recorded twice fails as well.
      WaitUntil([&] { return !made.empty(); }, orvtest::kHangMs);
      EXPECT_EQ(made, std::vector<int>{base + k.row});
    }
  }
  // Keeps the test from passing when the loop found few or no widgets to try.
  EXPECT_GE(places, 4);
  // A disabled command's key does nothing.
  for (TAppActionGroup* g : GetAppActionRegistry()->Groups)
    if (g->Queue == queue)
      for (TCustomAppAction* a : g->Actions) a->Enabled = false;
  made.clear();
  page.Frame()->tvWatches->TreeWidget()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2, Qt::ControlModifier);
  // There is no event to wait for when nothing should happen, so both kinds of pending messages
  // are processed once before the check.
  QApplication::processEvents();
  ProcessMessages();
  EXPECT_TRUE(made.empty());
}

}  // namespace
