// The Lua script page as a user reaches it in the running program: the menu
// entry opens the page, the script is typed into it, the Run button runs it
// and what it prints reaches the Lua output page.
#include "MainWindowSupport.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>
#include <functional>

#include "composition/ItemFactory.h"
#include "core/ChangesQuestion.h"
#include "core/KeptTexts.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/LuaFrame.h"
#include "editors/source/SEditorTexts.h"
#include "lua/LuaHost.h"
#include "panels/work/LuaEditorPanel.h"
#include "project/LuaScriptItems.h"
#include "sys/Encoding.h"
#include "ui/main/InfoViewer.h"
#include "vcl/ComCtrls.h"
#include "ui/main/TerminationSignals.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Controls.h"
#include "vcl/QtText.h"
#include "vcl/QtUiServices.h"
#include "vcl/SynEdit.h"
#include "support/Waits.h"

#include <fcntl.h>
#include <sys/stat.h>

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
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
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

// The page's run buttons stay on it however narrow the window is made: its
// bands of buttons take more rows, and the editor starts below the last.
TEST_F(LuaPageRunTest, ANarrowerWindowKeepsThePagesRunButtons) {
  TPnScriptLuaEditor* page = OpenPageAndType("");
  ASSERT_NE(page, nullptr);
  QWidget* sheet = PageWidget(page);
  QWidget* editor = page->Frame()->editorFrame->SynEdit1->Edit();
  // Down to a page of little more than its widest button, and wide again.
  for (const int width : {1400, 1100, 1000, 1400}) {
    SCOPED_TRACE(width);
    form->Window()->resize(width, form->Window()->height());
    PumpAll();
    ASSERT_GE(sheet->width(), 150) << "the page is narrower than its buttons";
    const int editorTop = editor->mapTo(sheet, QPoint(0, 0)).y();
    for (const char* command : {"MaLuaEdRun", "MaLuaEdRunDebug", "MaLuaEdStop", "MaLuaClose"}) {
      QToolButton* button = PageButton(page, command);
      ASSERT_NE(button, nullptr) << command;
      EXPECT_TRUE(button->isVisibleTo(sheet)) << command;
      const QRect shown(button->mapTo(sheet, QPoint(0, 0)), button->size());
      EXPECT_TRUE(sheet->rect().contains(shown)) << command << " is off the page";
      EXPECT_LE(shown.bottom(), editorTop) << command << " is under the editor";
    }
  }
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
  EXPECT_EQ(at("Running __interactive__"), 0) << LuaOutput().toStdString();
  EXPECT_GT(at("a=1"), 0);
  EXPECT_EQ(at("a=2"), at("a=1") + 1);
  EXPECT_EQ(at("function"), at("a=2") + 1) << "print shows its first argument";
  int error = -1;
  for (int i = 0; i < lines.size(); ++i)
    if (lines[i].contains("boom")) error = i;
  EXPECT_GT(error, at("function"));
}

// At the window's first size the page is narrower than its tool bar's
// groups side by side: every button still shows whole inside the page.
TEST_F(LuaPageRunTest, EveryToolButtonShowsWholeAtTheWindowsFirstSize) {
  TPnScriptLuaEditor* page = OpenPageAndType("");
  ASSERT_NE(page, nullptr);
  PumpAll(5);
  QWidget* host = PageWidget(page);
  ASSERT_NE(host, nullptr);
  const QRect inside(QPoint(0, 0), host->size());
  int shown = 0;
  for (QToolButton* b : host->findChildren<QToolButton*>()) {
    if (!b->isVisibleTo(host)) continue;
    ++shown;
    const QRect at(b->mapTo(host, QPoint(0, 0)), b->size());
    EXPECT_TRUE(inside.contains(at)) << b->objectName().toStdString() << " at " << at.x() << "," << at.y() << " "
                                     << at.width() << "x" << at.height() << " on a page of " << inside.width();
    // A bar's neighbour starts where the button ends.
    for (QToolButton* other : host->findChildren<QToolButton*>())
      if (other != b && other->isVisibleTo(host)) {
        EXPECT_FALSE(at.intersects(QRect(other->mapTo(host, QPoint(0, 0)), other->size())))
            << b->objectName().toStdString() << " under " << other->objectName().toStdString();
      }
  }
  for (const char* command : {"MaLuaEdRun", "MaLuaEdRunDebug", "MaLuaEdStop", "MaLuaClose"}) {
    QToolButton* b = PageButton(page, command);
    EXPECT_TRUE(b && b->isVisibleTo(host)) << command;
  }
  EXPECT_GE(shown, 4);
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
  // The typed script is let go at the page's question.
  ui.QueueAnswer(IDNO);
  QTest::mouseClick(close, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr && poolIdle(); })) << "the script still runs";
  // Close editor closed the output page too: the line opens it again.
  ASSERT_TRUE(WaitFor([&] { return linesSaying(38752) == 1; })) << LuaOutput().toStdString();
}

