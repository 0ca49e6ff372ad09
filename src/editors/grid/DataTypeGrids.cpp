/*
 * Shows a data type's structure members or enumeration values as grid rows and checks typed text
 * before a cell takes it. Each constructor adds its columns and then calls Finish, which sets up
 * the base grid and makes the first load. LoadRows copies the definition into the rows' strings,
 * so a later change to the type shows only after another load. Open structure editors also stand
 * in a shared list of plain pointers, through which ReloadGridsTyping reaches them after a rename.
 */
#include "editors/grid/DataTypeGrids.h"

#include "code_items/RenameUses.h"

#include "compiler/iec/IECDataDef.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "project/AppProfile.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/Variables.h"
#include "sys/SysUtils.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"

namespace {

constexpr int kNotAvailable = 35216;
constexpr int kCancelled = 35085;
constexpr int kNoDoc = 35130;
constexpr int kNameRefused = 35256;
constexpr int kRowHeight = 22;
constexpr int kNonRetainToken = 38231;
constexpr int kRetainToken = 38232;
constexpr int kNonRetainCaption = 38223;
constexpr int kRetainCaption = 38224;
constexpr int kOptionsHeading = 39010;
constexpr int kEnglish = 1;
constexpr int kPortuguese = 0;

// Hidden on both grids: closing, watching, layout and export documentation,
// and the row clipboard, which these lists do not offer.
constexpr int kHiddenCommands[] = {gcClose, gcAddWatch, gcGenPouLayout, gcExpVarsDoc, gcPaste, gcCopy, gcCut};

// Returns a pointer into the profile, so writing through it changes the stored width. Columns 0 to
// 5 have a slot; the description column, 6, gets null, as does a negative index.
std::int32_t* ProfileWidths(TCustomAppProfile& p, int column) {
  std::int32_t* keys[] = {&p.st.st_col_nro, &p.st.st_col_name,  &p.st.st_col_type,
                           &p.st.st_col_dim, &p.st.st_col_i_val, &p.st.st_col_flags};
  return column >= 0 && column < 6 ? keys[column] : nullptr;
}

constexpr std::int32_t kDefaultWidths[6] = {50, 200, 150, 80, 80, 100};

std::vector<TStructureEditor*>& LiveStructureEditors() {
  static std::vector<TStructureEditor*> editors;
  return editors;
}

bool IsToken(const AnsiString& text, int id) {
  return !text.empty() && (text == GetMessageText(id, kEnglish) || text == GetMessageText(id, kPortuguese));
}

}  // namespace

bool IsNonRetainToken(const AnsiString& text) { return IsToken(text, kNonRetainToken); }
bool IsRetainToken(const AnsiString& text) { return IsToken(text, kRetainToken); }

// Either language's token comes out in English: a cell with the Portuguese text of 38232 becomes
// the English text of 38232. Text that is neither token passes through unchanged, so unknown
// options survive a load.
AnsiString StoredOptionsToken(const AnsiString& text) {
  if (IsNonRetainToken(text)) return GetMessageText(kNonRetainToken, kEnglish);
  if (IsRetainToken(text)) return GetMessageText(kRetainToken, kEnglish);
  return text;
}

// ---- common -----------------------------------------------------------------------------------

TDataTypeGrid::TDataTypeGrid(TWinControl* host, TCustomViewer* viewer, int itemId, TWinControl* toolBarParent)
    : TfrCustomGridEditor(host, viewer, nullptr, itemId, toolBarParent, kRowHeight) {
  NoRowMenu = true;
}

TDataType* TDataTypeGrid::DataType() const { return dynamic_cast<TDataType*>(FindItemById(OwnerItemId)); }

// Must run from the derived constructor's body: LoadRows is virtual, and during the base
// constructor the call would not reach the derived override.
void TDataTypeGrid::Finish() {
  TfrCustomGridEditor::Initialize();
  for (int row : kHiddenCommands) SetCommandVisible(row, false);
  SetCommandVisible(gcImportCsv, true);
  SetCommandVisible(gcExportCsv, true);
  if (auto* host = dynamic_cast<TWinControl*>(Owner())) SetParent(host);
  SetAlign(alClient);
  LoadRows();
}

