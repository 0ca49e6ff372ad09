// The Global variables page in the running program: a fresh project, the page
// opened as the tree opens it, rows added, typed, deleted, imported, sorted,
// refused and undone through the page's commands, keys and widgets, the
// documentation on the clipboard, and the declarations back after a save and
// a reopen.
#include "MainWindowSupport.h"
#include "PageGridsSupport.h"
#include "editors/grid/GridKeyEditing.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <algorithm>

#include "core/CommandQueue.h"
#include "editors/grid/GlobalVarEditor.h"
#include "vcl/Menus.h"
#include "panels/work/PanelFactory.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vars/VarGridRules.h"
#include "compiler/iec/IECDataDef.h"
#include "project/POUElement.h"
#include "editors/grid/LocalVarEditor.h"
#include "vcl/QtText.h"
#include <map>
#include "ui/framework/SimpleMemo.h"
#include "vcl/Memo.h"

namespace {

using mainwindowtest::PumpAll;

class VariableGridPageTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    path = root + "proj/Vars.dpk";
    ui.Clear();
  }
  // A new project, its window shown and active: its global variables.
  TVariables* ShownNewProjectsGlobals() {
    if (SendPath(WM_PROJECT_CREATE, path) != 0) return nullptr;
    form->Show();
    form->Window()->activateWindow();
    if (!mainwindowtest::PumpUntil([&] { return QApplication::activeWindow() == form->Window(); })) return nullptr;
    return dynamic_cast<TVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  }
  LRESULT SendPath(UINT msg, const std::string& file) {
    TTextPayload payload(pkProjectPath, file);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    const LRESULT r = SendMessage(form->Handle(), msg, 0, TokenToLParam(token));
    payload_tokens::Revoke(token);
    PumpAll();
    return r;
  }
  TGlobalVarEditor* OpenGlobals() { return mainwindowtest::OpenGlobalVariables(form); }
  // Keys reach the grid only once its window is the active one.
  void ShowAGridWithAPumpRow(TGlobalVarEditor** shown) {
    ASSERT_EQ(0, SendPath(WM_PROJECT_CREATE, path));
    form->Show();
    form->Window()->activateWindow();
    ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return QApplication::activeWindow() == form->Window(); }));
    TGlobalVarEditor* grid = OpenGlobals();
    ASSERT_NE(grid, nullptr);
    grid->RequestAddRow();
    PumpAll();
    Type(grid, 0, grid->ColName, "Pump");
    *shown = grid;
  }
  void Type(TGlobalVarEditor* grid, int row, int column, const char* text) {
    PVirtualNode node = grid->tvlGrid->RootChild(static_cast<unsigned>(row));
    grid->SetCurrentRow(node);
    grid->FocusCell(node, column);
    grid->CurrentColumn = column;
    grid->EditCell(column);
    auto* edit = qobject_cast<QLineEdit*>(grid->tvlGrid->EditorWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    PumpAll();
  }
  static std::vector<AnsiString> Names() {
    auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    std::vector<AnsiString> out;
    if (globals && globals->Vars)
      for (const TVarRecord* r : globals->Vars->Records) out.push_back(r->GetName());
    return out;
  }
  std::string InfoText() {
    TSimpleMemo* memo = PageMemo(form->GetInfoViewer()->FindPage(kInfoPanelPage, 0));
    std::string text;
    if (memo)
      for (int i = 0; i < memo->Memo1->Lines()->Count(); ++i) text += memo->Memo1->Lines()->Strings(i) + "\n";
    return text;
  }
  std::string path;
};

