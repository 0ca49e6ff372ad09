#include "editors/grid/VarEditor.h"

#include "code_items/RenameUses.h"

#include "comm/device/GetVarsInfo.h"
#include "comm/device/ui/TypesMenu.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppSupport.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "model/ModelHooks.h"
#include "sys/SysUtils.h"
#include "vcl/QtText.h"
#include "vcl/Menus.h"
#include "vars/DataType.h"
#include "vars/GlobalVariables.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

// Every live variable grid, so that a change of a global can reload the open
// grids of the POUs that refer to it.
std::vector<TVarEditor*>& LiveEditors() {
  static std::vector<TVarEditor*> editors;
  return editors;
}

void Report(int messageId) {
  if (TAppSupport* support = GetAppSupport()) support->ReportText(GetMessageText(messageId), true);
}

// A name refused as a variable's is said with the rule it breaks.
void ReportInvalidName(const AnsiString& name) {
  if (TAppSupport* support = GetAppSupport()) support->ReportText(TVariables::InvalidNameText(name), true);
}

std::string_view NameOf(const TVarRecord* rec) { return rec->NameView(); }

std::string_view AddressOf(const TVarRecord* rec) { return rec->AddressView(); }

// The text without the blanks around it, as Trim gives it.
std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Rows a store may write one by one; past that every row is stored.
constexpr std::size_t kUnstoredRows = 64;

// A record of `records` by the number an index gave, or null.
TVarRecord* RecordAt(const std::vector<TVarRecord*>& records, const int* number) {
  return number ? records[static_cast<std::size_t>(*number)] : nullptr;
}

}  // namespace

// Keys are views of the records' own fields, which stay put while the rows load.
struct TVarEditor::TLoadIndex {
  TLoadIndex(std::size_t rows, std::size_t globals)
      : Stored(rows, true), Names(rows, false), Addresses(rows, true), Globals(globals, true) {}
  vargrid::TTextIndex Stored;     // name in any case: the first loaded record of it
  vargrid::TTextIndex Names;      // exact name: how many records have it
  vargrid::TTextIndex Addresses;  // address in any case: how many records have it
  vargrid::TTextIndex Globals;    // name in any case: the first global of it
  const std::vector<TVarRecord*>* GlobalRecords = nullptr;
  AnsiString ExternalText;  // the External class as the cells show it
};

TVarRecord* TVarEditor::FindStored(const AnsiString& name) const {
  if (FIndex) return RecordAt(FLoaded, FIndex->Stored.Find(name));
  TVarsMan* vars = Vars();
  return vars ? vars->FindVar(name.c_str(), true) : nullptr;
}

TVarEditor::TVarEditor(TComponent* owner, TCustomViewer* viewer, int ownerItemId, TWinControl* toolBarParent)
    : TfrCustomGridEditor(owner, viewer, nullptr, ownerItemId, toolBarParent, 0) {
  LiveEditors().push_back(this);
  tvlGrid->OnEnter = [this](TObject*) {
    if (OnGridEnter) OnGridEnter(PositionText());
  };
}

void TVarEditor::ReloadGridsTyping(const AnsiString& typeName,
                                   const std::vector<std::pair<AnsiString, AnsiString>>& renames) {
  for (TVarEditor* editor : std::vector<TVarEditor*>(LiveEditors())) {
    // A deleted row's undo brings its type back too, so every grid's steps follow.
    editor->RetypeKeptLines(editor->ColType, renames);
    TVarsMan* vars = editor->Vars();
    if (!vars || editor->InEditMode) continue;
    const bool names = std::any_of(vars->Records.begin(), vars->Records.end(), [&](const TVarRecord* rec) {
      return rec && rec->HasUserType() && AnsiCompareText(rec->GetUserTypeName(), typeName) == 0;
    });
    if (!names) continue;
    const int row = editor->CurrentRowIndex;
    editor->LoadRows();
    if (row >= 0) editor->SelectRowByIndex(row);
  }
}

