#include "ui/main/CommandAvailability.h"

#include "core/AppActionRegistry.h"

using namespace cmd_ids;

namespace {

// The condition each command of the table needs; several are combinations.
enum Need { Always, NotP, P, B, F, DandP, DandPnotL, L, DnotL, D, T, PnotM, PandM, PnotL };

// A download reads the device itself before it writes, through the selected
// server: it needs a project and no device known to be in its loader, not a
// device read before (one a closed project took with it). Its failures say
// why it could not run.
// The boot loader is entered from the application firmware, so its entry
// needs a device in either mode, not one already in the loader.
// `Busy`: a device operation must not overlap the command, so it stays off
// while one runs, whatever its condition says.
struct Row {
  int Id;
  Need When;
  bool Busy;
};

// Left column first, then the right one: the order in which the states are set.
constexpr Row kTable[] = {
    {MaSearchDevicePanel, Always, true}, {MaComputerConfig, Always, false}, {MaLinkToDevice, Always, false},
    {MaImportProject, NotP, false},      {MaPrjValidate, P, false},         {MaCompileApp, P, true},
    {MaCompileAll, P, true},             {MaBackwardNav, B, false},         {MaForwardNav, F, false},
    {MaCompileLoadApp, P, true},         {MaDebuggerMode, DandPnotL, true}, {MaDataVisualizer, DandPnotL, true},
    {MaSetLoaderMode, D, true},          {MaLoaderCmds, L, true},           {MaSetAppMode, L, true},
    {MaRecoverApp, DnotL, true},         {MaActiveCtrl, DnotL, true},       {MaPauseCtrl, DnotL, true},
    {MaFileSystem, DnotL, true},         {MaUpdateFirmware, D, true},       {MaUpdateBootloader, DnotL, true},
    {MaMdbAsciiTerminal, DnotL, true},   {MaMDBMonNew, PnotM, false},       {MaMDBMonImport, NotP, false},
    {MaMDBMonExport, PandM, false},      {MaLoadApp, PnotL, true},          {MaLoadAndSaveApp, DnotL, true},
    {MaDeleteApp, DnotL, true},          {MaRestoreApp, DnotL, true},       {MaLoadCodeFile, DnotL, true},
    {MaDevCommSetupPanel, D, true},      {MaCommTest, D, true},             {MaResetStatistics, D, true},
    {MaResetDevice, D, true},            {MaForceColdWarmup, D, true},      {MaBLCForceColdWarmup, L, true},
    {MaBLCCommDef, L, true},             {MaBLCDelApp, L, true},            {MaStepMode, DnotL, true},
    {MaStepCycle, DnotL, true},          {MaModuleDiagnostic, DnotL, true}, {MaDataTypeManager, T, false},
    {MaGlobalVarEditor, P, false},       {MaProductSelector, P, false},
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
    case PnotL: return p && !l;
  }
  return false;
}

}  // namespace

void ApplyCommandAvailability(bool locked, const TAvailabilityInputs& in) {
  TAppActionRegistry* actions = GetAppActionRegistry();
  for (const Row& row : kTable)
    actions->SetEnabled(row.Id, !locked && (in.Idle || !row.Busy) && Holds(row.When, in));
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
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/main/AppHandlers.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/Forms.h"

namespace {
constexpr int kDataTypeType = 10410;
}

void TAppHandlers::UpdateCommandStates(int code) {
  TCommHandlers::UpdateCommandStates(code);
  TAvailabilityInputs in;
  const bool locked = FMonitorState != 0 || FCommandsBusy != 0;
  in.Idle = FBusyCount == 0;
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
  // A device operation or a build holds the window's thread for seconds, in
  // waits for a late device or for the build's tools and in the build's own
  // work: the window paints meanwhile and hears a close, which a build
  // answers by its cancel and a device operation by saying when it will
  // close (39403). The paint takes no input and no timer.
  SetBusyPaintHook(FBusyCount > 0 ? std::function<void()>(FollowWindowsWhileBusy) : std::function<void()>());
  if (FBusyCount == 0 && FCloseWhenIdle) {
    FCloseWhenIdle = false;
    // After the keys typed before the close: what they change is then
    // asked about, not lost with the window.
    AfterKeptKeys([handle = Handle()] { PostMessage(handle, WM_CLOSE, 0, 0); });
  }
  GetAppActionRegistry()->SetEnabled(MaConnect, FBusyCount == 0);
  // The end of the last operation gives back what the state allows, no more:
  // the device may have changed mode meanwhile, and the command lock or a
  // monitor session may hold.
  TAppHandlers::UpdateCommandStates(0);
}
