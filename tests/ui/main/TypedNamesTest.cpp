// What the user types in the running window is what the project holds, by
// keys where the keyboard focus is: a type name typed into the Type cell of
// every grid that has one (the globals, a POU's variables, a structure's
// members), also into the cell's open type menu, whose letters must not
// choose for the user; the lists Space opens stand on an entry; a dimension
// typed without brackets; a POU renamed in the tree, its uses following in
// the model, in ST and C bodies, in the open grids and editors and in the
// watch list, a grid's edit open at the rename included; and a New POU given
// up, which leaves the project as it was.
#include "MainWindowSupport.h"
#include "PageGridsSupport.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cctype>
#include <functional>

#include "code_items/DataView.h"
#include "code_items/IECResource.h"
#include "code_items/STCode.h"
#include "code_items/Tasks.h"
#include "compiler/iec/IecNames.h"
#include "core/MessageTexts.h"
#include "editors/grid/GridKeyEditing.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/SEditor.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/InfoPanels.h"
#include "project/CCode.h"
#include "project/POUElement.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/SynEdit.h"

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

constexpr int kNoSuchType = 39765;
constexpr int kCNameTakenInBody = 39910;

class TypedNamesTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    ASSERT_TRUE(StartOnNewProject(root + "proj/Typed.dpk"));
    program = dynamic_cast<TPOUElement*>(FirstPou());
    ASSERT_NE(program, nullptr);
    ui.Clear();
  }

  TLocalVarEditor* OpenVariables(TCustomXItem* pou) { return mainwindowtest::OpenPouVariables(form, pou); }
  TGlobalVarEditor* OpenGlobals() { return mainwindowtest::OpenGlobalVariables(form); }
  TStructureEditor* OpenMembers(TDataType* type) { return mainwindowtest::OpenStructureMembers(form, type); }
  // The POU's page on its Code tab, the keys at the end of its text.
  TfrSEditor* OpenCode(TCustomXItem* pou) {
    TfrSEditor* editor = mainwindowtest::OpenPouCode(form, pou);
    if (!editor) return nullptr;
    QTest::keyClick(editor->SynEdit1->Edit(), Qt::Key_End, Qt::ControlModifier);
    return editor;
  }

  // ---- the model ----
  static TCustomVariables* ListOf(TCustomXItem* pou) {
    auto* vars = dynamic_cast<TCustomVariables*>(pou->FindChildOfType(10320));
    if (!vars) vars = dynamic_cast<TCustomVariables*>(pou->CreateChild("Vars", 10320, 0));
    return vars;
  }
  static TCustomVariables* Globals() {
    return dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  }
  static void Declare(TCustomVariables* list, const char* name, std::uint8_t scope, const char* type) {
    ASSERT_TRUE(list && list->Vars);
    const std::int32_t code = TIECDataDef::TypeCode(type);
    ASSERT_NE(list->Vars->AddVar(name, "", "", 0, scope, code ? code : kUserTypeCode, code ? "" : type, "", ""),
              nullptr);
  }
  // The declared type as the list holds it: the elementary type's name or
  // the user type's.
  static AnsiString TypeOf(TCustomVariables* list, const char* name) {
    const TVarRecord* rec = list && list->Vars ? list->Vars->FindVar(name, true) : nullptr;
    if (!rec) return "<none>";
    return rec->HasUserType() ? rec->GetUserTypeName() : TIECDataDef::TypeName(rec->GetTypeCode());
  }
  static TDataType* NewType(const char* name, int derivation) {
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    auto* type = types ? dynamic_cast<TDataType*>(types->CreateChild(name, 10410, 0)) : nullptr;
    if (type) type->Def.dt_derivation = derivation;
    return type;
  }

  // ---- keys and clicks where the user gives them ----
  // A click on the cell, as the user makes it current; a menu or an edit it
  // may open is closed again.
  void ClickCell(TfrCustomGridEditor* grid, PVirtualNode node, int column) {
    QTreeView* view = grid->tvlGrid->View();
    // A page just opened may still hand its focus around, and the project
    // tree's refill, due on its timer after items came, would reselect its
    // item and give the focus to that item's page whenever a loaded machine
    // lets the timer fire: both are over before the click.
    PumpAll(20);
    ASSERT_TRUE(mainwindowtest::SettleTree(form->FProjectViewer->Tree()));
    const QModelIndex index = gridkeys::IndexOf(grid, node, column);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    PumpAll();
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (gridkeys::Editor(grid)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    PumpAll();
    ASSERT_EQ(QApplication::focusWidget(), view)
        << "the click left the keys elsewhere: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
  }
  // Each character to the open menu if there is one, else to the focus.
  static void Type(const char* text) {
    for (const char* c = text; *c; ++c) {
      QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
      ASSERT_NE(target, nullptr) << "no widget for the keys";
      QTest::keyClicks(target, QString(QChar(*c)));
      PumpAll();
    }
  }
  // Typed on a grid's current cell, as Type does, each letter waited for
  // until it is in the cell's edit and the keys are there: the first opens
  // the edit, the rest go into it. Keys given while the window still hands
  // its focus around (a page just opened, a loaded machine) would go to
  // another widget.
  static void TypeIntoCell(TfrCustomGridEditor* grid, const char* text) {
    QString typed;
    for (const char* c = text; *c; ++c) {
      QWidget* target = QApplication::focusWidget();
      ASSERT_NE(target, nullptr) << "no widget for the keys";
      QTest::keyClicks(target, QString(QChar(*c)));
      typed += QChar(*c);
      const bool in = PumpUntil(
          [&] {
            QLineEdit* edit = gridkeys::Editor(grid);
            return edit && QApplication::focusWidget() == edit && edit->text().startsWith(typed, Qt::CaseInsensitive);
          },
          30000);
      ASSERT_TRUE(in) << "the letters opened no edit, or went elsewhere: \"" << typed.toStdString() << "\" typed, "
                      << (gridkeys::Editor(grid) ? "\"" + gridkeys::Editor(grid)->text().toStdString() + "\" in the edit"
                                                 : std::string("no edit open"));
    }
  }
  static void Press(Qt::Key key) {
    QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
    PumpAll();
  }
  static QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
  // F2 on the POU's row of the project tree, the name typed over the old.
  void RenameInTree(TCustomXItem* pou, const char* name) {
    ASSERT_NO_FATAL_FAILURE(mainwindowtest::ClickInTree(form, pou));
    TTreeviewPanel* tree = form->FProjectViewer->Tree();
    Press(Qt::Key_F2);
    ASSERT_TRUE(PumpUntil([&] { return tree->IsEditing(); })) << "F2 opened no edit of the name";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type(name);
    Press(Qt::Key_Return);
    PumpAll(10);
    ASSERT_TRUE(PumpUntil([&] { return pou->Name == name; })) << pou->Name;
  }

  TPOUElement* program = nullptr;
};