// Ctrl+F2 stops the page's run wherever the keys are on the page or in the
// output the run writes to: where a click on Run leaves them, on a button of
// the page's tool bar (as Tab puts them there), after the page's Save and its
// dialog, and in the output after a click into it.
TEST_F(LuaPageRunTest, CtrlF2StopsTheRunFromThePageAndFromItsOutput) {
  TPnScriptLuaEditor* page = OpenPageAndType("local n = 0 while true do n = n + 1 end");
  ASSERT_NE(page, nullptr);
  QToolButton* run = PageButton(page, "MaLuaEdRun");
  QToolButton* save = PageButton(page, "MaSyEdSave");
  ASSERT_TRUE(run && save);
  const auto outputMemo = [&]() -> QPlainTextEdit* {
    TCustomViewer* output = form->GetInfoViewer()->FindPage(1104, 0);
    QWidget* widget = output ? PageWidget(output) : nullptr;
    return widget ? widget->findChild<QPlainTextEdit*>() : nullptr;
  };
  const std::string file = root + "loop.lua";
  struct Case {
    const char* where;
    std::function<void()> focus;
  };
  const Case cases[] = {
      {"where the click on Run left the keys", [] {}},
      {"on the tool bar's Save button", [&] { save->setFocus(Qt::TabFocusReason); }},
      {"after Save and its dialog",
       [&] {
         ui.QueueFileName(file);
         QTest::mouseClick(save, Qt::LeftButton);
         ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(file); }));
       }},
      {"in the output, clicked", [&] { QTest::mouseClick(outputMemo()->viewport(), Qt::LeftButton); }},
  };
  const auto linesStopped = [&] { return LuaOutput().split('\n').count(AnsiToQString(GetMessageText(39322))); };
  int stopped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return page->Frame()->ScriptRunning() && outputMemo(); }));
    PumpAll();
    c.focus();
    PumpAll();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    mainwindowtest::PressAtFocus(Qt::Key_F2, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return !page->Frame()->ScriptRunning(); }))
        << "Ctrl+F2 did not stop the run; the keys were in " << focus->objectName().toStdString() << " ("
        << focus->metaObject()->className() << ")";
    ASSERT_TRUE(WaitFor([&] { return linesStopped() == stopped + 1; })) << LuaOutput().toStdString();
    ++stopped;
  }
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

// The Scripts menu runs a script of the user's own alone: an entry whose
// file others may write, or whose file is a precompiled chunk, is refused by
// name in the console and runs nothing; the program goes on to the next.
class LuaScriptMenuJudgementTest : public LuaPageRunTest {
 protected:
  void BeforeCreate() override {
    const std::string scripts = root + "data/scripts/";
    std::filesystem::create_directories(scripts);
    std::ofstream(scripts + "menu.txt") << "Open,open.lua\nBinary,binary.lua\nOwn,own.lua\n";
    std::ofstream(scripts + "open.lua") << "print('open ran')\n";
    ::chmod((scripts + "open.lua").c_str(), 0666);
    // What string.dump makes begins so; nothing after it is read.
    std::ofstream(scripts + "binary.lua", std::ios::binary) << std::string("\x1bLua\x53\x00\x19\x93\r\n\x1a\n", 12);
    std::ofstream(scripts + "own.lua") << "print('own ran')\n";
  }
};

TEST_F(LuaScriptMenuJudgementTest, OnlyTheUsersOwnTextRunsFromTheMenu) {
  for (const char* name : {"Open", "Binary", "Own"}) {
    QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), name);
    ASSERT_NE(entry, nullptr) << name;
    entry->trigger();
  }
  // The entries' commands run in their order: the last one's line comes after the others' answers.
  ASSERT_TRUE(WaitFor([&] { return LuaOutput().contains("own ran"); })) << LuaOutput().toStdString();
  EXPECT_FALSE(LuaOutput().contains("open ran")) << LuaOutput().toStdString();
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, "open.lua"), 1u);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, "binary.lua"), 1u);
}

// A script typed into the Lua page when a signal ends the program, in a page
// of the user's own file and in the page of no file. The page asks nothing
// and writes nothing: the file stays byte for byte as it was, the typed text
// is kept in the user's state folder and one line says where. The next start
// says that kept texts wait, and the next open of the same page offers the
// text back: Yes loads it as unsaved changes, Cancel leaves the copy for a
// later open, No deletes it.
class LuaPageEndingTest : public LuaPageRunTest {
 protected:
  void BeforeCreate() override {
    if (const char* s = std::getenv("XDG_STATE_HOME")) savedState = s;
    setenv("XDG_STATE_HOME", (root + "state").c_str(), 1);
  }
  void TearDown() override {
    if (savedState.empty())
      unsetenv("XDG_STATE_HOME");
    else
      setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    LuaPageRunTest::TearDown();
  }
  void ShowWindow() {
    form->Show();
    form->Window()->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) PumpAll(1);
  }
  QPlainTextEdit* Editor(TPnScriptLuaEditor* page) { return page->Frame()->editorFrame->SynEdit1->Edit(); }
  // The page's Open pressed and `file` chosen in its dialog; `answer` for a
  // box that follows.
  bool OpenFileInPage(TPnScriptLuaEditor* page, const std::string& file, int answer) {
    QToolButton* open = PageButton(page, "MaSyEdOpen");
    if (!open || !open->isEnabled()) {
      ADD_FAILURE() << "no Open on the page";
      return false;
    }
    ui.QueueFileName(file);
    if (answer) ui.QueueAnswer(answer);
    QTest::mouseClick(open, Qt::LeftButton);
    return WaitFor([&] { return Editor(page)->toPlainText().contains("saved"); });
  }
  // The page of `file` (or of no file) opened as a user opens it; `answer`
  // for the box the open may ask.
  TPnScriptLuaEditor* OpenPage(const std::string& file, int answer = 0) {
    if (file.empty() && answer) ui.QueueAnswer(answer);
    TPnScriptLuaEditor* page = OpenPageAndType("");
    if (page && !file.empty() && !OpenFileInPage(page, file, answer)) return nullptr;
    return page;
  }
  std::size_t OffersOfKeptText() {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls())
      n += c.Kind == TUiCallKind::MessageBox && c.Text.find("Load it into the page?") != AnsiString::npos;
    return n;
  }
  std::string savedState;
};