TEST_F(VariableGridPageTest, DeclarationsMadeInTheGridSurviveASaveAndAReopen) {
  ASSERT_EQ(0, SendPath(WM_PROJECT_CREATE, path));
  TGlobalVarEditor* grid = OpenGlobals();
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < 3; ++i) {
    grid->RequestAddRow();
    PumpAll();
  }
  ASSERT_EQ(grid->tvlGrid->RootNodeCount(), 3u);
  const char* names[] = {"Pump", "Valve", "Alarm"};
  for (int i = 0; i < 3; ++i) Type(grid, i, grid->ColName, names[i]);
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Pump", "Valve", "Alarm"}));
  grid->SetCurrentRow(grid->tvlGrid->RootChild(1));
  grid->RequestDeleteRow();
  PumpAll();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Pump", "Alarm"}));

  const std::string csv = root + "tmp/more.csv";
  std::ofstream(csv, std::ios::binary) << "Level; Global; INT; ; ; ; ; tank level;\r\nFlow; Global; REAL; ; ; ; ; ;\r\n";
  ui.QueueFileName(csv);
  ui.QueueAnswer(IDYES);
  grid->PostRowCommand(gcImportCsv);
  PumpAll();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Level", "Flow"}));
  ASSERT_EQ(grid->tvlGrid->RootNodeCount(), 2u);
  // The import is one step of the page's undo history.
  grid->CommandQueue->Undo();
  PumpAll();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Pump", "Alarm"}));
  grid->CommandQueue->Redo();
  PumpAll();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"Level", "Flow"}));
  ASSERT_EQ(grid->tvlGrid->RootNodeCount(), 2u);

  // A click on the Name header sorts the rows; the list follows the grid.
  QHeaderView* header = grid->tvlGrid->View()->header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(grid->ColName) + 5, header->height() / 2));
  PumpAll();
  EXPECT_EQ(grid->GetCellText(grid->ColName, grid->tvlGrid->RootChild(0)), "Flow");

  Type(grid, 1, grid->ColName, "Flow");
  EXPECT_NE(InfoText().find(GetMessageText(35053)), std::string::npos);
  EXPECT_EQ(grid->GetCellText(grid->ColName, grid->tvlGrid->RootChild(1)), "Level");

  // A compile message about a variable leads to its row and cell.
  auto* globals = GetAppSupport()->GetCurrentGlobalVariables();
  ASSERT_TRUE(form->GetWorkViewer()->GoToPageMessage(2103, globals->Id, 35054, "level", ""));
  EXPECT_EQ(grid->GetCellText(grid->ColName, grid->CurrentNode), "Level");
  EXPECT_EQ(grid->CurrentColumn, grid->ColType);
  // ... with the type choices open on the row's type.
  ASSERT_EQ(grid->PickListMenu, grid->TypesMenu);
  ASSERT_TRUE(grid->TypesMenu->Menu() && grid->TypesMenu->Menu()->isVisible());
  grid->TypesMenu->Menu()->hide();

  grid->PostRowCommand(gcGenVarDoc);
  PumpAll();
  EXPECT_NE(ui.GetClipboardText().find("Level"), AnsiString::npos);

  ui.Clear();
  ui.QueueAnswer(IDYES);
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 3, 0);
  PumpAll();
  ASSERT_EQ(0, GetProjectFileManager()->LastResult);
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, path));
  std::vector<AnsiString> back = Names();
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, (std::vector<AnsiString>{"Flow", "Level"}));
}

TEST_F(VariableGridPageTest, KeysOpenCommitAndCancelACell) {
  TGlobalVarEditor* grid = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowAGridWithAPumpRow(&grid));
  ASSERT_EQ(Names(), std::vector<AnsiString>{"Pump"});
  gridkeys::ExpectKeysEditTheCell(
      grid, [&] { return grid->tvlGrid->RootChild(0); }, grid->ColName, "Valve",
      [] { return Names().empty() ? AnsiString() : Names()[0]; }, [] { PumpAll(); });
}

// A Russian description typed straight into its cell, with no F2 first: the
// first letter opens the cell on itself, and the record holds every letter.
TEST_F(VariableGridPageTest, ALetterOutsideWindows1252OpensTheCellOnItself) {
  TGlobalVarEditor* grid = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowAGridWithAPumpRow(&grid));
  gridkeys::ClickCell(grid, grid->tvlGrid->RootChild(0), grid->ColDescription, [] { PumpAll(); });
  if (gridkeys::Editor(grid)) gridkeys::Press(Qt::Key_Escape, [] { PumpAll(); });
  ASSERT_EQ(gridkeys::Editor(grid), nullptr);
  const QString word = QString::fromUtf8("\xD0\x9D\xD0\xB0\xD1\x81\xD0\xBE\xD1\x81");  // Nasos
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, word.left(1));
  QApplication::sendEvent(QApplication::focusWidget(), &press);
  PumpAll();
  QLineEdit* edit = gridkeys::Editor(grid);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), word.left(1));
  edit->insert(word.mid(1));
  gridkeys::Press(Qt::Key_Return, [] { PumpAll(); });
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(globals && globals->Vars && globals->Vars->Count() == 1);
  EXPECT_EQ(globals->Vars->GetVar(0)->GetDesc(), QStringToKeptAnsi(word));
}

