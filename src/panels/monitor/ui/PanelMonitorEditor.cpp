/*
 * Turns what the user does in one page's register grid into changes of the panel's rows, and
 * passes the page's monitoring switches to the polling object. Edits, menu picks and commands
 * arrive as callbacks and go to the row rules in FRows, which reach the same grid through the row
 * view defined here. Both sides share the base grid's HasRows, CurrentNode and CurrentRowIndex, so
 * these must agree after every row change. Calls that may let messages run are guarded: when one
 * reports that the editor is gone, no member may be touched any more.
 */
#include "panels/monitor/ui/PanelMonitorEditor.h"

#include "comm/device/VarsMonitor.h"
#include "compiler/iec/IECDataDef.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "panels/monitor/RegisterRows.h"
#include "project/DataMonitor.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/DeferredRelease.h"
#include "vcl/Menus.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// What RegisterRowVariable returns for an empty address, whatever the row rules answered.
constexpr int kNotFound = 35304;
// The monitor grids' option set: root shown, no grid lines, the header's
// column menu, edit on click with one row to type into, full-row single
// selection, sorting switched on and off again, tick images, column 0 made
// read-only and editable again, striped rows, images on top-level rows only,
// the scroll position restored after the first paint.
constexpr GridEditorOptions kMonitorGridOptions = 0x32A7959;
constexpr int kRowHeight = 20;

// Commands of the register monitor page, by their row in its table.
enum : int { cmdAddVar = 1, cmdAddView = 6, cmdDeleteView = 3, cmdDeleteVar = 4, cmdMoveDown = 7, cmdMoveUp = 8 };

}  // namespace

// The grid's cells as the row rules see them: rows by position, the empty
// start row not counted.
class TPanelMonitorRowView : public TMonitorRowView {
 public:
  explicit TPanelMonitorRowView(TPanelMonitorEditor& grid) : g(grid) {}

  // Null for an index outside the rows: with two rows, 0 and 1 give a node and 2 gives none. The
  // start row is in the tree while HasRows is false, so the root count alone would wrongly offer
  // it.
  PVirtualNode Node(int row) const {
    if (!g.HasRows || row < 0 || row >= static_cast<int>(g.tvlGrid->RootNodeCount())) return nullptr;
    return g.tvlGrid->RootChild(static_cast<unsigned>(row));
  }
  int RowCount() const override { return g.HasRows ? static_cast<int>(g.tvlGrid->RootNodeCount()) : 0; }
  int AppendRow() override {
    // After the last row, wherever the current row is.
    if (g.HasRows && g.tvlGrid->RootNodeCount() > 0)
      g.SetCurrentRow(g.tvlGrid->RootChild(g.tvlGrid->RootNodeCount() - 1));
    g.AddRow(nullptr, 0);
    // A load selects its row once at the end; focusing each one only costs.
    if (!g.Loading) g.FocusCell(g.CurrentNode, g.AddressColumn);
    // The new row is taken to be the current one after AddRow; -1 tells the caller that there is
    // none.
    return g.CurrentNode ? g.CurrentRowIndex : -1;
  }
  void DeleteAllRows() override {
    // Dropping the nodes leaves CurrentNode pointing at a freed one, so the current row, its index
    // and the count are reset by hand together with it.
    g.tvlGrid->SetRootNodeCount(0);
    g.HasRows = false;
    g.CurrentNode = nullptr;
    g.CurrentRowIndex = -1;
    g.RowCount = 0;
  }
  // The start row can be current without counting as a row, hence both tests.
  int CurrentRow() const override { return g.HasRows && g.CurrentNode ? g.CurrentRowIndex : -1; }
  void SelectRow(int row) override {
    if (Node(row)) g.SelectRowByIndex(row);
  }
  AnsiString CellText(int row, int column) const override { return g.GetCellText(column, Node(row)); }
  void SetCellText(int row, int column, const AnsiString& text) override { g.SetCellText(column, Node(row), text); }
  // A column the layout lacks (-1) or a row outside the grid counts as having no error.
  bool CellError(int row, int column) const override {
    PVirtualNode n = Node(row);
    return n && column >= 0 && g.IsCellInError(column, n);
  }
  void SetCellError(int row, int column, bool error) override { g.SetCellError(column, Node(row), error); }
  void SetCellEnabled(int row, int column, bool enabled) override { g.SetCellEditable(column, Node(row), enabled); }
  void SetRowKey(int row, const AnsiString& key) override { g.SetRowKey(Node(row), key); }
  // 0 marks a row without a variable, as PasteVarRow sets it, and is also the answer for an index
  // outside the rows.
  std::int32_t RowId(int row) const override {
    PVirtualNode n = Node(row);
    return n ? g.GetRowId(n) : 0;
  }
  void SetRowId(int row, std::int32_t id) override { g.SetRowId(Node(row), id); }
  TMDBVarInfo* RowObject(int row) const override { return static_cast<TMDBVarInfo*>(g.GetRowObject(Node(row))); }
  void SetRowObject(int row, TMDBVarInfo* object) override { g.SetRowObject(Node(row), object); }
  // The node's index among its siblings is the row number, since the rows are top-level nodes.
  int FindRowById(std::int32_t id) const override {
    if (!g.HasRows) return -1;
    PVirtualNode n = g.FindRowById(id);
    return n ? static_cast<int>(n->Index) : -1;
  }
  int ColumnWidth(int column) const override { return column < 0 ? 0 : g.GetColumnWidth(column); }
  void ReportLoadFailure(const AnsiString& text) override { AppItemServices().ReportText(text, true); }