TEST_F(LuaPageEndingTest, ASignalKeepsTheTypedScriptAndTheNextOpenOffersItBack) {
  struct Round {
    const char* name;
    int signal;
    bool ofFile;
    std::vector<int> answers;  // at the next opens of the page, in turn
    // Another program writes the file while the program is down, of the
    // same size, and sets its old time back (cp -p, rsync -t).
    bool rewrittenAlike = false;
  };
  // Signal 0: the display lost, where the program keeps what it can at once
  // and ends (_exit) without closing a window.
  const Round rounds[] = {{"SIGTERM, the page of a file", SIGTERM, true, {IDYES}},
                          {"SIGHUP, the page of no file", SIGHUP, false, {IDCANCEL, IDNO}},
                          {"the display lost, the page of a file", 0, true, {IDNO}},
                          {"SIGTERM, the page of a file rewritten alike since", SIGTERM, true, {IDNO}, true}};
  const std::string saved = "print('saved')\r\n";
  int n = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    const std::string file = r.ofFile ? root + "tool" + std::to_string(++n) + ".lua" : std::string();
    if (r.ofFile) std::ofstream(file, std::ios::binary) << saved;
    TPnScriptLuaEditor* page = OpenPage(file);
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(Editor(page)->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClicks(Editor(page), "x = 42 -- typed ");
    ASSERT_TRUE(page->Frame()->editorFrame->GetModified());
    ui.Clear();

    // Delivered as the program takes it, a SIGHUP as one that would end it.
    struct sigaction hup {};
    sigaction(SIGHUP, nullptr, &hup);
    signal(SIGHUP, SIG_DFL);
    ASSERT_TRUE(InstallTerminationSignals());
    WatchTerminationSignals();
    testing::internal::CaptureStderr();
    bool ended = true;
    if (r.signal) {
      ASSERT_EQ(0, kill(getpid(), r.signal));
      ended = WaitFor([&] { return form->FCommShutdownDone; });
    } else {
      form->KeepWorkWithoutDisplay();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    ReleaseTerminationSignals();
    sigaction(SIGHUP, &hup, nullptr);
    ASSERT_TRUE(ended) << "the signal did not end the window";
    EXPECT_EQ(0u, Boxes()) << "the ending asked";
    EXPECT_TRUE(r.signal == 0 || !form->Visible()) << "the window stayed";
    if (r.ofFile) {
      EXPECT_TRUE(mainwindowtest::FileBytes(file) == saved) << "the ending wrote over the user's file";
    }
    EXPECT_EQ(KeptTextsFolder(), root + "state/orvanta/kept-texts");
    const std::vector<AnsiString> kept = AllKeptTexts();
    ASSERT_EQ(kept.size(), 1u);
    const std::string keptText = mainwindowtest::FileBytes(kept[0]);
    EXPECT_NE(keptText.find(r.ofFile ? "x = 42 -- typed print('saved')" : "x = 42 -- typed"), std::string::npos)
        << keptText;
    EXPECT_NE(said.find(AnsiToUtf8(MessageTextWith(kTextKeptAtEnding, {r.ofFile ? file : "untitled.lua", kept[0]}))),
              std::string::npos)
        << said;

    std::string onDisk = saved;
    if (r.rewrittenAlike) {
      struct stat st {};
      ASSERT_EQ(0, stat(file.c_str(), &st));
      onDisk = "print(\"saved\")\r\n";
      ASSERT_EQ(onDisk.size(), saved.size());
      std::ofstream(file, std::ios::binary) << onDisk;
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
    }
    testing::internal::CaptureStderr();
    StartAgain();
    const std::string atStart = testing::internal::GetCapturedStderr();
    EXPECT_NE(atStart.find(AnsiToUtf8(MessageTextWith(kKeptTextsWaiting, {"1", KeptTextsFolder()}))),
              std::string::npos)
        << atStart;
    ShowWindow();

    for (const int answer : r.answers) {
      SCOPED_TRACE(answer);
      ui.Clear();
      page = OpenPage(file, answer);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(1u, OffersOfKeptText());
      std::size_t saidWritten = 0;
      for (const TUiCall& c : ui.Calls())
        saidWritten += c.Kind == TUiCallKind::MessageBox && c.Text.find("file was written since") != AnsiString::npos;
      EXPECT_EQ(saidWritten, r.rewrittenAlike ? 1u : 0u) << "the file written since is said";
      const QString text = Editor(page)->toPlainText();
      EXPECT_EQ(text.contains("x = 42 -- typed"), answer == IDYES) << text.toStdString();
      EXPECT_EQ(page->Frame()->editorFrame->GetModified(), answer == IDYES) << "taken is not saved";
      // Taken back, the copy stays until the text is saved or let go.
      EXPECT_EQ(AllKeptTexts().size(), answer == IDNO ? 0u : 1u);
      if (r.ofFile) {
        EXPECT_TRUE(mainwindowtest::FileBytes(file) == onDisk);
      }
      // Closed refusing the save: nothing written, nothing kept.
      ui.Clear();
      if (answer == IDYES) ui.QueueAnswer(IDNO);
      QTest::mouseClick(PageButton(page, "MaLuaClose"), Qt::LeftButton);
      ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr; }));
      EXPECT_EQ(BoxesWith(38119), answer == IDYES ? 1u : 0u);
      if (r.ofFile) {
        EXPECT_TRUE(mainwindowtest::FileBytes(file) == onDisk);
      }
    }
    EXPECT_TRUE(AllKeptTexts().empty());
  }
}

