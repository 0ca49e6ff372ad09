// The pages of the information dock: the console (1106), the log (1105) and
// the Lua output (1104) memos, the progress page (1102) with the progress
// service of long device operations, the compile-messages page (1101) with
// the progress of a validation or build, and the watch list (1103).
//
// Other names in use: each TPnX here is also named by its base TPnCustomX.
#pragma once

#include <functional>

#include "comm/device/DeviceAccess.h"
#include "panels/work/PanelWrapper.h"

class TfrCompileMessages;
class TProgressPanel;
class TSimpleMemo;
class IDataVisualizerFrame;

// A page of plain text; the console and the log have no commands.
class TPnInfoPanel : public TPnCustomPanel {
 public:
  TPnInfoPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId);
};
class TPnLogPanel : public TPnCustomPanel {
 public:
  TPnLogPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId);
};
class TPnLuaOutput : public TPnCustomPanel {
 public:
  TPnLuaOutput(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId);
};
class TCmdMaLuaOutputClose : public TPanelCloseCommand {
 public:
  using TPanelCloseCommand::TPanelCloseCommand;
};

// While it lives the page is the transfer layer's progress page, so a
// download can be cancelled from it.
class TPnProgressPanel : public TPnCustomPanel, public ITransferProgressPanel {
 public:
  TPnProgressPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId);
  ~TPnProgressPanel() override;
  void Start(int maximum, int position, unsigned options);
  // Negative: a step forward by the magnitude; above the maximum: the maximum.
  void SetPosition(int value);
  // A small terminal: a carriage return restarts the last line, a line feed opens a new one.
  void AddText(const AnsiString& text);
  void SetTitle(const AnsiString& text);
  void SetStatus(const AnsiString& text) override;
  bool IsCancelled() override;
  TProgressPanel* Frame() const;
};
class TCmdMaProgressPanelClose : public TPanelCloseCommand {
 public:
  using TPanelCloseCommand::TPanelCloseCommand;
};

class TPnErrorPanel : public TPnCustomPanel {
 public:
  TPnErrorPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId);
  TfrCompileMessages* Frame() const;
  int AddMessage(const AnsiString& text);
  int ClearMessages();
  // The "start", "step", "set", "shares" and "stop" of a validation or build.
  static int RunProgressCommand(const AnsiString& text);
};
class TCmdMaErrorPanelClose : public TPanelCommand {
 public:
  using TPanelCommand::TPanelCommand;

 protected:
  int Run() override;
};

// The watch list; its commands need the frame the watch-list subsystem registers.
class TPnDataVisualizer : public TPnCustomPanel {
 public:
  TPnDataVisualizer(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId);
  ~TPnDataVisualizer() override;
  IDataVisualizerFrame* Frame() const { return frame_; }
  // The page's debugger mode: the watch inspector on or off, then the frame's updates.
  int SetDebuggerMode(bool on);
  void PageLeaving(bool& allowChange) override;
  void PageActivated() override;

  // What the command of that row asks of the frame; `text` is the command's
  // parameter text (the refresh of row 3 with one only rebuilds the rows).
  int Op(int row, const AnsiString& text = AnsiString());

 private:
  IDataVisualizerFrame* frame_ = nullptr;
};

// The "start", "set" and "stop" of a long device operation.
int ProgressPanelCommand(const AnsiString& text);

// How the panels find a page of the information dock; the main window installs it.
using TInfoPageLookup = std::function<TCustomViewer*(int key, int itemId)>;
void SetInfoPageLookup(TInfoPageLookup lookup);
TCustomViewer* FindInfoPage(int key, int itemId);
// Switches the watch inspector on or off (the inspection engine installs it).
using TWatchInspectorSwitch = std::function<void(bool on)>;
void SetWatchInspectorSwitch(TWatchInspectorSwitch hook);

// Makes the factory build these pages (once is enough).
void RegisterInfoPanels();
