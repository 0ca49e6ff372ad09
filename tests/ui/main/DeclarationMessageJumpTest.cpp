// A build's message about a declaration, as a user meets it in the running
// window: F9 lists it under the POU and the variable it is about, and Enter
// on its row brings the variable grid forward on that variable's row and on
// the column at fault, for a POU's variable and for a global one.
#include "MainWindowSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTreeView>

#include <filesystem>

#include "code_items/HardwareDevice.h"
#include "editors/grid/VarEditor.h"
#include "editors/source/CompileMessages.h"
#include "editors/source/IECCustomEditor.h"
#include "panels/work/EditorPanels.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelTables.h"
#include "panels/work/WorkPanels.h"
#include "project/POUElement.h"
#include "sys/WinMessages.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Grids.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "support/Waits.h"

namespace {

namespace fs = std::filesystem;
using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

constexpr int kMessagesPage = 1101;
constexpr int kGlobalsPage = 2103;

class DeclarationMessageJumpTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    InstallWorkPanelLookup();
    Create();
    ASSERT_TRUE(OpenNewProject(root + "proj/Decl.dpk"));
    ASSERT_TRUE(ShowActive());
    SetModalFormHook(nullptr);
    // The build looks for the device's firmware before it validates.
    ASSERT_NO_FATAL_FAILURE(
        mainwindowtest::UseShippedOrvsimFirmware(fs::path(ORV_ORVANTA_EXE).parent_path() / "firmwares/ORVSIM"));
    ui.Clear();
  }
  // The list the build filled; looked up at each look, as a build replaces it.
  TfrCompileMessages* Messages() {
    TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
    auto* page = resource ? dynamic_cast<TPnErrorPanel*>(form->GetInfoViewer()->FindPage(kMessagesPage, resource->Id))
                          : nullptr;
    return page ? page->Frame() : nullptr;
  }
  // The list's row of the first message about list `vars`, or 0.
  int RowAbout(const TCustomXItem* vars) {
    TfrCompileMessages* list = Messages();
    for (std::size_t i = 0; list && i < list->RowItemIds.size(); ++i)
      if (list->RowItemIds[i] == static_cast<std::int32_t>(vars->Id)) return static_cast<int>(i) + 1;
    return 0;
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* at = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    QTest::keyClick(at, key, mods);
    PumpAll();
  }
  // The keys to `row` of the messages list, then Enter on it.
  void OpenRow(int row) {
    QWidget* grid = Messages()->sgTable->Widget();
    grid->setFocus();
    PumpAll();
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Home, Qt::ControlModifier));
    for (int r = 1; r < row; ++r) ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Down));
    ASSERT_EQ(Messages()->sgTable->Row(), row);
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Return));
  }
  // Whether `grid` shows, on the row of `index` and column `column`, with
  // the keyboard in it or in the column's choices.
  static bool LandedOn(TVarEditor* grid, int index, int column) {
    if (!grid || !grid->tvlGrid->Widget()->isVisible()) return false;
    QWidget* focus = QApplication::focusWidget();
    const bool keys = QApplication::activePopupWidget() ||
                      (focus && (focus == static_cast<QWidget*>(grid->tvlGrid->View()) || grid->tvlGrid->View()->isAncestorOf(focus)));
    return keys && grid->CurrentRowIndex == index && grid->CurrentColumn == column;
  }
};

TEST_F(DeclarationMessageJumpTest, EnterOnADeclarationsMessageLandsOnItsRowAndColumn) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  ASSERT_TRUE(programs && programs->GetChildCount() > 0);
  auto* program = dynamic_cast<TPOUElement*>(programs->GetChild(0));
  ASSERT_NE(program, nullptr);
  auto* locals = dynamic_cast<TCustomVariables*>(program->GetVariables());
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(locals && locals->Vars && globals && globals->Vars);
  // The faulty declaration after a sound one, so that its row is no default.
  for (TCustomVariables* vars : {locals, globals}) {
    const std::uint8_t scope = vars == locals ? VarScope::Local : VarScope::Global;
    ASSERT_NE(vars->Vars->AddVar("sound", "", "", 0, scope, TIECDataDef::TypeCode("INT"), "", "", ""), nullptr);
    ASSERT_NE(vars->Vars->AddVar("level", "", "", 0, scope, kUserTypeCode, "NoSuchType", "", ""), nullptr);
  }
  const int levelIndex = static_cast<int>(locals->Vars->Count()) - 1;
  const int globalIndex = static_cast<int>(globals->Vars->Count()) - 1;

  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form->Window(), Qt::Key_F9);
  ASSERT_TRUE(PumpUntil([&] { return RowAbout(locals) > 0 && RowAbout(globals) > 0; }, orvtest::kHangMs))
      << "no message about the declarations";
  PumpAll();

  struct Case {
    const char* what;
    TCustomVariables* vars;
    AnsiString place;
    int index;
    std::function<TVarEditor*()> grid;
  };
  const auto pouGrid = [&]() -> TVarEditor* {
    int key = 0;
    auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(program->Id, key));
    TfrIECCustomEditor* frame = page ? page->Frame() : nullptr;
    if (!frame || frame->ActivePage() != ppVariables) return nullptr;
    return dynamic_cast<TVarEditor*>(frame->LocalVarEditor);
  };
  const auto globalGrid = [&]() -> TVarEditor* {
    auto* page = dynamic_cast<TPnGlobalVarEditor*>(form->GetWorkViewer()->FindPage(kGlobalsPage, globals->Id));
    return page ? page->Grid() : nullptr;
  };
  const Case cases[] = {
      {"a POU's variable", locals, program->Name + "/level", levelIndex, pouGrid},
      {"a global variable", globals, "level", globalIndex, globalGrid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int row = RowAbout(c.vars);
    ASSERT_GT(row, 0);
    EXPECT_EQ(Messages()->sgTable->Cells(2, row), c.place);
    // The texts stay the system's own, and name the type that is missing.
    const AnsiString text = Messages()->sgTable->Cells(3, row);
    EXPECT_EQ(text.find(GetMessageText(35054)), 0u) << text;
    EXPECT_NE(text.find("NoSuchType"), AnsiString::npos) << text;
    ASSERT_NO_FATAL_FAILURE(OpenRow(row));
    TVarEditor* grid = nullptr;
    EXPECT_TRUE(PumpUntil([&] {
      grid = c.grid();
      return LandedOn(grid, c.index, grid ? grid->ColType : -1);
    })) << "the grid is not on the variable's type";
    // The column's choices opened there: Escape leaves them, as a user would.
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "no type choices";
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Escape));
  }
}

}  // namespace