// The page's save question is open when the program is told to end (a
// logout while the user closes the page or the window): the ending answers
// it for nobody, and the typed text is kept as a signal without the
// question keeps it. The file stays as it was.
TEST_F(LuaPageEndingTest, AnEndingWhileTheSaveQuestionIsOpenKeepsTheText) {
  const std::string saved = "print('saved')\r\n";
  const char* closes[] = {"the page's Close", "the window's close"};
  int n = 0;
  for (const char* close : closes) {
    SCOPED_TRACE(close);
    const std::string file = root + "asked" + std::to_string(++n) + ".lua";
    std::ofstream(file, std::ios::binary) << saved;
    ShowWindow();
    TPnScriptLuaEditor* page = OpenPage(file);
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(Editor(page)->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClicks(Editor(page), "x = 7 -- asked ");
    ui.Clear();
    ui.QueueEnding();
    if (n == 1)
      QTest::mouseClick(PageButton(page, "MaLuaClose"), Qt::LeftButton);
    else
      form->Window()->close();
    ASSERT_TRUE(WaitFor([&] { return n == 1 ? LuaPage() == nullptr : !form->Visible(); }));
    EXPECT_EQ(BoxesWith(38119), 1u);
    EXPECT_TRUE(mainwindowtest::FileBytes(file) == saved) << "the ending wrote over the user's file";
    const std::vector<AnsiString> kept = AllKeptTexts();
    ASSERT_EQ(kept.size(), 1u) << "the text was neither saved nor kept";
    EXPECT_NE(mainwindowtest::FileBytes(kept[0]).find("x = 7 -- asked print('saved')"), std::string::npos);
    DropKeptText(kept[0]);
    StartAgain();
  }
}

// Someone else writes the page's file (another editor, a pull) after the
// page read it: a Save, or the text an ending kept and the next start took
// back, never replaces that unasked, and the question says it was written.
TEST_F(LuaPageEndingTest, AFileWrittenSinceThePageReadItIsReplacedOnlyAfterAYes) {
  enum class TWay { WrittenSince, AfterAnEnding, Unchanged };
  struct Row {
    const char* name;
    TWay way;
  };
  const Row rows[] = {{"written since the page read it", TWay::WrittenSince},
                      {"written after an ending kept the text", TWay::AfterAnEnding},
                      {"not written since", TWay::Unchanged}};
  const std::string saved = "print('saved')\r\n", newer = "print('saved by another editor')\r\n";
  const auto asked = [&](const char* words) {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox && c.Text.find(words) != AnsiString::npos;
    return n;
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = root + "newer" + std::to_string(++n) + ".lua";
    std::ofstream(file, std::ios::binary) << saved;
    ShowWindow();
    TPnScriptLuaEditor* page = OpenPage(file);
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(Editor(page)->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClicks(Editor(page), "x = 5 -- mine ");
    if (r.way == TWay::AfterAnEnding) {
      ASSERT_TRUE(InstallTerminationSignals());
      WatchTerminationSignals();
      testing::internal::CaptureStderr();
      ASSERT_EQ(0, kill(getpid(), SIGTERM));
      const bool ended = WaitFor([&] { return form->FCommShutdownDone; });
      testing::internal::GetCapturedStderr();
      ReleaseTerminationSignals();
      ASSERT_TRUE(ended);
    }
    if (r.way != TWay::Unchanged) std::ofstream(file, std::ios::binary) << newer;
    if (r.way == TWay::AfterAnEnding) {
      testing::internal::CaptureStderr();
      StartAgain();
      testing::internal::GetCapturedStderr();
      ShowWindow();
      ui.Clear();
      page = OpenPage(file, IDYES);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(asked("but the page's file was written since"), 1u) << "the offer did not say the file changed";
      ASSERT_TRUE(Editor(page)->toPlainText().contains("x = 5 -- mine"));
    }
    ui.Clear();
    if (r.way != TWay::Unchanged) ui.QueueAnswer(IDNO);
    QTest::mouseClick(PageButton(page, "MaSyEdSave"), Qt::LeftButton);
    PumpAll(1);
    EXPECT_EQ(asked("after this page read or saved it"), r.way == TWay::Unchanged ? 0u : 1u);
    if (r.way == TWay::Unchanged) {
      EXPECT_NE(mainwindowtest::FileBytes(file).find("x = 5 -- mine"), std::string::npos) << "the save did not write";
    } else {
      EXPECT_TRUE(mainwindowtest::FileBytes(file) == newer) << "a No replaced the newer file";
      EXPECT_TRUE(page->Frame()->editorFrame->GetModified()) << "the text counts as saved";
      // The Yes replaces it, and the next save asks nothing more.
      ui.Clear();
      ui.QueueAnswer(IDYES);
      QTest::mouseClick(PageButton(page, "MaSyEdSave"), Qt::LeftButton);
      PumpAll(1);
      EXPECT_NE(mainwindowtest::FileBytes(file).find("x = 5 -- mine"), std::string::npos);
      EXPECT_FALSE(page->Frame()->editorFrame->GetModified());
    }
    ui.Clear();
    QTest::keyClicks(Editor(page), "y");
    QTest::mouseClick(PageButton(page, "MaSyEdSave"), Qt::LeftButton);
    PumpAll(1);
    EXPECT_EQ(Boxes(), 0u) << "a save over the page's own last save asked";
    QTest::mouseClick(PageButton(page, "MaLuaClose"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr; }));
    EXPECT_TRUE(AllKeptTexts().empty());
  }
}

// The window's close asks about the page's text; its Yes opens the Save As
// dialog (the page has no file), and the dialog given up stops the close:
// the window, the page and its text stay. The next close's Yes saves it.
TEST_F(LuaPageEndingTest, AYesWhoseSaveAsIsGivenUpStopsTheWindowsClose) {
  ShowWindow();
  TPnScriptLuaEditor* page = OpenPage("");
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(Editor(page)->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  QTest::keyClicks(Editor(page), "y = 1 -- unsaved");
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ui.QueueCancel();
  form->Window()->close();
  PumpAll(20);
  EXPECT_EQ(BoxesWith(38119), 1u);
  EXPECT_TRUE(form->Visible()) << "the window closed with the text unsaved";
  ASSERT_EQ(LuaPage(), page);
  EXPECT_TRUE(Editor(page)->toPlainText().contains("y = 1 -- unsaved"));
  EXPECT_TRUE(page->Frame()->editorFrame->GetModified());
  EXPECT_TRUE(AllKeptTexts().empty()) << "no ending: nothing to keep";

  const std::string file = root + "chosen.lua";
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ui.QueueFileName(file);
  form->Window()->close();
  ASSERT_TRUE(WaitFor([&] { return !form->Visible(); }));
  EXPECT_NE(mainwindowtest::FileBytes(file).find("y = 1 -- unsaved"), std::string::npos);
  EXPECT_EQ(BoxesWith(38119), 1u) << "asked again as the page closed";
}

// The ways a user answers a real box: its buttons, Escape, its own close.
enum class TWay { Yes, No, Cancel, Escape, Close };

// Answers the next box that shows with `way`; its text goes to `text`.
void AnswerNextBox(TWay way, std::string* text = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [=] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      if (text) *text = box->text().toStdString();
      switch (way) {
        case TWay::Yes: box->button(QMessageBox::Yes)->click(); break;
        case TWay::No: box->button(QMessageBox::No)->click(); break;
        case TWay::Cancel: box->button(QMessageBox::Cancel)->click(); break;
        // Where the key goes while the box is up: its focused button.
        case TWay::Escape: QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape); break;
        case TWay::Close: box->close(); break;
      }
      return;
    }
  });
  timer->start();
}

