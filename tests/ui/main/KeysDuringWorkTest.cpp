// Keys typed while long work runs (a build, the check, a save, a pack, a
// script's command, an open), wherever the keyboard focus was when it
// began: a code editor, the search field of its Find, a variable grid's
// cell, the project tree's rename, the message list. Once the work is over
// they reach that place in their order, even when the work's messages took
// the focus or made the list anew; where nothing can take them, the window
// says once why they were dropped.
#include "MainWindowSupport.h"
#include "PageGridsSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "../../editors/grid/GridKeyEditing.h"
#include "code_items/STCode.h"
#include "compiler/iec/IECDataDef.h"
#include "commands/BuildCommandSupport.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "editors/grid/GlobalVarEditor.h"
#include "editors/source/CompileMessages.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/LuaFrame.h"
#include "editors/source/SEditor.h"
#include "model/ErrorMsgsMan.h"
#include "panels/work/LibraryManager.h"
#include "panels/work/LibraryManagerPanel.h"
#include "panels/work/LuaEditorPanel.h"
#include "panels/work/PanelTables.h"
#include "project/Libraries.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "items/LoadedItems.h"
#include "ui/framework/TreeviewPanel.h"
#include "vcl/TreeView.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Controls.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"
#include "vcl/SynEdit.h"
#include "support/Waits.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

constexpr int kKeysUnkept = 41800;
constexpr int kKeysPlaceGone = 42700;
constexpr int kKeysTextTakenNowhere = 43200;

class KeysDuringWorkTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    ASSERT_TRUE(StartOnNewProject(root + "proj/Keys.dpk"));
    program = dynamic_cast<TPOUElement*>(FirstPou());
    ASSERT_NE(program, nullptr);
    // The window's notes, as the info page is given them.
    previous = MainWindowHook().Report;
    SetInfoReportHook([this](int page, const AnsiString& text, bool stamped, bool activate) {
      notes.push_back(text);
      if (previous) previous(page, text, stamped, activate);
    });
  }
  void TearDown() override {
    if (savedEnd) LongWorkKeysHooks().End = savedEnd;
    SetBuildRunHooks({}, {});
    SetInfoReportHook(previous);
    TMainWindowFixture::TearDown();
  }
  // F9 where the keyboard focus is (the window when nothing has it); the
  // build types `typed` into whatever has the focus while it runs, as the
  // window system hands keys out, and fails with a message, which brings
  // the messages page forward. Waits, bounded, until the build ran.
  bool CompileTyping(const char* typed) {
    bool ran = false;
    SetBuildRunHooks(
        [&] {
          ran = true;
          QWidget* focus = QApplication::focusWidget();
          QTest::keyClicks(focus ? focus : form->Window(), QString::fromLatin1(typed));
          TErrorMsgsMan::Instance()->AddMessage(0, 0, "", "", "broken", 0);
          return 35135;
        },
        {});
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form->Window(), Qt::Key_F9);
    if (!PumpUntil([&] { return ran; }, orvtest::kHangMs)) return false;
    PumpAll(20);
    return true;
  }
  std::size_t NotesOfUnkeptKeys(int id = kKeysUnkept) const {
    return static_cast<std::size_t>(std::count(notes.begin(), notes.end(), GetMessageText(id)));
  }
  std::size_t Notes() const {
    return NotesOfUnkeptKeys(kKeysUnkept) + NotesOfUnkeptKeys(kKeysPlaceGone) + NotesOfUnkeptKeys(kKeysTextTakenNowhere);
  }

  // Runs `start` (a command as the menu or a script gives it) and types
  // `typed` where the focus is at the end of the work, after all it did
  // and before it is over; waits, bounded, until the work ended and the
  // window settled.
  bool WorkTyping(const std::function<void()>& start, const std::function<void(QWidget*)>& typed) {
    if (!savedEnd) savedEnd = LongWorkKeysHooks().End;
    bool done = false;
    LongWorkKeysHooks().End = [&, end = savedEnd] {
      if (!done) {
        done = true;
        QWidget* focus = QApplication::focusWidget();
        typed(focus ? focus : form->Window());
      }
      end();
    };
    start();
    const bool ran = PumpUntil([&] { return done && GetCommandQueue()->Queue->PendingCountForTest() == 0; }, 20000);
    LongWorkKeysHooks().End = savedEnd;
    PumpAll(20);
    return ran;
  }
  static std::function<void(QWidget*)> Letters(const char* text) {
    return [text](QWidget* to) { QTest::keyClicks(to, QString::fromLatin1(text)); };
  }
  static void Enqueue(const char* command, const std::string& param = {}) {
    AnsiString params;
    if (!param.empty()) {
      TAnsiMarshallWriter writer;
      writer.PutString(param);
      params = writer.Text;
    }
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(command), params);
  }
  QAction* MenuEntry(const char* command) {
    TMenuItem* item = mainwindowtest::MenuItemOfCommand(form->MainMenu1, command);
    return item ? item->Action() : nullptr;
  }
  TfrSEditor* FocusCodeAtEnd() {
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(program->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(program->Id, key));
    if (!page || !page->Frame() || !page->Frame()->STEditor) return nullptr;
    page->Frame()->SelectPage(ppCode);
    PumpAll();
    TfrSEditor* editor = page->Frame()->STEditor;
    editor->SynEdit1->SetFocus();
    PumpAll();
    QTest::keyClick(editor->SynEdit1->Edit(), Qt::Key_End, Qt::ControlModifier);
    return editor;
  }

  // The description cell of the variable `name` clicked, its edit opened by
  // F2 and given `text`: the edit, or null.
  static QLineEdit* OpenCellEdit(TLocalVarEditor* grid, const char* name, const char* text) {
    PVirtualNode row = grid->FindRowByCellText(grid->ColName, name);
    if (!row) return nullptr;
    PumpAll(20);
    gridkeys::ClickCell(grid, row, grid->ColDescription, [] { PumpAll(); });
    if (!gridkeys::Editor(grid)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QLineEdit* edit = nullptr;
    if (!PumpUntil([&] { return (edit = gridkeys::Editor(grid)) && QApplication::focusWidget() == edit; }, orvtest::kHangMs))
      return nullptr;
    edit->setText(QString::fromLatin1(text));
    return edit;
  }

  TPOUElement* program = nullptr;
  std::function<void()> savedEnd;
  TInfoReportFn previous;
  std::vector<AnsiString> notes;
};