 private:
  // The editor owns this view through FView, so the reference stays valid as long as the view is
  // in use.
  TPanelMonitorEditor& g;
};

// ---- construction --------------------------------------------------------------------

TPanelMonitorEditor::TPanelMonitorEditor(TTabSheet* tab, TCustomViewer* viewer, void* host, int, int panelId,
                                         int clientId)
    // The grid's own command table stays off the page's viewer: the page's
    // nine commands are the only ones it shows.
    : TfrCustomGridEditor(tab, nullptr, host, panelId, nullptr, kRowHeight),
      ClientId(clientId),
      Tab(tab),
      FAlive(std::make_shared<bool>(true)) {
  Viewer = viewer;
  TCustomXItem* item = FindItemById(panelId);
  // The type is checked before the cast. With any other item, or none, Group stays null: the page
  // then takes layout 0 with default widths and loads no rows.
  Group = item && item->TypeId == kMonitorPanelType ? static_cast<TDataMonitorGroup*>(item) : nullptr;
  if (tab) SetParent(tab);
  SetAlign(alClient);
  SetName("watch_editor_" + (tab ? tab->Name() : AnsiString()));
  tvlGrid->Font.Size = 10;

  // Reduced layouts belong to imported monitors; a project's pages show every column.
  const TMonitorColumns columns =
      TMonitorColumns::ForMode(TDataMonitor::GetInstance() && Group ? Group->settings.user_mode : 0);
  Layout = columns.Mode;
  AddressColumn = columns.Address;
  DescriptionColumn = columns.Description;
  ValueColumn = columns.Value;
  TypeColumn = columns.Type;
  FormatColumn = columns.Format;
  AccessColumn = columns.Access;
  ObsColumn = columns.Obs;
  // Each column number with the message id of its caption; a column the layout lacks has the
  // number -1 and is dropped below.
  std::vector<std::pair<int, int>> captions = {{AddressColumn, 39056}, {DescriptionColumn, 39055},
                                               {ValueColumn, 39054},   {TypeColumn, 39052},
                                               {FormatColumn, 39053},  {AccessColumn, 39057},
                                               {ObsColumn, 39051}};
  captions.erase(std::remove_if(captions.begin(), captions.end(), [](const auto& c) { return c.first < 0; }),
                 captions.end());
  // AddColumn appends, so the captions must go in by ascending number for a column's place in the
  // header to equal its number. This also needs the remaining numbers to run from 0 without a gap.
  std::sort(captions.begin(), captions.end());
  for (const auto& c : captions) AddColumn(GetMessageText(c.second));
  // Must follow the AddColumn calls: SetColumnEditable ignores a column the header does not have
  // yet.
  ApplyColumnLayout();
  SetEditorOptions(kMonitorGridOptions);

  tvlGrid->OnEdited = [this](TVirtualStringTree*, PVirtualNode n, TColumnIndex c) { OnGridEdited(n, c); };
  tvlGrid->OnColumnClick = [this](TVirtualStringTree*, TColumnIndex c, TShiftState) { OnGridColumnClick(c); };
  OwnerCallback = [this](int event, int row) { OnGridEvent(event, row); };

  // The row rules keep working on the view, so it is created first. Attach hands them the panel,
  // the polling object and the client, and has to come before LoadRows at the end.
  FView = std::make_unique<TPanelMonitorRowView>(*this);
  FRows = std::make_unique<TMonitorRows>(*FView, columns);
  FRows->Attach(Group, GetVarsMonitor(), ClientId);

  // Column 0 is a data column here (no row numbers): selecting a row shows
  // the grid from its left edge.
  FirstDataColumn = 0;
  HasRows = false;
  SelectRowByIndex(0);
  CurrentColumn = AddressColumn;
  Initialize();
  LoadRows();
}