// Every question a close, an ending or an editor's close asks, on the real
// box: Escape and the box's own close back out, as its Cancel does, and
// never answer No, which would let the work go. Questions whose No is the
// backing out (the program's close, a save over a newer file, a read-only
// save) keep it.
TEST_F(LuaPageEndingTest, EscapeAndTheBoxsOwnCloseBackOutOfEveryCloseQuestion) {
  setenv(kOffscreenBoxesVariable, "1", 1);
  TQtUiServices screen;
  SetUiServices(&screen);
  ShowWindow();
  struct Question {
    MessageId Id;
    bool AskedAtClose;  // asked as a close asks (a Cancel beside a Yes/No)
    MessageBoxAnswer BackOut;
  };
  const Question questions[] = {
      {28004, false, -2},  // the project's, at every close and Save As
      {38119, true, -2},   // a page's text
      {35239, true, -2},   // a POU's text
      {35240, true, -2},   // a POU's text while the project closes
      {35032, true, -2},   // a library's at the program's end
      {28009, false, -1},  // "Close application?"
      {39545, false, -1},  // a save over a newer file
      {39214, false, -1},  // a read-only project's save
  };
  for (const Question& q : questions) {
    for (const TWay way : {TWay::Yes, TWay::No, TWay::Cancel, TWay::Escape, TWay::Close}) {
      SCOPED_TRACE(std::to_string(q.Id) + " way " + std::to_string(static_cast<int>(way)));
      const bool hasCancel = q.AskedAtClose || q.BackOut == -2;
      if (way == TWay::Cancel && !hasCancel) continue;
      AnswerNextBox(way);
      const MessageBoxAnswer answer = q.AskedAtClose ? ShowCloseQuestion(q.Id, {"P"}) : ShowMessageById(q.Id);
      const MessageBoxAnswer expected =
          way == TWay::Yes ? 0 : way == TWay::No ? -1 : way == TWay::Cancel ? -2 : q.BackOut;
      EXPECT_EQ(expected, answer);
    }
  }
  SetUiServices(&ui);
  unsetenv(kOffscreenBoxesVariable);
}

// A page's text at the window's close and at the page's own Close, answered
// on the real box: Escape and the box's close stop the close with the page
// and its text as they were, nothing written; No lets the text go; Yes
// saves it.
TEST_F(LuaPageEndingTest, EscapeAtAPagesSaveQuestionStopsItsClose) {
  const std::string saved = "print('saved')\r\n";
  const char* closes[] = {"the window's close", "the page's Close"};
  for (int n = 0; n < 2; ++n) {
    for (const TWay way : {TWay::Escape, TWay::Close, TWay::Cancel, TWay::No, TWay::Yes}) {
      SCOPED_TRACE(std::string(closes[n]) + " way " + std::to_string(static_cast<int>(way)));
      const std::string file = root + "q" + std::to_string(n) + std::to_string(static_cast<int>(way)) + ".lua";
      std::ofstream(file, std::ios::binary) << saved;
      ShowWindow();
      TPnScriptLuaEditor* page = OpenPage(file);
      ASSERT_NE(page, nullptr);
      QTest::mouseClick(Editor(page)->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
      QTest::keyClicks(Editor(page), "z = 3 -- typed ");
      setenv(kOffscreenBoxesVariable, "1", 1);
      TQtUiServices screen;
      SetUiServices(&screen);
      std::string asked;
      AnswerNextBox(way, &asked);
      if (n == 0)
        form->Window()->close();
      else
        QTest::mouseClick(PageButton(page, "MaLuaClose"), Qt::LeftButton);
      PumpAll(20);
      SetUiServices(&ui);
      unsetenv(kOffscreenBoxesVariable);
      EXPECT_EQ(AnsiToUtf8(GetMessageText(38119)), asked);
      const bool backedOut = way == TWay::Escape || way == TWay::Close || way == TWay::Cancel;
      if (backedOut) {
        EXPECT_TRUE(form->Visible()) << "the window closed";
        ASSERT_EQ(LuaPage(), page) << "the page closed";
        EXPECT_TRUE(Editor(page)->toPlainText().contains("z = 3 -- typed")) << "the text went";
        EXPECT_TRUE(mainwindowtest::FileBytes(file) == saved) << "written";
        EXPECT_TRUE(AllKeptTexts().empty());
        // Closed for good: No lets the text go.
        ui.Clear();
        ui.QueueAnswer(IDNO);
        QTest::mouseClick(PageButton(page, "MaLuaClose"), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr; }));
        form->Window()->close();
      } else {
        ASSERT_TRUE(WaitFor([&] { return n == 0 ? !form->Visible() : LuaPage() == nullptr; }));
        const bool written = mainwindowtest::FileBytes(file).find("z = 3 -- typed") != std::string::npos;
        EXPECT_EQ(way == TWay::Yes, written);
        if (n == 1) form->Window()->close();
      }
      ASSERT_TRUE(WaitFor([&] { return !form->Visible(); }));
      StartAgain();
    }
  }
}