TVarEditor::~TVarEditor() {
  auto& live = LiveEditors();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void TVarEditor::Initialize() {
  FVarItem = dynamic_cast<TCustomVariables*>(GetVariablesItem(OwnerItemId));
  OwnerItem = FVarItem;
  for (int pos = 0; pos < GetColumnCount(); ++pos) {
    AddColumn(GetColumnCaption(pos));
    SetColumnWidth(pos, GetDefaultColumnWidth(pos));
    SetColumnEditable(pos, pos > 0);
  }
  ColName = GetColumnIndex(vargrid::kColName);
  ColClass = GetColumnIndex(vargrid::kColClass);
  ColType = GetColumnIndex(vargrid::kColType);
  ColAddress = GetColumnIndex(vargrid::kColAddress);
  ColDimension = GetColumnIndex(vargrid::kColDimension);
  ColInitValue = GetColumnIndex(vargrid::kColInitValue);
  ColOptions = GetColumnIndex(vargrid::kColOptions);
  ColDescription = GetColumnIndex(vargrid::kColDescription);
  KeyColumn = ColName;
  KeyTextBase = NamePrefix;
  SetEditorOptions(geoEditable | geoRowSelect | geoSortable | geoGridLines | geoStripedRows);
  BuildOptionsMenu();
  BuildClassMenu();
  BuildTypesMenu();
  // The number column shows each row's place as it stands, so that a row
  // added or moved has its number at once.
  NumberColumn = 0;
  TfrCustomGridEditor::Initialize();
  OwnerCallback = [this](int event, int row) { GridNotify(event, row); };
  LoadRows();
}

TCustomXItem* TVarEditor::GetVariablesItem(int ownerItemId) {
  TCustomXItem* owner = FindItemById(ownerItemId);
  if (!owner) return nullptr;
  IsFunction = owner->TypeId == 11610;
  constexpr int kLibraryType = 11100, kFullMode = 1;
  OffersCsv = !owner->FindParentOfType(kLibraryType) || GetAppSupport()->Mode == kFullMode;
  return owner->FindChildOfType(10320);
}

AnsiString TVarEditor::GetColumnCaption(int position) {
  return GetMessageText(vargrid::ColumnId(GridKind(), position));
}

AnsiString TVarEditor::GetVarCellText(const TVarRecord* rec, int position) {
  return vargrid::CellText(GridKind(), rec, position);
}

TVarRecord* TVarEditor::AddVarFromRow(const std::vector<AnsiString>& cells, const TVarRecord* previous,
                                      int& result) {
  return vargrid::RecordFromRow(GridKind(), cells, previous, result);
}

AnsiString TVarEditor::GetVarDocText(int& code) {
  code = 35130;
  return AnsiString();
}

AnsiString TVarEditor::GetPouLayoutText(int& code) {
  code = 35130;
  return AnsiString();
}

TVarsMan* TVarEditor::Vars() const { return FVarItem ? FVarItem->Vars : nullptr; }

// ---- rows -------------------------------------------------------------------------------------

std::vector<AnsiString> TVarEditor::RowCells(PVirtualNode node) {
  std::vector<AnsiString> cells(static_cast<std::size_t>(GetColumnCount()));
  for (int c = 0; c < GetColumnCount(); ++c) cells[static_cast<std::size_t>(c)] = GetCellText(c, node);
  return cells;
}

TVarRecord* TVarEditor::RowRecord(PVirtualNode node) const {
  auto* rec = static_cast<TVarRecord*>(const_cast<TVarEditor*>(this)->GetRowObject(node));
  if (!rec) return nullptr;
  // Only a record of the list as it was last loaded or stored is trusted.
  return FLoadedSet.Contains(rec) ? rec : nullptr;
}

void TVarEditor::SetLoaded(std::vector<TVarRecord*> records) {
  FLoaded = std::move(records);
  FLoadedSet.Assign(FLoaded);
  FListInStep = false;
  FUnstored.clear();
}

void TVarEditor::LoadRows() {
  TVarsMan* vars = Vars();
  Loading = true;
  std::vector<TVarRecord*> order =
      vars ? (IsGlobalEditor() ? vargrid::RowOrder(*vars) : vars->Records) : std::vector<TVarRecord*>();
  order.erase(std::remove(order.begin(), order.end(), nullptr), order.end());
  SetLoaded(std::move(order));
  if (FLoaded.empty()) {
    const TGridLines none;
    LoadRowsFromLines(&none);
    SetRowObject(tvlGrid->GetFirst(), nullptr);
  } else {
    // One reset of the view rather than a removal per row.
    tvlGrid->Clear();
    tvlGrid->SetRootNodeCount(static_cast<unsigned>(FLoaded.size()));
    std::size_t i = 0;
    for (PVirtualNode n = tvlGrid->GetFirst(); n && i < FLoaded.size(); n = tvlGrid->GetNext(n), ++i) {
      GridRowData* r = Row(n);
      if (!r) continue;
      // "%03d", without a call to the formatter per row.
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, i + 1).ptr;
      std::string number(end - digits < 3 ? static_cast<std::size_t>(3 - (end - digits)) : 0, '0');
      number.append(digits, end);
      // The row's texts go into its block at once rather than one cell at a time.
      AnsiString cells[GridCellCount];
      std::string_view texts[GridRowTexts::Count];
      r->Strings.Views(texts);
      texts[1] = number;
      for (int c = 1; c < GetColumnCount() && c < GridCellCount; ++c) texts[1 + c] = cells[c] = GetVarCellText(FLoaded[i], c);
      r->Strings.Assign(texts);
      r->Object = FLoaded[i];
    }
    HasRows = true;
    RowCount = static_cast<int>(FLoaded.size());
    // Indexed once, so that checking every row stays linear; the first
    // record of a name is the one a name finds.
    TAppSupport* support = GetAppSupport();
    auto* globals = support ? dynamic_cast<TCustomVariables*>(support->GetCurrentGlobalVariables()) : nullptr;
    const std::vector<TVarRecord*>* globalRecords = globals && globals->Vars ? &globals->Vars->Records : nullptr;
    TLoadIndex index(FLoaded.size(), globalRecords ? globalRecords->size() : 0);
    for (std::size_t k = 0; k < FLoaded.size(); ++k) {
      const TVarRecord* rec = FLoaded[k];
      index.Stored.Get(NameOf(rec), static_cast<int>(k));
      ++index.Names.Get(NameOf(rec), 0);
      if (rec->HasAddress()) ++index.Addresses.Get(AddressOf(rec), 0);
    }
    if (globalRecords) {
      index.GlobalRecords = globalRecords;
      for (std::size_t k = 0; k < globalRecords->size(); ++k)
        if (const TVarRecord* rec = (*globalRecords)[k]) index.Globals.Get(NameOf(rec), static_cast<int>(k));
    }
    index.ExternalText = GetMessageText(38250);
    FIndex = &index;
    struct TIndexGuard {
      TLoadIndex*& Slot;
      ~TIndexGuard() { Slot = nullptr; }
    } guard{FIndex};
    FNameCounts.Reset(FLoaded.size());
    for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
      const AnsiString name = Trim(GetCellText(ColName, n));
      FNameCounts.Add(name);
      bool ok = true;
      if (!name.empty() && !TVariables::IsValidIdentifier(name)) {
        ReportInvalidName(name);
        ok = false;
      } else if (const int* count = name.empty() || !index.Names.Repeats() ? nullptr : index.Names.Find(name);
                 count && *count > 1) {
        Report(35053);
        ok = false;
      }
      SetCellError(ColName, n, !ok);
      for (int col : {ColClass, ColAddress, ColDimension, ColInitValue})
        if (col > 0) CheckCell(col, n, true);
    }
  }
  VarCount = static_cast<int>(FLoaded.size());
  Loading = false;
  FNameCountsValid = HasRows;
  FUnstored.clear();
  FListInStep = HasRows && ListInRowOrder();
  if (tvlGrid->GetFirst()) SetCurrentRow(tvlGrid->GetFirst());
  InvalidateGrid();
  UpdateCommands();
}

void TVarEditor::MarkListModified() {
  if (FVarItem) FVarItem->SetModified(true);
}

bool TVarEditor::ListInRowOrder() const {
  const TVarsMan* vars = Vars();
  if (!vars || vars->Records != FLoaded || tvlGrid->TotalCount() != FLoaded.size()) return false;
  if (!vars->Names) return true;
  // A store leaves a global list's names in the rows' order and a local list without names.
  if (!IsGlobalEditor()) return vars->Names->Count() == 0;
  if (vars->Names->Sorted() || vars->Names->Count() != static_cast<int>(FLoaded.size())) return false;
  for (std::size_t i = 0; i < FLoaded.size(); ++i)
    if (vars->Names->Strings(static_cast<int>(i)) != NameOf(FLoaded[i])) return false;
  return true;
}

void TVarEditor::CountRowNames() {
  FNameCounts.Reset(tvlGrid->TotalCount());
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n))
    if (const GridRowData* r = Row(n); r && ColName >= 0 && ColName < GridCellCount)
      FNameCounts.Add(TrimmedView(r->Strings.View(1 + ColName)));
  FNameCountsValid = true;
}

bool TVarEditor::NameInOtherRow(PVirtualNode node, const AnsiString& name) {
  if (!FNameCountsValid) CountRowNames();
  const std::uint32_t own = Trim(GetCellText(ColName, node)) == name ? 1 : 0;
  if (FNameCounts.Count(name) <= own) return false;
  // Another row most likely has it: the rows tell for sure.
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n))
    if (n != node && Trim(GetCellText(ColName, n)) == name) return true;
  return false;
}

void TVarEditor::SetCellText(int column, PVirtualNode node, const AnsiString& text) {
  if (const GridRowData* r = Row(node); r && column >= 0 && column < GridCellCount && r->Strings.View(1 + column) != text) {
    if (column == ColName && FNameCountsValid) {
      FNameCounts.Remove(TrimmedView(r->Strings.View(1 + column)));
      FNameCounts.Add(TrimmedView(text));
    }
    if (FListInStep && std::find(FUnstored.begin(), FUnstored.end(), node) == FUnstored.end()) {
      if (FUnstored.size() < kUnstoredRows) {
        FUnstored.push_back(node);
      } else {
        FListInStep = false;
        FUnstored.clear();
      }
    }
  }
  TfrCustomGridEditor::SetCellText(column, node, text);
}

void TVarEditor::RowsRestructuring() {
  FListInStep = false;
  FUnstored.clear();
  FNameCountsValid = false;
}

void TVarEditor::RowAdding() {
  // The list stays in step with the rows it had; the new row's empty name
  // is counted as every row's is.
  if (FNameCountsValid) FNameCounts.Add(std::string_view());
}

bool TVarEditor::IsTextInColumn(const AnsiString& text, int column) {
  // The names are counted: a name no other row has is known without a look
  // at every row, as a new row's proposed name is.
  if (column == ColName && ColName >= 0 && HasRows) {
    if (!FNameCountsValid) CountRowNames();
    const AnsiString name = Trim(text);
    const std::uint32_t own = CurrentNode && Trim(GetCellText(ColName, CurrentNode)) == name ? 1 : 0;
    if (FNameCounts.Count(name) <= own) return false;
  }
  return TfrCustomGridEditor::IsTextInColumn(text, column);
}

