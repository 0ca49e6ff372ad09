// The one way a page of the information dock or of the work area is put
// together: a viewer that registers its command table, binds the table's queue
// to its own command factory, lays its tool bar above the page and hosts one
// frame filling the rest. Each panel is a thin subclass carrying a static
// `PanelSpec`; its commands derive from `TPanelCommand`.
//
// Commands never carry the wrapper's address. The factory writes a payload
// token in front of the caller's text ("L<token>;"), and a command that runs
// after its page has closed finds the token dead and does nothing.
#pragma once

#include "core/Command.h"
#include "panels/work/PanelToken.h"
#include "sys/PayloadTokens.h"
#include "ui/framework/CustomViewer.h"

class TPnCustomPanel;
class TPanelCommand;

// Builds the command of one row: (command id, row, parameter text with the token).
using TPanelCommandMaker = TPanelCommand* (*)(int commandId, int row, const AnsiString& params);
// Builds the hosted frame, owned by and placed on `host`; null leaves the page empty.
using TPanelFrameMaker = TControl* (*)(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup);

struct PanelSpec {
  const char* ActionSet;
  // Ended by the end row; null or an end row first means no commands.
  const CommandTableRow* Table;
  // Tool groups; an empty first entry means no tool bar.
  CommandNameList ToolBar;
  TPanelFrameMaker MakeFrame;
  // One maker per row of `Table`, in row order.
  const TPanelCommandMaker* Commands;
  int CommandCount;
};

template <class T>
TPanelCommand* MakePanelCommand(int commandId, int row, const AnsiString& params) {
  return new T(commandId, row, params);
}

class TPnCustomPanel : public TCustomViewer {
 public:
  // (host, popup, panel id, item type, item id), as every viewer.
  TPnCustomPanel(TComponent* host, TPopupMenu* popupMenu, int panelId, int itemTypeId, int itemId,
                 const PanelSpec& spec);
  ~TPnCustomPanel() override;

  // The command of a row of the table, or null for an id outside it.
  ICommand* CreateCommand(int commandId, const AnsiString& params);
  TCommandQueue* CommandQueue() const { return queue_; }
  TPayloadToken Token() const { return token_; }
  const PanelSpec& Spec() const { return spec_; }
  // Asks the main window to close this page (the work of every close command).
  void PostClose() const;

 private:
  const PanelSpec& spec_;
  TCommandQueue* queue_ = nullptr;
  TLentObject<TPnCustomPanel> lent_;
  TPayloadToken token_ = 0;
};

class TPanelCommand : public ICommand {
 public:
  TPanelCommand(int commandId, int row, const AnsiString& params);
  // -1 when the page that made the command is gone; else what Run gives.
  int Execute() final;

  const int Row;
  // The parameter text after the page's token.
  AnsiString Text;
  // The page, set for the time Run runs.
  TPnCustomPanel* Panel = nullptr;

 protected:
  virtual int Run() = 0;

 private:
  TPayloadToken token_ = 0;
};

// Every close command: posts the page's own (panel id, item id).
class TPanelCloseCommand : public TPanelCommand {
 public:
  using TPanelCommand::TPanelCommand;

 protected:
  int Run() override;
};

// A command whose page handles it through one operation of the wrapper.
template <class P, int (P::*Op)(const AnsiString&)>
class TPanelCall : public TPanelCommand {
 public:
  using TPanelCommand::TPanelCommand;

 protected:
  int Run() override {
    auto* page = dynamic_cast<P*>(Panel);
    return page ? (page->*Op)(Text) : -1;
  }
};

// A command that hands its row to the page's `Op(row)`.
template <class P>
class TPanelRowCommand : public TPanelCommand {
 public:
  using TPanelCommand::TPanelCommand;

 protected:
  int Run() override {
    auto* page = dynamic_cast<P*>(Panel);
    return page ? page->Op(Row) : -1;
  }
};