// Every grid's Type cell takes the name typed, whichever way the keys reach
// it: on the cell, and into its open menu (where "U" would pick USINT at
// once); a name no type bears is refused with a word and the type stays.
TEST_F(TypedNamesTest, EveryGridsTypeCellHoldsTheTypedName) {
  ASSERT_NO_FATAL_FAILURE(Declare(Globals(), "gCount", VarScope::Global, "INT"));
  ASSERT_NO_FATAL_FAILURE(Declare(ListOf(program), "count", VarScope::Local, "INT"));
  TDataType* batch = NewType("Batch", 4);
  ASSERT_NE(batch, nullptr);
  batch->Def.Members = {{"count", "INT"}};

  struct Grid {
    const char* what;
    std::function<TfrCustomGridEditor*()> open;
    int typeColumn;
    std::function<AnsiString()> read;
  };
  TGlobalVarEditor* globals = nullptr;
  TLocalVarEditor* locals = nullptr;
  const Grid grids[] = {
      {"the globals", [&]() -> TfrCustomGridEditor* { return globals = OpenGlobals(); }, -1,
       [] { return TypeOf(Globals(), "gCount"); }},
      {"a program's variables", [&]() -> TfrCustomGridEditor* { return locals = OpenVariables(program); }, -1,
       [&] { return TypeOf(ListOf(program), "count"); }},
      {"a structure's members", [&]() -> TfrCustomGridEditor* { return OpenMembers(batch); },
       TStructureEditor::ColType, [&] { return batch->Def.Members.empty() ? AnsiString() : batch->Def.Members[0].Type; }},
  };
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.what);
    TfrCustomGridEditor* grid = g.open();
    ASSERT_NE(grid, nullptr);
    const int column = g.typeColumn >= 0 ? g.typeColumn : dynamic_cast<TVarEditor*>(grid)->ColType;
    PVirtualNode row = grid->tvlGrid->RootChild(0);
    ASSERT_NE(row, nullptr);
    grid->tvlGrid->View()->setFocus();
    ASSERT_NO_FATAL_FAILURE(ClickCell(grid, row, column));

    // Typed on the cell, in any case.
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, "lreal"));
    ASSERT_NE(gridkeys::Editor(grid), nullptr) << "the letters opened no edit";
    Press(Qt::Key_Return);
    EXPECT_EQ(g.read(), "LREAL");

    // Space opens the type menu on the cell's own type; the name typed
    // into it is the name, not the menu's letters.
    Press(Qt::Key_Space);
    ASSERT_NE(OpenMenu(), nullptr) << "Space opened no menu";
    ASSERT_TRUE(grid->PickListMenu && grid->PickListMenu->Menu());
    // The entry it stands on holds the cell's type (itself, or the group
    // of types it is in, which opens on it).
    QAction* current = grid->PickListMenu->Menu()->activeAction();
    ASSERT_NE(current, nullptr) << "the open list stands on no entry";
    const std::function<bool(QAction*)> holds = [&](QAction* a) {
      if (QString(a->text()).remove('&') == "LREAL") return true;
      if (a->menu())
        for (QAction* inner : a->menu()->actions())
          if (holds(inner)) return true;
      return false;
    };
    EXPECT_TRUE(holds(current)) << "the open list stands on another entry than the cell's type";
    Type("UDINT");
    EXPECT_EQ(OpenMenu(), nullptr);
    Press(Qt::Key_Return);
    EXPECT_EQ(g.read(), "UDINT") << "the menu's letters chose the type";
    EXPECT_EQ(grid->GetCellText(column, row), "UDINT");

    // A name no type bears: refused with a word, the type kept.
    ui.Clear();
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, "NOSUCHTYPE"));
    Press(Qt::Key_Return);
    EXPECT_EQ(g.read(), "UDINT");
    EXPECT_EQ(BoxesWith(kNoSuchType), 1u);
    EXPECT_EQ(grid->GetCellText(column, row), "UDINT");
  }

  // The class list Space opens stands on the row's class.
  ASSERT_NE(locals, nullptr);
  locals = OpenVariables(program);
  ASSERT_NE(locals, nullptr);
  locals->tvlGrid->View()->setFocus();
  ASSERT_NO_FATAL_FAILURE(ClickCell(locals, locals->tvlGrid->RootChild(0), locals->ColClass));
  Press(Qt::Key_Space);
  ASSERT_NE(OpenMenu(), nullptr) << "Space opened no class list";
  QMenu* classes = locals->PickListMenu ? locals->PickListMenu->Menu() : nullptr;
  ASSERT_NE(classes, nullptr);
  ASSERT_NE(classes->activeAction(), nullptr) << "the class list stands on no entry";
  EXPECT_TRUE(classes->activeAction()->isChecked()) << "the class list stands on another class than the row's";
  Press(Qt::Key_Escape);
  EXPECT_EQ(OpenMenu(), nullptr);
}

