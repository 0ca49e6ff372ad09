#include "code_items/Hardware.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "sys/StringList.h"

namespace {
constexpr int kNoDeviceForProgram = 35285;
}

TCustomHardware::TCustomHardware(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass), DeviceNames(std::make_unique<TStringList>()) {
  SortedChildren = ItemTypes().HasSortedChildren(kHardwareType);
  ChildNameFormat = "_%d";
  NameListWithPath = false;
  NameListDepth = 0;
  ResetDefaults(-1);
}

TCustomHardware::~TCustomHardware() = default;

void TCustomHardware::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (mask & 0x10) CurrentDevice = 0;
}

int TCustomHardware::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x10) XmlReadIntAttr(element, "cur_device", CurrentDevice);
  return 0;
}

int TCustomHardware::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x10) XmlWriteIntAttr(element, "cur_device", CurrentDevice);
  return 0;
}

void TCustomHardware::BuildPropertyRows(IPropertyEditor* editor) {
  SetNameListWithPath(false);
  AnsiString none = "Nenhum||None";
  SetNameListFirstEntry(TextForCurrentLanguage(none));
  SetNameListDepth(1);
  DeviceNames->Clear();
  if (TStringList* names = GetNameList()) DeviceNames->Assign(*names);
  if (!FindItemById(CurrentDevice)) CurrentDevice = 0;
  AddItemSelectProperty(hwcCurrentDevice, DeviceNames.get(), &CurrentDevice, 0);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

THardware::THardware(const AnsiString& name, int typeId, int idClass) : TCustomHardware(name, typeId, idClass) {}
THardware::~THardware() = default;

THardware* THardware::GetCurrent() {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  return resource ? dynamic_cast<THardware*>(resource->FindDescendantOfType(kHardwareType)) : nullptr;
}

void THardware::PropagatePath(const AnsiString& path) {
  TAppPropertyXItem::PropagatePath(path);
  if (!FindItemById(CurrentDevice)) AddPendingMessage(kNoDeviceForProgram, "", "");
  PostPendingMessages(path);
}

void THardware::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomHardware::UpdatePropertyStates(captionId, response, editor);
  // The libraries cache holds the current device's view of the libraries.
  if (captionId == hwcCurrentDevice) AppItemServices().DiscardLibrariesCache();
}
