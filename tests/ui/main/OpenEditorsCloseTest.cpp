// What a user is still typing when the window goes: a property value and a
// new variable's name, each still in its open in-place editor, reach the
// project on every way of closing it, the window manager's close button and
// the signal among them. Cancel leaves the window as it was, and No leaves
// the project file as it was, whatever kind of item changed.
#include "MainWindowSupport.h"
#include <thread>
#include <atomic>
#include "support/Waits.h"
#include "transport/core/AnsiMarshallWriter.h"
#include <filesystem>
#include <chrono>
#include <fstream>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <csignal>
#include <unistd.h>
#include <functional>

#include "code_items/STCode.h"
#include "core/CommandQueue.h"
#include "core/ProjectOpenFiles.h"
#include "editors/grid/GlobalVarEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "panels/work/EditorPanels.h"
#include "vcl/ComCtrls.h"
#include "project/DataMonitor.h"
#include "project/POUElement.h"
#include "project/Project.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/PropertyViewer.h"
#include "ui/main/TerminationSignals.h"
#include "ui/main/WorkViewer.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

constexpr const char* kTypedDescription = "Line two, typed";
constexpr const char* kTypedName = "TypedPump";

// How the project goes: the ways a user ends the window or the project.
enum class TClose { WindowButton, CloseApplication, TrayExit, CloseProject, OpenAnother, NewProject, Signal };

class OpenEditorsCloseTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
  }

  // A saved project of its own, shown in the active window with its tree
  // settled: nothing is unsaved yet.
  void OpenSaved(const std::string& file) {
    ASSERT_TRUE(OpenNewProject(file));
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    form->FSaveAnswer = 0;
    ASSERT_EQ(0, GetProjectFileManager()->LastResult);
    ASSERT_FALSE(GetProjectFileManager()->IsProjectModified());
    ASSERT_TRUE(ShowActive());
    ASSERT_TRUE(mainwindowtest::SettleTree(Tree()));
    ui.Clear();
  }
  LRESULT Load(const std::string& file) {
    const LRESULT r = TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, file);
    PumpAll();
    return r;
  }

  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }
  TDynamicPViewEditor* Grid() { return static_cast<TPropertyModelViewer*>(form->FPropertyViewer)->ActiveEditor(); }
  static TCustomProject* Project() {
    return dynamic_cast<TCustomProject*>(FindItemById(LoadedItems().FindMainRootId()));
  }
  static TCustomVariables* Globals() {
    return dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  }
  static std::vector<AnsiString> GlobalNames() {
    std::vector<AnsiString> out;
    if (TCustomVariables* globals = Globals(); globals && globals->Vars)
      for (const TVarRecord* r : globals->Vars->Records) out.push_back(r->GetName());
    return out;
  }

  QTreeWidgetItem* Row(const TCustomXItem* item) {
    TreeNodeRecord* record = Tree()->FindNodeRecord(item->Id);
    if (!record || !record->Node) return nullptr;
    QTreeWidgetItem* row = record->Node->QtItem();
    for (QTreeWidgetItem* p = row->parent(); p; p = p->parent()) p->setExpanded(true);
    Tree()->TreeWidget()->scrollToItem(row);
    return row;
  }
  void ClickTreeItem(const TCustomXItem* item, bool twice = false) {
    QTreeWidgetItem* row = Row(item);
    ASSERT_NE(row, nullptr) << item->Name;
    QTreeWidget* tree = Tree()->TreeWidget();
    const QPoint at = tree->visualItemRect(row).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    if (twice) QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    PumpAll();
  }
  // A click on the value cell of the property row with that caption id.
  void ClickValueOf(int fieldId) {
    TDynamicPViewEditor* grid = Grid();
    ASSERT_NE(grid, nullptr);
    for (int row = 1; row < grid->RowCount(); ++row) {
      const TPropEditorField* f = grid->FieldAtRow(row);
      if (!f || f->FFieldId != fieldId) continue;
      const TRect r = grid->CellRect(1, row);
      QTest::mouseClick(static_cast<QAbstractScrollArea*>(grid->Widget())->viewport(), Qt::LeftButton, {},
                        QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
      PumpAll();
      return;
    }
    FAIL() << "no property row " << fieldId;
  }
  // Each key goes where the keyboard focus is as it is pressed: the first
  // letter may open an editor that takes the rest.
  void Type(const char* text, bool replace) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    if (replace) QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    for (const char* c = text; *c; ++c) QTest::keyClick(QApplication::focusWidget(), *c);
  }

  // The Project selected in the tree, its Description clicked and typed
  // over; the cell's editor is still open.
  void TypeDescription() {
    ClickTreeItem(Project());
    ClickValueOf(prcDescription);
    ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "no text editor on the value";
    Type(kTypedDescription, true);
    ASSERT_NE(Project()->Info.description, kTypedDescription) << "the value went in before any close";
  }
  // The global variables opened from the tree, Add pressed on the page's
  // tool bar and the new row's name typed; the cell's editor is still open.
  void TypeNewVariable() {
    ClickTreeItem(Globals(), true);
    int key = 0;
    TCustomViewer* page = form->GetWorkViewer()->FindPageOfItem(Globals()->Id, key);
    ASSERT_NE(page, nullptr) << "the double click opened no page";
    auto* host = dynamic_cast<TWinControl*>(page->Host);
    ASSERT_TRUE(host && host->Widget());
    QToolButton* add = nullptr;
    for (QToolButton* b : host->Widget()->findChildren<QToolButton*>())
      if (b->objectName().endsWith("_MaAddVar")) add = b;
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    auto* grid = dynamic_cast<TGlobalVarEditor*>(page->Content);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return grid->tvlGrid->RootNodeCount() == 1; })) << "Add made no row";
    PumpAll();
    // The first letter opens the name cell's editor on the new row.
    Type(kTypedName, false);
    ASSERT_TRUE(grid->tvlGrid->IsEditing()) << "typing opened no cell editor";
    ASSERT_TRUE(GlobalNames().empty() || GlobalNames()[0] != kTypedName) << "the name went in before any close";
  }

  // The first item of that type below `under`, depth first.
  static TCustomXItem* FirstOfType(TCustomXItem* under, int typeId) {
    if (!under || under->TypeId == typeId) return under;
    for (int i = 0; i < under->GetChildCount(); ++i)
      if (TCustomXItem* found = FirstOfType(under->GetChild(i), typeId)) return found;
    return nullptr;
  }
  // The work pages as the user sees them: each page's kind and item, in tab order.
  std::vector<std::pair<int, int>> WorkPages() {
    std::vector<std::pair<int, int>> pages;
    TWorkViewer* work = form->GetWorkViewer();
    for (int i = 0; work && i < work->PageCount(); ++i) pages.emplace_back(work->Pages(i)->Kind, work->Pages(i)->ItemId);
    return pages;
  }
  // The program opened from the tree, its Code tab clicked, a click into
  // the code and a comment typed there.
  void TypeIntoProgram() {
    TCustomXItem* program = FirstOfType(Project(), kProgramType);
    ClickTreeItem(program, true);
    int key = 0;
    auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(program->Id, key));
    ASSERT_TRUE(page && page->Frame()) << "the double click opened no page";
    QTabBar* tabs = page->Frame()->pcIECEditor->TabWidget()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(ppCode).center());
    PumpAll();
    QPlainTextEdit* code = nullptr;
    for (QPlainTextEdit* e : page->Frame()->tsCode->Widget()->findChildren<QPlainTextEdit*>())
      if (e->isVisible() && !e->isReadOnly()) code = e;
    ASSERT_NE(code, nullptr) << "no code editor on the Code tab";
    QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    Type("(* typed *)", false);
    PumpAll();
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    PumpAll();
  }

  // Ends the project the way `how` says, answering the save question (and
  // the recovery question of the next start after a signal) with `answer`.
  void End(TClose how, const std::string& other, int answer = IDYES) {
    ui.QueueAnswer(answer);
    switch (how) {
      case TClose::WindowButton:
        // As the window manager delivers the title bar's close button.
        form->Window()->windowHandle()->close();
        break;
      case TClose::CloseApplication:
        mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaCloseApp")->Action()->trigger();
        break;
      case TClose::TrayExit:
        for (int i = 0; i < form->pmTrayIcon->Items()->Count(); ++i)
          if (form->pmTrayIcon->Items()->Items(i)->Name() == "EncerraAplicao1") form->pmTrayIcon->Items()->Items(i)->Click();
        break;
      case TClose::CloseProject:
        mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaCloseProject")->Action()->trigger();
        break;
      case TClose::OpenAnother:
        ui.QueueFileName(other);
        mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaSelectAndOpenProject")->Action()->trigger();
        break;
      case TClose::NewProject:
        mainwindowtest::AnswerNewProjectDialog(ui, other);
        mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaNewProject")->Action()->trigger();
        break;
      case TClose::Signal:
        // What the program's SIGTERM handler asks of the window.
        form->SignalClose();
        break;
    }
    PumpUntil([] { return GetCommandQueue()->Queue == nullptr || GetCommandQueue()->Queue->PendingCountForTest() == 0; });
    PumpAll(10);
  }
};