// Each place the focus may hold at F9: the keys come there after the build,
// in their order, and nothing is said of them.
TEST_F(KeysDuringWorkTest, KeysTypedDuringABuildReachWhatHeldTheFocus) {
  auto* list = dynamic_cast<TCustomVariables*>(program->FindChildOfType(10320));
  if (!list) list = dynamic_cast<TCustomVariables*>(program->CreateChild("Vars", 10320, 0));
  ASSERT_TRUE(list && list->Vars);
  ASSERT_NE(list->Vars->AddVar("m1", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "", ""), nullptr);

  // The ST editor, the caret at the end of its text.
  {
    SCOPED_TRACE("the code editor");
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(program->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(program->Id, key));
    ASSERT_TRUE(page && page->Frame() && page->Frame()->STEditor);
    page->Frame()->SelectPage(ppCode);
    PumpAll();
    TfrSEditor* editor = page->Frame()->STEditor;
    editor->SynEdit1->SetFocus();
    PumpAll();
    QTest::keyClick(editor->SynEdit1->Edit(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(CompileTyping("(*kept*)"));
    EXPECT_NE(editor->SynEdit1->Text().find("(*kept*)"), AnsiString::npos) << editor->SynEdit1->Text();
  }

  // A variable grid standing on a cell, no edit open: the first letter opens
  // the cell's edit, as it does when typed at any other time.
  {
    SCOPED_TRACE("a variable grid's cell");
    TLocalVarEditor* grid = mainwindowtest::OpenPouVariables(form, program);
    ASSERT_NE(grid, nullptr);
    PVirtualNode row = grid->FindRowByCellText(grid->ColName, "m1");
    ASSERT_NE(row, nullptr);
    PumpAll(20);
    gridkeys::ClickCell(grid, row, grid->ColDescription, [] { PumpAll(); });
    if (gridkeys::Editor(grid)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    PumpAll();
    ASSERT_EQ(QApplication::focusWidget(), grid->tvlGrid->View());
    ASSERT_TRUE(CompileTyping("belt"));
    QLineEdit* edit = gridkeys::Editor(grid);
    ASSERT_NE(edit, nullptr) << "the kept letters opened no edit";
    EXPECT_EQ(edit->text().toStdString(), "belt");
    EXPECT_EQ(QApplication::focusWidget(), edit) << "the typing cannot go on where it began";
    QTest::keyClick(edit, Qt::Key_Return);
    PumpAll();
    const TVarRecord* rec = list->Vars->FindVar("m1", true);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->GetDesc(), "belt");
  }

  // The same cell with its edit open at F9, the caret inside its text: the
  // build's save takes the text as it stands, and the edit opens again as
  // the user left it, so that the typing goes on inside it.
  {
    SCOPED_TRACE("a variable grid's open cell edit");
    TLocalVarEditor* grid = mainwindowtest::OpenPouVariables(form, program);
    ASSERT_NE(grid, nullptr);
    QLineEdit* edit = OpenCellEdit(grid, "m1", "conr");
    ASSERT_NE(edit, nullptr);
    edit->setCursorPosition(3);
    ASSERT_TRUE(CompileTyping("vey"));
    const TVarRecord* rec = list->Vars->FindVar("m1", true);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->GetDesc(), "conr") << "the build did not take the open edit's text";
    QLineEdit* again = gridkeys::Editor(grid);
    ASSERT_NE(again, nullptr) << "the edit did not open again";
    EXPECT_EQ(again->text().toStdString(), "conveyr");
    EXPECT_EQ(QApplication::focusWidget(), again);
    QTest::keyClick(again, Qt::Key_Return);
    PumpAll();
    EXPECT_EQ(list->Vars->FindVar("m1", true)->GetDesc(), "conveyr");
  }

  EXPECT_EQ(NotesOfUnkeptKeys(), 0u);

  // The project tree's rename of the POU, open at F9: the build's save
  // takes the name as typed before it, and the rename opens again with it,
  // so that the keys typed meanwhile go on in the name.
  {
    SCOPED_TRACE("the tree's rename");
    ASSERT_NO_FATAL_FAILURE(mainwindowtest::ClickInTree(form, program));
    TTreeviewPanel* tree = form->FProjectViewer->Tree();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    PumpAll();
    ASSERT_TRUE(tree->IsEditing());
    auto* rename = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(rename, nullptr);
    rename->selectAll();
    QTest::keyClicks(rename, "Pump");
    ASSERT_TRUE(CompileTyping("Main"));
    EXPECT_EQ(program->Name, "Pump");
    ASSERT_TRUE(tree->IsEditing()) << "the rename did not open again";
    auto* again = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text().toStdString(), "PumpMain");
    QTest::keyClick(again, Qt::Key_Return);
    PumpAll();
    EXPECT_EQ(program->Name, "PumpMain");
    EXPECT_EQ(NotesOfUnkeptKeys(), 0u);
  }
}

