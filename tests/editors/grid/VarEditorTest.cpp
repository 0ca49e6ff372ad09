// The variable grids over a project with a current resource: rows loaded from
// the lists and tied to their records, edits through the editor widget, the
// checks of a cell, the write-back, the External declarations of the POUs,
// CSV files, the documentation tables and the navigation helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "sys/Encoding.h"
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/SymbolCache.h"
#include "compiler/target/SymbolCacheMan.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/grid/GlobalVarEditor.h"
#include "editors/grid/IOMappingEditor.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "panels/work/LibraryManager.h"
#include "project/Libraries.h"
#include "vcl/StdCtrls.h"
#include "project/POUElement.h"
#include "project/ProjectTestSupport.h"
#include "sys/Messages.h"
#include "ui/framework/CustomViewer.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/QtFont.h"
#include "vcl/QtText.h"

namespace {

// A local grid that also offers the access options, in an order of its own.
class TAccessVarEditor : public TLocalVarEditor {
 public:
  using TLocalVarEditor::TLocalVarEditor;
  // The count has to match the array in GetOptionCaptionId, which is indexed without a bounds
  // check: with 6, the indexes asked for run from 0 to 5.
  int GetOptionCount() override { return 6; }
  int GetOptionCaptionId(int index) override {
    // The ids stand in the order the menu is meant to follow. OptionsMenusMarksAndChoices relies
    // on it when it expects "Protected" before "Public" and no item for 38230.
    const int ids[] = {38226, 38223, 38224, 38229, 38225, 38230};
    return ids[index];
  }
};

// Takes the direct children in menu order and does not go down into submenus, so a caller that
// wants the marks of a submenu passes the submenu's own item. With onlyChecked it returns the
// marked ones alone.
std::vector<AnsiString> Captions(TMenuItem* parent, bool onlyChecked = false) {
  std::vector<AnsiString> out;
  for (int i = 0; i < parent->Count(); ++i)
    if (!onlyChecked || parent->Items(i)->Checked()) out.push_back(parent->Items(i)->Caption());
  return out;
}

// The caption must match exactly, and the first match among the direct children wins. The result
// is null when nothing matches. Tests nest calls to reach a submenu, and since the parent is
// dereferenced at once, the inner call has to have found its item.
TMenuItem* ItemCaptioned(TMenuItem* parent, const AnsiString& caption) {
  for (int i = 0; i < parent->Count(); ++i)
    if (parent->Items(i)->Caption() == caption) return parent->Items(i);
  return nullptr;
}

// One QApplication serves every test in the process, and a second one may not be made, so an
// existing instance is left in place. The object made here is not deleted between tests.
void EnsureVarGridApplication() {
  if (QApplication::instance()) return;
  // QApplication keeps a reference to argc and uses argv for as long as it lives. Locals would be
  // gone once this function returns, hence the statics.
  static int argc = 1;
  static char arg0[] = "test_editors_grid";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

class VarEditorTest : public ptest::ModelTest {
 protected:
  // The message window and the report hook are in place before the project is built, so what
  // building it posts or reports is already received. The grids come later, from each test, once
  // the form exists.
  void SetUp() override {
    ModelTest::SetUp();
    EnsureVarGridApplication();
    // Commands and item notices both travel as window messages here.
    queueWindow = std::make_unique<TWindowTarget>([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // Each message is both recorded and handed on. Without the call to HandleMessage the posted
      // grid commands would arrive here and not run, and the write-backs that the tests wait for
      // in Drain would not happen.
      notices.push_back({msg, w, l});
      TCommandQueue::HandleMessage(msg, w, l);
      return 0;
    });
    SetItemNoticeWindow(queueWindow->Handle());
    // Only the text of a report is kept. Tests therefore recognise a report by comparing it with
    // GetMessageText of the expected id.
    SetInfoReportHook([this](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* resource = project->FindDescendantOfType(10600);
    // The name has to be set before the next line, which selects the current resource by that
    // name. The global variables and the programs fetched below are those of the resource selected
    // here.
    resource->SetName("R1");
    GetAppSupport()->SetCurrentResource("R1");
    // The cast gives null if the current resource has no list of this type. Nothing checks it
    // here, and the tests use globals straight away.
    globals = dynamic_cast<TVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    pous = GetAppSupport()->GetCurrentPrograms();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 900, 400);
  }
  // The order matters. Viewers go before the form that was their parent, and Drain then runs what
  // closing posted while the window and the hook are still there. The hook captures this fixture,
  // so it is removed before the fixture goes, and the project is torn down last because the grids
  // refer to its items.
  void TearDown() override {
    for (TCustomViewer* v : viewers) delete v;
    form->Free();
    Drain();
    SetInfoReportHook(nullptr);
    SetItemNoticeWindow(nullptr);
    ModelTest::TearDown();
  }
  // Qt events come first because handling them can post further window messages. The loop ends
  // when a round of events leaves no message pending. The limit of 50 rounds keeps a message that
  // posts itself again from hanging the test.
  void Drain() {
    for (int i = 0; i < 50; ++i) {
      QApplication::processEvents();
      if (!HasPendingMessages()) break;
      ProcessMessages();
    }
  }
  // Opens a grid of type T as the program would show it: parent and alignment first, then
  // Initialize, then a shown and laid out form, so that cells have real positions for editing and
  // painting. The viewer gets the same item id as the grid and is kept in viewers for TearDown and
  // for Undo.
  template <class T>
  T* Open(int itemId) {
    auto* viewer = new TCustomViewer(form, nullptr, 0, 0, itemId);
    viewers.push_back(viewer);
    auto* grid = new T(form, viewer, itemId, form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->Initialize();
    form->Show();
    form->AlignControls();
    Drain();
    return grid;
  }
  // Returns the variable list rather than the POU, which callers reach as the list's Parent. The
  // type decides the kind: the default is used for programs, 11610 for functions and 11620 for
  // function blocks.
  TVariables* NewPou(const AnsiString& name, int type = 11510) {
    TCustomXItem* pou = CreateXItem(type, name, 0);
    pous->InsertChild(pou);
    auto* locals = dynamic_cast<TVariables*>(pou->FindChildOfType(10320));
    // The new POU may already have a variable list of its own. One is created only when it does
    // not, so a POU does not end up with two lists.
    if (!locals) {
      locals = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
      pou->InsertChild(locals);
    }
    return locals;
  }
  // Follows the tree's present order, so after a sort the result is the sorted order. Comparing it
  // with Names shows whether the rows and the stored records agree.
  static std::vector<AnsiString> Column(TVarEditor* grid, int column) {
    std::vector<AnsiString> out;
    for (PVirtualNode n = grid->tvlGrid->GetFirst(); n; n = grid->tvlGrid->GetNext(n))
      out.push_back(grid->GetCellText(column, n));
    return out;
  }
  // Follows the order of the records in the list, whatever the grid shows. Names->Strings is a
  // third sequence, kept apart from this one, and some tests compare all three.
  static std::vector<AnsiString> Names(const TVarsMan* vars) {
    std::vector<AnsiString> out;
    for (const TVarRecord* r : vars->Records) out.push_back(r->GetName());
    return out;
  }
  // Types the text into a cell through the in-place editor and commits it.
  void Type(TVarEditor* grid, int row, int column, const AnsiString& text) {
    // Each byte becomes the character with the same Latin-1 code, which suits the plain ASCII
    // texts used here. Texts with other letters go through TypeText with a QString decoded from
    // UTF-8.
    TypeText(grid, row, column, QString::fromLatin1(text.c_str()));
  }
  // The row is an index in the order now shown, so after a sort it means the sorted place. Current
  // row, focused cell and CurrentColumn are all set before EditCell, as they would be after a
  // click by the user.
  void TypeText(TVarEditor* grid, int row, int column, const QString& text) {
    PVirtualNode node = grid->tvlGrid->RootChild(static_cast<unsigned>(row));
    grid->SetCurrentRow(node);
    grid->FocusCell(node, column);
    grid->CurrentColumn = column;
    grid->EditCell(column);
    auto* edit = qobject_cast<QLineEdit*>(grid->tvlGrid->EditorWidget());
    // A cell that refuses editing has no line edit and fails here. The assertion leaves only this
    // function, so the calling test carries on with the cell unchanged.
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
    // Return is what commits the text, since setText alone only fills the editor. The Drain after
    // it runs the work posted by the commit, so a caller can look at the records at once.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    Drain();
  }
  // Counts whole texts that equal the message exactly. A message with a name or a number added to
  // it is not counted, which is why the refused name 35052 is tested by its beginning instead.
  int Reported(int messageId) const {
    return static_cast<int>(std::count(reports.begin(), reports.end(), GetMessageText(messageId)));
  }

  // Must outlive the grids, because their commands and notices are delivered to its handle.
  std::unique_ptr<TWindowTarget> queueWindow;
  // Collected from the moment SetUp installs the hook. Tests clear it just before the step they
  // examine, so reports made while loading do not count against an edit.
  std::vector<AnsiString> reports;
  // Points into the project, which owns it; nothing here frees it.
  TVariables* globals = nullptr;
  TCustomXItem* pous = nullptr;
  TForm* form = nullptr;
  // Holds the viewers that TearDown deletes, in the order they were opened: viewers[0] belongs to
  // the first grid and viewers.back() to the latest, which is how the tests choose whose Undo to
  // call.
  std::vector<TCustomViewer*> viewers;
};

// The records are A, B, C and the names list is B, gone, A. Rows follow the names list first, a
// listed name without a record gives no row, and a record that is not listed comes last: B, A, C.
TEST_F(VarEditorTest, GlobalRowsFollowTheNamesListAndStoreWhatTheyCannotShow) {
  TVarsMan* vars = globals->Vars;
  vars->AddVar("A", "", "%MW0", 0, VarScope::Global, 3, "", "", "");
  // The slot and the 0x400 flag have no text in the grid, whose Options cell shows only "dummy".
  // They are there to prove that writing a row back keeps what the record holds beyond the visible
  // cells.
  TVarRecord* b = vars->AddVar("B", "old", "", VarAttr::Dummy | 0x400, VarScope::Global, 1, "", "", "");
  b->SetSlot(4);
  vars->AddVar("C", "", "", 0, VarScope::Global, 1, "", "", "");
  for (const char* n : {"B", "gone", "A"}) vars->Names->Add(n);
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  EXPECT_EQ(Column(grid, 0), (std::vector<AnsiString>{"001", "002", "003"}));
  EXPECT_EQ(Column(grid, grid->ColName), (std::vector<AnsiString>{"B", "A", "C"}));
  EXPECT_EQ(Column(grid, grid->ColOptions)[0], "dummy");
  // Index 0 is the number column read above, so a ColClass of 0 means that the global grid has no
  // class column of its own.
  EXPECT_EQ(grid->ColClass, 0);

  Type(grid, 0, grid->ColDescription, "new");
  // Storing one description also brings the records into the order of the rows: A, B, C becomes B,
  // A, C. B is now record 0 and still has its flags and its slot.
  ASSERT_EQ(Names(vars), (std::vector<AnsiString>{"B", "A", "C"}));
  EXPECT_EQ(vars->Records[0]->GetDesc(), "new");
  EXPECT_EQ(vars->Records[0]->GetAttributeFlags(), VarAttr::Dummy | 0x400);
  EXPECT_EQ(vars->Records[0]->GetSlot(), 4);
  EXPECT_EQ(vars->Names->Count(), 3);
  EXPECT_TRUE(globals->Modified);

  // A header sort reorders the rows; each row still stores its own record.
  grid->tvlGrid->SortTree(grid->ColName, sdAscending);
  // After the sort row 1 is B, which was row 0 when it was loaded. If the edit went by the old
  // position, the description would land on A, or slot 4 would be lost.
  Type(grid, 1, grid->ColDescription, "bee");
  EXPECT_EQ(Names(vars), (std::vector<AnsiString>{"A", "B", "C"}));
  EXPECT_EQ(vars->FindVar("B", false)->GetSlot(), 4);
  EXPECT_EQ(vars->FindVar("B", false)->GetDesc(), "bee");

  // A name taken by another row is refused: reported once, cell restored.
  Type(grid, 2, grid->ColName, "A");
  EXPECT_EQ(Reported(35053), 1);
  EXPECT_EQ(Column(grid, grid->ColName), (std::vector<AnsiString>{"A", "B", "C"}));
  Type(grid, 2, grid->ColName, "a");  // another case passes the grid's own test
  EXPECT_EQ(Names(vars), (std::vector<AnsiString>{"A", "B", "a"}));

  // Undo puts the row back and stores it.
  viewers[0]->Undo(grid->CommandQueue);
  Drain();
  EXPECT_EQ(Names(vars), (std::vector<AnsiString>{"A", "B", "C"}));
  EXPECT_EQ(vars->FindVar("B", false)->GetSlot(), 4);
}

// Rows added one at a time, at the end and in front of the first row as
// the current row has it, each join the list in their place with a name of
// their own; a row edited after them stores on its own variable, and an add
// undone takes its variable with it.
TEST_F(VarEditorTest, RowsAddedOneByOneJoinTheListInTheirPlaces) {
  TVarsMan* vars = globals->Vars;
  for (const char* name : {"A", "B", "C"}) {
    vars->AddVar(name, "", "", 0, VarScope::Global, 3, "", "", "");
    vars->Names->Add(name);
  }
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  // Compares three sequences that have to agree after every change: the names shown, the records
  // and the names list. The set has fewer elements than the vector as soon as two rows share a
  // name, so the last check covers the generated names.
  const auto inStep = [&] {
    const std::vector<AnsiString> shown = Column(grid, grid->ColName);
    EXPECT_EQ(Names(vars), shown);
    std::vector<AnsiString> listed;
    for (int i = 0; i < vars->Names->Count(); ++i) listed.push_back(vars->Names->Strings(i));
    EXPECT_EQ(listed, shown);
    EXPECT_EQ(std::set<AnsiString>(shown.begin(), shown.end()).size(), shown.size());
  };
  // With the last row current, as for 2 and then 3, the new row goes to the end; with row 0
  // current it goes in front. A, B, C ends as new, A, B, C, new, new, which is why the old names
  // are expected at indexes 1 to 3.
  for (unsigned row : {2u, 3u, 0u}) {
    grid->SetCurrentRow(grid->tvlGrid->RootChild(row));
    grid->RequestAddRow();
    Drain();
    SCOPED_TRACE(row);
    inStep();
  }
  const std::vector<AnsiString> names = Column(grid, grid->ColName);
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(std::vector<AnsiString>(names.begin() + 1, names.begin() + 4), (std::vector<AnsiString>{"A", "B", "C"}));
  // Row 5 is the row added second and row 0 the one added third. Naming one and describing the
  // other shows that each is tied to its own record even though a later insert moved the first.
  Type(grid, 5, grid->ColName, "Last");
  inStep();
  EXPECT_EQ(vars->Records[5]->GetName(), "Last");
  Type(grid, 0, grid->ColDescription, "first");
  EXPECT_EQ(vars->Records[0]->GetDesc(), "first");
  // The three steps go back in reverse: the description, the name "Last", then the row added in
  // front. That takes one variable away, so five remain and A is first again.
  viewers.back()->Undo(grid->CommandQueue);
  viewers.back()->Undo(grid->CommandQueue);
  viewers.back()->Undo(grid->CommandQueue);
  Drain();
  inStep();
  EXPECT_EQ(Names(vars).size(), 5u);
  EXPECT_EQ(Names(vars)[0], "A");
}

// Each case refills the same global list and opens a new grid on it, because the checks examined
// here are the ones made while rows are loaded. The numbers of reports count the rows in error,
// not the pairs that clash.
TEST_F(VarEditorTest, LoadingChecksEachRowAgainstTheWholeList) {
  struct Decl { const char* Name; const char* Address; };
  struct Case {
    const char* What;
    std::vector<Decl> Decls;
    std::vector<int> BadNames, BadAddresses;  // row numbers shown in error
    int Duplicates, BadAddressReports;
  };
  // In the second case rows 0 and 1 are both named A and each is reported, while "a" differs in
  // case and passes. Addresses are compared without regard to case, so %MW0 and %mw0 clash and
  // both rows are marked.
  const Case cases[] = {
      {"clean", {{"A", "%MW0"}, {"B", "%MW2"}}, {}, {}, 0, 0},
      {"same name twice", {{"A", "%MW0"}, {"A", "%MW2"}, {"a", "%MW4"}}, {0, 1}, {}, 2, 0},
      {"names differing in case only", {{"Motor", "%MW0"}, {"MOTOR", "%MW2"}}, {}, {}, 0, 0},
      {"one address in two cases", {{"X", "%MW0"}, {"Y", "%mw0"}, {"Z", "%MW2"}}, {}, {0, 1}, 0, 2},
      {"an address that does not read", {{"X", "%MW0"}, {"Y", "%QQ"}}, {}, {1}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVarsMan::Clear(&globals->Vars->Records);
    // Names are cleared along with the records, since leftover names would order the rows of the
    // next case.
    globals->Vars->Names->Clear();
    for (const Decl& d : c.Decls) globals->Vars->AddVar(d.Name, "", d.Address, 0, VarScope::Global, 3, "", "", "");
    // Must come before Open, as the reports expected below are made while the grid loads.
    reports.clear();
    TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
    for (std::size_t row = 0; row < c.Decls.size(); ++row) {
      PVirtualNode n = grid->tvlGrid->RootChild(static_cast<unsigned>(row));
      auto listed = [&](const std::vector<int>& rows) {
        return std::find(rows.begin(), rows.end(), static_cast<int>(row)) != rows.end();
      };
      EXPECT_EQ(grid->IsCellInError(grid->ColName, n), listed(c.BadNames)) << row;
      EXPECT_EQ(grid->IsCellInError(grid->ColAddress, n), listed(c.BadAddresses)) << row;
      // A cell in error still shows the text that was loaded. At loading the check only marks the
      // cell, while a refused edit puts the former text back.
      EXPECT_EQ(grid->GetCellText(grid->ColAddress, n), c.Decls[row].Address) << row;
    }
    EXPECT_EQ(Reported(35053), c.Duplicates);
    EXPECT_EQ(Reported(35044), c.BadAddressReports);
    // The total is checked as well, so a report with another id cannot go unnoticed.
    EXPECT_EQ(reports.size(), static_cast<std::size_t>(c.Duplicates + c.BadAddressReports));
  }

  // An External finds its global in any case.
  globals->Vars->AddVar("Motor", "", "", 0, VarScope::Global, 3, "", "", "");
  TVariables* locals = NewPou("UsesMotor");
  locals->Vars->AddVar("motor", "", "", 0, VarScope::External, 3, "", "", "");
  reports.clear();
  TLocalVarEditor* local = Open<TLocalVarEditor>(locals->Parent->Id);
  EXPECT_FALSE(local->IsCellInError(local->ColName, local->tvlGrid->RootChild(0)));
  // 35043 is the report that the next test gets for an External without a global of its name.
  EXPECT_EQ(Reported(35043), 0);
}

// One list covers the two moments a cell is checked. At loading "ext" has no global, so it is
// marked in error and reported but keeps its name. After an edit a refused text is replaced by the
// former one.
TEST_F(VarEditorTest, CellChecksWhileLoadingKeepTheTextAndAfterAnEditRestoreIt) {
  TVariables* locals = NewPou("Main");
  locals->Vars->AddVar("ext", "", "", 0, VarScope::External, 3, "", "", "");
  locals->Vars->AddVar("p", "", "", VarAttr::Dummy, VarScope::Input | VarScope::Output, 3, "", "", "");
  locals->Vars->AddVar("q", "", "", 0, VarScope::Local, 3, "", "", "");
  TLocalVarEditor* grid = Open<TLocalVarEditor>(locals->Parent->Id);
  EXPECT_EQ(Column(grid, grid->ColName), (std::vector<AnsiString>{"ext", "p", "q"}));
  EXPECT_EQ(Reported(35043), 1);
  EXPECT_TRUE(grid->IsCellInError(grid->ColName, grid->tvlGrid->RootChild(0)));

  // Editing row 1 must leave the External above it alone and keep both scope bits of "p". A row
  // whose class was reduced to a single scope when stored would fail here.
  Type(grid, 1, grid->ColDescription, "both ways");
  ASSERT_EQ(Names(locals->Vars), (std::vector<AnsiString>{"ext", "p", "q"}));
  EXPECT_EQ(locals->Vars->Records[0]->GetScopeFlags(), VarScope::External);
  EXPECT_EQ(locals->Vars->Records[1]->GetScopeFlags(), VarScope::Input | VarScope::Output);
  EXPECT_EQ(locals->Vars->Records[1]->GetAttributeFlags(), VarAttr::Dummy);
  EXPECT_EQ(locals->Vars->Records[1]->GetDesc(), "both ways");

  // A Message of 0 means that the text is taken without a report.
  struct Case { int Column; const char* Text; int Message; };
  // The row is an INT, so 40000 is above its largest value of 32767. [0..9999] is 10000 elements
  // and passes, [0..10000] is 10001 and does not. The nine ranges make only 512 elements, so they
  // are refused for the number of dimensions.
  const Case cases[] = {{grid->ColInitValue, "40000", 35051},   {grid->ColInitValue, "12", 0},
                        {grid->ColInitValue, "", 0},            {grid->ColDimension, "[0..9999]", 0},
                        {grid->ColDimension, "[0..10000]", 35045},
                        {grid->ColDimension, "[1..2,1..2,1..2,1..2,1..2,1..2,1..2,1..2,1..2]", 35045},
                        {grid->ColName, "9bad", 35052}};
  for (const Case& c : cases) {
    reports.clear();
    // Read anew for each case because they build on one another: once [0..9999] has been taken, it
    // is the text that the two refused dimensions have to leave in the cell.
    const AnsiString before = grid->GetCellText(c.Column, grid->tvlGrid->RootChild(2));
    Type(grid, 2, c.Column, c.Text);
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(reports.size(), c.Message ? 1u : 0u);
    if (c.Message == 35052) {
      // A refused name is said with itself and the rule it breaks.
      ASSERT_EQ(reports.size(), 1u);
      // Finding the text at position 0 makes this a test of how the report begins; the name, in
      // quotes, comes further on.
      EXPECT_EQ(reports[0].rfind(GetMessageText(35052), 0), 0u) << reports[0];
      EXPECT_NE(reports[0].find("'" + std::string(c.Text) + "'"), std::string::npos) << reports[0];
    } else if (c.Message) {
      EXPECT_EQ(Reported(c.Message), 1);
    }
    EXPECT_EQ(grid->GetCellText(c.Column, grid->tvlGrid->RootChild(2)), c.Message ? before : AnsiString(c.Text));
  }
  // An address in a row that the list does not hold yet.
  grid->AddRow(nullptr, 0);
  reports.clear();
  // The added row is the last root node, so its index is the count less one. The reports were
  // cleared after AddRow, so only what the typed address causes is counted.
  const int last = static_cast<int>(grid->tvlGrid->RootNodeCount()) - 1;
  grid->SetCellText(grid->ColName, grid->tvlGrid->RootChild(static_cast<unsigned>(last)), "");
  Type(grid, last, grid->ColAddress, "%MW4");
  EXPECT_EQ(Reported(35044), 1);
}

// Letters typed that Windows-1252 has no byte for reach the record whole (a
// description of 127 Cyrillic letters, a WSTRING start value of 37 omegas);
// one letter over a field's limit is refused naming the variable, the field
// and the limit, and the cell keeps what it had.
TEST_F(VarEditorTest, TypedLettersComeBackWholeAndATextOverItsFieldIsRefusedByName) {
  TVariables* locals = NewPou("Main");
  locals->Vars->AddVar("level", "", "", 0, VarScope::Local, 21, "", "", "");
  TLocalVarEditor* grid = Open<TLocalVarEditor>(locals->Parent->Id);
  // Takes the length explicitly and decodes to Unicode, so the editor receives letters rather than
  // bytes, as it would from a keyboard. It types into row 0, the only row of this list.
  auto typeUtf8 = [&](int column, const std::string& utf8) {
    TypeText(grid, 0, column, QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())));
  };
  // The count is in letters, not bytes: 127 Cyrillic letters of two bytes each make 254 bytes of
  // UTF-8.
  auto repeat = [](const std::string& letter, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += letter;
    return out;
  };
  // Gives the expected value in the form the program stores, by the conversion that keeps letters
  // outside the code page. Comparing a record with the raw UTF-8 would mix two encodings.
  auto held = [](const std::string& utf8) {
    AnsiString out;
    AppendUtf8KeepingCharacters(out, utf8.data(), utf8.size());
    return out;
  };
  const std::string desc = repeat("\xD0\x96", 127);
  typeUtf8(grid->ColDescription, desc);
  EXPECT_EQ(locals->Vars->Records[0]->GetDesc(), held(desc));
  // The quotes belong to the value, so the 37 omegas make a text of 39 characters.
  const std::string start = "\"" + repeat("\xCE\xA9", 37) + "\"";
  typeUtf8(grid->ColInitValue, start);
  EXPECT_EQ(locals->Vars->Records[0]->GetInitialValue(), held(start));

  services.Strings.clear();
  // 128 letters is one over the limit of 127. The 127 letters accepted above had two bytes each
  // and these have three, so the limit counts letters.
  typeUtf8(grid->ColDescription, repeat("\xE6\xBC\xA2", 128));
  // This refusal is read from services.Strings, unlike the cell reports of the other tests. It has
  // to be an assertion because element 0 is used right after it.
  ASSERT_EQ(services.Strings.size(), 1u);
  EXPECT_NE(services.Strings[0].find("'level'"), AnsiString::npos) << services.Strings[0];
  EXPECT_NE(services.Strings[0].find(GetMessageText(38217)), AnsiString::npos) << services.Strings[0];
  EXPECT_NE(services.Strings[0].find("127"), AnsiString::npos) << services.Strings[0];
  // The record and the cell are both checked: the refused text must not have been stored, and the
  // grid must have put the former text back.
  EXPECT_EQ(locals->Vars->Records[0]->GetDesc(), held(desc));
  EXPECT_EQ(grid->GetCellText(grid->ColDescription, grid->tvlGrid->RootChild(0)), held(desc));
}

// A list another program wrote may hold texts over their fields' limits,
// which the open kept whole: the grid shows them whole, and its check at
// opening says each as the open did (kept whole, to shorten), never that it
// was not taken; a rename of the row, and an edit of another cell, keep
// every text whole.
TEST_F(VarEditorTest, TextsOpenedOverTheirLimitsShowWholeAndAreNeverSaidRefused) {
  TVariables* locals = NewPou("Main");
  // With its quotes the start value is 302 characters against a limit of 255, and the address is
  // longer than its 15. AddVar takes them as they are, which gives the list a file with such texts
  // would give.
  const AnsiString desc(200, 'd'), start = "'" + AnsiString(300, 's') + "'", address = "%MD00000000000000004";
  locals->Vars->AddVar("level", desc, "", 0, VarScope::Local, 16, "", "[255]", start);
  locals->Vars->AddVar("word", "", address, 0, VarScope::Local, 4, "", "", "");
  services.Strings.clear();
  TLocalVarEditor* grid = Open<TLocalVarEditor>(locals->Parent->Id);
  // Opening is expected to speak of these two cells only. The description of 200 letters is over
  // its limit as well, but no message is made for it here.
  const struct {
    int row, column;
    AnsiString text;
    int limit;
  } cells[] = {{0, grid->ColInitValue, start, 255}, {1, grid->ColAddress, address, 15}};
  // One message for each cell, in the order of the rows, so that message i can be matched with
  // cell i below.
  ASSERT_EQ(services.Strings.size(), std::size(cells));
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    SCOPED_TRACE(cells[i].text);
    PVirtualNode node = grid->tvlGrid->RootChild(static_cast<unsigned>(cells[i].row));
    EXPECT_EQ(grid->GetCellText(cells[i].column, node), cells[i].text);
    EXPECT_TRUE(grid->IsCellInError(cells[i].column, node));
    const AnsiString said = services.Strings[i];
    EXPECT_NE(said.find("kept whole"), AnsiString::npos) << said;
    EXPECT_EQ(said.find("the text was not taken"), AnsiString::npos) << said;
    // The message has to give both numbers, the length the text has and the length allowed, for
    // example 302 and 255.
    EXPECT_NE(said.find(std::to_string(cells[i].text.size())), AnsiString::npos) << said;
    EXPECT_NE(said.find(std::to_string(cells[i].limit)), AnsiString::npos) << said;
  }
  // Each edit makes its row write itself back, including the cells that are over their limit. They
  // must come back out at full length although the user changed another cell.
  Type(grid, 0, grid->ColName, "level2");
  Type(grid, 1, grid->ColDescription, "kept");
  ASSERT_EQ(Names(locals->Vars), (std::vector<AnsiString>{"level2", "word"}));
  EXPECT_EQ(locals->Vars->Records[0]->GetDesc(), desc);
  EXPECT_EQ(locals->Vars->Records[0]->GetInitialValue(), start);
  EXPECT_EQ(locals->Vars->Records[1]->GetAddress(), address);
  EXPECT_EQ(locals->Vars->Records[1]->GetDesc(), "kept");
}

TEST_F(VarEditorTest, RowDefaultsAndThePlaceholderRow) {
  TVariables* locals = NewPou("F", 11610);
  TLocalVarEditor* grid = Open<TLocalVarEditor>(locals->Parent->Id);
  // An empty list still shows one row to type into. HasRows says that this row stands for no
  // variable yet; typing a name into it creates the record.
  EXPECT_FALSE(grid->HasRows);
  Type(grid, 0, grid->ColName, "first");
  ASSERT_EQ(Names(locals->Vars), (std::vector<AnsiString>{"first"}));
  grid->AddRow(nullptr, 0);
  // The new row has its number at once.
  EXPECT_EQ(grid->tvlGrid->CellText(grid->tvlGrid->RootChild(1), 0), "002");
  // A function's first row is an input; a row below takes the row above's class and type.
  EXPECT_EQ(Column(grid, grid->ColClass)[1], "Input");
  // The added row already has its record, before anything is typed into it.
  EXPECT_EQ(locals->Vars->Count(), 2);
  TVariables* prog = NewPou("Prog");
  TLocalVarEditor* pgrid = Open<TLocalVarEditor>(prog->Parent->Id);
  // Adding to an empty list takes over the placeholder, so each column below has one entry, not
  // two. With no row above to copy from, a program's row starts as a Local of type BOOL.
  pgrid->AddRow(nullptr, 0);
  EXPECT_EQ(Column(pgrid, pgrid->ColClass), (std::vector<AnsiString>{"Local"}));
  EXPECT_EQ(Column(pgrid, pgrid->ColType), (std::vector<AnsiString>{"BOOL"}));
  EXPECT_EQ(Column(pgrid, pgrid->ColDimension), (std::vector<AnsiString>{""}));
}

// The External in Main has the name of the global and must follow it. "A2" only begins with that
// name, and the "a" of the block is a Local, so both must stay as they are.
TEST_F(VarEditorTest, AGlobalChangeReachesTheExternalsAndTheirOpenGrids) {
  globals->Vars->AddVar("A", "", "", 0, VarScope::Global, 3, "", "", "");
  TVariables* main = NewPou("Main");
  main->Vars->AddVar("A", "", "", 0, VarScope::External, 3, "", "", "");
  main->Vars->AddVar("A2", "", "", 0, VarScope::Local, 3, "", "", "");
  TVariables* other = NewPou("Other", 11620);
  other->Vars->AddVar("a", "", "", 0, VarScope::Local, 3, "", "", "");
  // Opened before the edits and not reloaded by the test, so what it shows at the end got there
  // through the notices.
  TLocalVarEditor* local = Open<TLocalVarEditor>(main->Parent->Id);
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);

  // Gives the state expected of the External in Main after the edit, not that of the global. The
  // edits run on one row and add up: the retain and public flags 0xC are still there when the
  // start value makes them 0x8C, and "int" clears the user type name left by "Other".
  struct Case { int Column; const char* Text; std::int32_t Type; const char* UserType; std::uint16_t Attr; };
  // A type group is no global's type: typed, it is refused and the type stays.
  // A function block of the project is. A native type's name is the same in
  // any case.
  const Case cases[] = {{grid->ColType, "ANY_INT", 3, "", 0},     {grid->ColType, "Other", 50, "Other", 0},
                        {grid->ColType, "int", 3, "", 0},         {grid->ColOptions, "publ-retain", 3, "", 0xC},
                        {grid->ColInitValue, "7", 3, "", 0x8C}};
  for (const Case& c : cases) {
    Type(grid, 0, c.Column, c.Text);
    const TVarRecord* ext = main->Vars->Records[0];
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ext->GetTypeCode(), c.Type);
    EXPECT_EQ(ext->GetUserTypeName(), c.UserType);
    EXPECT_EQ(ext->GetAttributeFlags(), c.Attr);
  }
  Type(grid, 0, grid->ColName, "B");
  EXPECT_EQ(Names(main->Vars), (std::vector<AnsiString>{"B", "A2"}));
  EXPECT_EQ(other->Vars->Records[0]->GetName(), "a");  // not an External
  // The open grid shows the new name and also the start value of the global, which was typed in
  // the other grid.
  EXPECT_EQ(Column(local, local->ColName)[0], "B");
  EXPECT_EQ(Column(local, local->ColInitValue)[0], "7");
}

