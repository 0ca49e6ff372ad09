/*
 * Shows a tree of watched variables and keeps each row in step with a block registered at the vars
 * inspector. A name typed or loaded goes through AddVariableRow, which asks the inspector for a
 * list of items and hands it to LoadWatchRows to be laid out as a row with nested members. Rows
 * hold raw pointers into those lists, kept in WatchLists, and the id of their block, by which
 * ApplyReadValue finds the row for an incoming value. User edits and clicks arrive through
 * GridEvent and GridColumnClick, which change the block and then store the views through
 * NotifyWatchChanged. Loading code holds SuppressChangeNotify so that filling the grid does not
 * count as a change. Watches must be released before their rows are deleted, since the row is
 * where the block id is kept.
 */
#include "panels/monitor/ui/DataWatchEditor.h"

#include <cstdlib>
#include <utility>

#include <QTimer>
#include <QTreeView>

#include "code_items/IECResource.h"
#include "comm/device/DisplayFormats.h"
#include "comm/device/GetVarsInfo.h"
#include "comm/device/VarsInspector.h"
#include "comm/device/ui/TypesMenu.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "sys/SysUtils.h"
#include "panels/monitor/WatchViewStore.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/DeferredRelease.h"
#include "vcl/Menus.h"

namespace {

constexpr int kDebuggerModeAction = 0x10000026;
// AddVariableRow returns this code, while the row itself shows the text of the next constant.
constexpr int kVariableNotFound = 35304;
// What the row's Value cell says of it: 35304's English text is misspelt.
constexpr int kVariableNotFoundCell = 43705;
constexpr int kAlreadyWatched = 35319;
constexpr int kInvalidValue = 35307;
constexpr int kValueNotOfType = 39681;
constexpr int kWrittenToInput = 39682;
constexpr int kColumnTitles[5] = {39046, 39047, 39048, 39049, 39050};
// One width more than there are titles: the sixth belongs to the address column, which exists only
// when ShowAddress is set.
constexpr int kColumnWidths[6] = {50, 350, 150, 150, 350, 150};
// First of six consecutive messages, for one to six decimal places: three places use 35311 + 3 - 1
// = 35313.
constexpr int kDecimalPlacesFirstMessage = 35311;
constexpr GridEditorOptions kWatchGridOptions = 0x32A7959;

// The formats the menu offers, in menu order: TIME before DATE, and no time of day.
constexpr std::int32_t kFormatMenuOrder[] = {dfDefault, dfBoolean, dfDecSigned, dfDecUnsigned, dfHex,
                                             dfBinary,  dfAddress, dfText,      dfReal,        dfDateTime,
                                             dfTime,    dfDate,    dfDump};

bool DebuggerMode() { return GetAppActionRegistry()->IsChecked(kDebuggerModeAction); }

AnsiString WithoutAmpersands(AnsiString text) {
  std::erase(text, '&');
  return text;
}

// Arrays, structures and sized generics are read through their members; a
// constant has its value already.
bool IsGroupOrConstant(const VarSpec& v) { return v.is_array || v.is_compound || v.is_constant || v.is_generic; }

// Looks at the letter after the first percent sign, in either case: %IX0.0 is an input, %QX0.0 is
// not. A text without the sign, or ending with it, gives false.
bool InInputArea(const AnsiString& address) {
  const std::size_t p = address.find('%');
  return p != AnsiString::npos && p + 1 < address.size() && (address[p + 1] == 'I' || address[p + 1] == 'i');
}

// Holds a flag for the length of a scope, whatever leaves it.
class TFlagScope {
 public:
  // The old value is restored rather than false, so scopes nest: ReloadRows holds
  // SuppressChangeNotify, LoadRows takes it again, and leaving LoadRows leaves it set.
  explicit TFlagScope(bool& flag) : FFlag(flag), FBefore(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = FBefore; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  // A reference, so the flag must outlive the scope object.
  bool& FFlag;
  bool FBefore;
};

}  // namespace

// Columns are added before their widths and editability are set, because those calls address them
// by index. The grid's events are routed to this class before Initialize runs.
TDataWatchEditor::TDataWatchEditor(TTabSheet* owner, TCustomViewer* panel, TPopupMenu* containerMenu, int itemId,
                                   int itemWord, std::int32_t clientId, TIECResource* resource)
    // The panel's tool bar carries the row commands: the grid registers no
    // command table of its own with it (a panel holds only a few tables).
    : TfrCustomGridEditor(owner, nullptr, containerMenu, itemId, nullptr, 17),
      ClientId(clientId),
      Sheet(owner),
      Resource(resource),
      Panel(panel) {
  (void)itemWord;
  tvlGrid->SetParent(owner);
  tvlGrid->SetAlign(alClient);
  if (owner) SetName("watch_editor_" + owner->Name());
  NoRowMenu = true;
  tvlGrid->Font.Size = 8;
  for (int c = 0; c < 5; ++c) {
    AddColumn(GetMessageText(kColumnTitles[c]));
    SetColumnWidth(c, kColumnWidths[c]);
  }
  // Decided once, here. Later code also tests ColumnCount against wcAddress before it touches the
  // sixth column.
  ShowAddress = GetAppSupport()->Mode == 1;
  if (ShowAddress) {
    AddColumn("Endere\xe7o");
    SetColumnWidth(5, kColumnWidths[5]);
  }
  SetEditorOptions(kWatchGridOptions);
  tvlGrid->OnEdited = [this](TVirtualStringTree*, PVirtualNode n, TColumnIndex c) { GridEdited(n, c); };
  tvlGrid->OnColumnClick = [this](TVirtualStringTree*, TColumnIndex c, TShiftState) { GridColumnClick(c); };
  // Row changes and finished edits come back through this callback as bare numbers, which
  // GridEvent tells apart.
  OwnerCallback = [this](int code, int index) { GridEvent(code, index); };
  ImageColumn = 0;
  SetMainColumn(1);
  // Only the name, the value and the address take typed text. Type and format are picked from
  // menus that GridColumnClick opens.
  SetColumnEditable(0, false);
  SetColumnEditable(1, true);
  SetColumnEditable(2, false);
  SetColumnEditable(3, false);
  SetColumnEditable(4, true);
  if (ShowAddress) SetColumnEditable(wcAddress, true);
  // False means that the row on show is only a placeholder. LoadWatchRows, or a name that was not
  // found, sets it to true.
  HasRows = false;
  SelectRowByIndex(0);
  CurrentColumn = 1;
  Initialize();
}

TDataWatchEditor::~TDataWatchEditor() {
  // The rows point into the lists: the tree goes first.
  delete tvlGrid;
  // Cleared because FindWatchRow, ScheduleRepaint and DeleteAllRows test this pointer and do
  // nothing without a grid.
  tvlGrid = nullptr;
  WatchLists.clear();
}

// ---- rows and their watches ---------------------------------------------------------------

InspectVarSpec* TDataWatchEditor::RowItem(PVirtualNode row) { return static_cast<InspectVarSpec*>(GetRowObject(row)); }

// Climbs from the sheet to its owner and from there to that one's owner. The result is null when a
// step is missing or the last object is of another class, so callers have to test it.
TDataVisualizer* TDataWatchEditor::OwnerFrame() const {
  TComponent* sheet = Owner();
  TComponent* pages = sheet ? sheet->Owner() : nullptr;
  return pages ? dynamic_cast<TDataVisualizer*>(pages->Owner()) : nullptr;
}

PVirtualNode TDataWatchEditor::FindWatchRow(std::int32_t id) {
  // Id 0 marks a row that watches nothing.
  return tvlGrid && id != 0 ? FindRowById(id) : nullptr;
}

void TDataWatchEditor::SetRowTexts(PVirtualNode row, const AnsiString& ena, const AnsiString& name,
                                   const AnsiString& type, const AnsiString& format, const AnsiString& value) {
  SetCellText(wcEnabled, row, ena);
  SetCellText(wcName, row, name);
  SetCellText(wcType, row, type);
  SetCellText(wcFormat, row, format);
  SetCellText(wcValue, row, value);
}

// Returns 0 on success or when there is nothing to format. A row with a block leaves the work to
// the inspector; a row without one is formatted here, and only if it is a constant, whose text is
// already known.
int TDataWatchEditor::ApplyRowFormat(PVirtualNode row, const AnsiString& formatName, std::int32_t option) {
  const std::int32_t id = GetRowId(row);
  if (id != 0) return GetVarsInspector()->SetVarFormat(ClientId, id, option, formatName);
  InspectVarSpec* item = RowItem(row);
  if (!item || !item->HasEntry() || !item->Entry()->is_constant) return 0;
  AnsiString text = item->Entry()->symbol_text;
  // Formats from the stored symbol text and not from the cell, so changing the format repeatedly
  // does not build on an earlier conversion. Only the low byte of the size is passed on.
  const int r = TVarsInspector::FormatVarValue(item->Entry()->symbol_text, formatName, text,
                                               static_cast<std::uint8_t>(item->Entry()->size & 0xFF), option);
  if (r == 0) SetCellText(wcValue, row, text);
  return r;
}

int TDataWatchEditor::SetRowType(PVirtualNode row, const AnsiString& typeName) {
  // A row without a block reports success, so callers can apply a type to groups and constants
  // without testing for them first.
  const std::int32_t id = GetRowId(row);
  if (id == 0) return 0;
  // Only the block's size changes: a type is never written to the device.
  return GetVarsInspector()->SetVarType(ClientId, id, typeName);
}

int TDataWatchEditor::SetRowWatchActive(PVirtualNode row, bool active) {
  const std::int32_t id = GetRowId(row);
  if (id == 0) return 0;
  return GetVarsInspector()->SetBlockActive(ClientId, id, active);
}

// True for a row whose variable resolved without error and which either has a block of its own or
// needs none, as a group or a constant. An array with id 0 is enableable, a plain variable with id
// 0 is not.
bool TDataWatchEditor::IsEnableableRow(PVirtualNode row) {
  InspectVarSpec* item = RowItem(row);
  if (!item || !item->HasEntry() || item->Error() != 0) return false;
  return IsGroupOrConstant(*item->Entry()) || GetRowId(row) > 0;
}

// With direct set, the value is applied as it stands. Otherwise it is a wish that the row's state
// may turn down, and -1 means that the row has no variable. Asking for an editable value cell on a
// row without a block leaves the cell as it was.
int TDataWatchEditor::UpdateCellEditability(PVirtualNode row, int column, bool direct, bool value) {
  if (direct) {
    SetCellEditable(column, row, value);
    return 0;
  }
  InspectVarSpec* item = RowItem(row);
  if (!item || !item->HasEntry()) return -1;
  if (column == wcEnabled) {
    // Three conditions must hold together: the caller wants it, the row can be enabled and
    // debugger mode is on. Outside debugger mode the cell is thus locked even for a good row.
    SetCellEditable(wcEnabled, row, value && IsEnableableRow(row) && DebuggerMode());
  } else if (column == wcValue) {
    // A variable at an input takes a value too: the write goes, and its
    // warning says that the task's next copy of the inputs replaces it.
    if (!value) SetCellEditable(wcValue, row, false);
    else if (GetRowId(row) > 0) SetCellEditable(wcValue, row, true);
  }
  return 0;
}

// Brings the flag, the block, the first cell and the cell locks of a row to one state. The flag is
// the lasting choice to read the row, while the cell shows whether it is being read now.
// switchWatch allows the block to be touched, userChoice lets the call override the flag, and
// showActive decides whether the cell may show 1. The return value is 0 even when the inspector
// refuses.
int TDataWatchEditor::SetRowEnabled(PVirtualNode row, bool enable, bool switchWatch, bool userChoice,
                                    bool showActive) {
  if (!row) {
    InvalidateGrid();
    return 0;
  }
  InspectVarSpec* item = RowItem(row);
  const VarSpec* v = item ? item->Entry() : nullptr;
  const bool enableable = IsEnableableRow(row);
  const bool withWatch = enableable && GetRowId(row) > 0 && switchWatch;
  // Gives 0, meaning success, when no block is to be switched, so groups and constants take the
  // same path as rows that have one.
  const auto watch = [&](bool on) { return withWatch ? SetRowWatchActive(row, on) : 0; };
  const auto lock = [&](int column) { UpdateCellEditability(row, column, true, false); };
  // Without userChoice only a row already flagged, or a constant, is turned on. Testing enableable
  // first is what makes it right to use item and v here without a null test.
  if (enable && enableable && (item->flag || v->is_constant || userChoice)) {
    if (watch(true) == 0) {
      item->flag = true;
      if (showActive) {
        SetCellText(wcEnabled, row, DebuggerMode() ? "1" : "0");
        UpdateCellEditability(row, wcEnabled, false, true);
        UpdateCellEditability(row, wcValue, false, !IsGroupOrConstant(*v));
      } else {
        // The choice is kept in the flag although the cell shows 0, so the row can be resumed once
        // values are shown again.
        SetCellText(wcEnabled, row, "0");
        lock(wcEnabled);
        lock(wcValue);
      }
    } else {
      // The inspector refused to activate the block: the row goes back to unread, but its first
      // cell may stay clickable for another try.
      item->flag = false;
      SetCellText(wcEnabled, row, "0");
      UpdateCellEditability(row, wcEnabled, false, true);
      lock(wcValue);
    }
  } else if (enable) {
    // Enabling was asked for a row that cannot be read or that nobody chose. Its block, if it has
    // one, is switched off so that block and cell agree.
    if (item) item->flag = false;
    watch(false);
    SetCellText(wcEnabled, row, "0");
    UpdateCellEditability(row, wcEnabled, false, true);
    lock(wcValue);
  } else if (enableable && GetRowId(row) > 0 && switchWatch) {
    if (watch(false) == 0) item->flag = false;
    // Refused or not, the block is not read from here on: the row says so.
    SetCellText(wcEnabled, row, "0");
    UpdateCellEditability(row, wcEnabled, false, true);
    lock(wcValue);
  } else {
    // A row turned off without touching its block and without a user's choice keeps its flag.
    // SetRowsOnline relies on this: after false and then true, exactly the flagged rows and the
    // constants are read again.
    if (item && (!enableable || userChoice)) item->flag = false;
    SetCellText(wcEnabled, row, "0");
    UpdateCellEditability(row, wcEnabled, false, true);
    lock(wcValue);
  }
  InvalidateGrid();
  return 0;
}

// Lays out a list as one row and its members, using the current row for the item that
// PlaceWatchRows puts there. Bit 1 of nameStyle gives members their short names, bit 2 forces the
// full path everywhere. The list must outlive the rows, which keep pointers to its items.
void TDataWatchEditor::LoadWatchRows(TInspectVarSpecList* list, int nameStyle, bool enable) {
  if (!list || list->Count() == 0) return;
  // Remembers the top-level row to select at the end, because AddRow moves the current row while
  // members are added.
  PVirtualNode reselect = CurrentNode && tvlGrid->GetNodeLevel(CurrentNode) == 0 ? CurrentNode : nullptr;
  if (!CurrentNode) {
    AddRow(nullptr, 0);
    reselect = CurrentNode;
  }
  // Level -1 marks an item without an entry, so that places and list items keep the same indexes.
  std::vector<int> levels(static_cast<std::size_t>(list->Count()), -1);
  for (int i = 0; i < list->Count(); ++i)
    if (InspectVarSpec* item = list->Get(i); item && item->HasEntry()) levels[static_cast<std::size_t>(i)] = static_cast<int>(item->Level());
  const std::vector<WatchRowPlace> places = PlaceWatchRows(levels);
  std::vector<PVirtualNode> rows(levels.size(), nullptr);
  const VarSpec* lastContainer = nullptr;
  const bool showAddress = ShowAddress && ColumnCount > wcAddress;
  {
    // While this is set, GridEvent ignores the events for added rows. Otherwise each member would
    // lock cells and store the views halfway through the filling.
    TFlagScope filling(FFilling);
    for (std::size_t i = 0; i < places.size(); ++i) {
      InspectVarSpec* item = list->Get(static_cast<int>(i));
      const WatchRowPlace& place = places[i];
      PVirtualNode row = nullptr;
      // Reference is an index into this same list, so a parent or sibling has to be placed before
      // it is referred to. If that one was skipped, its entry in rows is null and this item is
      // skipped too.
      switch (place.Attach) {
        case WatchRowAttach::Current: row = CurrentNode; break;
        case WatchRowAttach::LastChild:
          if (place.Reference >= 0 && rows[static_cast<std::size_t>(place.Reference)])
            row = AddRow(rows[static_cast<std::size_t>(place.Reference)], 1);
          break;
        case WatchRowAttach::NextSibling:
          if (place.Reference >= 0 && rows[static_cast<std::size_t>(place.Reference)])
            row = AddRow(rows[static_cast<std::size_t>(place.Reference)], 2);
          break;
        case WatchRowAttach::None: break;
      }
      if (!row || !item || !item->HasEntry()) continue;
      // Recorded before the row may be hidden below, so that items placed under or after a hidden
      // row still find it.
      rows[i] = row;
      const VarSpec& v = *item->Entry();
      if (v.is_array || v.is_compound_array) lastContainer = &v;
      // Inner variables of an instance that hides them: the row stays, unseen.
      if (v.pou_marker && !v.is_parameter) {
        tvlGrid->SetVisible(row, false);
        continue;
      }
      for (int c : {wcEnabled, wcType, wcFormat, wcValue}) SetCellEditable(c, row, true);
      SetCellError(wcValue, row, false);
      const bool topLevel = tvlGrid->GetNodeLevel(row) == 0;
      SetCellEditable(wcName, row, topLevel);
      AnsiString name = v.path;
      // A top-level row, or one of level 0 or 1, shows its path. A deeper member shows its symbol
      // name, with the index for an array element: symbol a at position 3 becomes a[3], unless the
      // last container has an extra span.
      if (!(v.level <= 1 || topLevel || (nameStyle & 1) == 0)) {
        name = v.symbol_name;
        if (v.pos_array >= 0 && !(lastContainer && lastContainer->has_extra_span))
          name += "[" + AnsiString(std::to_string(v.pos_array).c_str()) + "]";
      }
      if (nameStyle & 2) name = v.path;
      AnsiString type;
      const auto lockValueCells = [&] {
        for (int c : {wcType, wcFormat, wcValue}) SetCellEditable(c, row, false);
      };
      if (v.is_compound && !v.is_generic) {
        // The variable's own user type; a member's container type is no answer.
        type = v.type_name.empty() ? v.parent_type : v.type_name;
        lockValueCells();
        if (v.is_compound_array) type += "[" + AnsiString(std::to_string(v.length_array).c_str()) + "]";
      } else {
        // An enumeration is read as its integer but named as its own type.
        type = v.enum_names && !v.type_name.empty() ? v.type_name : v.iec_type;
        // An array is shown as its element type with the length, as in INT[10], and its cells are
        // locked because values are read and written through its elements.
        if (v.is_array) {
          lockValueCells();
          type += "[" + AnsiString(std::to_string(v.length_array).c_str()) + "]";
        }
      }
      const AnsiString format =
          GetFormatName(TVarsInspector::DefaultFormatForType(TIECDataDef::TypeCode(v.iec_type)));
      // The item carries the format between calls: ApplyRowFormat below, EnumItemNameOf and
      // FormatMenuClick all read it from here.
      item->text = format;
      AnsiString value;
      if (v.is_constant) {
        value = v.symbol_text;
        SetCellEditable(wcType, row, false);
        SetCellEditable(wcValue, row, false);
      }
      if (v.is_generic) lockValueCells();
      SetRowTexts(row, enable ? "1" : "0", name, type, format, value);
      if (showAddress) {
        AnsiString hex;
        FormatHexValue(hex, v.address, 32, false);
        SetCellText(wcAddress, row, AnsiString(std::to_string(v.address).c_str()) + " ( " + hex + " )");
      }
      SetRowKey(row, name);
      // The id and the object must be in place before ApplyRowFormat and SetRowEnabled are called
      // below, because both look them up from the row.
      SetRowId(row, item->blockId);
      SetRowObject(row, item);
      if (item->severalBytes) SetCellEditable(wcType, row, false);
      // A variable that resolved with an error keeps its row, locked and with the message as its
      // value. It leaves the loop here, so it is neither formatted nor enabled.
      if (v.error != 0) {
        for (int c : {wcEnabled, wcType, wcFormat, wcValue}) SetCellEditable(c, row, false);
        SetCellText(wcEnabled, row, "0");
        SetCellText(wcValue, row, GetMessageText(v.error));
        SetCellError(wcValue, row, true);
        continue;
      }
      ApplyRowFormat(row, item->text, item->option);
      if (enable) SetRowEnabled(row, true, true, true, true);
    }
  }
  // The nested rows added here start collapsed; the rows already shown keep
  // what the user opened, and adding a row costs nothing per row before it.
  for (PVirtualNode row : rows)
    if (row && tvlGrid->GetNodeLevel(row) > 0) tvlGrid->SetExpanded(row, false);
  RowCount = static_cast<int>(tvlGrid->RootNodeCount());
  HasRows = true;
  InvalidateGrid();
  if (reselect) SelectRowByIndex(GetRowIndex(reselect, false));
}

// Resolves a name and fills the current row with it, or a new row when appendRow is set or none is
// current. An empty name returns 0 and changes nothing; a name that is not found keeps its row and
// returns the error code.
int TDataWatchEditor::AddVariableRow(const AnsiString& name, bool enabled, bool appendRow) {
  if (name.empty()) return 0;
  if (appendRow || !CurrentNode) AddRow(nullptr, 0);
  std::unique_ptr<TInspectVarSpecList> list = GetVarsInspector()->AddWatch(name, ClientId);
  // The raw pointer is taken before the list moves into WatchLists. The list is stored even when
  // empty, and stays there until the destructor clears it, as rows may point into it.
  TInspectVarSpecList* added = list.get();
  if (list) WatchLists.push_back(std::move(list));
  int result = 0;
  if (added && added->Count() > 0) {
    LoadWatchRows(added, 1, enabled);
  } else {
    result = kVariableNotFound;
    PVirtualNode row = CurrentNode;
    // Text already in the name cell wins over the argument, so the user sees the name as it was
    // typed.
    AnsiString shown = GetCellText(wcName, row);
    if (shown.empty()) shown = name;
    SetRowTexts(row, AnsiString(), shown, AnsiString(), AnsiString(), GetMessageText(kVariableNotFoundCell));
    // A row that resolved before keeps no item of its old variable: it is
    // stored and clicked as what it shows, a name that was not found.
    SetRowObject(row, nullptr);
    SetRowTick(row, true);
    SetCellEditable(wcEnabled, row, false);
    SetCellEditable(wcName, row, true);
    SetCellEditable(wcType, row, false);
    SetCellEditable(wcFormat, row, false);
    SetCellEditable(wcValue, row, false);
    SetCellError(wcValue, row, true);
    HasRows = true;
    InvalidateGrid();
  }
  NotifyWatchChanged();
  return result;
}

// True means that the user was told and the row holding the name was selected, and the caller has
// to undo its edit. Only top-level rows are compared, so a member shown inside a structure can
// still be watched on its own.
bool TDataWatchEditor::RefuseDuplicate(const AnsiString& name, PVirtualNode except) {
  // IEC names are the same name in any case; stored views may hold twins,
  // but the user is not given a second row that reads the same value.
  // A short name is the resource's variable of that name: `counter` beside
  // `RESOURCE_1.counter` reads the same value.
  const AnsiString wanted = Trim(name);
  if (wanted.empty() || !tvlGrid) return false;
  TGetVarsInfo* vars = GetVarsInfo();
  // Resolved once before the loop. Each row is first compared by its text, which is cheaper, and
  // only then by its qualified name.
  const AnsiString resolved = vars->QualifyName(wanted, true);
  for (PVirtualNode row = tvlGrid->GetFirst(); row; row = tvlGrid->GetNextSibling(row)) {
    if (row == except) continue;
    const AnsiString shown = Trim(GetCellText(wcName, row));
    if (!SameText(shown, wanted) && vars->QualifyName(shown, true) != resolved) continue;
    SetMessageParam(0, wanted);
    ShowMessageById(kAlreadyWatched);
    SelectRowByIndex(GetRowIndex(row, false));
    return true;
  }
  return false;
}

// Releases the blocks of the row and of everything below it but leaves the rows themselves in
// place. Calling it twice does no harm, because the id is set to 0 and a row with id 0 is not
// unregistered again.
void TDataWatchEditor::ReleaseRowWatches(PVirtualNode row) {
  if (!row) return;
  const std::int32_t id = GetRowId(row);
  TVarsInspector* inspector = GetVarsInspector();
  const auto release = [&](PVirtualNode n, std::int32_t rowId) {
    if (rowId != 0) {
      // The block is switched off before it is unregistered, while its id is still valid.
      SetRowWatchActive(n, false);
      inspector->UnregisterBlock(ClientId, rowId);
    }
    SetRowId(n, 0);
  };
  if (tvlGrid->GetFirstChild(row)) {
    // GetNext runs depth first and would walk on past this subtree, so the first row behind it is
    // needed as the end mark. If the row is the last child of B, the climb goes up to B and stops
    // at B's next sibling. When no ancestor has one, stop remains null and the walk ends with the
    // tree.
    PVirtualNode stop = nullptr;
    for (PVirtualNode up = row; up && !stop; up = up->Parent == tvlGrid->Root() ? nullptr : up->Parent)
      stop = tvlGrid->GetNextSibling(up);
    for (PVirtualNode n = tvlGrid->GetFirstChild(row); n && n != stop; n = tvlGrid->GetNext(n)) release(n, GetRowId(n));
  }
  release(row, id);
}

void TDataWatchEditor::ReleaseChildRows(PVirtualNode row) {
  if (!row) return;
  // Asks for the first child again on every pass, because the node just handled has been deleted
  // and can no longer lead to its sibling.
  for (PVirtualNode child = tvlGrid->GetFirstChild(row); child; child = tvlGrid->GetFirstChild(row)) {
    ReleaseRowWatches(child);
    tvlGrid->DeleteNode(child);
  }
}

void TDataWatchEditor::DeleteAllRows() {
  if (!tvlGrid) return;
  for (PVirtualNode row = tvlGrid->GetFirst(); row; row = tvlGrid->GetFirst()) {
    ReleaseChildRows(row);
    ReleaseRowWatches(row);
    tvlGrid->DeleteNode(row);
  }
  // These pointers named nodes that are now deleted. With CurrentNode null, the next
  // AddVariableRow adds a row instead of filling one that is gone.
  CurrentNode = CurrentTopNode = PreviousNode = nullptr;
  RowCount = 0;
}

// Stores all views of the frame and marks the resource as modified. It does nothing during a load
// or rebuild, or when no frame is found above the sheet.
void TDataWatchEditor::NotifyWatchChanged() {
  if (SuppressChangeNotify) return;
  TDataVisualizer* frame = OwnerFrame();
  if (!frame) return;
  ++ChangeNotifications;
  frame->StoreViews();
  if (TIECResource* resource = Resource ? frame->LiveResource() : nullptr) resource->SetModified(true);
}

// ---- values -------------------------------------------------------------------------------

void TDataWatchEditor::ScheduleRepaint() {
  if (FRepaintPending || !tvlGrid) return;
  FRepaintPending = true;
  // Values come a request's reply at a time, many replies to a cycle: they
  // are shown together at most every kRepaintMs, far below the cycle the eye
  // follows, instead of one repaint per reply.
  constexpr int kRepaintMs = 40;
  // The view is the timer's context object: if it is destroyed before the time is up, Qt drops the
  // call and the captured this is not used.
  QTimer::singleShot(kRepaintMs, tvlGrid->View(), [this] {
    // Cleared before repainting, so a value that arrives from now on can schedule the next
    // repaint.
    FRepaintPending = false;
    InvalidateGrid();
  });
}

// The value of an enumeration read in its type's own format is the name of
// the item it holds; a number no item stands for stays a number.
const AnsiString& TDataWatchEditor::EnumItemNameOf(PVirtualNode row, const AnsiString& text) {
  // Returns a reference either to the caller's text or to a name inside the enumeration's table,
  // so the result must not outlive either of them.
  InspectVarSpec* item = RowItem(row);
  const VarSpec* v = item && item->HasEntry() ? item->Entry() : nullptr;
  if (!v || !v->enum_names || text.empty()) return text;
  // The name replaces the number only in the default format. Once the user picks another, such as
  // hexadecimal, the text is shown as it was read.
  if (item->text != GetFormatName(TVarsInspector::DefaultFormatForType(TIECDataDef::TypeCode(v->iec_type))))
    return text;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // The whole text has to be a decimal number: 2 is looked up, while 2 followed by other
  // characters is returned unchanged.
  if (!end || *end != 0) return text;
  for (const auto& [value, name] : *v->enum_names)
    if (value == number) return name;
  return text;
}

// Takes one reply from the inspector, where status 0 means that the read succeeded. An id without
// a row is ignored, as can happen when the row was released in the meantime.
void TDataWatchEditor::ApplyReadValue(std::int32_t status, std::int32_t watchId, const AnsiString& text) {
  PVirtualNode row = FindWatchRow(watchId);
  if (!row) return;
  // A value read again as it stands changes nothing on the screen: most
  // values of a large view do so every cycle, and a repaint of the view
  // for them cost as much as reading them.
  const AnsiString& shown = status == 0 ? EnumItemNameOf(row, text) : text;
  // An equal text may be skipped only if the error mark is right as well: either the values are
  // stale, when marks are meant to stay, or the cell has none. After a failed read an equal value
  // must go on, or its mark would never be removed.
  if (const GridRowData* r = Row(row);
      status == 0 && r && r->Strings.View(1 + wcValue) == shown && (FValuesStale || !IsCellInError(wcValue, row)))
    return;
  if (status == 0) {
    SetCellText(wcValue, row, shown);
    if (FValuesStale) {
      // While values are stale, even a newly read text is shown with the mark. SetValuesStale
      // removes it later.
      SetCellError(wcValue, row, true);
    } else if (IsCellInError(wcValue, row)) {
      SetCellError(wcValue, row, false);
      // The failed read had locked the cell, so the first good value has to unlock it along with
      // clearing the mark.
      UpdateCellEditability(row, wcValue, false, true);
    }
  } else {
    // Only the first failure in a row changes the cell: 12 becomes 12 ? and stays so, instead of
    // gaining another question mark with each cycle.
    if (IsCellInError(wcValue, row)) return;
    SetCellText(wcValue, row, GetCellText(wcValue, row) + " ?");
    SetCellError(wcValue, row, true);
    SetCellEditable(wcValue, row, false);
  }
  ScheduleRepaint();
}

void TDataWatchEditor::SetValuesStale(bool stale) {
  if (stale == FValuesStale || !tvlGrid) return;
  // ApplyReadValue reads this flag too, so it decides how values that come in after this loop are
  // marked.
  FValuesStale = stale;
  // Rows that read something; a row whose read failed keeps its own mark.
  for (PVirtualNode row = tvlGrid->GetFirst(); row; row = tvlGrid->GetNext(row))
    if (GetRowId(row) > 0 && GetCellText(wcValue, row).find(" ?") == AnsiString::npos) SetCellError(wcValue, row, stale);
  ScheduleRepaint();
}

// ---- the view as a whole ------------------------------------------------------------------

int TDataWatchEditor::LoadRows(const AnsiString& namesText, const AnsiString& configText) {
  // Filling the grid from stored text is not a change by the user, so the views must not be stored
  // again while it is half loaded.
  TFlagScope loading(SuppressChangeNotify);
  const std::vector<AnsiString> names = SplitWatchText(namesText);
  const std::vector<AnsiString> lines = SplitWatchConfigText(configText);
  for (const AnsiString& name : names) {
    AddRow(nullptr, 0);
    // Rows are added unread; the second loop enables those whose stored line says so.
    AddVariableRow(name, false, false);
  }
  const bool debugger = DebuggerMode();
  std::size_t j = 0;
  // Lines belong to rows by position alone, in depth-first order with members included, the same
  // order in which CollectStoredGrid writes them. A row without an item still uses up its line.
  for (PVirtualNode row = tvlGrid->GetFirst(); row && j < lines.size(); row = tvlGrid->GetNext(row), ++j) {
    InspectVarSpec* item = RowItem(row);
    if (!item) continue;
    const WatchConfigLine line = ParseWatchConfigLine(lines[j]);
    // Set before SetRowEnabled, which is called without userChoice and so turns on only flagged
    // rows.
    if (line.Reading) item->flag = true;
    if (debugger) SetRowEnabled(row, line.Reading, true, false, line.Reading);
    else SetRowEnabled(row, line.Reading, false, false, false);
    item->text = line.Format;
    if (!line.Type.empty()) {
      // The option and the type are restored before ApplyRowFormat below, which has to work with
      // the block at its stored size.
      item->option = line.OptionMask;
      SetCellText(wcType, row, line.Type);
    }
    if (!line.Format.empty()) SetCellText(wcFormat, row, line.Format);
    if (item->severalBytes) SetCellEditable(wcType, row, false);
    else SetRowType(row, line.Type);
    ApplyRowFormat(row, item->text, item->option);
  }
  return 0;
}

void TDataWatchEditor::RestorePlaceholderRow() {
  if (tvlGrid->GetFirst()) return;
  // Nothing to show: the grid gets its placeholder row back.
  tvlGrid->SetRootNodeCount(1);
  // RowCount counts the placeholder as a row, so HasRows is what tells an empty view from one with
  // a single variable.
  HasRows = false;
  RowCount = 1;
}

int TDataWatchEditor::ReloadRows(const AnsiString& namesText, const AnsiString& configText) {
  TFlagScope reloading(SuppressChangeNotify);
  DeleteAllRows();
  const int result = LoadRows(namesText, configText);
  RestorePlaceholderRow();
  return result;
}

// Resolves all names afresh. Only the names and the selected index survive: types, formats and the
// choice to read are set anew, whereas ReloadRows takes them from its stored text.
int TDataWatchEditor::RebuildRows() {
  TFlagScope rebuilding(SuppressChangeNotify);
  const int current = CurrentRowIndex;
  // Taken before DeleteAllRows, because the names are read from the cells themselves.
  const std::vector<AnsiString> names = GetWatchedNames();
  DeleteAllRows();
  for (const AnsiString& name : names) {
    PVirtualNode row = AddRow(nullptr, 0);
    AddVariableRow(name, false, false);
    // LoadWatchRows writes the full path into the cell; this puts back the name as the user had
    // it.
    SetCellText(wcName, row, name);
  }
  RestorePlaceholderRow();
  for (PVirtualNode row = tvlGrid->GetFirst(); row; row = tvlGrid->GetNext(row)) {
    const bool debugger = DebuggerMode();
    // Every row is enabled as if the user had asked, but blocks are switched and cells show 1 only
    // in debugger mode.
    SetRowEnabled(row, true, debugger, true, debugger);
  }
  SelectRowByIndex(current);
  return 0;
}

// Going offline leaves the blocks and the flags of readable rows alone and only changes what is
// shown. Going online then resumes the flagged rows, not those the user had switched off.
void TDataWatchEditor::SetRowsOnline(bool online) {
  for (PVirtualNode row = tvlGrid->GetFirst(); row; row = tvlGrid->GetNext(row))
    SetRowEnabled(row, online, online, false, online);
}

std::vector<AnsiString> TDataWatchEditor::GetWatchedNames() {
  std::vector<AnsiString> names;
  // Steps from sibling to sibling, so members are left out; they come back when their top-level
  // name is resolved.
  for (PVirtualNode row = tvlGrid->GetFirst(); row; row = tvlGrid->GetNextSibling(row))
    names.push_back(GetCellText(wcName, row));
  return names;
}

void TDataWatchEditor::CollectStoredGrid(WatchStoredGrid& grid) {
  grid.Rows.clear();
  grid.ShowAddress = ShowAddress && ColumnCount > wcAddress;
  grid.HasRealRows = HasRows;
  grid.CurrentIndex = CurrentNode ? CurrentRowIndex : -1;
  for (PVirtualNode row = tvlGrid->GetFirst(); row; row = tvlGrid->GetNext(row)) {
    WatchStoredRow stored;
    stored.Level = tvlGrid->GetNodeLevel(row);
    InspectVarSpec* item = RowItem(row);
    const VarSpec* v = item ? item->Entry() : nullptr;
    // Taken from the flag and not from the cell, which shows 0 for every row while offline. A view
    // stored at such a time thus keeps the user's choice.
    stored.Reading = item && item->flag && v && v->error == 0 &&
                     (v->is_array || v->is_compound || v->is_generic || GetRowId(row) > 0);
    stored.Name = GetCellText(wcName, row);
    stored.Type = GetCellText(wcType, row);
    stored.Format = GetCellText(wcFormat, row);
    if (grid.ShowAddress) stored.Address = GetCellText(wcAddress, row);
    stored.HasItem = item != nullptr;
    stored.OptionMask = item ? static_cast<std::uint32_t>(item->option) : 0;
    grid.Rows.push_back(std::move(stored));
  }
}

AnsiString TDataWatchEditor::BuildInsertedVarsName() {
  WatchStoredGrid grid;
  CollectStoredGrid(grid);
  return BuildWatchNamesText(grid);
}

AnsiString TDataWatchEditor::BuildInsertedVarsConfig() {
  WatchStoredGrid grid;
  CollectStoredGrid(grid);
  return BuildWatchConfigText(grid);
}

// ---- events -------------------------------------------------------------------------------

void TDataWatchEditor::GridEdited(PVirtualNode node, int column) {
  TReleaseScope scope;
  // A TAB or line break would split the stored line of the row.
  if ((column == wcName || column == wcAddress) && !IsStorableWatchText(GetCellText(column, node)))
    SetCellText(column, node, GetEditStartText(column, node));
  // Tells GridEvent which column was edited, as CurrentColumn may already be another one. Back at
  // -1, GridEvent falls back to CurrentColumn.
  FEditedColumn = column;
  tvlGridEdited(node, column);
  FEditedColumn = -1;
  InvalidateGrid();
}

// Removes the row that was added only to take a name which RefuseDuplicate then turned down.
// GridEvent leaves the row in FRefusedRow, so that it is deleted here and not in the middle of
// handling the edit.
void TDataWatchEditor::EditedHook(PVirtualNode node, int, bool) {
  PVirtualNode refused = std::exchange(FRefusedRow, nullptr);
  if (!refused || refused != node) return;
  // The refusal made the row that has the name the current one; it stays so.
  PVirtualNode holder = CurrentNode != refused ? CurrentNode : nullptr;
  // DeleteCurrentRow works on the current row, so the refused one is selected for a moment.
  SetCurrentRow(refused);
  DeleteCurrentRow();
  // The index is looked up after the deletion, because rows below the deleted one have moved up by
  // one.
  if (holder) SelectRowByIndex(GetRowIndex(holder, false));
  NotifyWatchChanged();
  UpdateCommandStates(true);
  InvalidateGrid();
}

void TDataWatchEditor::GridEvent(int code, int rowIndex) {
  TReleaseScope scope;
  (void)rowIndex;
  switch (code) {
    case 0: {
      if (FFilling) return;
      PVirtualNode row = CurrentNode;
      // A row without a block can be edited in its name only, until a name resolves.
      if (row && GetRowId(row) <= 0)
        for (int c : {wcEnabled, wcType, wcFormat, wcValue}) SetCellEditable(c, row, false);
      NotifyWatchChanged();
      UpdateCommandStates(true);
      break;
    }
    case 1: case 2: case 3: case 4:
      NotifyWatchChanged();
      UpdateCommandStates(true);
      break;
    case 8: UpdateCommandStates(true); break;
    case 6: {
      const int column = FEditedColumn >= 0 ? FEditedColumn : CurrentColumn;
      PVirtualNode row = CurrentNode;
      if (CurrentRowIndex < 0 || !row) {
        NotifyWatchChanged();
        return;
      }
      if (column == wcName) {
        NotifyWatchChanged();
        const AnsiString now = GetCellText(wcName, row);
        // Leaving the cell without a change must not release the watches and resolve the same name
        // again.
        if (now == GetEditStartText(wcName, row)) return;
        if (RefuseDuplicate(now, row)) {
          const AnsiString before = GetEditStartText(wcName, row);
          SetCellText(wcName, row, before);
          // An empty row that watched nothing was made for this name alone.
          if (Trim(before).empty() && GetRowId(row) == 0 && !tvlGrid->GetFirstChild(row)) FRefusedRow = row;
          return;
        }
        // The members of the old variable go first, then the row's own block. The row itself is
        // kept, because AddVariableRow fills the current row with the new variable.
        ReleaseChildRows(row);
        if (GetRowId(row) != 0) ReleaseRowWatches(row);
        AddVariableRow(now, true, false);
      } else if (column == wcValue) {
        NotifyWatchChanged();
        const std::int32_t id = GetRowId(row);
        InspectVarSpec* item = RowItem(row);
        if (id != 0 && item && item->HasEntry()) {
          // A picked type sized the block anew: the value goes out in that type,
          // or the device would refuse a write of the old size.
          VarSpec entry = *item->Entry();
          const AnsiString type = GetCellText(wcType, row);
          // A type name without a known size leaves the entry as declared, and so does a variable
          // held by reference. Since entry is a copy, the new type serves this one write and does
          // not reach the item in the list.
          if (const int size = TIECDataDef::TypeByteSizeOfName(type); size > 0 && !entry.by_reference) {
            entry.iec_type = entry.type_name = type;
            entry.size = static_cast<std::uint32_t>(size);
            entry.bounded = false;
          }
          const AnsiString typed = GetCellText(wcValue, row);
          const int written = GetVarsInspector()->WriteVarFromText(ClientId, id, typed, entry);
          const AnsiString name = entry.path.empty() ? GetCellText(wcName, row) : entry.path;
          if (written == kInvalidValue) {
            // Nothing went to the device: the cell shows what it holds, and
            // the user what the type takes.
            SetCellText(wcValue, row, GetEditStartText(wcValue, row));
            const AnsiString range = ValueRangeText(
                TIECDataDef::TypeCode(entry.iec_type.empty() ? entry.type_name : entry.iec_type), entry.size);
            AnsiString typeName = entry.iec_type.empty() ? entry.type_name : entry.iec_type;
            AnsiString takes = range;
            // An enumeration is named by its own type and items, not by the
            // integer that holds it; a subrange by its own type and bounds.
            if (entry.enum_names && !entry.type_name.empty()) {
              typeName = entry.type_name;
              takes.clear();
              for (const auto& item : *entry.enum_names) takes += (takes.empty() ? "" : ", ") + item.second;
            } else if (entry.bounded && !entry.type_name.empty()) {
              typeName = entry.type_name;
              takes = Int128ToStr(entry.low) + " .. " + Int128ToStr(entry.high);
            }
            // For an enumeration COLOUR with the items RED and GREEN the last parameter reads
            // COLOUR: RED, GREEN. Without a known range it is the type name alone.
            ShowMessageWith(kValueNotOfType, {typed, name, takes.empty() ? typeName : typeName + ": " + takes});
          } else if (written != 0) {
            SetCellText(wcValue, row, GetEditStartText(wcValue, row));
            // Other failures come back as message ids and are shown directly, after the cell has
            // returned to its old text.
            ShowMessageById(written);
          } else if (InInputArea(entry.direct_address)) {
            // The task copies the inputs in before each cycle: what was
            // written lasts until then, which the user would not see.
            ShowMessageWith(kWrittenToInput, {name, entry.direct_address});
          }
        }
      } else if (column == wcAddress) {
        const std::int32_t id = GetRowId(row);
        // A refused address is put back, so that the stored view does not hold an address the
        // block does not use.
        if (id != 0 && GetVarsInspector()->SetVarAddress(ClientId, id, GetCellText(wcAddress, row)) != 0)
          SetCellText(wcAddress, row, GetEditStartText(wcAddress, row));
        // Stored once the cell shows what the block reads.
        NotifyWatchChanged();
      } else {
        NotifyWatchChanged();
      }
      break;
    }
    case 9: {
      PVirtualNode row = CurrentNode;
      if (CurrentRowIndex >= 0 && row && PickListColumn == wcType) {
        // Ampersands mark shortcut letters in menu captions; left in, they would spoil the type
        // name passed to the inspector.
        const AnsiString chosen = WithoutAmpersands(GetCellText(wcType, row));
        SetCellText(wcType, row, chosen);
        if (SetRowType(row, chosen) != 0) SetCellText(wcType, row, GetCellPreviousText(wcType, row));
      }
      // Stored once the cell shows what the block reads.
      NotifyWatchChanged();
      break;
    }
    default: break;
  }
}

// The inherited handling comes first, and the current node and column are read after it. Rows
// without a resolved variable open no menu and cannot be switched.
void TDataWatchEditor::GridColumnClick(int column) {
  TReleaseScope scope;
  tvlGridColumnClick(column);
  InspectVarSpec* item = RowItem(CurrentNode);
  if (!item || !item->HasEntry() || item->Error() != 0) return;
  const VarSpec& v = *item->Entry();
  if (CurrentColumn == wcEnabled) {
    if (!HasRows || CurrentRowIndex < 0 || tvlGrid->GetNodeLevel(CurrentNode) != 0) return;
    // A plain variable needs an address other than 0 to be switched. Arrays and structures need
    // none, as their members are read instead.
    const bool switchable = (v.is_array || v.is_compound || v.is_compound_array || v.address != 0) &&
                            !v.is_constant && !v.is_generic;
    if (!switchable || !IsCellEditable(wcEnabled, CurrentNode)) return;
    const bool on = GetCellText(wcEnabled, CurrentNode) == "0";
    PVirtualNode row = CurrentNode;
    // The new state counts as the user's choice, so it also sets the flag that is stored with the
    // view.
    SetRowEnabled(row, on, true, true, on);
    if (tvlGrid->GetFirstChild(row)) {
      // The next sibling is enough as an end mark, because only a top-level row gets this far. If
      // there is none, the walk runs to the end of the tree.
      PVirtualNode stop = tvlGrid->GetNextSibling(row);
      for (PVirtualNode n = tvlGrid->GetFirstChild(row); n && n != stop; n = tvlGrid->GetNext(n))
        SetRowEnabled(n, on, true, true, on);
    }
    NotifyWatchChanged();
    return;
  }
  if (CurrentColumn == wcType) {
    PickListColumn = wcType;
    SetColumnEditable(wcType, false);
    BuildTypeMenu();
  } else if (CurrentColumn == wcFormat) {
    PickListColumn = wcFormat;
    SetColumnEditable(wcFormat, false);
    BuildFormatMenu();
  }
}

// ---- menus --------------------------------------------------------------------------------

void TDataWatchEditor::BuildTypeMenu() {
  delete PickListMenu;
  PickListMenu = new TPopupMenu(tvlGrid);
  PickListColumn = wcType;
  SetColumnEditable(wcType, false);
  BuildTypesMenu(GetVarsInfo(), PickListMenu, nullptr, tmNativeTypes,
                 [this](TObject* sender) { PickListItemClick(dynamic_cast<TMenuItem*>(sender)); });
}

void TDataWatchEditor::BuildFormatMenu() {
  delete PickListMenu;
  PickListMenu = new TPopupMenu(tvlGrid);
  PickListColumn = wcFormat;
  SetColumnEditable(wcFormat, false);
  const auto onClick = [this](TObject* sender) { FormatMenuClick(dynamic_cast<TMenuItem*>(sender)); };
  for (std::int32_t id : kFormatMenuOrder) {
    auto* item = new TMenuItem(PickListMenu);
    item->SetCaption(GetFormatName(id));
    PickListMenu->Items()->Add(item);
    // Every format is picked directly except the real one, which only opens a submenu and so gets
    // no click handler of its own.
    if (id != dfReal) {
      item->OnClick = onClick;
      continue;
    }
    for (int n = 1; n <= 6; ++n) {
      auto* places = new TMenuItem(PickListMenu);
      places->SetCaption(GetMessageText(kDecimalPlacesFirstMessage + n - 1));
      // One bit for each number of places: 1 place gives 1, 3 give 4 and 6 give 32. The tag is
      // therefore never 0, which is how FormatMenuClick knows a plain format.
      places->Tag = 1 << (n - 1);
      places->OnClick = onClick;
      item->Add(places);
    }
  }
}

void TDataWatchEditor::FormatMenuClick(TMenuItem* chosen) {
  TReleaseScope scope;
  if (PickListMenu && PickListMenu->Menu()) PickListMenu->Menu()->hide();
  tvlGrid->PopupMenu = nullptr;
  PickListPending = false;
  InvalidateGrid();
  PVirtualNode row = CurrentNode;
  InspectVarSpec* item = RowItem(row);
  if (item && chosen) {
    // Name and option are kept because the item is changed before the inspector has agreed, and a
    // refusal must restore both along with the cell.
    const AnsiString beforeName = item->text;
    const std::int32_t beforeOption = item->option;
    AnsiString name;
    if (chosen->Tag == 0) {
      name = WithoutAmpersands(chosen->Caption());
      // An item with severalBytes keeps its option, while for others a plain format clears the
      // decimal places picked earlier.
      if (!item->severalBytes) item->option = 0;
    } else {
      // The caption of a submenu item is the number of places, so the format's name comes from its
      // parent.
      name = chosen->Parent() ? WithoutAmpersands(chosen->Parent()->Caption()) : AnsiString();
      item->option = chosen->Tag;
    }
    const AnsiString beforeCell = GetCellText(wcFormat, row);
    SetCellPreviousText(wcFormat, row, beforeCell);
    SetCellText(wcFormat, row, name);
    item->text = name;
    if (ApplyRowFormat(row, item->text, item->option) != 0) {
      // Refused like a type: the row keeps the format it shows.
      SetCellText(wcFormat, row, beforeCell);
      item->text = beforeName;
      item->option = beforeOption;
    }
  }
  NotifyWatchChanged();
  EndEditMode();
  InvalidateGrid();
}

// ---- commands -----------------------------------------------------------------------------

int TDataWatchEditor::UpdateCommandStates(bool enabled) {
  // The two view commands do not depend on the selected row, so they are set even when another
  // view is in front.
  SetPanelCommandEnabled(kWatchActAddView, enabled);
  SetPanelCommandEnabled(kWatchActDelView, enabled);
  // All editors share the panel's buttons. An editor whose sheet is not the one shown stops here,
  // or it would set them for its own hidden selection.
  if (TDataVisualizer* frame = OwnerFrame())
    if (TDataViewEntry* shown = frame->GetCurrentView(); shown && shown->Sheet != Sheet) return 0;
  WatchGridPosition position;
  position.RowCount = static_cast<int>(tvlGrid->RootNodeCount());
  // Moving is judged by the top-level row, so for a selected member the position of its outermost
  // parent counts. -1 means that nothing is selected.
  position.TopPosition = CurrentNode ? static_cast<int>(GetTopLevelRow(CurrentNode)->Index) : -1;
  position.Level = CurrentNode ? tvlGrid->GetNodeLevel(CurrentNode) : 0;
  position.HasRealRows = HasRows;
  const WatchCommandStates states = ComputeWatchCommandStates(enabled, position);
  SetPanelCommandEnabled(kWatchActAddVar, states.AddVar);
  SetPanelCommandEnabled(kWatchActDelVar, states.DelVar);
  SetPanelCommandEnabled(kWatchActMoveUp, states.MoveUp);
  SetPanelCommandEnabled(kWatchActMoveDown, states.MoveDown);
  return 0;
}

void TDataWatchEditor::SetPanelCommandVisible(int code, bool visible) {
  if (Panel) Panel->SetVisible(code, visible);
}

void TDataWatchEditor::SetPanelCommandEnabled(int code, bool enabled) {
  // Without a panel the command states are dropped, so callers need not test for one.
  if (Panel) Panel->SetEnabled(code, enabled);
}

void TDataWatchEditor::RequestAddRow() {
  // An open cell editor is closed before the rows change; the move and delete commands below begin
  // the same way.
  EndEditMode();
  AddNewRow();
  UnsortedRows.clear();
}

void TDataWatchEditor::RequestMoveRowUp() {
  EndEditMode();
  TGridLines lines;
  ExecuteRowCommand(lines, groMoveUp);
  InvalidateGrid();
}

void TDataWatchEditor::RequestMoveRowDown() {
  EndEditMode();
  TGridLines lines;
  ExecuteRowCommand(lines, groMoveDown);
  InvalidateGrid();
}

void TDataWatchEditor::DeleteWatchRow() {
  EndEditMode();
  // Must come before the deletion: the block ids of the row and its members are kept in the rows
  // and would be lost with them. With no current row this call does nothing.
  ReleaseRowWatches(CurrentNode);
  TGridLines lines;
  ExecuteRowCommand(lines, groDelete);
  InvalidateGrid();
}