bool TVarEditor::StoreAddedRow(PVirtualNode node) {
  TVarsMan* vars = Vars();
  // An I/O mapping's rows are its modules' and store otherwise.
  if (GridKind() == vargrid::Kind::IOMapping) return false;
  if (Loading || !vars || !node || !FListInStep || !HasRows || node->Parent != tvlGrid->Root()) return false;
  const std::size_t count = FLoaded.size();
  const bool names = vars->Names && IsGlobalEditor();
  if (vars->Records.size() != count || tvlGrid->TotalCount() != count + 1 || tvlGrid->RootNodeCount() != count + 1 ||
      (vars->Names && vars->Names->Count() != (names ? static_cast<int>(count) : 0)))
    return false;
  const std::size_t k = node->Index;
  if (k > count || GetRowObject(node)) return false;
  std::vector<AnsiString> cells(static_cast<std::size_t>(std::max(GetColumnCount(), 0)));
  const GridRowData* r = Row(node);
  for (std::size_t c = 0; c < cells.size(); ++c)
    cells[c].assign(r && c < GridCellCount ? r->Strings.View(1 + static_cast<int>(c)) : std::string_view());
  int result = 0;
  TVarRecord* built = AddVarFromRow(cells, nullptr, result);
  if (!built) return false;
  vars->Records.insert(vars->Records.begin() + static_cast<std::ptrdiff_t>(k), built);
  FLoaded.insert(FLoaded.begin() + static_cast<std::ptrdiff_t>(k), built);
  FLoadedSet.Insert(built);
  if (names) vars->Names->Insert(static_cast<int>(k), built->GetName());
  SetRowObject(node, built);
  NoteVarNamesChanged();
  // Its cells are its record's now; the other rows written meanwhile are
  // still to be stored.
  FUnstored.erase(std::remove(FUnstored.begin(), FUnstored.end(), node), FUnstored.end());
  VarCount = static_cast<int>(FLoaded.size());
  MarkListModified();
  return true;
}

void TVarEditor::StoreEditedRows() {
  TVarsMan* vars = Vars();
  if (Loading || !vars) return;
  const std::size_t count = FLoaded.size();
  const bool names = vars->Names && IsGlobalEditor();
  bool inStep = FListInStep && HasRows && vars->Records.size() == count && tvlGrid->TotalCount() == count &&
                tvlGrid->RootNodeCount() == count &&
                (!vars->Names || vars->Names->Count() == (names ? static_cast<int>(count) : 0));
  for (std::size_t i = 0; inStep && i < FUnstored.size(); ++i) {
    const std::size_t k = FUnstored[i]->Index;
    inStep = k < count && vars->Records[k] == FLoaded[k] && GetRowObject(FUnstored[i]) == FLoaded[k];
  }
  if (!inStep) {
    UpdateVarDeclList();
    return;
  }
  // Built aside first, so that a failure leaves the list as it was.
  std::vector<TVarRecord*> built(FUnstored.size(), nullptr);
  std::vector<AnsiString> cells(static_cast<std::size_t>(std::max(GetColumnCount(), 0)));
  try {
    for (std::size_t i = 0; i < FUnstored.size(); ++i) {
      const GridRowData* r = Row(FUnstored[i]);
      for (std::size_t c = 0; c < cells.size(); ++c)
        cells[c].assign(r && c < GridCellCount ? r->Strings.View(1 + static_cast<int>(c)) : std::string_view());
      int result = 0;
      built[i] = AddVarFromRow(cells, FLoaded[FUnstored[i]->Index], result);
    }
  } catch (...) {
    for (TVarRecord* rec : built) delete rec;
    throw;
  }
  for (std::size_t i = 0; i < FUnstored.size(); ++i) {
    const std::size_t k = FUnstored[i]->Index;
    TVarRecord* previous = FLoaded[k];
    // A row that comes out byte for byte as its record keeps that record.
    if (built[i] && previous && std::memcmp(built[i], previous, sizeof(TVarRecord)) == 0) {
      delete built[i];
      continue;
    }
    vars->Records[k] = FLoaded[k] = built[i];
    NoteVarNamesChanged();
    FLoadedSet.Erase(previous);
    FLoadedSet.Insert(built[i]);
    SetRowObject(FUnstored[i], built[i]);
    if (names) vars->Names->SetStrings(static_cast<int>(k), built[i] ? built[i]->GetName() : AnsiString());
    delete previous;
  }
  FUnstored.clear();
  MarkListModified();
}

void TVarEditor::UpdateVarDeclList() {
  TVarsMan* vars = Vars();
  if (Loading || !vars) return;
  // Built aside and swapped in whole: a failure leaves the list as it was.
  // A row whose record comes out byte for byte as the one it had keeps that
  // record, so that an edit of one row does not reallocate the whole list.
  vargrid::TPointerSet current, kept;
  current.Assign(vars->Records);
  kept.Reset(vars->Records.size());
  std::vector<TVarRecord*> rows;
  std::vector<PVirtualNode> nodes;
  rows.reserve(vars->Records.size());
  nodes.reserve(vars->Records.size());
  auto dropBuilt = [&] {
    for (TVarRecord* rec : rows)
      if (!kept.Contains(rec)) delete rec;
    rows.clear();
  };
  // One set of cell texts for every row: assigning keeps their buffers.
  std::vector<AnsiString> cells(static_cast<std::size_t>(std::max(GetColumnCount(), 0)));
  // The walk counts the names too when rows came or went since they were counted.
  const bool countNames = !FNameCountsValid && ColName >= 0 && static_cast<std::size_t>(ColName) < cells.size();
  if (countNames) FNameCounts.Reset(vars->Records.size());
  try {
    if (HasRows)
      for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
        int result = 0;
        TVarRecord* previous = RowRecord(n);
        const GridRowData* r = Row(n);
        for (std::size_t c = 0; c < cells.size(); ++c)
          cells[c].assign(r && c < GridCellCount ? r->Strings.View(1 + static_cast<int>(c)) : std::string_view());
        if (countNames) FNameCounts.Add(TrimmedView(cells[static_cast<std::size_t>(ColName)]));
        TVarRecord* built = AddVarFromRow(cells, previous, result);
        if (built && previous && current.Contains(previous) && !kept.Contains(previous) &&
            std::memcmp(built, previous, sizeof(TVarRecord)) == 0) {
          delete built;
          built = previous;
          kept.Insert(previous);
        }
        rows.push_back(built);
        nodes.push_back(n);
      }
  } catch (...) {
    dropBuilt();
    throw;
  }
  std::vector<TVarRecord*> old;
  old.swap(vars->Records);
  vars->Records = rows;
  NoteVarNamesChanged();
  for (TVarRecord* rec : old)
    if (!kept.Contains(rec)) delete rec;
  if (vars->Names) {
    vars->Names->Clear();
    if (IsGlobalEditor())
      for (const TVarRecord* rec : rows) vars->Names->Add(rec->GetName());
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) SetRowObject(nodes[i], rows[i]);
  SetLoaded(rows);
  VarCount = static_cast<int>(rows.size());
  if (countNames) FNameCountsValid = HasRows;
  FListInStep = HasRows && tvlGrid->TotalCount() == rows.size();
  MarkListModified();
}

void TVarEditor::FillRowDefaults(PVirtualNode node) {
  if (!node) return;
  PVirtualNode above = tvlGrid->GetPrevious(node);
  if (ColType > 0) SetCellText(ColType, node, above ? GetCellText(ColType, above) : DefaultType);
  if (ColClass > 0) SetCellText(ColClass, node, NewRowClassText(node));
}