TPanelMonitorEditor::~TPanelMonitorEditor() {
  *FAlive = false;
  // Dropping the only shared owner expires the weak pointers held by a Pumping or OnGridEdited
  // call still on the stack; that is how they learn the editor is gone. A shared copy kept
  // elsewhere would defeat this.
  FAlive.reset();
}

// Runs a call that may let messages run and tells whether the editor still exists afterwards. The
// weak pointer is a local, so the check itself touches no member. On false the caller must return
// at once without using any member.
template <class F>
bool TPanelMonitorEditor::Pumping(F&& call) {
  std::weak_ptr<bool> alive = FAlive;
  {
    // The inner block closes this scope before the check, so the answer also covers an editor that
    // goes away as the scope ends.
    TReleaseScope scope;
    call();
  }
  return !alive.expired();
}

void TPanelMonitorEditor::ClientReleased() {
  if (FRows) FRows->Detach();
}

// Also false for a page without a tab or page control, so SetMonitoring and RefreshOnce leave its
// client alone.
bool TPanelMonitorEditor::IsFrontPage() const {
  return Tab && Tab->PageControl() && Tab->PageControl()->ActivePage() == Tab;
}

// ---- the page's client ----------------------------------------------------------------

bool TPanelMonitorEditor::EnableClient(bool on) {
  // False means only that the editor is gone. A switch the polling object refuses (non-zero
  // result) still returns true, just without a read.
  TVarsMonitor* monitor = GetVarsMonitor();
  int result = 0;
  if (!Pumping([&] { result = monitor->SetClientActive(ClientId, on); })) return false;
  // Reads at once after switching on, so that the values need not wait for the next interval. The
  // read may let messages run as well and gets its own check.
  if (result == 0 && on && !Pumping([&] { monitor->ReadNow(ClientId); })) return false;
  return true;
}

// With auto refresh on, the regular cycles keep the page up to date, so the single read is for
// panels that have it off. True says that the editor still exists, not that anything was read.
bool TPanelMonitorEditor::RefreshOnce() {
  if (!IsFrontPage() || !Group || Group->settings.auto_refresh != 0) return true;
  return EnableClient(true);
}

bool TPanelMonitorEditor::SetMonitoring(bool on) {
  if (!IsFrontPage()) return true;
  TVarsMonitor* monitor = GetVarsMonitor();
  if (!Pumping([&] { monitor->SetClientActive(ClientId, on); })) return false;
  // A panel with auto refresh off has its client made active but not enabled; ApplyAutoRefresh can
  // enable it later.
  if (Group && Group->settings.auto_refresh != 0 && !Pumping([&] { monitor->SetClientEnabled(ClientId, on); }))
    return false;
  if (!on) {
    if (!EnableClient(false)) return false;
    // Touches the grid, so it comes after the last check that the editor still exists.
    ClearErrorMarks();
  }
  return true;
}

// The interval change is not treated as letting messages run, so the result is true in every case,
// unlike the two methods below.
bool TPanelMonitorEditor::ApplyRefreshTime(int ms) {
  GetVarsMonitor()->SetClientInterval(ClientId, ms);
  return true;
}

