// The register monitor's rows over a plain row view: what an address
// implies, the menus' contents, and how rows, the panel's variables and the
// polling object's records stay together through loads, edits and stores.
#include "panels/monitor/RegisterRows.h"

#include "comm/device/MdbDataMonitor.h"
#include "comm/device/VarsMonitor.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "project/DataMonitor.h"
#include "project/ProjectTestSupport.h"
#include "sys/Messages.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using ptest::ModelTest;

// The grid's cells as plain data; what the rows ask of the grid and nothing more.
class rml_RowView : public TMonitorRowView {
public:
  // The cell maps are sparse: a column never written reads as empty text, no error, enabled. An id
  // of 0 with a null object is how a row without a registered variable looks.
  struct Row {
    std::map<int, AnsiString> text;
    std::map<int, bool> error;
    std::map<int, bool> disabled;
    AnsiString key;
    // The tests tell a registered row from a refused or cleared one by this value alone, so 0 has
    // to stay the default of a fresh row.
    std::int32_t id = 0;
    TMDBVarInfo* object = nullptr;
  };
  std::vector<Row> rows;
  std::vector<AnsiString> reports;
  std::map<int, int> widths;
  int current = -1;

  int RowCount() const override { return static_cast<int>(rows.size()); }
  // The new row also becomes the current one, and its index is returned, so a caller can fill it
  // without a second lookup.
  int AppendRow() override {
    rows.emplace_back();
    return current = RowCount() - 1;
  }
  void DeleteAllRows() override {
    rows.clear();
    current = -1;
  }
  int CurrentRow() const override { return current; }
  void SelectRow(int row) override { current = row; }
  AnsiString CellText(int row, int column) const override {
    // A negative column is one the chosen layout does not have, as TMonitorColumns gives -1 for
    // it. Reads then yield nothing and writes are dropped, which lets the rows use one path for
    // every layout.
    if (column < 0) return "";
    // The checked access makes a wrong row index throw and fail the test, where plain indexing
    // would read past the vector.
    const auto& t = rows.at(static_cast<std::size_t>(row)).text;
    const auto it = t.find(column);
    return it == t.end() ? AnsiString() : it->second;
  }
  void SetCellText(int row, int column, const AnsiString& text) override {
    if (column >= 0) At(row).text[column] = text;
  }
  bool CellError(int row, int column) const override {
    if (column < 0) return false;
    const auto& e = rows.at(static_cast<std::size_t>(row)).error;
    const auto it = e.find(column);
    return it != e.end() && it->second;
  }
  void SetCellError(int row, int column, bool error) override {
    if (column >= 0) At(row).error[column] = error;
  }
  void SetCellEnabled(int row, int column, bool enabled) override {
    // Kept inverted, so that a cell nobody has switched off counts as enabled without an entry in
    // the map.
    if (column >= 0) At(row).disabled[column] = !enabled;
  }
  void SetRowKey(int row, const AnsiString& key) override { At(row).key = key; }
  std::int32_t RowId(int row) const override { return rows.at(static_cast<std::size_t>(row)).id; }
  void SetRowId(int row, std::int32_t id) override { At(row).id = id; }
  // The pointer is borrowed: the view hands back what was set and never deletes it. Whoever
  // releases the record must also clear it here, or the row keeps a dangling pointer.
  TMDBVarInfo* RowObject(int row) const override { return rows.at(static_cast<std::size_t>(row)).object; }
  void SetRowObject(int row, TMDBVarInfo* object) override { At(row).object = object; }
  int FindRowById(std::int32_t id) const override {
    // The first match wins. Searching for 0 would therefore find the first row without a
    // registered variable, not a particular one.
    for (int i = 0; i < RowCount(); ++i)
      if (rows[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
  }
  int ColumnWidth(int column) const override {
    const auto it = widths.find(column);
    return it == widths.end() ? 0 : it->second;
  }
  void ReportLoadFailure(const AnsiString& text) override { reports.push_back(text); }

private:
  Row& At(int row) { return rows.at(static_cast<std::size_t>(row)); }
};

// Writes land here; reads never complete, so a started cycle shows as one read.
class rml_Link : public IMdbLink {
public:
  struct Request {
    std::int32_t unit;
    std::uint16_t function;
    std::uint32_t start;
    std::uint16_t quantity;
  };
  std::vector<Request> writes, reads;
  int Open() override { return 0; }
  void Close() override {}
  int ConnectDevice(std::int32_t) override { return 0; }
  // The completion decides the kind of request: without one it counts as a write and succeeds at
  // once with 0, with one it counts as a read. The completion is never called.
  int Exec(std::int32_t unit, std::uint16_t function, std::uint32_t start, std::uint16_t quantity, const void*, int,
           TCommandComplete completion) override {
    if (!completion.thunk) {
      writes.push_back({unit, function, start, quantity});
      return 0;
    }
    reads.push_back({unit, function, start, quantity});
    // The size is taken after the push, so the first read returns -3, the second -4, and so on; no
    // two reads get the same number.
    return -2 - static_cast<int>(reads.size());
  }
};

// An aggregate, so a test may stop after the access and leave the last three texts empty. The
// order here differs from InsertVarItem's parameters; Fill does the mapping by name.
struct rml_Var {
  const char* addr;
  const char* type;
  const char* format;
  std::int32_t access;
  const char* desc = "";
  const char* remarks = "";
  const char* flags = "";
};

// Tests keep their TMonitorRows in a local, so it is destroyed before the view and the polling
// object it refers to, which are members of the fixture.
class RegisterMonitorRows : public ModelTest {
protected:
  TCustomXItem* resource = nullptr;
  TDataMonitorGroup* panel = nullptr;
  TMDBDataMonitor monitor;
  std::int32_t client = 0;
  rml_RowView view;

  void SetUp() override {
    ModelTest::SetUp();
    // The same 255 is given to AddClient below. The hook is set through a free function and would
    // outlast the fixture, hence its removal in TearDown.
    SetDeviceCommAddressHook([] { return 255; });
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->GetChild(0)->GetChild(0);
    resource->SetName("R1");
    // The resource has to carry its name before it is made current by that name; address lookups
    // go through the current resource's global variables.
    GetAppSupport()->SetCurrentResource("R1");
    TCustomXItem* m = resource->CreateChild("DataMonitor", kDataMonitorType, 0);
    LoadedItems().CreateDefaultChildren(m->Id, false, 0);
    panel = dynamic_cast<TDataMonitorGroup*>(m->GetChild(0));
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a null
    // panel.
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(monitor.AddClient(255, &client, {}, {}), 0);
  }

  void TearDown() override {
    SetDeviceCommAddressHook(nullptr);
    ModelTest::TearDown();
  }

  // Position -1 appends, so variable i is entry i of the list. Inserting may mark the panel as
  // modified; clearing the flag at the end means that a later true comes from the rows.
  void Fill(const std::vector<rml_Var>& vars) {
    for (const rml_Var& v : vars)
      panel->InsertVarItem(-1, v.desc, v.remarks, v.type, v.format, "", v.addr, v.flags, v.access);
    panel->Modified = false;
  }
  // Attach comes first because LoadRows needs the panel, the polling object and the client. Tests
  // that load a second time empty the view beforehand.
  std::unique_ptr<TMonitorRows> Load(int mode = 0) {
    auto rows = std::make_unique<TMonitorRows>(view, TMonitorColumns::ForMode(mode));
    rows->Attach(panel, &monitor, client);
    rows->LoadRows();
    return rows;
  }
  const TMonitorVarRec& Var(int i) const { return panel->settings.variables.at(static_cast<std::size_t>(i)); }
};

// The middle variable has no address and so no record, but it still needs a row. Were it skipped,
// row 2 would not exist and row 1 would stand for variable 2.
TEST_F(RegisterMonitorRows, EveryVariableGetsItsRowAndEditsReachTheirOwnVariable) {
  Fill({{"%MW0", "INT", "DEC [ +/- ]", 0}, {"", "INT", "HEXA", 0, "spare"}, {"%MW2", "INT", "DEC [ +/- ]", 0}});
  auto rows = Load();
  ASSERT_EQ(view.RowCount(), 3);
  EXPECT_EQ(view.RowId(1), 0);
  EXPECT_EQ(view.CellText(1, 1), "spare");
  EXPECT_EQ(view.CellText(1, 4), "HEXA");
  ASSERT_NE(view.RowId(2), 0);
  EXPECT_EQ(view.RowObject(2)->StartAddress, 2);
  EXPECT_FALSE(panel->Modified) << "loading leaves the panel alone";
  rows->FormatChosen(2, "HEXA");
  EXPECT_EQ(Var(2).format, "HEXA");
  EXPECT_EQ(view.RowObject(2)->FormatId, 4);
  // The neighbours are checked as well: an edit that landed one variable off, or copied a whole
  // record, would show up here.
  EXPECT_EQ(Var(1).format, "HEXA");
  EXPECT_EQ(Var(1).desc, "spare");
  EXPECT_EQ(Var(0).format, "DEC [ +/- ]");
  EXPECT_TRUE(panel->Modified);
}

// Modes 1 and 2 hide address, type and access, and mode 1 hides the format too. A store that read
// the missing cells as empty text would wipe those fields.
TEST_F(RegisterMonitorRows, ReducedLayoutStoresOnlyWhatItShows) {
  Fill({{"%MW0", "INT", "HEXA", 2, "a", "r0", "f0"},
        {"%MD4", "DINT", "DEC [ +/- ]", 1, "b", "r1", "f1"},
        {"%MX1.3", "BOOL", "BOOLEAN", 0, "c", "r2", ""}});
  // A copy, not a reference, since StoreRows rewrites the list it is compared with.
  const std::vector<TMonitorVarRec> before = panel->settings.variables;
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    view.DeleteAllRows();
    auto rows = Load(mode);
    ASSERT_EQ(view.RowCount(), 3);
    view.SetCellText(1, rows->Columns().Description, "edited");
    rows->StoreRows();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Var(i).addr, before[i].addr);
      EXPECT_EQ(Var(i).type, before[i].type);
      EXPECT_EQ(Var(i).format, before[i].format);
      EXPECT_EQ(Var(i).access, before[i].access);
      EXPECT_EQ(Var(i).flags, before[i].flags);
      EXPECT_EQ(Var(i).remarks, before[i].remarks);
      EXPECT_EQ(Var(i).desc, i == 1 ? "edited" : before[i].desc);
    }
    // Without this reset the second mode would start with "edited" already in variable 1 and would
    // pass even if its store did nothing.
    panel->settings.variables = before;
  }
}

