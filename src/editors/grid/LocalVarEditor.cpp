/*
 * Edits one POU's variables through the base grid and keeps the grid's layout beyond the editor's
 * life. Initialize takes column widths and sort order from the application profile, and the
 * destructor writes them back. Storing a row also clears the POU's cached list of called POUs, and
 * the two text methods supply what the base copies to the clipboard.
 */
#include "editors/grid/LocalVarEditor.h"

#include "items/CustomXItem.h"
#include "project/AppProfile.h"
#include "project/POUElement.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

// Slot n belongs to the column at position n, so this order must follow the grid's columns;
// columns past the eighth are neither stored nor restored.
std::vector<std::int32_t*> WidthSlots(TCustomAppProfile& p) {
  return {&p.lv.lv_col_nro, &p.lv.lv_col_name, &p.lv.lv_col_class, &p.lv.lv_col_type,
          &p.lv.lv_col_addr, &p.lv.lv_col_dim,  &p.lv.lv_col_i_val, &p.lv.lv_col_flags};
}

TPOUElement* PouOf(TCustomVariables* list) { return list ? dynamic_cast<TPOUElement*>(list->Parent) : nullptr; }

}  // namespace

TLocalVarEditor::TLocalVarEditor(TComponent* owner, TCustomViewer* viewer, int pouItemId, TWinControl* toolBarParent)
    : TVarEditor(owner, viewer, pouItemId, toolBarParent) {}

TLocalVarEditor::~TLocalVarEditor() {
  TAppProfile* profile = LoadedAppProfile();
  if (profile && StoreLayout(WidthSlots(*profile), profile->lv.lv_sorted_col, profile->lv.lv_type_order))
    profile->SetModified(true);
}

void TLocalVarEditor::Initialize() {
  TVarEditor::Initialize();
  if (TAppProfile* profile = LoadedAppProfile()) {
    // Needs the columns and rows the base has just made. A stored width of 0 keeps the default,
    // and a sort column of 0 or below applies no sort.
    RestoreLayout(WidthSlots(*profile), profile->lv.lv_sorted_col, profile->lv.lv_type_order);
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
  const TCustomXItem* list = VarItem();
  // The initial value is looked up in the stored list by name; a name without a record gives an
  // empty text.
  return vargrid::LocalDocText(lines, [vars, list](const AnsiString& name) {
    const TVarRecord* rec = vars ? vars->FindVar(name.c_str(), true) : nullptr;
    return rec ? TVarRecord::GetInitText(rec, list) : AnsiString();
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
