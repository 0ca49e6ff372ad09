/*
 * Adapts the variable grid to global variables. The layout is read from the profile after the base
 * initialisation and written back on destruction, both through the same list of slots. Whether a
 * variable occupies storage decides if its Address cell can be edited, tested on loading and again
 * after a type is picked from the menu. Opening an empty Address cell proposes the next free
 * address, and documentation is built from the rows as the grid holds them.
 */
#include "editors/grid/GlobalVarEditor.h"

#include "core/AppSupport.h"
#include "project/AppProfile.h"
#include "project/LibsCache.h"
#include "compiler/iec/IECDataDef.h"
#include "sys/SysUtils.h"
#include "vars/CustomGlobalVariables.h"
#include "vars/DataType.h"
#include "vars/VarsMan.h"

namespace {

std::vector<std::int32_t*> WidthSlots(TCustomAppProfile& p) {
  return {&p.gv.gv_col_nro, &p.gv.gv_col_name,  &p.gv.gv_col_type, &p.gv.gv_col_addr,
          &p.gv.gv_col_dim, &p.gv.gv_col_i_val, &p.gv.gv_col_flags};
}

vargrid::InitTextLookup InitTexts(TVarsMan* vars) {
  // A name without a record, or a missing variable list, gives an empty text rather than an error.
  return [vars](const AnsiString& name) {
    const TVarRecord* rec = vars ? vars->FindVar(name.c_str(), true) : nullptr;
    // The globals' types are the project's reading of their names.
    return rec ? TVarRecord::GetInitText(rec, nullptr) : AnsiString();
  };
}

}  // namespace

TGlobalVarEditor::TGlobalVarEditor(TComponent* owner, TCustomViewer* viewer, int ownerItemId,
                                   TWinControl* toolBarParent)
    : TVarEditor(owner, viewer, ownerItemId, toolBarParent) {
  NamePrefix = "GV_";
}

TGlobalVarEditor::~TGlobalVarEditor() {
  TAppProfile* profile = LoadedAppProfile();
  // StoreLayout's result decides whether the profile is marked as modified.
  if (profile && StoreLayout(WidthSlots(*profile), profile->gv.gv_sorted_col, profile->gv.gv_type_order))
    profile->SetModified(true);
}

void TGlobalVarEditor::Initialize() {
  TVarEditor::Initialize();
  if (TAppProfile* profile = LoadedAppProfile()) {
    RestoreLayout(WidthSlots(*profile), profile->gv.gv_sorted_col, profile->gv.gv_type_order);
  }
}

TCustomXItem* TGlobalVarEditor::GetVariablesItem(int) {
  TAppSupport* support = GetAppSupport();
  return support ? support->GetCurrentGlobalVariables() : nullptr;
}

AnsiString TGlobalVarEditor::GetVarDocText(int& code) {
  code = 0;
  TGridLines lines;
  SaveRowsToLines(&lines);
  return vargrid::GlobalDocText(lines, InitTexts(Vars()));
}

int TGlobalVarEditor::GenerateExportedDoc() {
  TGridLines lines;
  SaveRowsToLines(&lines);
  int error = 0;
  const AnsiString text = vargrid::ExportedDocText(
      lines, InitTexts(Vars()), [this](const AnsiString& name) -> const TDataType* { return FindScopedDataType(VarItem(), name); },
      error);
  return error ? error : CopyTextToClipboard(text);
}

void TGlobalVarEditor::UpdateCommands() {
  TVarEditor::UpdateCommands();
  if (!CommandsRegistered) return;
  SetCommandVisible(gcExpVarsDoc, true);
  SetCommandVisible(gcGenPouLayout, false);
}

namespace {

// A user type counts as having storage whatever it contains; another type needs a size letter
// other than '?'. A missing record has none.
bool HasStorage(const TVarRecord* rec) {
  if (!rec) return false;
  const std::int32_t code = TVarRecord::GetBaseTypeCode(rec, nullptr);
  return code == kUserTypeCode || TIECDataDef::SizeLetterOfType(code) != '?';
}

}  // namespace

bool TGlobalVarEditor::IsAddressable(const AnsiString& name) const {
  const TVarsMan* vars = Vars();
  return HasStorage(vars ? vars->FindVar(name.c_str(), true) : nullptr);
}

void TGlobalVarEditor::LoadRows() {
  TVarEditor::LoadRows();
  // The placeholder row of an empty list has no variable behind it, so its cells are left alone.
  if (!HasRows) return;
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
    // The row's own record: a lookup by name per row would make the load quadratic.
    const bool addressable = HasStorage(RowRecord(n));
    SetCellEditable(ColAddress, n, addressable);
    // A type without storage keeps what its address cell held: greyed, so
    // that nothing the list holds is lost at the next store.
    SetCellTextColour(ColAddress, n, addressable ? clWindowText : clGrayText);
  }
}

// The base call comes first because it applies the picked type, and IsAddressable reads the stored
// variable, not the type cell. If a variable at some address is given a type without storage, its
// cell is locked and emptied and the empty address committed.
void TGlobalVarEditor::TypesMenuClick(TMenuItem* item) {
  TVarEditor::TypesMenuClick(item);
  if (!item || !CurrentNode || ColAddress <= 0) return;
  const bool addressable = IsAddressable(Trim(GetCellText(ColName, CurrentNode)));
  SetCellEditable(ColAddress, CurrentNode, addressable);
  SetCellTextColour(ColAddress, CurrentNode, clWindowText);
  if (!addressable && !GetCellText(ColAddress, CurrentNode).empty()) {
    SetCellText(ColAddress, CurrentNode, AnsiString());
    // The list must not keep an address the row no longer shows.
    CommitPopupChange(ColAddress);
  }
  InvalidateGrid();
}

void TGlobalVarEditor::EditingHook(PVirtualNode node, int column, bool& allowed) {
  TVarEditor::EditingHook(node, column, allowed);
  if (column != ColAddress || !Trim(GetCellText(ColAddress, node)).empty()) return;
  const TVarsMan* vars = Vars();
  const TVarRecord* rec = vars ? vars->FindVar(Trim(GetCellText(ColName, node)).c_str(), true) : nullptr;
  if (!rec) return;
  // The type comes from the row's cell and the dimension from the stored record. An empty result
  // means no proposal, and the cell stays empty.
  const AnsiString address =
      TCustomGlobalVariables::NextFreeAddress(vars->Records, Trim(GetCellText(ColType, node)), rec->GetDimension());
  if (!address.empty()) SetCellText(ColAddress, node, address);
}