// The row keys of a focused grid: Delete removes the current row as Remove
// does (and in an open cell it is the text's own key), and the keyboard's
// two ways to a popup open the grid's own, at the current cell, with a
// current entry for the arrows and Enter.
TEST_F(VariableGridPageTest, DeleteAndThePopupKeysWorkOnTheRows) {
  TVariables* globals = ShownNewProjectsGlobals();
  ASSERT_NE(globals, nullptr);
  for (const char* name : {"V0", "V1", "V2"}) {
    globals->Vars->AddVar(name, "", "", 0, VarScope::Global, 3, "", "", "");
    globals->Vars->Names->Add(name);
  }
  TGlobalVarEditor* grid = OpenGlobals();
  ASSERT_NE(grid, nullptr);
  QTreeView* view = grid->tvlGrid->View();
  const auto pump = [] { PumpAll(); };
  const auto click = [&](int row, int column) {
    const QModelIndex index = gridkeys::IndexOf(grid, grid->tvlGrid->RootChild(static_cast<unsigned>(row)), column);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    PumpAll();
    if (gridkeys::Editor(grid)) gridkeys::Press(Qt::Key_Escape, pump);
    ASSERT_EQ(QApplication::focusWidget(), view);
  };

  ASSERT_NO_FATAL_FAILURE(click(1, grid->ColName));
  gridkeys::Press(Qt::Key_Delete, pump);
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"V0", "V2"}));
  EXPECT_EQ(QApplication::focusWidget(), view);
  // In an open cell Delete takes a letter of the text, and no row.
  gridkeys::Press(Qt::Key_F2, pump);
  QLineEdit* edit = gridkeys::Editor(grid);
  ASSERT_NE(edit, nullptr);
  edit->setCursorPosition(0);
  gridkeys::Press(Qt::Key_Delete, pump);
  EXPECT_EQ(edit->text().toStdString(), "2");
  gridkeys::Press(Qt::Key_Escape, pump);
  EXPECT_EQ(Names().size(), 2u);

  struct PopupKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const PopupKey& k : {PopupKey{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}, PopupKey{"Menu", Qt::Key_Menu, {}}}) {
    SCOPED_TRACE(k.name);
    ASSERT_NO_FATAL_FAILURE(click(0, grid->ColName));
    QTest::keyClick(view, k.key, k.modifiers);
    PumpAll();
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr) << "no popup opened";
    EXPECT_EQ(popup, grid->CommandPopupMenu->Menu()) << "not the grid's own popup";
    ASSERT_NE(popup->activeAction(), nullptr) << "the popup has no current entry";
    EXPECT_TRUE(popup->activeAction()->isEnabled());
    QTest::keyClick(popup, Qt::Key_Escape);
    PumpAll();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
}