TEST_F(RegisterMonitorRows, StoresKeepWhatTheRowCannotShow) {
  // An access the table does not name, flags, and a refused registration.
  Fill({{"%MW0", "INT", "DEC [ +/- ]", 7, "", "", "keep"}, {"%MB3", "INT", "HEXA", 1, "byte", "why", ""}});
  // Fill has no parameter for the value, so it is set directly in the record.
  panel->settings.variables[1].value = "12";
  auto rows = Load();
  // Access 7 has no name and shows as a question mark. That text cannot be turned back into 7, so
  // the store has to keep the number from the panel's variable.
  EXPECT_EQ(view.CellText(0, 5), "?");
  EXPECT_EQ(view.RowId(1), 0) << "byte addresses are refused";
  EXPECT_EQ(view.CellText(1, 1), "byte");
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(view.reports[0], "Fail in variable register [%MB3]");
  const std::vector<TMonitorVarRec> before = panel->settings.variables;
  rows->StoreRows();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Var(i).access, before[i].access);
    EXPECT_EQ(Var(i).flags, before[i].flags);
    EXPECT_EQ(Var(i).desc, before[i].desc);
    EXPECT_EQ(Var(i).remarks, before[i].remarks);
    EXPECT_EQ(Var(i).format, before[i].format);
    EXPECT_EQ(Var(i).value, before[i].value);
  }
}

