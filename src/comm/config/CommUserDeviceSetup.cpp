#include "comm/config/CommUserDeviceSetup.h"

#include "comm/config/CommItemSupport.h"
#include "comm/config/DeviceSetupBase.h"
#include "core/MessageTexts.h"
#include "items/FixedText.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"

#include <cstring>

namespace {

std::int32_t& At(DeviceSetupSettings& s, std::size_t offset) {
  return *reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(&s) + offset);
}

}  // namespace

TCustomCommUserDeviceSetup::TCustomCommUserDeviceSetup(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(10910);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  for (const SetupField& f : DeviceSetupFields()) At(Settings, f.SettingsOffset) = 0;
  TCustomCommUserDeviceSetup::ResetDefaults(-1);
}

void TCustomCommUserDeviceSetup::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (!AsksOwnAttributes(mask)) return;
  Settings.revision = 0;
  Settings.ext_comm_addr = 1;
  Settings.user_device_name = GetMessageText(31478);
}

int TCommUserDeviceSetup::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TCustomCommUserDeviceSetup::LoadAttributes(element, mask);
  if (r != 0 || !AsksOwnAttributes(mask)) return r;
  for (const SetupField& f : DeviceSetupFields()) {
    std::int32_t& field = At(Settings, f.SettingsOffset);
    if (f.Base.Kind == BaseFieldKind::U32) {
      // Addresses are written signed; the unsigned form of the same bits reads too.
      auto bits = static_cast<std::uint32_t>(field);
      if (ReadAddressAttr(element, f.Attribute.c_str(), bits) == 0) field = static_cast<std::int32_t>(bits);
    } else {
      // What the device's field holds, or said: the base would cut it.
      std::int64_t lo = 0, hi = 0;
      BaseFieldBounds(f.Base, lo, hi);
      __int128 value = 0;
      if (XmlReadNumberAttr(element, f.Attribute.c_str(), lo, hi, value) == TNumberRead::Read)
        field = static_cast<std::int32_t>(value);
    }
    if (f.Attribute == "ext_comm_addr") XmlReadStringAttr(element, "user_device_name", Settings.user_device_name);
  }
  // Kept whole; the base sent to the device refuses a name it cannot hold,
  // and the open says so first.
  const std::vector<AnsiString> refused =
      PeerTextRefused(Name, GetMessageText(kSetupNameCaption), Settings.user_device_name, kSetupNameMax);
  if (!refused.empty()) AppItemServices().ReportText(MessageTextWith(kPeerFieldOpenedRefused, refused), false);
  return r;
}

int TCommUserDeviceSetup::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomCommUserDeviceSetup::SaveAttributes(element, mask);
  if (r != 0 || !AsksOwnAttributes(mask)) return r;
  for (const SetupField& f : DeviceSetupFields()) {
    XmlWriteIntAttr(element, f.Attribute.c_str(), At(Settings, f.SettingsOffset));
    if (f.Attribute == "ext_comm_addr") XmlWriteStringAttr(element, "user_device_name", Settings.user_device_name);
  }
  return r;
}