// "0..7" typed as a dimension is the array the user means, in each grid
// with a dimension cell.
TEST_F(TypedNamesTest, ADimensionTypedWithoutBracketsIsTheArray) {
  ASSERT_NO_FATAL_FAILURE(Declare(ListOf(program), "levels", VarScope::Local, "INT"));
  TDataType* batch = NewType("Batch", 4);
  ASSERT_NE(batch, nullptr);
  batch->Def.Members = {{"steps", "INT"}};
  TLocalVarEditor* locals = OpenVariables(program);
  ASSERT_NE(locals, nullptr);
  locals->tvlGrid->View()->setFocus();
  ASSERT_NO_FATAL_FAILURE(ClickCell(locals, locals->tvlGrid->RootChild(0), locals->ColDimension));
  ASSERT_NO_FATAL_FAILURE(TypeIntoCell(locals, "0..7"));
  Press(Qt::Key_Return);
  EXPECT_EQ(AnsiString(ListOf(program)->Vars->FindVar("levels", true)->GetDimension()), "[0..7]");

  TStructureEditor* members = OpenMembers(batch);
  ASSERT_NE(members, nullptr);
  members->tvlGrid->View()->setFocus();
  ASSERT_NO_FATAL_FAILURE(ClickCell(members, members->tvlGrid->RootChild(0), TStructureEditor::ColDim));
  ASSERT_NO_FATAL_FAILURE(TypeIntoCell(members, "1..3, 0..1"));
  Press(Qt::Key_Return);
  ASSERT_EQ(batch->Def.Members.size(), 1u);
  EXPECT_EQ(batch->Def.Members[0].Dim, "[1..3, 0..1]");
}

