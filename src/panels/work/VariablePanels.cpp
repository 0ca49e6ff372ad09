#include "panels/work/VariablePanels.h"

#include "editors/grid/GlobalVarEditor.h"
#include "editors/grid/IOMappingEditor.h"
#include "items/CustomXItem.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "project/POUElement.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"

namespace {

// A page whose compile messages lead to the row and cell they are about.
class TVariablesPage : public TCustomViewer {
 public:
  using TCustomViewer::TCustomViewer;
  TVarEditor* Grid = nullptr;
  void GoToMessage(int messageId, const AnsiString& varName, const AnsiString&) override {
    if (Grid) Grid->GotoVarError(messageId, varName);
  }
};

// A device's page until the product selector comes: its I/O mapping on a tab
// of its own.
TCustomViewer* DevicePage(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  auto* page = new TVariablesPage(sheet, popup, row.Id, 0, itemId);
  page->CommandName = row.ActionSet;
  auto* tabs = new TPageControl(sheet);
  tabs->SetParent(sheet);
  tabs->SetAlign(alClient);
  page->Content = tabs;
  TCustomXItem* device = FindItemById(itemId);
  TCustomXItem* mapping = device ? device->FindDescendantOfType(10700) : nullptr;
  if (!mapping) return page;
  auto* tab = new TTabSheet(sheet);
  tab->SetName("tsIOMapping");
  tab->SetPageControl(tabs);
  tab->SetCaption("IOmapping");
  auto* grid = new TIOMappingEditor(tab, page, mapping->Id, tab);
  grid->SetParent(tab);
  grid->SetAlign(alClient);
  grid->Initialize();
  page->Grid = grid;
  return page;
}

}  // namespace

void RegisterVariablePanels() {
  RegisterPanelCreator(2102, DevicePage);
  SetPouVarsEditorMaker([](TWinControl* parent, TCustomViewer* viewer, TPOUElement* pou) -> TWinControl* {
    if (!pou) return nullptr;
    auto* grid = new TLocalVarEditor(parent, viewer, pou->Id, parent);
    grid->SetParent(parent);
    grid->SetAlign(alClient);
    grid->Initialize();
    return grid;
  });
}