// Every way of ending a project, with each kind of open editor: the save
// question comes (or, for the signal, the working copy keeps the change),
// and the project opened again holds what was typed.
TEST_F(OpenEditorsCloseTest, WhatAnOpenEditorHoldsReachesTheProjectOnEveryClose) {
  struct Way {
    const char* name;
    TClose how;
    bool windowEnds;
  };
  const Way ways[] = {
      {"window's close button", TClose::WindowButton, true},
      {"File > Close application", TClose::CloseApplication, true},
      {"tray's Exit application", TClose::TrayExit, true},
      {"File > Close project", TClose::CloseProject, false},
      {"File > Open", TClose::OpenAnother, false},
      {"File > New", TClose::NewProject, false},
      {"SIGTERM", TClose::Signal, true},
  };
  const std::string other = root + "proj/Other.dpk";
  {
    ASSERT_TRUE(OpenNewProject(other));
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    PumpAll();
  }
  enum TEditor { PropertyValue, VariableName, Code };
  int round = 0;
  for (const TEditor editor : {PropertyValue, VariableName, Code}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (editor == VariableName ? ", variable name"
                                            : editor == Code       ? ", code page"
                                                                   : ", property value"));
      const bool variable = editor == VariableName;
      const std::string file = root + "proj/Typed" + std::to_string(++round) + ".dpk";
      OpenSaved(file);
      if (editor == Code)
        TypeIntoProgram();
      else if (variable)
        TypeNewVariable();
      else
        TypeDescription();
      if (HasFatalFailure()) return;
      End(way.how, way.how == TClose::NewProject ? root + "proj/Fresh" + std::to_string(round) + ".dpk" : other);
      if (way.how == TClose::Signal) {
        EXPECT_EQ(0u, Boxes()) << "the signal asks nothing";
        EXPECT_TRUE(FileExists(ProjectFileNames(file).Marker)) << "no recovery kept";
      } else {
        EXPECT_EQ(1u, BoxesWith(28004)) << "the save question";
      }
      if (way.windowEnds) StartAgain();
      ui.Clear();
      ui.QueueAnswer(IDYES);  // the recovery a signal left
      ASSERT_EQ(0, Load(file));
      if (editor == Code) {
        auto* code = dynamic_cast<TSTCode*>(FirstOfType(FirstOfType(Project(), kProgramType), kSTCodeType));
        ASSERT_NE(code, nullptr);
        EXPECT_NE(code->GetCodeText().find("(* typed *)"), std::string::npos) << code->GetCodeText();
      } else if (variable) {
        EXPECT_EQ(GlobalNames(), std::vector<AnsiString>{kTypedName});
      } else {
        EXPECT_EQ(Project()->Info.description, kTypedDescription);
      }
      SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
      PumpAll();
      ui.Clear();
    }
  }
}

