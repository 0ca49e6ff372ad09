#include "devices/ModulesRunInfo.h"

#include "core/MessageTexts.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <bitset>
#include <cstring>

namespace {

constexpr std::uint32_t kReadOnlyRowColor = 0x696969;
constexpr std::uint32_t kModuleIdentBase = 6144;
constexpr std::uint32_t kModuleIdentStride = 1024;

void PostItemChanged(ItemId id) {
  if (HWND window = AppItemServices().MainWindow()) PostMessage(window, WM_ITEM_CHANGED, 0, static_cast<LPARAM>(id));
}

}  // namespace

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
  maxModulesRow = ioPresent;
  return 0;
}

int TCustomModulesRunInfo::Refresh(int address) {
  int result = -1;
  bool any = false;
  for (int i = 0; i < GetChildCount(); ++i) {
    auto* module = dynamic_cast<TModuleRunInfo*>(GetChild(i));
    if (!module) continue;
    const int rc = module->Refresh(address);
    // An earlier failure must not read as success because a later module answered.
    if (!any || (result == 0 && rc != 0)) result = rc;
    any = true;
  }
  return result;
}

void TCustomModulesRunInfo::BuildPropertyRows(IPropertyEditor* editor) {
  AddPropertyGroup(31263);
  AddIntProperty(31264, 0, 65535, &maxModulesRow, pfReadOnly);
  AddIntProperty(31265, 0, 65535, &moduleCount, pfReadOnly);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

void TCustomModulesRunInfo::CustomizeView(IPropertyEditor* editor) {
  if (editor) editor->SetReadOnlyTextColor(kReadOnlyRowColor);
  TAppPropertyXItem::CustomizeView(editor);
}

TModuleRunInfo::TModuleRunInfo(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass), statusTexts(std::make_unique<TStringList>()) {
  // The status value indexes these; 7 is "invalid" and 8 "in fail".
  for (int id : {31266, 31267, 31268, 31269, 31270, 31271, 31272, 31151, 31273})
    statusTexts->Add(GetMessageText(id));
}

TModuleRunInfo::~TModuleRunInfo() = default;

bool TModuleRunInfo::IsOfType(int typeId) {
  return typeId == kModuleRunInfoType || TCustomXItem::IsOfType(typeId);
}

int TModuleRunInfo::SetModuleEntry(const ModuleEntry& e) {
  entry = e;
  stateLow = e.bytes[2] & 0x0F;
  stateHigh = e.bytes[3] & 0x0F;
  moduleEntry = static_cast<std::uint32_t>(e.bytes[0]) | static_cast<std::uint32_t>(e.bytes[1]) << 8 |
                static_cast<std::uint32_t>(e.bytes[2]) << 16 | static_cast<std::uint32_t>(e.bytes[3]) << 24;
  functionalStatus = stateLow;
  initFail = (stateHigh & 1) != 0;
  operationFail = (stateHigh & 2) != 0;
  intermittentFail = (stateHigh & 4) != 0;
  configFail = (stateHigh & 8) != 0;
  return 0;
}

int TModuleRunInfo::Refresh(int address) {
  int error = 0;
  if (!GetDeviceRunInfo(error)) return error != 0 ? error : 35114;
  // Read into a copy: a read that fails half-way must not wipe a good record.
  std::array<std::uint8_t, 52> record{};
  const std::uint32_t at = static_cast<std::uint32_t>(slot) * kModuleIdentStride + kModuleIdentBase;
  if (const int rc = DeviceExchange().ReadVirtualMemory(address, at, 0, record.data(),
                                                        static_cast<std::uint32_t>(record.size())))
    return rc;
  identRecord = record;
  PostItemChanged(Id);
  return 0;
}

void TModuleRunInfo::BuildPropertyRows(IPropertyEditor* editor) {
  AddPropertyGroup(31274);
  AddListProperty(31275, statusTexts.get(), &functionalStatus, pfReadOnly);
  AddPropertyGroup(31208);
  AddBoolPropertyById(31209, 31289, 31290, &initFail, pfReadOnly);
  AddBoolPropertyById(31211, 31289, 31290, &operationFail, pfReadOnly);
  AddBoolPropertyById(31279, 31289, 31290, &intermittentFail, pfReadOnly);
  AddBoolPropertyById(31280, 31289, 31290, &configFail, pfReadOnly);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

void TModuleRunInfo::CustomizeView(IPropertyEditor* editor) {
  if (editor) editor->SetReadOnlyTextColor(kReadOnlyRowColor);
  TAppPropertyXItem::CustomizeView(editor);
}
