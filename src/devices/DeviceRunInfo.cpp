#include "devices/DeviceRunInfo.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceStatusInfo.h"
#include "devices/ModulesRunInfo.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "model/DeviceLibraryHooks.h"
#include "model/DeviceLibraryLookup.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

#include <cstdio>
#include <memory>

namespace {

constexpr int kRunInfoIdClass = 11;
constexpr int kMsgNoModel = 38073;
constexpr int kMsgFirmwareTypeUnknown = 35158;
constexpr int kMsgInvalidProject = 35020;
constexpr int kRowFirmwareType = 31130;
constexpr std::uint32_t kProgramInfoAddress = 0x8900;

bool* AsFlag(std::int32_t* member) { return reinterpret_cast<bool*>(member); }

template <class T>
std::unique_ptr<T> NewItemOf(int typeId, const AnsiString& name) {
  TCustomXItem* item = CreateXItem(typeId, name, kRunInfoIdClass);
  if (auto* typed = dynamic_cast<T*>(item)) return std::unique_ptr<T>(typed);
  delete item;
  return nullptr;
}

// A child the parent refuses (a sibling of the same name) is freed rather
// than left without an owner.
bool AddOrFree(TCustomXItem* parent, std::unique_ptr<TCustomXItem> child) {
  if (!child || parent->AddItem(child.get()) != 0) return false;
  child.release();
  return true;
}

bool ValidAccessAddress(int address) { return address >= 1 && address <= 1023; }

}  // namespace

// ---- TCustomDeviceRunInfo

TCustomDeviceRunInfo::TCustomDeviceRunInfo(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kDeviceRunInfoType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TAppPropertyXItem::ResetDefaults(-1);
}

TCustomDeviceRunInfo::~TCustomDeviceRunInfo() = default;

bool TCustomDeviceRunInfo::IsOfType(int typeId) {
  return typeId == kDeviceRunInfoType || TCustomXItem::IsOfType(typeId);
}

TCustomDeviceStatusInfo* TCustomDeviceRunInfo::GetStatusInfo() const {
  return dynamic_cast<TCustomDeviceStatusInfo*>(FindDescendantOfType(kDeviceStatusInfoType));
}

TCustomModulesRunInfo* TCustomDeviceRunInfo::GetModulesInfo() const {
  return dynamic_cast<TCustomModulesRunInfo*>(FindDescendantOfType(kModulesRunInfoType));
}

int TCustomDeviceRunInfo::ApplyDeviceRecords(const DeviceIdentRecord& ident, const StatusReply& status,
                                             const ModuleTableRecord& modules) {
  Data.deviceId = ident.deviceId();
  Data.firmwareId = ident.firmwareId();
  Data.firmwareVersion = ident.firmwareVersion();
  Data.vendorId = ident.vendorId();
  Data.serialNumber = ident.serialNumber();
  Data.bootloaderActive = ident.bootloaderBit() ? 1 : 0;
  Data.bootloaderVersionText = FormatVersionNumber(ident.bootloaderVersion());
  Data.deviceAddress = ident.deviceAddress();
  Data.programCrc = status.programCrc();
  Data.applicationId = status.applicationId();
  Data.applicationVersion = status.applicationVersion();
  Data.statusFlags = status.statusFlags();
  GetDeviceNames(Data.deviceId, Data.familyName, Data.modelName);
  FirmwareIdToName(Data.firmwareId, ".", Data.firmwareTypeText);
  if (!Data.bootloaderActive) Data.firmwareVersionText = FormatVersionNumber(ident.firmwareVersion());
  // Unsigned: a serial number with its top bit set is no negative number.
  char serial[32];
  std::snprintf(serial, sizeof serial, "%03u.%05u", static_cast<unsigned>(ident.familyId()),
                static_cast<unsigned>(ident.serialNumber()));
  Data.serialNumberText = serial;
  Data.identRecord = ident;

  int result = 0;
  if (TCustomModulesRunInfo* container = GetModulesInfo()) result = container->ApplyModuleTable(ident, modules);
  if (result == 0)
    if (TCustomDeviceStatusInfo* statusInfo = GetStatusInfo()) result = statusInfo->ApplyStatusReply(ident, status);
  return result;
}