// Ends an open edit before its node disappears, drops the old nodes, then clears the node pointers
// that would dangle. A count of 0 gives one placeholder row with HasRows false and RowCount 1; a
// count of 3 gives three rows with HasRows true.
void TDataTypeGrid::ResetRows(int count) {
  EndEditMode();
  tvlGrid->SetRootNodeCount(0);
  CurrentNode = CurrentTopNode = PreviousNode = nullptr;
  tvlGrid->SetRootNodeCount(static_cast<unsigned>(count > 0 ? count : 1));
  HasRows = count > 0;
  RowCount = static_cast<int>(tvlGrid->RootNodeCount());
  CurrentRowIndex = -1;
  SetAllRowsTick(RowsTick);
}

void TDataTypeGrid::SetAllRowsTick(bool tick) {
  RowsTick = tick;
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) SetRowTick(n, tick);
  InvalidateGrid();
}

// Only the name column is checked here. A cleared name is refused when the cell had one and
// accepted when it was already empty.
bool TDataTypeGrid::AcceptsCellText(PVirtualNode node, int column, AnsiString& text) {
  if (column != NameColumn) return true;
  const AnsiString was = Trim(GetCellText(column, node));
  if (!Trim(text).empty()) {
    // A value or member renamed takes its uses along, unless one cannot
    // follow; the word names it.
    TDataType* type = DataType();
    // Giving a nameless row its first name is no rename, nor is a change in surrounding blanks
    // alone, so neither asks RenameRefusal.
    if (!type || was.empty() || was == Trim(text)) return true;
    const TRenamedKind kind = type->Def.dt_derivation == 2 ? TRenamedKind::EnumValue : TRenamedKind::Member;
    const AnsiString refused = RenameRefusal(TRenamed{kind, type, was, Trim(text)});
    if (refused.empty()) return true;
    AppItemServices().ShowMessageString(refused);
    return false;
  }
  if (was.empty()) return true;
  AppItemServices().ReportMessage(kNameRefused, 1);
  return false;
}

void TDataTypeGrid::NewRowAdded(PVirtualNode node) {
  FNewRow = node;
  FNewRowLine = RowLine(node);
}

// A restructured tree may have freed the node, so the pointer must not be kept for a later
// comparison.
void TDataTypeGrid::RowsRestructuring() { FNewRow = nullptr; }

void TDataTypeGrid::EditCancelledHook(int, bool) { TakeBackUntouchedNewRow(); }

void TDataTypeGrid::KeyDownHook(WORD& key, TShiftState shift) {
  // While a cell is being edited Escape belongs to that edit, whose cancelling arrives through
  // EditCancelledHook instead. The last test keeps two null pointers from counting as a match.
  if (key == VK_ESCAPE && !(shift & (ssShift | ssCtrl | ssAlt)) && !InEditMode && FNewRow == CurrentNode &&
      FNewRow) {
    TakeBackUntouchedNewRow();
    key = 0;
  }
}

void TDataTypeGrid::TakeBackUntouchedNewRow() {
  // The row goes only if it is still the current one and its text equals the line NewRowAdded
  // remembered; one changed cell is enough to keep it.
  if (!FNewRow || FNewRow != CurrentNode || RowLine(FNewRow) != FNewRowLine) return;
  FNewRow = nullptr;
  // Through the grid's own Remove, so that the owner hears of it as of any
  // removed row, and an undo can bring it back.
  RequestDeleteRow();
}

// The type reads the file into its own definition and the grid then loads from it. A failed import
// skips the reload, and its code goes to the caller.
int TDataTypeGrid::ImportCsv() {
  TDataType* type = DataType();
  if (!type) return kNotAvailable;
  const AnsiString path = ChooseImportFile(type->Name, AnsiString());
  if (path.empty()) return kCancelled;
  const int result = type->ImportCsv(path);
  if (result == 0) {
    LoadRows();
    if (OnImported) OnImported();
  }
  return result;
}

int TDataTypeGrid::ExportCsv() {
  TDataType* type = DataType();
  if (!type) return kNotAvailable;
  const AnsiString path = ChooseExportFile(type->Name, AnsiString());
  if (path.empty()) return kCancelled;
  return type->ExportCsv(path);
}

AnsiString TDataTypeGrid::GetDocText(int& code) {
  code = kNoDoc;
  TDataType* type = DataType();
  if (!type) return "Fail to generate doc - item not found";
  return type->GenDoc(code);
}

