#include "editors/grid/LocalVarEditor.h"

#include "items/CustomXItem.h"
#include "project/AppProfile.h"
#include "project/POUElement.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

std::int32_t* WidthSlot(TCustomAppProfile& p, int position) {
  std::int32_t* fields[] = {&p.lv.lv_col_nro, &p.lv.lv_col_name,  &p.lv.lv_col_class, &p.lv.lv_col_type,
                           &p.lv.lv_col_addr, &p.lv.lv_col_dim,  &p.lv.lv_col_i_val, &p.lv.lv_col_flags};
  return position >= 0 && position < 8 ? fields[position] : nullptr;
}

TPOUElement* PouOf(TCustomVariables* list) { return list ? dynamic_cast<TPOUElement*>(list->Parent) : nullptr; }

}  // namespace

TLocalVarEditor::TLocalVarEditor(TComponent* owner, TCustomViewer* viewer, int pouItemId, TWinControl* toolBarParent)
    : TVarEditor(owner, viewer, pouItemId, toolBarParent) {}

TLocalVarEditor::~TLocalVarEditor() {
  TAppProfile* profile = LoadedAppProfile();
  if (!profile || !tvlGrid) return;
  bool changed = false;
  for (int pos = 0; pos < ColumnCount && pos < 8; ++pos) {
    const int width = GetColumnWidth(pos);
    std::int32_t* slot = WidthSlot(*profile, pos);
    if (*slot != width) {
      *slot = width;
      changed = true;
    }
  }
  int column = -1, flags = 0;
  CurrentSort(column, flags);
  if (profile->lv.lv_sorted_col != column || profile->lv.lv_type_order != flags) {
    profile->lv.lv_sorted_col = column;
    profile->lv.lv_type_order = flags;
    changed = true;
  }
  if (changed) profile->SetModified(true);
}

void TLocalVarEditor::Initialize() {
  TVarEditor::Initialize();
  if (TAppProfile* profile = LoadedAppProfile()) {
    for (int pos = 0; pos < ColumnCount && pos < 8; ++pos)
      if (*WidthSlot(*profile, pos) > 0) SetColumnWidth(pos, *WidthSlot(*profile, pos));
    ApplyStoredSort(profile->lv.lv_sorted_col, profile->lv.lv_type_order);
  }
}

TVarRecord* TLocalVarEditor::AddVarFromRow(const std::vector<AnsiString>& cells, const TVarRecord* previous,
                                           int& result) {
  // The called POUs follow the declarations: the cached list is rebuilt on demand.
  if (TPOUElement* pou = PouOf(VarItem())) pou->ClearCalledPous();
  return TVarEditor::AddVarFromRow(cells, previous, result);
}

AnsiString TLocalVarEditor::GetVarDocText(int& code) {
  code = 0;
  TGridLines lines;
  SaveRowsToLines(&lines);
  TVarsMan* vars = Vars();
  return vargrid::LocalDocText(lines, [vars](const AnsiString& name) {
    const TVarRecord* rec = vars ? vars->FindVar(name.c_str(), true) : nullptr;
    return rec ? TVarRecord::GetInitText(rec) : AnsiString();
  });
}

AnsiString TLocalVarEditor::GetPouLayoutText(int& code) {
  TCustomXItem* item = FindItemById(OwnerItemId);
  if (!item) {
    code = 35127;
    return AnsiString();
  }
  auto* pou = dynamic_cast<TPOUElement*>(item);
  if (!pou) {
    code = 35128;
    return AnsiString();
  }
  code = 0;
  return pou->GenLayoutText(0);
}

void TLocalVarEditor::UpdateCommands() {
  TVarEditor::UpdateCommands();
  if (!CommandsRegistered) return;
  SetCommandVisible(gcExpVarsDoc, false);
  SetCommandEnabled(gcGenPouLayout, true);
}
