// Keys typed while a build runs, wherever the keyboard focus was when F9
// started it: a code editor, a variable grid's cell, the project tree's
// rename. Once the build is over they reach that place in their order, even
// when the build's messages took the focus; where nothing can take them,
// the window says once that they were dropped.
#include "MainWindowSupport.h"
#include "PageGridsSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTreeWidget>

#include "../../editors/grid/GridKeyEditing.h"
#include "code_items/STCode.h"
#include "compiler/iec/IECDataDef.h"
#include "commands/BuildCommandSupport.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/SEditor.h"
#include "model/ErrorMsgsMan.h"
#include "panels/work/PanelTables.h"
#include "project/POUElement.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/SynEdit.h"
#include "support/Waits.h"

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

constexpr int kKeysUnkept = 41800;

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
  std::size_t NotesOfUnkeptKeys() const {
    return static_cast<std::size_t>(
        std::count(notes.begin(), notes.end(), GetMessageText(kKeysUnkept)));
  }

  TPOUElement* program = nullptr;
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

}  // namespace