// A text the ending cannot keep (the state folder is no folder) is said with
// the reason, and the program's status says it too.
TEST_F(LuaPageEndingTest, ATextTheEndingCouldNotKeepEndsWithOne) {
  ShowWindow();
  TPnScriptLuaEditor* page = OpenPage("");
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(Editor(page)->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  QTest::keyClicks(Editor(page), "z = 2 -- lost?");
  std::filesystem::create_directories(root + "state");
  std::ofstream(root + "state/orvanta") << "a file where the folder goes";
  ASSERT_TRUE(InstallTerminationSignals());
  WatchTerminationSignals();
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, kill(getpid(), SIGTERM));
  const bool ended = WaitFor([&] { return form->FCommShutdownDone; });
  const std::string said = testing::internal::GetCapturedStderr();
  ReleaseTerminationSignals();
  ASSERT_TRUE(ended);
  EXPECT_NE(said.find("could not be kept"), std::string::npos) << said;
  EXPECT_EQ(form->FExitStatus, 1) << said;
  std::filesystem::remove(root + "state/orvanta");
}

}  // namespace

namespace {

// Boxes on the real screen, file dialogs from the script: the user's answer
// to the question and the dialog a Yes or an Open brings, in one command.
class TScreenBoxes : public TScriptedUiServices {
 public:
  int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override {
    return screen.MessageBox(text, caption, style);
  }
  bool HasDisplay() override { return screen.HasDisplay(); }
  TQtUiServices screen;
};

}  // namespace

// The page's New and Open replace its text: the question before them, on
// the real box and answered every way a user answers it, lets the text go
// only when it was saved or the user said No. A Yes whose Save As dialog is
// given up or whose write fails stops the command as a Cancel does, and one
// line says so.
TEST_F(LuaPageEndingTest, NewAndOpenLetATypedTextGoOnlyOnceItIsSavedOrRefused) {
  enum class TAnswer { YesSaved, YesGivenUp, YesWriteFails, No, Cancel, Escape, Close };
  const TAnswer answers[] = {TAnswer::YesSaved, TAnswer::YesGivenUp, TAnswer::YesWriteFails, TAnswer::No,
                             TAnswer::Cancel,   TAnswer::Escape,     TAnswer::Close};
  const std::string saved = "print('saved')\r\n";
  const std::string other = root + "other.lua";
  std::ofstream(other, std::ios::binary) << "print('other')\r\n";
  int round = 0;
  for (const char* command : {"MaSyEdNew", "MaSyEdOpen"}) {
    const bool opens = std::string(command) == "MaSyEdOpen";
    for (const TAnswer answer : answers) {
      ++round;
      SCOPED_TRACE(std::string(command) + " answer " + std::to_string(static_cast<int>(answer)));
      ShowWindow();
      // The page of a file, in a folder of its own that a failing write loses
      // under it; the page of no file for the Save As given up.
      const std::string folder = root + "r" + std::to_string(round) + "/";
      const std::string file = answer == TAnswer::YesGivenUp ? std::string() : folder + "page.lua";
      std::filesystem::create_directories(folder);
      if (!file.empty()) std::ofstream(file, std::ios::binary) << saved;
      TPnScriptLuaEditor* page = OpenPage(file);
      ASSERT_NE(page, nullptr);
      QTest::mouseClick(Editor(page)->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
      QTest::keyClicks(Editor(page), "w = 5 -- typed ");
      if (answer == TAnswer::YesWriteFails) std::filesystem::remove_all(folder);
      const AnsiString notSaved = MessageTextWith(kSaveDidNotHappen, {file.empty() ? "untitled.lua" : file});
      const std::size_t saidBefore = mainwindowtest::ConsoleLinesWith(form, notSaved);

      TScreenBoxes boxes;
      if (answer == TAnswer::YesGivenUp) boxes.QueueCancel();
      if (opens) boxes.QueueFileName(other);
      setenv(kOffscreenBoxesVariable, "1", 1);
      SetUiServices(&boxes);
      std::vector<std::string> asked;
      QTimer answering;
      answering.setInterval(5);
      QObject::connect(&answering, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* box = qobject_cast<QMessageBox*>(w);
          if (!box || !box->isVisible()) continue;
          asked.push_back(box->text().toStdString());
          QWidget* focused = box->focusWidget() ? box->focusWidget() : box;
          // After the question only a failure's box comes: its OK.
          if (asked.size() > 1) QTest::keyClick(focused, Qt::Key_Return);
          else if (answer == TAnswer::No) box->button(QMessageBox::No)->click();
          else if (answer == TAnswer::Cancel) box->button(QMessageBox::Cancel)->click();
          else if (answer == TAnswer::Escape) QTest::keyClick(focused, Qt::Key_Escape);
          else if (answer == TAnswer::Close) box->close();
          else box->button(QMessageBox::Yes)->click();
          return;
        }
      });
      answering.start();
      QToolButton* button = PageButton(page, command);
      ASSERT_TRUE(button && button->isEnabled());
      QTest::mouseClick(button, Qt::LeftButton);
      const std::size_t boxesExpected = answer == TAnswer::YesWriteFails ? 2 : 1;
      EXPECT_TRUE(WaitFor([&] { return asked.size() >= boxesExpected; }));
      PumpAll(20);
      answering.stop();
      SetUiServices(&ui);
      unsetenv(kOffscreenBoxesVariable);

      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(AnsiToUtf8(GetMessageText(38120)), asked[0]);
      EXPECT_EQ(asked.size(), boxesExpected);
      const bool goesOn = answer == TAnswer::YesSaved || answer == TAnswer::No;
      const QString text = Editor(page)->toPlainText();
      if (goesOn) {
        EXPECT_EQ(opens ? QString("print('other')") : QString(), text.trimmed());
        EXPECT_EQ(0u, boxes.PendingAnswers()) << "the Open dialog was not shown";
      } else {
        EXPECT_TRUE(text.contains("w = 5 -- typed print('saved')") || text.contains("w = 5 -- typed"))
            << text.toStdString();
        EXPECT_TRUE(page->Frame()->editorFrame->GetModified());
        EXPECT_EQ(opens ? 1u : 0u, boxes.PendingAnswers()) << "the command went on";
      }
      if (!file.empty() && answer != TAnswer::YesWriteFails) {
        const bool written = mainwindowtest::FileBytes(file).find("w = 5 -- typed") != std::string::npos;
        EXPECT_EQ(answer == TAnswer::YesSaved, written);
      }
      const bool saidNotSaved = answer == TAnswer::YesGivenUp || answer == TAnswer::YesWriteFails;
      EXPECT_EQ(saidBefore + (saidNotSaved ? 1 : 0), mainwindowtest::ConsoleLinesWith(form, notSaved));
      // And on the page, where its user looks (the Lua output keeps the front).
      TStatusBar* status = page->Frame()->editorFrame->StatusBar1;
      EXPECT_EQ(saidNotSaved ? GetMessageText(41402) : AnsiString(),
                status->Panels()->Items(kEditorStatusPanels - 1)->Text());
      EXPECT_EQ(saidNotSaved ? notSaved : AnsiString(), status->Hint());
      EXPECT_TRUE(AllKeptTexts().empty());

      // Closed for good, letting the text go.
      ui.Clear();
      if (page->Frame()->editorFrame->GetModified()) ui.QueueAnswer(IDNO);
      QTest::mouseClick(PageButton(page, "MaLuaClose"), Qt::LeftButton);
      ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr; }));
    }
  }
}

