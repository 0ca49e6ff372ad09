// The device run information (type 60000): what the program last read from
// the connected device about itself, its program and its modules. The one
// place where the rest of the program finds the connected device
// (GetDeviceRunInfo). Built from the three records of a device read, kept
// under the current resource (or as a loaded root without a project), never
// stored with the project.
#pragma once

#include "devices/DeviceRecords.h"
#include "model/AppCustomXItem.h"

#include <cstdint>

class TCustomDeviceStatusInfo;
class TCustomModulesRunInfo;

constexpr int kDeviceRunInfoType = 60000;
constexpr int kMsgNoDeviceRunInfo = 35114;
constexpr int kMsgInvalidCommAddress = 35022;

struct DeviceRunData {
  std::uint16_t deviceId = 0;  // family id high byte, model id low byte
  std::uint16_t firmwareId = 0;
  std::uint32_t firmwareVersion = 0;
  std::int32_t deviceAddress = 0;  // as the device reports it
  AnsiString familyName;
  AnsiString modelName;
  AnsiString firmwareTypeText;
  AnsiString firmwareVersionText;  // kept while the bootloader runs
  AnsiString serialNumberText;
  std::int32_t bootloaderActive = 0;
  std::uint32_t vendorId = 0;
  std::uint32_t serialNumber = 0;
  AnsiString bootloaderVersionText;
  std::uint32_t programCrc = 0;
  std::uint32_t applicationId = 0;
  std::uint32_t applicationVersion = 0;
  std::uint32_t statusFlags = 0;
  DeviceIdentRecord identRecord;
};

class TCustomDeviceRunInfo : public TAppPropertyXItem {
 public:
  TCustomDeviceRunInfo(const AnsiString& name, int typeId, int idClass);
  ~TCustomDeviceRunInfo() override;

  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  // Fills the data block from the records and hands them to the modules
  // container and the status child; 0 or the children's failure.
  int ApplyDeviceRecords(const DeviceIdentRecord& ident, const StatusReply& status,
                         const ModuleTableRecord& modules);
  TCustomDeviceStatusInfo* GetStatusInfo() const;
  TCustomModulesRunInfo* GetModulesInfo() const;

  const AnsiString& GetFamilyName() const { return Data.familyName; }
  const AnsiString& GetModelName() const { return Data.modelName; }

  DeviceRunData Data;
};

class TDeviceRunInfo : public TCustomDeviceRunInfo {
 public:
  TDeviceRunInfo(const AnsiString& name, int typeId, int idClass);

  void CustomizeView(IPropertyEditor* editor) override;
  // Shows the item with its firmware-type row for an unknown firmware type.
  void OpenInWorkPanel(const TItemEvent* event) override;

  void ResetModuleIterator() { moduleIterator = 0; }
  // The next module child's name (empty for a module the library does not
  // know) and slot; false once every module was given.
  bool NextModuleName(std::uint16_t& slot, AnsiString& name);

  // Step mode on the device last read through accessAddress; 35022 without a
  // valid address, before any exchange.
  int SetStepMode(bool on);
  int ExecuteStepCycle();

  std::int32_t moduleIterator = 0;
  DeviceIdentRecord lastIdentRecord;
  StatusReply lastStatusRecord;
  ModuleTableRecord lastModuleTable;
  std::int32_t accessAddress = 0;  // 1..1023 once read from a device
};

// The run information of the current resource, or without one the loaded root
// of type 60000; null with 35114.
TDeviceRunInfo* GetDeviceRunInfo(int& error);
// Deletes both, leaving the project's modified state as it was.
void ReleaseDeviceRunInfo();

// A new tree for the device just read, in place of the previous one.
int BuildDeviceRunInfo(int address, const DeviceIdentRecord& ident, const StatusReply& status,
                       const ModuleTableRecord& modules);
// The entry of a device read: refreshes the run information of the same
// device in place, builds one for another device.
int StoreDeviceRunInfo(int address, const DeviceIdentRecord& ident, const StatusReply& status,
                       const ModuleTableRecord& modules);

// Re-reads the records from the device at `address`.
int RefreshDeviceRunInfo(int address);
// Re-reads the program identity when the device reports another program.
int RefreshProgramInfo(int address);
