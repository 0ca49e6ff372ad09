#include "code_items/HardwareDevice.h"

#include "code_items/Hardware.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"

#include <string>

namespace {

constexpr int kFamilyNotSet = 38055;
constexpr int kModelNotSet = 38056;
constexpr int kDefineDeviceFirst = 35286;
constexpr int kFirmwareCaption = 38376;

AnsiString SlotElementName(int index) { return "MOD" + std::to_string(index); }

}  // namespace

int ReadModuleSlots(_xmlNode* modules, TModuleSlots& slots) {
  if (!modules) return 0;
  int index = 0;
  for (;; ++index) {
    _xmlNode* e = XmlFindChildElement(modules, SlotElementName(index).c_str());
    if (!e) break;
    if (index >= kModuleSlotCount) {
      // An element past the last slot has nowhere to go; count the run of them.
      int extra = 0;
      while (XmlFindChildElement(modules, SlotElementName(index + extra).c_str())) ++extra;
      return extra;
    }
    TModuleSlot& slot = slots[index];
    XmlReadStringAttr(e, "mod_name", slot.ModuleName);
    XmlReadIntAttr(e, "mod_chan", slot.Channel);
    XmlReadIntAttr(e, "slot_num", slot.SlotNumber);
    XmlReadIntAttr(e, "dev_addr", slot.DeviceAddress);
  }
  return 0;
}

// ---------------------------------------------------------------- stored fields

TCustomHardwareDevice::TCustomHardwareDevice(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kHardwareDeviceType);
  ChildNameFormat.clear();
  NameListWithPath = false;
  NameListDepth = 0;
  TCustomHardwareDevice::ResetDefaults(-1);
}

TCustomHardwareDevice::~TCustomHardwareDevice() = default;

void TCustomHardwareDevice::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (mask & 0x10) {
    Data.DeviceType = GetMessageText(31031);
    Data.SelectFirmware = GetMessageText(31032);
  }
}

int TCustomHardwareDevice::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x20) XmlReadByteAttr(element, "opened", Opened);
  if (mask & 0x10) {
    XmlReadStringAttr(element, "device_type", Data.DeviceType);
    XmlReadStringAttr(element, "device_family", Data.DeviceFamily);
    XmlReadStringAttr(element, "device_model", Data.DeviceModel);
    XmlReadStringAttr(element, "env_vars", Data.Defines);
    XmlReadPathAttr(element, "firmw_fname", Data.FirmwareFile);
    XmlReadStringAttr(element, "select_firmware", Data.SelectFirmware);
  }
  return 0;
}

int TCustomHardwareDevice::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x20) XmlWriteByteAttr(element, "opened", Opened);
  if (mask & 0x10) {
    XmlWriteStringAttr(element, "device_type", Data.DeviceType);
    XmlWriteStringAttr(element, "device_family", Data.DeviceFamily);
    XmlWriteStringAttr(element, "device_model", Data.DeviceModel);
    XmlWriteStringAttr(element, "env_vars", Data.Defines);
    XmlWriteStringAttr(element, "firmw_fname", Data.FirmwareFile);
    XmlWriteStringAttr(element, "select_firmware", Data.SelectFirmware);
  }
  return 0;
}

void TCustomHardwareDevice::BuildPropertyRows(IPropertyEditor* editor) {
  AddTextObjectProperty(hdcDeviceType, &Data.DeviceType, pfReadOnly);
  AddTextObjectProperty(hdcFamily, &Data.DeviceFamily, pfReadOnly);
  AddTextObjectProperty(hdcModel, &Data.DeviceModel, pfReadOnly);
  AddTextObjectProperty(hdcDefines, &Data.Defines, 0);
  AddTextObjectProperty(hdcFirmwareFile, &Data.FirmwareFile, pfPath);
  AddActionProperty(hdcSelectFirmware, &Data.SelectFirmware, 0);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

// ---------------------------------------------------------------- behaviour

THardwareDevice::THardwareDevice(const AnsiString& name, int typeId, int idClass)
    : TCustomHardwareDevice(name, typeId, idClass) {
  ClearModules();
}

THardwareDevice::~THardwareDevice() = default;

void THardwareDevice::ResetDefaults(int mask) {
  TCustomHardwareDevice::ResetDefaults(mask);
  if (mask & 0x10) ClearModules();
}

int THardwareDevice::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TCustomHardwareDevice::LoadAttributes(element, mask);
  if (r != 0 || !(mask & 0x10)) return r;
  const int ignored = ReadModuleSlots(FindPrivateData(element, "MODULES"), Data.Modules);
  if (ignored > 0)
    AppItemServices().LogEvent("Device " + Name + ": " + std::to_string(ignored) +
                               " module element(s) beyond the last slot ignored");
  return r;
}