// Calls ImportCsv and ExportCsv directly and checks their return codes, with file names and
// answers queued in the order in which the dialogs will ask. The next test goes through the posted
// command instead.
TEST_F(VarEditorTest, CsvFilesThroughTheChoosers) {
  globals->Vars->AddVar("Keep", "", "", 0, VarScope::Global, 3, "", "", "");
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  const std::string dir = ::testing::TempDir();
  ui.SetHasDisplay(true);
  ui.QueueCancel();
  EXPECT_EQ(grid->ImportCsv(), 35085);
  ui.QueueFileName(dir + "none.csv");
  EXPECT_EQ(grid->ImportCsv(), 35326);
  // No answer is left over, so both imports asked for a file. The missing file ended the second
  // one before any question about replacing the list.
  EXPECT_EQ(ui.PendingAnswers(), 0u);
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"Keep"}));

  const std::string path = dir + "globals.csv";
  // Written in binary so that the line ends stay CR LF on every platform. The temporary stream is
  // closed at the end of the statement, before the import opens the file. The content has no
  // header, blanks after the semicolons, an empty line and a row that stops after its type.
  std::ofstream(path, std::ios::binary) << "X; Global; INT; %MW2; ; 5; const; first;\r\n\r\nY;;DINT\r\n";
  ui.QueueFileName(path);
  // The file has been chosen by now, and this No answers the question that follows. It gives the
  // same code as cancelling the chooser and leaves the list as it was.
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(grid->ImportCsv(), 35085);
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"Keep"}));
  ui.QueueFileName(path);
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(grid->ImportCsv(), 0);
  // Called directly, the import changes the list only, so the test loads the rows itself.
  grid->LoadRows();
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"X", "Y"}));
  EXPECT_EQ(Column(grid, grid->ColName), (std::vector<AnsiString>{"X", "Y"}));

  const std::string out = dir + "out.csv";
  ui.QueueFileName(out);
  // The written file starts with a byte order mark and a heading, and each row is filled up to
  // eight fields. "Y;;DINT" comes out as "Y;;DINT;;;;;", with its class still empty, and the
  // blanks of the source are gone.
  ASSERT_EQ(grid->ExportCsv(), 0);
  std::ifstream in(out, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // An earlier version's file in, today's form out.
  EXPECT_EQ(text,
            "\xEF\xBB\xBFName;Class;Type;Address;Dimension;Initial Value;Options;Description\r\n"
            "X;Global;INT;%MW2;;5;const;first\r\nY;;DINT;;;;;\r\n");
}