AnsiString TVarEditor::NewRowClassText(PVirtualNode node) {
  PVirtualNode above = node ? tvlGrid->GetPrevious(node) : nullptr;
  const AnsiString cls = above ? GetCellText(ColClass, above) : AnsiString();
  // An External row stands for a global of its own: only its type carries over.
  if (above && cls != GetMessageText(38250)) return cls;
  return GetMessageText(IsFunction ? 38247 : 38251);
}

void TVarEditor::RowPasted(PVirtualNode node) {
  // A row from a grid without classes (the globals') would declare its
  // variable in no section: it takes the class an added row takes.
  if (ColClass > 0 && Trim(GetCellText(ColClass, node)).empty()) SetCellText(ColClass, node, NewRowClassText(node));
}

// ---- checks -------------------------------------------------------------------------------------

AnsiString TVarEditor::PreEditText(int column) const {
  return column >= 0 && column < GridCellCount ? ColumnTexts[column] : AnsiString();
}

bool TVarEditor::CheckCell(int column, PVirtualNode node, bool loading) {
  if (!node || column <= 0) return true;
  const AnsiString text = Trim(GetCellText(column, node));
  // An empty cell declares nothing to check; only a class emptied by an edit
  // has something to undo (an External row's read-only cells).
  if (text.empty() && (loading || column != ColClass)) {
    SetCellError(column, node, false);
    return true;
  }
  int error = 0;
  AnsiString refused;
  int restoreColumn = column;
  TVarsMan* vars = Vars();
  auto* list = dynamic_cast<TVariables*>(FVarItem);
  const bool io = GridKind() == vargrid::Kind::IOMapping;
  const AnsiString name = Trim(GetCellText(ColName, node));
  // While loading, a row's name finds its own record when no two loaded
  // names match in any case: no look-up through the whole list.
  auto StoredOfRow = [&](PVirtualNode n, const AnsiString& rowName) -> const TVarRecord* {
    if (FIndex && !FIndex->Stored.Repeats())
      if (const TVarRecord* own = RowRecord(n); own && NameOf(own) == std::string_view(rowName)) return own;
    return FindStored(rowName);
  };
  // A text over its field's limit, in characters, is refused naming the
  // field. One met while loading is the record's own, kept whole from the
  // file: it is said as the open says it, for the user to shorten, and stays.
  const TVarTextField* field = column == ColName ? nullptr : VarTextFieldOfColumn(vargrid::ColumnId(GridKind(), column));
  if (field) refused = VarFieldRefusal(name, *field, text, loading ? kVarFieldOpenedOverLimit : kVarFieldOverLimit);
  if (!refused.empty()) {
    error = 41120;
  } else if (column == ColName) {
    if (!text.empty()) {
      if (!TVariables::IsValidIdentifier(text)) {
        error = 35052;
      } else {
        if (NameInOtherRow(node, text)) error = 35053;
        // The list's own check gives 35061 only for a name the other list
        // holds; it reads every declaration, so it runs only then.
        if (!error && list && !loading && list->NameClashesWithOtherList(text)) {
          const int id = list->CheckVarName(text);
          if (id == 35061) error = id;
        }
      }
      // A renamed row takes its uses along, unless one cannot take the new name.
      const AnsiString was = Trim(FEditStartName);
      if (!error && !loading && !was.empty() && was != text) {
        refused = RenameRefusal(TRenamed{RenamedKind(), FVarItem, was, text});
        if (!refused.empty()) error = 41700;  // said by its text, which names the use
      }
      if (!error) SetCellText(ColName, node, text);
    }
  } else if (column == ColClass) {
    if (text == (FIndex ? FIndex->ExternalText : GetMessageText(38250))) {
      const TVarRecord* global = nullptr;
      if (FIndex) {
        if (FIndex->GlobalRecords) global = RecordAt(*FIndex->GlobalRecords, FIndex->Globals.Find(name));
      } else if (auto* globals = GetAppSupport() ? dynamic_cast<TCustomVariables*>(
                                                     GetAppSupport()->GetCurrentGlobalVariables())
                                                 : nullptr;
                 globals && globals->Vars) {
        global = globals->Vars->FindVar(name.c_str(), true);
      }
      if (!global) {
        error = 35043;
        restoreColumn = ColName;
      } else {
        if (!loading) {
          // An External shows its global's declaration.
          const vargrid::Kind kind = GridKind();
          for (int c = 1; c < GetColumnCount(); ++c)
            if (c != ColName && c != ColClass) SetCellText(c, node, vargrid::CellText(kind, global, c));
        }
        FillExternalRow(true, node);
      }
    } else if (ColClass > 0 && !loading) {
      FillExternalRow(false, node);
    }
  } else if (!io && column == ColAddress) {
    if (!text.empty()) {
      const TVarRecord* rec = StoredOfRow(node, name);
      AnsiString description;
      if (!rec || !list) {
        error = 35044;
      } else if (FIndex && IsGlobalEditor()) {
        // While loading: the address reads and no other declaration holds the
        // same text; the full placement check runs when the cell is edited.
        std::int32_t sizeClass = 0, area = 0, offset = 0;
        char letter = 0;
        std::uint16_t bits = 0;
        if (TGlobalVariables::ParseDirectAddress(text, sizeClass, area, letter, bits, offset) != 0 ||
            [&] {
              const int* count = FIndex->Addresses.Repeats() ? FIndex->Addresses.Find(text) : nullptr;
              return count && *count > 1;
            }())
          error = 35044;
      } else if (!list->CheckVarAddress(vars->Records, name, TVarRecord::GetBaseTypeCode(rec, VarItem()), rec->GetUserTypeName(),
                                        Trim(GetCellText(ColDimension, node)), text, description)) {
        error = 35044;
      }
    }
  } else if (!io && column == ColDimension) {
    if (!text.empty()) {
      const TVarRecord* rec = StoredOfRow(node, name);
      if (!rec || !TVariables::CheckDimension(text, TVarRecord::GetBaseTypeCode(rec, VarItem()), 8, 10000)) error = 35045;
    }
  } else if (!io && column == ColInitValue) {
    if (!text.empty() &&
        !TVariables::CheckValue(Trim(GetCellText(ColType, node)), text, Trim(GetCellText(ColDimension, node))))
      error = 35051;
  }
  if (!error) {
    SetCellError(column, node, false);
    return true;
  }
  if (!refused.empty()) AppItemServices().ShowMessageString(refused);
  else if (error == 35052) ReportInvalidName(text);
  else Report(error);
  if (loading) {
    SetCellError(restoreColumn, node, true);
  } else {
    SetCellText(restoreColumn, node, restoreColumn == ColName && column == ColName ? FEditStartName
                                                                                   : PreEditText(restoreColumn));
    SetCellError(restoreColumn, node, false);
  }
  InvalidateGrid();
  return false;
}

// ---- events -------------------------------------------------------------------------------------

void TVarEditor::EditingHook(PVirtualNode node, int column, bool& allowed) {
  (void)column;
  (void)allowed;
  FEditStartName = GetCellText(ColName, node);
  // Typing into the placeholder row makes it a row of its own.
  if (!HasRows) {
    HasRows = true;
    RowCount = static_cast<int>(tvlGrid->RootNodeCount());
    FillRowDefaults(node);
  }
}

void TVarEditor::RowsRestored() {
  const AnsiString came = HasRows ? FollowRestoredRename() : AnsiString();
  // Lines carry no records: a restored row is tied again to the record of
  // its name, each record to one row at most.
  std::unordered_map<AnsiString, std::vector<TVarRecord*>> byName;
  for (auto it = FLoaded.rbegin(); it != FLoaded.rend(); ++it) byName[(*it)->GetName()].push_back(*it);
  if (HasRows)
    for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
      auto found = byName.find(Trim(GetCellText(ColName, n)));
      TVarRecord* rec = nullptr;
      if (found != byName.end() && !found->second.empty()) {
        rec = found->second.back();
        found->second.pop_back();
      }
      SetRowObject(n, rec);
    }
  UpdateVarDeclList();
  ReloadExternalsOf(came);
}

