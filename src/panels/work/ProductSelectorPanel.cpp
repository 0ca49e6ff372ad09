#include "panels/work/ProductSelectorPanel.h"

#include "code_items/HardwareDevice.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "panels/work/ProductSelector.h"
#include "vcl/ComCtrls.h"

namespace {

constexpr int kPanelId = 2102;
constexpr int kMsgInvalidProject = 35020;
constexpr int kMsgConfirmClone = 35124;

const CommandTableRow kCommands[] = {
    {0, "MaAddModule", 31936, 31937, "", 31938},
    {1, "MaRemoveModule", 31939, 31940, "", 31941},
    {2, "MaProductSelectorClose", 31942, 0, "CTRL+F4", 31943},
    {3, "MaCloneDevice", 31944, 0, "", 31945},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kToolBar[] = {"_STG_", " ", "MaProductSelectorClose", "_ETG_",
                                "_STG_", " ", "MaCloneDevice",          "_ETG_", ""};
const TPanelCommandMaker kMakers[] = {MakePanelCommand<TCmdMaAddModule>, MakePanelCommand<TCmdMaRemoveModule>,
                                      MakePanelCommand<TCmdMaProductSelectorClose>,
                                      MakePanelCommand<TCmdMaCloneDevice>};

TControl* MakeFrame(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  return new TProductSelector(host, &panel, popup, panel.ItemTypeId, panel.ItemId);
}
const PanelSpec kSpec{"MaProductSelector", kCommands, kToolBar, MakeFrame, kMakers, 4};

TCustomViewer* ProductSelectorPage(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  TCustomXItem* item = itemId ? FindItemById(itemId) : nullptr;
  return new TPnProductSelector(sheet, popup, itemId, item ? item->TypeId : 0, row.Id);
}

TProductSelector* FrameOf(TPnCustomPanel* panel) {
  return panel ? dynamic_cast<TProductSelector*>(panel->Content) : nullptr;
}

}  // namespace

TPnProductSelector::TPnProductSelector(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                       int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kSpec) {}

TProductSelector* TPnProductSelector::Frame() const { return dynamic_cast<TProductSelector*>(Content); }

int TPnProductSelector::GetProduct(AnsiString& familyName, AnsiString& modelName) {
  TProductSelector* f = Frame();
  return f ? f->GetDeviceFamilyModel(familyName, modelName) : kMsgInvalidProject;
}

int TPnProductSelector::SelectProduct(const AnsiString& familyName, const AnsiString& modelName) {
  TProductSelector* f = Frame();
  return f ? f->SelectDevice(familyName, modelName) : kMsgInvalidProject;
}

int TPnProductSelector::AddModuleAt(unsigned short slot, const AnsiString& moduleName) {
  TProductSelector* f = Frame();
  return f ? f->SetModuleAt(slot, moduleName) : kMsgInvalidProject;
}

void TPnProductSelector::UpdateIOMapping() {
  if (TProductSelector* f = Frame()) f->UpdateIOMapping();
}

void TPnProductSelector::GoToMessage(int messageId, const AnsiString& text1, const AnsiString& text2) {
  if (TProductSelector* f = Frame()) f->GotoDeviceError(messageId, text1, text2);
}

int TCmdMaAddModule::Run() {
  if (TProductSelector* f = FrameOf(Panel)) f->AddModuleTab();
  return 0;
}

int TCmdMaRemoveModule::Run() {
  Frame = FrameOf(Panel);
  if (!Frame) return 0;
  SavedTabIndex = Frame->tcModulos->TabIndex();
  SavedName = SavedTabIndex >= 0 && SavedTabIndex < kModuleSlotCount ? Frame->m_initial_modules[SavedTabIndex]
                                                                     : AnsiString();
  Frame->DeleteLastModuleTab(-1);
  return 0;
}

int TCmdMaRemoveModule::Undo() {
  if (Frame) Frame->RestoreSlotTab(SavedTabIndex, SavedName);
  return 0;
}

int TCmdMaCloneDevice::Run() {
  auto* page = dynamic_cast<TPnProductSelector*>(Panel);
  if (!page) return 0;
  int pending = 0;
  TDeviceRunInfo* info = GetDeviceRunInfo(pending);
  if (!info) {
    pending = DeviceExchange().ReadDeviceInfo();
    if (pending == 0) info = GetDeviceRunInfo(pending);
  }
  if (pending == 0 && info) {
    AnsiString family, model;
    page->GetProduct(family, model);
    if (!family.empty() && !model.empty() && AppItemServices().ShowMessageById(kMsgConfirmClone) != 0) return 0;
    pending = page->SelectProduct(info->GetFamilyName(), info->GetModelName());
    info->ResetModuleIterator();
    std::uint16_t slot = 0;
    AnsiString name;
    // A module the library does not know comes with an empty name: it is
    // left out, and the modules after it still come.
    while (info->NextModuleName(slot, name)) {
      if (!name.empty() && (pending = page->AddModuleAt(slot, name)) != 0) break;
      name.clear();
    }
    page->UpdateIOMapping();
  }
  AppItemServices().ReportMessage(pending, 1);
  return 0;
}

void RegisterProductSelectorPanel() { RegisterPanelCreator(kPanelId, ProductSelectorPage); }
