/*
 * Supplies the page of panel 2109, with its command table, its frame and the creator that the
 * panel factory calls. RegisterSearchDevicePanel installs the creator, and the page's constructor
 * passes kSearchSpec to its base, then reads the typed frame back from Content. Op answers by the
 * row numbers of kSearchCommands, starting the search through a message to the main window.
 */
#include "panels/work/SearchDevicePanel.h"

#include "comm/device/ui/SearchPanel.h"
#include "model/AppItemServices.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "sys/WinMessages.h"
#include "vcl/ComCtrls.h"

namespace {

constexpr int kPanelId = 2109;

// ORDER: TPnSearchDevicePanel::Op.
const CommandTableRow kSearchCommands[] = {
    {0, "MaStartSearch", 0, 0, "", 0},
    {1, "MaConnectSearch", 0, 0, "", 0},
    {2, "MaBuzzerSearch", 0, 0, "", 0},
    {3, "MaCloseSearch", 0, 0, "CTRL+F4", 0},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kNoToolBar[] = {""};

class TSearchPanelCommand : public TPanelRowCommand<TPnSearchDevicePanel> {
 public:
  using TPanelRowCommand::TPanelRowCommand;
};
// Entry i makes the command of row i, so a new row needs a maker at the same position and a higher
// count than the 4 in kSearchSpec.
const TPanelCommandMaker kSearchMakers[] = {MakePanelCommand<TSearchPanelCommand>, MakePanelCommand<TSearchPanelCommand>,
                                            MakePanelCommand<TSearchPanelCommand>, MakePanelCommand<TSearchPanelCommand>};

TControl* MakeSearchFrame(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  return new TfrSearchPanel(host, popup, &panel);
}
const PanelSpec kSearchSpec{"MaSearchDevicePanel", kSearchCommands, kNoToolBar, MakeSearchFrame, kSearchMakers, 4};

TCustomViewer* SearchDevicePage(const PanelDef&, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  return new TPnSearchDevicePanel(sheet, popup, itemId);
}

}  // namespace

TPnSearchDevicePanel::TPnSearchDevicePanel(TComponent* host, TPopupMenu* popupMenu, int itemId)
    : TPnCustomPanel(host, popupMenu, kPanelId, 0, itemId, kSearchSpec) {
  // Stays null if Content is another kind of control.
  Frame = dynamic_cast<TfrSearchPanel*>(Content);
}

int TPnSearchDevicePanel::Op(int row) {
  switch (row) {
    case 0:
      PostToMainWindow(WM_START_DEVICE_SEARCH, 0, 0);
      break;
    case 3:
      // This page, not the first search page there is.
      PostClose();
      break;
    default:
      break;
  }
  return 0;
}

void RegisterSearchDevicePanel() { RegisterPanelCreator(kPanelId, SearchDevicePage); }