// A POU renamed in the tree by its keys: a block's instances (a program's
// variable, a global, a structure's member) follow, also in their open
// grids, whose next edit keeps the new name; a program's task instance
// still runs it.
TEST_F(TypedNamesTest, ARenameInTheTreeFollowsIntoEveryUse) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto* motor = dynamic_cast<TPOUElement*>(programs->CreateChild("Motor", 11620, 0));
  ASSERT_NE(motor, nullptr);
  ListOf(motor);
  auto* scale = dynamic_cast<TPOUElement*>(programs->CreateChild("Scale", 11610, 0));
  ASSERT_NE(scale, nullptr);
  ListOf(scale);
  // A block in C names both as C does: the function and the block's type
  // and function in their C spellings; a comment, a string, a longer name
  // and another structure's member spelled alike stay.
  TCustomXItem* valve = programs->CreateChild("Valve", 11620, 0);
  ASSERT_NE(valve, nullptr);
  ListOf(valve);
  auto* valveBody = dynamic_cast<TCCode*>(valve->CreateChild("Code", kCCodeType, 0));
  ASSERT_NE(valveBody, nullptr);
  // ... and the program's data object.
  const AnsiString programData = "__" + IecCName(program->Name);
  valveBody->SetCodeText(
      "/* Scale(1), SCALE(1) stay */\r\n"
      "__data->OUT = SCALE(__data->IN) + MYSCALE(1) + (int)sizeof \"SCALE(\";\r\n"
      "__IEC_Motor_t* m = &__data->M;\r\n"
      "MOTOR(m);\r\n" +
      programData + ".COUNT = 0;\r\n"
      "p->MOTOR = 0;\r\n");
  for (TCustomXItem* pou : {static_cast<TCustomXItem*>(motor), static_cast<TCustomXItem*>(scale), valve})
    PostMessage(form->Handle(), WM_ITEM_ADDED, 0, static_cast<LPARAM>(pou->Id));
  PumpAll();
  auto* body = dynamic_cast<TSTCode*>(program->GetCodeImplem());
  ASSERT_NE(body, nullptr);
  // Called twice, once by a qualified look-alike, once in a comment.
  body->SetCodeText("count := Scale(count) + SCALE (1);\r\n(* Scale(0) stays *)\r\ncount := MyScale(2);\r\n");
  ASSERT_NO_FATAL_FAILURE(Declare(ListOf(program), "m1", VarScope::Local, "Motor"));
  ASSERT_NO_FATAL_FAILURE(Declare(ListOf(program), "count", VarScope::Local, "INT"));
  ASSERT_NO_FATAL_FAILURE(Declare(Globals(), "gMotor", VarScope::Global, "Motor"));
  TDataType* line = NewType("Line", 4);
  ASSERT_NE(line, nullptr);
  line->Def.Members = {{"drive", "Motor"}};
  TLocalVarEditor* locals = OpenVariables(program);
  ASSERT_NE(locals, nullptr);
  TStructureEditor* members = OpenMembers(line);
  ASSERT_NE(members, nullptr);
  TCustomTaskInstance* instance = nullptr;
  for (TCustomXItem* resource = GetAppSupport()->GetCurrentResource(); resource && !instance; resource = nullptr) {
    std::vector<TCustomXItem*> open{resource};
    while (!open.empty() && !instance) {
      TCustomXItem* at = open.back();
      open.pop_back();
      if (auto* i = dynamic_cast<TCustomTaskInstance*>(at); i && i->task_prog == program->Id) instance = i;
      for (int k = 0; k < at->GetChildCount(); ++k) open.push_back(at->GetChild(k));
    }
  }

  // Steps each grid keeps from before the rename, of rows typed with the old name.
  const auto retext = [&](TfrCustomGridEditor* grid, PVirtualNode row, int column) {
    grid->tvlGrid->View()->setFocus();
    ASSERT_NO_FATAL_FAILURE(ClickCell(grid, row, column));
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, "belt"));
    Press(Qt::Key_Return);
    ASSERT_EQ(grid->GetCellText(column, row), "belt");
  };
  ASSERT_NO_FATAL_FAILURE(retext(locals, locals->FindRowByCellText(locals->ColName, "m1"), locals->ColDescription));
  members = OpenMembers(line);
  ASSERT_NE(members, nullptr);
  ASSERT_NO_FATAL_FAILURE(retext(members, members->tvlGrid->RootChild(0), TStructureEditor::ColName));
  const auto undo = [&](TfrCustomGridEditor* grid, int steps) {
    grid->tvlGrid->View()->setFocus();
    PumpAll();
    for (int i = 0; i < steps; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
      PumpAll();
    }
  };

  // Open code pages: the program's in ST, the block's in C with a line
  // typed and not yet stored.
  TfrSEditor* stEditor = OpenCode(program);
  ASSERT_NE(stEditor, nullptr);
  TfrSEditor* cEditor = OpenCode(valve);
  ASSERT_NE(cEditor, nullptr);
  ASSERT_EQ(QApplication::focusWidget(), cEditor->SynEdit1->Edit());
  QTest::keyClick(cEditor->SynEdit1->Edit(), Qt::Key_Return);
  QTest::keyClicks(cEditor->SynEdit1->Edit(), "x = SCALE(2);");
  PumpAll();

  const auto rename = [&](TCustomXItem* pou, const char* name) { RenameInTree(pou, name); };

  ASSERT_NO_FATAL_FAILURE(rename(motor, "PUMP_FB"));
  EXPECT_EQ(TypeOf(ListOf(program), "m1"), "PUMP_FB");
  EXPECT_EQ(TypeOf(Globals(), "gMotor"), "PUMP_FB");
  EXPECT_EQ(line->Def.Members[0].Type, "PUMP_FB");
  // The open grids show it, and an edit of another cell stores no old name.
  PVirtualNode m1 = locals->FindRowByCellText(locals->ColName, "m1");
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(locals->GetCellText(locals->ColType, m1), "PUMP_FB");
  EXPECT_EQ(members->GetCellText(TStructureEditor::ColType, members->tvlGrid->RootChild(0)), "PUMP_FB");
  locals = OpenVariables(program);
  ASSERT_NE(locals, nullptr);
  locals->tvlGrid->View()->setFocus();
  PVirtualNode count = locals->FindRowByCellText(locals->ColName, "count");
  ASSERT_NE(count, nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickCell(locals, count, locals->ColType));
  ASSERT_NO_FATAL_FAILURE(TypeIntoCell(locals, "dint"));
  Press(Qt::Key_Return);
  EXPECT_EQ(TypeOf(ListOf(program), "count"), "DINT");
  EXPECT_EQ(TypeOf(ListOf(program), "m1"), "PUMP_FB");
  // Undone back past the rename, the rows are as they were but typed anew.
  undo(locals, 2);
  EXPECT_EQ(TypeOf(ListOf(program), "count"), "INT");
  m1 = locals->FindRowByCellText(locals->ColName, "m1");
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(locals->GetCellText(locals->ColDescription, m1), "") << "the step before the rename was not undone";
  EXPECT_EQ(locals->GetCellText(locals->ColType, m1), "PUMP_FB");
  EXPECT_EQ(TypeOf(ListOf(program), "m1"), "PUMP_FB");
  members = OpenMembers(line);
  ASSERT_NE(members, nullptr);
  members->tvlGrid->View()->setFocus();
  ASSERT_NO_FATAL_FAILURE(ClickCell(members, members->tvlGrid->RootChild(0), TStructureEditor::ColName));
  ASSERT_NO_FATAL_FAILURE(TypeIntoCell(members, "axis"));
  Press(Qt::Key_Return);
  ASSERT_EQ(line->Def.Members.size(), 1u);
  EXPECT_EQ(line->Def.Members[0].Name, "axis");
  EXPECT_EQ(line->Def.Members[0].Type, "PUMP_FB");
  undo(members, 2);
  ASSERT_EQ(line->Def.Members.size(), 1u);
  // The type is rebuilt from these rows at the grid's next edit.
  EXPECT_EQ(members->GetCellText(TStructureEditor::ColName, members->tvlGrid->RootChild(0)), "drive")
      << "the step before the rename was not undone";
  EXPECT_EQ(members->GetCellText(TStructureEditor::ColType, members->tvlGrid->RootChild(0)), "PUMP_FB");
  EXPECT_EQ(line->Def.Members[0].Type, "PUMP_FB");

  // A function's calls follow, the comment and the look-alike stay.
  ASSERT_NO_FATAL_FAILURE(rename(scale, "SCALE_IN"));
  EXPECT_EQ(body->GetCodeText(),
            "count := SCALE_IN(count) + SCALE_IN (1);\r\n(* Scale(0) stays *)\r\ncount := MyScale(2);\r\n");
  EXPECT_TRUE(body->IsModified());
  // The C body follows as C spells them, the line typed before included.
  const AnsiString inC =
      "/* Scale(1), SCALE(1) stay */\r\n"
      "__data->OUT = SCALE_IN(__data->IN) + MYSCALE(1) + (int)sizeof \"SCALE(\";\r\n"
      "__IEC_PUMP_FB_t* m = &__data->M;\r\n"
      "PUMP_FB(m);\r\n" +
      programData + ".COUNT = 0;\r\n"
      "p->MOTOR = 0;\r\n"
      "x = SCALE_IN(2);";
  EXPECT_EQ(JoinCodeLines(SplitCodeLines(valveBody->GetCodeText())), JoinCodeLines(SplitCodeLines(inC)));
  EXPECT_TRUE(valveBody->IsModified());
  // Both open editors show their body. The C editor's undo keeps its
  // steps: Ctrl+Z on a rename's change takes the whole rename back, so no
  // editor is left with an old name the project no longer has (the block's,
  // then the function's), and the next Ctrl+Z reaches the line typed before
  // them; its redo gives that line back and no rename.
  const auto shows = [](TfrSEditor* editor, TCodeImplem* code) {
    return editor->SynEdit1->Text() == JoinCodeLines(SplitCodeLines(CodeBodyText(code)));
  };
  EXPECT_TRUE(shows(stEditor, body));
  EXPECT_TRUE(shows(cEditor, valveBody));
  cEditor->SynEdit1->SetFocus();
  PumpAll();
  QTest::keyClick(cEditor->SynEdit1->Edit(), Qt::Key_Z, Qt::ControlModifier);
  PumpAll(10);
  EXPECT_EQ(scale->Name, "Scale");
  EXPECT_EQ(body->GetCodeText(), "count := Scale(count) + SCALE (1);\r\n(* Scale(0) stays *)\r\ncount := MyScale(2);\r\n");
  EXPECT_NE(valveBody->GetCodeText().find("__data->OUT = SCALE(__data->IN)"), AnsiString::npos);
  EXPECT_TRUE(shows(stEditor, body));
  EXPECT_TRUE(shows(cEditor, valveBody));
  EXPECT_NE(cEditor->SynEdit1->Text().find("x = SCALE(2);"), AnsiString::npos);
  QTest::keyClick(cEditor->SynEdit1->Edit(), Qt::Key_Z, Qt::ControlModifier);
  PumpAll(10);
  EXPECT_EQ(motor->Name, "Motor");
  EXPECT_EQ(TypeOf(ListOf(program), "m1"), "Motor");
  EXPECT_NE(valveBody->GetCodeText().find("\nMOTOR(m);"), AnsiString::npos);
  EXPECT_TRUE(shows(cEditor, valveBody));
  QTest::keyClick(cEditor->SynEdit1->Edit(), Qt::Key_Z, Qt::ControlModifier);
  PumpAll();
  EXPECT_EQ(cEditor->SynEdit1->Text().find("x = SCALE(2);"), AnsiString::npos) << "the typed line's step was lost";
  EXPECT_EQ(motor->Name, "Motor");
  for (int i = 0; i < 40 && cEditor->SynEdit1->Text().find("x = SCALE(2);") == AnsiString::npos; ++i) {
    QTest::keyClick(cEditor->SynEdit1->Edit(), Qt::Key_Y, Qt::ControlModifier);
    PumpAll();
  }
  ASSERT_NE(cEditor->SynEdit1->Text().find("x = SCALE(2);"), AnsiString::npos);
  EXPECT_EQ(motor->Name, "Motor");
  EXPECT_EQ(scale->Name, "Scale");
  ASSERT_NO_FATAL_FAILURE(rename(motor, "PUMP_FB"));
  ASSERT_NO_FATAL_FAILURE(rename(scale, "SCALE_IN"));
  EXPECT_EQ(JoinCodeLines(SplitCodeLines(valveBody->GetCodeText())), JoinCodeLines(SplitCodeLines(inC)));
  EXPECT_TRUE(shows(cEditor, valveBody));

  // A program's rename: its task instance still runs it, and the watch
  // list's paths through it name it anew (by its own name or the
  // resource's), a longer name spelled alike as it was.
  auto* resource = dynamic_cast<TIECResource*>(GetAppSupport()->GetCurrentResource());
  ASSERT_NE(resource, nullptr);
  const AnsiString was = program->Name;
  resource->AddWatchVar(0, "Plant", was + ".count\n" + resource->Name + "." + was + ".m1\n" + was + "Line.x",
                        "1\t" + was + ".count\tINT\tDec");
  // The views' older stored form too.
  auto* older = dynamic_cast<TDataView*>(resource->CreateChild("Views", kDataViewType, 0));
  ASSERT_NE(older, nullptr);
  older->AddViewVar(older->AddView())->Name = was + ".count";
  ASSERT_NO_FATAL_FAILURE(rename(program, "CELL"));
  if (instance) {
    EXPECT_EQ(instance->task_prog, program->Id);
  }
  ASSERT_EQ(resource->GetWatchVars().size(), 1u);
  EXPECT_EQ(resource->GetWatchVars()[0]->InsertedVars, "CELL.count\n" + resource->Name + ".CELL.m1\n" + was + "Line.x");
  EXPECT_EQ(resource->GetWatchVars()[0]->ViewConfig, "1\tCELL.count\tINT\tDec");
  EXPECT_TRUE(resource->IsModified());
  EXPECT_EQ(older->Views[0]->Vars[0]->Name, "CELL.count");
  EXPECT_NE(valveBody->GetCodeText().find("\nPUMP_FB(m);\r\n__CELL.COUNT = 0;\r\n"), AnsiString::npos)
      << valveBody->GetCodeText();

  // A new name the C body already uses for something else is said where the
  // rename was made, before a build would fail on it.
  AnsiString said = MessageTextWith(kCNameTakenInBody, {"Valve", "MYSCALE", "SCALE_IN"});
  if (said.rfind("WAW:", 0) == 0) said = said.substr(4);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, said), 0u);
  ASSERT_NO_FATAL_FAILURE(rename(scale, "MyScale"));
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, said), 1u);
  EXPECT_NE(valveBody->GetCodeText().find("MYSCALE(__data->IN) + MYSCALE(1)"), AnsiString::npos);
  EXPECT_EQ(TypeOf(ListOf(program), "m1"), "PUMP_FB");
}

