// The Lua script page as a user reaches it in the running program: the menu
// entry opens the page, the script is typed into it, the Run button runs it
// and what it prints reaches the Lua output page.
#include "MainWindowSupport.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>
#include <functional>

#include "core/MessageTexts.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/LuaFrame.h"
#include "lua/LuaHost.h"
#include "panels/work/LuaEditorPanel.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Controls.h"
#include "vcl/QtText.h"
#include "vcl/SynEdit.h"

namespace {

using mainwindowtest::PumpAll;

class LuaPageRunTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    BeforeCreate();
    Create();
    form->Show();
    form->Window()->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) PumpAll(1);
  }
  virtual void BeforeCreate() {}
  bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      CheckSynchronize(5);
      PumpAll(1);
    }
    return true;
  }
  // The tab sheet a page was made on.
  static QWidget* PageWidget(TCustomViewer* page) {
    auto* host = dynamic_cast<TWinControl*>(page->Host);
    return host ? host->Widget() : nullptr;
  }
  TPnScriptLuaEditor* LuaPage() {
    TWorkViewer* viewer = form->GetWorkViewer();
    for (int i = 0; viewer && i < viewer->PageCount(); ++i)
      if (auto* page = dynamic_cast<TPnScriptLuaEditor*>(viewer->Pages(i))) return page;
    return nullptr;
  }
  // The page the menu entry opens, with `text` typed into its editor; null
  // when no page came.
  TPnScriptLuaEditor* OpenPageAndType(const char* text) {
    QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(31767, -1)));
    if (!entry) return nullptr;
    entry->trigger();
    if (!WaitFor([&] { return LuaPage() != nullptr; })) return nullptr;
    TPnScriptLuaEditor* page = LuaPage();
    QPlainTextEdit* editor = page->Frame()->editorFrame->SynEdit1->Edit();
    QTest::mouseClick(editor->viewport(), Qt::LeftButton);
    QTest::keyClicks(editor, text);
    return page;
  }
  // The page's tool button of a command.
  static QToolButton* PageButton(TCustomViewer* page, const char* command) {
    for (QToolButton* b : PageWidget(page)->findChildren<QToolButton*>())
      if (b->objectName().endsWith(QString("_") + command)) return b;
    return nullptr;
  }
  QString LuaOutput() {
    TInfoViewer* info = form->GetInfoViewer();
    TCustomViewer* page = info ? info->FindPage(1104, 0) : nullptr;
    QWidget* widget = page ? PageWidget(page) : nullptr;
    if (!widget) return {};
    QString text;
    for (QPlainTextEdit* memo : widget->findChildren<QPlainTextEdit*>()) text += memo->toPlainText();
    return text;
  }
};

TEST_F(LuaPageRunTest, TheMenuOpensThePageAndRunPrintsIntoTheLuaOutput) {
  TPnScriptLuaEditor* page = OpenPageAndType("print(1+1)");
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->Frame()->editorFrame->SynEdit1->Edit()->toPlainText().indexOf("print(1+1)"), -1);

  QToolButton* run = PageButton(page, "MaLuaEdRun");
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->isEnabled());
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return LuaOutput().split('\n').contains("2"); })) << LuaOutput().toStdString();
  ASSERT_TRUE(WaitFor([&] { return !page->Frame()->ScriptRunning(); }));
}

