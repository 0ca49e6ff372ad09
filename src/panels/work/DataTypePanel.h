// The page of the work area that edits one user data type of the project
// (panel 2107): the data-type editor frame under a tool bar with a close
// button. A validation message of the type is handed on to the frame, which
// puts the focus on the field it names.
//
// Other names in use: TPnDataTypeManager is also TPnCustomDataTypeManager;
// GoToMessage is GotoMessagePlace.
#pragma once

#include "panels/work/PanelWrapper.h"

class TfrDataTypeManager;

class TPnDataTypeManager : public TPnCustomPanel {
 public:
  TPnDataTypeManager(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2107);
  TfrDataTypeManager* Frame() const;
  void GoToMessage(int messageId, const AnsiString& text1, const AnsiString& text2) override;
};

class TCmdMaDataTypeManagerClose : public TPanelCloseCommand {
 public:
  using TPanelCloseCommand::TPanelCloseCommand;
};