TEST_F(VarEditorTest, CsvImportThroughTheCommandIsUndoneAndRedone) {
  // The address and the description are here so that the undo has more to bring back than the
  // names.
  globals->Vars->AddVar("Keep", "", "%MW7", 0, VarScope::Global, 3, "", "", "kept");
  globals->Vars->AddVar("Also", "", "", 0, VarScope::Global, 1, "", "", "");
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  const std::string path = ::testing::TempDir() + "undo-globals.csv";
  std::ofstream(path, std::ios::binary) << "X; Global; INT; %MW2; ; 5; const; first;\r\nY;;DINT\r\n";
  ui.SetHasDisplay(true);
  // A cancelled import leaves nothing to undo.
  const int undo = grid->CommandQueue->UndoCount();
  // Only the cancel is queued, and Drain runs the posted command before the count is read.
  ui.QueueCancel();
  grid->PostRowCommand(gcImportCsv);
  Drain();
  EXPECT_EQ(grid->CommandQueue->UndoCount(), undo);
  ui.QueueFileName(path);
  ui.QueueAnswer(IDYES);
  grid->PostRowCommand(gcImportCsv);
  Drain();
  ASSERT_EQ(ui.PendingAnswers(), 0u);
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"X", "Y"}));
  // The import drops two variables and brings two others, yet counts as a single step, so one Undo
  // has to restore the whole list.
  ASSERT_EQ(grid->CommandQueue->UndoCount(), undo + 1);
  grid->CommandQueue->Undo();
  Drain();
  // LoadRows is not called here: undoing an import refreshes the open grid as well as the list.
  EXPECT_EQ(Column(grid, grid->ColName), (std::vector<AnsiString>{"Keep", "Also"}));
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"Keep", "Also"}));
  EXPECT_EQ(globals->Vars->Records[0]->GetAddress(), "%MW7");
  grid->CommandQueue->Redo();
  Drain();
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"X", "Y"}));
  EXPECT_EQ(Column(grid, grid->ColName), (std::vector<AnsiString>{"X", "Y"}));
}

