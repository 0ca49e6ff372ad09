#include "panels/work/PanelWrapper.h"

#include "core/CommandQueue.h"
#include "model/AppItemServices.h"
#include "sys/WinMessages.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"

TPnCustomPanel::TPnCustomPanel(TComponent* host, TPopupMenu* popupMenu, int panelId, int itemTypeId, int itemId,
                               const PanelSpec& spec)
    : TCustomViewer(host, popupMenu, panelId, itemTypeId, itemId), spec_(spec), lent_(pkPanelWrapper, this) {
  CommandName = spec.ActionSet;
  token_ = payload_tokens::Lend(&lent_);
  auto* parent = dynamic_cast<TWinControl*>(host);
  try {
    queue_ = AddCommandTable(spec.Table);
    if (queue_) {
      queue_->Factory = [this](int id, const AnsiString& text) { return CreateCommand(id, text); };
      if (spec.ToolBar && **spec.ToolBar && CreateControlBar(parent)) AddActions(queue_, spec.Table, spec.ToolBar);
    }
    if (spec.MakeFrame) Content = spec.MakeFrame(*this, parent, popupMenu);
  } catch (...) {
    // A page that was never made must not stay reachable through its token.
    payload_tokens::Revoke(token_);
    ReleaseImages();
    throw;
  }
  if (Content && parent) {
    Content->SetParent(parent);
    Content->SetAlign(alClient);
  }
  BindTableKeys(queue_, parent);
}

TPnCustomPanel::~TPnCustomPanel() {
  payload_tokens::Revoke(token_);
  ReleaseImages();
  delete Content;
  Content = nullptr;
}

ICommand* TPnCustomPanel::CreateCommand(int commandId, const AnsiString& params) {
  if (!queue_) return nullptr;
  const int row = commandId - GetCommandBase(queue_);
  if (row < 0 || row >= spec_.CommandCount || !spec_.Commands[row]) return nullptr;
  return spec_.Commands[row](commandId, row, PanelTokenPrefix(token_) + params);
}

void TPnCustomPanel::PostClose() const { PostToMainWindow(WM_CLOSE_PANEL, Kind, ItemId); }

TPanelCommand::TPanelCommand(int commandId, int row, const AnsiString& params)
    : ICommand(commandId, params, false, false), Row(row) {
  SplitPanelToken(params, token_, Text);
}

int TPanelCommand::Execute() {
  Panel = TLentObject<TPnCustomPanel>::Borrow(token_, pkPanelWrapper);
  if (!Panel) return -1;
  const int result = Run();
  Panel = nullptr;
  return result;
}

int TPanelCloseCommand::Run() {
  Panel->PostClose();
  return 0;
}