int TDataTypeGrid::GenerateDoc() {
  int code = 0;
  const AnsiString text = GetDocText(code);
  return code == 0 ? CopyTextToClipboard(text) : code;
}

// ---- structure members ------------------------------------------------------------------------

TStructureEditor::TStructureEditor(TWinControl* host, TCustomViewer* viewer, int itemId, TWinControl* toolBarParent)
    : TDataTypeGrid(host, viewer, itemId, toolBarParent) {
  for (int caption : {38049, 38051, 38052, 38048, 38053, 38216, 38054}) AddColumn(GetMessageText(caption));
  TAppProfile* profile = LoadedAppProfile();
  for (int c = 0; c < 6; ++c) {
    const std::int32_t* stored = profile ? ProfileWidths(*profile, c) : nullptr;
    // A stored width of 0 counts as not set: with no profile or a 0 in it, the name column gets
    // 200.
    ColumnWidths[c] = stored && *stored ? *stored : kDefaultWidths[c];
  }
  for (int c = 0; c < 7; ++c) {
    SetColumnWidth(c, ColumnWidths[c]);
    SetColumnEditable(c, c != ColNumber);
  }
  SetEditorOptions(0x1D195A);
  NumberColumn = ColNumber;
  KeyColumn = ColName;
  NameColumn = ColName;
  Finish();
  // Only rows added from here on get a generated name.
  KeyTextBase = "F_";
  LiveStructureEditors().push_back(this);
}

void TStructureEditor::ReloadGridsTyping(const AnsiString& typeName,
                                         const std::vector<std::pair<AnsiString, AnsiString>>& renames) {
  // Runs over a copy, so that a change of the live list during a reload does not invalidate the
  // iteration.
  for (TStructureEditor* editor : std::vector<TStructureEditor*>(LiveStructureEditors())) {
    editor->RetypeKeptLines(ColType, renames);
    TDataType* type = editor->DataType();
    // Loading would end an edit in progress through ResetRows, so a grid being edited is left
    // alone; its kept lines were already retyped above.
    if (!type || editor->InEditMode) continue;
    const auto& members = type->Def.Members;
    if (std::none_of(members.begin(), members.end(),
                     [&](const TDataTypeMember& m) { return AnsiCompareText(Trim(m.Type), typeName) == 0; }))
      continue;
    // ResetRows sets the current row to -1, so the index is kept aside and selected again after
    // the load.
    const int row = editor->CurrentRowIndex;
    editor->LoadRows();
    if (row >= 0) editor->SelectRowByIndex(row);
  }
}

TStructureEditor::~TStructureEditor() {
  auto& live = LiveStructureEditors();
  // Taken out before the early return below, so that no later rename reaches a destroyed editor.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  TAppProfile* profile = LoadedAppProfile();
  if (!profile || !tvlGrid) return;
  bool changed = false;
  for (int c = 0; c < 6; ++c) {
    std::int32_t* slot = ProfileWidths(*profile, c);
    const int width = GetColumnWidth(c);
    if (*slot != width) {
      *slot = width;
      changed = true;
    }
  }
  if (changed) profile->SetModified(true);
}

void TStructureEditor::LoadRows() {
  TDataType* type = DataType();
  if (!type) return;
  const auto& members = type->Def.Members;
  // With an empty base the rows made by ResetRows get no generated name; the base is put back once
  // the members are in, for rows added later.
  const AnsiString base = KeyTextBase;
  KeyTextBase.clear();
  ResetRows(static_cast<int>(members.size()));
  int i = 0;
  for (PVirtualNode n = tvlGrid->GetFirst(); n && i < static_cast<int>(members.size()); n = tvlGrid->GetNextSibling(n), ++i) {
    GridRowData* r = Row(n);
    if (!r) continue;
    const TDataTypeMember& m = members[static_cast<std::size_t>(i)];
    char number[16];
    // Numbers count from 1 with at least three digits: index 0 shows 001, index 11 shows 012,
    // index 999 shows 1000.
    std::snprintf(number, sizeof number, "%03d", i + 1);
    const AnsiString cells[7] = {number, m.Name, m.Type, m.Dim, m.Init, StoredOptionsToken(m.Flags), m.Description};
    // Column c is kept at index c + 1 of the row's strings, so the name, column 1, is at index 2.
    for (int c = 0; c < 7; ++c) r->Strings[1 + c] = cells[c];
  }
  KeyTextBase = base;
  InvalidateGrid();
}

