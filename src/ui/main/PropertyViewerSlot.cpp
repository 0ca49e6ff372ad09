#include "ui/main/PropertyViewerSlot.h"

#include "items/LoadedItems.h"
#include "ui/main/PropertyViewer.h"

TDockForm* CreatePropertyViewer(TComponent* owner) {
  auto* viewer = new TPropertyViewer(owner, &LoadedItems());
  viewer->SetName("PropertyViewer");
  return viewer;
}