bool TPanelMonitorEditor::ApplyAutoRefresh(bool on) {
  TVarsMonitor* monitor = GetVarsMonitor();
  return Pumping([&] { monitor->SetClientEnabled(ClientId, on); });
}

bool TPanelMonitorEditor::ApplyCommAddress(int address) {
  TVarsMonitor* monitor = GetVarsMonitor();
  return Pumping([&] { monitor->SetClientAddress(ClientId, address); });
}

// The counters are shown in the Obs. column's header; a layout without that column does not show
// them.
void TPanelMonitorEditor::ShowCounters(int ok, int nok) {
  if (ObsColumn >= 0) SetColumnCaption(ObsColumn, MonitorCounterCaption(ok, nok));
}

void TPanelMonitorEditor::DeleteCurrentVar() {
  EndEditMode();
  if (!HasRows || !CurrentNode) return;
  // Kept because the deletion changes the current row, while RowDeleted needs the old position.
  // Deleting row 2 of five unlinks row 2, removes it and reports 2, although the former row 3 now
  // stands there. Unlinking comes first because it needs the row still in the grid.
  const int row = CurrentRowIndex;
  FRows->UnlinkRowVariable(row);
  DeleteCurrentRow();
  if (!FRows->Loading()) {
    FRows->RowDeleted(row);
    UpdateCommands(true);
  }
  InvalidateGrid();
  FocusCell(CurrentNode, AddressColumn);
}

// ---- columns ----------------------------------------------------------------------------

void TPanelMonitorEditor::ApplyColumnLayout() {
  struct Kind {
    int column;
    std::int32_t width, fallback;
    bool editable;
  };
  // GetColumnWidths overwrites these by reference; without a panel the defaults stay. The flags
  // width is fetched only because the call returns it, as no column here uses it.
  std::int32_t desc = 300, remarks = 200, type = 100, format = 100, value = 150, addr = 100, flags = 100,
               access = 100;
  if (Group) Group->GetColumnWidths(desc, remarks, type, format, value, addr, flags, access);
  // Type, Format and Access are not editable as text because their values are picked from menus.
  const Kind kinds[] = {{DescriptionColumn, desc, 300, true}, {ValueColumn, value, 150, true},
                        {TypeColumn, type, 100, false},       {FormatColumn, format, 100, false},
                        {AddressColumn, addr, 100, true},     {ObsColumn, remarks, 200, true},
                        {AccessColumn, access, 100, false}};
  // Example: a description width of 0 or 10001 becomes 300, while 10000 is kept.
  for (const Kind& k : kinds) {
    if (k.column < 0) continue;
    // A stored width no header can show (a damaged file) gets the kind's default.
    SetColumnWidth(k.column, k.width > 0 && k.width <= 10000 ? k.width : k.fallback);
    SetColumnEditable(k.column, k.editable);
  }
}

// Ignores a column the header does not have, so callers may pass the -1 of a reduced layout.
void TPanelMonitorEditor::SetColumnEditable(int column, bool editable) {
  if (column < 0 || column >= tvlGrid->Header.Columns.Count()) return;
  TfrCustomGridEditor::SetColumnEditable(column, editable);
}

// FRows is still null while the constructor lays out the columns, so widths just taken from the
// panel are not reported back as a resize.
void TPanelMonitorEditor::ColumnResized(int) {
  if (!Group || !FRows) return;
  FRows->ColumnResized();
}

// ---- rows and variables -----------------------------------------------------------------

void TPanelMonitorEditor::LoadRows() {
  if (!Group || !FRows) return;
  Loading = true;
  FRows->LoadRows();
  Loading = false;
  // An empty panel still offers its one row to type into.
  if (!HasRows && tvlGrid->RootNodeCount() == 0) tvlGrid->SetRootNodeCount(1);
}

