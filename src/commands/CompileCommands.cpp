// The build and validation commands: the window work around the build and the
// validation, whose bodies live with the build so that the tests run them
// without a window. Both keep the user's typed text, the menus and the
// compile-messages page in step with what ran.
#include "commands/BuildCommandSupport.h"
#include "sys/UiServices.h"
#include "commands/CommandClasses.h"
#include "commands/DeviceCommands.h"
#include "comm/device/DeviceAccess.h"
#include "comm/device/FlashTransfer.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/HeadlessEcho.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "model/ErrorMsgsMan.h"
#include "project/LibsCache.h"
#include "sys/HeldSteps.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "transport/library/ZelInterfaces.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/MainWindow.h"
#include "vcl/Forms.h"

#include <string>
#include <vector>

namespace {

constexpr int kBuildCancelledEnding = 39405;
constexpr int kBuildCancelledClosing = 39763;

constexpr int kNoProjectLoaded = 35064;
constexpr int kWarningsSummary = 38687;
constexpr int kMessageRecord = 2;
constexpr WPARAM kOperationStarts = 1;
constexpr WPARAM kOperationEnds = 2;

// What a build or a validation holds off while it runs, in the order given.
const std::vector<int> kBuildActions = {0x10000074, 0x1000000B, 0x1000002C, 0x10000037,
                                        0x1000006D, 0x10000029, 0x1000004F, 0x10000002};
const std::vector<int> kValidationActions = {0x10000074, 0x1000000B, 0x1000002C, 0x10000037};

void PostAndProcess(UINT msg, WPARAM wParam, LPARAM lParam = 0) {
  if (HWND form = AppItemServices().MainWindow()) PostMessage(form, msg, wParam, lParam);
  ProcessMessages();
}

// The project and build commands stay off while the build runs, and come back
// on every way out: a failed or thrown build must not leave the menus dead.
class TOperationBracket {
 public:
  TOperationBracket() { PostAndProcess(WM_OPERATION_STATE, kOperationStarts); }
  ~TOperationBracket() { PostAndProcess(WM_OPERATION_STATE, kOperationEnds); }
  TOperationBracket(const TOperationBracket&) = delete;
  TOperationBracket& operator=(const TOperationBracket&) = delete;
};

// The busy count and the build actions, held for the run. The actions that
// were on come back on however the run ends, also without a main window to
// recompute them; with one, the run-state notice lets it take them off again
// where the project's state says so.
class TBuildActionsHold {
 public:
  explicit TBuildActionsHold(const std::vector<int>& actions) {
    TAppActionRegistry* registry = GetAppActionRegistry();
    for (int id : actions) {
      if (!registry->IsEnabled(id)) continue;
      registry->SetEnabled(id, false);
      held_.push_back(id);
    }
    ProcessMessages();
  }
  ~TBuildActionsHold() {
    TAppActionRegistry* registry = GetAppActionRegistry();
    for (int id : held_) registry->SetEnabled(id, true);
    PostAndProcess(WM_RUN_STATE, 0);
  }
  TBuildActionsHold(const TBuildActionsHold&) = delete;
  TBuildActionsHold& operator=(const TBuildActionsHold&) = delete;