TEST_F(VarEditorTest, DocumentationTablesReachTheClipboard) {
  globals->Vars->AddVar("Flag", "", "", 0, VarScope::Global, 1, "", "", "");
  // The dimension 0..1 gives two elements. The exported table lists them one by one, which the
  // search for "W[1]" below depends on.
  globals->Vars->AddVar("W", "", "%MW3", 0, VarScope::Global, 3, "", "0..1", "");
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  ASSERT_EQ(grid->GenerateDoc(), 0);
  const AnsiString table = ui.GetClipboardText();
  EXPECT_NE(table.find("Flag        "), AnsiString::npos);
  // Flag has no start value, so FALSE is the default that the table fills in for a BOOL.
  EXPECT_NE(table.find("FALSE"), AnsiString::npos);
  ASSERT_EQ(grid->GenerateExportedDoc(), 0);
  EXPECT_NE(ui.GetClipboardText().find("  W[1]"), AnsiString::npos);
  // A marker text: if the refused call wrote to the clipboard all the same, the comparison below
  // would show it. The global list belongs to no POU, so there is no layout to make and 35130
  // comes back.
  ui.SetClipboardText("kept");
  EXPECT_EQ(grid->GeneratePouLayout(), 35130);
  EXPECT_EQ(ui.GetClipboardText(), "kept");

  TVariables* main = NewPou("Main");
  main->Vars->AddVar("go", "", "", 0, VarScope::Input, 1, "", "", "");
  TLocalVarEditor* local = Open<TLocalVarEditor>(main->Parent->Id);
  ASSERT_EQ(local->GenerateDoc(), 0);
  EXPECT_NE(ui.GetClipboardText().find("**Parameter**"), AnsiString::npos);
  ASSERT_EQ(local->GeneratePouLayout(), 0);
  // The grid must hand over exactly the text that the POU itself produces.
  EXPECT_EQ(ui.GetClipboardText(), dynamic_cast<TPOUElement*>(main->Parent)->GenLayoutText(0));
}

TEST_F(VarEditorTest, FilterPositionAndNavigation) {
  for (const char* n : {"Alpha", "Beta", "Gamma"})
    globals->Vars->AddVar(n, "", "", 0, VarScope::Global, 3, "", "", "");
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  // Of the three names only Beta contains "et".
  grid->FilterRows("et");
  EXPECT_FALSE(grid->tvlGrid->IsVisible(grid->tvlGrid->RootChild(0)));
  EXPECT_TRUE(grid->tvlGrid->IsVisible(grid->tvlGrid->RootChild(1)));
  // The edit is made while two rows are hidden. All three names must still be in the list
  // afterwards, as a filter hides rows without removing them from what is stored.
  Type(grid, 1, grid->ColDescription, "shown");
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"Alpha", "Beta", "Gamma"}));
  grid->FilterRows("");
  EXPECT_TRUE(grid->tvlGrid->IsVisible(grid->tvlGrid->RootChild(0)));

  grid->SelectRowByIndex(0);
  grid->CurrentColumn = 1;
  // The text is row and column, both counted from 0. These lack a column, have a row or a column
  // that is no number, or are empty; each is refused and the position stays at 0,1.
  for (const char* bad : {"2", "x,2", "2,y", ""}) {
    EXPECT_FALSE(grid->SetPositionText(bad)) << bad;
    EXPECT_EQ(grid->PositionText(), "0,1");
  }
  EXPECT_TRUE(grid->SetPositionText("2,3"));
  EXPECT_EQ(grid->PositionText(), "2,3");
  // The name is looked up without regard to case, so "beta" finds the row Beta.
  EXPECT_TRUE(grid->GotoVarError(35054, "beta"));
  EXPECT_EQ(grid->CurrentRowIndex, 1);
  EXPECT_EQ(grid->CurrentColumn, grid->ColType);
  // The type fault opens the type choices with the row's type marked.
  ASSERT_EQ(grid->PickListMenu, grid->TypesMenu);
  ASSERT_NE(grid->TypesMenu->Menu(), nullptr);
  EXPECT_TRUE(grid->TypesMenu->Menu()->isVisible());
  EXPECT_EQ(Captions(ItemCaptioned(grid->TypesMenu->Items(), GetMessageText(39018)), true),
            (std::vector<AnsiString>{grid->GetCellText(grid->ColType, grid->CurrentNode)}));
  // Leaves no popup open over the steps that follow.
  grid->TypesMenu->Menu()->hide();
  EXPECT_FALSE(grid->GotoVarError(35054, "nobody"));
  // Each check's message leads to the column it is about; one about no
  // column of its own leads to the row's name.
  const struct {
    int message;
    int column;
  } places[] = {{35056, grid->ColAddress}, {35055, grid->ColDimension}, {38486, grid->ColDimension},
                {38421, grid->ColInitValue}, {35057, grid->ColClass}, {35058, grid->ColName}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.message);
    // Going back to row 0 makes sure that a current row of 2 is the work of this very call and not
    // left from the message before it.
    grid->SelectRowByIndex(0);
    EXPECT_TRUE(grid->GotoVarError(p.message, "Gamma"));
    EXPECT_EQ(grid->CurrentRowIndex, 2);
    EXPECT_EQ(grid->CurrentColumn, p.column);
    if (grid->PickListMenu && grid->PickListMenu->Menu()) grid->PickListMenu->Menu()->hide();
  }
}

