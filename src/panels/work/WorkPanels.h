// The pages of the work area built on the panel wrapper: the global variable
// grid (2103), the POU editors (2104, 2105, in EditorPanels.h), the data-type
// editor (2107, DataTypePanel.h), the device
// search (2109, SearchDevicePanel.h), and the register monitor (2101), device
// set-up (2110), module diagnostic (2111) and Modbus ASCII terminal (2112),
// whose frames their own subsystems register (PanelFrames.h).
//
// Other names in use: each TPnX here is also named by its base TPnCustomX;
// GoToMessage is GotoMessagePlace, ItemSelected ItemShown, ItemAdded
// ItemCreated, ItemRefreshed ItemRetitled and ItemDeleting ItemRemoved.
#pragma once

#include "panels/work/PanelFrames.h"
#include "panels/work/PanelWrapper.h"

class TVarEditor;

class TPnGlobalVarEditor : public TPnCustomPanel {
 public:
  TPnGlobalVarEditor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2103);
  ~TPnGlobalVarEditor() override;
  void GoToMessage(int messageId, const AnsiString& varName, const AnsiString& text) override;
  // The grid took the focus at "row,column": offers the place to the history.
  void GridEntered(const AnsiString& position);
  TVarEditor* Grid() const;
};

class TPnPanelMonitor : public TPnCustomPanel {
 public:
  TPnPanelMonitor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2101);
  IPanelMonitorFrame* Frame() const { return frame_; }
  void ItemSelected(int itemId) override;
  void ItemAdded(int itemId) override;
  void ItemMoved(int itemId, int places) override;
  void ItemRefreshed(int itemId) override;
  void ItemDeleting(int itemId) override;
  int Op(int row);

 private:
  // A monitoring panel item of this page's own data monitor, or null.
  bool OwnPanelItem(int itemId) const;
  IPanelMonitorFrame* frame_ = nullptr;
};

class TPnDevCommSetupPanel : public TPnCustomPanel {
 public:
  TPnDevCommSetupPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2110);
  IDevCommSetupFrame* Frame() const { return frame_; }
  int Op(int row);

 private:
  IDevCommSetupFrame* frame_ = nullptr;
};

class TPnModuleDiagnostic : public TPnCustomPanel {
 public:
  TPnModuleDiagnostic(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2111);
  IModuleDiagnosticFrame* Frame() const { return frame_; }
  int Op(int row);

 private:
  IModuleDiagnosticFrame* frame_ = nullptr;
};

class TPnMdbAsciiTerminal : public TPnCustomPanel {
 public:
  TPnMdbAsciiTerminal(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2112);
  IMdbAsciiTerminalFrame* Frame() const { return frame_; }
  int Op(int row);

 private:
  IMdbAsciiTerminalFrame* frame_ = nullptr;
};

// Where a page offers a place to the navigation history; the main window installs it.
using TWorkNavigationHook = std::function<void(int kind, int panelId, int itemId, const AnsiString& text)>;
void SetWorkNavigationHook(TWorkNavigationHook hook);

// Makes the factory build the work pages (once is enough).
void RegisterWorkPanels();
