// The modules of the connected device under its run information: the container
// (type 60020, named after the model) and one child per occupied slot (60030).
// Built here as far as the run information needs them; the device library's
// rows and refresh extend these same classes.
#pragma once

#include "devices/DeviceRecords.h"
#include "project/AppCustomXItem.h"

#include <cstdint>

constexpr int kModulesRunInfoType = 60020;
constexpr int kModuleRunInfoType = 60030;

class TCustomModulesRunInfo : public TAppPropertyXItem {
 public:
  TCustomModulesRunInfo(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override;
  // Keeps the table and its summary; 0.
  int ApplyModuleTable(const DeviceIdentRecord& ident, const ModuleTableRecord& table);

  std::uint16_t ioPresent = 0;
  std::uint16_t highestSlot = 0;
  std::uint32_t slotMask = 0;
  std::int32_t moduleCount = 0;  // set bits among slots 0-23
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
  // Keeps the entry and its two state nibbles; 0.
  int SetModuleEntry(const ModuleEntry& entry);

  AnsiString moduleName;  // empty when the library does not know the module
  std::int32_t slot = 0;
  ModuleEntry entry;
  std::uint8_t stateLow = 0;   // bits 0-3 of byte 2
  std::uint8_t stateHigh = 0;  // bits 0-3 of byte 3
};
