// The page of a Lua script item in the work area (panel 2108): the script's
// editor and debugger frame under a tool bar with run, debug, stop and close.
//
// Other names in use: TPnLuaEditor and TPnCustomScriptLuaEditor are this
// class.
#pragma once

#include "panels/work/PanelWrapper.h"

class TLuaFrame;

class TPnScriptLuaEditor : public TPnCustomPanel {
 public:
  TPnScriptLuaEditor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2108);
  ~TPnScriptLuaEditor() override;
  TLuaFrame* Frame() const;
  void PageActivated() override;

  int Run(const AnsiString&);
  int RunDebug(const AnsiString&);
  int ClosePanel(const AnsiString&);
  int Stop(const AnsiString&);

  // The page whose keys the Lua output takes: the one that ran a script
  // last, else the one opened last; null with none open.
  static TPnScriptLuaEditor* OutputOwner();
};
using TPnLuaEditor = TPnScriptLuaEditor;

using TCmdMaLuaEdRunDebug = TPanelCall<TPnScriptLuaEditor, &TPnScriptLuaEditor::RunDebug>;
using TCmdMaLuaEdRun = TPanelCall<TPnScriptLuaEditor, &TPnScriptLuaEditor::Run>;
using TCmdMaLuaEdStop = TPanelCall<TPnScriptLuaEditor, &TPnScriptLuaEditor::Stop>;
class TCmdMaLuaClose : public TPanelCall<TPnScriptLuaEditor, &TPnScriptLuaEditor::ClosePanel> {
  using TPanelCall::TPanelCall;
};
