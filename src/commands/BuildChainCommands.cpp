// The build chain: every device of the hardware folder in turn, or a build
// followed by the download. Neither builds anything itself: they queue the
// single-device commands and wait for their results, running them inside the
// wait (both carry the nested-run flag).
#include "commands/BuildCommandSupport.h"
#include "commands/CommandClasses.h"

#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "model/ErrorMsgsMan.h"
#include "project/LibsCache.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "transport/library/ZelInterfaces.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kFailuresRecorded = 35135;
constexpr int kDeviceBuildFailed = 39764;

// Queues the command and waits for it: its result, or -1 when none came in time.
int RunQueued(const char* name) {
  TCommandQueue* queue = GetCommandQueue()->Queue;
  if (!queue) return -1;
  TCommandRequest request;
  request.ForRunning = true;
  request.Awaited = true;
  const int id = queue->EnqueueCommand(FindAppCommandId(name), "", std::move(request));
  if (id == 0) return -1;
  int result = -1;
  if (queue->WaitResult(id, kWaitMs, result) != 0) return -1;
  return result;
}

bool FailuresRecorded() {
  TErrorMsgsMan* messages = TErrorMsgsMan::Instance();
  return messages && messages->GetErrorCount() != 0;
}

// Puts the folder's current device back however the chain ends.
class TCurrentDeviceRestorer {
 public:
  explicit TCurrentDeviceRestorer(THardware* hardware) : hardware_(hardware), saved_(hardware->CurrentDevice) {}
  ~TCurrentDeviceRestorer() {
    // The folder may have gone with the project while a build ran.
    if (FindItemById(hardwareId_) == hardware_) hardware_->CurrentDevice = saved_;
  }
  TCurrentDeviceRestorer(const TCurrentDeviceRestorer&) = delete;
  TCurrentDeviceRestorer& operator=(const TCurrentDeviceRestorer&) = delete;

 private:
  THardware* hardware_;
  ItemId saved_;
  ItemId hardwareId_ = hardware_->Id;
};

}  // namespace

int TCmdMaCompileAll::Execute() {
  if (const int r = RequireOpenProject()) return r;
  THardware* hardware = THardware::GetCurrent();
  if (!hardware) return 0;
  int outcome = 0;
  bool cut = false;
  {
    TCurrentDeviceRestorer restore(hardware);
    const ItemId hardwareId = hardware->Id;
    for (int i = 0; outcome == 0; ++i) {
      // A build may change the tree: the folder is looked up again each pass.
      if (FindItemById(hardwareId) != hardware || i >= hardware->GetChildCount()) break;
      TCustomXItem* device = hardware->GetChild(i);
      if (!device || !device->IsOfType(kHardwareDeviceType)) continue;
      hardware->CurrentDevice = device->Id;
      TLibsCache::DiscardCurrent();
      // A build that timed out is no longer waited for, so the chain stops
      // rather than start the next device's build beside it.
      outcome = RunQueued("MaCompileApp");
      // Cut by the program's end, the device's build did not fail: it says
      // its cut itself, and the chain is answered as every wait the end cuts.
      if (outcome != 0 && TerminationRequested()) {
        cut = true;
        break;
      }
      if (outcome == 0 && FailuresRecorded()) {
        ShowCompileMessagesPage();
        outcome = kFailuresRecorded;
      }
      // The build's own messages name what failed, not for which of the
      // devices: said once, beside them.
      if (outcome != 0) {
        SetMessageParam(0, device->Name);
        GetAppSupport()->ReportMessage(kDeviceBuildFailed, 0);
      }
    }
  }
  TLibsCache::DiscardCurrent();
  if (cut) return ZelWaitCutResult;
  // Each device's build said its own success: the chain's is said by them.
  if (outcome != 0) GetAppSupport()->ReportMessage(outcome, 0);
  return outcome;
}

int TCmdMaCompileLoadApp::Execute() {
  int outcome = RunQueued("MaCompileApp");
  // A build that recorded failures made no image to send: nothing loaded is
  // no success.
  if (outcome == 0 && FailuresRecorded()) {
    ShowCompileMessagesPage();
    outcome = kFailuresRecorded;
  }
  if (outcome == 0) {
    // The download leaves debugger mode, and its end enters it again when
    // the resource was in it (WM_APP_LOADED): asked here once more, the
    // switch would take it off again.
    outcome = RunQueued("MaLoadApp");
    if (outcome != 0) ShowCompileMessagesPage();
  }
  // The build and the download report their own failures, with the names
  // they hold; said again here, a message would lose them (the server's
  // address of 39171). Only a wait that gave up is this command's to tell.
  if (outcome == -1) GetAppSupport()->ReportMessage(outcome, 0);
  return outcome;
}