// Cancel at the save question of any way of closing leaves the window as
// it was: the project open, the same pages open in the same order, the
// active one in front, the typed text still in its editor.
TEST_F(OpenEditorsCloseTest, CancelLeavesTheWindowAsItWas) {
  const TClose ways[] = {TClose::CloseProject, TClose::OpenAnother, TClose::NewProject, TClose::WindowButton,
                         TClose::CloseApplication};
  const std::string other = root + "proj/Other.dpk";
  ASSERT_TRUE(OpenNewProject(other));
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  OpenSaved(root + "proj/Kept.dpk");
  TCustomXItem* program = FirstOfType(Project(), kProgramType);
  ASSERT_NE(program, nullptr);
  ClickTreeItem(Globals(), true);
  TypeIntoProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(WorkPages().size(), 2u);
  const auto pages = WorkPages();
  int activeKey = 0, activeItem = 0;
  form->GetWorkViewer()->GetActivePage(activeKey, activeItem);
  for (const TClose how : ways) {
    SCOPED_TRACE(static_cast<int>(how));
    ui.Clear();
    End(how, how == TClose::NewProject ? root + "proj/Fresh.dpk" : other, IDCANCEL);
    EXPECT_EQ(1u, BoxesWith(28004));
    EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
    EXPECT_EQ(GetProjectFileManager()->ProjectFileName, root + "proj/Kept.dpk");
    EXPECT_EQ(WorkPages(), pages) << "the pages changed";
    int key = 0, item = 0;
    form->GetWorkViewer()->GetActivePage(key, item);
    EXPECT_EQ(std::make_pair(key, item), std::make_pair(activeKey, activeItem));
    EXPECT_TRUE(form->Visible());
  }
  auto* code = dynamic_cast<TSTCode*>(FirstOfType(program, kSTCodeType));
  ASSERT_NE(code, nullptr);
  EXPECT_NE(code->GetCodeText().find("(* typed *)"), std::string::npos) << code->GetCodeText();
}

// The window's close while a script runs, turned down at the save question:
// the program stays as it was, the script running on with it.
TEST_F(OpenEditorsCloseTest, CancelLeavesARunningScriptRunning) {
  OpenSaved(root + "proj/Kept.dpk");
  TypeIntoProgram();
  ASSERT_FALSE(HasFatalFailure());
  const std::string ticks = root + "ticks", go = root + "go", script = root + "loop.lua";
  std::ofstream(script) << "while not io.open(\"" << go << "\") do local f = assert(io.open(\"" << ticks
                        << "\", \"a\")) f:write(\"x\") f:close() sleep(10) end\n";
  ui.Clear();
  ui.QueueAnswer(IDCANCEL);
  // The close comes from outside while the script's command waits on the
  // script, as the window manager's would; the script is let go once it has
  // been seen running on after the question, or at the bound.
  const auto written = [&] { return FileBytes(ticks).size(); };
  std::atomic<bool> asked{false}, ranOn{false}, done{false};
  const HWND window = form->Handle();
  std::thread user([&] {
    const auto until = [](const std::function<bool()>& met) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
      while (!met() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return met();
    };
    if (until([&] { return written() >= 3; })) {
      PostMessage(window, WM_CLOSE, 0, 0);
      asked = until([&] { return !ui.Calls().empty(); });
      const std::size_t atQuestion = written();
      ranOn = asked && until([&] { return written() > atQuestion + 5; });
    }
    std::ofstream(go) << "";
    done = true;
  });
  TAnsiMarshallWriter writer;
  writer.PutString(script);
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaExecuteScript"), writer.Text);
  const bool ended = mainwindowtest::PumpUntil([&] { return done.load(); }, 3 * orvtest::kHangMs);
  user.join();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(asked) << "the close asked nothing";
  EXPECT_EQ(1u, BoxesWith(28004));
  EXPECT_TRUE(ranOn) << "the script stopped at a close that was turned down";
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_TRUE(form->Visible());
}