// The panel has one variable and the view two rows: row 0 replaces variable 0, and row 1, with
// nothing at index 1, is added.
TEST_F(RegisterMonitorRows, StoreGrowsThePanelOnlyWhereItHasNoVariable) {
  Fill({{"%MW0", "INT", "DEC [ +/- ]", 0}});
  auto rows = Load();
  const int added = view.AppendRow();
  view.SetCellText(added, 0, "%MW9");
  rows->StoreRows();
  ASSERT_EQ(panel->VarCount(), 2);
  EXPECT_EQ(Var(1).addr, "%MW9");

  // A panel without a parent refuses replacements: no second copy either.
  TCustomXItem* parent = panel->Parent;
  // The row count and the variable count are equal here, so a refused replacement must not be
  // answered by an insertion, which would raise the count to 3 or 4.
  panel->Parent = nullptr;
  rows->StoreRows();
  EXPECT_EQ(panel->VarCount(), 2);
  panel->Parent = parent;

  // A page may outlive its panel for a moment: the store must not reach it.
  delete panel->DetachFromParent();
  // The panel is deleted, and the pointer is cleared so that nothing in the fixture reaches it.
  // The two calls below have no result to check; they pass by returning without touching the
  // panel.
  panel = nullptr;
  rows->StoreRows();
  rows->AddressEdited(0, "%MW1");
}