TRenamedKind TVarEditor::RenamedKind() const {
  if (IsGlobalEditor()) return TRenamedKind::Global;
  return GridKind() == vargrid::Kind::IOMapping ? TRenamedKind::IoPoint : TRenamedKind::Variable;
}

AnsiString TVarEditor::FollowRestoredRename() {
  // One name gone from the rows and one come (a rename's undo or redo): the
  // global's uses follow the row as they followed its rename.
  std::unordered_multiset<AnsiString> rows;
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) rows.insert(Trim(GetCellText(ColName, n)));
  std::unordered_multiset<AnsiString> loaded;
  for (TVarRecord* rec : FLoaded)
    if (rec) loaded.insert(rec->GetName());
  TVarRecord* gone = nullptr;
  int goneCount = 0;
  for (TVarRecord* rec : FLoaded)
    if (rec && !rows.count(rec->GetName())) {
      gone = rec;
      ++goneCount;
    }
  AnsiString came;
  int cameCount = 0;
  for (const AnsiString& name : rows)
    if (!name.empty() && !loaded.count(name)) {
      came = name;
      ++cameCount;
    }
  if (goneCount != 1 || cameCount != 1) return AnsiString();
  const AnsiString from = gone->GetName();
  // The row itself is stored as any edit stores it.
  FollowRename(TRenamed{RenamedKind(), FVarItem, from, came, gone}, nullptr);
  return came;
}

void TVarEditor::ReloadExternalsOf(const AnsiString& came) {
  if (came.empty()) return;
  for (TVarEditor* editor : std::vector<TVarEditor*>(LiveEditors())) {
    if (editor == this || editor->IsGlobalEditor() || !editor->Vars()) continue;
    const auto& records = editor->Vars()->Records;
    if (std::none_of(records.begin(), records.end(),
                     [&](const TVarRecord* r) { return r && r->IsExternal() && r->GetName() == came; }))
      continue;
    const int row = editor->CurrentRowIndex;
    editor->LoadRows();
    if (row >= 0) editor->SelectRowByIndex(row);
  }
}

void TVarEditor::GridNotify(int event, int rowIndex) {
  (void)rowIndex;
  if (Loading) return;
  switch (event) {
    case 0:
      FillRowDefaults(CurrentNode);
      if (!StoreAddedRow(CurrentNode)) UpdateVarDeclList();
      break;
    case 1:
    case 2:
    case 3:
    case 4: UpdateVarDeclList(); break;
    case 6: {
      const int column = CurrentColumn;
      const AnsiString oldName = Trim(FEditStartName);
      CheckCell(column, CurrentNode, false);
      StoreEditedRows();
      if (IsGlobalEditor()) {
        UpdateExternalDeclarations(column, oldName);
      } else if (const AnsiString name = Trim(GetCellText(ColName, CurrentNode));
                 column == ColName && !oldName.empty() && !name.empty() && name != oldName) {
        // A point's or a POU's variable: its uses follow the row.
        FollowRename(TRenamed{RenamedKind(), FVarItem, oldName, name, RowRecord(CurrentNode)}, nullptr);
      }
      break;
    }
    default: break;
  }
}

void TVarEditor::UpdateExternalDeclarations(int column, const AnsiString& oldName) {
  if (!IsGlobalEditor() || !CurrentNode) return;
  TAppSupport* support = GetAppSupport();
  TCustomXItem* programs = support ? support->GetCurrentPrograms() : nullptr;
  if (!programs || !programs->Children) return;
  const AnsiString name = Trim(GetCellText(ColName, CurrentNode));
  AnsiString key = column == ColName && !oldName.empty() ? oldName : name;
  if (key.empty()) return;
  if (column == ColName && !oldName.empty() && oldName != name && !name.empty()) {
    // The External rows, the bodies and the C that name the global follow as
    // one rename, which an undo of the row takes back; the rows are then
    // found by the name they now bear, for the rest of the declaration.
    auto step = std::make_unique<TRenameStep>();
    FollowRename(TRenamed{TRenamedKind::Global, FVarItem, oldName, name, RowRecord(CurrentNode)}, step.get());
    key = name;
  }
  // Collected first, changed after: nothing runs in the middle of the walk.
  std::vector<std::pair<TCustomVariables*, TVarRecord*>> externals;
  for (TCustomXItem* pou : *programs->Children) {
    if (!pou || (pou->TypeId != 11510 && pou->TypeId != 11610 && pou->TypeId != 11620)) continue;
    auto* locals = dynamic_cast<TCustomVariables*>(pou->FindChildOfType(10320));
    if (!locals || !locals->Vars) continue;
    for (TVarRecord* rec : locals->Vars->Records)
      if (rec && (rec->GetScopeFlags() & VarScope::External) && AnsiUpperCase(rec->GetName()) == AnsiUpperCase(key))
        externals.emplace_back(locals, rec);
  }
  if (externals.empty()) return;
  AnsiString userType;
  const std::int32_t typeCode =
      vargrid::ParseTypeText(vargrid::Kind::Local, Trim(GetCellText(ColType, CurrentNode)), userType);
  const AnsiString init = Trim(GetCellText(ColInitValue, CurrentNode));
  std::uint16_t attr = vargrid::ParseOptionTokens(GetCellText(ColOptions, CurrentNode));
  if (!init.empty()) attr |= VarAttr::HasInitValue;
  std::unordered_set<TCustomVariables*> changed;
  for (auto& [locals, rec] : externals) {
    rec->SetName(name);
    rec->SetTypeCode(typeCode);
    rec->SetUserTypeName(userType);
    rec->SetAttributeFlags(attr);
    rec->SetAddress(Trim(GetCellText(ColAddress, CurrentNode)));
    rec->SetDimension(Trim(GetCellText(ColDimension, CurrentNode)));
    rec->SetInitialValue(init);
    rec->SetDesc(Trim(GetCellText(ColDescription, CurrentNode)));
    changed.insert(locals);
  }
  for (TCustomVariables* locals : changed) locals->SetModified(true);
  for (TVarEditor* editor : LiveEditors()) {
    if (editor == this || !changed.count(editor->VarItem())) continue;
    const int row = editor->CurrentRowIndex;
    editor->LoadRows();
    if (row >= 0) editor->SelectRowByIndex(row);
  }
}

// ---- filter and navigation ----------------------------------------------------------------------

void TVarEditor::FilterRows(const AnsiString& pattern) {
  const AnsiString key = AnsiUpperCase(Trim(pattern));
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
    const GridRowData* r = Row(n);
    auto cell = [&](int column) { return r && column >= 0 && column < GridCellCount ? r->Strings.View(1 + column) : std::string_view(); };
    const bool show = key.empty() || vargrid::ContainsFolded(cell(ColName), key) ||
                      (ColAddress > 0 && vargrid::ContainsFolded(cell(ColAddress), key));
    tvlGrid->SetVisible(n, show);
  }
  InvalidateGrid();
}

bool TVarEditor::SetPositionText(const AnsiString& text) {
  const std::size_t comma = text.find(',');
  if (comma == AnsiString::npos) return false;
  int row = 0, column = 0;
  if (!TryStrToInt(Trim(text.substr(0, comma)), row) || !TryStrToInt(Trim(text.substr(comma + 1)), column))
    return false;
  SelectRowByIndex(row);
  CurrentColumn = column;
  return true;
}

AnsiString TVarEditor::PositionText() const { return IntToStr(CurrentRowIndex) + "," + IntToStr(CurrentColumn); }