// A rename that reaches the window while a grid's cell editor is open, the
// keys still in it: the edit ends with what was typed, as before a save, and
// the row, the model and the edit's undo and redo steps are typed with the
// new name, a Type cell typed with the old name too.
TEST_F(TypedNamesTest, AGridMidEditAtARenameEndsWithTheNewName) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto* motor = dynamic_cast<TPOUElement*>(programs->CreateChild("Motor", 11620, 0));
  ASSERT_NE(motor, nullptr);
  ListOf(motor);
  PostMessage(form->Handle(), WM_ITEM_ADDED, 0, static_cast<LPARAM>(motor->Id));
  PumpAll();
  ASSERT_NO_FATAL_FAILURE(Declare(ListOf(program), "m1", VarScope::Local, "Motor"));
  TDataType* line = NewType("Line", 4);
  ASSERT_NE(line, nullptr);
  line->Def.Members = {{"drive", "Motor"}};

  enum Where { Locals, Members };
  struct Case {
    const char* what;
    Where where;
    bool typeCell;
    const char* typed;  // null: the POU's name as it stands, in lower case
  };
  const Case cases[] = {
      {"a variable's description", Locals, false, "belt"},
      {"a variable's type typed as it was", Locals, true, nullptr},
      {"a member's name", Members, false, "axis"},
      {"a member's type typed as it was", Members, true, nullptr},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TfrCustomGridEditor* grid = nullptr;
    PVirtualNode row = nullptr;
    int typeColumn = 0, otherColumn = 0;
    if (c.where == Locals) {
      TLocalVarEditor* locals = OpenVariables(program);
      ASSERT_NE(locals, nullptr);
      grid = locals;
      row = locals->FindRowByCellText(locals->ColName, "m1");
      typeColumn = locals->ColType;
      otherColumn = locals->ColDescription;
    } else {
      grid = OpenMembers(line);
      ASSERT_NE(grid, nullptr);
      row = grid->tvlGrid->RootChild(0);
      typeColumn = TStructureEditor::ColType;
      otherColumn = TStructureEditor::ColName;
    }
    ASSERT_NE(row, nullptr);
    const auto stored = [&](int column) -> AnsiString {
      if (c.where == Locals) {
        const TVarRecord* rec = ListOf(program)->Vars->FindVar("m1", true);
        if (!rec) return "<none>";
        return column == typeColumn ? TypeOf(ListOf(program), "m1") : rec->GetDesc();
      }
      if (line->Def.Members.size() != 1) return "<none>";
      return column == typeColumn ? line->Def.Members[0].Type : line->Def.Members[0].Name;
    };
    const auto cells = [&] { return grid->GetCellText(otherColumn, row) + "|" + grid->GetCellText(typeColumn, row); };
    const AnsiString before = grid->GetCellText(otherColumn, row);
    AnsiString typed = c.typed ? AnsiString(c.typed) : AnsiString(motor->Name);
    if (!c.typed)
      for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    grid->tvlGrid->View()->setFocus();
    ASSERT_NO_FATAL_FAILURE(ClickCell(grid, row, c.typeCell ? typeColumn : otherColumn));
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, typed.c_str()));
    ASSERT_NE(gridkeys::Editor(grid), nullptr) << "the letters opened no edit";

    const AnsiString renamed = "DRIVE_" + IntToStr(++serial);
    motor->SetName(renamed);
    PumpAll(10);
    ASSERT_EQ(motor->Name, renamed);
    EXPECT_TRUE(PumpUntil([&] { return gridkeys::Editor(grid) == nullptr; })) << "the edit stayed open under the rename";
    const AnsiString edited = c.typeCell ? before : typed;
    EXPECT_EQ(cells(), edited + "|" + renamed);
    // The member grid writes its type at its next edit, as it does for any.
    if (c.where == Locals || !c.typeCell) {
      EXPECT_EQ(stored(typeColumn), renamed);
      EXPECT_EQ(stored(otherColumn), edited);
    }
    // The edit's undo step takes its own change back and no more; its redo
    // gives it again; neither brings the old name back. A type typed as it
    // was may have changed nothing to undo.
    if (c.typeCell) continue;
    grid->tvlGrid->View()->setFocus();
    PumpAll();
    for (const auto& [key, now] : {std::pair{Qt::Key_Z, before}, std::pair{Qt::Key_Y, edited}}) {
      QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
      PumpAll();
      EXPECT_EQ(cells(), now + "|" + renamed) << (key == Qt::Key_Z ? "undone" : "redone");
      if (c.where == Locals) {
        EXPECT_EQ(stored(typeColumn), renamed);
      }
    }
  }
  EXPECT_EQ(TypeOf(ListOf(program), "m1"), motor->Name);
  ASSERT_EQ(line->Def.Members.size(), 1u);
  EXPECT_EQ(line->Def.Members[0].Type, motor->Name);
}