// An empty address with addRow adds no blank row. Without addRow it still goes to the row rules,
// so that they can deal with the current row's cleared address. After AppendRow the new row is the
// current one, which is why both cases use CurrentRowIndex.
int TPanelMonitorEditor::RegisterRowVariable(const AnsiString& address, bool addRow) {
  if (address.empty()) {
    if (!addRow) FRows->RegisterRowVariable(CurrentRowIndex, address);
    return kNotFound;
  }
  if (addRow) FView->AppendRow();
  return FRows->RegisterRowVariable(CurrentRowIndex, address);
}

// The grid speaks of nodes and the row rules of positions; this and the next two methods translate
// between them.
int TPanelMonitorEditor::FillRowFromGroup(PVirtualNode row, void* var) {
  return FRows->FillRowFromGroup(GetRowIndex(row, true), static_cast<TMDBVarInfo*>(var));
}

int TPanelMonitorEditor::SetRowPolling(PVirtualNode row, bool on) {
  return FRows->SetRowPolling(GetRowIndex(row, true), on);
}

int TPanelMonitorEditor::UnlinkRowVariable(PVirtualNode row) {
  return FRows->UnlinkRowVariable(GetRowIndex(row, true));
}

int TPanelMonitorEditor::StoreRowAddress(int index, const AnsiString& address) {
  return FRows->StoreRowAddress(index, address);
}

void TPanelMonitorEditor::StoreRows() { FRows->StoreRows(); }

void TPanelMonitorEditor::ShowVarValue(int status, int varId, const AnsiString& text) {
  // A value whose variable has no row here is dropped without a repaint.
  if (!FRows || FView->FindRowById(varId) < 0) return;
  // The row rules take the variable id before the status, the reverse of this method's order. Both
  // are integers, so the compiler would not notice a swap.
  FRows->ShowVarValue(varId, status, text);
  InvalidateGrid();
}

void TPanelMonitorEditor::ClearErrorMarks() {
  FRows->ClearErrorMarks();
  InvalidateGrid();
}

// Event 0 is a new row, 2 a pasted one, 3 and 4 a row moved up or down, 6 a finished cell edit,
// and 8 only refreshes the commands. This class raises 2, 3 and 4 itself after changing the grid.
void TPanelMonitorEditor::OnGridEvent(int event, int rowIndex) {
  switch (event) {
    case 0:
      // Rows that appear during a load come from the panel already; reporting them would enter
      // them a second time.
      if (FRows->Loading()) return;
      FRows->RowInserted(rowIndex);
      UpdateCommands(true);
      break;
    case 2:
    case 3:
    case 4:
      FRows->StoreRows();
      UpdateCommands(true);
      break;
    case 6: {
      if (CurrentRowIndex < 0 || !HasRows) return;
      PVirtualNode row = CurrentNode;
      // The column being edited wins over the current one, which may have moved on: an edit in
      // column 0 ended by a click into column 2 is still an edit of column 0.
      const int column = FEditColumn >= 0 ? FEditColumn : CurrentColumn;
      if (column < 0) return;
      // Type, Format and Access have no branch here, since their menu handlers apply the choice.
      if (column == AddressColumn) EditAddress(row);
      else if (column == ValueColumn) EditValue(row);
      else if (column == DescriptionColumn) FRows->StoreRows();
      else if (column == ObsColumn) FRows->ObsEdited(CurrentRowIndex);
      break;
    }
    case 8: UpdateCommands(true); break;
    default: break;
  }
}

void TPanelMonitorEditor::EditAddress(PVirtualNode row) {
  const AnsiString before = GetEditStartText(AddressColumn, row);
  // An address left as it was is not registered again.
  if (GetCellText(AddressColumn, row) == before) return;
  FRows->AddressEdited(GetRowIndex(row, true), before);
}

void TPanelMonitorEditor::EditValue(PVirtualNode row) {
  const int index = GetRowIndex(row, true);
  // Unlike an address, an unchanged value is passed on too, together with the text from before the
  // edit.
  const AnsiString before = GetEditStartText(ValueColumn, row);
  // The password prompt and the write may both let messages run.
  int result = 0;
  if (!Pumping([&] { result = FRows->ValueEdited(index, before); })) return;
  // A row without its own record says so in its Obs. cell.
  if (result != 0 && result != kMonitorNoRecord) AppItemServices().ReportMessage(result, 1);
  InvalidateGrid();
}