bool TVarEditor::GotoVarError(int messageId, const AnsiString& varName) {
  // A message that names no column of its own still leads to the row.
  int column = ColName;
  switch (messageId) {
    case 35054: case 35060: case 38496: column = ColType; break;
    case 35057: column = ColClass; break;
    case 35059: column = ColOptions; break;
    case 35044: case 35056: column = ColAddress; break;
    case 35045: case 35055: case 38486: column = ColDimension; break;
    case 35051: case 35225: case 38421: column = ColInitValue; break;
    default: break;
  }
  PVirtualNode node = FindRowByCellText(ColName, varName);
  if (!node) return false;
  SetCurrentRow(node);
  FocusCell(node, column);
  CurrentColumn = column;
  // A type, class or option fault opens that column's choices at once.
  if (column == ColType) PrepareTypesPopup(CurrentRowIndex);
  else if (column == ColClass) PrepareClassPopup(CurrentRowIndex);
  else if (column == ColOptions) PrepareOptionsPopup(CurrentRowIndex);
  else return true;
  ShowPickList(node);
  return true;
}

// ---- commands -----------------------------------------------------------------------------------

int TVarEditor::ImportCsv() {
  TVarsMan* vars = Vars();
  if (!vars) return 35085;
  const AnsiString path = ChooseImportFile(FVarItem->Name, AnsiString());
  if (path.empty()) return 35085;
  std::vector<TVarRecord*> records;
  AnsiString refusal;
  if (const int error = vargrid::ReadCsvFile(path, records, &refusal)) {
    if (refusal.empty()) return error;
    AppItemServices().ShowMessageString(refusal);
    return kFailureReported;
  }
  if (ShowMessageById(38210) != 0) {
    TVarsMan::Clear(&records);
    return 35085;
  }
  std::vector<TVarRecord*> old;
  old.swap(vars->Records);
  vars->Records = std::move(records);
  NoteVarNamesChanged();
  TVarsMan::Clear(&old);
  SetLoaded({});
  if (vars->Names) vars->Names->Clear();
  VarCount = vars->Count();
  MarkListModified();
  return 0;
}

int TVarEditor::ExportCsv() {
  TVarsMan* vars = Vars();
  if (!vars) return 35085;
  const AnsiString path = ChooseExportFile(FVarItem->Name, AnsiString());
  if (path.empty()) return 35085;
  AnsiString refusal;
  const int result = vargrid::WriteCsvFile(path, *vars, &refusal);
  if (refusal.empty()) return result;
  AppItemServices().ShowMessageString(refusal);
  return kFailureReported;
}

int TVarEditor::GenerateDoc() {
  int code = 0;
  const AnsiString text = GetVarDocText(code);
  return code ? code : CopyTextToClipboard(text);
}

int TVarEditor::GeneratePouLayout() {
  int code = 0;
  const AnsiString text = GetPouLayoutText(code);
  return code ? code : CopyTextToClipboard(text);
}

void TVarEditor::UpdateCommands() {
  TfrCustomGridEditor::UpdateCommands();
  if (!CommandsRegistered) return;
  SetCommandEnabled(gcGenVarDoc, HasRows);
  SetCommandEnabled(gcExpVarsDoc, HasRows);
  const bool csv = OffersCsv || GridKind() == vargrid::Kind::Global;
  SetCommandVisible(gcImportCsv, csv);
  SetCommandVisible(gcExportCsv, csv);
}

// ---- popups -------------------------------------------------------------------------------------

namespace {

struct TOptionItem {
  int Caption;  // the menu item's message, also its Tag
  int Token;    // the cell token it stands for
  bool Access;
};
constexpr TOptionItem kOptionItems[] = {{38223, 38231, false}, {38224, 38232, false}, {38229, 38237, false},
                                        {38225, 38233, true},  {38226, 38234, true},  {38227, 38235, true},
                                        {38228, 38236, true}};
// The order in which a marked item of a group wins the cell.
constexpr int kOptionPriority[] = {38229, 38223, 38224};
constexpr int kAccessPriority[] = {38225, 38227, 38226, 38228};
constexpr int kClassItems[] = {38239, 38240, 38241, 38242, 38243, 38244};

TMenuItem* ItemByTag(TPopupMenu* menu, int tag) {
  if (!menu) return nullptr;
  for (int i = 0; i < menu->Items()->Count(); ++i)
    if (menu->Items()->Items(i)->Tag == tag) return menu->Items()->Items(i);
  return nullptr;
}

const TOptionItem* OptionItem(int tag) {
  for (const TOptionItem& o : kOptionItems)
    if (o.Caption == tag) return &o;
  return nullptr;
}

AnsiString WithoutHotKeys(AnsiString text) {
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  return text;
}

}  // namespace

void TVarEditor::BuildOptionsMenu() {
  OptionsMenu = new TPopupMenu(Owner());
  TMenuItem* items = OptionsMenu->Items();
  auto heading = [&](int id, int pos) {
    auto* item = new TMenuItem(OptionsMenu);
    item->SetEnabled(false);
    item->SetCaption(GetMessageText(id));
    items->Insert(pos, item);
    return item;
  };
  heading(39011, 0);
  heading(39010, 1);
  int pos = 0;
  // The scope line names the list's kind only when there is a list to name.
  if (FVarItem) {
    auto* scope = new TMenuItem(OptionsMenu);
    scope->SetCaption(GetMessageText(FVarItem->TypeId == 10310 ? 39012 : 39013));
    scope->SetEnabled(false);
    scope->SetChecked(true);
    items->Insert(++pos, scope);
  }
  auto option = [&](int id) {
    auto* item = new TMenuItem(OptionsMenu);
    item->SetCaption(GetMessageText(id));
    item->Tag = id;
    item->OnClick = [this](TObject* sender) { OptionsMenuClick(dynamic_cast<TMenuItem*>(sender)); };
    items->Insert(++pos, item);
  };
  for (int i = 0; i < GetOptionCount(); ++i)
    if (const TOptionItem* o = OptionItem(GetOptionCaptionId(i)); o && o->Access) option(o->Caption);
  pos = items->Count() - 1;
  for (int i = 0; i < GetOptionCount(); ++i)
    if (const TOptionItem* o = OptionItem(GetOptionCaptionId(i)); o && !o->Access) option(o->Caption);
}

void TVarEditor::UncheckOptionItems() {
  for (const TOptionItem& o : kOptionItems)
    if (TMenuItem* item = ItemByTag(OptionsMenu, o.Caption)) item->SetChecked(false);
}

void TVarEditor::PrepareOptionsPopup(int rowIndex) {
  UncheckOptionItems();
  const AnsiString cell = GetRowCellText(ColOptions, rowIndex);
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = cell.find('-', start);
    const AnsiString token = Trim(cell.substr(start, dash == AnsiString::npos ? AnsiString::npos : dash - start));
    for (const TOptionItem& o : kOptionItems)
      if (!token.empty() && token == GetMessageText(o.Token))
        if (TMenuItem* item = ItemByTag(OptionsMenu, o.Caption)) item->SetChecked(true);
    if (dash == AnsiString::npos) break;
    start = dash + 1;
  }
  PickListColumn = ColOptions;
  PickListMenu = OptionsMenu;
}

void TVarEditor::CommitPopupChange(int column) {
  StoreEditedRows();
  if (IsGlobalEditor()) UpdateExternalDeclarations(column, Trim(GetCellText(ColName, CurrentNode)));
  PostRowCommand(gcEdited);
}

