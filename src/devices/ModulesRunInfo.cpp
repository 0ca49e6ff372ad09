#include "devices/ModulesRunInfo.h"

#include <bitset>

TCustomModulesRunInfo::TCustomModulesRunInfo(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {}

bool TCustomModulesRunInfo::IsOfType(int typeId) {
  return typeId == kModulesRunInfoType || TCustomXItem::IsOfType(typeId);
}

int TCustomModulesRunInfo::ApplyModuleTable(const DeviceIdentRecord&, const ModuleTableRecord& table) {
  ioPresent = table.ioPresent();
  highestSlot = table.highestSlot();
  slotMask = table.slotMask();
  moduleCount = static_cast<std::int32_t>(std::bitset<kModuleSlots>(slotMask & 0xFFFFFF).count());
  moduleTable = table;
  return 0;
}

TModuleRunInfo::TModuleRunInfo(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {}

bool TModuleRunInfo::IsOfType(int typeId) {
  return typeId == kModuleRunInfoType || TCustomXItem::IsOfType(typeId);
}

int TModuleRunInfo::SetModuleEntry(const ModuleEntry& e) {
  entry = e;
  stateLow = e.bytes[2] & 0x0F;
  stateHigh = e.bytes[3] & 0x0F;
  return 0;
}