// The system's end (a signal) asked while a build runs, on a loaded machine
// whose build outlasts the close's first retry: the ending waits for the
// build, then for the keys typed during it to reach the editor, and keeps
// them with its text for the next start.
TEST_F(KeysDuringWorkTest, KeysTypedDuringABuildASignalEndsAreKeptWithTheEditorsText) {
  TfrSEditor* editor = FocusCodeAtEnd();
  ASSERT_NE(editor, nullptr);
  bool ran = false;
  SetBuildRunHooks(
      [&] {
        ran = true;
        QTest::keyClicks(QApplication::focusWidget(), "(*kept*)");
        form->SignalClose();
        // The build goes on past the close's retry, as on a loaded machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        TErrorMsgsMan::Instance()->AddMessage(0, 0, "", "", "broken", 0);
        return 35135;
      },
      {});
  QTest::keyClick(editor->SynEdit1->Edit(), Qt::Key_F9);
  ASSERT_TRUE(PumpUntil([&] { return ran && form->Ending(); }, orvtest::kHangMs));
  PumpAll();
  SetBuildRunHooks({}, {});
  const std::string project = root + "proj/Keys.dpk";
  StartAgain();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, project));
  PumpAll();
  auto* kept = dynamic_cast<TPOUElement*>(FirstPou());
  ASSERT_NE(kept, nullptr);
  auto* code = dynamic_cast<TSTCode*>(kept->GetCodeImplem());
  ASSERT_NE(code, nullptr);
  EXPECT_NE(code->GetCodeText().find("(*kept*)"), AnsiString::npos) << code->GetCodeText();
}

// A build that went well, alone (F9) or as the one device's of Compile All,
// is said done once: the chain adds a line of its own only for a failure.
TEST_F(KeysDuringWorkTest, ABuildThatWentWellIsSaidDoneOnceAloneOrInTheChain) {
  SetBuildRunHooks([] { return 0; }, {});
  const AnsiString done = GetMessageText(0);
  for (const char* command : {"MaCompileApp", "MaCompileAll"}) {
    SCOPED_TRACE(command);
    const std::size_t before = mainwindowtest::ConsoleLinesWith(form, done);
    Enqueue(command);
    ASSERT_TRUE(PumpUntil([] { return GetCommandQueue()->Queue->PendingCountForTest() == 0; }, orvtest::kHangMs));
    PumpAll(20);
    EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, done), before + 1);
  }
}

