// The product selector's page (panel 2102): the product selector frame under
// a close and a clone tool bar, with the two commands through which the
// frame's tabs add and remove modules.
//
// Other names in use: the wrapper's GoToMessage is its GotoError; the
// forwarding operations GetProduct, SelectProduct and AddModuleAt are the
// frame's GetDeviceFamilyModel, SelectDevice and SetModuleAt.
#pragma once

#include "panels/work/PanelWrapper.h"

class TProductSelector;

class TPnProductSelector : public TPnCustomPanel {
 public:
  TPnProductSelector(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2102);
  TProductSelector* Frame() const;

  // Each answers 35020 without a frame.
  int GetProduct(AnsiString& familyName, AnsiString& modelName);
  int SelectProduct(const AnsiString& familyName, const AnsiString& modelName);
  int AddModuleAt(unsigned short slot, const AnsiString& moduleName);
  void UpdateIOMapping();
  void GoToMessage(int messageId, const AnsiString& text1, const AnsiString& text2) override;
};

class TCmdMaAddModule : public TPanelCommand {
 public:
  using TPanelCommand::TPanelCommand;
  // Adding a module is not undone: the page's queue keeps no undo.
  int Undo() override { return 0; }

 protected:
  int Run() override;
};

class TCmdMaRemoveModule : public TPanelCommand {
 public:
  using TPanelCommand::TPanelCommand;
  int Undo() override;
  TProductSelector* Frame = nullptr;
  AnsiString SavedName;
  int SavedTabIndex = -1;

 protected:
  int Run() override;
};

class TCmdMaProductSelectorClose : public TPanelCloseCommand {
 public:
  using TPanelCloseCommand::TPanelCloseCommand;
};

// Takes family, model and modules of the connected device into the page's device.
class TCmdMaCloneDevice : public TPanelCommand {
 public:
  using TPanelCommand::TPanelCommand;

 protected:
  int Run() override;
};

// Registers the page's creator with the panel factory.
void RegisterProductSelectorPanel();
