// The keys of a POU's variable grid and of the project tree, pressed where
// the keyboard focus is in the running window: the keys that add a row, the
// grid's Add to watch on a PROGRAM's variable and on a block's, and the keys
// that open the tree's popup, and where Delete leaves the tree's selection,
// also after the window's current item moved without the tree.
#include "MainWindowSupport.h"
#include "PageGridsSupport.h"

#include <algorithm>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QToolButton>
#include <QWindow>
#include <fstream>
#include <iterator>

#include "editors/grid/GridKeyEditing.h"
#include <QTreeWidget>

#include <QAbstractScrollArea>

#include "code_items/STCode.h"
#include "core/AppActionRegistry.h"
#include "core/ProjectFileManager.h"
#include "editors/source/SEditor.h"
#include "vcl/SynEdit.h"
#include "core/MessageTexts.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/DataTypeEditor.h"
#include "editors/source/CompileMessages.h"
#include "editors/source/IECCustomEditor.h"
#include "items/ItemsPlatform.h"
#include "items/LoadedItems.h"
#include "model/ErrorMsgsMan.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/DataTypePanel.h"
#include "panels/work/EditorPanels.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelTables.h"
#include "project/CodeImplem.h"
#include "project/POUElement.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/NavigationManager.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/CommandAvailability.h"
#include "ui/main/WorkViewer.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"
#include "support/Waits.h"

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

constexpr int kAddWatchCaption = 38143;
constexpr int kWatchedThroughAnInstance = 39760;

class GridAndTreeKeysTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    ASSERT_TRUE(StartOnNewProject(root + "proj/Keys.dpk"));
    program = dynamic_cast<TPOUElement*>(FirstPou());
    ASSERT_NE(program, nullptr);
    ui.Clear();
  }
  // The POU's page on its variables, the keys in its grid.
  TLocalVarEditor* OpenVariables(TCustomXItem* pou) { return mainwindowtest::OpenPouVariables(form, pou); }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, mods);
    PumpAll();
  }
  static void Declare(TPOUElement* pou, const char* name, std::uint8_t scope = VarScope::Local) {
    auto* vars = dynamic_cast<TCustomVariables*>(pou->GetVariables());
    if (!vars) vars = dynamic_cast<TCustomVariables*>(pou->CreateChild("Vars", 10320, 0));
    ASSERT_TRUE(vars && vars->Vars);
    ASSERT_NE(vars->Vars->AddVar(name, "", "", 0, scope, TIECDataDef::TypeCode("INT"), "", "", ""), nullptr);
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
  // A new structure `name` with the member x : INT, its page open, the
  // keys in its member grid.
  TStructureEditor* OpenStructure(const char* name) {
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    structure = types ? dynamic_cast<TDataType*>(types->CreateChild(name, 10410, 0)) : nullptr;
    if (!structure) return nullptr;
    structure->Def.dt_derivation = 4;
    structure->Def.Members = {{"x", "INT"}};
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2107, static_cast<LPARAM>(structure->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnDataTypeManager*>(form->GetWorkViewer()->FindPageOfItem(structure->Id, key));
    if (!page || !page->Frame() || !page->Frame()->StructGrid) return nullptr;
    TStructureEditor* grid = page->Frame()->StructGrid;
    grid->tvlGrid->View()->setFocus();
    PumpAll();
    return grid;
  }
  TDataWatchEditor* WatchGrid() {
    TCustomViewer* page = form->GetInfoViewer()->FindPage(1103, 0);
    TDataVisualizer* watch = page ? DataVisualizerOf(page) : nullptr;
    return watch && watch->GetCurrentView() ? watch->GetCurrentView()->Editor : nullptr;
  }

  TPOUElement* program = nullptr;
  TDataType* structure = nullptr;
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

// A structure's member grid, the keys pressed where the focus is: Escape
// on a row just added (by Insert, by Down past the last row, by the Add
// button), its edit open or not, takes the row back, and the type holds
// what it held; a row something was typed into stays a member at Escape.
TEST_F(GridAndTreeKeysTest, EscapeTakesBackANewMemberRowUntilSomethingIsPutIntoIt) {
  TStructureEditor* grid = OpenStructure("Point");
  ASSERT_NE(grid, nullptr);
  struct Case {
    const char* what;
    bool button;  // the row added by the grid's Add button, else by the first key
    std::vector<Qt::Key> keys;
    std::vector<AnsiString> members;
  };
  const Case cases[] = {
      {"Insert, Escape", false, {Qt::Key_Insert, Qt::Key_Escape}, {"x"}},
      {"Insert, F2, Escape", false, {Qt::Key_Insert, Qt::Key_F2, Qt::Key_Escape}, {"x"}},
      {"Down past the last row, Escape", false, {Qt::Key_Down, Qt::Key_Escape}, {"x"}},
      {"the Add button, Escape", true, {Qt::Key_Escape}, {"x"}},
      {"Insert, y typed, Return, Escape", false, {Qt::Key_Insert, Qt::Key_Y, Qt::Key_Return, Qt::Key_Escape},
       {"x", "y"}},
      {"Insert, Escape, Escape again", false, {Qt::Key_Insert, Qt::Key_Escape, Qt::Key_Escape}, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    structure->Def.Members = {{"x", "INT"}};
    grid->LoadRows();
    PVirtualNode first = grid->tvlGrid->RootChild(0);
    grid->SetCurrentRow(first);
    grid->FocusCell(first, TStructureEditor::ColName);
    ASSERT_TRUE(grid->tvlGrid->View()->hasFocus());
    if (c.button) {
      // The member grid's is the one Add the window shows.
      std::vector<QToolButton*> adds;
      for (QToolButton* b : form->Window()->findChildren<QToolButton*>())
        if (b->objectName().endsWith("_MaAddVar") && b->isVisible()) adds.push_back(b);
      ASSERT_EQ(adds.size(), 1u) << "not the one Add button of the grid";
      QToolButton* add = adds.front();
      QTest::mouseClick(add, Qt::LeftButton);
      PumpAll();
      ASSERT_EQ(grid->tvlGrid->RootNodeCount(), 2u) << "the Add button added no row";
    }
    for (const Qt::Key pressed : c.keys) Press(pressed);
    std::vector<AnsiString> names;
    for (const TDataTypeMember& m : structure->Def.Members) names.push_back(m.Name);
    EXPECT_EQ(names, c.members);
    EXPECT_EQ(grid->tvlGrid->RootNodeCount(), c.members.size()) << "a row on screen that the type does not hold";
    EXPECT_TRUE(grid->tvlGrid->View()->hasFocus()) << "the keys left the grid";
  }
}

// A member left without a type is refused by every save a user starts (the
// Save command, the window's close answered Yes), naming the type and the
// member; nothing is written, the close stops, and once the member has a
// type the save goes through.
TEST_F(GridAndTreeKeysTest, AMemberWithoutATypeIsRefusedAtTheSaveNamingIt) {
  TStructureEditor* grid = OpenStructure("Point");
  ASSERT_NE(grid, nullptr);
  for (const Qt::Key pressed : {Qt::Key_Insert, Qt::Key_Y, Qt::Key_Return}) Press(pressed);
  ASSERT_EQ(structure->Def.Members.size(), 2u);
  ASSERT_TRUE(structure->Def.Members[1].Type.empty());
  const std::string file = GetProjectFileManager()->ProjectFileName;
  const auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  SetMessageParam(0, "Point");
  SetMessageParam(1, "y");
  const AnsiString refusal = GetMessageText(39844);
  const auto refusals = [&] {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox && c.Text.find(refusal) != AnsiString::npos;
    return n;
  };
  ui.Clear();
  mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaSaveProject")->Action()->trigger();
  PumpAll();
  EXPECT_EQ(refusals(), 1u) << "the save did not say which member has no type";
  EXPECT_EQ(bytes(), before);

  ui.Clear();
  ui.QueueAnswer(IDYES);
  form->Window()->windowHandle()->close();
  PumpAll();
  EXPECT_EQ(refusals(), 1u);
  EXPECT_TRUE(form->Window()->isVisible()) << "the close went on past a refused save";
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(bytes(), before);

  structure->Def.Members[1].Type = "INT";
  ui.Clear();
  mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaSaveProject")->Action()->trigger();
  PumpAll();
  EXPECT_EQ(refusals(), 0u);
  EXPECT_EQ(GetProjectFileManager()->LastResult, 0);
  EXPECT_NE(bytes(), before);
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

// The type groups are offered for a POU's parameters alone, whose type one
// may be: a local variable's list has none (one chosen would only be
// refused), an input's has them, and the input takes the group chosen.
TEST_F(GridAndTreeKeysTest, ATypeGroupIsOfferedOnlyToAParameter) {
  const int mode = GetAppSupport()->Mode;
  GetAppSupport()->Mode = 1;
  ASSERT_NO_FATAL_FAILURE(Declare(program, "level"));
  ASSERT_NO_FATAL_FAILURE(Declare(program, "ref", VarScope::Input));
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  auto* vars = dynamic_cast<TCustomVariables*>(program->GetVariables());
  ASSERT_TRUE(vars && vars->Vars && vars->Vars->Records.size() == 2u);
  for (unsigned row : {0u, 1u}) {
    const bool parameter = vars->Vars->Records[row]->GetName() == "ref";
    SCOPED_TRACE(parameter ? "an input" : "a local");
    PVirtualNode node = grid->tvlGrid->RootChild(row);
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
          if (QString(sub->text()).remove('&') == "ANY_NUM") group = sub;
    EXPECT_EQ(group != nullptr, parameter);
    if (group) group->trigger();
    menu->hide();
    PumpAll();
    EXPECT_EQ(grid->GetCellText(grid->ColType, node), parameter ? "ANY_NUM" : "INT");
  }
  EXPECT_EQ(BoxesWith(39761), 0u);
  GetAppSupport()->Mode = mode;
}

// An empty grid's first line, its Class cell reached by Tab: Space makes
// the row and opens the cell's list there, as on any row, not a text edit.
TEST_F(GridAndTreeKeysTest, SpaceOnTheEmptyGridsChoiceCellOpensItsList) {
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  ASSERT_FALSE(grid->HasRows);
  QTreeView* view = grid->tvlGrid->View();
  ASSERT_EQ(QApplication::focusWidget(), view);
  for (int i = 0; i < 8 && grid->CurrentColumn != grid->ColClass; ++i) Press(Qt::Key_Tab);
  ASSERT_EQ(grid->CurrentColumn, grid->ColClass) << "Tab never reached the Class cell";
  Press(Qt::Key_Space);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  EXPECT_EQ(gridkeys::Editor(grid), nullptr) << "Space started a text edit";
  ASSERT_NE(menu, nullptr) << "Space opened no list";
  bool classes = false;
  for (QAction* a : menu->actions()) classes = classes || a->isChecked();
  EXPECT_TRUE(classes) << "not the Class list";
  menu->hide();
  PumpAll();
  EXPECT_TRUE(grid->HasRows);
}

// The Class menu is a choice, not a switch: the row's own class chosen
// again, by the keys, stays its class, however often.
TEST_F(GridAndTreeKeysTest, ChoosingTheRowsOwnClassAgainKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(Declare(program, "level"));
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  PVirtualNode node = grid->tvlGrid->RootChild(0);
  const AnsiString local = grid->GetCellText(grid->ColClass, node);
  ASSERT_FALSE(local.empty());
  auto* vars = dynamic_cast<TCustomVariables*>(program->GetVariables());
  ASSERT_TRUE(vars && vars->Vars && !vars->Vars->Records.empty());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    grid->SetCurrentRow(node);
    grid->CurrentColumn = grid->ColClass;
    grid->FocusCell(node, grid->ColClass);
    Press(Qt::Key_Space);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "Space opened no class menu";
    QAction* own = nullptr;
    for (QAction* a : menu->actions())
      if (a->isChecked()) own = a;
    ASSERT_NE(own, nullptr) << "the row's class is not marked";
    menu->setActiveAction(own);
    QTest::keyClick(menu, Qt::Key_Return);
    PumpAll();
    EXPECT_EQ(grid->GetCellText(grid->ColClass, node), local);
    EXPECT_EQ(vars->Vars->Records[0]->GetScopeFlags(), VarScope::Local);
  }
}

// A type is typed as well as chosen: what is typed on the Type cell, or
// into its open menu, is the start of the type's name, never the menu's
// letters, in any case; a type group typed for a local variable is refused
// as one chosen, and so is, where it is typed, a name no type has.
TEST_F(GridAndTreeKeysTest, TypingInTheTypeColumnNamesTheTypeEvenWithItsMenuOpen) {
  const int mode = GetAppSupport()->Mode;
  GetAppSupport()->Mode = 1;
  ASSERT_NE(GetAppSupport()->GetCurrentPrograms()->CreateChild("Pulse", 11620, 0), nullptr);
  ASSERT_NO_FATAL_FAILURE(Declare(program, "level"));
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  PVirtualNode node = grid->tvlGrid->RootChild(0);
  const auto typeOf = [&] {
    auto* vars = dynamic_cast<TCustomVariables*>(program->GetVariables());
    if (!vars || !vars->Vars || vars->Vars->Records.empty()) return AnsiString();
    const TVarRecord* r = vars->Vars->Records[0];
    return r->HasUserType() ? r->GetUserTypeName() : TIECDataDef::TypeName(r->GetTypeCode());
  };
  struct Case {
    const char* what;
    bool menuOpen;
    const char* typed;
    const char* stored;
    unsigned refusals;
    unsigned unknown;
  };
  const Case cases[] = {
      {"typed into the open menu", true, "Pulse", "Pulse", 0, 0},
      {"typed on the cell", false, "REAL", "REAL", 0, 0},
      {"a type group typed into the menu", true, "ANY_DATE", "REAL", 1, 0},
      {"a type group typed on the cell", false, "ANY_NUM", "REAL", 2, 0},
      {"a native type in small letters", false, "int", "INT", 2, 0},
      {"a type group in small letters", true, "any_num", "INT", 3, 0},
      {"a name no type has, on the cell", false, "TIMR", "INT", 3, 1},
      {"a name no type has, into the menu", true, "Pulsar", "INT", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid->SetCurrentRow(node);
    grid->CurrentColumn = grid->ColType;
    grid->FocusCell(node, grid->ColType);
    PumpAll();
    if (c.menuOpen) {
      Press(Qt::Key_Space);
      ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "Space opened no type menu";
    }
    for (const char* k = c.typed; *k; ++k) {
      QWidget* at = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
      ASSERT_NE(at, nullptr);
      QTest::keyClicks(at, QString(QChar(*k)));
      PumpAll();
    }
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu stayed open";
    Press(Qt::Key_Return);
    EXPECT_EQ(typeOf(), c.stored);
    EXPECT_EQ(grid->GetCellText(grid->ColType, node), c.stored);
    EXPECT_EQ(BoxesWith(39761), c.refusals);
    EXPECT_EQ(BoxesWith(39765), c.unknown);
  }
  GetAppSupport()->Mode = mode;
}

// A click beside an open pick menu closes it and lands where it was made, as
// the platform delivers it (through the window, which holds the popup): on
// another row it selects that row, so that the next menu key changes that
// row and no other; on the cell whose menu it is, it only closes the menu.
TEST_F(GridAndTreeKeysTest, AClickThatClosesAPickMenuLandsWhereItWasMade) {
  ASSERT_NO_FATAL_FAILURE(Declare(program, "first"));
  ASSERT_NO_FATAL_FAILURE(Declare(program, "second"));
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->tvlGrid->RootNodeCount(), 2u);
  QWidget* window = form->Window();
  QWidget* viewport = grid->tvlGrid->View()->viewport();
  const auto clickCell = [&](unsigned row, int column) {
    const TRect r = grid->tvlGrid->GetDisplayRect(grid->tvlGrid->RootChild(row), column);
    // The middle of what the window shows of the cell: a narrow window
    // shows only the start of the grid's later columns.
    const QPoint left = viewport->mapTo(window, QPoint(r.Left, (r.Top + r.Bottom) / 2));
    const int right = std::min(viewport->mapTo(window, QPoint(r.Right, 0)).x(), window->width());
    const QPoint at((left.x() + right) / 2, left.y());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    PumpAll();
  };
  // The row's class menu as a user opens it from the row's name: a click
  // into the class cell, then F4.
  const auto openMenuOn = [&](unsigned row) -> QMenu* {
    PVirtualNode node = grid->tvlGrid->RootChild(row);
    grid->SetCurrentRow(node);
    grid->CurrentColumn = grid->ColName;
    grid->FocusCell(node, grid->ColName);
    PumpAll();
    clickCell(row, grid->ColClass);
    mainwindowtest::PressAtFocus(Qt::Key_F4);
    PumpAll();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  const auto classOf = [&](unsigned row) { return grid->GetCellText(grid->ColClass, grid->tvlGrid->RootChild(row)); };
  const AnsiString local = classOf(0);
  const AnsiString temporary = GetMessageText(38252);
  ASSERT_NE(local, temporary);

  // The menu opens below its cell: the second row's menu leaves the first
  // row free to click.
  for (int column : {grid->ColClass, grid->ColName}) {
    SCOPED_TRACE(column == grid->ColClass ? "the other row's class" : "the other row's name");
    ASSERT_NE(openMenuOn(1), nullptr) << "F4 opened no class menu";
    clickCell(0, column);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(grid->CurrentRowIndex, 0) << "the click that closed the menu was dropped";
  }

  // A press on the cell that opened the menu closes it and opens none.
  ASSERT_NE(openMenuOn(1), nullptr);
  clickCell(1, grid->ColClass);
  PumpAll(10);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(grid->CurrentRowIndex, 1);

  // The next menu key after such a click changes the row clicked.
  ASSERT_NE(openMenuOn(1), nullptr);
  clickCell(0, grid->ColClass);
  mainwindowtest::PressAtFocus(Qt::Key_F4);
  PumpAll();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "F4 opened no class menu on the row clicked";
  QAction* entry = nullptr;
  for (QAction* a : menu->actions())
    if (QString(a->text()).remove('&') == AnsiToQString(temporary)) entry = a;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  PumpAll();
  EXPECT_EQ(classOf(0), temporary);
  EXPECT_EQ(classOf(1), local);
}

// A declaration typed through the keys: a name, Tab to Class, Tab to Type.
// Tab leaves the cell's editor for the next cell, and a Class cell takes no
// typed text: a type name typed there is no class.
TEST_F(GridAndTreeKeysTest, TabLeavesAnEditForTheNextCellAndAClassIsNeverTyped) {
  ASSERT_NO_FATAL_FAILURE(Declare(program, "level"));
  TLocalVarEditor* grid = OpenVariables(program);
  ASSERT_NE(grid, nullptr);
  PVirtualNode node = grid->tvlGrid->RootChild(0);
  grid->SetCurrentRow(node);
  grid->CurrentColumn = grid->ColName;
  grid->FocusCell(node, grid->ColName);
  PumpAll();
  const AnsiString local = grid->GetCellText(grid->ColClass, node);
  auto* vars = dynamic_cast<TCustomVariables*>(program->GetVariables());
  ASSERT_TRUE(vars && vars->Vars && vars->Vars->Records.size() == 1u);
  const std::uint16_t scope = vars->Vars->Records[0]->GetScopeFlags();
  const auto typeKeys = [](const char* text) { gridkeys::TypeKeyByKey(text, [] { PumpAll(); }); };
  typeKeys("cnt");
  ASSERT_TRUE(grid->tvlGrid->IsEditing()) << "typing opened no editor on the name";
  mainwindowtest::PressAtFocus(Qt::Key_Tab);
  PumpAll();
  EXPECT_FALSE(grid->tvlGrid->IsEditing());
  EXPECT_EQ(grid->GetCellText(grid->ColName, node), "cnt");
  EXPECT_EQ(grid->CurrentColumn, grid->ColClass) << "Tab in the editor left the keys on the name";
  EXPECT_EQ(grid->tvlGrid->FocusedColumn(), grid->ColClass);
  EXPECT_TRUE(grid->tvlGrid->View()->hasFocus());

  // On the class no text is typed, whether the keys came by Tab or a menu
  // of the column was made before.
  for (bool menuMade : {false, true}) {
    SCOPED_TRACE(menuMade ? "after the class menu was made" : "reached by Tab");
    if (menuMade) {
      Press(Qt::Key_Space);
      ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "Space opened no class menu";
      QApplication::activePopupWidget()->hide();
      PumpAll();
    }
    grid->CurrentColumn = grid->ColClass;
    grid->FocusCell(node, grid->ColClass);
    PumpAll();
    typeKeys("CTU");
    EXPECT_FALSE(grid->tvlGrid->IsEditing());
    Press(Qt::Key_Return);
    EXPECT_EQ(grid->GetCellText(grid->ColClass, node), local);
  }
  ASSERT_EQ(vars->Vars->Records.size(), 1u);
  EXPECT_EQ(vars->Vars->Records[0]->GetName(), "cnt");
  EXPECT_EQ(vars->Vars->Records[0]->GetScopeFlags(), scope);

  // Tab from the class reaches the type, where a typed name is the type.
  mainwindowtest::PressAtFocus(Qt::Key_Tab);
  PumpAll();
  EXPECT_EQ(grid->CurrentColumn, grid->ColType);
  typeKeys("REAL");
  mainwindowtest::PressAtFocus(Qt::Key_Return);
  PumpAll();
  EXPECT_EQ(grid->GetCellText(grid->ColType, node), "REAL");
  const TVarRecord* r = vars->Vars->Records[0];
  EXPECT_EQ(r->HasUserType() ? r->GetUserTypeName() : TIECDataDef::TypeName(r->GetTypeCode()), "REAL");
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
    EXPECT_TRUE(PumpUntil([&] { return popup->isVisible(); }, orvtest::kHangMs));
    // Opened on the selected item, the entries are those the item offers;
    // by a key, one of them is current for the arrows and Enter.
    EXPECT_EQ(tree->GetSelectedId(), program->Id);
    ASSERT_NE(popup->activeAction(), nullptr) << "the popup has no current entry";
    EXPECT_TRUE(popup->activeAction()->isEnabled());
    popup->hide();
    PumpAll();
  }
}

// Delete in the tree leaves the selection where the node was, so that the
// next key has a node to act on: the next sibling, the previous one at the
// end, the parent when none is left; Insert then adds to the node shown,
// and the new node is where the keys go on.
TEST_F(GridAndTreeKeysTest, DeleteLeavesTheNeighbourSelectedForTheNextKey) {
  TTreeviewPanel* tree = form->FProjectViewer->Tree();
  QTreeWidget* widget = tree->TreeWidget();
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  // Added as the window adds them, so the tree is told of each: a tree that
  // filled before they came has no other way to learn of them.
  while (programs->GetChildCount() < 3) {
    int refused = 0;
    ASSERT_NE(LoadedItems().CreateChild(programs->Id, program->TypeId, 0, refused), 0) << refused;
  }
  std::vector<int> ids;
  for (int i = 0; i < programs->GetChildCount(); ++i) ids.push_back(programs->GetChild(i)->Id);
  ASSERT_TRUE(PumpUntil(
      [&] {
        mainwindowtest::SettleTree(tree);
        return std::all_of(ids.begin(), ids.end(), [&](int id) { return tree->FindNodeRecord(id) != nullptr; });
      },
      10000));
  TreeNodeRecord* record = tree->FindNodeRecord(ids[1]);
  ASSERT_TRUE(record && record->Node);
  for (QTreeWidgetItem* p = record->Node->QtItem()->parent(); p; p = p->parent()) p->setExpanded(true);
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, widget->visualItemRect(record->Node->QtItem()).center());
  PumpAll();
  ASSERT_EQ(tree->GetSelectedId(), ids[1]);
  widget->setFocus();
  PumpAll();
  struct Case {
    int deleted, selected;
  };
  for (const Case& c : {Case{ids[1], ids[2]}, Case{ids[2], ids[0]}, Case{ids[0], programs->Id}}) {
    SCOPED_TRACE(c.deleted);
    ASSERT_EQ(tree->GetSelectedId(), c.deleted);
    ASSERT_TRUE(widget->hasFocus());
    ui.QueueAnswer(IDYES);
    Press(Qt::Key_Delete);
    ASSERT_TRUE(PumpUntil([&] { return FindItemById(c.deleted) == nullptr; }, orvtest::kHangMs));
    EXPECT_EQ(tree->GetSelectedId(), c.selected);
    EXPECT_EQ(widget->currentItem(), tree->Selected() ? tree->Selected()->QtItem() : nullptr);
  }
  ASSERT_EQ(programs->GetChildCount(), 0);
  // The new program's language, as its form proposes it, once what the
  // window does while the form is up is done.
  SetModalFormHook([](TForm* asked) {
    if (asked->Name() != "fmSourceSelector") return;
    PumpAll(10);
    asked->PressDefaultButton(false);
  });
  Press(Qt::Key_Insert);
  SetModalFormHook(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return programs->GetChildCount() == 1; }, orvtest::kHangMs)) << "Insert added nothing";
  // The keys go on from the new program: Enter opens it. (The form here is
  // filled in before the platform made it active, so the keys are put back
  // on the tree as the desktop puts them.)
  const int added = programs->GetChild(0)->Id;
  EXPECT_TRUE(PumpUntil([&] { return mainwindowtest::SettleTree(tree) && tree->GetSelectedId() == added; }, orvtest::kHangMs))
      << "the new program is not the tree's selection";
  form->Window()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == form->Window(); }));
  widget->setFocus();
  PumpAll();
  ASSERT_NE(tree->Selected(), nullptr);
  EXPECT_EQ(widget->currentItem(), tree->Selected()->QtItem());
  Press(Qt::Key_Return);
  int key = 0;
  EXPECT_TRUE(PumpUntil([&] { return form->GetWorkViewer()->FindPageOfItem(added, key) != nullptr; }, orvtest::kHangMs))
      << "Enter on the new program opened no page";
}