TEST_F(VarEditorTest, ThePouVariablesPageRecordsItsPlacesAndReturnsToThem) {
  TVariables* prog = NewPou("P");
  for (const char* name : {"a", "b", "c"}) prog->Vars->AddVar(name, "", "", 0, VarScope::Local, 3, "", "", "");
  TCustomXItem* pou = prog->Parent;
  if (!pou->FindDescendantOfType(11660)) pou->InsertChild(CreateXItem(11660, "Body", 0));
  // Tells the frame how to build its variables page. The maker is shared by the whole program, so
  // it is taken back at the end of the test.
  SetPouVarsEditorMaker([](TWinControl* parent, TCustomViewer* viewer, TPOUElement* element) -> TWinControl* {
    auto* grid = new TLocalVarEditor(parent, viewer, element->Id, parent);
    grid->SetParent(parent);
    grid->SetAlign(alClient);
    grid->Initialize();
    return grid;
  });
  std::vector<std::pair<int, AnsiString>> links;
  // The hook holds a reference to the local vector links, so it has to be cleared before this test
  // ends.
  SetNavigationPointHook([&](int, int panel, int, const AnsiString& text) { links.emplace_back(panel, text); });
  auto* viewer = new TCustomViewer(form, nullptr, 2105, 11510, pou->Id);
  viewers.push_back(viewer);
  // A second control that can take the focus. The place is expected to be recorded when the focus
  // leaves the grid and returns to it.
  auto* other = new TEdit(form);
  other->SetParent(form);
  auto* frame = new TfrIECCustomEditor(form, viewer, 0, pou->Id);
  frame->SetParent(form);
  frame->SetBounds(0, 40, 800, 300);
  form->Show();
  // Qt gives keyboard focus only to widgets of the active window, so without this the focus
  // changes below would not reach the grid.
  QApplication::setActiveWindow(form->Widget());
  frame->SelectPage(ppVariables);
  Drain();
  auto* grid = dynamic_cast<TVarEditor*>(frame->LocalVarEditor);
  ASSERT_NE(grid, nullptr);
  grid->SelectRowByIndex(2);
  grid->CurrentColumn = 1;
  other->SetFocus();
  Drain();
  grid->tvlGrid->SetFocus();
  Drain();
  ASSERT_FALSE(links.empty());
  // The panel number is the one given to the viewer. The text is page, row and column: row 2 and
  // column 1 selected above give "1,2,1".
  EXPECT_EQ(links.back(), (std::pair<int, AnsiString>{2105, "1,2,1"}));
  // Going back to a place on this page selects its row and column.
  grid->SelectRowByIndex(0);
  frame->GotoNavigationPoint("1,1,3");
  EXPECT_EQ(grid->PositionText(), "1,3");
  // Cleared before the frame is freed, so focus changes during its end are not recorded into
  // links.
  SetNavigationPointHook(nullptr);
  SetPouVarsEditorMaker(nullptr);
  frame->Free();
}

TEST_F(VarEditorTest, OptionsMenusMarksAndChoices) {
  TGlobalVarEditor* global = Open<TGlobalVarEditor>(globals->Id);
  EXPECT_EQ(Captions(global->OptionsMenu->Items()),
            (std::vector<AnsiString>{"Scope:", GetMessageText(39012), "Options:", "Non retain", "Retain", "Constant>"}));
  EXPECT_EQ(Captions(global->OptionsMenu->Items(), true), (std::vector<AnsiString>{GetMessageText(39012)}));
  TVariables* main = NewPou("Main");
  TAccessVarEditor* access = Open<TAccessVarEditor>(main->Parent->Id);
  // Access items follow the scope line in the kind's order; 38230 is no option.
  EXPECT_EQ(Captions(access->OptionsMenu->Items()),
            (std::vector<AnsiString>{"Scope:", GetMessageText(39013), "Protected", "Public", "Options:", "Non retain", "Retain",
                                     "Constant>"}));

  // Marked lists the captions expected to be checked. Its first entry stands for the scope line
  // and is replaced below by the text of message 39013, which depends on the language.
  struct Mark { int Language; const char* Cell; std::vector<AnsiString> Marked; };
  const Mark marks[] = {
      {1, "const-retain-publ", {"Local", "Public", "Retain", "Constant>"}},
      {0, "rent-const", {"Local", "Retentivo", "Constante"}},
      {1, "rent-const", {"Local", "Constant>"}},
      {1, "dummy", {"Local"}},
  };
  // The words in a cell are read in the language now set. "rent" is retain in language 0 but
  // unknown in language 1, so there only the constant is marked. "dummy" has no item in the menu
  // and marks nothing beside the scope.
  for (const Mark& m : marks) {
    SetMessageLanguage(m.Language);
    // The captions are fixed when the menu is built, so after a change of language it has to be
    // built again.
    access->OptionsMenu = nullptr;
    access->BuildOptionsMenu();
    access->SetCellText(access->ColOptions, access->tvlGrid->GetFirst(), m.Cell);
    access->PrepareOptionsPopup(0);
    SCOPED_TRACE(m.Cell);
    std::vector<AnsiString> marked = m.Marked;
    marked[0] = GetMessageText(39013);
    EXPECT_EQ(Captions(access->OptionsMenu->Items(), true), marked);
    EXPECT_EQ(access->PickListMenu, access->OptionsMenu);
  }
  // The language is shared by the whole program, so it goes back to 1 for the steps and tests that
  // follow.
  SetMessageLanguage(1);

  // Choosing through the grid: Space on the Options cell opens the popup.
  globals->Vars->AddVar("G", "", "", 0, VarScope::Global, 3, "", "", "");
  main->Vars->AddVar("G", "", "", 0, VarScope::External, 3, "", "", "");
  // The variable was added to the list directly, without the grid, so the rows have to be loaded
  // again to show it.
  global->LoadRows();
  global->SetCurrentRow(global->tvlGrid->GetFirst());
  global->FocusCell(global->CurrentNode, global->ColOptions);
  global->CurrentColumn = global->ColOptions;
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  // Sent to the view, where a real key press would arrive, so the way from the key to the popup is
  // covered as well. The popups further down are prepared by a direct call.
  QApplication::sendEvent(global->tvlGrid->View(), &space);
  Drain();
  EXPECT_EQ(global->PickListMenu, global->OptionsMenu);
  const int undo = global->CommandQueue->UndoCount();
  ItemCaptioned(global->OptionsMenu->Items(), "Retain")->Click();
  Drain();
  EXPECT_EQ(global->GetCellText(global->ColOptions, global->CurrentNode), "retain");
  EXPECT_EQ(globals->Vars->Records[0]->GetAttributeFlags(), VarAttr::Retain);
  // The External of the same name in Main gets the flag too, and still the choice counts as one
  // undo step.
  EXPECT_EQ(main->Vars->Records[0]->GetAttributeFlags(), VarAttr::Retain);
  EXPECT_EQ(global->CommandQueue->UndoCount(), undo + 1);
  // Constant wins over Retain; a choice that leaves the text as it was stores nothing.
  global->PrepareOptionsPopup(0);
  // ChoiceStartText is the text the cell had when its popup opened, against which the choice is
  // compared. The test calls the preparation directly and so sets it by hand.
  global->ChoiceStartText = "retain";
  ItemCaptioned(global->OptionsMenu->Items(), "Constant>")->Click();
  EXPECT_EQ(global->GetCellText(global->ColOptions, global->CurrentNode), "const");
  global->PrepareOptionsPopup(0);
  global->ChoiceStartText = "const";
  globals->Modified = false;
  // The first click takes "const" away. The second finds the item already chosen and must leave
  // the cell empty.
  ItemCaptioned(global->OptionsMenu->Items(), "Non retain")->Click();
  ItemCaptioned(global->OptionsMenu->Items(), "Non retain")->Click();
  EXPECT_EQ(global->GetCellText(global->ColOptions, global->CurrentNode), "");
}

