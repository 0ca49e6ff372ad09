// The command behind the work-area panels of the menus: it finds its panel by
// its own command name and asks the main window to open that panel's page.
#include "commands/CommandClasses.h"

#include "code_items/HardwareDevice.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "model/PouElementInfo.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelTables.h"
#include "project/CustomPOULib.h"
#include "project/POUElement.h"
#include "sys/WinMessages.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/ProjectViewer.h"

namespace {

constexpr int kProductSelectorPanel = 2102;
constexpr int kSourceEditorPanel = 2105;
constexpr int kDataTypeEditorPanel = 2107;
constexpr int kCommandFailedBecause = 39630;
constexpr int kNoPouSelected = 39631;
constexpr int kNoDataTypeSelected = 39632;
constexpr int kNoCurrentDevice = 39633;

// The item selected in the project tree; null without one.
TCustomXItem* SelectedProjectItem() {
  TMainFormServices* services = GetMainFormServices();
  TProjectViewer* viewer = services ? services->GetProjectViewer() : nullptr;
  const int id = viewer ? viewer->GetSelectedItemIndex() : 0;
  return id > 0 ? FindItemById(static_cast<ItemId>(id)) : nullptr;
}

}  // namespace

int TCmdMaOpenWIPanel::Execute() {
  // One class serves many rows: the row it was made for is its own name.
  int id = 0;
  try {
    id = std::stoi(Name);
  } catch (const std::exception&) {
    id = 0;
  }
  const int panel = PanelIdForActionName(GetCommandName(id));
  ItemId item = 0;
  bool ok = false;
  switch (panel) {
    case kProductSelectorPanel:
      if (THardwareDevice* device = THardwareDevice::GetCurrent()) {
        item = device->Id;
        ok = true;
      }
      break;
    case kSourceEditorPanel:
      if (TCustomXItem* selected = SelectedProjectItem()) {
        const int type = selected->TypeId;
        if (type == kFunctionBlockType || type == kFunctionType || type == kProgramType) {
          item = selected->Id;
          ok = true;
        }
      }
      break;
    case kDataTypeEditorPanel:
      if (TCustomXItem* selected = SelectedProjectItem(); selected && selected->TypeId == kDataTypeType) {
        item = selected->Id;
        ok = true;
      }
      break;
    default:
      // Rows without a work panel post panel 0, which no viewer opens.
      ok = true;
  }
  if (ok) {
    PostToMainWindow(WM_NAVIGATE_ITEM, static_cast<WPARAM>(panel), static_cast<LPARAM>(item));
    return 0;
  }
  // No page opened is no success: a script or a -X list learns why.
  if (const int r = RequireOpenProject()) return r;
  SetMessageParam(0, GetMessageText(panel == kProductSelectorPanel ? kNoCurrentDevice
                                    : panel == kSourceEditorPanel  ? kNoPouSelected
                                                                   : kNoDataTypeSelected));
  GetAppSupport()->ReportMessage(kCommandFailedBecause, -1);
  return kCommandFailedBecause;
}

// The search page starts its search once it is open: the open request goes
// first, so the page is there when the start request reaches the viewers.
int TCmdMaSearchDevicePanel::Execute() {
  constexpr int kSearchDevicePanel = 2109;
  PostToMainWindow(WM_NAVIGATE_ITEM, kSearchDevicePanel, 0);
  PostToMainWindow(WM_START_DEVICE_SEARCH, 0, 0);
  return 0;
}

// A failed progress step is told on the console; the long operation goes on.
int TCmdMaProgressPanel::Execute() {
  const int result = ProgressPanelCommand(Params);
  if (result != 0) GetAppSupport()->ReportMessage(result, -1);
  return result;
}

int TCmdMaErrorPanel::Execute() {
  const int result = TPnErrorPanel::RunProgressCommand(Params);
  if (result != 0) GetAppSupport()->ReportMessage(result, 0);
  return result;
}
