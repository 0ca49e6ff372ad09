// The hardware device: the controller the application is built for (type,
// family, model), the I/O module in each of its 24 slots, its define symbols
// and the firmware image the application is compiled against.
#pragma once

#include "model/AppCustomXItem.h"

#include <array>
#include <cstdint>

constexpr int kHardwareDeviceType = 10210;
constexpr int kModuleSlotCount = 24;

struct TModuleSlot {
  AnsiString ModuleName;  // empty: the slot is empty
  std::int32_t Channel = 0;
  std::int32_t SlotNumber = 0;
  std::int32_t DeviceAddress = 0;
};
using TModuleSlots = std::array<TModuleSlot, kModuleSlotCount>;

// Reads MOD0, MOD1, ... of a MODULES element into the slots, stopping at the
// first index that has no element. Elements past the last slot are not read:
// the answer is how many were left out (0 normally).
int ReadModuleSlots(_xmlNode* modules, TModuleSlots& slots);

struct THardwareDeviceData {
  AnsiString DeviceType;
  AnsiString DeviceFamily;
  AnsiString DeviceModel;
  TModuleSlots Modules;
  AnsiString Defines;         // comma-separated define symbols
  AnsiString FirmwareFile;
  AnsiString SelectFirmware;  // the text of the firmware-selection row
};

enum : int {
  hdcDeviceType = 31033,
  hdcFamily = 31034,
  hdcModel = 31035,
  hdcDefines = 31036,
  hdcFirmwareFile = 31037,
  hdcSelectFirmware = 31038,
};

class TCustomHardwareDevice : public TAppPropertyXItem {
 public:
  TCustomHardwareDevice(const AnsiString& name, int typeId, int idClass);
  ~TCustomHardwareDevice() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == kHardwareDeviceType || TCustomXItem::IsOfType(typeId); }
  void BuildPropertyRows(IPropertyEditor* editor) override;

  std::uint8_t Opened = 0;  // view state, only kept
  THardwareDeviceData Data;
};

class THardwareDevice : public TCustomHardwareDevice {
 public:
  THardwareDevice(const AnsiString& name, int typeId, int idClass);
  ~THardwareDevice() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void PropagatePath(const AnsiString& path) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override;

  // The device the current hardware folder names, or null.
  static THardwareDevice* GetCurrent();
  // Slots counted up to the highest used one (0..24).
  int GetModuleCount() const;
  void ClearModules();
  // -1, changing nothing, without family or model or for an index outside 0..23.
  int SetModule(int index, const AnsiString& moduleName);
  // Empties family, model and modules; type, defines and firmware stay.
  void ClearDevice();
  // Asks for the firmware file of the device's family; 0 when one was chosen.
  int SelectFirmware();
};
