// The library manager's page (panel 2106): the library manager frame under a
// close button, with the command through which the work viewer hands on the
// changes of library items.
//
// Other names in use: the wrapper's GoToMessage is its GotoMessagePlace.
#pragma once

#include "panels/work/PanelWrapper.h"

class TLibraryManager;

class TPnLibraryManager : public TPnCustomPanel {
 public:
  TPnLibraryManager(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2106);
  TLibraryManager* Frame() const;
  void GoToMessage(int messageId, const AnsiString& text1, const AnsiString& text2) override;
};

class TCmdMaLibraryManagerClose : public TPanelCloseCommand {
 public:
  using TPanelCloseCommand::TPanelCloseCommand;
};

// "item id,notice code" as the work viewer posts it; the tree follows the notice.
class TCmdMaUpdatesLibrariesPanel : public TPanelCommand {
 public:
  TCmdMaUpdatesLibrariesPanel(int commandId, int row, const AnsiString& params, int itemId, int code);
  // A text without its string value, without a comma or with a part that is
  // no number gives no command (null).
  static TPanelCommand* Make(int commandId, int row, const AnsiString& params);
  // The tree is not taken back: undo succeeds and changes nothing.
  int Undo() override { return 0; }
  const int ItemId;
  const int Code;

 protected:
  int Run() override;
};

void RegisterLibraryManagerPanel();