 private:
  devcmd::TBusyBracket busy_;
  std::vector<int> held_;
};

// The list belongs to one run: a run that ends early leaves nothing for the
// next, and a run starts empty. Look-ups between runs (the code file's name
// asked for Load code file, of a device without a family then) record their
// reasons here too; a later run, of this project mended meanwhile or of
// another opened since, would count them as its own failures.
class TCompileListRelease {
 public:
  TCompileListRelease() { TErrorMsgsMan::FreeInstance(); }
  ~TCompileListRelease() { TErrorMsgsMan::FreeInstance(); }
  TCompileListRelease(const TCompileListRelease&) = delete;
  TCompileListRelease& operator=(const TCompileListRelease&) = delete;
};

// The build and validation commands running now, nested ones included.
int g_buildCommands = 0;

// While one runs, the queue holds every other command (HoldsBesideBuild); a
// cancel asked of an earlier build never reaches this one, nor a later one.
class TBuildCommandScope {
 public:
  TBuildCommandScope() {
    if (g_buildCommands++ == 0) ResetBuildCancel();
  }
  ~TBuildCommandScope() {
    if (--g_buildCommands == 0) ResetBuildCancel();
  }
  TBuildCommandScope(const TBuildCommandScope&) = delete;
  TBuildCommandScope& operator=(const TBuildCommandScope&) = delete;
};

TBuildRunFn& BuildRun() {
  static TBuildRunFn run;
  return run;
}
TBuildRunFn& ValidateRun() {
  static TBuildRunFn run;
  return run;
}

ItemId CurrentResourceId() {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  return resource ? resource->Id : 0;
}

// The messages page of the run before is closed, so that its records are not
// read as this run's.
void CloseCompileMessagesPage(ItemId resourceId) {
  if (resourceId != 0) PostAndProcess(WM_CLOSE_PAGE, kCompileMessagesPage, static_cast<LPARAM>(resourceId));
}

// The run's progress and its records are shown there.
void ShowInfoViewer() {
  TfmMain* form = GetMainForm();
  if (form && !IsInfoViewerVisible(form)) form->ToggleInfoViewer();
}

void StopProgress() {
  TAnsiMarshallWriter w;
  w.PutString("stop");
  PostBuildProgress(w.Text);
}

// The records go to the page, or the page goes when there are none.
void FinishCompileMessagesPage(TErrorMsgsMan& list, bool anyRecord, ItemId resourceId) {
  if (!anyRecord) {
    CloseCompileMessagesPage(resourceId);
    return;
  }
  list.FlushToPanel();
  StopProgress();
}

// A clean build still tells of its warnings and its message records, which
// the closed page would otherwise keep from the user.
void ReportCleanBuildNotes(TErrorMsgsMan& list) {
  TAppSupport* support = GetAppSupport();
  if (const int warnings = list.GetWarningCount(); warnings > 0) {
    AnsiString text = GetMessageText(kWarningsSummary, -1);
    if (const auto at = text.find("%d"); at != AnsiString::npos) text.replace(at, 2, std::to_string(warnings));
    support->ReportText(text, false);
  }
  // Without a window the page's flush wrote every record as a line already.
  if (list.GetMessageCount() == 0 || RunsHeadless()) return;
  list.ResetReadPosition();
  std::int32_t itemId = 0, messageId = 0;
  int kind = 0;
  AnsiString typeName, line, column, text;
  while (list.GetNextMessage(itemId, kind, typeName, line, column, messageId, text) == 0)
    if (kind == kMessageRecord) support->ReportText(text, false);
}

}  // namespace

TfmMain* GetMainForm() { return fmMain; }

bool HoldsBesideBuild(const ICommand& pending) {
  const bool building = g_buildCommands != 0 || TCplProcess::IsBuildRunning();
  // A transfer holds what a script or the command line asks: the window's own
  // commands beside it (a clock set from the device's page) may be waited
  // for inside the transfer's own wait, and holding them would hold it.
  if (!building && !(pending.Scripted && FlashTransferRunning())) return false;
  const int code = pending.CommandId();
  // The build's own: the progress it shows and the save it waits for; the
  // transfer's progress, which it waits for too.
  if (code == kMsgErrorPanelCommand || code == kMsgSaveProjectCommand || code == progress::PanelCommand) return false;
  // A close would take the project from beneath the build: the build ends
  // first, cancelled, and the close follows it. A transfer is not cut for
  // it, as it would leave the device without an application: the close
  // waits for the transfer's end (a signal stops it before its next packet).
  static const int closeProject = FindAppCommandId("MaCloseProject");
  static const int closeApp = FindAppCommandId("MaCloseApp");
  if (building && (code == closeProject || code == closeApp)) CancelBuild();
  return true;
}

bool IsInfoViewerVisible(TfmMain* form) {
  TInfoViewer* viewer = form ? form->GetInfoViewer() : nullptr;
  return viewer && viewer->Visible();
}

void SetBuildRunHooks(TBuildRunFn build, TBuildRunFn validate) {
  BuildRun() = std::move(build);
  ValidateRun() = std::move(validate);
}

bool AreProjectLibrariesLoaded() { return TLibsCache::IsBuilt(); }

void ShowCompileMessagesPage() {
  TInfoViewer* info = GetMainFormServices()->GetInfoViewer();
  const ItemId resourceId = CurrentResourceId();
  if (!info || resourceId == 0 || !info->FindPage(kCompileMessagesPage, resourceId)) return;
  SendMessage(AppItemServices().MainWindow(), WM_SHOW_PAGE, kCompileMessagesPage, static_cast<LPARAM>(resourceId));
}