void TVarEditor::OptionsMenuClick(TMenuItem* item) {
  if (OptionsMenu && OptionsMenu->Menu()) OptionsMenu->Menu()->hide();
  tvlGrid->PopupMenu = nullptr;
  PickListPending = false;
  InvalidateGrid();
  if (!item) return;
  item->SetChecked(!item->Checked());
  if (item->Checked()) {
    const TOptionItem* mine = OptionItem(item->Tag);
    for (const TOptionItem& o : kOptionItems)
      if (mine && o.Access == mine->Access && o.Caption != mine->Caption)
        if (TMenuItem* other = ItemByTag(OptionsMenu, o.Caption)) other->SetChecked(false);
  }
  // One item of each group at most, the first marked one by priority.
  auto winner = [this](const int* order, std::size_t count) {
    AnsiString token;
    for (std::size_t i = 0; i < count; ++i) {
      TMenuItem* it = ItemByTag(OptionsMenu, order[i]);
      if (!it || !it->Checked()) continue;
      if (token.empty()) token = GetMessageText(OptionItem(order[i])->Token);
      else it->SetChecked(false);
    }
    return token;
  };
  const AnsiString option = winner(kOptionPriority, std::size(kOptionPriority));
  const AnsiString access = winner(kAccessPriority, std::size(kAccessPriority));
  BeginRowsChange();
  const AnsiString text = option.empty() ? access : access.empty() ? option : access + "-" + option;
  SetCellText(ColOptions, CurrentNode, text);
  if (ChoiceStartText != text) {
    if (!HasRows) HasRows = true;
    CommitPopupChange(ColOptions);
  }
  ChoiceStartText.clear();
  EndEditMode();
  FitColumnWidth(ColOptions, GetDefaultColumnWidth(ColOptions));
  InvalidateGrid();
}

void TVarEditor::BuildClassMenu() {
  ClassMenu = new TPopupMenu(Owner());
  int pos = 0;
  for (int i = 0; i < GetClassCount(); ++i) {
    const int id = GetClassCaptionId(i);
    if (id == 0 || (IsFunction && (id == 38240 || id == 38243))) continue;
    auto* item = new TMenuItem(ClassMenu);
    item->SetCaption(GetMessageText(id));
    item->Tag = id;
    ClassMenu->Items()->Insert(pos++, item);
    if (id != 38242) {
      item->OnClick = [this](TObject* sender) { ClassMenuClick(dynamic_cast<TMenuItem*>(sender)); };
      continue;
    }
    TAppSupport* support = GetAppSupport();
    auto* globals = support ? dynamic_cast<TCustomVariables*>(support->GetCurrentGlobalVariables()) : nullptr;
    if (!globals || !globals->Vars) continue;
    std::vector<AnsiString> names;
    for (const TVarRecord* rec : globals->Vars->Records) {
      if (!rec || !(rec->GetScopeFlags() & VarScope::Global)) continue;
      const std::uint16_t attr = rec->GetAttributeFlags();
      // Constants, retain choices, initialised ones and plain ones; an access
      // or dummy bit alone keeps a global out of reach.
      if ((attr & 0x87) != 0 || attr == 0) names.push_back(rec->GetName());
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b) < 0; });
    std::vector<TMenuItem*> entries;
    for (const AnsiString& name : names) {
      auto* child = new TMenuItem(item);
      child->SetCaption(name);
      child->OnClick = [this](TObject* sender) { ClassMenuClick(dynamic_cast<TMenuItem*>(sender)); };
      entries.push_back(child);
    }
    AddMenuEntries(item, entries, ClassMenu);
  }
}

void TVarEditor::UncheckClassItems() {
  for (int id : kClassItems)
    if (TMenuItem* item = ItemByTag(ClassMenu, id)) item->SetChecked(false);
}

void TVarEditor::PrepareClassPopup(int rowIndex) {
  EndEditMode();
  // The frame must never name a released menu.
  if (ClassMenu) {
    if (PickListMenu == ClassMenu) PickListMenu = nullptr;
    if (tvlGrid->PopupMenu == ClassMenu) tvlGrid->PopupMenu = nullptr;
    delete ClassMenu;
    ClassMenu = nullptr;
  }
  BuildClassMenu();
  const AnsiString cell = GetRowCellText(ColClass, rowIndex);
  for (int i = 0; i < ClassMenu->Items()->Count(); ++i)
    if (WithoutHotKeys(ClassMenu->Items()->Items(i)->Caption()) == cell) {
      ClassMenu->Items()->Items(i)->SetChecked(true);
      break;
    }
  PickListColumn = ColClass;
  PickListMenu = ClassMenu;
}

void TVarEditor::ClassMenuClick(TMenuItem* item) {
  if (ClassMenu && ClassMenu->Menu()) ClassMenu->Menu()->hide();
  tvlGrid->PopupMenu = nullptr;
  PickListPending = false;
  InvalidateGrid();
  if (!item || !CurrentNode) return;
  AnsiString cls;
  bool renamed = false;
  // From before the rename an External choice makes, so that undo gives the name back too.
  BeginRowsChange();
  // A choice, not a switch: the row's own class chosen again stays its class.
  TMenuItem* parent = item->Parent();
  if (parent && parent->Tag == 38242) {
    cls = GetMessageText(38250);
    const AnsiString name = WithoutHotKeys(item->Caption());
    if (GetCellText(ColName, CurrentNode) != name) {
      SetCellText(ColName, CurrentNode, name);
      renamed = true;
    }
  } else {
    UncheckClassItems();
    item->SetChecked(true);
    cls = GetMessageText(item->Tag);
    // The class items and the scope names hold the same texts; the cell
    // shows the scope name.
    const int itemIds[] = {38239, 38240, 38241, 38243, 38244};
    const int scopeIds[] = {38247, 38248, 38249, 38251, 38252};
    for (std::size_t i = 0; i < std::size(itemIds); ++i)
      if (cls == GetMessageText(itemIds[i])) cls = GetMessageText(scopeIds[i]);
  }
  const AnsiString old = GetCellText(ColClass, CurrentNode);
  if (cls != old && old == GetMessageText(38250)) {
    for (int c : {ColAddress, ColDimension, ColInitValue, ColOptions, ColDescription})
      if (c > 0) SetCellText(c, CurrentNode, AnsiString());
    FillExternalRow(false, CurrentNode);
  }
  SetCellText(ColClass, CurrentNode, cls);
  for (int c = 0; c < GridCellCount; ++c) ColumnTexts[c] = GetCellText(c, CurrentNode);
  if (cls == GetMessageText(38250)) FEditStartName = GetCellText(ColName, CurrentNode);
  CheckCell(ColClass, CurrentNode, false);
  if (ChoiceStartText != cls || renamed) {
    if (!HasRows) HasRows = true;
    StoreEditedRows();
    PostRowCommand(gcEdited);
  }
  ChoiceStartText.clear();
  EndEditMode();
  InvalidateGrid();
}

void TVarEditor::BuildTypesMenu(int rowIndex) {
  TypesMenu = new TPopupMenu(Owner());
  PVirtualNode row = rowIndex >= 0 ? FindRowByIndex(rowIndex, 0) : nullptr;
  const int groups = row && ParameterRow(row) ? tmTypeGroups : 0;
  ::BuildTypesMenu(GetVarsInfo(), TypesMenu, FVarItem, 0x3F | groups,
                 [this](TObject* sender) { TypesMenuClick(dynamic_cast<TMenuItem*>(sender)); });
  // Among hundreds of types the menu's letters choose by accident: what is
  // typed into the menu is the start of the type's name.
  TypesMenu->OnTypedText = [this](const QString& text) { StartTypedEdit(QStringToKeptAnsi(text)); };
}

bool TVarEditor::TakesTypedChoice(int column) {
  return column > 0 && column == ColType && GridKind() != vargrid::Kind::IOMapping;
}

