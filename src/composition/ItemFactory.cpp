#include "composition/ItemFactory.h"

#include "code_items/CustomIOMapping.h"
#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/config/CommUserDeviceSetup.h"
#include "comm/config/DeviceCommInfo.h"
#include "code_items/DataView.h"
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/IECResource.h"
#include "code_items/IOMapping.h"
#include "code_items/STCode.h"
#include "code_items/SymbolCache.h"
#include "code_items/Tasks.h"
#include "devices/AppDeviceCode.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/DeviceRunInfo.h"
#include "devices/FirmDeviceCode.h"
#include "devices/DeviceStatusInfo.h"
#include "devices/ModulesRunInfo.h"
#include "items/ItemHooks.h"
#include "project/AppProfile.h"
#include "project/CCode.h"
#include "project/CommandItem.h"
#include "project/DataMonitor.h"
#include "project/ExternalLibraries.h"
#include "project/Function.h"
#include "project/IECPrograms.h"
#include "project/LDCode.h"
#include "project/LibsCache.h"
#include "project/LuaScriptItems.h"
#include "project/PlaceholderItem.h"
#include "project/POULib.h"
#include "project/PrjProfile.h"
#include "project/Program.h"
#include "project/Project.h"
#include "project/VirtualLibFolder.h"
#include "vars/GlobalVariables.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/LocalVariables.h"
#include "vars/Variables.h"

#include <algorithm>
#include <array>

namespace {

template <class T>
TCustomXItem* Make(const AnsiString& name, int typeId, int idClass) {
  return new T(name, typeId, idClass);
}

struct FactoryCase {
  int TypeId;
  int DefaultIdClass;
  TItemCreator Creator;  // null: a placeholder keeps the element's content
};

// Sorted by type id. Default id classes are constants: the registry's image
// indexes start from the same numbers but the main window replaces them.
std::array<FactoryCase, 71> g_cases = {{
    {970, 63, Make<TCommServers>},     {971, 63, Make<TCommServer>},     {972, 63, Make<TCommDriver>},
    {973, 63, Make<TCommChannel>},    {974, 63, Make<TCommServersEnv>},     {995, 32, Make<TCommandItem>},     {5056, 14, Make<TSymbolCache>},    {5064, 14, Make<TSymbolCacheItem>},
    {5072, 14, Make<TSymbolItemUse>},    {5288, 15, Make<TDataMonitor>},    {5296, 15, Make<TDataMonitorGroup>},    {9900, 2, Make<TExternalLibraries>},
    {10000, 3, Make<TProject>},    {10100, 3, Make<TIECConfiguration>},    {10200, 3, Make<THardware>},    {10210, 3, Make<THardwareDevice>},
    {10300, 3, Make<TVariables>},    {10310, 3, Make<TGlobalVariables>},    {10320, 3, Make<TLocalVariables>},    {10400, 3, Make<TDataTypes>},
    {10405, 14, Make<TLibsCache>},   {10410, 3, Make<TDataType>},    {10500, 3, Make<TLibraries>},    {10600, 3, Make<TIECResource>},
    {10700, 3, Make<TIOMapping>},    {10800, 3, Make<TDataView>},    {10900, 13, Make<TDeviceCommInfo>},   {10910, 11, Make<TCommUserDeviceSetup>},
    {11000, 3, Make<TLibraryDataTypes>},    {11100, 3, Make<TPOULib>}, {11105, 3, Make<TVirtualLibFolder>}, {11500, 3, Make<TIECPrograms>},
    {11510, 3, Make<TProgram>},    {11610, 3, Make<TFunction>},    {11620, 3, Make<TFBlock>},    {11650, 3, Make<TLDCode>},
    {11660, 3, Make<TSTCode>},    {11670, 3, Make<TCCode>}, {11800, 3, Make<TTaskConfig>},  {11810, 3, Make<TTask>},
    {11820, 3, Make<TTaskInstance>},    {12000, 2, Make<TMaintenance>},    {12100, 2, Make<TLuaScripts>},    {12200, 2, Make<TLuaScript>},
    {50000, 10, Make<TSoftwareSpec>},   {50100, 10, Make<TDevicesFamilies>},   {50200, 10, Make<TDevicesFamily>},   {50300, 10, Make<TDeviceModel>},
    {50401, 10, Make<TAvailableModules>},   {50402, 10, Make<TSlotReference>},   {50501, 10, Make<TIncludeModule>},   {50502, 10, Make<TExcludeModule>},
    {50900, 10, Make<TDeviceFirmwaresSpec>},   {50910, 10, Make<TDeviceFirmwareSpec>},   {51000, 10, Make<THardwareSpec>},   {51100, 10, Make<TDevicesModules>},
    {51200, 10, Make<TDeviceModule>},   {51300, 10, Make<TDeviceChannel>},   {51400, 10, Make<TChannelClasses>},   {51500, 10, Make<TChannelClass>},
    {52000, 10, Make<TChannelTypes>},   {52100, 10, Make<TChannelType>},   {52200, 10, Make<TChannelSignal>},   {60000, 11, Make<TDeviceRunInfo>},
    {60010, 11, Make<TDeviceStatusInfo>},   {60020, 11, Make<TModulesRunInfo>},   {60030, 11, Make<TModuleRunInfo>},   {71000, 13, Make<TAppDeviceCode>},
    {72000, 13, Make<TFirmDeviceCode>},   {100100, 2, Make<TAppProfile>},   {100110, 3, Make<TPrjProfile>},
}};

FactoryCase* FindCase(int typeId) {
  auto it = std::lower_bound(g_cases.begin(), g_cases.end(), typeId,
                             [](const FactoryCase& c, int id) { return c.TypeId < id; });
  return it != g_cases.end() && it->TypeId == typeId ? &*it : nullptr;
}

}  // namespace

TCustomXItem* CreateItemByType(int typeId, const AnsiString& name, int idClass) {
  const FactoryCase* row = FindCase(typeId);
  if (!row) return nullptr;
  const int effective = idClass != 0 ? idClass : row->DefaultIdClass;
  if (row->Creator) return row->Creator(name, row->TypeId, effective);
  return new TPlaceholderItem(name, row->TypeId, effective);
}

int DefaultIdClassOfType(int typeId) {
  const FactoryCase* row = FindCase(typeId);
  return row ? row->DefaultIdClass : -1;
}

std::vector<int> PlaceholderItemTypes() {
  std::vector<int> types;
  for (const FactoryCase& c : g_cases)
    if (!c.Creator) types.push_back(c.TypeId);
  return types;
}

void InstallItemFactory() {
  SetCreateXItemHook(CreateItemByType);
  InstallAppProfileHooks();
  InstallLibsCacheHooks();
}

TItemCreator ReplaceItemCreator(int typeId, TItemCreator creator) {
  FactoryCase* row = FindCase(typeId);
  if (!row) return nullptr;
  const TItemCreator previous = row->Creator;
  row->Creator = creator;
  return previous;
}