// A program renamed while the watch list shows a variable of it: the row
// names it through the new name, and so does what the list stores.
TEST_F(TypedNamesTest, AProgramsRenameFollowsIntoTheOpenWatchList) {
  constexpr int kAddWatchCaption = 38143;
  ASSERT_NO_FATAL_FAILURE(Declare(ListOf(program), "level", VarScope::Local, "INT"));
  TLocalVarEditor* locals = OpenVariables(program);
  ASSERT_NE(locals, nullptr);
  locals->SetCurrentRow(locals->FindRowByCellText(locals->ColName, "level"));
  locals->UpdateCommands();
  ASSERT_NE(locals->CommandPopupMenu, nullptr);
  QAction* entry = nullptr;
  for (QAction* a : locals->CommandPopupMenu->Menu()->actions())
    if (QString(a->text()).remove('&') == AnsiToQString(GetMessageText(kAddWatchCaption))) entry = a;
  ASSERT_TRUE(entry && entry->isEnabled()) << "no Add to watch on the row";
  entry->trigger();
  const auto watch = [&]() -> TDataWatchEditor* {
    TCustomViewer* page = form->GetInfoViewer()->FindPage(1103, 0);
    TDataVisualizer* list = page ? DataVisualizerOf(page) : nullptr;
    return list && list->GetCurrentView() ? list->GetCurrentView()->Editor : nullptr;
  };
  ASSERT_TRUE(PumpUntil([&] { return watch() && watch()->HasRows && watch()->tvlGrid->RootNodeCount() > 0; }));
  ASSERT_EQ(watch()->GetCellText(wcName, watch()->tvlGrid->RootChild(0)), program->Name + ".level");

  ASSERT_NO_FATAL_FAILURE(RenameInTree(program, "CELL"));
  ASSERT_NE(watch(), nullptr);
  ASSERT_EQ(watch()->tvlGrid->RootNodeCount(), 1u);
  EXPECT_EQ(watch()->GetCellText(wcName, watch()->tvlGrid->RootChild(0)), "CELL.level");
  auto* resource = dynamic_cast<TIECResource*>(GetAppSupport()->GetCurrentResource());
  ASSERT_TRUE(resource && !resource->GetWatchVars().empty());
  EXPECT_EQ(resource->GetWatchVars()[0]->InsertedVars, "CELL.level");

  // Two renames before the window hears of the first: both apply, in turn.
  program->SetName("LINE");
  program->SetName("LINE2");
  PumpAll(10);
  ASSERT_NE(watch(), nullptr);
  PumpUntil([&] { return watch() && watch()->GetCellText(wcName, watch()->tvlGrid->RootChild(0)) == "LINE2.level"; });
  ASSERT_NE(watch(), nullptr);
  EXPECT_EQ(watch()->GetCellText(wcName, watch()->tvlGrid->RootChild(0)), "LINE2.level");
}

