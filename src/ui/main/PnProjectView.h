// The page object of the project viewer's tree page: the project tree,
// filling the page's tab sheet, with the page's popup menu.
#pragma once

#include "ui/framework/CustomViewer.h"

class TTreeviewPanel;

class TPnProjectView : public TCustomViewer {
 public:
  TPnProjectView(TComponent* host, TPopupMenu* popupMenu, int kind);
  ~TPnProjectView() override;
  // The tree page runs no commands of its own: 0 for any name.
  int FindCommand(const AnsiString& name) override;
  TTreeviewPanel* TreePanel = nullptr;
};