// A type group (ANY_NUM, ANY_DATE...) stands only for a parameter's types:
// no variable of another class holds a value of one. Refused with a word.
bool TVarEditor::ParameterRow(PVirtualNode node) {
  constexpr std::uint8_t kParameterClasses = VarScope::Input | VarScope::Output | VarScope::InOut;
  return ColClass > 0 && (vargrid::ParseClassText(GetCellText(ColClass, node)) & kParameterClasses);
}

bool TVarEditor::RefusesTypeGroup(PVirtualNode node, const AnsiString& type) {
  if (TIECDataDef::GenericTypeCode(Trim(type)) == 0 || ParameterRow(node)) return false;
  constexpr int kGroupIsNoType = 39761;
  SetMessageParam(0, Trim(type));
  ShowMessageById(kGroupIsNoType);
  return true;
}

bool TVarEditor::AcceptsCellText(PVirtualNode node, int column, AnsiString& text) {
  if (column == ColDimension && ColDimension > 0 && GridKind() != vargrid::Kind::IOMapping)
    text = TVariables::TypedDimension(text);
  if (column != ColType) return true;
  // The language's names are the same in any case: "real" typed is REAL, not
  // a data type of that name the build would not find.
  const AnsiString typed = Trim(text);
  if (const AnsiString name = TIECDataDef::ElementaryTypeName(typed); name != typed) text = name;
  if (!RefusesTypeGroup(node, text) && !RefusesUnknownType(text)) return true;
  // The edit began on an empty cell: the variable keeps the type it had.
  SetCellText(column, node, PreEditText(column));
  return false;
}

namespace {

// The first item, through every level in menu order, whose caption names the type.
TMenuItem* FindTypeItem(TMenuItem* parent, const AnsiString& type) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (AnsiCompareText(WithoutHotKeys(item->Caption()), type) == 0) return item;
    if (TMenuItem* found = FindTypeItem(item, type)) return found;
  }
  return nullptr;
}

}  // namespace

bool TVarEditor::RefusesUnknownType(const AnsiString& type) {
  const AnsiString name = Trim(type);
  if (name.empty() || TIECDataDef::TypeCode(name) != 0 || TIECDataDef::GenericTypeCode(name) != 0) return false;
  // What the menu offers: the project's and its libraries' types and blocks,
  // under the names the menu gives them.
  if (!TypesMenu) BuildTypesMenu(CurrentRowIndex);
  if (FindTypeItem(TypesMenu->Items(), name)) return false;
  if (const TNamedItem named = ReadItemName(VarItem(), name); named.type || named.IsPou()) return false;
  constexpr int kNoSuchType = 39765;
  SetMessageParam(0, name);
  ShowMessageById(kNoSuchType);
  return true;
}

void TVarEditor::PrepareTypesPopup(int rowIndex) {
  EndEditMode();
  // The frame must never name a released menu.
  if (TypesMenu) {
    if (PickListMenu == TypesMenu) PickListMenu = nullptr;
    if (tvlGrid->PopupMenu == TypesMenu) tvlGrid->PopupMenu = nullptr;
    delete TypesMenu;
    TypesMenu = nullptr;
  }
  BuildTypesMenu(rowIndex);
  const AnsiString cell = GetRowCellText(ColType, rowIndex);
  if (!cell.empty())
    if (TMenuItem* item = FindTypeItem(TypesMenu->Items(), cell)) item->SetChecked(true);
  PickListColumn = ColType;
  PickListMenu = TypesMenu;
}

void TVarEditor::TypesMenuClick(TMenuItem* item) {
  if (TypesMenu && TypesMenu->Menu()) TypesMenu->Menu()->hide();
  tvlGrid->PopupMenu = nullptr;
  PickListPending = false;
  if (!item || !CurrentNode) {
    InvalidateGrid();
    return;
  }
  const AnsiString type = WithoutHotKeys(item->Caption());
  if (RefusesTypeGroup(CurrentNode, type)) {
    ChoiceStartText.clear();
    EndEditMode();
    InvalidateGrid();
    return;
  }
  BeginRowsChange();
  SetCellText(ColType, CurrentNode, type);
  CheckCell(ColType, CurrentNode, false);
  if (ChoiceStartText != type) {
    if (!HasRows) HasRows = true;
    CommitPopupChange(ColType);
  }
  ChoiceStartText.clear();
  EndEditMode();
  InvalidateGrid();
}

void TVarEditor::FillExternalRow(bool external, PVirtualNode node) {
  for (int c : {ColName, ColType, ColAddress, ColDimension, ColInitValue, ColOptions, ColDescription})
    if (c > 0) SetCellEditable(c, node, !external);
}

void TVarEditor::MouseDownHook(TMouseButton, TShiftState, int, int) {
  if (CurrentRowIndex < 0) return;
  if (ColOptions > 0 && CurrentColumn == ColOptions) PrepareOptionsPopup(CurrentRowIndex);
  if (ColClass > 0 && CurrentColumn == ColClass) PrepareClassPopup(CurrentRowIndex);
  if (ColType > 0 && CurrentColumn == ColType) PrepareTypesPopup(CurrentRowIndex);
}

bool TVarEditor::IsChoiceColumn(int column) {
  return column > 0 && GridKind() != vargrid::Kind::IOMapping &&
         (column == ColType || column == ColOptions || column == ColClass);
}

void TVarEditor::KeyDownHook(WORD& key, TShiftState) {
  constexpr WORD kSpaceKey = 0x20;
  if (key != kSpaceKey || !HasRows || InEditMode || CurrentRowIndex < 0 || !IsChoiceColumn(CurrentColumn)) return;
  if (CurrentColumn == ColType) PrepareTypesPopup(CurrentRowIndex);
  else if (CurrentColumn == ColOptions) PrepareOptionsPopup(CurrentRowIndex);
  else PrepareClassPopup(CurrentRowIndex);
}

void TVarEditor::ApplyStoredSort(int column, int flags) {
  if (column <= 0 || column >= ColumnCount || !(flags & (geoSortAscending | geoSortDescending))) return;
  SetSortColumn(true, column, flags);
  UnsortedRows.clear();
  SaveRowsToLines(&UnsortedRows);
  tvlGrid->SortTree(column, tvlGrid->Header.SortDirection);
  if (CurrentNode) CurrentRowIndex = GetRowIndex(CurrentNode, false);
}

void TVarEditor::CurrentSort(int& column, int& flags) const {
  // The header holds the user's last sort, header clicks included.
  column = tvlGrid->Header.SortColumn;
  flags = column < 0 ? 0 : int(tvlGrid->Header.SortDirection == sdDescending ? geoSortDescending : geoSortAscending);
}

void TVarEditor::RestoreLayout(const std::vector<std::int32_t*>& widths, std::int32_t sortedColumn,
                               std::int32_t typeOrder) {
  for (int pos = 0; pos < ColumnCount && pos < static_cast<int>(widths.size()); ++pos)
    if (*widths[pos] > 0) SetColumnWidth(pos, *widths[pos]);
  ApplyStoredSort(sortedColumn, typeOrder);
}

bool TVarEditor::StoreLayout(const std::vector<std::int32_t*>& widths, std::int32_t& sortedColumn,
                             std::int32_t& typeOrder) {
  if (!tvlGrid) return false;
  bool changed = false;
  for (int pos = 0; pos < ColumnCount && pos < static_cast<int>(widths.size()); ++pos) {
    const int width = GetColumnWidth(pos);
    if (*widths[pos] != width) {
      *widths[pos] = width;
      changed = true;
    }
  }
  int column = -1, flags = 0;
  CurrentSort(column, flags);
  if (sortedColumn != column || typeOrder != flags) {
    sortedColumn = column;
    typeOrder = flags;
    changed = true;
  }
  return changed;
}
