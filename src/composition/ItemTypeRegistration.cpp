#include "composition/ItemTypeRegistration.h"

#include "compiler/target/TargetBuildHooks.h"
#include "composition/ItemFactory.h"
#include "core/AppInfo.h"
#include "core/BrowserHelp.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemTypes.h"
#include "vars/DataType.h"

const std::vector<ItemTypeRow>& ItemTypeTable() {
  static const std::vector<ItemTypeRow> rows = {
      {10000, "TProject", 31493, 3, 0x0A2B, 185},
      {10100, "TIECConfiguration", 31495, 3, 0x2A29, 170},
      {10600, "TIECResource", 31497, 3, 0x18A9, 170},
      {11105, "TVirtualLibFolder", 31499, 3, 0x30E1, 150},
      {9900, "TExternalLibraries", 31501, 2, 0x0A2C, 300},
      {10405, "TLibsCache", 31503, 14, 0x0208, 300},
      {10500, "TLibraries", 31505, 3, 0x0A61, 150},
      {10200, "THardware", 31507, 3, 0x2829, 160},
      {10210, "THardwareDevice", 31509, 3, 0x18E9, 200},
      {10700, "TIOMapping", 31511, 3, 0x0A09, 200},
      {10800, "TDataView", 31513, 3, 0x0209, 200},
      {10300, "TVariables", 31515, 3, 0x0021, 150},
      {10310, "TGlobalVariables", 31517, 3, 0x0A21, 150},
      {10320, "TLocalVariables", 31519, 3, 0x0001, 150},
      {10400, "TDataTypes", 31521, 3, 0x2A61, 150},
      {10410, "TDataType", 31523, 3, 0x18E9, 260},
      {11000, "TLibraryDataTypes", 31525, 3, 0x0A41, 150},
      {11100, "TPOULib", 31527, 3, 0x28E9, 200},
      {11500, "TIECPrograms", 31529, 3, 0x2A69, 200},
      {11510, "TProgram", 31531, 3, 0x18E9, 200},
      {11600, "TPOUElement", 31533, 3, 0x08A9, 250},
      {11610, "TFunction", 31535, 3, 0x18E9, 200},
      {11620, "TFBlock", 31537, 3, 0x18E9, 200},
      {11650, "TLDCode", 31539, 3, 0x0201, 150},
      {11660, "TSTCode", 31541, 3, 0x0201, 150},
      {11670, "TCCode", 31543, 3, 0x0201, 150},
      {11690, "TCodeImplem", 31545, 3, 0x0201, 150},
      {11800, "TTaskConfig", 31547, 3, 0x0A29, 200},
      {11810, "TTask", 31549, 3, 0x08E9, 150},
      {11820, "TTaskInstance", 31551, 3, 0x08A9, 140},
      {12000, "TMaintenance", 31553, 2, 0x0220, 150},
      {12100, "TLuaScripts", 31555, 2, 0x30E0, 150},
      {12200, "TLuaScript", 31557, 2, 0x10E8, 150},
      {5288, "TDataMonitor", 31559, 15, 0x2028, 230},
      {5296, "TDataMonitorGroup", 31561, 15, 0x10E8, 230},
      {50000, "TSoftwareSpec", 31563, 10, 0x0204, 150},
      {50100, "TDevicesFamilies", 31565, 10, 0x0200, 150},
      {50200, "TDevicesFamily", 31567, 10, 0x0200, 150},
      {50300, "TDeviceModel", 31569, 10, 0x0200, 150},
      {50401, "TAvailableModules", 31571, 10, 0x0200, 150},
      {50402, "TSlotReference", 31573, 10, 0x0200, 150},
      {50501, "TIncludeModule", 31575, 10, 0x0200, 150},
      {50502, "TExcludeModule", 31577, 10, 0x0200, 150},
      {50900, "TDeviceFirmwaresSpec", 31579, 10, 0x0200, 150},
      {50910, "TDeviceFirmwareSpec", 31581, 10, 0x0200, 150},
      {51000, "THardwareSpec", 31583, 10, 0x0204, 150},
      {51100, "TDevicesModules", 31585, 10, 0x0204, 150},
      {51200, "TDeviceModule", 31587, 10, 0x0200, 150},
      {51300, "TDeviceChannel", 31589, 10, 0x0200, 150},
      {51400, "TChannelClasses", 31591, 10, 0x0200, 150},
      {51500, "TChannelClass", 31593, 10, 0x0200, 150},
      {52000, "TChannelTypes", 31595, 10, 0x0200, 150},
      {52100, "TChannelType", 31597, 10, 0x0200, 150},
      {52200, "TChannelSignal", 31599, 10, 0x0200, 150},
      {60000, "TDeviceRunInfo", 31601, 11, 0x422C, 190},
      {60010, "TDeviceStatusInfo", 31603, 11, 0x4228, 170},
      {60020, "TModulesRunInfo", 31605, 11, 0x4228, 170},
      {60030, "TModuleRunInfo", 31607, 11, 0x4228, 125},
      {10900, "TDeviceCommInfo", 31609, 13, 0x0001, 150},
      {70000, "TCustomDeviceCode", 31611, 13, 0x0004, 150},
      {71000, "TAppDeviceCode", 31613, 13, 0x0004, 150},
      {72000, "TFirmDeviceCode", 31615, 13, 0x0004, 150},
      {974, "TCommServersEnv", 31617, 63, 0x0828, 150},
      {970, "TCommServers", 31619, 63, 0x0829, 170},
      {971, "TCommServer", 31621, 63, 0x38E9, 235},
      {972, "TCommDriver", 31623, 63, 0x38E9, 250},
      {973, "TCommChannel", 31625, 63, 0x38E9, 260},
      {10910, "TCommUserDeviceSetup", 31627, 11, 0x0008, 150},
      {5056, "TSymbolCache", 31629, 14, 0x420D, 200},
      {5064, "TSymbolCacheItem", 31631, 14, 0x4209, 200},
      {5072, "TSymbolItemUse", 31633, 14, 0x4209, 200},
      {995, "TCommandItem", 31635, 32, 0x0000, 150},
      {100100, "TAppProfile", 31641, 2, 0x0A2C, 260},
      {100110, "TPrjProfile", 31643, 3, 0x022C, 250},
  };
  return rows;
}

