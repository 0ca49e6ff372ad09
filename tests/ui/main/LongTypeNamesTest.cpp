// IEC's long names of the time-of-day and date-and-time types typed into a
// Type cell, as the user types them in any letter case: every grid with a
// Type cell (a structure's members, a POU's variables, the globals) holds the
// type under the name its list gives it.
#include "MainWindowSupport.h"
#include "PageGridsSupport.h"

#include <QApplication>
#include <QTest>
#include <QTreeView>

#include <functional>

#include "compiler/iec/IECDataDef.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/grid/GridKeyEditing.h"
#include "project/CustomPOULib.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

using mainwindowtest::PumpAll;

// Drives the main window's grids through simulated mouse and key input and checks both what the
// project stores and what the cell shows. The fixture opens a new project, the test puts one INT
// entry named "at" into each of three stores, and a table of callbacks tells one shared loop how
// to open each grid, find its type column and read its store. The grid must be open before its
// column is asked for, and the typing helper acts on its first row.
class LongTypeNamesTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    ASSERT_TRUE(StartOnNewProject(root + "proj/Long.dpk"));
  }
  // The cell clicked, `typed` typed into it, Enter.
  static void TypeInto(TfrCustomGridEditor* grid, int column, const char* typed) {
    QTreeView* view = grid->tvlGrid->View();
    view->setFocus();
    PumpAll(20);
    const QModelIndex index = gridkeys::IndexOf(grid, grid->tvlGrid->RootChild(0), column);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    PumpAll();
    // The click itself may open a list or an editor. Both are dismissed so that the edit under
    // test is the one the first letter opens.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (gridkeys::Editor(grid)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    PumpAll();
    ASSERT_EQ(QApplication::focusWidget(), view);
    // The focus is looked up again for each letter: the first goes to the view and opens the
    // editor, and the rest must go to whatever then holds the focus.
    for (const char* c = typed; *c; ++c) QTest::keyClicks(QApplication::focusWidget(), QString(QChar(*c)));
    PumpAll();
    ASSERT_NE(gridkeys::Editor(grid), nullptr) << "the letters opened no edit";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    PumpAll();
  }
};

TEST_F(LongTypeNamesTest, EveryTypeCellTakesTheLongNames) {
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  auto* batch = dynamic_cast<TDataType*>(types->CreateChild("Batch", kDataTypeType, 0));
  ASSERT_NE(batch, nullptr);
  batch->Def.dt_derivation = 4;
  batch->Def.Members = {{"at", "INT"}};
  TCustomXItem* program = GetAppSupport()->GetCurrentPrograms()->GetChild(0);
  auto* locals = dynamic_cast<TCustomVariables*>(program->FindChildOfType(kLocalVariablesType));
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(locals && locals->Vars && globals && globals->Vars);
  for (TCustomVariables* list : {locals, globals})
    ASSERT_NE(list->Vars->AddVar("at", "", "", 0, list == globals ? VarScope::Global : VarScope::Local,
                                 TIECDataDef::TypeCode("INT"), "", "", ""),
              nullptr);
  // A record names its type either by a user type name or by a type code, so both forms are
  // brought to one comparable string.
  const auto typeOf = [](TCustomVariables* list) {
    const TVarRecord* rec = list->Vars->FindVar("at", true);
    return rec->HasUserType() ? rec->GetUserTypeName() : AnsiString(TIECDataDef::TypeName(rec->GetTypeCode()));
  };
  struct Grid {
    const char* what;
    std::function<TfrCustomGridEditor*()> open;
    std::function<int(TfrCustomGridEditor*)> column;
    // Read afresh after every edit; an empty member list gives an empty string, which fails the
    // comparison instead of indexing past the end.
    std::function<AnsiString()> stored;
  };
  const auto varColumn = [](TfrCustomGridEditor* g) { return dynamic_cast<TVarEditor*>(g)->ColType; };
  const Grid grids[] = {
      {"a structure's member", [&]() -> TfrCustomGridEditor* { return mainwindowtest::OpenStructureMembers(form, batch); },
       [](TfrCustomGridEditor*) { return static_cast<int>(TStructureEditor::ColType); },
       [&] { return batch->Def.Members.empty() ? AnsiString() : batch->Def.Members[0].Type; }},
      {"a program's variable", [&]() -> TfrCustomGridEditor* { return mainwindowtest::OpenPouVariables(form, program); },
       varColumn, [&] { return typeOf(locals); }},
      {"a global", [&]() -> TfrCustomGridEditor* { return mainwindowtest::OpenGlobalVariables(form); }, varColumn,
       [&] { return typeOf(globals); }},
  };
  // The expected types alternate because the entry is not reset between names: a cell goes INT,
  // TOD, DT, TOD, DT, so an edit that changed nothing would leave the previous type and fail.
  const std::pair<const char*, const char*> names[] = {
      {"TIME_OF_DAY", "TOD"}, {"date_and_time", "DT"}, {"Time_Of_Day", "TOD"}, {"DATE_AND_TIME", "DT"}};
  for (const Grid& g : grids)
    for (const auto& [typed, type] : names) {
      SCOPED_TRACE(std::string(g.what) + ": " + typed);
      TfrCustomGridEditor* grid = g.open();
      ASSERT_NE(grid, nullptr);
      // Drops calls recorded while the grid opened, so the count below covers this edit alone.
      ui.Clear();
      // A failed ASSERT inside the helper only returns from the helper; this wrapper ends the test
      // as well.
      ASSERT_NO_FATAL_FAILURE(TypeInto(grid, g.column(grid), typed));
      EXPECT_EQ(ui.Calls().size(), 0u) << "the name was refused";
      EXPECT_EQ(g.stored(), type);
      EXPECT_EQ(grid->GetCellText(g.column(grid), grid->tvlGrid->RootChild(0)), type);
    }
}

}  // namespace
