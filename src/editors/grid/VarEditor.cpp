#include "editors/grid/VarEditor.h"

#include "core/AppSupport.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "sys/SysUtils.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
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

}  // namespace

TVarEditor::TVarEditor(TComponent* owner, TCustomViewer* viewer, int ownerItemId, TWinControl* toolBarParent)
    : TfrCustomGridEditor(owner, viewer, nullptr, ownerItemId, toolBarParent, 0) {
  LiveEditors().push_back(this);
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
  TfrCustomGridEditor::Initialize();
  OwnerCallback = [this](int event, int row) { GridNotify(event, row); };
  LoadRows();
}

TCustomXItem* TVarEditor::GetVariablesItem(int ownerItemId) {
  TCustomXItem* owner = FindItemById(ownerItemId);
  if (!owner) return nullptr;
  IsFunction = owner->TypeId == 11610;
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
  return std::find(FLoaded.begin(), FLoaded.end(), rec) != FLoaded.end() ? rec : nullptr;
}

void TVarEditor::LoadRows() {
  TVarsMan* vars = Vars();
  Loading = true;
  FLoaded = vars ? (IsGlobalEditor() ? vargrid::RowOrder(*vars) : vars->Records) : std::vector<TVarRecord*>();
  FLoaded.erase(std::remove(FLoaded.begin(), FLoaded.end(), nullptr), FLoaded.end());
  if (FLoaded.empty()) {
    const TGridLines none;
    LoadRowsFromLines(&none);
    SetRowObject(tvlGrid->GetFirst(), nullptr);
  } else {
    tvlGrid->SetRootNodeCount(0);
    tvlGrid->SetRootNodeCount(static_cast<unsigned>(FLoaded.size()));
    std::size_t i = 0;
    for (PVirtualNode n = tvlGrid->GetFirst(); n && i < FLoaded.size(); n = tvlGrid->GetNext(n), ++i) {
      GridRowData* r = Row(n);
      if (!r) continue;
      char number[16];
      std::snprintf(number, sizeof number, "%03d", static_cast<int>(i + 1));
      r->Strings[1] = number;
      for (int c = 1; c < GetColumnCount() && c < GridCellCount; ++c) r->Strings[1 + c] = GetVarCellText(FLoaded[i], c);
      r->Object = FLoaded[i];
    }
    HasRows = true;
    RowCount = static_cast<int>(FLoaded.size());
    // Names counted once, so that checking every row stays linear.
    std::unordered_map<AnsiString, int> names;
    for (const TVarRecord* rec : FLoaded) ++names[rec->GetName()];
    for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
      const AnsiString name = Trim(GetCellText(ColName, n));
      bool ok = true;
      if (!name.empty() && !TVariables::IsValidIdentifier(name)) {
        Report(35052);
        ok = false;
      } else if (!name.empty() && names[name] > 1) {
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
  if (tvlGrid->GetFirst()) SetCurrentRow(tvlGrid->GetFirst());
  InvalidateGrid();
  UpdateCommands();
}

void TVarEditor::MarkListModified() {
  if (FVarItem) FVarItem->SetModified(true);
}

void TVarEditor::UpdateVarDeclList() {
  TVarsMan* vars = Vars();
  if (Loading || !vars) return;
  // Built aside and swapped in whole: a failure leaves the list as it was.
  std::vector<TVarRecord*> rows;
  std::vector<PVirtualNode> nodes;
  try {
    if (HasRows)
      for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
        int result = 0;
        rows.push_back(AddVarFromRow(RowCells(n), RowRecord(n), result));
        nodes.push_back(n);
      }
  } catch (...) {
    TVarsMan::Clear(&rows);
    throw;
  }
  std::vector<TVarRecord*> old;
  old.swap(vars->Records);
  vars->Records = rows;
  TVarsMan::Clear(&old);
  if (vars->Names) {
    vars->Names->Clear();
    if (IsGlobalEditor())
      for (const TVarRecord* rec : rows) vars->Names->Add(rec->GetName());
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) SetRowObject(nodes[i], rows[i]);
  FLoaded = rows;
  VarCount = static_cast<int>(rows.size());
  MarkListModified();
}

void TVarEditor::FillRowDefaults(PVirtualNode node) {
  if (!node) return;
  PVirtualNode above = tvlGrid->GetPrevious(node);
  if (!above) {
    if (ColType > 0) SetCellText(ColType, node, DefaultType);
    if (ColClass > 0)
      SetCellText(ColClass, node, GetMessageText(IsFunction ? 38247 : 38251));
    return;
  }
  if (ColType > 0) SetCellText(ColType, node, GetCellText(ColType, above));
  if (ColClass > 0) {
    const AnsiString cls = GetCellText(ColClass, above);
    // An External row stands for a global of its own: only its type carries over.
    if (cls != GetMessageText(38250)) SetCellText(ColClass, node, cls);
    else SetCellText(ColClass, node, GetMessageText(IsFunction ? 38247 : 38251));
  }
}

// ---- checks -------------------------------------------------------------------------------------

AnsiString TVarEditor::PreEditText(int column) const {
  return column >= 0 && column < GridCellCount ? ColumnTexts[column] : AnsiString();
}

bool TVarEditor::CheckCell(int column, PVirtualNode node, bool loading) {
  if (!node || column <= 0) return true;
  const AnsiString text = Trim(GetCellText(column, node));
  int error = 0;
  int restoreColumn = column;
  TVarsMan* vars = Vars();
  auto* list = dynamic_cast<TVariables*>(FVarItem);
  const bool io = GridKind() == vargrid::Kind::IOMapping;
  const AnsiString name = Trim(GetCellText(ColName, node));
  if (column == ColName) {
    if (!text.empty()) {
      if (!TVariables::IsValidIdentifier(text)) {
        error = 35052;
      } else {
        for (PVirtualNode n = tvlGrid->GetFirst(); n && !error; n = tvlGrid->GetNext(n))
          if (n != node && Trim(GetCellText(ColName, n)) == text) error = 35053;
        if (!error && list && !loading) {
          const int id = list->CheckVarName(text);
          if (id == 35061) error = id;
        }
      }
      if (!error) SetCellText(ColName, node, text);
    }
  } else if (column == ColClass) {
    if (text == GetMessageText(38250)) {
      auto* globals = GetAppSupport() ? dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())
                                      : nullptr;
      const TVarRecord* global =
          globals && globals->Vars ? globals->Vars->FindVar(name.c_str(), true) : nullptr;
      if (!global) {
        error = 35043;
        restoreColumn = ColName;
      } else if (!loading) {
        // An External shows its global's declaration.
        const vargrid::Kind kind = GridKind();
        for (int c = 1; c < GetColumnCount(); ++c)
          if (c != ColName && c != ColClass) SetCellText(c, node, vargrid::CellText(kind, global, c));
      }
    }
  } else if (!io && column == ColAddress) {
    if (!text.empty()) {
      const TVarRecord* rec = vars ? vars->FindVar(name.c_str(), true) : nullptr;
      AnsiString description;
      if (!rec || !list ||
          !list->CheckVarAddress(vars->Records, name, TVarRecord::GetBaseTypeCode(rec), rec->GetUserTypeName(),
                                 Trim(GetCellText(ColDimension, node)), text, description))
        error = 35044;
    }
  } else if (!io && column == ColDimension) {
    if (!text.empty()) {
      const TVarRecord* rec = vars ? vars->FindVar(name.c_str(), true) : nullptr;
      if (!rec || !TVariables::CheckDimension(text, TVarRecord::GetBaseTypeCode(rec), 8, 10000)) error = 35045;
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
  Report(error);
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
}

void TVarEditor::GridNotify(int event, int rowIndex) {
  (void)rowIndex;
  if (Loading) return;
  switch (event) {
    case 0:
      FillRowDefaults(CurrentNode);
      UpdateVarDeclList();
      break;
    case 1:
    case 2:
    case 3:
    case 4: UpdateVarDeclList(); break;
    case 6: {
      const int column = CurrentColumn;
      const AnsiString oldName = Trim(FEditStartName);
      CheckCell(column, CurrentNode, false);
      UpdateVarDeclList();
      if (IsGlobalEditor()) UpdateExternalDeclarations(column, oldName);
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
  const AnsiString key = column == ColName && !oldName.empty() ? oldName : name;
  if (key.empty()) return;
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
    const bool show = key.empty() || AnsiUpperCase(GetCellText(ColName, n)).find(key) != AnsiString::npos ||
                      (ColAddress > 0 && AnsiUpperCase(GetCellText(ColAddress, n)).find(key) != AnsiString::npos);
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
  int column = 0;
  switch (messageId) {
    case 35054:
    case 35060: column = ColType; break;
    case 35057: column = ColClass; break;
    case 35059: column = ColOptions; break;
    case 35043: case 35052: case 35053: case 35061: case 35062: column = ColName; break;
    case 35044: column = ColAddress; break;
    case 35045: column = ColDimension; break;
    case 35051: column = ColInitValue; break;
    default: return false;
  }
  PVirtualNode node = FindRowByCellText(ColName, varName);
  if (!node) return false;
  SetCurrentRow(node);
  FocusCell(node, column);
  CurrentColumn = column;
  return true;
}

// ---- commands -----------------------------------------------------------------------------------

int TVarEditor::ImportCsv() {
  TVarsMan* vars = Vars();
  if (!vars) return 35085;
  const AnsiString path = ChooseImportFile(FVarItem->Name, AnsiString());
  if (path.empty()) return 35085;
  std::vector<TVarRecord*> records;
  if (const int error = vargrid::ReadCsvFile(path, records)) return error;
  if (ShowMessageById(38210) != 0) {
    TVarsMan::Clear(&records);
    return 35085;
  }
  std::vector<TVarRecord*> old;
  old.swap(vars->Records);
  vars->Records = std::move(records);
  TVarsMan::Clear(&old);
  FLoaded.clear();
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
  return vargrid::WriteCsvFile(path, *vars);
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
}