// Nothing focused at F9: the keys typed meanwhile have nowhere to go, and
// the window says so once for the build, not once a key.
TEST_F(KeysDuringWorkTest, KeysWithNowhereToGoAreSaidOnce) {
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  PumpAll();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  ASSERT_TRUE(CompileTyping("lost"));
  EXPECT_EQ(NotesOfUnkeptKeys(), 1u);
}

// Each kind of long work of the window's thread, not only a build: the
// check, a save, a pack, a script's check, an import, a library's fill.
// Typed while the work runs, with the focus wherever the work left it, the
// keys reach the place that held the focus when it began, in their order,
// and nothing is said of them; a failed check's messages took the focus
// meanwhile.
TEST_F(KeysDuringWorkTest, KeysTypedDuringEveryLongWorkReachWhatHeldTheFocus) {
  auto* list = dynamic_cast<TCustomVariables*>(program->FindChildOfType(10320));
  if (!list) list = dynamic_cast<TCustomVariables*>(program->CreateChild("Vars", 10320, 0));
  ASSERT_TRUE(list && list->Vars);
  ASSERT_NE(list->Vars->AddVar("m1", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "", ""), nullptr);
  // The check fails with two messages, which bring its page forward.
  const auto fails = [] {
    TErrorMsgsMan::Instance()->AddMessage(0, 0, "1", "", "first", 0);
    TErrorMsgsMan::Instance()->AddMessage(0, 0, "2", "", "second", 0);
    return 35135;
  };
  SetBuildRunHooks(fails, fails);
  const std::string script = root + "check.lua";
  std::ofstream(script) << "orv.fireCommand(\"MaPrjValidate\")\n";
  int unpacks = 0;
  // A library of the project, its page open behind the others: a notice
  // about it fills that page's tree again. Its functions are imported into
  // the project one by one, each chosen in the project's tree.
  TCustomXItem* libraries = TLibraries::GetCurrent();
  ASSERT_NE(libraries, nullptr);
  int refused = 0;
  TCustomXItem* library = FindItemById(LoadedItems().CreateChild(libraries->Id, 11100, 0, refused));
  ASSERT_NE(library, nullptr) << refused;
  std::vector<TCustomXItem*> functions;
  for (int i = 0; i < 6; ++i) {
    functions.push_back(FindItemById(LoadedItems().CreateChild(library->Id, 11610, 0, refused)));
    ASSERT_NE(functions.back(), nullptr) << refused;
  }
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2106, static_cast<LPARAM>(libraries->Id));
  PumpAll();
  int key = 0;
  auto* libraryPage = dynamic_cast<TPnLibraryManager*>(form->GetWorkViewer()->FindPageOfItem(libraries->Id, key));
  ASSERT_TRUE(libraryPage && libraryPage->Frame());
  TTreeView* libraryTree = libraryPage->Frame()->tvLibInfo;
  std::size_t imports = 0;
  struct Work {
    const char* name;
    std::function<void()> start;
    bool hidesMessages;  // its report's page shows over the message list
    // It acts on the item the project tree has selected, which a rename
    // open there holds.
    bool takesTheTreesItem = false;
    // Whether the last start did its part (an import that imported nothing
    // is no import, a fill that filled nothing no fill).
    std::function<bool()> did;
  };
  const std::vector<Work> works = {
      {"the check from its menu", [&] { MenuEntry("MaPrjValidate")->trigger(); }, false},
      // F9 where the main window has the focus; a box of its own takes no
      // F9, and the build is then the menu's.
      {"a failing build by its key",
       [&] {
         QWidget* focus = QApplication::focusWidget();
         if (focus && focus->window() != form->Window())
           MenuEntry("MaCompileApp")->trigger();
         else
           QTest::keyClick(focus ? focus : form->Window(), Qt::Key_F9);
       },
       false},
      {"a save", [&] { Enqueue("MaSaveProject"); }, false},
      {"a pack", [&] { Enqueue("MaPackProject", root + "proj/Keys-packed.dpk"); }, true},
      {"a script's check", [&] { Enqueue("MaExecuteScript", script); }, false},
      // Each into a folder of its own, where no files ask to be replaced.
      {"an unpack",
       [&] {
         const std::string folder = root + "unpacked/" + std::to_string(++unpacks) + "/";
         std::filesystem::create_directories(folder);
         // The project is kept packed: its file is what an unpack reads.
         const std::string packed = folder + "Keys.dpk";
         std::filesystem::copy_file(GetProjectFileManager()->ProjectFileName, packed);
         Enqueue("MaUnpackProject", packed);
       },
       true},
      {"an import of a library's function",
       [&] {
         TTreeviewPanel* tree = form->FProjectViewer->Tree();
         ASSERT_LT(imports, functions.size());
         TCustomXItem* function = functions[imports++];
         ASSERT_TRUE(mainwindowtest::SettleTree(tree));
         TreeNodeRecord* record = tree->FindNodeRecord(function->Id);
         ASSERT_TRUE(record && record->Node);
         for (QTreeWidgetItem* p = record->Node->QtItem()->parent(); p; p = p->parent()) p->setExpanded(true);
         tree->SelectItem(function->Id);
         ASSERT_EQ(form->FProjectViewer->GetSelectedItemIndex(), function->Id);
         Enqueue("MaImportPOU");
       },
       true, true,
       [&] { return GetAppSupport()->GetCurrentPrograms()->FindChildByName(functions[imports - 1]->Name) != nullptr; }},
      {"a library's fill",
       [&] {
         libraryTree->Items()->Clear();
         PostMessage(form->Handle(), WM_LIBRARY_SHOW_ITEM, static_cast<WPARAM>(library->Id), 0);
       },
       false, false, [&] { return libraryTree->Items()->Count() > 0; }},
  };
  for (const Work& work : works) {
    SCOPED_TRACE(work.name);
    const std::size_t notesBefore = Notes();
    // The work run, and whether it did its part.
    const auto typing = [&](const std::function<void(QWidget*)>& typed) {
      if (!WorkTyping(work.start, typed)) return false;
      if (work.did) {
        EXPECT_TRUE(work.did()) << "the work did not do its part";
      }
      return true;
    };
    {
      SCOPED_TRACE("the code editor");
      TfrSEditor* editor = FocusCodeAtEnd();
      ASSERT_NE(editor, nullptr);
      ASSERT_TRUE(typing(Letters("(*k1*)(*k2*)")));
      EXPECT_NE(editor->SynEdit1->Text().find("(*k1*)(*k2*)"), AnsiString::npos) << editor->SynEdit1->Text();
      EXPECT_EQ(QApplication::focusWidget(), editor->SynEdit1->Edit());
    }
    {
      SCOPED_TRACE("the search field of the code's Find, a window of its own");
      TfrSEditor* editor = FocusCodeAtEnd();
      ASSERT_NE(editor, nullptr);
      ASSERT_EQ(editor->Find(), 0);
      QLineEdit* field = nullptr;
      ASSERT_TRUE(PumpUntil([&] {
        field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return field && field->window() != form->Window();
      }, 5000)) << "the Find took no focus";
      field->clear();
      QTest::keyClicks(field, "co");
      ASSERT_TRUE(typing(Letters("unt")));
      EXPECT_EQ(field->text().toStdString(), "count");
      QTest::keyClick(field, Qt::Key_Escape);
      PumpAll();
      ASSERT_FALSE(field->window()->isVisible());
      ASSERT_TRUE(ShowActive());
    }
    {
      SCOPED_TRACE("a variable grid's cell");
      TLocalVarEditor* grid = mainwindowtest::OpenPouVariables(form, program);
      ASSERT_NE(grid, nullptr);
      PVirtualNode row = grid->FindRowByCellText(grid->ColName, "m1");
      ASSERT_NE(row, nullptr);
      QTreeView* view = grid->tvlGrid->View();
      PumpAll(20);
      const QModelIndex index = gridkeys::IndexOf(grid, row, grid->ColDescription);
      view->scrollTo(index);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
      PumpAll();
      if (gridkeys::Editor(grid)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      PumpAll();
      ASSERT_EQ(QApplication::focusWidget(), view);
      ASSERT_TRUE(typing(Letters("belt")));
      QLineEdit* edit = gridkeys::Editor(grid);
      ASSERT_NE(edit, nullptr) << "the kept letters opened no edit";
      EXPECT_EQ(edit->text().toStdString(), "belt");
      QTest::keyClick(edit, Qt::Key_Escape);
      PumpAll();
    }
    {
      SCOPED_TRACE("a variable grid's open cell edit");
      TLocalVarEditor* grid = mainwindowtest::OpenPouVariables(form, program);
      ASSERT_NE(grid, nullptr);
      QLineEdit* edit = OpenCellEdit(grid, "m1", "con");
      ASSERT_NE(edit, nullptr);
      ASSERT_TRUE(typing(Letters("veyor")));
      // Closed by the work (a save takes its text) and opened again, or
      // left open: the typing goes on inside it.
      QLineEdit* after = gridkeys::Editor(grid);
      ASSERT_NE(after, nullptr) << "the cell's edit did not open again";
      EXPECT_EQ(after->text().toStdString(), "conveyor");
      EXPECT_EQ(QApplication::focusWidget(), after);
      QTest::keyClick(after, Qt::Key_Escape);
      PumpAll();
    }
    if (!work.takesTheTreesItem) {
      SCOPED_TRACE("the project tree's rename");
      ASSERT_NO_FATAL_FAILURE(mainwindowtest::ClickInTree(form, program));
      TTreeviewPanel* tree = form->FProjectViewer->Tree();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
      PumpAll();
      ASSERT_TRUE(tree->IsEditing());
      auto* rename = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_NE(rename, nullptr);
      rename->selectAll();
      QTest::keyClicks(rename, "Pu");
      ASSERT_TRUE(typing(Letters("mp")));
      // Ended by the work (a save takes the name as typed before it) and
      // opened again, or left open: the name goes on with the keys.
      ASSERT_TRUE(tree->IsEditing()) << "the rename did not open again";
      auto* still = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_NE(still, nullptr);
      EXPECT_EQ(still->text().toStdString(), "Pump");
      QTest::keyClick(still, Qt::Key_Escape);
      PumpAll();
    }
    {
      SCOPED_TRACE("the message list");
      MenuEntry("MaPrjValidate")->trigger();
      PumpAll(20);
      const auto onMessages = [] {
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
          if (dynamic_cast<TfrCompileMessages*>(TControl::ControlOfWidget(w))) return true;
        return false;
      };
      ASSERT_TRUE(onMessages()) << "the failed check's messages took no focus";
      const std::size_t placeGoneBefore = NotesOfUnkeptKeys(kKeysPlaceGone);
      const std::size_t noTextBefore = NotesOfUnkeptKeys(kKeysTextTakenNowhere);
      const QPointer<QWidget> table = QApplication::focusWidget();
      const std::string tableName = table->objectName().toStdString();
      // The keys given back, as the widgets get them.
      struct TGiven : QObject {
        std::vector<std::string> to;
        bool eventFilter(QObject* receiver, QEvent* event) override {
          if (event->type() == QEvent::KeyPress && !event->spontaneous() &&
              static_cast<QKeyEvent*>(event)->key() == Qt::Key_End)
            to.push_back(receiver->objectName().toStdString());
          return false;
        }
      } given;
      qApp->installEventFilter(&given);
      // End, which the list takes, then letters, which it cannot.
      const bool ran = typing([](QWidget* to) {
        QTest::keyClick(to, Qt::Key_End);
        QTest::keyClicks(to, "ok");
      });
      qApp->removeEventFilter(&given);
      ASSERT_TRUE(ran);
      if (work.hidesMessages) {
        // Its report's page took the list's place: the key is said, once.
        EXPECT_EQ(given.to, std::vector<std::string>{});
        EXPECT_EQ(NotesOfUnkeptKeys(kKeysPlaceGone), placeGoneBefore + 1);
      } else {
        EXPECT_TRUE(onMessages()) << "the focus left the messages";
        // A check or a build makes its list anew; the key reached the one
        // there is, and the letters are said, once.
        EXPECT_EQ(given.to, std::vector<std::string>{tableName});
        // The list says so itself, where the user reads, once; the notes
        // page does not come over it.
        TfrCompileMessages* list = nullptr;
        for (QWidget* w = QApplication::focusWidget(); w && !list; w = w->parentWidget())
          list = dynamic_cast<TfrCompileMessages*>(TControl::ControlOfWidget(w));
        ASSERT_NE(list, nullptr);
        int said = 0;
        for (int r = 1; r < list->sgTable->RowCount(); ++r)
          for (int c = 0; c < 4; ++c) said += list->sgTable->Cells(c, r) == GetMessageText(kKeysTextTakenNowhere);
        EXPECT_EQ(said, 1);
        EXPECT_EQ(NotesOfUnkeptKeys(kKeysTextTakenNowhere), noTextBefore);
      }
    }
    EXPECT_EQ(Notes(), notesBefore + (work.hidesMessages ? 1 : 0));
  }
}

