/*
 * Installs the maker of the POU editor's variable grid, which returns null without a POU and
 * otherwise parents and aligns the grid before calling Initialize.
 */
#include "panels/work/VariablePanels.h"

#include "editors/grid/GlobalVarEditor.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "panels/work/PanelFactory.h"
#include "project/POUElement.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"

void RegisterVariablePanels() {
  SetPouVarsEditorMaker([](TWinControl* parent, TCustomViewer* viewer, TPOUElement* pou) -> TWinControl* {
    if (!pou) return nullptr;
    auto* grid = new TLocalVarEditor(parent, viewer, pou->Id, parent);
    grid->SetParent(parent);
    grid->SetAlign(alClient);
    grid->Initialize();
    return grid;
  });
}