// The New POU dialog answered with Cancela leaves neither a POU nor a
// change to save; answered with Confirma, the POU is there to save.
TEST_F(TypedNamesTest, ANewPouGivenUpLeavesTheProjectUnmodified) {
  ui.QueueAnswer(IDYES);
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 3, 0);
  PumpAll();
  ASSERT_EQ(0, GetProjectFileManager()->LastResult);
  ASSERT_FALSE(GetProjectFileManager()->IsProjectModified());
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  const int before = programs->GetChildCount();
  const auto answer = [](const char* button) {
    SetModalFormHook([button](TForm* dialog) {
      auto* b = dynamic_cast<TButton*>(dialog->FindComponent(button));
      if (b && b->Button()) QTest::mouseClick(b->Button(), Qt::LeftButton);
    });
  };
  answer("BitBtn2");
  SendMessage(form->Handle(), WM_ADD_ITEM, programs->Id, kProgramType);
  PumpAll(10);
  EXPECT_EQ(programs->GetChildCount(), before);
  EXPECT_FALSE(GetProjectFileManager()->IsProjectModified()) << "a POU given up left the project to save";
  answer("BitBtn1");
  SendMessage(form->Handle(), WM_ADD_ITEM, programs->Id, kProgramType);
  PumpAll(10);
  SetModalFormHook(nullptr);
  PumpUntil([&] { return programs->GetChildCount() == before + 1; });
  EXPECT_EQ(programs->GetChildCount(), before + 1);
  EXPECT_TRUE(GetProjectFileManager()->IsProjectModified());
}

}  // namespace