// A global renamed in its grid while the code that uses it is open: the
// rename follows the name into that code, and the keys typed meanwhile go
// on in the grid, where the rename was typed and committed by Return: the
// first of them opens the cell's edit, as a letter typed there at any other
// time does. None lands in the code the rename rewrote.
TEST_F(KeysDuringWorkTest, KeysTypedAsAGridsRenameFollowsItsUsesReachTheGrid) {
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(globals && globals->Vars);
  ASSERT_NE(globals->Vars->AddVar("g_level", "", "", 0, VarScope::Global, TIECDataDef::TypeCode("INT"), "", "", ""),
            nullptr);
  auto* locals = dynamic_cast<TCustomVariables*>(program->FindChildOfType(10320));
  if (!locals) locals = dynamic_cast<TCustomVariables*>(program->CreateChild("Vars", 10320, 0));
  ASSERT_TRUE(locals && locals->Vars);
  ASSERT_NE(locals->Vars->AddVar("g_level", "", "", 0, VarScope::External, TIECDataDef::TypeCode("INT"), "", "", ""),
            nullptr);
  TSTCode* body = nullptr;
  for (int i = 0; i < program->GetChildCount() && !body; ++i) body = dynamic_cast<TSTCode*>(program->GetChild(i));
  ASSERT_NE(body, nullptr);
  body->SetCodeText("g_level := 1;\r\n");
  TfrSEditor* code = FocusCodeAtEnd();
  ASSERT_NE(code, nullptr);

  // The name's cell made current by the grid's own keys, its edit opened
  // by F2: each step waits for the state it leads to.
  TGlobalVarEditor* grid = mainwindowtest::OpenGlobalVariables(form);
  ASSERT_NE(grid, nullptr);
  PVirtualNode row = grid->FindRowByCellText(grid->ColName, "g_level");
  ASSERT_NE(row, nullptr);
  QTreeView* view = grid->tvlGrid->View();
  view->setFocus();
  grid->SetCurrentRow(row);
  grid->CurrentColumn = grid->ColName;
  grid->FocusCell(row, grid->ColName);
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == view && grid->CurrentColumn == grid->ColName; }))
      << "the grid took no focus on the name";
  QTest::keyClick(view, Qt::Key_F2);
  QLineEdit* edit = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (edit = gridkeys::Editor(grid)) && QApplication::focusWidget() == edit; }))
      << "F2 opened no edit on the name";
  edit->selectAll();
  QTest::keyClicks(edit, "gLevel");
  ASSERT_EQ(edit->text().toStdString(), "gLevel");

  // Typed as the work that renamed ends, once the code follows the name.
  const std::size_t notesBefore = Notes();
  savedEnd = LongWorkKeysHooks().End;
  bool typed = false;
  LongWorkKeysHooks().End = [&, end = savedEnd] {
    if (!typed && body->GetCodeText().find("gLevel := 1;") != AnsiString::npos) {
      typed = true;
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClicks(focus ? focus : form->Window(), "belt");
    }
    end();
  };
  QTest::keyClick(edit, Qt::Key_Return);
  QLineEdit* again = nullptr;
  const bool reached = PumpUntil([&] {
    again = gridkeys::Editor(grid);
    return typed && again && again->text() == "belt" && QApplication::focusWidget() == again;
  });
  LongWorkKeysHooks().End = savedEnd;
  ASSERT_TRUE(typed) << "the rename did not follow into the code: " << body->GetCodeText();
  EXPECT_NE(globals->Vars->FindVar("gLevel", true), nullptr) << "the rename was not committed";
  ASSERT_TRUE(reached) << "the kept letters did not open the cell's edit with them: "
                       << (again ? again->text().toStdString() : std::string("no edit"));
  // A fill of the project tree still due runs now, not whenever its timer
  // fires: the grid keeps its page, and its edit the letters.
  ASSERT_TRUE(mainwindowtest::SettleTree(form->FProjectViewer->Tree()));
  ASSERT_EQ(gridkeys::Editor(grid), again) << "the edit of the letters closed";
  EXPECT_EQ(again->text().toStdString(), "belt");
  EXPECT_EQ(QApplication::focusWidget(), again);
  EXPECT_EQ(code->SynEdit1->Text().find("belt"), AnsiString::npos) << code->SynEdit1->Text();
  EXPECT_EQ(Notes(), notesBefore);
  QTest::keyClick(again, Qt::Key_Escape);
  PumpAll();
  EXPECT_NE(globals->Vars->FindVar("gLevel", true), nullptr) << "the letters renamed the global";
}