TEST_F(VarEditorTest, ClassMenusAndChoices) {
  // Only three of these five appear under External. "pub" and "dum" are left out because of their
  // flags, and the rest are sorted without regard to case: alpha, Beta, Gamma.
  for (auto [name, attr] : std::vector<std::pair<const char*, std::uint16_t>>{
           {"Gamma", 0}, {"alpha", VarAttr::Constant}, {"Beta", VarAttr::HasInitValue}, {"pub", VarAttr::Public},
           {"dum", VarAttr::Dummy}})
    globals->Vars->AddVar(name, "", "%MW1", attr, VarScope::Global, 3, "", "", "7");
  TVariables* fn = NewPou("F", 11610);
  TLocalVarEditor* fgrid = Open<TLocalVarEditor>(fn->Parent->Id);
  EXPECT_EQ(Captions(fgrid->ClassMenu->Items()),
            (std::vector<AnsiString>{"Input", "Input/Output", "External", "Temporary"}));
  TVariables* prog = NewPou("P");
  prog->Vars->AddVar("x", "", "", 0, VarScope::Local, 3, "", "", "");
  prog->Vars->AddVar("y", "", "", 0, VarScope::Output, 3, "", "", "");
  TLocalVarEditor* grid = Open<TLocalVarEditor>(prog->Parent->Id);
  EXPECT_EQ(Captions(grid->ClassMenu->Items()).size(), 6u);
  grid->SetCurrentRow(grid->tvlGrid->GetFirst());
  // Fills the submenu of globals and marks the class of the current row, so it is called again
  // before each choice below.
  grid->PrepareClassPopup(0);
  EXPECT_EQ(grid->PickListMenu, grid->ClassMenu);
  TMenuItem* external = ItemCaptioned(grid->ClassMenu->Items(), "External");
  EXPECT_EQ(Captions(external), (std::vector<AnsiString>{"alpha", "Beta", "Gamma"}));
  EXPECT_EQ(Captions(grid->ClassMenu->Items(), true), (std::vector<AnsiString>{"Local"}));

  // The checked class chosen again keeps it: a choice, not a toggle.
  grid->ChoiceStartText = "Local";
  ItemCaptioned(grid->ClassMenu->Items(), "Local")->Click();
  EXPECT_EQ(grid->GetCellText(grid->ColClass, grid->CurrentNode), "Local");
  EXPECT_EQ(prog->Vars->Records[0]->GetScopeFlags(), VarScope::Local);
  // A global under External renames the row and shows the global.
  grid->PrepareClassPopup(0);
  grid->ChoiceStartText = "";
  ItemCaptioned(ItemCaptioned(grid->ClassMenu->Items(), "External"), "Beta")->Click();
  EXPECT_EQ(grid->GetCellText(grid->ColName, grid->CurrentNode), "Beta");
  EXPECT_EQ(grid->GetCellText(grid->ColInitValue, grid->CurrentNode), "7");
  // The type of an External comes from its global, so the cell is locked as long as the row has
  // this class.
  EXPECT_FALSE(grid->IsCellEditable(grid->ColType, grid->CurrentNode));
  EXPECT_EQ(prog->Vars->Records[0]->GetScopeFlags(), VarScope::External);
  // Undo gives the row its own name and class back, redo the global's.
  Drain();
  // viewers.back() belongs to the grid of P, as the grid of the function was opened before it.
  viewers.back()->Undo(grid->CommandQueue);
  Drain();
  EXPECT_EQ(grid->GetCellText(grid->ColName, grid->CurrentNode), "x");
  EXPECT_EQ(grid->GetCellText(grid->ColClass, grid->CurrentNode), "Local");
  EXPECT_EQ(Names(prog->Vars), (std::vector<AnsiString>{"x", "y"}));
  viewers.back()->Redo(grid->CommandQueue);
  Drain();
  EXPECT_EQ(grid->GetCellText(grid->ColName, grid->CurrentNode), "Beta");
  EXPECT_EQ(prog->Vars->Records[0]->GetScopeFlags(), VarScope::External);
  // The row's own global again stores nothing.
  grid->PrepareClassPopup(0);
  grid->ChoiceStartText = "External";
  // Used as a probe: the choice below gives the row the global it already has, and any write would
  // set the flag again.
  prog->Modified = false;
  ItemCaptioned(ItemCaptioned(grid->ClassMenu->Items(), "External"), "Beta")->Click();
  EXPECT_FALSE(prog->Modified);
  // External to Output clears the five cells the global had filled.
  grid->PrepareClassPopup(0);
  grid->ChoiceStartText = "External";
  ItemCaptioned(grid->ClassMenu->Items(), "Output")->Click();
  EXPECT_EQ(grid->GetCellText(grid->ColClass, grid->CurrentNode), "Output");
  for (int c : {grid->ColAddress, grid->ColDimension, grid->ColInitValue, grid->ColOptions, grid->ColDescription})
    EXPECT_EQ(grid->GetCellText(c, grid->CurrentNode), "") << c;
  // With the class changed to Output the row has a type of its own again, so the cell can be
  // edited.
  EXPECT_TRUE(grid->IsCellEditable(grid->ColType, grid->CurrentNode));
  EXPECT_EQ(prog->Vars->Records[0]->GetScopeFlags(), VarScope::Output);
}

TEST_F(VarEditorTest, TypesMenuMarksTheCellsTypeAndWritesTheChoice) {
  globals->Vars->AddVar("G", "", "%MD4", 0, VarScope::Global, 3, "", "", "");
  TGlobalVarEditor* global = Open<TGlobalVarEditor>(globals->Id);
  ASSERT_NE(global->TypesMenu, nullptr);
  // Space on the Type cell of the current row prepares the menu with the cell's type marked.
  global->SetCurrentRow(global->tvlGrid->GetFirst());
  global->FocusCell(global->CurrentNode, global->ColType);
  global->CurrentColumn = global->ColType;
  const AnsiString before = global->GetCellText(global->ColType, global->CurrentNode);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(global->tvlGrid->View(), &space);
  Drain();
  ASSERT_EQ(global->PickListMenu, global->TypesMenu);
  EXPECT_EQ(global->PickListColumn, global->ColType);
  TMenuItem* native = ItemCaptioned(global->TypesMenu->Items(), GetMessageText(39018));
  ASSERT_NE(native, nullptr);
  // Only the type in the cell is marked, read from the cell itself just before the popup.
  EXPECT_EQ(Captions(native, true), (std::vector<AnsiString>{before}));
  TMenuItem* dint = ItemCaptioned(native, "DINT");
  ASSERT_NE(dint, nullptr);
  const int undo = global->CommandQueue->UndoCount();
  // The cell's text from before the popup, so that choosing DINT counts as a change.
  global->ChoiceStartText = before;
  dint->Click();
  Drain();
  EXPECT_EQ(global->GetCellText(global->ColType, global->CurrentNode), "DINT");
  EXPECT_EQ(globals->Vars->Records[0]->GetTypeCode(), TIECDataDef::TypeCode("DINT"));
  // Changing the type must not touch the address, whose letter D fits the new type.
  EXPECT_EQ(globals->Vars->Records[0]->GetAddress(), "%MD4");
  EXPECT_EQ(global->CommandQueue->UndoCount(), undo + 1);
  // The same type again stores nothing.
  global->PrepareTypesPopup(0);
  global->ChoiceStartText = "DINT";
  globals->Modified = false;
  ItemCaptioned(ItemCaptioned(global->TypesMenu->Items(), GetMessageText(39018)), "DINT")->Click();
  EXPECT_FALSE(globals->Modified);

  // A block's own grid does not offer the block itself; the menu is rebuilt
  // for every popup, so a block made meanwhile shows up.
  TVariables* blk = NewPou("Blk", 11620);
  blk->Vars->AddVar("x", "", "", 0, VarScope::Local, 3, "", "", "");
  TLocalVarEditor* grid = Open<TLocalVarEditor>(blk->Parent->Id);
  // Made after the grid of Blk was opened. It can be offered only if the menu is filled when the
  // popup is prepared.
  NewPou("Other", 11620);
  grid->SetCurrentRow(grid->tvlGrid->GetFirst());
  grid->PrepareTypesPopup(0);
  TMenuItem* blocks = ItemCaptioned(grid->TypesMenu->Items(), GetMessageText(39020));
  ASSERT_NE(blocks, nullptr);
  // A block cannot hold an instance of itself, so its own name must be missing from the list.
  EXPECT_EQ(ItemCaptioned(blocks, "Blk"), nullptr);
  ASSERT_NE(ItemCaptioned(blocks, "Other"), nullptr);
  grid->ChoiceStartText = grid->GetCellText(grid->ColType, grid->CurrentNode);
  ItemCaptioned(blocks, "Other")->Click();
  EXPECT_EQ(grid->GetCellText(grid->ColType, grid->CurrentNode), "Other");
  EXPECT_EQ(blk->Vars->Records[0]->GetUserTypeName(), "Other");

  // More data types than a menu shows go in groups: the cell's type is
  // marked in its group, and a type chosen from another is written.
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  // 300 types are enough to go past one group of 250 and leave a second of 50.
  for (int i = 0; i < 300; ++i) {
    auto* type = dynamic_cast<TDataType*>(types->CreateChild("T" + std::to_string(i), kDataTypeType, 0));
    type->Def.dt_derivation = 4;
    type->Def.Members = {{"v", "INT", "", "", "", ""}};
  }
  // Puts the text into the cell directly, only to have a type from the second group to look for.
  grid->SetCellText(grid->ColType, grid->CurrentNode, "T260");
  grid->PrepareTypesPopup(0);
  TMenuItem* dataTypes = ItemCaptioned(grid->TypesMenu->Items(), GetMessageText(39019));
  ASSERT_NE(dataTypes, nullptr);
  // The groups follow the order in which the types were made. Sorted as text, T10 would come
  // before T2 and the first group would not end at T249.
  TMenuItem* first = ItemCaptioned(dataTypes, "T0 - T249");
  TMenuItem* second = ItemCaptioned(dataTypes, "T250 - T299");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Captions(second, true), (std::vector<AnsiString>{"T260"}));
  grid->ChoiceStartText = "T260";
  ItemCaptioned(first, "T7")->Click();
  EXPECT_EQ(grid->GetCellText(grid->ColType, grid->CurrentNode), "T7");
  EXPECT_EQ(blk->Vars->Records[0]->GetUserTypeName(), "T7");
}