// Undo and redo as the user reaches them, by keys on the focused grid, over a
// list long enough that an edit stores only its own row; after a save and a
// reopen every row is as the grid left it.
TEST_F(VariableGridPageTest, KeysUndoAndRedoAnEditAndASaveKeepsEveryRow) {
  TVariables* globals = ShownNewProjectsGlobals();
  ASSERT_NE(globals, nullptr);
  std::vector<AnsiString> names, descs;
  for (int i = 0; i < 100; ++i) {
    names.push_back("V" + std::to_string(i));
    descs.push_back("d" + std::to_string(i));
    globals->Vars->AddVar(names.back(), descs.back(), "", 0, VarScope::Global, 3, "", "", "");
    globals->Vars->Names->Add(names.back());
  }
  TGlobalVarEditor* grid = OpenGlobals();
  ASSERT_NE(grid, nullptr);
  QTreeView* view = grid->tvlGrid->View();
  auto pump = [] { PumpAll(); };
  auto click = [&](int row, int column) {
    const QModelIndex index = gridkeys::IndexOf(grid, grid->tvlGrid->RootChild(static_cast<unsigned>(row)), column);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    PumpAll();
    if (gridkeys::Editor(grid)) gridkeys::Press(Qt::Key_Escape, pump);
    ASSERT_EQ(QApplication::focusWidget(), view);
  };
  auto descriptions = [&] {
    std::vector<AnsiString> out;
    for (const TVarRecord* r : globals->Vars->Records) out.push_back(r->GetDesc());
    return out;
  };
  auto listed = [&] {
    std::vector<AnsiString> out;
    for (int i = 0; i < globals->Vars->Names->Count(); ++i) out.push_back(globals->Vars->Names->Strings(i));
    return out;
  };
  auto expectRows = [&](const std::vector<AnsiString>& n, const std::vector<AnsiString>& d) {
    std::vector<AnsiString> shown;
    for (PVirtualNode node = grid->tvlGrid->GetFirst(); node; node = grid->tvlGrid->GetNext(node))
      shown.push_back(grid->GetCellText(grid->ColName, node));
    EXPECT_EQ(shown, n);
    EXPECT_EQ(Names(), n);
    EXPECT_EQ(listed(), n);
    EXPECT_EQ(descriptions(), d);
  };
  auto ctrlZ = [&](Qt::KeyboardModifiers extra) {
    ASSERT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | extra);
    PumpAll();
  };

  click(40, grid->ColName);
  gridkeys::Type("Pump", pump);
  gridkeys::Press(Qt::Key_Return, pump);
  std::vector<AnsiString> renamed = names;
  renamed[40] = "Pump";
  expectRows(renamed, descs);
  click(70, grid->ColDescription);
  gridkeys::Press(Qt::Key_F2, pump);
  ASSERT_NE(gridkeys::Editor(grid), nullptr);
  gridkeys::Editor(grid)->selectAll();
  gridkeys::Type("tank", pump);
  gridkeys::Press(Qt::Key_Return, pump);
  std::vector<AnsiString> described = descs;
  described[70] = "tank";
  expectRows(renamed, described);
  EXPECT_TRUE(globals->Modified);

  {
    SCOPED_TRACE("undo twice, then redo once");
    ctrlZ({});
    expectRows(renamed, descs);
    ctrlZ({});
    expectRows(names, descs);
    ctrlZ(Qt::ShiftModifier);
    expectRows(renamed, descs);
  }
  // The name given back by an undo is free again and stores as any edit does.
  click(10, grid->ColName);
  gridkeys::Type("V40", pump);
  gridkeys::Press(Qt::Key_Return, pump);
  renamed[10] = "V40";
  expectRows(renamed, descs);

  ui.Clear();
  ui.QueueAnswer(IDYES);
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 3, 0);
  PumpAll();
  ASSERT_EQ(0, GetProjectFileManager()->LastResult);
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, path));
  globals = dynamic_cast<TVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_NE(globals, nullptr);
  EXPECT_EQ(Names(), renamed);
  EXPECT_EQ(descriptions(), descs);
}