// The Lua page's own run of a script whose check fails: the check's messages
// take the focus from the page's editor, and what is typed during the check
// goes on in that editor, after the script's text.
TEST_F(KeysDuringWorkTest, KeysTypedDuringTheLuaPagesRunReachItsEditor) {
  const auto fails = [] {
    TErrorMsgsMan::Instance()->AddMessage(0, 0, "1", "", "first", 0);
    return 35135;
  };
  SetBuildRunHooks(fails, fails);
  QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(31767, -1)));
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  const auto luaPage = [&]() -> TPnScriptLuaEditor* {
    TWorkViewer* viewer = form->GetWorkViewer();
    for (int i = 0; viewer && i < viewer->PageCount(); ++i)
      if (auto* page = dynamic_cast<TPnScriptLuaEditor*>(viewer->Pages(i))) return page;
    return nullptr;
  };
  ASSERT_TRUE(PumpUntil([&] { return luaPage() != nullptr; }, 10000));
  TPnScriptLuaEditor* page = luaPage();
  QPlainTextEdit* editor = page->Frame()->editorFrame->SynEdit1->Edit();
  QTest::mouseClick(editor->viewport(), Qt::LeftButton);
  QTest::keyClicks(editor, "orv.fireCommand(\"MaPrjValidate\")");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_EQ(QApplication::focusWidget(), editor);
  QToolButton* run = nullptr;
  for (QToolButton* b : dynamic_cast<TWinControl*>(page->Host)->Widget()->findChildren<QToolButton*>())
    if (b->objectName().endsWith("_MaLuaEdRun")) run = b;
  ASSERT_NE(run, nullptr);
  const std::size_t notesBefore = Notes();
  // Typed at the end of the check the script asked for, its messages out.
  savedEnd = LongWorkKeysHooks().End;
  bool typed = false;
  LongWorkKeysHooks().End = [&, end = savedEnd] {
    if (!typed && TErrorMsgsMan::Instance()->GetErrorCount() > 0) {
      typed = true;
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClicks(focus ? focus : form->Window(), "-- kept");
    }
    end();
  };
  QTest::mouseClick(run, Qt::LeftButton);
  const bool ran = PumpUntil([&] { return typed && !page->Frame()->ScriptRunning(); }, 10000);
  LongWorkKeysHooks().End = savedEnd;
  ASSERT_TRUE(ran) << "the script's check never ended";
  PumpAll(20);
  EXPECT_TRUE(editor->toPlainText().endsWith("-- kept")) << editor->toPlainText().toStdString();
  QWidget* focus = QApplication::focusWidget();
  EXPECT_EQ(focus, editor) << (focus ? focus->metaObject()->className() + (":" + focus->objectName().toStdString())
                                     : std::string("nothing"));
  EXPECT_EQ(Notes(), notesBefore) << (notes.empty() ? AnsiString() : notes.back());
}