// The display lost while the page's close question is open: the ending
// reaches the page twice (the question's return, then the display's loss),
// and the text is kept once. Copies kept by different runs are all offered
// at the next open: No drops one and the next is asked about.
TEST_F(LuaPageEndingTest, AnEndingKeepsATextOnceAndTheNextOpenOffersEveryCopy) {
  const std::string file = root + "once.lua";
  const std::string saved = "print('saved')\r\n";
  std::ofstream(file, std::ios::binary) << saved;
  ShowWindow();
  TPnScriptLuaEditor* page = OpenPage(file);
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(Editor(page)->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  QTest::keyClicks(Editor(page), "v = 1 -- first run ");
  // The display goes while the box is up: what is left of the program keeps
  // the work at once, and the box then answers as at every ending.
  struct TDisplayLostAtTheBox : TScriptedUiServices {
    TfmMain* window = nullptr;
    int asked = 0;
    int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override {
      ++asked;
      window->KeepWorkWithoutDisplay();
      return MessageBoxCancelAnswer(style);
    }
  } lost;
  lost.window = form;
  lost.SetHasDisplay(true);
  SetUiServices(&lost);
  QTest::mouseClick(PageButton(page, "MaLuaClose"), Qt::LeftButton);
  PumpAll(20);
  SetUiServices(&ui);
  EXPECT_EQ(lost.asked, 1);
  ASSERT_EQ(AllKeptTexts().size(), 1u) << "kept twice";
  EXPECT_TRUE(mainwindowtest::FileBytes(file) == saved);

  // A later run's copy of the same page beside it.
  AnsiString second, failure;
  ASSERT_TRUE(KeepPageText(file, "untitled.lua", "v = 2 -- second run\r\n", second, failure)) << failure;
  ASSERT_EQ(AllKeptTexts().size(), 2u);
  StartAgain();
  ShowWindow();
  ui.Clear();
  page = OpenPageAndType("");
  ASSERT_NE(page, nullptr);
  ui.QueueFileName(file);
  ui.QueueAnswer(IDNO);
  ui.QueueAnswer(IDYES);
  QTest::mouseClick(PageButton(page, "MaSyEdOpen"), Qt::LeftButton);
  // The second copy is asked about once the first is declined.
  EXPECT_TRUE(WaitFor([&] { return OffersOfKeptText() == 2; }));
  PumpAll(5);
  EXPECT_TRUE(Editor(page)->toPlainText().contains("v = 2 -- second run")) << Editor(page)->toPlainText().toStdString();
  EXPECT_TRUE(page->Frame()->editorFrame->GetModified());
  EXPECT_EQ(AllKeptTexts().size(), 1u) << "the copy taken back goes once the text is saved or let go";
  ui.Clear();
  ui.QueueAnswer(IDNO);
  QTest::mouseClick(PageButton(page, "MaLuaClose"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr; }));
  EXPECT_TRUE(AllKeptTexts().empty());
}