// Rows copied in one project paste whole into another's grids, as a user
// takes them: Ctrl+C on project A's global row, A closed from the menu,
// project B's empty grids offering Paste, Ctrl+V into its globals and the
// popup's Paste into its program's variables, where the row takes the class
// an added row has. Every cell comes back after B's save and reopen.
TEST_F(VariableGridPageTest, RowsCopiedInOneProjectPasteWholeIntoAnothersGrids) {
  TVariables* globals = ShownNewProjectsGlobals();
  ASSERT_NE(globals, nullptr);
  const AnsiString desc = QStringToKeptAnsi(QString::fromUtf8("\xD0\x9D\xD0\xB0\xD1\x81\xD0\xBE\xD1\x81 & co"));
  globals->Vars->AddVar("Pump", desc, "%MW10", VarAttr::HasInitValue | 0x2, VarScope::Global,
                        TIECDataDef::TypeCode("INT"), "", "", "5");
  globals->Vars->Names->Add("Pump");
  TGlobalVarEditor* grid = OpenGlobals();
  ASSERT_NE(grid, nullptr);
  const auto pump = [] { PumpAll(); };
  // Every cell of a variable as its kind's grid shows it, by column.
  const auto cells = [](vargrid::Kind kind, const TVarRecord* rec) {
    std::map<int, AnsiString> out;
    for (int p = 1; p < vargrid::ColumnCount(kind); ++p) out[vargrid::ColumnId(kind, p)] = vargrid::CellText(kind, rec, p);
    return out;
  };
  ASSERT_EQ(globals->Vars->Count(), 1);
  std::map<int, AnsiString> copied = cells(vargrid::Kind::Global, globals->Vars->GetVar(0));
  ASSERT_TRUE(copied[vargrid::kColAddress] == "%MW10" && copied[vargrid::kColInitValue] == "5" &&
              !copied[vargrid::kColOptions].empty() && copied[vargrid::kColDescription] == desc);
  QTreeView* view = grid->tvlGrid->View();
  const QModelIndex first = gridkeys::IndexOf(grid, grid->tvlGrid->RootChild(0), grid->ColName);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(first).center());
  PumpAll();
  if (gridkeys::Editor(grid)) gridkeys::Press(Qt::Key_Escape, pump);
  ASSERT_EQ(QApplication::focusWidget(), view);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  PumpAll();

  TMenuItem* close = mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaCloseProject");
  ASSERT_NE(close, nullptr);
  ui.QueueAnswer(IDNO);
  close->Click();
  PumpAll();
  ASSERT_FALSE(GetProjectFileManager()->ProjectOpen);
  path = root + "proj/Other.dpk";
  globals = ShownNewProjectsGlobals();
  ASSERT_NE(globals, nullptr);
  ASSERT_EQ(globals->Vars->Count(), 0);
  grid = OpenGlobals();
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->RowCommandOffered(gcPaste)) << "the other project's empty grid offers no Paste";
  view = grid->tvlGrid->View();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->visualRect(gridkeys::IndexOf(grid, grid->tvlGrid->RootChild(0), grid->ColName)).center());
  PumpAll();
  if (gridkeys::Editor(grid)) gridkeys::Press(Qt::Key_Escape, pump);
  ASSERT_EQ(QApplication::focusWidget(), view);
  QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
  PumpAll();
  ASSERT_EQ(globals->Vars->Count(), 1);
  EXPECT_EQ(cells(vargrid::Kind::Global, globals->Vars->GetVar(0)), copied);
  EXPECT_EQ(grid->tvlGrid->RootNodeCount(), 1u);

  TCustomXItem* program = FirstPou();
  ASSERT_NE(program, nullptr);
  TLocalVarEditor* local = mainwindowtest::OpenPouVariables(form, program);
  ASSERT_NE(local, nullptr);
  ASSERT_TRUE(local->RowCommandOffered(gcPaste));
  QAction* paste = nullptr;
  for (QAction* a : local->CommandPopupMenu->Menu()->actions())
    if (QString(a->text()).remove('&') == AnsiToQString(GetMessageText(38133))) paste = a;
  ASSERT_TRUE(paste && paste->isEnabled());
  paste->trigger();
  PumpAll();
  auto* locals = dynamic_cast<TCustomVariables*>(dynamic_cast<TPOUElement*>(program)->GetVariables());
  ASSERT_TRUE(locals && locals->Vars && locals->Vars->Count() == 1);
  std::map<int, AnsiString> declared = copied;
  declared[vargrid::kColClass] = GetMessageText(38251);
  EXPECT_EQ(cells(vargrid::Kind::Local, locals->Vars->GetVar(0)), declared);

  ui.Clear();
  ui.QueueAnswer(IDYES);
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 3, 0);
  PumpAll();
  ASSERT_EQ(0, GetProjectFileManager()->LastResult);
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, path));
  globals = dynamic_cast<TVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(globals && globals->Vars->Count() == 1);
  EXPECT_EQ(cells(vargrid::Kind::Global, globals->Vars->GetVar(0)), copied);
  program = FirstPou();
  locals = program ? dynamic_cast<TCustomVariables*>(dynamic_cast<TPOUElement*>(program)->GetVariables()) : nullptr;
  ASSERT_TRUE(locals && locals->Vars && locals->Vars->Count() == 1);
  EXPECT_EQ(cells(vargrid::Kind::Local, locals->Vars->GetVar(0)), declared);
}
// The global grid's two commands captioned "Generate Doc" (the variables'
// and the exported variables' documentation) are told apart by their tips:
// a hover on each entry of the grid's popup shows its own hint, as each of
// the two tool bar buttons does.
TEST_F(VariableGridPageTest, TheTwoGenerateDocCommandsShowTheirOwnTips) {
  ASSERT_NE(ShownNewProjectsGlobals(), nullptr);
  TGlobalVarEditor* grid = OpenGlobals();
  ASSERT_NE(grid, nullptr);
  const QString caption = AnsiToQString(GetMessageText(38141));
  ASSERT_EQ(caption, AnsiToQString(GetMessageText(38149)));
  const std::vector<std::string> hints{AnsiToQString(GetMessageText(38142)).toStdString(),
                                       AnsiToQString(GetMessageText(38150)).toStdString()};
  ASSERT_NE(hints[0], hints[1]);

  std::vector<std::string> buttonTips;
  for (QToolButton* b : grid->Parent()->Widget()->window()->findChildren<QToolButton*>())
    if (QString(b->text()).remove('&') == caption && b->isVisibleTo(b->window()))
      buttonTips.push_back(b->toolTip().toStdString());
  std::sort(buttonTips.begin(), buttonTips.end());
  std::vector<std::string> sortedHints = hints;
  std::sort(sortedHints.begin(), sortedHints.end());
  EXPECT_EQ(buttonTips, sortedHints);

  QMenu* menu = grid->CommandPopupMenu->Menu();
  grid->tvlGrid->View()->setFocus();
  PumpAll();
  QTest::keyClick(grid->tvlGrid->View(), Qt::Key_F10, Qt::ShiftModifier);
  PumpAll();
  ASSERT_EQ(QApplication::activePopupWidget(), menu);
  std::vector<std::string> shown;
  for (QAction* a : menu->actions()) {
    if (QString(a->text()).remove('&') != caption) continue;
    const QPoint at = menu->actionGeometry(a).center();
    QHelpEvent hover(QEvent::ToolTip, at, menu->mapToGlobal(at));
    QApplication::sendEvent(menu, &hover);
    shown.push_back(QToolTip::text().toStdString());
  }
  QTest::keyClick(menu, Qt::Key_Escape);
  PumpAll();
  EXPECT_EQ(shown, hints);
}

