#include "panels/work/VariablePanels.h"

#include "editors/grid/GlobalVarEditor.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "project/POUElement.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"

namespace {

TCustomViewer* GlobalVariablesPage(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  auto* page = new TCustomViewer(sheet, popup, row.Id, 0, itemId);
  page->CommandName = row.ActionSet;
  auto* grid = new TGlobalVarEditor(sheet, page, itemId, sheet);
  grid->SetParent(sheet);
  grid->SetAlign(alClient);
  grid->Initialize();
  page->Content = grid;
  return page;
}

}  // namespace

void RegisterVariablePanels() {
  RegisterPanelCreator(2103, GlobalVariablesPage);
  SetPouVarsEditorMaker([](TWinControl* parent, TCustomViewer* viewer, TPOUElement* pou) -> TWinControl* {
    if (!pou) return nullptr;
    auto* grid = new TLocalVarEditor(parent, viewer, pou->Id, parent);
    grid->SetParent(parent);
    grid->SetAlign(alClient);
    grid->Initialize();
    return grid;
  });
}