// AddressEdited gets the text from before the edit and reads the new one from the cell, so each
// step sets the cell first and then passes the old address.
TEST_F(RegisterMonitorRows, AddressEdits) {
  Fill({{"%MW0", "INT", "DEC [ +/- ]", 0, "d", "r"}, {"%MW1", "INT", "DEC [ +/- ]", 0}});
  auto rows = Load();
  const std::int32_t firstId = view.RowId(0);
  rows->AddressEdited(0, "%MW0");
  EXPECT_EQ(view.RowId(0), firstId) << "retyping the same address does nothing";

  // Typed in lower case, stored and shown in upper case. The D implies DINT, and the old
  // description "d" is dropped because it belonged to the former address.
  view.SetCellText(0, 0, "%md20");
  rows->AddressEdited(0, "%MW0");
  EXPECT_EQ(Var(0).addr, "%MD20");
  EXPECT_EQ(Var(0).type, "DINT");
  EXPECT_EQ(Var(0).desc, "");
  EXPECT_EQ(monitor.GetVar(client, firstId), nullptr) << "the old variable is released";
  ASSERT_NE(view.RowObject(0), nullptr);
  EXPECT_EQ(view.RowObject(0)->StartAddress, 20);
  EXPECT_EQ(view.CellText(0, 0), "%MD20");

  // A refused address leaves the row without any record: a later Obs. edit
  // or format choice must not reach the released one.
  view.SetCellText(0, 0, "%XX1");
  rows->AddressEdited(0, "%MD20");
  EXPECT_EQ(view.RowId(0), 0);
  EXPECT_EQ(view.RowObject(0), nullptr);
  view.SetCellText(0, 6, "note");
  rows->ObsEdited(0);
  rows->FormatChosen(0, "HEXA");
  EXPECT_EQ(Var(0).remarks, "note");

  view.SetCellText(1, 0, "");
  rows->AddressEdited(1, "%MW1");
  EXPECT_EQ(view.RowId(1), 0);
  EXPECT_EQ(Var(1).addr, "");
  EXPECT_EQ(Var(1).type, "");
  // Row 0 lost its record with the refused address and row 1 with the emptied one, so the client
  // holds no variable any more.
  ASSERT_EQ(monitor.FindClientInfo(client)->Count(), 0);
}

TEST_F(RegisterMonitorRows, InsertAndDeleteKeepThePanelInStep) {
  Fill({{"%MW0", "INT", "DEC [ +/- ]", 0}, {"%MW1", "INT", "DEC [ +/- ]", 0}});
  auto rows = Load();
  // Inserting at 1 puts an empty variable there and moves %MW1 to index 2; deleting index 0 then
  // brings it back to 1. The view is left untouched, as these calls are about the panel's list.
  rows->RowInserted(1);
  ASSERT_EQ(panel->VarCount(), 3);
  EXPECT_EQ(Var(1).addr, "");
  EXPECT_EQ(Var(2).addr, "%MW1");
  rows->RowDeleted(0);
  ASSERT_EQ(panel->VarCount(), 2);
  EXPECT_EQ(Var(1).addr, "%MW1");
}

