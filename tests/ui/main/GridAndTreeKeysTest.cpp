// The keys of a POU's variable grid and of the project tree, pressed where
// the keyboard focus is in the running window: the keys that add a row, the
// grid's Add to watch on a PROGRAM's variable and on a block's, and the keys
// that open the tree's popup.
#include "MainWindowSupport.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "core/MessageTexts.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/EditorPanels.h"
#include "project/POUElement.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

constexpr int kAddWatchCaption = 38143;
constexpr int kWatchedThroughAnInstance = 39760;

class GridAndTreeKeysTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    ASSERT_TRUE(OpenNewProject(root + "proj/Keys.dpk"));
    ASSERT_TRUE(ShowActive());
    SetModalFormHook(nullptr);
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_TRUE(programs && programs->GetChildCount() > 0);
    program = dynamic_cast<TPOUElement*>(programs->GetChild(0));
    ASSERT_NE(program, nullptr);
    ui.Clear();
  }
  // The POU's page on its variables, the keys in its grid.
  TLocalVarEditor* OpenVariables(TCustomXItem* pou) {
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(pou->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(pou->Id, key));
    TfrIECCustomEditor* frame = page ? page->Frame() : nullptr;
    if (!frame) return nullptr;
    frame->SelectPage(ppVariables);
    PumpAll();
    auto* grid = dynamic_cast<TLocalVarEditor*>(frame->LocalVarEditor);
    if (!grid) return nullptr;
    grid->tvlGrid->View()->setFocus();
    PumpAll();
    return grid;
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, mods);
    PumpAll();
  }
  static void Declare(TPOUElement* pou, const char* name) {
    auto* vars = dynamic_cast<TCustomVariables*>(pou->GetVariables());
    if (!vars) vars = dynamic_cast<TCustomVariables*>(pou->CreateChild("Vars", 10320, 0));
    ASSERT_TRUE(vars && vars->Vars);
    ASSERT_NE(vars->Vars->AddVar(name, "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "", ""), nullptr);
  }
  // The grid's popup entry of Add to watch, chosen on the row `row`.
  void AddToWatch(TLocalVarEditor* grid, unsigned row) {
    PVirtualNode node = grid->tvlGrid->RootChild(row);
    ASSERT_NE(node, nullptr);
    grid->SetCurrentRow(node);
    grid->UpdateCommands();
    ASSERT_NE(grid->CommandPopupMenu, nullptr);
    QAction* entry = nullptr;
    for (QAction* a : grid->CommandPopupMenu->Menu()->actions())
      if (QString(a->text()).remove('&') == AnsiToQString(GetMessageText(kAddWatchCaption))) entry = a;
    ASSERT_TRUE(entry && entry->isEnabled()) << "no Add to watch on the row";
    entry->trigger();
    PumpAll(10);
  }
  TDataWatchEditor* WatchGrid() {
    TCustomViewer* page = form->GetInfoViewer()->FindPage(1103, 0);
    TDataVisualizer* watch = page ? DataVisualizerOf(page) : nullptr;
    return watch && watch->GetCurrentView() ? watch->GetCurrentView()->Editor : nullptr;
  }

  TPOUElement* program = nullptr;
};

TEST_F(GridAndTreeKeysTest, InsertAndDownOnTheLastRowAddAVariableRow) {
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  const auto rows = [&] { return grid->HasRows ? grid->tvlGrid->RootNodeCount() : 0u; };
  // Two rows to start from, each by Insert.
  Press(Qt::Key_Insert);
  Press(Qt::Key_Insert);
  ASSERT_EQ(rows(), 2u);
  struct Case {
    const char* what;
    unsigned from;  // the current row
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool adds;
  };
  const Case cases[] = {
      {"Insert on the first row", 0, Qt::Key_Insert, Qt::NoModifier, true},
      {"Down on the last row", 99, Qt::Key_Down, Qt::NoModifier, true},
      {"Down on the first row", 0, Qt::Key_Down, Qt::NoModifier, false},
      {"Shift+Down on the last row", 99, Qt::Key_Down, Qt::ShiftModifier, false},
      {"Ctrl+Insert on the last row", 99, Qt::Key_Insert, Qt::ControlModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned before = rows();
    PVirtualNode from = grid->tvlGrid->RootChild(std::min(c.from, before - 1));
    grid->SetCurrentRow(from);
    grid->FocusCell(from, grid->ColName);
    ASSERT_TRUE(grid->tvlGrid->View()->hasFocus());
    Press(c.key, c.mods);
    EXPECT_EQ(rows(), before + (c.adds ? 1 : 0));
    // The keys stay in the grid.
    EXPECT_TRUE(grid->tvlGrid->View()->hasFocus());
  }
}

TEST_F(GridAndTreeKeysTest, AddToWatchNamesAProgramsVariableByItsPathAndSaysWhyForABlock) {
  ASSERT_NO_FATAL_FAILURE(Declare(program, "level"));
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  ASSERT_GE(grid->tvlGrid->RootNodeCount(), 1u);
  ASSERT_NO_FATAL_FAILURE(AddToWatch(grid, 0));
  ASSERT_TRUE(PumpUntil([&] { return WatchGrid() && WatchGrid()->tvlGrid->RootNodeCount() > 0; }));
  TDataWatchEditor* watch = WatchGrid();
  EXPECT_EQ(watch->GetCellText(wcName, watch->tvlGrid->RootChild(0)), program->Name + ".level");
  EXPECT_EQ(BoxesWith(kWatchedThroughAnInstance), 0u);

  // A block's variable lives in each instance: the grid says so.
  auto* block = dynamic_cast<TPOUElement*>(GetAppSupport()->GetCurrentPrograms()->CreateChild("Valve", 11620, 0));
  ASSERT_NE(block, nullptr);
  ASSERT_NO_FATAL_FAILURE(Declare(block, "opened"));
  TLocalVarEditor* blockGrid = OpenVariables(block);
  ASSERT_NE(blockGrid, nullptr);
  ASSERT_NO_FATAL_FAILURE(AddToWatch(blockGrid, 0));
  EXPECT_EQ(BoxesWith(kWatchedThroughAnInstance), 1u);
  EXPECT_EQ(watch->tvlGrid->RootNodeCount(), 1u);
}

// A type group is offered for a POU's parameters; picked for a variable of
// another class it is refused with a word, and the variable keeps its type.
TEST_F(GridAndTreeKeysTest, ATypeGroupIsNoVariablesType) {
  const int mode = GetAppSupport()->Mode;
  GetAppSupport()->Mode = 1;
  ASSERT_NO_FATAL_FAILURE(Declare(program, "level"));
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  PVirtualNode node = grid->tvlGrid->RootChild(0);
  grid->SetCurrentRow(node);
  grid->CurrentColumn = grid->ColType;
  grid->FocusCell(node, grid->ColType);
  Press(Qt::Key_Space);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "Space opened no type menu";
  QAction* group = nullptr;
  for (QAction* a : menu->actions())
    if (a->menu())
      for (QAction* sub : a->menu()->actions())
        if (QString(sub->text()).remove('&') == "ANY_DATE") group = sub;
  ASSERT_NE(group, nullptr) << "no type groups offered";
  group->trigger();
  menu->hide();
  PumpAll();
  EXPECT_EQ(BoxesWith(39761), 1u);
  auto* vars = dynamic_cast<TCustomVariables*>(program->GetVariables());
  ASSERT_TRUE(vars && vars->Vars && !vars->Vars->Records.empty());
  EXPECT_EQ(vars->Vars->Records[0]->GetTypeCode(), TIECDataDef::TypeCode("INT"));
  EXPECT_EQ(grid->GetCellText(grid->ColType, node), "INT");
  GetAppSupport()->Mode = mode;
}

TEST_F(GridAndTreeKeysTest, ShiftF10AndTheMenuKeyOpenTheTreesPopup) {
  TTreeviewPanel* tree = form->FProjectViewer->Tree();
  QTreeWidget* widget = tree->TreeWidget();
  ASSERT_TRUE(mainwindowtest::SettleTree(tree));
  TreeNodeRecord* record = tree->FindNodeRecord(program->Id);
  ASSERT_TRUE(record && record->Node);
  for (QTreeWidgetItem* p = record->Node->QtItem()->parent(); p; p = p->parent()) p->setExpanded(true);
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, widget->visualItemRect(record->Node->QtItem()).center());
  PumpAll();
  ASSERT_EQ(tree->GetSelectedId(), program->Id);
  QMenu* popup = form->FProjectViewer->PopupMenu()->Menu();
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  };
  for (const Case& c : {Case{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}, Case{"Menu", Qt::Key_Menu, Qt::NoModifier}}) {
    SCOPED_TRACE(c.what);
    widget->setFocus();
    PumpAll();
    ASSERT_TRUE(widget->hasFocus());
    Press(c.key, c.mods);
    EXPECT_TRUE(PumpUntil([&] { return popup->isVisible(); }, 3000));
    // Opened on the selected item, the entries are those the item offers.
    EXPECT_EQ(tree->GetSelectedId(), program->Id);
    popup->hide();
    PumpAll();
  }
}

}  // namespace
