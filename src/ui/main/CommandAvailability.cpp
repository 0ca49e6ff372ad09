#include "ui/main/CommandAvailability.h"

#include "core/AppActionRegistry.h"

using namespace cmd_ids;

namespace {

// The condition each command of the table needs; several are combinations.
enum Need { Always, NotP, P, B, F, DandP, DandPnotL, L, DnotL, D, T, PnotM, PandM };

struct Row {
  int Id;
  Need When;
};

// Left column first, then the right one: the order in which the states are set.
constexpr Row kTable[] = {
    {MaSearchDevicePanel, Always}, {MaComputerConfig, Always}, {MaLinkToDevice, Always},
    {MaImportProject, NotP},       {MaPrjValidate, P},         {MaCompileApp, P},
    {MaCompileAll, P},             {MaBackwardNav, B},         {MaForwardNav, F},
    {MaCompileLoadApp, DandP},     {MaDebuggerMode, DandPnotL}, {MaDataVisualizer, DandPnotL},
    {MaSetLoaderMode, L},          {MaLoaderCmds, L},          {MaSetAppMode, L},
    {MaRecoverApp, DnotL},         {MaActiveCtrl, DnotL},      {MaPauseCtrl, DnotL},
    {MaFileSystem, DnotL},         {MaUpdateFirmware, D},      {MaUpdateBootloader, DnotL},
    {MaMdbAsciiTerminal, DnotL},   {MaMDBMonNew, PnotM},       {MaMDBMonImport, NotP},
    {MaMDBMonExport, PandM},       {MaLoadApp, DnotL},         {MaLoadAndSaveApp, DnotL},
    {MaDeleteApp, DnotL},          {MaRestoreApp, DnotL},      {MaLoadCodeFile, DnotL},
    {MaDevCommSetupPanel, D},      {MaCommTest, D},            {MaResetStatistics, D},
    {MaResetDevice, D},            {MaForceColdWarmup, D},     {MaBLCForceColdWarmup, L},
    {MaBLCCommDef, L},             {MaBLCDelApp, L},           {MaStepMode, DnotL},
    {MaStepCycle, DnotL},          {MaModuleDiagnostic, DnotL}, {MaDataTypeManager, T},
    {MaGlobalVarEditor, P},        {MaProductSelector, P},
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 44, "the availability table has 44 commands");

bool Holds(Need need, const TAvailabilityInputs& in) {
  const bool p = in.ProjectOpen;
  const bool d = in.DeviceKnown;
  const bool l = d && in.LoaderMode;
  const bool m = p && in.DataMonitor;
  switch (need) {
    case Always: return true;
    case NotP: return !p;
    case P: return p;
    case B: return in.CanGoBack;
    case F: return in.CanGoForward;
    case DandP: return d && p;
    case DandPnotL: return d && p && !l;
    case L: return l;
    case DnotL: return d && !l;
    case D: return d;
    case T: return in.DataTypeSelected;
    case PnotM: return p && !m;
    case PandM: return p && m;
  }
  return false;
}

}  // namespace

void ApplyCommandAvailability(bool locked, const TAvailabilityInputs& in) {
  TAppActionRegistry* actions = GetAppActionRegistry();
  for (const Row& row : kTable) actions->SetEnabled(row.Id, !locked && Holds(row.When, in));
}

void ApplyBusyCommands(bool idle, bool projectOpen) {
  TAppActionRegistry* actions = GetAppActionRegistry();
  const bool withProject = idle && projectOpen;
  struct Entry {
    int Id;
    bool NeedsProject;
  };
  static constexpr Entry kList[] = {
      {MaCompileApp, true},        {MaCompileAll, true},         {MaCompileLoadApp, true},
      {MaDebuggerMode, true},      {MaDevCommSetupPanel, false}, {MaConnect, false},
      {MaPauseCtrl, false},        {MaSetLoaderMode, false},     {MaSetAppMode, false},
      {MaDataVisualizer, true},    {MaCommTest, false},          {MaRecoverApp, false},
      {MaSearchDevicePanel, false}, {MaLoaderCmds, false},       {MaUpdateFirmware, false},
      {MaUpdateBootloader, false}, {MaMdbAsciiTerminal, false},  {MaActiveCtrl, false},
      {MaFileSystem, false},       {MaLoadApp, true},            {MaLoadAndSaveApp, true},
      {MaDeleteApp, false},        {MaRestoreApp, false},        {MaLoadCodeFile, false},
      {MaResetStatistics, false},  {MaResetDevice, false},       {MaBLCCommDef, false},
      {MaBLCDelApp, false},        {MaForceColdWarmup, false},   {MaBLCForceColdWarmup, false},
      {MaStepMode, false},         {MaStepCycle, false},         {MaModuleDiagnostic, false},
  };
  for (const Entry& e : kList) actions->SetEnabled(e.Id, e.NeedsProject ? withProject : idle);
}

const int* AvailabilityCommandIds(int& count) {
  static int ids[sizeof(kTable) / sizeof(kTable[0])];
  count = 0;
  for (const Row& row : kTable) ids[count++] = row.Id;
  return ids;
}

// ---------------------------------------------------------------------------
// The application layer's refresh and busy count

#include "core/ProjectFileManager.h"
#include "devices/DeviceRunInfo.h"
#include "items/CustomXItem.h"
#include "project/DataMonitor.h"
#include "ui/main/AppHandlers.h"
#include "ui/main/ProjectViewer.h"

namespace {
constexpr int kDataTypeType = 10410;
}

void TAppHandlers::UpdateCommandStates(int code) {
  TCommHandlers::UpdateCommandStates(code);
  TAvailabilityInputs in;
  const bool locked = FMonitorState != 0 || FCommandsBusy != 0;
  if (!locked) {
    in.ProjectOpen = GetProjectFileManager()->ProjectOpen;
    int error = 0;
    TDeviceRunInfo* runInfo = GetDeviceRunInfo(error);
    in.DeviceKnown = runInfo && error == 0;
    in.LoaderMode = in.DeviceKnown && runInfo->Data.bootloaderActive != 0;
    in.DataMonitor = in.ProjectOpen && TDataMonitor::GetCurrent() != nullptr;
    in.CanGoBack = NavigationCanGo(-1);
    in.CanGoForward = NavigationCanGo(1);
    if (TProjectViewer* viewer = GetProjectViewer()) {
      TCustomXItem* selected = FindItemById(static_cast<ItemId>(viewer->GetSelectedItemIndex()));
      in.DataTypeSelected = selected && selected->TypeId == kDataTypeType;
    }
  }
  ApplyCommandAvailability(locked, in);
}

void TAppHandlers::SetBusy(bool on) {
  FBusyCount += on ? 1 : -1;
  if (FBusyCount < 0) FBusyCount = 0;
  ApplyBusyCommands(FBusyCount == 0, GetProjectFileManager()->ProjectOpen);
}