int TPanelMonitorEditor::UpdateCommands(bool enabled) {
  if (TDataMonitor::GetInstance()) return 0;
  EnableCommand(cmdAddView, enabled);
  EnableCommand(cmdDeleteView, enabled);
  // Only the grid of the page in front sets the row commands.
  if (Tab && Tab->PageControl() && Tab->PageControl()->ActivePage() && !IsFrontPage()) return 0;
  const int rows = HasRows ? static_cast<int>(tvlGrid->RootNodeCount()) : 0;
  // Without a current node the index is -1, which keeps the delete and move commands off below.
  const int top = CurrentNode ? CurrentTopIndex : -1;
  const int level = CurrentNode ? tvlGrid->GetNodeLevel(CurrentNode) : 0;
  EnableCommand(cmdAddVar, enabled);
  EnableCommand(cmdDeleteVar, enabled && top >= 0 && rows > 0 && HasRows && level == 0);
  // With three rows, row 0 can only move down, row 2 only up and row 1 both ways. Nested nodes
  // (level above 0) can be neither moved nor deleted.
  EnableCommand(cmdMoveUp, enabled && rows >= 2 && top > 0 && level == 0);
  EnableCommand(cmdMoveDown, enabled && rows >= 2 && top >= 0 && top < rows - 1 && level == 0);
  return 0;
}

// ---- row commands -------------------------------------------------------------------------

void TPanelMonitorEditor::KeyDownHook(WORD& key, TShiftState shift) {
  // Space opens a choice column's menu as a click does: it is built here and
  // the grid shows it.
  if (key == ' ' && !InEditMode && HasRows && CurrentRowIndex >= 0 && CurrentColumn >= 0 &&
      (CurrentColumn == TypeColumn || CurrentColumn == FormatColumn || CurrentColumn == AccessColumn)) {
    BuildChoiceMenu();
    // The key is left as it is, so the grid still receives the space and can open the menu.
    return;
  }
  // This is a key code, not a character, so it is the same for v and V.
  if (key != 'V' || !(shift & ssCtrl)) return;
  // The grid's own paste would add a row the panel does not know of.
  key = 0;
  PasteVarRow();
}

void TPanelMonitorEditor::PasteVarRow() {
  if (!Group || FRows->Loading() || !HasRows || !CanPaste()) return;
  // Compared after PasteRow to tell whether a row was really added; if not, the panel's records
  // stay untouched.
  const unsigned before = tvlGrid->RootNodeCount();
  // The source's position and record are read before pasting, because the new row can shift it: a
  // source at row 3 stands at row 4 once a row goes in above it.
  const int source = CopySourceNode ? GetRowIndex(CopySourceNode, true) : -1;
  AnsiString desc, remarks, type, format, value, addr, flags;
  std::int32_t access = 0;
  const bool copied = source >= 0 && Group->GetVarItem(source, desc, remarks, type, format, value, addr, flags, access) == 0;
  PasteRow();
  if (tvlGrid->RootNodeCount() <= before || !CurrentNode) return;
  const int at = CurrentRowIndex;
  // A fresh row: no variable of the source's, no value read for it.
  SetRowId(CurrentNode, 0);
  SetRowObject(CurrentNode, nullptr);
  SetCellText(ValueColumn, CurrentNode, AnsiString());
  // The record goes in at the grid row's own position, so that row and record numbers keep
  // matching. If the source could not be read, an empty record takes the place.
  if (copied) Group->InsertVarItem(at, desc, remarks, type, format, value, addr, flags, access);
  else Group->InsertVarItem(at, "", "", "", "", "", "", "", 0);
  // Has to follow the insertion: before it, the record at this position would belong to another
  // row.
  if (!addr.empty()) FRows->RegisterRowVariable(at, addr);
  OnGridEvent(2, at);
  InvalidateGrid();
}

void TPanelMonitorEditor::RequestAddRow(int) {
  // Closes an open edit while its row is still the current one; the move and delete commands do
  // the same.
  EndEditMode();
  AddNewRow();
  FocusCell(CurrentNode, AddressColumn);
}