int THardwareDevice::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomHardwareDevice::SaveAttributes(element, mask);
  if (r != 0 || !(mask & 0x10)) return r;
  _xmlNode* modules = GetPrivateData(element, "MODULES");
  if (!modules) return r;
  const int count = GetModuleCount();
  for (int i = 0; i < count; ++i) {
    _xmlNode* e = NewXmlChild(modules, SlotElementName(i).c_str());
    if (!e) continue;
    const TModuleSlot& slot = Data.Modules[i];
    XmlWriteStringAttr(e, "mod_name", slot.ModuleName);
    XmlWriteIntAttr(e, "mod_chan", slot.Channel);
    XmlWriteIntAttr(e, "slot_num", slot.SlotNumber);
    XmlWriteIntAttr(e, "dev_addr", slot.DeviceAddress);
  }
  return r;
}

THardwareDevice* THardwareDevice::GetCurrent() {
  THardware* hardware = THardware::GetCurrent();
  return hardware ? dynamic_cast<THardwareDevice*>(FindItemById(hardware->CurrentDevice)) : nullptr;
}

int THardwareDevice::GetModuleCount() const {
  int count = kModuleSlotCount;
  while (count > 0 && Data.Modules[count - 1].ModuleName.empty()) --count;
  return count;
}

void THardwareDevice::ClearModules() {
  for (TModuleSlot& slot : Data.Modules) slot = {AnsiString(), 1, 1, 1};
}

int THardwareDevice::SetModule(int index, const AnsiString& moduleName) {
  if (Data.DeviceFamily.empty() || Data.DeviceModel.empty()) return -1;
  if (index < 0 || index >= kModuleSlotCount) return -1;
  Data.Modules[index] = {moduleName, 1, 1, 1};
  return 0;
}

void THardwareDevice::ClearDevice() {
  Data.DeviceFamily.clear();
  Data.DeviceModel.clear();
  ClearModules();
}

void THardwareDevice::PropagatePath(const AnsiString& path) {
  TAppPropertyXItem::PropagatePath(path);
  if (Data.DeviceFamily.empty()) AddPendingMessage(kFamilyNotSet, "", "");
  if (Data.DeviceModel.empty()) AddPendingMessage(kModelNotSet, "", "");
  PostPendingMessages(path);
}

void THardwareDevice::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomHardwareDevice::UpdatePropertyStates(captionId, response, editor);
  // The define symbols select what the libraries cache holds.
  if (captionId == hdcDefines) AppItemServices().DiscardLibrariesCache();
}

int THardwareDevice::SelectFirmware() {
  TAppSupport* support = GetAppSupport();
  if (Data.DeviceFamily.empty()) {
    support->ReportMessage(kDefineDeviceFirst, -1);
    return kDefineDeviceFirst;
  }
  int folderResult = 0;
  AnsiString folder = GetAppPaths()->GetAppDataSubfolder("firmwares\\", folderResult, false);
  if (folderResult != 0) {
    support->ReportMessage(folderResult, -1);
    return folderResult;
  }
  folder += Data.DeviceFamily + "\\";
  AnsiString chosen;
  const int result = support->SelectFirmwareFile(Data.DeviceFamily, GetMessageText(kFirmwareCaption, -1), folder, chosen);
  if (result != 0) {
    support->ReportMessage(result, -1);
    return result;
  }
  Data.FirmwareFile = chosen;
  SetModified(true);
  return 0;
}

void THardwareDevice::PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomHardwareDevice::PropertyActivated(captionId, response, editor);
  if (captionId == hdcSelectFirmware && SelectFirmware() == 0) response = 1;
}