const std::vector<ItemRuleRow>& ItemRuleTable() {
  static const std::vector<ItemRuleRow> rules = {
      {10000, 10100, 1}, {10000, 5056, 0},   {10100, 10600, 3}, {10600, 10500, 1}, {10600, 10200, 1},
      {10600, 10310, 1}, {10600, 10400, 1},  {10600, 11500, 1}, {10600, 11800, 1}, {10600, 10900, 1},
      {10600, 10800, 1}, {10600, 5288, 0},   {10600, 5056, 0},  {10600, 970, 0},   {10600, 10910, 0},
      {11105, 11105, 2}, {11105, 11610, 2},  {11105, 11620, 2}, {9900, 11100, 0},  {9900, 10405, 1},
      {10500, 11100, 2}, {10200, 10210, 3},  {10210, 10700, 1}, {10400, 10410, 2}, {11000, 10410, 3},
      {11100, 11610, 2}, {11100, 11620, 2},  {11100, 10400, 1}, {11100, 11105, 2}, {11500, 11510, 3},
      {11500, 11610, 2}, {11500, 11620, 2},  {11510, 10320, 1}, {11600, 11650, 2}, {11600, 11660, 2},
      {11600, 11670, 2}, {11600, 5056, 0},   {11610, 10320, 1}, {11620, 10320, 1}, {11800, 11810, 3},
      {11810, 11820, 3}, {12000, 12100, 3},  {12100, 12100, 2}, {12100, 12200, 2}, {5288, 5296, 3},
      {50000, 50100, 1}, {50000, 50900, 1},  {50100, 50200, 1}, {50200, 50300, 0}, {50300, 50402, 0},
      {50402, 50501, 0}, {50402, 50502, 0},  {50900, 50910, 3}, {51000, 51100, 0}, {51000, 52000, 0},
      {51000, 51400, 0}, {51100, 51200, 0},  {51200, 51300, 0}, {51400, 51500, 0}, {52000, 52100, 0},
      {52100, 52200, 0}, {60000, 60020, 1},  {60000, 60010, 1}, {60020, 60030, 0}, {974, 971, 3},
      {970, 971, 3},     {971, 972, 2},      {972, 973, 3},     {5056, 5064, 0},   {5064, 5072, 0},
      {100100, 12000, 1},
  };
  return rules;
}

