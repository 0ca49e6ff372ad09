#include "ui/main/PnProjectView.h"

#include "ui/framework/TreeviewPanel.h"
#include "vcl/Controls.h"

TPnProjectView::TPnProjectView(TComponent* host, TPopupMenu* popupMenu, int kind)
    : TCustomViewer(host, popupMenu, kind, 0, 0) {
  TreePanel = new TTreeviewPanel(host);
  TreePanel->SetName("ProjectTree");
  TreePanel->PopupMenu = popupMenu;
  TreePanel->SetParent(dynamic_cast<TWinControl*>(host));
  TreePanel->SetAlign(alClient);
  Content = TreePanel;
}

TPnProjectView::~TPnProjectView() {
  // The tree goes before the viewer base, so nothing sees a half-freed page.
  TTreeviewPanel* tree = TreePanel;
  TreePanel = nullptr;
  Content = nullptr;
  if (tree) tree->Free();
}

int TPnProjectView::FindCommand(const AnsiString&) { return 0; }
