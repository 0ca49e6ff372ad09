// The modules of the connected device under its run information: the container
// (type 60020, named after the model) and one child per occupied slot (60030).
// Built here as far as the run information needs them; the device library's
// rows and refresh extend these same classes.
#pragma once

#include "devices/DeviceRecords.h"
#include "model/AppCustomXItem.h"

#include <array>
#include <cstdint>
#include <memory>

class TStringList;

constexpr int kModulesRunInfoType = 60020;
constexpr int kModuleRunInfoType = 60030;

class TCustomModulesRunInfo : public TAppPropertyXItem {
 public:
  TCustomModulesRunInfo(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override;
  // Keeps the table and its summary; 0.
  int ApplyModuleTable(const DeviceIdentRecord& ident, const ModuleTableRecord& table);
  // Refreshes every module's identification; the first failure (later modules
  // are still refreshed), 0 when all succeeded, -1 for a list without modules.
  // The table's summary stays as ApplyModuleTable set it.
  int Refresh(int address);
  void BuildPropertyRows(IPropertyEditor* editor) override;
  void CustomizeView(IPropertyEditor* editor) override;

  std::uint16_t ioPresent = 0;     // the maximum number of modules (maxModules)
  std::uint16_t highestSlot = 0;   // lastSlot
  std::uint32_t slotMask = 0;      // presenceMask
  std::int32_t moduleCount = 0;    // detectedModules: set bits among slots 0-23
  std::int32_t maxModulesRow = 0;  // what the integer row shows of ioPresent
  ModuleTableRecord moduleTable;
};

class TModulesRunInfo : public TCustomModulesRunInfo {
 public:
  using TCustomModulesRunInfo::TCustomModulesRunInfo;
};

class TModuleRunInfo : public TAppPropertyXItem {
 public:
  TModuleRunInfo(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override;
  ~TModuleRunInfo() override;
  // Keeps the entry and decodes its status and fail bits; 0.
  int SetModuleEntry(const ModuleEntry& entry);
  // Reads the module's 52-byte identification (virtual memory slot x 1024 +
  // 6144) from the device at `address`. The record changes only when the read
  // succeeds; then the views are told (52165). 35114 without run information.
  int Refresh(int address);
  void BuildPropertyRows(IPropertyEditor* editor) override;
  void CustomizeView(IPropertyEditor* editor) override;

  AnsiString moduleName;  // empty when the library does not know the module
  std::int32_t slot = 0;
  ModuleEntry entry;
  std::uint8_t stateLow = 0;   // bits 0-3 of byte 2
  std::uint8_t stateHigh = 0;  // bits 0-3 of byte 3
  std::uint32_t moduleEntry = 0;  // the entry's four bytes, little-endian
  std::int32_t functionalStatus = 0;  // stateLow as the status row's index (9-15 show no text)
  bool initFail = false;
  bool operationFail = false;
  bool intermittentFail = false;
  bool configFail = false;
  std::array<std::uint8_t, 52> identRecord{};
  std::unique_ptr<TStringList> statusTexts;
};