// A kept text taken back (Yes) is unsaved changes again, and its copy is
// what outlives a kill -9 or a power cut before a save: it stays, and the
// next start offers it again, for the page of a file and the page of no
// file alike. A save settles it, and so does the ending that keeps the text
// anew: one copy at most is left, and none once the text is saved.
TEST_F(LuaPageEndingTest, ATextTakenBackKeepsItsCopyUntilItIsSaved) {
  const std::string saved = "print('saved')\r\n";
  const std::string keptFolder = root + "state/orvanta/kept-texts";
  for (const bool ofFile : {true, false}) {
    SCOPED_TRACE(ofFile ? "the page of a file" : "the page of no file");
    const std::string file = ofFile ? root + "taken.lua" : std::string();
    if (ofFile) std::ofstream(file, std::ios::binary) << saved;
    AnsiString kept, failure;
    ASSERT_TRUE(KeepPageText(file, "untitled.lua", "w = 7 -- kept by an ending, not saved\r\n", kept, failure)) << failure;
    ShowWindow();
    for (int kill = 0; kill < 2; ++kill) {
      SCOPED_TRACE(kill == 0 ? "taken back" : "taken back again after the kill");
      ui.Clear();
      TPnScriptLuaEditor* page = OpenPage(file, IDYES);
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(WaitFor([&] { return OffersOfKeptText() == 1; }));
      EXPECT_TRUE(Editor(page)->toPlainText().contains("w = 7 -- kept by an ending"));
      EXPECT_TRUE(page->Frame()->editorFrame->GetModified());
      ASSERT_EQ(AllKeptTexts().size(), 1u) << "taken back, its copy went before a save";
      if (kill == 1) break;
      // kill -9: nothing of the program runs any more, and the disk holds
      // what it held.
      const std::string atKill = root + "at-kill";
      std::filesystem::remove_all(atKill);
      std::filesystem::copy(keptFolder, atKill, std::filesystem::copy_options::recursive);
      page->Frame()->editorFrame->SynEdit1->SetModified(false);
      StartAgain();
      std::filesystem::remove_all(keptFolder);
      std::filesystem::rename(atKill, keptFolder);
      ShowWindow();
    }
    TPnScriptLuaEditor* page = LuaPage();
    ASSERT_NE(page, nullptr);
    // Kept anew by an ending (the display lost, then the program's end):
    // that copy stands for the text, the one it was taken back from goes.
    QTest::keyClicks(Editor(page), "-- more ");
    ASSERT_TRUE(page->Frame()->editorFrame->KeepTextAtEnding(false));
    const std::vector<AnsiString> copies = AllKeptTexts();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(mainwindowtest::FileBytes(copies[0]).find("-- more"), std::string::npos);
    page->Frame()->editorFrame->SynEdit1->SetModified(false);
    StartAgain();
    ShowWindow();
    ui.Clear();
    page = OpenPage(file, IDYES);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitFor([&] { return OffersOfKeptText() == 1; }));
    EXPECT_TRUE(Editor(page)->toPlainText().contains("-- more"));
    // Saved: nothing is left to offer.
    ui.Clear();
    const std::string target = ofFile ? file : root + "untitled-saved.lua";
    if (!ofFile) ui.QueueFileName(target);
    QTest::mouseClick(PageButton(page, ofFile ? "MaSyEdSave" : "MaSyEdSaveAs"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !page->Frame()->editorFrame->GetModified(); }));
    EXPECT_NE(mainwindowtest::FileBytes(target).find("-- more"), std::string::npos);
    EXPECT_TRUE(AllKeptTexts().empty());
    StartAgain();
    ShowWindow();
    ui.Clear();
    ASSERT_NE(OpenPage(file), nullptr);
    PumpAll(5);
    EXPECT_EQ(0u, OffersOfKeptText());
    ui.Clear();
    QTest::mouseClick(PageButton(LuaPage(), "MaLuaClose"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr; }));
    StartAgain();
  }
}

// A text taken back on one page is that page's until it is settled: a second
// page of the same file (the project's script item of it) is not offered its
// copy again, whose No would drop the copy the first page's unsaved text
// outlives a kill by. Once the first page lets it go, nothing is left.
TEST_F(LuaPageEndingTest, ATextTakenBackIsOfferedToNoOtherPage) {
  const std::string file = root + "shared.lua";
  std::ofstream(file, std::ios::binary) << "print('saved')\r\n";
  AnsiString kept, failure;
  ASSERT_TRUE(KeepPageText(file, "untitled.lua", "z = 3 -- kept by an ending, not saved\r\n", kept, failure)) << failure;
  ShowWindow();
  ui.Clear();
  TPnScriptLuaEditor* first = OpenPage(file, IDYES);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(WaitFor([&] { return OffersOfKeptText() == 1; }));
  std::unique_ptr<TCustomLuaScript> script(dynamic_cast<TCustomLuaScript*>(CreateItemByType(12200, "Shared", 0)));
  ASSERT_NE(script, nullptr);
  script->FileName = file;
  ui.QueueAnswer(IDNO);
  TWorkViewer* viewer = form->GetWorkViewer();
  ASSERT_NE(viewer->CreatePage(2108, nullptr, script->Id), nullptr);
  PumpAll(5);
  EXPECT_EQ(1u, OffersOfKeptText()) << "the copy the first page took was offered again";
  EXPECT_EQ(AllKeptTexts().size(), 1u) << "the first page's copy went with the second page's answer";
  EXPECT_TRUE(Editor(first)->toPlainText().contains("z = 3 -- kept by an ending"));
  ui.Clear();
  EXPECT_EQ(0, viewer->ClosePage(2108, script->Id));
  PumpAll(5);
  ui.Clear();
  ui.QueueAnswer(IDNO);
  QTest::mouseClick(PageButton(first, "MaLuaClose"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return LuaPage() == nullptr; }));
  EXPECT_TRUE(AllKeptTexts().empty());
}
