#include "panels/work/PanelTables.h"

#include <cstring>

#include "model/AppItemServices.h"

const PanelDef WorkPanelTable[13] = {
    {2101, "MaMDBMonitor", {5288}, 0, 31878, 0x14},
    {2102, "MaProductSelector", {10210}, 0, 31880, 0x14},
    {2103, "MaGlobalVarEditor", {10310}, 0, 31882, 0x14},
    {2104, "MaCEditor", {11670}, 0, 31884, 0x04},
    {2105, "MaSrcEditor", {11660, 11510}, 0, 31885, 0x04},
    {2106, "MaLibraryManager", {10500, 9900}, 0, 31887, 0x14},
    {2107, "MaDataTypeManager", {10410}, 0, 31889, 0x04},
    {2108, "MaScriptLuaEditor", {12200}, 0, 31891, 0x11},
    {2109, "MaSearchDevicePanel", {974, 970}, 0, 31893, 0x10},
    {2110, "MaDevCommSetupPanel", {0}, 0, 31895, 0},
    {2111, "MaModuleDiagnostic", {60030}, 0, 31897, 0x14},
    {2112, "MaMdbAsciiTerminal", {0}, 0, 31899, 0},
    {0, "", {0}, 0, 0, 0},
};

const PanelDef InfoPanelTable[7] = {
    {1101, "MaErrorPanel", {0}, 0, 31904, 4},
    {1102, "MaProgressPanel", {0}, 0, 31906, 1},
    {1103, "MaDataVisualizer", {0}, 0, 31908, 4},
    {1104, "MaLuaOutput", {0}, 0, 31910, 1},
    {1105, "MaLogPanel", {0}, 0, 31912, 1},
    {1106, "MaInfoPanel", {0}, 0, 31914, 3},
    {0, "", {0}, 0, 0, 0},
};

int WorkPanelIdForItemType(int typeId) {
  // The end row is searched too; its empty slots never match a live type.
  for (const PanelDef& row : WorkPanelTable)
    for (int t : row.ItemTypes)
      if (t == typeId) return row.Id;
  return 0;
}

AnsiString ActionNameForPanelId(int panelId) {
  for (const PanelDef& row : WorkPanelTable)
    if (row.Id == panelId) return row.ActionSet;
  return {};
}

int PanelIdForActionName(const AnsiString& name) {
  for (const PanelDef& row : WorkPanelTable)
    if (name == row.ActionSet) return row.Id;
  return 0;
}

const PanelDef* FindPanelDef(int panelId) {
  if (panelId == 0) return nullptr;
  for (const PanelDef* table : {WorkPanelTable, InfoPanelTable})
    for (const PanelDef* row = table; row->Id != 0; ++row)
      if (row->Id == panelId) return row;
  return nullptr;
}

void InstallWorkPanelLookup() { SetWorkPanelLookup(&WorkPanelIdForItemType); }
