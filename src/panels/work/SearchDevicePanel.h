// The work page of the network device search (panel 2109): the search frame
// under the page's commands.
#pragma once

#include "ui/framework/CustomViewer.h"

class TfrSearchPanel;

class TPnSearchDevicePanel : public TCustomViewer {
public:
  TPnSearchDevicePanel(TComponent* host, TPopupMenu* popupMenu, int itemId);
  TfrSearchPanel* Frame = nullptr;
};

// Registers the page's creator with the panel factory (once is enough).
void RegisterSearchDevicePanel();
