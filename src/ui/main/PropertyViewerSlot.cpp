#include "ui/main/PropertyViewerSlot.h"

#include "ui/framework/DockForm.h"
#include "vcl/ExtCtrls.h"

namespace {

// Stands in the property site until the property viewer replaces it.
class TPropertyViewerStandIn : public TDockForm {
 public:
  explicit TPropertyViewerStandIn(TComponent* owner) : TDockForm(owner) {
    SetName("PropertyViewer");
    SetCaption("Properties");
    auto* note = new TPanel(this);
    note->SetParent(this);
    note->SetAlign(alClient);
    note->SetCaption("The property viewer is not available yet.");
  }
  void GetHelpKeyword(AnsiString& keyword) override { keyword = "property_viewer"; }
};

}  // namespace

TDockForm* CreatePropertyViewer(TComponent* owner) { return new TPropertyViewerStandIn(owner); }
