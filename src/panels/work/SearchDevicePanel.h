// The work page of the network device search (panel 2109): the search frame
// under the page's commands.
#pragma once

#include "panels/work/PanelWrapper.h"

class TfrSearchPanel;

class TPnSearchDevicePanel : public TPnCustomPanel {
public:
  TPnSearchDevicePanel(TComponent* host, TPopupMenu* popupMenu, int itemId);
  TfrSearchPanel* Frame = nullptr;
  int Op(int row);
};

// Registers the page's creator with the panel factory (once is enough).
void RegisterSearchDevicePanel();
