// The hardware folder of a resource: its devices and which of them is the
// current one, the device the application is built for.
#pragma once

#include "model/AppCustomXItem.h"

#include <memory>

class TStringList;

constexpr int kHardwareType = 10200;

enum : int {
  hwcCurrentDevice = 31030,
};

class TCustomHardware : public TAppPropertyXItem {
 public:
  TCustomHardware(const AnsiString& name, int typeId, int idClass);
  ~TCustomHardware() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void* GetDataBlock(int) override { return &CurrentDevice; }
  bool IsOfType(int typeId) override { return typeId == kHardwareType || TCustomXItem::IsOfType(typeId); }
  void BuildPropertyRows(IPropertyEditor* editor) override;

  ItemId CurrentDevice = 0;  // 0: none
  std::unique_ptr<TStringList> DeviceNames;  // the current-device row's choices
};

class THardware : public TCustomHardware {
 public:
  THardware(const AnsiString& name, int typeId, int idClass);
  ~THardware() override;

  void PropagatePath(const AnsiString& path) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;

  // The hardware folder of the current resource, or null.
  static THardware* GetCurrent();
};
