// The device communication info item (type 10900): one device set-up base
// kept under every resource in the project file, as dotted keys. A pure
// holder: it copies raw field values and interprets none.
#pragma once

#include "comm/config/DeviceSetupBase.h"
#include "model/AppCustomXItem.h"

#include <cstdint>

struct DeviceCommInfoBlock {
  std::uint32_t leading;  // not stored; cleared by a full reset
  std::uint8_t base[kDeviceSetupBaseSize];
};
static_assert(sizeof(DeviceCommInfoBlock) == 492);

class TCustomDeviceCommInfo : public TAppCustomXItem {
 public:
  TCustomDeviceCommInfo(const AnsiString& name, int typeId, int idClass);
  void* GetDataBlock(int) override { return &Block; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 10900 || TAppCustomXItem::IsOfType(typeId); }

  DeviceCommInfoBlock Block;
};

class TDeviceCommInfo : public TCustomDeviceCommInfo {
 public:
  using TCustomDeviceCommInfo::TCustomDeviceCommInfo;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;

 private:
  // A name the file gave that the device's field cannot hold: kept whole
  // for the save, the block's field left empty.
  AnsiString m_unheldName;
};
