#include "panels/work/SearchDevicePanel.h"

#include "comm/device/ui/SearchPanel.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "model/AppItemServices.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "sys/WinMessages.h"
#include "vcl/ComCtrls.h"

#include <cstdio>

namespace {

constexpr int kPanelId = 2109;

CommandTableRow Row(int id, const char* name, const char* shortcut) {
  CommandTableRow r{};
  r.CommandId = id;
  std::snprintf(r.CommandName, sizeof r.CommandName, "%s", name);
  std::snprintf(r.ShortCut, sizeof r.ShortCut, "%s", shortcut);
  return r;
}

// ORDER: TSearchPanelCommand::Execute.
const CommandTableRow kSearchCommands[] = {
    Row(0, "MaStartSearch", ""),
    Row(1, "MaConnectSearch", ""),
    Row(2, "MaBuzzerSearch", ""),
    Row(3, "MaCloseSearch", "CTRL+F4"),
    Row(CommandTableEnd, "", ""),
};

class TSearchPanelCommand : public ICommand {
public:
  TSearchPanelCommand(int row, int id, const AnsiString& params) : ICommand(id, params, false, false), Row(row) {}
  int Execute() override {
    switch (Row) {
      case 0:
        PostToMainWindow(WM_START_DEVICE_SEARCH, 0, 0);
        break;
      case 3:
        PostToMainWindow(WM_CLOSE_PANEL, kPanelId, 0);
        break;
      default:
        break;
    }
    return 0;
  }
  int Row;
};

TCustomViewer* SearchDevicePage(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  auto* page = new TPnSearchDevicePanel(sheet, popup, itemId);
  page->CommandName = row.ActionSet;
  return page;
}

}  // namespace

TPnSearchDevicePanel::TPnSearchDevicePanel(TComponent* host, TPopupMenu* popupMenu, int itemId)
    : TCustomViewer(host, popupMenu, kPanelId, 0, itemId) {
  if (TCommandQueue* queue = AddCommandTable(kSearchCommands)) {
    queue->Factory = [this, queue](int id, const AnsiString& text) -> ICommand* {
      const int row = id - GetCommandBase(queue);
      if (row < 0 || row > 3) return nullptr;
      return new TSearchPanelCommand(row, id, text);
    };
  }
  Frame = new TfrSearchPanel(host, popupMenu, this);
  if (auto* parent = dynamic_cast<TWinControl*>(host)) Frame->SetParent(parent);
  Frame->SetAlign(alClient);
  Content = Frame;
}

void RegisterSearchDevicePanel() { RegisterPanelCreator(kPanelId, SearchDevicePage); }