void TCustomDeviceRunInfo::BuildPropertyRows(IPropertyEditor* editor) {
  AddPropertyGroup(31127);
  AddTextObjectProperty(31128, &Data.familyName, pfReadOnly);
  AddTextObjectProperty(31129, &Data.modelName, pfReadOnly);
  AddTextObjectProperty(kRowFirmwareType, &Data.firmwareTypeText, pfReadOnly);
  AddTextObjectProperty(31131, &Data.firmwareVersionText, pfReadOnly);
  AddTextObjectProperty(31132, &Data.serialNumberText, pfReadOnly);
  AddIntProperty(31133, 0, 65535, &Data.deviceAddress, pfReadOnly);
  AddBoolPropertyById(31134, 31136, 31137, AsFlag(&Data.bootloaderActive), pfReadOnly);
  AddTextObjectProperty(31135, &Data.bootloaderVersionText, pfReadOnly);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

// ---- TDeviceRunInfo

TDeviceRunInfo::TDeviceRunInfo(const AnsiString& name, int typeId, int idClass)
    : TCustomDeviceRunInfo(name, typeId, idClass) {}

void TDeviceRunInfo::CustomizeView(IPropertyEditor* editor) {
  if (editor) editor->SetReadOnlyTextColor(0x696969);
  TCustomDeviceRunInfo::CustomizeView(editor);
}

// The compile message's id travels in the event's first value.
void TDeviceRunInfo::OpenInWorkPanel(const TItemEvent* event) {
  if (!event || event->Value1 != kMsgFirmwareTypeUnknown) return;
  if (HWND window = AppItemServices().MainWindow()) SendMessage(window, WM_SHOW_ITEM, 0, static_cast<LPARAM>(Id));
  ProcessMessages();
  AppItemServices().SelectPropertyRow(kRowFirmwareType);
}

bool TDeviceRunInfo::NextModuleName(std::uint16_t& slot, AnsiString& name) {
  TCustomModulesRunInfo* container = GetModulesInfo();
  if (!container || moduleIterator < 0 || moduleIterator >= container->GetChildCount()) return false;
  auto* module = dynamic_cast<TModuleRunInfo*>(container->GetChild(moduleIterator));
  ++moduleIterator;
  name = module ? module->moduleName : AnsiString();
  if (module) slot = static_cast<std::uint16_t>(module->slot);
  return true;
}

// Address 0 is the protocol's broadcast: an item that was never read from a
// device (loaded from a file) must not reach every device on the line.
int TDeviceRunInfo::SetStepMode(bool on) {
  if (!ValidAccessAddress(accessAddress)) return kMsgInvalidCommAddress;
  const int rc = DeviceExchange().SetStepMode(accessAddress, on);
  if (rc == 0) lastStatusRecord.setStateWord((lastStatusRecord.stateWord() & ~3u) | (on ? 3u : 2u));
  return rc;
}

int TDeviceRunInfo::ExecuteStepCycle() {
  if (!ValidAccessAddress(accessAddress)) return kMsgInvalidCommAddress;
  return DeviceExchange().StepCycle(accessAddress);
}

// ---- lookup and release

TDeviceRunInfo* GetDeviceRunInfo(int& error) {
  error = kMsgNoDeviceRunInfo;
  TCustomXItem* found = nullptr;
  if (TCustomXItem* resource = GetAppSupport()->GetCurrentResource()) {
    // Always a direct child of the resource (see BuildDeviceRunInfo): the
    // command refresh asks after every item notice, and a walk of the whole
    // resource made that cost grow with the project.
    for (int i = 0; i < resource->GetChildCount() && !found; ++i)
      if (resource->GetChild(i)->TypeId == kDeviceRunInfoType) found = resource->GetChild(i);
  } else if (const ItemId root = LoadedItems().FindRootIdOfType(kDeviceRunInfoType))
    found = FindItemById(root);
  auto* runInfo = dynamic_cast<TDeviceRunInfo*>(found);
  if (runInfo) error = 0;
  return runInfo;
}

void ReleaseDeviceRunInfo() {
  // The status bar names the device the program knows: it follows.
  const auto released = [] {
    if (HWND window = AppItemServices().MainWindow()) PostMessage(window, WM_DEVICE_INFO_CHANGED, 0, 0);
  };
  if (const ItemId root = LoadedItems().FindRootIdOfType(kDeviceRunInfoType)) {
    LoadedItems().RemoveType(kDeviceRunInfoType);
    LoadedItems().DeleteItem(root);
    released();
  }
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return;
  TCustomXItem* runInfo = resource->FindDescendantOfType(kDeviceRunInfoType);
  if (!runInfo) return;
  released();
  TCustomXItem* project = GetAppSupport()->GetProjectRoot();
  const bool projectModified = project && project->IsModified();
  TCustomXItem* parent = runInfo->Parent;
  const bool parentFlag = parent && parent->Modified;
  LoadedItems().DeleteItem(runInfo->Id);
  if (parent) parent->Modified = parentFlag;
  if (project && !projectModified) project->SetModified(false);
}

// ---- building from a device read

int BuildDeviceRunInfo(int address, const DeviceIdentRecord& ident, const StatusReply& status,
                       const ModuleTableRecord& modules) {
  AnsiString family, model;
  if (int rc = GetDeviceNames(ident.deviceId(), family, model)) return rc;

  auto runInfo = NewItemOf<TDeviceRunInfo>(kDeviceRunInfoType, "Equipamento [ " + family + " ]");
  if (!runInfo) return -1;
  if (status.statusPresent()) AddOrFree(runInfo.get(), NewItemOf<TDeviceStatusInfo>(kDeviceStatusInfoType, "Status geral"));
  if (modules.ioPresent()) {
    auto container =
        NewItemOf<TModulesRunInfo>(kModulesRunInfoType, model.empty() ? GetMessageText(kMsgNoModel) : model);
    TModulesRunInfo* modulesItem = container.get();
    if (AddOrFree(runInfo.get(), std::move(container))) {
      const int last = modules.highestSlot() < kModuleSlots ? modules.highestSlot() : kModuleSlots - 1;
      for (int n = 0; n <= last; ++n) {
        if (!(modules.slotMask() >> n & 1)) continue;
        const ModuleEntry entry = modules.entry(n);
        TFamilyModuleSpec spec;
        const bool known = FindFamilyModuleById(family, entry.moduleId(), spec);
        char name[64];
        if (known)
          std::snprintf(name, sizeof name, " [slot %d]", entry.slotNumber());
        else
          std::snprintf(name, sizeof name, "?(Mid-%d) [slot %d]", entry.moduleId(), entry.slotNumber());
        auto module = NewItemOf<TModuleRunInfo>(kModuleRunInfoType, known ? spec.ModuleName + name : AnsiString(name));
        if (!module) continue;
        if (known) module->moduleName = spec.ModuleName;
        module->slot = entry.slotNumber();
        module->SetModuleEntry(entry);
        AddOrFree(modulesItem, std::move(module));
      }
    }
  }
  if (int rc = runInfo->ApplyDeviceRecords(ident, status, modules)) return rc;

  const LPARAM selection = 0;  // the project viewer's selection is the main window's to keep
  ReleaseDeviceRunInfo();
  runInfo->SetModified(false);
  if (TCustomXItem* resource = GetAppSupport()->GetCurrentResource()) {
    TCustomXItem* project = GetAppSupport()->GetProjectRoot();
    const bool projectModified = project && project->IsModified();
    const bool resourceFlag = resource->Modified;
    if (resource->AddItem(runInfo.get()) != 0) return 15442;
    TDeviceRunInfo* inserted = runInfo.release();
    inserted->SetModified(false);
    resource->Modified = resourceFlag;
    if (project && !projectModified) project->SetModified(false);
    inserted->accessAddress = address;
  } else {
    LoadedItems().Add(runInfo->Id);
    runInfo.release()->accessAddress = address;
  }
  if (HWND window = AppItemServices().MainWindow()) PostMessage(window, WM_PROJECT_TREE_REFRESH, 0, selection);
  return 0;
}

int StoreDeviceRunInfo(int address, const DeviceIdentRecord& ident, const StatusReply& status,
                       const ModuleTableRecord& modules) {
  int rc = 0;
  TDeviceRunInfo* runInfo = GetDeviceRunInfo(rc);
  bool sameDevice = false;
  if (runInfo) {
    const DeviceRunData& d = runInfo->Data;
    sameDevice = d.serialNumber == ident.serialNumber() && d.deviceId == ident.deviceId() &&
                 (d.vendorId & 0xFFFF) == ident.vendorId() &&
                 (d.bootloaderActive & 0xFFFF) == (ident.bootloaderBit() ? 1 : 0);
  }
  if (sameDevice) {
    // The same device read at another address is from now on reached there.
    runInfo->accessAddress = address;
    rc = runInfo->ApplyDeviceRecords(ident, status, modules);
  } else {
    rc = BuildDeviceRunInfo(address, ident, status, modules);
    runInfo = rc == 0 ? GetDeviceRunInfo(rc) : nullptr;
  }
  // What a download decides by (whether the application runs and must be
  // stopped, which program area is free) is this read's state, not an
  // earlier one's.
  if (rc == 0 && runInfo) {
    runInfo->lastIdentRecord = ident;
    runInfo->lastModuleTable = modules;
    runInfo->lastStatusRecord = status;
  }
  return rc;
}

// ---- refresh from the device

int RefreshDeviceRunInfo(int address) {
  int rc = 0;
  TDeviceRunInfo* runInfo = GetDeviceRunInfo(rc);
  if (!runInfo) return rc;
  // A failed read may leave half a record: the item's buffers keep the last
  // good state until the read succeeded.
  DeviceIdentRecord ident;
  ModuleTableRecord modules;
  StatusReply status;
  rc = DeviceExchange().ReadRunInfoRecords(address, ident, modules, status);
  if (rc == 0) {
    runInfo->lastIdentRecord = ident;
    runInfo->lastModuleTable = modules;
    runInfo->lastStatusRecord = status;
    rc = runInfo->ApplyDeviceRecords(ident, status, modules);
  }
  runInfo->accessAddress = address;
  return rc;
}

int RefreshProgramInfo(int address) {
  int rc = 0;
  TDeviceRunInfo* runInfo = GetDeviceRunInfo(rc);
  if (!runInfo) return rc;
  TCustomDeviceStatusInfo* statusInfo = runInfo->GetStatusInfo();
  if (!statusInfo) return kMsgInvalidProject;
  const StatusReply& last = runInfo->lastStatusRecord;
  DeviceStatusRecord& s = statusInfo->Status;
  if (s.ProgramId == last.applicationId() && s.ProgramCrc == last.programCrc() &&
      s.ProgramVersion == last.applicationVersion())
    return 0;
  if ((last.stateWord() & 3) == 0) return 0;
  ProgramInfoBlock block;
  rc = DeviceExchange().ReadVirtualMemory(address, kProgramInfoAddress, 0, block.data(),
                                          static_cast<std::uint32_t>(ProgramInfoBlock::kSize));
  if (rc == 0) {
    s.ProgramName = block.programName();
    s.ProgramId = static_cast<std::int32_t>(block.programId());
    s.ProgramCrc = static_cast<std::int32_t>(block.programCrc());
    s.ProgramVersion = block.programVersion();
  }
  return rc;
}