// The project opened again over itself while the code editor had the focus:
// the editor the keys were kept for went with the project, and the window
// says once where they went; none of them lands in what the open showed.
TEST_F(KeysDuringWorkTest, KeysWhosePlaceTheWorkClosedAreSaidOnce) {
  ASSERT_NE(FocusCodeAtEnd(), nullptr);
  const std::string file = GetProjectFileManager()->ProjectFileName;
  form->FSaveAnswer = 1;
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
  PumpAll();
  // Only the release of the key that started the work comes during it (its
  // press came before): nothing was typed, and nothing is said.
  ASSERT_TRUE(WorkTyping([&] { Enqueue("MaLoadProject", file); }, [](QWidget* to) { QTest::keyRelease(to, Qt::Key_F9); }));
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(Notes(), 0u) << "a key's release taken for typing";
  program = dynamic_cast<TPOUElement*>(FirstPou());
  ASSERT_NE(FocusCodeAtEnd(), nullptr);
  ASSERT_TRUE(WorkTyping([&] { Enqueue("MaLoadProject", file); }, Letters("(*lost*)")));
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(NotesOfUnkeptKeys(kKeysPlaceGone), 1u);
  EXPECT_EQ(NotesOfUnkeptKeys(), 0u);
  auto* reopened = dynamic_cast<TPOUElement*>(FirstPou());
  ASSERT_NE(reopened, nullptr);
  for (int i = 0; i < reopened->GetChildCount(); ++i)
    if (auto* st = dynamic_cast<TSTCode*>(reopened->GetChild(i))) {
      EXPECT_EQ(st->GetCodeText().find("(*lost*)"), AnsiString::npos) << st->GetCodeText();
    }
}

}  // namespace


// A page the window's own work shows (a script's output as it starts) comes to
// the front of its place but leaves the focus in the editor the user types
// in; the same page asked for by the user takes it.
TEST_F(KeysDuringWorkTest, APageShownByWorkLeavesTheFocusWhereTheUserTypes) {
  TfrSEditor* code = FocusCodeAtEnd();
  ASSERT_NE(code, nullptr);
  QWidget* editor = code->SynEdit1->Edit();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == editor; }));
  constexpr int kLuaOutput = 1104;
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, static_cast<WPARAM>(kLuaOutput) | kPageShownByWork, 0);
  PumpAll(20);
  int key = 0, item = 0;
  ASSERT_NE(form->GetInfoViewer()->GetActivePage(key, item), nullptr);
  EXPECT_EQ(key, kLuaOutput) << "the work's page did not come to the front";
  EXPECT_EQ(QApplication::focusWidget(), editor) << "the work's page took the focus";
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, static_cast<WPARAM>(kLuaOutput), 0);
  EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() != editor; }))
      << "the page the user asked for took no focus";
}