// No at the save question writes nothing, whatever changed: the project file
// stays byte for byte as it was saved, for a register-monitor panel made from
// the Debugger menu as for a data type, a variable, a property value or code.
TEST_F(OpenEditorsCloseTest, NoLeavesTheProjectFileAsItWas) {
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"monitor panel", [&] {
         mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaMDBMonNew")->Action()->trigger();
         ASSERT_TRUE(PumpUntil([] { return FirstOfType(Project(), kMonitorPanelType) != nullptr; }));
       }},
      {"data type", [&] {
         ClickTreeItem(GetAppSupport()->GetCurrentDataTypes());
         Press(Qt::Key_Insert);
         ASSERT_TRUE(PumpUntil([] { return GetAppSupport()->GetCurrentDataTypes()->GetChildCount() > 0; }));
       }},
      {"variable", [&] { TypeNewVariable(); }},
      {"property value", [&] { TypeDescription(); }},
      {"code", [&] { TypeIntoProgram(); }},
  };
  int round = 0;
  for (const TClose how : {TClose::CloseProject, TClose::WindowButton}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (how == TClose::CloseProject ? ", Close project" : ", close button"));
      const std::string file = root + "proj/Refused" + std::to_string(++round) + ".dpk";
      OpenSaved(file);
      const std::string saved = FileBytes(file);
      change.make();
      if (HasFatalFailure()) return;
      End(how, "", IDNO);
      EXPECT_EQ(1u, BoxesWith(28004));
      EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
      EXPECT_TRUE(FileBytes(file) == saved) << "the refused changes were written";
      EXPECT_FALSE(FileExists(ProjectFileNames(file).Backup));
      EXPECT_FALSE(FileExists(ProjectFileNames(file).Marker));
      if (how == TClose::WindowButton) StartAgain();
      ui.Clear();
    }
  }
}

// Add on the variables page, the new row's name typed, and a SIGTERM while
// its cell editor is open, delivered as the program takes it: the program
// ends asking nothing and leaves the user's file as it was, and the next
// start's recovery brings the row back with its name.
TEST_F(OpenEditorsCloseTest, ASignalKeepsTheNameTypedIntoANewRowForTheRecovery) {
  const std::string file = root + "proj/Signalled.dpk";
  OpenSaved(file);
  const std::string saved = FileBytes(file);
  TypeNewVariable();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(InstallTerminationSignals());
  struct Release {
    ~Release() { ReleaseTerminationSignals(); }
  } release;
  WatchTerminationSignals();
  ASSERT_EQ(0, kill(getpid(), SIGTERM));
  EXPECT_TRUE(PumpUntil([&] { return form->FCommShutdownDone; })) << "the signal did not end the window";
  EXPECT_EQ(0u, Boxes());
  EXPECT_EQ(0, form->FExitStatus);
  EXPECT_TRUE(FileBytes(file) == saved) << "the signal wrote over the user's file";
  StartAgain();
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, Load(file));
  ASSERT_EQ(1u, Boxes());
  EXPECT_NE(ui.Calls()[0].Text.find("Recover them?"), AnsiString::npos) << ui.Calls()[0].Text;
  EXPECT_EQ(GlobalNames(), std::vector<AnsiString>{kTypedName});
}

}  // namespace

namespace {

// One press of Save writes the file, whatever editor still holds the typed
// text: the property cell being typed, the code page.
TEST_F(OpenEditorsCloseTest, OnePressOfSaveWritesWhatWasTyped) {
  struct Case {
    const char* name;
    std::function<void()> type;
    bool toolBar;  // the main tool bar's Save clicked, else Ctrl+S where the focus is
  };
  const Case cases[] = {
      {"property cell, Ctrl+S", [&] { TypeDescription(); }, false},
      {"property cell, tool-bar Save", [&] { TypeDescription(); }, true},
      {"code page, Ctrl+S", [&] { TypeIntoProgram(); }, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = root + "proj/OnePress" + std::to_string(++round) + ".dpk";
    OpenSaved(file);
    const std::string saved = FileBytes(file);
    c.type();
    if (HasFatalFailure()) return;
    if (c.toolBar) {
      QToolButton* save = nullptr;
      for (QToolButton* b : form->Window()->findChildren<QToolButton*>())
        if (b->objectName().endsWith("_MaSaveProject") && b->isVisible())
          save = b;
      ASSERT_NE(save, nullptr) << "no Save on the tool bar";
      EXPECT_TRUE(save->isEnabled()) << "Save is offered while text is being typed";
      QTest::mouseClick(save, Qt::LeftButton);
    } else {
      Press(Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(file) != saved; })) << "one press wrote nothing";
    PumpAll(10);
    EXPECT_FALSE(GetProjectFileManager()->IsProjectModified()) << "the press left changes unsaved";
    End(TClose::CloseProject, "", IDNO);
    EXPECT_EQ(0u, BoxesWith(28004)) << "nothing was left to ask about";
    ui.Clear();
  }
}

}  // namespace