// Deletes the pick list only if it is one of this editor's two menus; another menu in PickListMenu
// is left in place. The grid's own reference is cleared before the delete, since it would
// otherwise point to a freed menu.
void TStructureEditor::DropCellPopup() {
  TPopupMenu* mine = PickListMenu == TypePopup || PickListMenu == OptionsPopup ? PickListMenu : nullptr;
  if (tvlGrid->PopupMenu == mine) tvlGrid->PopupMenu = nullptr;
  if (mine) {
    PickListMenu = nullptr;
    delete mine;
  }
  TypePopup = OptionsPopup = nullptr;
}

void TStructureEditor::MouseDownHook(TMouseButton, TShiftState, int, int) {
  if (CurrentRowIndex < 0) return;
  if (CurrentColumn == ColType) PrepareTypePopup();
  else if (CurrentColumn == ColOptions) PrepareOptionsPopup();
}

void TStructureEditor::KeyDownHook(WORD& key, TShiftState shift) {
  // The keyboard reaches the two popup columns as the mouse does.
  if (key == ' ' && !InEditMode && HasRows && CurrentRowIndex >= 0 && IsChoiceColumn(CurrentColumn)) {
    MouseDownHook(mbLeft, TShiftState(), 0, 0);
    if (PVirtualNode node = tvlGrid->FocusedNode()) ShowPickList(node);
    key = 0;
  }
  TDataTypeGrid::KeyDownHook(key, shift);
}

// Builds the menu afresh each time, because the checked entry depends on the current cell. An open
// edit is ended first, and the previous menu is deleted before its pointer is overwritten.
void TStructureEditor::PrepareTypePopup() {
  EndEditMode();
  DropCellPopup();
  TypePopup = new TPopupMenu(tvlGrid);
  PickListMenu = TypePopup;
  SetColumnEditable(ColType, false);
  PickListColumn = ColType;
  TStringList names;
  int index = -1;
  const AnsiString cell = CurrentRowIndex >= 0 ? GetRowCellText(ColType, CurrentRowIndex) : AnsiString();
  TDataTypes::FillTypeNameList(&names, cell, index, DataType() ? DataType()->Name : AnsiString());
  std::vector<TMenuItem*> entries;
  for (int i = 0; i < names.Count(); ++i) {
    auto* item = new TMenuItem(TypePopup);
    item->SetCaption(names[i]);
    item->OnClick = [this](TObject* sender) { PickListItemClick(dynamic_cast<TMenuItem*>(sender)); };
    // The member's own type is where the keys start in the open menu.
    if (i == index) item->SetChecked(true);
    entries.push_back(item);
  }
  AddMenuEntries(TypePopup->Items(), entries, TypePopup->Items());
  // Among the types the menu's letters choose by accident: what is typed
  // into the open menu is the start of the type's name.
  TypePopup->OnTypedText = [this](const QString& text) { StartTypedEdit(QStringToKeptAnsi(text)); };
}

// The text may be rewritten before it is accepted: a dimension goes through TypedDimension, and a
// type takes the list's spelling, so int becomes INT if the list holds INT.
bool TStructureEditor::AcceptsCellText(PVirtualNode node, int column, AnsiString& text) {
  if (column == ColDim) text = TVariables::TypedDimension(text);
  if (column != ColType) return TDataTypeGrid::AcceptsCellText(node, column, text);
  // IEC's long names are the elementary types' too.
  const AnsiString typed = TIECDataDef::ElementaryTypeName(Trim(text));
  // A member is of some type: a cleared cell keeps the one it had.
  if (typed.empty()) return GetCellText(column, node).empty();
  TStringList names;
  int index = -1;
  TDataTypes::FillTypeNameList(&names, AnsiString(), index, DataType() ? DataType()->Name : AnsiString());
  for (int i = 0; i < names.Count(); ++i)
    if (AnsiCompareText(names[i], typed) == 0) {
      text = names[i];
      return true;
    }
  constexpr int kNoSuchType = 39765;
  SetMessageParam(0, typed);
  ShowMessageById(kNoSuchType);
  return false;
}