namespace {

struct FileClassRow {
  int Id;
  const char* Extension;
  int RootType;
  const char* Name;
  int DescriptionId;
  unsigned Flags;
  int Version;
  int MinVersion;
};

constexpr FileClassRow kFileClasses[] = {
    {0, ".fip", 50100, "Devices", 31645, 0x10C, 1000, 1000},
    {1, ".wux", 51000, "Devices", 31646, 0x10C, 1000, 1000},
    {2, ".slb", 11100, "Libraries", 31647, 0x108, 1000, 1000},
    {3, ".sdi", 60000, "", 31648, 0x110, 1000, 1000},
    {4, ".dff", 72000, "", 31649, 0x108, 1000, 1000},
    {5, ".dbc", 71000, "", 31650, 0x108, 1000, 1000},
    {6, ".dmf", 5288, "", 31651, 0x308, 1000, 1000},
    {7, ".dpk", 0, "", 31652, 0x120, 1000, 1000},
    {8, ".lsp", 10000, "", 31653, 0x30B, 1300, 1300},
    {9, ".jpf", 100110, "", 31654, 0x308, 1000, 1000},
    {10, ".apf", 100100, "", 31655, 0x100, 1000, 1000},
    {11, ".mac", 995, "", 31656, 0x100, 1000, 1000},
};

int RegisterFileClasses() {
  TFileClassTypes& classes = FileClassTypes();
  for (const FileClassRow& row : kFileClasses) {
    // Registering again after the item types were released (a second main
    // window in one process) must not add a second record per class: the
    // project's roots would be created twice.
    if (classes.Find(row.Id)) continue;
    const int result = classes.Register(row.Id, row.RootType, row.Version, row.MinVersion, row.Extension,
                                        GetMessageText(row.DescriptionId, -1), row.Flags, row.Name);
    if (result != 0) return result;
  }
  TAppInfo* info = GetAppInfo();
  if (info->BrowserHelp) {
    TBrowserHelp* help = GetBrowserHelp();
    help->OnlineBaseUrl = info->OnlineDocumentationUrl;
    // The registry only passes help-topic types on while a registrar is set,
    // and the help object is only ready now, after every type was registered.
    TItemTypes& types = ItemTypes();
    int index = TItemTypes::FirstIndex();
    for (int typeId = types.NextTypeId(index); typeId != 0; typeId = types.NextTypeId(index))
      if (types.GetFlags(typeId) & itfHelpTopic) help->RegisterTopic(types.GetClassName(typeId));
  }
  return 0;
}

}  // namespace

int RegisterItemTypes() {
  // Symbol caches are rebuilt from the project at every build, and the device
  // run information from the device at every read: never saved.
  static const std::vector<int> kNeverSaved = {5056, 60000};
  SetExcludedItemTypes(&kNeverSaved);
  InstallItemFactory();
  InstallDataTypeHooks();
  InstallTargetBuildHooks();
  TItemTypes& types = ItemTypes();
  for (const ItemTypeRow& row : ItemTypeTable()) {
    const int result = types.Register(row.TypeId, row.NameId, row.ClassName, row.Flags, row.Image);
    if (result != 0) return result;
    if (row.Width != 150) types.SetPropertyWidth(row.TypeId, row.Width);
  }
  for (const ItemRuleRow& rule : ItemRuleTable()) {
    const int result = types.AllowChildType(rule.Parent, rule.Child, rule.Kind);
    if (result != 0) return result;
  }
  return RegisterFileClasses();
}