// Run from the page, a script has the tables a script run by the command has
// (the host functions `orv`, the program's `globals`); each print is a line of
// the output, and what was printed before an error stands before its message.
TEST_F(LuaPageRunTest, RunGivesTheScriptTheHostTablesAndLinesOfOutputUpToItsError) {
  TPnScriptLuaEditor* page =
      OpenPageAndType("print('a=1') print('a=2') print(type(orv.fireCommand), type(globals)) error('boom')");
  ASSERT_NE(page, nullptr);
  QToolButton* run = PageButton(page, "MaLuaEdRun");
  ASSERT_NE(run, nullptr);
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return LuaOutput().contains("boom"); })) << LuaOutput().toStdString();
  ASSERT_TRUE(WaitFor([&] { return !page->Frame()->ScriptRunning(); }));
  const QStringList lines = LuaOutput().split('\n');
  const auto at = [&](const char* line) { return lines.indexOf(line); };
  // The run's own first line too, written as the page is first made.
  EXPECT_EQ(at("Executando __interactive__"), 0) << LuaOutput().toStdString();
  EXPECT_GT(at("a=1"), 0);
  EXPECT_EQ(at("a=2"), at("a=1") + 1);
  EXPECT_EQ(at("function"), at("a=2") + 1) << "print shows its first argument";
  int error = -1;
  for (int i = 0; i < lines.size(); ++i)
    if (lines[i].contains("boom")) error = i;
  EXPECT_GT(error, at("function"));
}

// A script that never ends is stopped from its page as a user does it: the
// Stop button ends the run, Run starts the next one, and Close editor ends
// that one too. Each time the thread goes back to the pool and only then does
// the output say why, once, on a line of its own.
TEST_F(LuaPageRunTest, StopAndCloseEditorEndAScriptThatNeverEnds) {
  TPnScriptLuaEditor* page = OpenPageAndType("local n = 0 while true do n = n + 1 end");
  ASSERT_NE(page, nullptr);
  QToolButton* run = PageButton(page, "MaLuaEdRun");
  QToolButton* stop = PageButton(page, "MaLuaEdStop");
  QToolButton* close = PageButton(page, "MaLuaClose");
  ASSERT_TRUE(run && stop && close);
  const auto linesSaying = [&](int id) { return LuaOutput().split('\n').count(AnsiToQString(GetMessageText(id))); };
  TScriptThreadList* pool = GetLuaHost()->Pool();
  const auto poolIdle = [&] { return pool->IdleCount() == pool->Count(); };

  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return page->Frame()->ScriptRunning() && !poolIdle(); }));
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return poolIdle() && !page->Frame()->ScriptRunning(); }));
  ASSERT_TRUE(WaitFor([&] { return linesSaying(39322) == 1; })) << LuaOutput().toStdString();

  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !poolIdle(); }));
  QTest::mouseClick(close, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr && poolIdle(); })) << "the script still runs";
  // Close editor closed the output page too: the line opens it again.
  ASSERT_TRUE(WaitFor([&] { return linesSaying(38752) == 1; })) << LuaOutput().toStdString();
}

// A script of the Scripts menu: its output and sound requests travel as
// messages to the main window, so a clear must take only what was printed
// before it, and the sound must be played and stopped again.
class LuaScriptMenuRunTest : public LuaPageRunTest {
 protected:
  void BeforeCreate() override {
    sound = root + "beep.wav";
    std::ofstream(sound) << "";
    std::filesystem::create_directories(root + "data/scripts");
    std::ofstream(root + "data/scripts/menu.txt") << "Sound,sound.lua\n";
    std::ofstream(root + "data/scripts/sound.lua")
        << "print('gone') globals.clearOutput() print('kept')\n"
        << "globals.playSound('" << sound << "', 2) globals.stopSound() print('done')\n";
  }
  std::string sound;
};

TEST_F(LuaScriptMenuRunTest, ClearOutputAndSoundsFollowTheScriptsOrder) {
  QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), "Sound");
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(WaitFor([&] { return LuaOutput().endsWith("done\n"); })) << LuaOutput().toStdString();
  EXPECT_EQ(LuaOutput(), "kept\ndone\n");
  std::vector<std::string> played;
  for (const TUiCall& c : ui.Calls())
    if (c.Kind == TUiCallKind::PlaySound) played.push_back(c.Text);
  EXPECT_EQ(played, std::vector<std::string>({sound, ""}));
}

}  // namespace