void TPanelMonitorEditor::RequestMoveUp(int) {
  EndEditMode();
  if (!HasRows || !CurrentNode) return;
  MoveCurrentRowUp();
  FocusCell(CurrentNode, CurrentColumn);
  // Raised after the grid has moved the row, so that the rows are stored in their new order and
  // the move commands fit the new position.
  OnGridEvent(3, CurrentRowIndex);
  InvalidateGrid();
}

void TPanelMonitorEditor::RequestMoveDown(int) {
  EndEditMode();
  if (!HasRows || !CurrentNode) return;
  MoveCurrentRowDown();
  FocusCell(CurrentNode, CurrentColumn);
  OnGridEvent(4, CurrentRowIndex);
  InvalidateGrid();
}

// ---- choices ----------------------------------------------------------------------------

void TPanelMonitorEditor::OnGridEdited(PVirtualNode node, int column) {
  std::weak_ptr<bool> alive = FAlive;
  // Set before the base handler runs, so that an edit event raised from it finds the right column
  // in OnGridEvent.
  FEditColumn = column;
  {
    // What the edit runs (a password prompt, a write) may let messages run.
    TReleaseScope scope;
    tvlGridEdited(node, column);
  }
  // If the editor went away during the edit, even resetting FEditColumn would write to freed
  // memory.
  if (alive.expired()) return;
  FEditColumn = -1;
  InvalidateGrid();
}

void TPanelMonitorEditor::OnGridColumnClick(int column) {
  // The base handler goes first, as the menu is chosen by the current column that the click sets.
  tvlGridColumnClick(column);
  BuildChoiceMenu();
}

void TPanelMonitorEditor::BuildChoiceMenu() {
  // Columns the layout lacks are -1 too, so without this test a grid with no current column would
  // match one of them.
  if (CurrentColumn < 0) return;
  if (CurrentColumn == TypeColumn) {
    PickListColumn = TypeColumn;
    SetColumnEditing(TypeColumn, false);
    // The choices depend on the type now in the cell, so this menu is built anew each time; the
    // other two lists do not look at the cell.
    BuildTypeMenu(TIECDataDef::TypeCode(GetCellText(TypeColumn, CurrentNode)));
  } else if (CurrentColumn == FormatColumn) {
    PickListColumn = FormatColumn;
    SetColumnEditing(FormatColumn, false);
    BuildFormatMenu();
  } else if (CurrentColumn == AccessColumn) {
    PickListColumn = AccessColumn;
    SetColumnEditing(AccessColumn, false);
    BuildAccessMenu();
  }
}

void TPanelMonitorEditor::ReplaceChoiceMenu() {
  // The grid must let go of the old menu before it is deleted, or it would keep a dangling
  // pointer.
  if (tvlGrid->PopupMenu == PickListMenu) tvlGrid->PopupMenu = nullptr;
  delete PickListMenu;
  PickListMenu = new TPopupMenu(tvlGrid);
}

void TPanelMonitorEditor::BuildTypeMenu(int typeCode) {
  if (TypeColumn < 0) return;
  const std::vector<AnsiString> names = CompatibleTypeNames(typeCode);
  ReplaceChoiceMenu();
  PickListColumn = TypeColumn;
  SetColumnEditing(TypeColumn, false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto* item = new TMenuItem(PickListMenu);
    item->SetCaption(names[i]);
    // The item carries no id: the handler recognises the chosen type by its caption.
    item->OnClick = [this](TObject* sender) { TypeMenuItemClick(sender); };
    PickListMenu->Items()->Insert(static_cast<int>(i), item);
  }
}

void TPanelMonitorEditor::BuildFormatMenu() {
  if (FormatColumn < 0) return;
  ReplaceChoiceMenu();
  PickListColumn = FormatColumn;
  SetColumnEditing(FormatColumn, false);
  int position = 0;
  for (std::int32_t id : MonitorFormatMenuIds()) {
    auto* item = new TMenuItem(PickListMenu);
    item->SetCaption(TMDBDataMonitor::GetFormatName(id));
    item->OnClick = [this](TObject* sender) { FormatMenuItemClick(sender); };
    // Unused by the handler, which goes by the caption as the type menu does.
    item->Tag = 0;
    PickListMenu->Items()->Insert(position++, item);
  }
}