TEST_F(RegisterMonitorRows, WritesGoThroughTheRowsOwnRecord) {
  Fill({{"%MW0", "INT", "DEC [ +/- ]", 0},
        {"%MW5", "INT", "DEC [ +/- ]", 1},
        {"%MW6", "INT", "DEC [ +/- ]", 1},
        {"%MW7", "INT", "DEC [ +/- ]", 4},
        {"%MB8", "INT", "DEC [ +/- ]", 1}});
  auto rows = Load();
  rml_Link link;
  monitor.SetModbusApi(&link);
  ASSERT_NE(view.RowId(1), 0);
  ASSERT_NE(view.RowId(1), view.RowId(2)) << "write-only variables have ids of their own";

  view.SetCellText(2, 2, "42");
  // The value written is the cell's text; the second argument is what the cell goes back to when
  // the write is refused for access, password or a missing record.
  EXPECT_EQ(rows->ValueEdited(2, ""), 0);
  ASSERT_EQ(link.writes.size(), 1u);
  EXPECT_EQ(link.writes[0].start, 6u);
  // Modbus function 16 writes multiple registers, and the start shows that row 2's own %MW6 was
  // addressed, not %MW5 of the other write-only row.
  EXPECT_EQ(link.writes[0].function, 16);

  // 300 nines are about 1e300 and still fit a double, whereas 1e400 does not. Both are far outside
  // an INT and must end in the same error, so neither range check alone is enough.
  const std::string manyDigits(300, '9');
  struct Case {
    int row;
    const char* text;
    int result;
    // Null means that the cell is not compared. In the checked 1e400 case the typed text stays in
    // the cell, unlike the refusals above it, which restore the old value.
    const char* cellAfter;
  } cases[] = {
      {0, "1", kMonitorNoWriteAccess, "old"},  // read only
      {3, "1", kMonitorNoWriteAccess, "old"},  // read once/write
      {4, "1", kMonitorNoRecord, "old"},       // never registered
      {1, "1e400", 35307, "1e400"},
      {1, manyDigits.c_str(), 35307, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    view.SetCellText(c.row, 2, c.text);
    EXPECT_EQ(rows->ValueEdited(c.row, "old"), c.result);
    if (c.cellAfter) {
      EXPECT_EQ(view.CellText(c.row, 2), c.cellAfter);
    }
  }
  // Still the single write from before the table: none of the five cases got as far as the link.
  EXPECT_EQ(link.writes.size(), 1u);
  EXPECT_EQ(view.CellText(4, 6), GetMessageText(kMonitorNoRecord));
  // Taken before the store, because the remarks cell now shows the refusal's message. The store
  // must notice that and leave the variable's own remarks alone.
  const AnsiString remarks = Var(4).remarks;
  rows->StoreRows();
  EXPECT_EQ(Var(4).remarks, remarks) << "the refusal is no remark";
  rows->ClearErrorMarks();
  EXPECT_EQ(view.CellText(4, 6), remarks);
  // The link is a local and the polling object outlives it, so the pointer is taken back before
  // the link goes out of scope.
  monitor.SetModbusApi(nullptr);
}

TEST_F(RegisterMonitorRows, WritePasswordAsksUntilItMatches) {
  Fill({{"%MW5", "INT", "DEC [ +/- ]", 2}});
  auto rows = Load();
  rml_Link link;
  monitor.SetModbusApi(&link);
  view.SetCellText(0, 2, "7");
  EXPECT_EQ(rows->ValueEdited(0, ""), 0);
  EXPECT_EQ(services.EntryDialogs, 0) << "no password, no dialog";

  panel->SetWritePassword("secret");
  // The panel starts out locked, so the next write has to ask.
  panel->write_unlocked = 0;
  services.Entries = {"wrong", "secret"};
  view.SetCellText(0, 2, "8");
  // One prompt per attempt: "wrong" uses up the first entry, the cell falls back to "7" and
  // nothing is sent. The next edit asks again and takes "secret".
  EXPECT_EQ(rows->ValueEdited(0, "7"), 35133);
  EXPECT_EQ(view.CellText(0, 2), "7");
  EXPECT_EQ(link.writes.size(), 1u);
  view.SetCellText(0, 2, "9");
  EXPECT_EQ(rows->ValueEdited(0, "7"), 0);
  EXPECT_EQ(link.writes.size(), 2u);
  view.SetCellText(0, 2, "10");
  EXPECT_EQ(rows->ValueEdited(0, "9"), 0);
  EXPECT_EQ(services.EntryDialogs, 2) << "unlocked stays unlocked";
  monitor.SetModbusApi(nullptr);
}

TEST_F(RegisterMonitorRows, APageGoneWhileThePasswordIsAskedWritesNothing) {
  Fill({{"%MW5", "INT", "DEC [ +/- ]", 2}});
  auto rows = Load();
  rml_Link link;
  monitor.SetModbusApi(&link);
  panel->SetWritePassword("secret");
  panel->write_unlocked = 0;
  services.Entries = {"secret"};
  // The prompt lets messages run: the page closes, its client and records go.
  services.WhileEntryDialog = [&] {
    monitor.ReleaseClient(client);
    rows->Detach();
  };
  view.SetCellText(0, 2, "8");
  // A detached page is not an error for the caller: the result is 0 although nothing was written,
  // which is why the link's list is checked too.
  EXPECT_EQ(rows->ValueEdited(0, "7"), 0);
  EXPECT_TRUE(link.writes.empty());
  // Nothing more reaches the polling object from these rows.
  services.WhileEntryDialog = nullptr;
  EXPECT_EQ(rows->ValueEdited(0, "7"), 0);
  // The direct call skips the password step, so it needs the check for a detached page itself.
  EXPECT_EQ(rows->WriteValue(0, "7"), 0);
  EXPECT_TRUE(link.writes.empty());
  monitor.SetModbusApi(nullptr);
}

TEST_F(RegisterMonitorRows, ValueReportsAndReadErrors) {
  Fill({{"%MW0:3", "INT", "DEC [ +/- ]", 0, "", "my note"}});
  auto rows = Load();
  const std::int32_t id = view.RowId(0);
  rows->ShowVarValue(id, 0, "1, 2, 3");
  EXPECT_EQ(view.CellText(0, 2), "1, 2, 3");
  // Two failures in a row: the last good value stays with a single mark behind it, "1, 2, 3 ?",
  // and the first failure's message is kept.
  rows->ShowVarValue(id, 20385, "");
  rows->ShowVarValue(id, 35292, "");
  EXPECT_EQ(view.CellText(0, 2), "1, 2, 3 ?");
  EXPECT_EQ(view.CellText(0, 6), GetMessageText(20385));
  EXPECT_TRUE(view.CellError(0, 6));
  rows->StoreRows();
  EXPECT_EQ(Var(0).remarks, "my note") << "an error on show is no remark";
  // A good value ends the error state: the marks go and the variable's remarks return to the cell.
  rows->ShowVarValue(id, 0, "4, 5, 6");
  EXPECT_EQ(view.CellText(0, 6), "my note");
  EXPECT_FALSE(view.CellError(0, 2));
  rows->ShowVarValue(id, 20385, "");
  // Clearing without a new value empties the value cell, since the marked text is out of date, and
  // brings the remarks back.
  rows->ClearErrorMarks();
  EXPECT_EQ(view.CellText(0, 2), "");
  EXPECT_EQ(view.CellText(0, 6), "my note");
  rows->ShowVarValue(12345678, 0, "x");  // no such row: nothing
}

TEST_F(RegisterMonitorRows, TypeAndAccessChoices) {
  Fill({{"%MD4", "DINT", "HEXA", 0}});
  auto rows = Load();
  // Choosing a type also resets the format to that type's default, so HEXA gives way to the
  // unsigned decimal format. Variable and polling record have to change together.
  rows->TypeChosen(0, "UDINT");
  EXPECT_EQ(Var(0).type, "UDINT");
  EXPECT_EQ(Var(0).format, "DEC [ + ]");
  EXPECT_EQ(view.RowObject(0)->FormatId, 3);
  // The choice must arrive in three places: the panel's variable, the record and the cell's
  // caption.
  rows->AccessChosen(0, amWrite);
  EXPECT_EQ(Var(0).access, amWrite);
  EXPECT_EQ(view.RowObject(0)->Access, amWrite);
  EXPECT_EQ(view.CellText(0, 5), "Write");
}

TEST_F(RegisterMonitorRows, ColumnWidthsFollowTheLayout) {
  Fill({{"%MW0", "INT", "DEC [ +/- ]", 0}});
  // Eight different numbers, so a width stored in the wrong field is visible. The sixth and
  // seventh, 16 and 17, belong to address and flags, which mode 1 must leave as they are.
  panel->SetColumnWidths(11, 12, 13, 14, 15, 16, 17, 18);
  {
    auto rows = Load(1);
    // In mode 1 the columns 0, 1 and 2 are description, value and remarks.
    view.widths = {{0, 201}, {1, 202}, {2, 203}};
    panel->Modified = false;
    EXPECT_TRUE(rows->ColumnResized());
    const TMonitorPanelRec& s = panel->settings;
    EXPECT_EQ(s.cdim_desc, 201);
    EXPECT_EQ(s.cdim_value, 202);
    EXPECT_EQ(s.cdim_remarks, 203);
    EXPECT_EQ(s.cdim_addr, 16);
    EXPECT_EQ(s.cdim_flags, 17);
    panel->Modified = false;
    // The second call finds the same widths in the settings, so it reports no change and does not
    // mark the panel as modified.
    EXPECT_FALSE(rows->ColumnResized()) << "unchanged widths store nothing";
    EXPECT_FALSE(panel->Modified);
  }
  view.DeleteAllRows();
  auto rows = Load(0);
  view.widths = {{0, 100}, {1, 101}, {2, 102}, {3, 103}, {4, 104}, {5, 105}, {6, 106}};
  EXPECT_TRUE(rows->ColumnResized());
  const TMonitorPanelRec& s = panel->settings;
  EXPECT_EQ(s.cdim_addr, 100);
  EXPECT_EQ(s.cdim_desc, 101);
  EXPECT_EQ(s.cdim_value, 102);
  EXPECT_EQ(s.cdim_type, 103);
  EXPECT_EQ(s.cdim_format, 104);
  EXPECT_EQ(s.cdim_access, 105);
  EXPECT_EQ(s.cdim_remarks, 106);
  // No layout has a flags column; the full one is expected to store the address column's width
  // here as well.
  EXPECT_EQ(s.cdim_flags, 100);
}

TEST_F(RegisterMonitorRows, PanelWithoutVariablesOrGroup) {
  auto rows = Load();
  EXPECT_EQ(view.RowCount(), 0);
  // Never attached, so there is no panel at all. The calls have to return without effect, and
  // ColumnResized has to report no change.
  TMonitorRows none(view, TMonitorColumns::ForMode(0));
  none.LoadRows();
  none.StoreRows();
  EXPECT_FALSE(none.ColumnResized());
}

// ---- tables ----

class RegisterMonitorResolve : public ModelTest {};

TEST_F(RegisterMonitorResolve, AddressesImplyTypeAndFormat) {
  // The size letter decides: X gives BOOL, W and B give INT, D gives DINT, L gives LINT. Without a
  // size letter the type stays empty and the format is DEFAULT. %MB3 gets a type here even though
  // registering a byte address is refused.
  struct Case {
    const char* text;
    const char* type;
    const char* format;
  } cases[] = {
      {"%MX0.1", "BOOL", "BOOLEAN"}, {"%QD4", "DINT", "DEC [ +/- ]"}, {"%IL8", "LINT", "DEC [ +/- ]"},
      {"%MW3", "INT", "DEC [ +/- ]"}, {"%MB3", "INT", "DEC [ +/- ]"}, {"", "", "DEFAULT"},
      {"%M", "", "DEFAULT"},          {"%", "", "DEFAULT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Name, description and access start with leftovers, so the test sees that ResolveAddress
    // overwrites them even when it finds nothing. The result is 0 in that case too.
    AnsiString name = "x", format, type, desc = "x";
    std::int32_t access = 9;
    EXPECT_EQ(ResolveAddress(c.text, name, access, format, type, desc), 0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(name, "");
    EXPECT_EQ(desc, "");
    EXPECT_EQ(access, 0);
  }
}

TEST_F(RegisterMonitorResolve, GlobalVariablesOfTheResourceWin) {
  TCustomXItem* project = NewRoot(10000, "P");
  project->GetChild(0)->GetChild(0)->SetName("R1");
  GetAppSupport()->SetCurrentResource("R1");
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(globals && globals->Vars);
  // Its address is empty, which makes it the one a careless comparison would return for an empty
  // text at the end of this test.
  globals->Vars->AddVar("NoAddress", "", "", 0, 0, 3, "", "", "");
  // The address is in lower case and is looked up in upper case. The variable's declared type wins
  // over the letter: DINT, where %MW10 alone would imply INT.
  globals->Vars->AddVar("Speed", "Motor speed", "%mw10", 0, 0, 4, "", "", "");
  globals->Vars->AddVar("Recipe", "", "%MW20", 0, 0, kUserTypeCode, "TRecipe", "", "");
  AnsiString name, format, type, desc;
  std::int32_t access = 0;
  ResolveAddress("%MW10", name, access, format, type, desc);
  EXPECT_EQ(name, "Speed");
  EXPECT_EQ(desc, "Motor speed");
  EXPECT_EQ(type, "DINT");
  EXPECT_EQ(format, "DEC [ +/- ]");
  // The output variables still hold Speed's results, so an empty type proves that a user type
  // clears the DINT left there.
  ResolveAddress("%MW20", name, access, format, type, desc);
  EXPECT_EQ(name, "Recipe");
  EXPECT_EQ(type, "");
  EXPECT_EQ(format, "DEFAULT");
  ResolveAddress("", name, access, format, type, desc);
  EXPECT_EQ(name, "") << "an empty text matches no global";
}

TEST_F(RegisterMonitorResolve, MenusCaptionsAndLayouts) {
  const std::map<int, std::vector<AnsiString>> compatible = {
      {3, {"UINT", "WORD"}},
      {1, {}},
      {12, {"LINT", "ULINT", "LREAL", "DATE", "TOD", "DT", "LWORD"}},
      {0, {}},
      {kUserTypeCode, {}},
  };
  for (const auto& [code, names] : compatible) EXPECT_EQ(CompatibleTypeNames(code), names) << code;

  EXPECT_EQ(TypeChoiceFormatId("INT"), 2);
  EXPECT_EQ(TMDBDataMonitor::GetFormatName(TypeChoiceFormatId("INT")), "DEC [ +/- ]");
  EXPECT_EQ(TypeChoiceFormatId("DINT"), 2);
  // A name that is no known type falls back to format 0.
  EXPECT_EQ(TypeChoiceFormatId("Tipo"), 0);

  const auto& formats = MonitorFormatMenuIds();
  ASSERT_EQ(formats.size(), 14u);
  // Menu position and format id are different numbers: TIME is at position 10 but has id 11, so a
  // menu choice has to go through this table.
  EXPECT_EQ(TMDBDataMonitor::GetFormatName(formats[10]), "TIME");
  EXPECT_EQ(TMDBDataMonitor::GetFormatId("TIME"), 11);
  EXPECT_EQ(TMDBDataMonitor::GetFormatName(formats[11]), "DATE");
  EXPECT_EQ(TMDBDataMonitor::GetFormatName(formats[12]), "HORA");
  EXPECT_EQ(MonitorAccessMenuIds(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(TMDBDataMonitor::GetAccessId(StripAccelerators("&Write")), 1);
  // Every ampersand goes, the doubled one included; no literal ampersand is left behind.
  EXPECT_EQ(StripAccelerators("&D&&T"), "DT");

  // The counters are padded to four places after a blank. A longer number such as 12345 is not cut
  // but widens the caption.
  EXPECT_EQ(MonitorCounterCaption(0, 0), "Obs. [Ok:    0,   Nok:    0]");
  EXPECT_EQ(MonitorCounterCaption(12345, 7), "Obs. [Ok: 12345,   Nok:    7]");

  // -1 marks a column the layout lacks. The unknown modes 7 and -1 fall back to the full layout of
  // mode 0.
  struct Layout {
    int mode, address, description, value, type, format, access, obs, count;
  } layouts[] = {
      {0, 0, 1, 2, 3, 4, 5, 6, 7},      {1, -1, 0, 1, -1, -1, -1, 2, 3}, {2, -1, 0, 1, -1, 2, -1, 3, 4},
      {7, 0, 1, 2, 3, 4, 5, 6, 7},      {-1, 0, 1, 2, 3, 4, 5, 6, 7},
  };
  for (const Layout& l : layouts) {
    const TMonitorColumns c = TMonitorColumns::ForMode(l.mode);
    EXPECT_EQ((std::vector<int>{c.Address, c.Description, c.Value, c.Type, c.Format, c.Access, c.Obs, c.Count}),
              (std::vector<int>{l.address, l.description, l.value, l.type, l.format, l.access, l.obs, l.count}))
        << l.mode;
  }
}

// ---- the shared polling object ----

TEST(RegisterMonitorPolling, OneObjectAndClientAddresses) {
  TVarsMonitor* first = GetVarsMonitor();
  EXPECT_EQ(GetVarsMonitor(), first);
  // ExistingVarsMonitor reports the shared object but does not create one, as the null after
  // FreeVarsMonitor shows.
  EXPECT_EQ(ExistingVarsMonitor(), first);
  FreeVarsMonitor();
  EXPECT_EQ(ExistingVarsMonitor(), nullptr);

  // A separate object for the rest of the test, so that its link and client do not touch the
  // shared one.
  TVarsMonitor monitor;
  auto link = std::make_unique<rml_Link>();
  // SetLink takes over ownership, so the raw pointer is fetched before the move and is used only
  // while the monitor lives.
  rml_Link* wire = link.get();
  monitor.SetLink(std::move(link));
  std::int32_t client = 0;
  // Address 0 stands for a client without a device. The steps below enable everything else, so the
  // missing address is the one thing that holds polling back.
  ASSERT_EQ(monitor.AddClient(0, &client, {}, {}), 0);
  std::int32_t var = 0;
  ASSERT_EQ(monitor.AddVar(client, "%MW0", 3, 2, 0, 0, &var), 0);
  monitor.SetClientEnabled(client, true);
  ASSERT_EQ(monitor.SetClientActive(client, true), 0);
  ASSERT_EQ(monitor.SetVarPolled(client, var, true), 0);
  // Pending messages are run before the check, so a cycle started from a message would be seen as
  // well.
  ProcessMessages();
  EXPECT_TRUE(wire->reads.empty()) << "no address, no cycle";

  // Both values park the client, and a negative one is stored as 0.
  for (int parked : {0, -1}) {
    monitor.SetClientAddress(client, parked);
    EXPECT_EQ(monitor.FindClient(client)->GetDeviceAddress(), 0);
  }
  ProcessMessages();
  EXPECT_TRUE(wire->reads.empty());
  monitor.SetClientAddress(client + 1000, 9);  // no such client
  // The read is expected right after this call, with no messages run in between: setting a real
  // address starts the cycle itself.
  monitor.SetClientAddress(client, 255);
  ASSERT_EQ(wire->reads.size(), 1u);
  EXPECT_EQ(wire->reads[0].unit, 255);
  EXPECT_EQ(wire->reads[0].function, 3);
}

}  // namespace