// OptionItemClick relies on this layout: the disabled heading is entry 0, non-retain entry 1 and
// retain entry 2.
void TStructureEditor::PrepareOptionsPopup() {
  EndEditMode();
  DropCellPopup();
  OptionsPopup = new TPopupMenu(tvlGrid);
  PickListMenu = OptionsPopup;
  SetColumnEditable(ColOptions, false);
  PickListColumn = ColOptions;
  auto* heading = new TMenuItem(OptionsPopup);
  heading->SetCaption(GetMessageText(kOptionsHeading));
  heading->SetEnabled(false);
  OptionsPopup->Items()->Insert(0, heading);
  const std::pair<int, int> options[] = {{kNonRetainToken, kNonRetainCaption}, {kRetainToken, kRetainCaption}};
  for (int i = 0; i < 2; ++i) {
    auto* item = new TMenuItem(OptionsPopup);
    item->SetCaption(GetMessageText(options[i].first));
    item->Tag = options[i].second;
    item->OnClick = [this](TObject* sender) { OptionItemClick(dynamic_cast<TMenuItem*>(sender)); };
    OptionsPopup->Items()->Insert(i + 1, item);
  }
  const AnsiString cell = GetRowCellText(ColOptions, CurrentRowIndex);
  if (IsNonRetainToken(cell)) OptionsPopup->Items()->Items(1)->SetChecked(true);
  else if (IsRetainToken(cell)) OptionsPopup->Items()->Items(2)->SetChecked(true);
}

// Clicking an option switches it: with retain in the cell, a click on retain unchecks it and
// empties the cell, while a click on non-retain writes that token and unchecks retain. At most one
// option is thus set.
void TStructureEditor::OptionItemClick(TMenuItem* item) {
  if (OptionsPopup && OptionsPopup->Menu()) OptionsPopup->Menu()->hide();
  PickListPending = false;
  InvalidateGrid();
  if (!item || !OptionsPopup) return;
  item->SetChecked(!item->Checked());
  AnsiString text;
  TMenuItem* nonRetain = OptionsPopup->Items()->Items(1);
  TMenuItem* retain = OptionsPopup->Items()->Items(2);
  if (item->Checked()) {
    const bool isRetain = item->Tag == kRetainCaption;
    text = GetMessageText(isRetain ? kRetainToken : kNonRetainToken, kEnglish);
    (isRetain ? nonRetain : retain)->SetChecked(false);
  }
  // The old text has to be read before SetRowCellText overwrites it.
  SetCellPreviousText(ColOptions, CurrentNode, GetCellText(ColOptions, CurrentNode));
  SetRowCellText(ColOptions, CurrentRowIndex, false, text);
  Notify(gnPopupSet, CurrentRowIndex);
  EndEditMode();
  InvalidateGrid();
}

// ---- enumeration values -----------------------------------------------------------------------

TEnumeratorEditor::TEnumeratorEditor(TWinControl* host, TCustomViewer* viewer, int itemId,
                                     TWinControl* toolBarParent)
    : TDataTypeGrid(host, viewer, itemId, toolBarParent) {
  AddColumn(GetMessageText(38045));
  SetColumnWidth(ColName, 250);
  AddColumn(GetMessageText(38050));
  SetColumnWidth(ColValue, 100);
  AddColumn(GetMessageText(38047));
  SetColumnWidth(ColDescription, 300);
  for (int c = 0; c < 3; ++c) SetColumnEditable(c, true);
  SetEditorOptions(0x9195A);
  FirstDataColumn = ColName;
  NameColumn = ColName;
  Finish();
}

void TEnumeratorEditor::LoadRows() {
  TDataType* type = DataType();
  if (!type) return;
  const auto& items = type->Def.EnumItems;
  // Without items one placeholder row stays and the loop below writes nothing into it.
  ResetRows(static_cast<int>(items.size()));
  int i = 0;
  for (PVirtualNode n = tvlGrid->GetFirst(); n && i < static_cast<int>(items.size()); n = tvlGrid->GetNextSibling(n), ++i) {
    GridRowData* r = Row(n);
    if (!r) continue;
    const TDataTypeEnumItem& e = items[static_cast<std::size_t>(i)];
    r->Strings[1 + ColName] = e.Name;
    r->Strings[1 + ColValue] = e.Value;
    r->Strings[1 + ColDescription] = e.Description;
  }
  InvalidateGrid();
}