// Whatever moves the window's current item moves the tree's row with it, and
// a click on the row the tree shows makes it the one Delete and the popup act
// on, even when the view had it selected already: a user deletes what they
// see, never the item shown before.
TEST_F(GridAndTreeKeysTest, AClickOnTheShownRowActsOnItAfterTheCurrentItemMoved) {
  InstallWorkPanelLookup();
  TTreeviewPanel* tree = form->FProjectViewer->Tree();
  QTreeWidget* widget = tree->TreeWidget();
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  ASSERT_NE(resource, nullptr);
  // Each told to the tree as the window's own add tells it: a tree that
  // filled before they came has no other way to learn of them.
  const auto add = [&](const char* name) {
    auto* pou = dynamic_cast<TPOUElement*>(programs->CreateChild(name, program->TypeId, 0));
    if (pou) items_platform::PostNotice(WM_ITEM_ADDED, 0, static_cast<LPARAM>(pou->Id));
    return pou;
  };
  TPOUElement* other = add("Other");
  TPOUElement* navigated = add("Navigated");
  TPOUElement* listed = add("Listed");
  ASSERT_TRUE(other && navigated && listed && program->GetCodeImplem());
  Declare(listed, "level");
  ASSERT_TRUE(PumpUntil([&] { return mainwindowtest::SettleTree(tree) && tree->FindNodeRecord(listed->Id); }, orvtest::kHangMs));
  const auto rowOf = [&](TCustomXItem* item) {
    TreeNodeRecord* r = tree->FindNodeRecord(item->Id);
    return r && r->Node ? r->Node->QtItem() : nullptr;
  };
  const auto click = [&](QTreeWidgetItem* row, Qt::MouseButton button = Qt::LeftButton) {
    for (QTreeWidgetItem* p = row->parent(); p; p = p->parent()) p->setExpanded(true);
    QTest::mouseClick(widget->viewport(), button, {}, widget->visualItemRect(row).center());
    PumpAll();
  };
  struct Case {
    const char* path;
    TCustomXItem* lands;  // the row the tree shows afterwards
    std::function<void()> move;
  };
  const Case cases[] = {
      {"a double click on a build message about a body", program,
       [&] {
         PostMessage(form->Handle(), WM_NAVIGATE_ITEM, 1101, static_cast<LPARAM>(resource->Id));
         PumpAll();
         auto* page = dynamic_cast<TPnErrorPanel*>(form->GetInfoViewer()->FindPage(1101, resource->Id));
         ASSERT_TRUE(page && page->Frame());
         TfrCompileMessages* list = page->Frame();
         list->ClearMessages();
         list->AddMessage(TErrorMsgsMan::FormatRecord(program->GetCodeImplem()->Id, 0, "1", "1", "broken", 0));
         // Every POU's body has the same few names: the row says whose it is.
         EXPECT_EQ(list->sgTable->Cells(2, 1), program->Name + "/" + program->GetCodeImplem()->Name);
         QWidget* viewport = static_cast<QAbstractScrollArea*>(list->sgTable->Widget())->viewport();
         const TRect cell = list->sgTable->CellRect(1, 1);
         const QPoint at(cell.Left + cell.Width() / 2, cell.Top + cell.Height() / 2);
         QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
         QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
         PumpAll(10);
       }},
      {"a link followed, as a search result or Back follows it", navigated,
       [&] {
         ASSERT_TRUE(GetNavigationManager()->GoTo("0,2104," + std::to_string(navigated->Id)));
         PumpAll(10);
       }},
      {"an item without a row of its own shown", listed,
       [&] {
         SendMessage(form->Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(listed->GetVariables()->Id));
         PumpAll(10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    click(rowOf(other));
    ASSERT_EQ(tree->GetSelectedId(), other->Id);
    c.move();
    // The row the user sees highlighted is the one clicked, whatever the
    // program thinks is current.
    const QList<QTreeWidgetItem*> highlighted = widget->selectedItems();
    ASSERT_EQ(highlighted.size(), 1);
    QTreeWidgetItem* shown = highlighted.front();
    EXPECT_EQ(shown, rowOf(c.lands));
    EXPECT_EQ(widget->currentItem(), shown);
    // The popup offers what the clicked row's item allows.
    click(shown, Qt::RightButton);
    QMenu* popup = form->FProjectViewer->PopupMenu()->Menu();
    PumpUntil([&] { return popup->isVisible(); }, orvtest::kHangMs);
    EXPECT_TRUE(GetAppActionRegistry()->IsEnabled(cmd_ids::MaCopy));
    EXPECT_TRUE(GetAppActionRegistry()->IsEnabled(cmd_ids::MaCut));
    popup->hide();
    PumpAll();
    click(shown);
    const int clicked = tree->GetSelectedId();
    widget->setFocus();
    PumpAll();
    ui.QueueAnswer(IDYES);
    Press(Qt::Key_Delete);
    EXPECT_TRUE(PumpUntil([&] { return FindItemById(clicked) == nullptr; }, orvtest::kHangMs)) << "the clicked row stayed";
    const int kept = clicked == other->Id ? c.lands->Id : other->Id;
    EXPECT_NE(FindItemById(kept), nullptr) << "Delete took a row not clicked";
    if (clicked == other->Id) return;
  }
}

// The tree fills a while after a project opens and selects an item then. A
// user who opened a page at once and types into it keeps the keys there: the
// fill landing mid-word neither ends the cell's edit nor takes the editor's
// focus, nor brings the selected item's page over the one typed in, and the
// text reaches its place whole.
class OpenFillKeysTest : public GridAndTreeKeysTest {
 protected:
  enum class Place { NameCell, CodeEditor };
  void TypeThroughTheOpensFill(Place place) {
    // Another program than the one the fill selects, whose page is open
    // behind, as an open brings back the pages the project had.
    auto* other = dynamic_cast<TPOUElement*>(GetAppSupport()->GetCurrentPrograms()->CreateChild("Other", program->TypeId, 0));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->CreateChild("Body", kSTCodeType, 0), nullptr);
    ASSERT_NO_FATAL_FAILURE(Declare(other, "level"));
    TTreeviewPanel* tree = form->FProjectViewer->Tree();
    // The open's fill selects the program when it lands, whenever the
    // machine lets its timer fire: the tree is brought to the state it
    // leaves then, another item selected and a fill that selects the
    // program still to come when the user starts typing.
    ASSERT_TRUE(mainwindowtest::SettleTree(tree));
    tree->SelectItem(GetAppSupport()->GetProjectRoot()->Id);
    PumpAll();
    ASSERT_NE(tree->GetSelectedId(), program->Id);
    ASSERT_NE(OpenVariables(program), nullptr);
    PostMessage(form->FProjectViewer->Handle(), WM_PROJECT_TREE_REFRESH, 0, static_cast<LPARAM>(program->Id));
    PumpAll();
    ASSERT_TRUE(tree->FillPending());

    const auto typeKeys = [](const char* text) { gridkeys::TypeKeyByKey(text, [] { PumpAll(); }); };
    QWidget* typedInto = nullptr;
    TLocalVarEditor* grid = nullptr;
    TfrSEditor* editor = nullptr;
    PVirtualNode node = nullptr;
    if (place == Place::NameCell) {
      grid = OpenVariables(other);
      ASSERT_NE(grid, nullptr);
      node = grid->tvlGrid->RootChild(0);
      QTreeView* view = grid->tvlGrid->View();
      gridkeys::ClickCell(grid, node, grid->ColName, [] { PumpAll(); });
      if (gridkeys::Editor(grid)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      PumpAll();
      ASSERT_EQ(QApplication::focusWidget(), view);
      // The first letter opens the cell's edit in place of its text.
      ASSERT_NO_FATAL_FAILURE(typeKeys("s"));
      ASSERT_TRUE(grid->tvlGrid->IsEditing());
      typedInto = grid->tvlGrid->EditorWidget();
    } else {
      SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(other->Id));
      PumpAll();
      int key = 0;
      auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(other->Id, key));
      TfrIECCustomEditor* frame = page ? page->Frame() : nullptr;
      ASSERT_TRUE(frame && frame->STEditor);
      frame->SelectPage(ppCode);
      PumpAll();
      editor = frame->STEditor;
      editor->SynEdit1->SetFocus();
      PumpAll();
      typedInto = editor->SynEdit1->Edit();
      Press(Qt::Key_Home, Qt::ControlModifier);
      ASSERT_NO_FATAL_FAILURE(typeKeys("s"));
    }
    ASSERT_EQ(QApplication::focusWidget(), typedInto);
    ASSERT_NO_FATAL_FAILURE(typeKeys("pe"));
    ASSERT_TRUE(mainwindowtest::SettleTree(tree));
    EXPECT_EQ(tree->GetSelectedId(), program->Id) << "the fill shows its selection";
    int key = 0, front = 0;
    form->GetWorkViewer()->GetActivePage(key, front);
    EXPECT_EQ(front, other->Id) << "the fill brought its item's page over the one typed in";
    EXPECT_EQ(QApplication::focusWidget(), typedInto) << "the fill took the focus";
    ASSERT_NO_FATAL_FAILURE(typeKeys("ed"));
    if (grid) {
      EXPECT_TRUE(grid->tvlGrid->IsEditing()) << "the fill ended the edit";
      Press(Qt::Key_Return);
      EXPECT_EQ(grid->GetCellText(grid->ColName, node), "speed");
    } else {
      EXPECT_EQ(editor->SynEdit1->Text().rfind("speed", 0), 0u) << editor->SynEdit1->Text();
    }
  }
};

TEST_F(OpenFillKeysTest, ACellBeingTypedIsNotEndedByTheFill) { TypeThroughTheOpensFill(Place::NameCell); }

TEST_F(OpenFillKeysTest, KeysTypedIntoACodeEditorStayInIt) { TypeThroughTheOpensFill(Place::CodeEditor); }

}  // namespace