TEST_F(VarEditorTest, GlobalAddressCells) {
  // A generic type, as a list read from elsewhere may hold: no storage.
  const int noStorage = 280;
  // Makes sure that this code really is a type without a size letter; otherwise the checks on row
  // 2 below would test nothing.
  ASSERT_EQ(TIECDataDef::SizeLetterOfType(noStorage), '?');
  globals->Vars->AddVar("W", "", "", 0, VarScope::Global, 3, "", "", "");
  globals->Vars->AddVar("U", "", "%MW0", 0, VarScope::Global, 3, "", "", "");
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  // Editing an empty address starts from the next free one.
  grid->SetCurrentRow(grid->tvlGrid->RootChild(0));
  grid->FocusCell(grid->CurrentNode, grid->ColAddress);
  grid->CurrentColumn = grid->ColAddress;
  grid->EditCell(grid->ColAddress);
  auto* edit = qobject_cast<QLineEdit*>(grid->tvlGrid->EditorWidget());
  ASSERT_NE(edit, nullptr);
  // The free address is found from the other rows: %MW0 belongs to U, so the suggestion is %MW1.
  // Pressing Return without typing anything accepts and stores it.
  EXPECT_EQ(edit->text().toStdString(), "%MW1");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  Drain();
  EXPECT_EQ(globals->Vars->Records[0]->GetAddress(), "%MW1");

  globals->Vars->AddVar("S", "", "%MW9", 0, VarScope::Global, noStorage, "", "", "");
  grid->LoadRows();
  PVirtualNode s = grid->tvlGrid->RootChild(2);
  EXPECT_EQ(grid->GetCellText(grid->ColAddress, s), "%MW9");
  // Without a size no address can be checked for this type, so the cell is locked. The loaded text
  // is still shown and must survive an edit of another cell in the row.
  EXPECT_FALSE(grid->IsCellEditable(grid->ColAddress, s));
  EXPECT_TRUE(grid->IsCellEditable(grid->ColAddress, grid->tvlGrid->RootChild(1)));
  Type(grid, 2, grid->ColDescription, "kept");
  EXPECT_EQ(globals->Vars->Records[2]->GetAddress(), "%MW9");
}

// Uses 1000 records so that row numbers reach four digits and a write that goes by position
// instead of by record is noticed.
TEST_F(VarEditorTest, IOMappingRowsKeepToTheirRecords) {
  TCustomXItem* device = CreateXItem(10210, "Dev", 0);
  pous->Parent->InsertChild(device);
  auto* mapping = dynamic_cast<TVariables*>(CreateXItem(10700, "IOmapping", 0));
  ASSERT_NE(mapping, nullptr);
  device->InsertChild(mapping);
  // The names run against the order of the list: record 0 is IO_999 and record 999 is IO_0.
  // Sorting by name therefore puts the last record into row 0.
  for (int i = 0; i < 1000; ++i) {
    TVarRecord* rec = mapping->Vars->AddVar("IO_" + std::to_string(999 - i), "d", "%IX" + std::to_string(i), 0,
                                            VarScope::IOVar, 1, "", "", "");
    rec->SetModule("NoSuchModule");
    rec->SetSlot(0);
  }
  // Open cannot be used here, since the viewer is for the device while the grid is for the mapping
  // below it.
  auto* viewer = new TCustomViewer(form, nullptr, 0, 0, device->Id);
  viewers.push_back(viewer);
  auto* grid = new TIOMappingEditor(form, viewer, mapping->Id, form);
  grid->SetParent(form);
  grid->SetAlign(alClient);
  grid->Initialize();
  form->Show();
  Drain();
  const std::vector<AnsiString> numbers = Column(grid, 0);
  EXPECT_EQ(numbers[0], "001");
  EXPECT_EQ(numbers[9], "010");
  EXPECT_EQ(numbers[999], "1000");
  EXPECT_EQ(Column(grid, 5)[0], "0");
  // The module name is not known to the program, so the column shows a question mark.
  EXPECT_EQ(Column(grid, 6)[0], "?");
  EXPECT_EQ(Column(grid, 2)[0], "BOOL");
  EXPECT_FALSE(grid->IsColumnEditable(2));

  // Sorted by name the last record comes first; a rename reaches it alone.
  grid->tvlGrid->SortTree(grid->ColName, sdAscending);
  EXPECT_EQ(Column(grid, grid->ColName)[0], "IO_0");
  Type(grid, 0, grid->ColName, "Lamp");
  EXPECT_EQ(mapping->Vars->Records[999]->GetName(), "Lamp");
  // Record 0 is what a write by row position would have hit.
  EXPECT_EQ(mapping->Vars->Records[0]->GetName(), "IO_999");
  EXPECT_EQ(mapping->Vars->Count(), 1000);
  // An empty name is not stored, and the record keeps "Lamp".
  Type(grid, 0, grid->ColName, "");
  EXPECT_EQ(mapping->Vars->Records[999]->GetName(), "Lamp");
  Type(grid, 0, grid->ColDescription, "red lamp");
  EXPECT_EQ(mapping->Vars->Records[999]->GetDesc(), "red lamp");

  ASSERT_EQ(grid->GenerateDoc(), 0);
  EXPECT_NE(ui.GetClipboardText().find("**Module/Slot**"), AnsiString::npos);
  ASSERT_EQ(grid->GeneratePouLayout(), 0);

  // A device without a mapping has no layout to give.
  TCustomXItem* bare = CreateXItem(10210, "Bare", 0);
  pous->Parent->InsertChild(bare);
  auto* bareViewer = new TCustomViewer(form, nullptr, 0, 0, bare->Id);
  viewers.push_back(bareViewer);
  auto* empty = dynamic_cast<TVariables*>(CreateXItem(10700, "Empty", 0));
  pous->Parent->InsertChild(empty);
  auto* other = new TIOMappingEditor(form, bareViewer, empty->Id, form);
  other->Initialize();
  // No rows at all, unlike the empty list of a POU, which offers a placeholder to type into.
  EXPECT_EQ(other->tvlGrid->RootNodeCount(), 0u);
  EXPECT_FALSE(other->HasRows);
  ui.SetClipboardText("kept");
  EXPECT_EQ(other->GeneratePouLayout(), 35128);
  EXPECT_EQ(ui.GetClipboardText(), "kept");
}

TEST_F(VarEditorTest, StoredSortIsAppliedAndUnsortingKeepsRowsOnTheirRecords) {
  // C, A, B is neither rising nor falling, so the unsorted order cannot be mistaken for a sorted
  // one.
  for (const char* n : {"C", "A", "B"}) globals->Vars->AddVar(n, "", "", 0, VarScope::Global, 3, "", "", "");
  globals->Vars->Records[0]->SetSlot(7);  // something a row cannot show
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  // Stands for a sort remembered from an earlier session. CurrentSort below has to give back the
  // same column and flags.
  grid->ApplyStoredSort(grid->ColName, geoSortDescending);
  EXPECT_EQ(Column(grid, grid->ColName), (std::vector<AnsiString>{"C", "B", "A"}));
  int column = 0, flags = 0;
  grid->CurrentSort(column, flags);
  EXPECT_EQ(column, grid->ColName);
  EXPECT_EQ(flags, static_cast<int>(geoSortDescending));
  // A click on the sorted header in descending order gives the rows back unsorted.
  QHeaderView* header = grid->tvlGrid->View()->header();
  // Five pixels into the section keeps the click on the name column and clear of its left edge,
  // where a drag would resize.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(grid->ColName) + 5, header->height() / 2));
  Drain();
  EXPECT_EQ(Column(grid, grid->ColName), (std::vector<AnsiString>{"C", "A", "B"}));
  // Row 2 is B only in the unsorted order; sorted downwards it would be A. Slot 7 has to stay with
  // C meanwhile.
  Type(grid, 2, grid->ColDescription, "bee");
  EXPECT_EQ(globals->Vars->FindVar("C", false)->GetSlot(), 7);
  EXPECT_EQ(globals->Vars->FindVar("B", false)->GetSlot(), 0);
  EXPECT_EQ(globals->Vars->FindVar("B", false)->GetDesc(), "bee");
}

// An edit stores its own row; the check of the next name sees every rename
// before it, an undo, and the names of the current device's I/O mapping.
// The symbol caches a build rebuilds list the names the grid left, whichever
// way the grid changed them: a typed name, a pasted row, an undo, an import.
TEST_F(VarEditorTest, TheSymbolCachesFollowEveryChangeTheGridMakes) {
  for (const char* n : {"A", "B"}) {
    globals->Vars->AddVar(n, "", "", 0, VarScope::Global, 3, "", "", "");
    globals->Vars->Names->Add(n);
  }
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  SymbolCacheMan* caches = SymbolCacheMan::Instance();
  // Rebuilds the caches, takes the entries whose source is the global list and compares them with
  // the names now declared. The cache is looked up anew each time, as loading may have replaced
  // it. The entries are compared in the order they come, so the cache itself has to be sorted.
  auto expectListed = [&] {
    caches->Load("");
    TCustomXItem* configuration = globals->FindParentOfType(10100);
    ASSERT_NE(configuration, nullptr);
    auto* cache = dynamic_cast<TSymbolCache*>(configuration->FindChildOfType(kSymbolCacheType));
    ASSERT_NE(cache, nullptr);
    std::vector<AnsiString> listed, declared = Names(globals->Vars);
    for (int i = 0; i < cache->GetChildCount(); ++i)
      if (auto* entry = dynamic_cast<TSymbolCacheItem*>(cache->GetChild(i)); entry && entry->Data.SourceId == globals->Id)
        listed.push_back(entry->Data.SymbolName);
    // One entry a name, however many rows bear it.
    std::sort(declared.begin(), declared.end());
    declared.erase(std::unique(declared.begin(), declared.end()), declared.end());
    EXPECT_EQ(listed, declared);
  };
  expectListed();
  Type(grid, 0, grid->ColName, "C");
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"C", "B"}));
  expectListed();
  viewers[0]->Undo(grid->CommandQueue);
  Drain();
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"A", "B"}));
  expectListed();
  // The copy of B is pasted below it and keeps its name, so the list holds A, B, B while the cache
  // is expected to list B once. Renaming row 2 to D then separates the two.
  grid->SetCurrentRow(grid->tvlGrid->RootChild(1));
  grid->PostRowCommand(gcCopy);
  grid->PostRowCommand(gcPaste);
  Drain();
  EXPECT_EQ(globals->Vars->Count(), 3);
  expectListed();
  Type(grid, 2, grid->ColName, "D");
  expectListed();
  grid->SetCurrentRow(grid->tvlGrid->RootChild(0));
  grid->PostRowCommand(gcDelete);
  Drain();
  EXPECT_EQ(globals->Vars->Count(), 2);
  expectListed();
  const std::string path = ::testing::TempDir() + "cached-globals.csv";
  std::ofstream(path, std::ios::binary) << "X; Global; INT;\r\nY;;DINT\r\n";
  ui.SetHasDisplay(true);
  ui.QueueFileName(path);
  ui.QueueAnswer(IDYES);
  grid->PostRowCommand(gcImportCsv);
  Drain();
  EXPECT_EQ(Names(globals->Vars), (std::vector<AnsiString>{"X", "Y"}));
  expectListed();
  // Ends the cache object shared by the program, so the next test does not start with names from
  // this project.
  SymbolCacheMan::ReleaseInstance();
}