void TPanelMonitorEditor::BuildAccessMenu() {
  if (AccessColumn < 0) return;
  ReplaceChoiceMenu();
  PickListColumn = AccessColumn;
  SetColumnEditing(AccessColumn, false);
  int position = 0;
  for (std::int32_t id : MonitorAccessMenuIds()) {
    auto* item = new TMenuItem(PickListMenu);
    item->SetCaption(TMDBDataMonitor::GetAccessName(id));
    item->OnClick = [this](TObject* sender) { AccessMenuItemClick(sender); };
    // AccessMenuItemClick passes this id on, so the choice does not depend on the caption's text.
    item->Tag = id;
    PickListMenu->Items()->Insert(position++, item);
  }
}

// Hides and detaches the menu but does not delete it: this runs inside a click of one of its
// items, whose caption or tag is read afterwards. ReplaceChoiceMenu deletes it when the next menu
// is built.
void TPanelMonitorEditor::CloseChoiceMenu() {
  if (PickListMenu && PickListMenu->Menu()) PickListMenu->Menu()->hide();
  tvlGrid->PopupMenu = nullptr;
  PickListPending = false;
  InvalidateGrid();
}

namespace {
// The row a choice applies to; -1 without a real current row.
int ChoiceRow(const TPanelMonitorEditor& g) { return g.HasRows && g.CurrentNode ? g.CurrentRowIndex : -1; }
}  // namespace

void TPanelMonitorEditor::TypeMenuItemClick(TObject* sender) {
  CloseChoiceMenu();
  auto* item = dynamic_cast<TMenuItem*>(sender);
  const int row = ChoiceRow(*this);
  if (item && row >= 0) {
    // The old text is saved before the row rules get the choice and can change the cell.
    SetCellPreviousText(TypeColumn, CurrentNode, GetCellText(TypeColumn, CurrentNode));
    // The caption serves as the type name, so an accelerator mark in it has to be removed first.
    FRows->TypeChosen(row, StripAccelerators(item->Caption()));
  } else {
    FRows->StoreRows();
  }
  EndEditMode();
  InvalidateGrid();
}

void TPanelMonitorEditor::FormatMenuItemClick(TObject* sender) {
  CloseChoiceMenu();
  auto* item = dynamic_cast<TMenuItem*>(sender);
  const int row = ChoiceRow(*this);
  if (item && row >= 0) {
    SetCellPreviousText(FormatColumn, CurrentNode, GetCellText(FormatColumn, CurrentNode));
    FRows->FormatChosen(row, StripAccelerators(item->Caption()));
  } else {
    // Without a menu item or a real current row there is no choice to apply, so the rows are only
    // stored.
    FRows->StoreRows();
  }
  EndEditMode();
  InvalidateGrid();
}

void TPanelMonitorEditor::AccessMenuItemClick(TObject* sender) {
  CloseChoiceMenu();
  auto* item = dynamic_cast<TMenuItem*>(sender);
  const int row = ChoiceRow(*this);
  if (item && row >= 0) {
    SetCellPreviousText(AccessColumn, CurrentNode, GetCellText(AccessColumn, CurrentNode));
    FRows->AccessChosen(row, item->Tag);
  } else {
    FRows->StoreRows();
  }
  EndEditMode();
  InvalidateGrid();
}

// ---- the owning viewer's commands ----------------------------------------------------------

void TPanelMonitorEditor::ShowCommand(int code, bool visible) {
  // Without a viewer, or without its first queue, the call does nothing; the same holds for the
  // two methods below.
  if (Viewer && Viewer->Queue(0)) Viewer->SetActionVisible(Viewer->Queue(0), code, visible);
}

void TPanelMonitorEditor::EnableCommand(int code, bool enabled) {
  if (Viewer && Viewer->Queue(0)) Viewer->SetActionEnabled(Viewer->Queue(0), code, enabled);
}

void TPanelMonitorEditor::CheckCommand(int code, bool checked) {
  if (Viewer && Viewer->Queue(0)) Viewer->SetActionChecked(Viewer->Queue(0), code, checked);
}