// The global list and a program's list each offer Import .CSV and Export
// .CSV on their tool bar, as buttons a user sees.
TEST_F(VariableGridPageTest, TheVariableListsOfferTheirCsvImportAndExport) {
  ASSERT_NE(ShownNewProjectsGlobals(), nullptr);
  const auto shownButtons = [](TfrCustomGridEditor* grid) {
    std::vector<std::string> shown;
    for (QToolButton* b : grid->Parent()->Widget()->window()->findChildren<QToolButton*>())
      if (b->isVisibleTo(b->window())) shown.push_back(QString(b->text()).remove('&').toStdString());
    return shown;
  };
  const std::string import = AnsiToQString(GetMessageText(38151)).toStdString();
  const std::string exportText = AnsiToQString(GetMessageText(38153)).toStdString();
  TGlobalVarEditor* globals = OpenGlobals();
  ASSERT_NE(globals, nullptr);
  for (const std::string& caption : {import, exportText}) {
    const std::vector<std::string> shown = shownButtons(globals);
    EXPECT_NE(std::find(shown.begin(), shown.end(), caption), shown.end()) << "globals: " << caption;
  }
  TCustomXItem* program = FirstPou();
  ASSERT_NE(program, nullptr);
  TLocalVarEditor* local = mainwindowtest::OpenPouVariables(form, program);
  ASSERT_NE(local, nullptr);
  for (const std::string& caption : {import, exportText}) {
    const std::vector<std::string> shown = shownButtons(local);
    EXPECT_NE(std::find(shown.begin(), shown.end(), caption), shown.end()) << "program: " << caption;
  }
}

}  // namespace