// Without a project there is nothing to build: that is said plainly rather
// than as a missing device or firmware further down. A build already running
// (a nested request from its own message processing) is left to finish.
int TCmdMaCompileApp::Execute() {
  PassStep("compile-command");
  TAppSupport* support = GetAppSupport();
  if (!support->GetConfiguration()) {
    support->ReportMessage(kNoProjectLoaded, 0);
    return kNoProjectLoaded;
  }
  if (TCplProcess::IsBuildRunning()) return -1;
  TBuildCommandScope scope;
  // From here to its answer, an ending says the build's cut once, whoever says it.
  struct TBuildCutLineSpan {
    TBuildCutLineSpan() { TCplProcess::MarkBuildCommand(true); }
    ~TBuildCutLineSpan() { TCplProcess::MarkBuildCommand(false); }
  } cutLine;
  // The build's page comes forward and may close at its end, with the keys.
  const TFocusReturn keys;
  int status = support->SaveOpenPOUEditors();
  if (status != 0) {
    support->ReportMessage(status, 0);
    return status;
  }
  devcmd::LeaveDebuggerMode();
  bool closing = false, saidEnding = false;
  {
    TOperationBracket operation;
    TCompileListRelease release;
    const ItemId resourceId = CurrentResourceId();
    CloseCompileMessagesPage(resourceId);
    ShowInfoViewer();
    {
      TBuildActionsHold hold(kBuildActions);
      // A build needs no server and no device: it builds for the device
      // read at the last connect, else for the project's firmware. Asking
      // the device here would hold the build for the connect's whole wait
      // whenever the server does not answer.
      TErrorMsgsMan::Instance();
      TErrorMsgsMan::ShowPanel();
      status = BuildRun() ? BuildRun()() : RunCompileCommand();
      // A build cut by the program's end says so at once, before the pages
      // it leaves are put away: the display gone meanwhile ends the program
      // there, and that ending finds no build running to say it for.
      if (status == kMsgBuildCancelled && TerminationRequested()) {
        if (TCplProcess::ClaimBuildCutLine()) support->ReportMessage(kBuildCancelledEnding, 0);
        saidEnding = true;
      }
      // Asked while the build still holds the window: its end asks the close again.
      closing = status == kMsgBuildCancelled && GetMainForm() && GetMainForm()->CloseUnderWay();
      // Only a clean build is announced: a failed or aborted one has its page.
      if (status == 0)
        if (HWND form = AppItemServices().MainWindow()) PostMessage(form, WM_BUILD_SUCCEEDED, 0, 0);
    }
    TErrorMsgsMan& list = *TErrorMsgsMan::Instance();
    // A cancelled build says so in its answer and nothing more: what it
    // recorded before the cut is of a build that did not happen.
    const bool cancelled = status == kMsgBuildCancelled;
    FinishCompileMessagesPage(list,
                              !cancelled && list.GetErrorCount() + list.GetWarningCount() + list.GetMessageCount() > 0,
                              resourceId);
    if (cancelled) StopProgress();
    if (status == 0) ReportCleanBuildNotes(list);
    if (!cancelled && list.GetErrorCount() > 0) ShowCompileMessagesPage();
    // A build cut by the program's end or the window's close says so, not
    // that a project was closed.
    if (cancelled && (TerminationRequested() || closing)) {
      if (!TerminationRequested())
        support->ReportMessage(kBuildCancelledClosing, 0);
      else if (!saidEnding && TCplProcess::ClaimBuildCutLine())
        support->ReportMessage(kBuildCancelledEnding, 0);
      // Cut by the program's end, the build is answered as every wait the
      // end cuts: a script (the road) stops there instead of counting a
      // failure of its own.
      return TerminationRequested() ? ZelWaitCutResult : status;
    }
  }
  support->ReportMessage(status, 0);
  return status;
}

// A failed save of the open editors ends the command before anything else:
// the page stays as it was and the save's message is the result.
int TCmdMaPrjValidate::Execute() {
  if (const int r = RequireOpenProject()) return r;
  if (TCplProcess::IsBuildRunning()) return -1;
  TBuildCommandScope scope;
  const TFocusReturn keys;
  TAppSupport* support = GetAppSupport();
  int result = support->SaveOpenPOUEditors();
  if (result != 0) {
    support->ReportMessage(result, 0);
    return result;
  }
  const ItemId resourceId = CurrentResourceId();
  CloseCompileMessagesPage(resourceId);
  ShowInfoViewer();
  TCompileListRelease release;
  {
    TBuildActionsHold hold(kValidationActions);
    TErrorMsgsMan::Instance();
    TErrorMsgsMan::ShowPanel();
    result = ValidateRun() ? ValidateRun()() : RunValidateCommand();
  }
  TErrorMsgsMan& list = *TErrorMsgsMan::Instance();
  FinishCompileMessagesPage(list, list.Messages->Count() > 0, resourceId);
  if (list.Messages->Count() > 0) ShowCompileMessagesPage();
  support->ReportMessage(result, 0);
  return result;
}