TEST_F(VarEditorTest, EachRenameIsCheckedAgainstTheNamesTheOtherRowsHoldNow) {
  for (const char* n : {"A", "B", "C"}) {
    globals->Vars->AddVar(n, "", "", 0, VarScope::Global, 3, "", "", "");
    globals->Vars->Names->Add(n);
  }
  globals->Vars->Records[1]->SetSlot(5);  // something the row cannot show
  TGlobalVarEditor* grid = Open<TGlobalVarEditor>(globals->Id);
  // Rows, records and names list have to agree after each step, also when the name was refused.
  auto expectRows = [&](const std::vector<AnsiString>& rows) {
    EXPECT_EQ(Column(grid, grid->ColName), rows);
    EXPECT_EQ(Names(globals->Vars), rows);
    std::vector<AnsiString> listed;
    for (int i = 0; i < globals->Vars->Names->Count(); ++i) listed.push_back(globals->Vars->Names->Strings(i));
    EXPECT_EQ(listed, rows);
  };
  struct Step {
    int Row;
    const char* Text;
    int Message;  // 0: taken
    std::vector<AnsiString> Rows;
  };
  // The steps build on one another. Renaming B to D frees B, so row 0 may take it. Row 2 is then
  // refused D and also " B ", as blanks around a name do not make it another name. Once row 0
  // becomes E, B is free for row 2.
  const Step steps[] = {
      {1, "D", 0, {"A", "D", "C"}},
      {0, "B", 0, {"B", "D", "C"}},      // B went with the rename before
      {2, "D", 35053, {"B", "D", "C"}},  // row 1 has it
      {2, " B ", 35053, {"B", "D", "C"}},
      {0, "E", 0, {"E", "D", "C"}},
      {2, "B", 0, {"E", "D", "B"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Text);
    reports.clear();
    globals->Modified = false;
    Type(grid, step.Row, grid->ColName, step.Text);
    EXPECT_EQ(Reported(35053), step.Message == 35053 ? 1 : 0);
    expectRows(step.Rows);
    EXPECT_TRUE(globals->Modified);
  }
  EXPECT_EQ(globals->Vars->Records[1]->GetName(), "D");
  // Undo gives row 2 its C back: B is free again, C is taken.
  viewers[0]->Undo(grid->CommandQueue);
  Drain();
  expectRows({"E", "D", "C"});
  reports.clear();
  Type(grid, 0, grid->ColName, "C");
  EXPECT_EQ(Reported(35053), 1);
  // Accepted without a report, so the one counted below is that of the refused C.
  Type(grid, 0, grid->ColName, "B");
  expectRows({"B", "D", "C"});
  EXPECT_EQ(reports.size(), 1u);
  // Undo of a rename keeps what the row cannot show.
  Type(grid, 1, grid->ColName, "F");
  viewers[0]->Undo(grid->CommandQueue);
  Drain();
  expectRows({"B", "D", "C"});
  EXPECT_EQ(globals->Vars->Records[1]->GetSlot(), 5);

  // A name the current device's I/O mapping has is refused, in any case.
  auto* io = dynamic_cast<TVariables*>(globals->Parent->FindDescendantOfType(kIOMappingType));
  ASSERT_NE(io, nullptr);
  io->Vars->AddVar("LAMP", "", "", 0, VarScope::IOVar, 1, "", "", "");
  // The check covers only the device that is current, so the mapping's device is made current
  // first.
  THardware::GetCurrent()->CurrentDevice = io->Parent->Id;
  ASSERT_NE(THardwareDevice::GetCurrent(), nullptr);
  reports.clear();
  // "Lamp" is refused although the mapping has "LAMP". Between two globals a difference in case is
  // enough, but not here, and the report has an id of its own.
  Type(grid, 1, grid->ColName, "Lamp");
  EXPECT_EQ(Reported(35061), 1);
  expectRows({"B", "D", "C"});
}

// What the number column shows of a row as the grid paints it: empty when it
// shows the row's number whole inside its cell, else what is wrong.
std::string NumberCellFault(TVirtualStringTree* tree, PVirtualNode node, unsigned number) {
  // Only rows in view are painted, so the row is scrolled into view first. Its rectangle is read
  // after the events have run, when the scroll has taken effect.
  tree->ScrollIntoView(node);
  QApplication::processEvents();
  const TRect cell = tree->GetDisplayRect(node, 0);
  if (cell.Width() <= 0) return "the row is not shown";
  std::vector<TCanvasCall> painted;
  // The record points to a local vector, so it is attached only for the one painting and taken off
  // right after it. Grabbing the viewport paints at once, without waiting for a paint event.
  tree->SetPaintRecord(&painted);
  tree->View()->viewport()->grab();
  tree->SetPaintRecord(nullptr);
  std::string fault;
  bool seen = false;
  for (const TCanvasCall& c : painted) {
    // Grids that paint their numbers draw them over the cell's own text; both are checked.
    if (c.What != TCanvasCall::Text || c.TextValue.empty() || c.Top < cell.Top || c.Top >= cell.Bottom ||
        c.Left >= cell.Right)
      continue;
    seen = true;
    const std::string shown = c.TextValue;
    // Leading zeros are dropped before comparing, so "001" counts as 1. A text of zeros only has
    // no digit left and is a fault.
    const std::size_t digits = shown.find_first_not_of('0');
    // Measured in the font that this very call used, as the column may be painted in a font other
    // than the view's.
    const int width =
        QFontMetrics(ToQFont(c.Font), tree->View()->viewport()).horizontalAdvance(AnsiToQString(c.TextValue));
    if (digits == std::string::npos || shown.substr(digits) != std::to_string(number))
      fault += "shows \"" + shown + "\"; ";
    else if (c.Left < cell.Left || c.Left + width > cell.Right)
      fault += "\"" + shown + "\" runs out of its cell (" + std::to_string(c.Left) + "+" + std::to_string(width) +
               " in " + std::to_string(cell.Left) + ".." + std::to_string(cell.Right) + "); ";
  }
  // An empty result alone would not tell a good cell from one where nothing was painted, so the
  // second case has a text of its own.
  return seen ? fault : "no number";
}

// Every grid that numbers its rows: a thousandth row's number painted whole,
// and, where rows are added, the row that the Add button makes numbered at once.
TEST_F(VarEditorTest, EveryNumberColumnShowsFourDigitsWholeAndNumbersANewRowAtOnce) {
  // One way to open a numbered grid: open fills its data with the given number of rows and returns
  // the grid, and adds tells whether the grid has an Add button to try.
  struct Kind {
    const char* name;
    std::function<TfrCustomGridEditor*(unsigned rows)> open;
    bool adds;
  };
  const Kind kinds[] = {
      {"local variables",
       [&](unsigned rows) -> TfrCustomGridEditor* {
         TVariables* locals = NewPou("Many", 11610);
         for (unsigned i = 0; i < rows; ++i)
           locals->Vars->AddVar("v" + std::to_string(i), "", "", 0, VarScope::Input, 3, "", "", "");
         return Open<TLocalVarEditor>(locals->Parent->Id);
       },
       true},
      {"structure members",
       [&](unsigned rows) -> TfrCustomGridEditor* {
         auto* type = dynamic_cast<TDataType*>(pous->Parent->CreateChild("Big", kDataTypeType, 0));
         type->Def.dt_derivation = 4;
         for (unsigned i = 0; i < rows; ++i) type->Def.Members.push_back({"m" + std::to_string(i), "INT", "", "", "", ""});
         auto* grid = Open<TStructureEditor>(type->Id);
         grid->LoadRows();
         Drain();
         return grid;
       },
       true},
      {"library list",
       [&](unsigned rows) -> TfrCustomGridEditor* {
         TLibraries* libs = TLibraries::GetCurrent();
         for (unsigned i = 0; i < rows; ++i) libs->CreateChild("L" + std::to_string(i), 11100, 0);
         // This grid and the POU interface grid are made without a viewer, so they are not entered
         // in viewers and are left to their form.
         auto* grid = new TLibInfoEditor(form, nullptr, nullptr, 0, libs->Id, nullptr, 25);
         form->Show();
         Drain();
         return grid;
       },
       false},
      {"POU interface",
       [&](unsigned rows) -> TfrCustomGridEditor* {
         TVariables* inputs = NewPou("Wide", 11610);
         for (unsigned i = 0; i < rows; ++i)
           inputs->Vars->AddVar("in" + std::to_string(i), "", "", 0, VarScope::Input, 3, "", "", "");
         auto* grid = new TInterfaceEditor(form, nullptr, nullptr, 0, inputs->Parent->Id, nullptr, 25);
         form->Show();
         Drain();
         return grid;
       },
       false},
  };
  // Each grid on a window of its own, as each is a page of its own.
  std::vector<TForm*> done;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The former window is kept until the end and form is pointed at the new one, which Open and
    // the functions above then use. The last window stays in form, where TearDown frees it.
    done.push_back(form);
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 900, 400);
    // Grids that can add rows start with 999, so the Add button makes the thousandth. The others
    // have to load all 1000.
    const unsigned loaded = kind.adds ? 999 : 1000;
    TfrCustomGridEditor* grid = kind.open(loaded);
    TVirtualStringTree* tree = grid->tvlGrid;
    ASSERT_EQ(tree->RootNodeCount(), loaded);
    EXPECT_EQ(NumberCellFault(tree, tree->RootChild(0), 1), "");
    EXPECT_EQ(NumberCellFault(tree, tree->RootChild(loaded - 1), loaded), "");
    if (kind.adds) {
      QToolButton* add = nullptr;
      // All tool buttons of the window are searched, so the visible one is taken; a hidden bar may
      // hold a button with the same ending.
      for (QToolButton* b : form->Widget()->findChildren<QToolButton*>())
        if (b->objectName().endsWith("_MaAddVar") && b->isVisibleTo(form->Widget())) add = b;
      ASSERT_NE(add, nullptr);
      // With the last row both focused and current the new one is added after it, at index 999.
      tree->SetFocusedNode(tree->RootChild(loaded - 1));
      grid->SetCurrentRow(tree->RootChild(loaded - 1));
      QTest::mouseClick(add, Qt::LeftButton);
      Drain();
      ASSERT_EQ(tree->RootNodeCount(), 1000u);
      EXPECT_EQ(NumberCellFault(tree, tree->RootChild(999), 1000), "");
    }
  }
  // As TearDown closes them: the viewers (theirs are owned by these windows too), then the windows.
  for (TCustomViewer* v : viewers) delete v;
  // TearDown deletes whatever is still in this vector, so the pointers freed here must go.
  viewers.clear();
  for (TForm* f : done) f->Free();
}

}  // namespace

