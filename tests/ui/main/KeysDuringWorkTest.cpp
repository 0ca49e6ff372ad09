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
#include "editors/source/CompileMessages.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/LuaFrame.h"
#include "editors/source/SEditor.h"
#include "model/ErrorMsgsMan.h"
#include "panels/work/LuaEditorPanel.h"
#include "panels/work/PanelTables.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/TreeviewPanel.h"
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

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

constexpr int kKeysUnkept = 41800;
constexpr int kKeysPlaceGone = 42700;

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
  std::size_t Notes() const { return NotesOfUnkeptKeys(kKeysUnkept) + NotesOfUnkeptKeys(kKeysPlaceGone); }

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
    QTreeView* view = grid->tvlGrid->View();
    PumpAll(20);
    const QModelIndex index = gridkeys::IndexOf(grid, row, grid->ColDescription);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    PumpAll();
    if (gridkeys::Editor(grid)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    PumpAll();
    ASSERT_EQ(QApplication::focusWidget(), view);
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

  EXPECT_EQ(NotesOfUnkeptKeys(), 0u);

  // The project tree's rename of the POU, open at F9: the build's save
  // ends it with the name as typed before the build keeps any key, so the
  // keys typed meanwhile are the tree's, which then holds the focus.
  {
    SCOPED_TRACE("the tree's rename");
    ASSERT_NO_FATAL_FAILURE(mainwindowtest::ClickInTree(form, program));
    TTreeviewPanel* tree = form->FProjectViewer->Tree();
    QTreeWidget* widget = tree->TreeWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    PumpAll();
    ASSERT_TRUE(tree->IsEditing());
    auto* rename = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(rename, nullptr);
    rename->selectAll();
    QTest::keyClicks(rename, "Pump");
    ASSERT_TRUE(CompileTyping("Main"));
    EXPECT_FALSE(tree->IsEditing());
    EXPECT_EQ(program->Name, "Pump");
    EXPECT_EQ(QApplication::focusWidget(), widget);
    EXPECT_EQ(NotesOfUnkeptKeys(), 0u);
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
// check, a save, a pack, a script's check. Typed while the work runs, with
// the focus wherever the work left it, the keys reach the place that held
// the focus when it began, in their order, and nothing is said of them; a
// failed check's messages took the focus meanwhile.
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
  struct Work {
    const char* name;
    std::function<void()> start;
    bool hidesMessages;  // its report's page shows over the message list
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
  };
  for (const Work& work : works) {
    SCOPED_TRACE(work.name);
    const std::size_t notesBefore = Notes();
    {
      SCOPED_TRACE("the code editor");
      TfrSEditor* editor = FocusCodeAtEnd();
      ASSERT_NE(editor, nullptr);
      ASSERT_TRUE(WorkTyping(work.start, Letters("(*k1*)(*k2*)")));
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
      ASSERT_TRUE(WorkTyping(work.start, Letters("unt")));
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
      ASSERT_TRUE(WorkTyping(work.start, Letters("belt")));
      QLineEdit* edit = gridkeys::Editor(grid);
      ASSERT_NE(edit, nullptr) << "the kept letters opened no edit";
      EXPECT_EQ(edit->text().toStdString(), "belt");
      QTest::keyClick(edit, Qt::Key_Escape);
      PumpAll();
    }
    {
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
      ASSERT_TRUE(WorkTyping(work.start, Letters("mp")));
      // Where the work ended the rename, the name is as typed before it and
      // the tree has the keys; else the rename goes on with them.
      if (tree->IsEditing()) {
        auto* still = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(still, nullptr);
        EXPECT_EQ(still->text().toStdString(), "Pump");
        QTest::keyClick(still, Qt::Key_Escape);
      } else {
        EXPECT_EQ(QApplication::focusWidget(), tree->TreeWidget());
      }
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
      const bool ran = WorkTyping(work.start, [](QWidget* to) { QTest::keyClick(to, Qt::Key_End); });
      qApp->removeEventFilter(&given);
      ASSERT_TRUE(ran);
      if (work.hidesMessages) {
        // Its report's page took the list's place: the key is said, once.
        EXPECT_EQ(given.to, std::vector<std::string>{});
        EXPECT_EQ(NotesOfUnkeptKeys(kKeysPlaceGone), placeGoneBefore + 1);
      } else {
        EXPECT_TRUE(onMessages()) << "the focus left the messages";
        // A check or a build makes its list anew; the key reached the one
        // there is.
        EXPECT_EQ(given.to, std::vector<std::string>{tableName});
      }
    }
    EXPECT_EQ(Notes(), notesBefore + (work.hidesMessages ? 1 : 0));
  }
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
  EXPECT_EQ(QApplication::focusWidget(), editor);
  EXPECT_EQ(Notes(), notesBefore);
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
