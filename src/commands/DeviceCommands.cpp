// The commands that act on the connected controller. Each exchange opens its
// own connection and closes it before the command returns, so no connection
// outlives a failed command; the busy bracket keeps the main window from
// starting a second device command meanwhile.
#include "commands/DeviceCommands.h"
#include "commands/PathParameter.h"

#include "commands/CommandClasses.h"
#include "code_items/IECResource.h"
#include "comm/device/DeviceAccess.h"
#include "comm/device/DeviceRefusal.h"
#include "comm/device/FlashTransfer.h"
#include "comm/device/GetVarsInfo.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/ProgramGate.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/RtwServices.h"
#include "comm/link/TransportPool.h"
#include "comm/config/CommServer.h"
#include "comm/config/DeviceSetupBase.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/HeadlessEcho.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "devices/AppCodeFile.h"
#include "devices/AppMatchCheck.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "devices/DeviceStatusInfo.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/GroupFiles.h"
#include "model/AppItemServices.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/work/EditorPanels.h"
#include "project/LibsCache.h"
#include "sys/FileUtils.h"
#include "sys/HeldSteps.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "transport/library/ZelInterfaces.h"
#include "ui/framework/CustomViewer.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/MainWindow.h"
#include "ui/main/PropertyViewer.h"
#include "vcl/Forms.h"


#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace devcmd {
namespace {
constexpr int kNoRunInfo = kMsgNoDeviceRunInfo;
constexpr int kConnectFirst = 39406;
constexpr int kMaUpdateDebugInfo = 0x10000051;
}  // namespace

namespace {

constexpr int kMaConnect = 0x10000005;
constexpr int kMaReconnect = 0x1000004B;
constexpr int kMaRefreshStatus = 0x10000031;
constexpr int kMaDebuggerMode = 0x10000026;
constexpr int kMaStepMode = 0x1000004C;
constexpr int kMaDataVisualizer = 0x10000038;
constexpr int kMaAddWatch = 0x10000011;
constexpr int kDeviceCommandTimeoutMs = 1000;
// The transport's answers for a request whose server closed the connection
// and for a connection that could not be opened, and the messages that name
// the server and say what to do.
constexpr int kClosedByServer = 20069;
constexpr int kServerNotOpened = 20032;
constexpr int kServerClosedConnection = 39170;
constexpr int kServerUnreachable = 39171;
// No answer came from the server in the transport's whole wait (a server
// that is stopped, or too busy, keeps its connection and says nothing).
constexpr int kNoAnswerInTime = 20002;
constexpr int kServerSilent = 39482;
constexpr int kCodeFileSentDeviceSilent = 42111;
// The device takes a moment to come back after a restart before it answers again.
constexpr int kReconnectDelayMs = 3000;
// The device's clock settles before its status is read back.
constexpr int kClockRefreshDelayMs = 1100;
constexpr std::uint16_t kAppDownload = 3;
// The download stops an application that runs and starts the new one cold,
// without a question: the console says so, or the user learns it from a
// plant that stopped.
constexpr int kRunningAppRestarted = 38990;

TDeviceSessionFn g_session;
TFollowUpFn g_followUp;
TLocalTimeFn g_localTime;

HWND MainForm() { return AppItemServices().MainWindow(); }

void PostToMainForm(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (HWND form = MainForm()) PostMessage(form, msg, wParam, lParam);
  ProcessMessages();
}

// The session through the program's own transport pool and resource manager.
int PoolSession(int address, const TDeviceWork& work) {
  std::int32_t error = 0;
  TZelTransportPool* pool = GetTransportPool();
  TRtwServices* services = pool->OpenDeviceServices(address, error, nullptr);
  if (!services) return error != 0 ? error : kMsgNoTransport;
  int result = 0;
  auto* api = dynamic_cast<TN7ApiModbus*>(services->Api());
  if (!api) {
    result = kMsgNoTransport;
  } else {
    try {
      // Devices of the N4R_N7 family answer on another function code; the
      // shared connection goes back to the common one however the work ends,
      // before the connection itself goes.
      struct CodeGuard {
        TN7ApiModbus* api;
        ~CodeGuard() { api->FunctionCode = 28; }
      } guard{api};
      api->FunctionCode = GetCommResourceManager()->N4RMode ? 105 : 28;
      result = work(*api, address);
    } catch (...) {
      pool->CloseDeviceServices(services);
      throw;
    }
  }
  const int closed = pool->CloseDeviceServices(services);
  return result != 0 ? result : closed;
}

int ExecSimple(TN7ApiModbus& api, int address, std::uint8_t code, const void* params, int length) {
  int none = 0;
  return api.ExecCommand(address, code, 0, params, length, kDeviceCommandTimeoutMs, nullptr, none);
}

int WriteLoaderBit(TN7ApiModbus& api, int address, int bit) {
  std::uint8_t record[8] = {};
  record[0] = static_cast<std::uint8_t>(1u << bit);
  return api.BootloaderCommand(address, record);
}

bool Confirmed(int confirmId) {
  if (confirmId == 0) return true;
  PassStep("confirming");
  return AppItemServices().ShowMessageById(confirmId) == 0;
}

// The question is asked once the link to the device stands, inside its
// session: one asked before would be answered only to meet a dead link.
// Declined, nothing is sent and `declined` is set.
TDeviceWork ConfirmedFirst(int confirmId, TDeviceWork operation, bool& declined) {
  return [confirmId, operation = std::move(operation), &declined](TN7ApiModbus& api, int address) {
    if (!Confirmed(confirmId)) {
      // Told to end while asking, the box backs out by itself: nobody
      // declined, the ending cut the command short as it cuts every wait,
      // and a script is answered so rather than told the command failed.
      if (TerminationRequested()) return ZelWaitCutResult;
      declined = true;
      return 0;
    }
    return operation(api, address);
  };
}

// A loader command waits in the device until its firmware runs again: the
// user is told so once it was programmed, never after a No.
TDeviceCommandSteps LoaderNotice() {
  return {.AfterReport = [] { AppItemServices().ShowMessageById(kLoaderProgrammed); }};
}

TAppActionRegistry* Actions() { return GetAppActionRegistry(); }

// The debugger display is the main window's; the command keeps the action's
// check in step so that the menu shows the mode the window is in.
void SwitchDebuggerMode(bool on) {
  Actions()->SetChecked(kMaDebuggerMode, on);
  if (HWND form = MainForm()) SendMessage(form, WM_SET_DEBUGGER_MODE, on ? 1 : 0, 0);
}

}  // namespace

int ReportDeviceResult(int result, int show) {
  result = DeviceRefusalMessage(result);
  // The status bar goes by what the answer means: a device that answered an
  // error is on line, a server that did not answer is not.
  GetCommResourceManager()->NoteAnswer(result);
  if (result == kClosedByServer || result == kServerNotOpened || result == kNoAnswerInTime) {
    std::int32_t error = 0;
    if (TCommServer* server = GetTransportPool()->GetSelectedServer(error)) {
      const ServerRecord& record = server->Record();
      SetMessageParam(0, record.ipHost.Get() + ":" +
                             std::to_string(record.port.get()));
      result = result == kClosedByServer    ? kServerClosedConnection
               : result == kServerNotOpened ? kServerUnreachable
                                            : kServerSilent;
    }
  }
  const AnsiString busy = DeviceBusyText(result);
  ForgetDeviceRefusal();
  if (result != kDialogCancelled) AppItemServices().ReportMessage(result, show);
  if (!busy.empty()) AppItemServices().ReportText(busy, show != 0);
  return result;
}

bool LeaveDebuggerMode() {
  const bool was = Actions()->IsChecked(kMaDebuggerMode);
  if (was) SwitchDebuggerMode(false);
  return was;
}

namespace {

// Reads the first marshalled value; the marshalling error otherwise.
template <class T, class Get>
int ReadFirst(const AnsiString& params, T& value, Get get) {
  try {
    TAnsiMarshallReader reader(params);
    (reader.*get)(value);
    return 0;
  } catch (const AnsiMarshallException& e) {
    return e.Code;
  }
}

}  // namespace

void SetDeviceSessionHook(TDeviceSessionFn fn) { g_session = std::move(fn); }
int RunOnDevice(int address, const TDeviceWork& work) {
  return g_session ? g_session(address, work) : PoolSession(address, work);
}

void SetFollowUpHook(TFollowUpFn fn) { g_followUp = std::move(fn); }
void PostCommandLater(int code, const AnsiString& text, int delayMs) {
  if (g_followUp) {
    g_followUp(code, text, delayMs);
    return;
  }
  // On the window's own timers: a follow-up the window asked for (the
  // reconnect after a restart) goes with it, never into the next one's work.
  RunDelayedAction(delayMs, [code, text] {
    if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(code, text);
  });
}

void SetLocalTimeHook(TLocalTimeFn fn) { g_localTime = std::move(fn); }

void BuildClockRecord(const std::tm& time, std::uint8_t record[8]) {
  const int year = time.tm_year + 1900;
  record[0] = 0;
  record[1] = static_cast<std::uint8_t>(time.tm_sec);
  record[2] = static_cast<std::uint8_t>(time.tm_min);
  record[3] = static_cast<std::uint8_t>(time.tm_hour);
  record[4] = static_cast<std::uint8_t>(time.tm_mday);
  record[5] = static_cast<std::uint8_t>(time.tm_mon + 1);
  record[6] = static_cast<std::uint8_t>(year);
  record[7] = static_cast<std::uint8_t>(year >> 8);
}

TBusyBracket::TBusyBracket() {
  // What an earlier command's device refused names nothing of this one.
  ForgetDeviceRefusal();
  PostToMainForm(WM_BUSY_STATE, 1, 0);
}
TBusyBracket::~TBusyBracket() { PostToMainForm(WM_BUSY_STATE, 0, 0); }

namespace {
// The open, the work and the close at the project's device address; an
// invalid address has shown its box already and sends nothing.
int AtDeviceAddress(const TDeviceWork& work) {
  const int address = GetAppSupport()->GetDeviceCommAddress(true);
  if (address == -1) return kInvalidAddress;
  return RunOnDevice(address, work);
}
}  // namespace

int RunDeviceCommand(int confirmId, const TDeviceWork& operation, const TDeviceCommandSteps& steps) {
  bool declined = false;
  int result;
  {
    TBusyBracket busy;
    result = AtDeviceAddress(ConfirmedFirst(confirmId, operation, declined));
    // The user's No: nothing done, nothing to say. Hidden, the No was the
    // box's default, which the command queue tells as no success.
    if (declined) return 0;
    if (result == 0 && steps.InsideBracket) result = steps.InsideBracket();
  }
  if (result == 0 && steps.AfterBracket) result = steps.AfterBracket();
  result = ReportDeviceResult(result, 1);
  if (result == 0 && steps.AfterReport) steps.AfterReport();
  return result;
}

namespace {
// The status the download read before it wrote anything: an application
// that ran (or stepped) then was stopped for it.
bool ApplicationWasRunning() {
  int error = 0;
  TDeviceRunInfo* info = GetDeviceRunInfo(error);
  return info && info->GetStatusInfo() && (info->lastStatusRecord.stateWord() & 3) >= 2;
}

constexpr int kMaCompileLoadApp = 0x1000002C;
constexpr MessageId kImageChangedMeanwhile = 39877;
constexpr MessageId kEarlierProgramStartedAgain = 43803;
constexpr MessageId kProgramLeftStopped = 43804;

// What the last refused download left of the program it stopped, said
// after the refusal itself: the refusal alone would leave the user to find
// the outputs frozen.
TDeviceAccess::TStoppedProgram g_leftStopped = TDeviceAccess::TStoppedProgram::None;

int ReportDownloadResult(int result) {
  result = ReportDeviceResult(result, -1);
  const TDeviceAccess::TStoppedProgram left = g_leftStopped;
  g_leftStopped = TDeviceAccess::TStoppedProgram::None;
  if (result != 0 && left == TDeviceAccess::TStoppedProgram::StartedAgain)
    AppItemServices().ReportMessage(kEarlierProgramStartedAgain, 1);
  else if (result != 0 && left == TDeviceAccess::TStoppedProgram::Stopped)
    AppItemServices().ReportMessage(kProgramLeftStopped, 1);
  return result;
}

// The one road of an application image to the device, with what ImageToSend
// answered about `fileName`: the transfer reads the file once, and what it
// read goes only when it is the open project's build as it stands or the
// very image (byte for byte) the user agreed to; another put at the name
// meanwhile is refused, not sent for the one accepted. The bytes that went
// are what the on-line reads then go by.
int DownloadCodeFile(TDeviceAccessN7& access, const AnsiString& fileName, const TImageIdentity& accepted,
                     bool keepForReads) {
  // Only the image the user's own build wrote, never what another user put
  // at its name.
  if (const MessageId refused = JudgeCodeFileToSend(fileName)) return refused;
  struct Hooks {
    TDeviceAccessN7& access;
    ~Hooks() {
      // The connection outlives the command: nothing of this one stays on it.
      access.AcceptImage = nullptr;
      access.ImageSent = nullptr;
    }
  } hooks{access};
  bool kept = false;
  access.AcceptImage = [&accepted, &fileName](const TCustomXItem* image) -> int {
    const TImageIdentity sent = IdentifyLoadedAppImage(fileName, image, 0);
    if (sent.Owner == TImageOwner::OpenProject || sent == accepted) return 0;
    if (const MessageId refused = ImageRefusal(sent); refused && accepted.Owner == TImageOwner::OpenProject)
      return refused;
    SetMessageParam(0, fileName);
    return kImageChangedMeanwhile;
  };
  if (keepForReads) access.ImageSent = [&kept](const TCustomXItem* image) { kept = KeepSentImage(image); };
  // The commands stay locked by the caller; the status bar says the
  // download only while the image goes.
  PostToMainForm(WM_RUN_STATE, 1, kRunStateDownloading);
  const int result = access.LoadCodeFile(fileName, kAppDownload);
  g_leftStopped = access.LeftStopped;
  PostToMainForm(WM_RUN_STATE, 1, 0);
  if (result == 0 && ApplicationWasRunning()) AppItemServices().ReportMessage(kRunningAppRestarted, 1);
  // Without its snapshot the reads take the file at the name, as they did.
  if (!kept) TakeSentImage();
  return result;
}

// What stands at the code file's name goes only as the open project's image
// as it stands: every project made from the template names its code file
// alike, so another project's build (or this one's from before a change)
// meets the download there. The window asks whether to build first or send
// it all the same, naming whose it is; a hidden run refuses it. The answer
// is what the transfer then takes, or 0 with `build` set for the build.
// Set while Compile and load runs for a download answered "build first".
bool g_buildingFirst = false;

int ImageToSend(const AnsiString& codeFile, TImageIdentity& accepted, bool& build) {
  build = false;
  // A file that is not this user's own build is refused as such first: its
  // remedy is a build, whatever its header claims.
  if (const MessageId refused = JudgeCodeFileToSend(codeFile)) return refused;
  int stored = 0;
  accepted = IdentifyAgainstOpenProject(codeFile, stored);
  if (stored != 0) return stored;
  if (accepted.Owner == TImageOwner::Missing) return MissingCodeFile(codeFile);
  if (accepted.Owner == TImageOwner::OpenProject) return 0;
  // The build just asked for did not make the open project's image: asked
  // again, the same answer would build again and again.
  if (accepted.Owner == TImageOwner::Damaged || RunsHeadless() || g_buildingFirst) return ImageRefusal(accepted);
  switch (AskAboutImage(accepted, false)) {
    case 0:
      build = true;
      return 0;
    case -1:
      // The device then runs that image: it is read by it without asking again.
      AcceptImageForReading(accepted);
      return 0;
    default: return kDialogCancelled;
  }
}

constexpr int kBuildFirstStartMs = 30000;

// The download answered "build first" runs Compile and load inside its own
// run and answers with its outcome: a script or the command line that asked
// for the load learns whether the device got the image, not that a build
// was asked for. The wait bounds only the start; the build and the download
// run inside it.
int BuildThenLoad() {
  TCommandQueue* queue = GetCommandQueue()->Queue;
  if (!queue) return -1;
  TCommandRequest request;
  request.ForRunning = true;
  request.Awaited = true;
  const int id = queue->EnqueueCommand(kMaCompileLoadApp, "", std::move(request));
  if (id == 0) return -1;
  g_buildingFirst = true;
  int result = -1;
  const int waited = queue->WaitResult(id, kBuildFirstStartMs, result);
  g_buildingFirst = false;
  if (waited == 0) return result;
  GetAppSupport()->ReportMessage(-1, 0);
  return -1;
}
}  // namespace

int WithDeviceAccess(int address, const TAccessWork& work) {
  PostToMainForm(WM_RUN_STATE, 1, 0);
  struct RunStateEnd {
    ~RunStateEnd() { PostToMainForm(WM_RUN_STATE, 2, 0); }
  } runStateEnd;
  if (address == -1) return kInvalidAddress;
  TZelTransportPool* pool = GetTransportPool();
  TRtwServices* services = nullptr;
  std::int32_t error = 0;
  TDeviceAccessN7* access = pool->OpenDeviceAccess(address, services, nullptr, error);
  if (!access) {
    // An access layer that hands out nothing leaves its connection open
    // and no error: nothing was sent, which is no success.
    if (services) pool->CloseDeviceServices(services);
    return error != 0 ? error : kMsgNoTransport;
  }
  int closed = 0;
  int result = 0;
  {
    struct Close {
      TZelTransportPool* pool;
      TRtwServices* services;
      TDeviceAccessN7* access;
      int& closed;
      ~Close() { closed = pool->CloseDeviceAccess(services, access); }
    } close{pool, services, access, closed};
    result = work(*access);
  }
  return result != 0 ? result : closed;
}

int LoadApplication() {
  int result = kNoProject;
  int read = 0;
  if (GetAppSupport()->GetCurrentResource()) {
    TImageIdentity accepted;
    bool build = false;
    // Judged before the device is touched: the question waits for nobody's link.
    result = ImageToSend(GetAppCodeFileName(""), accepted, build);
    // Compile and load reports its own failures, with the names they hold.
    if (build) return BuildThenLoad();
    if (result != 0) return ReportDeviceResult(result, -1);
    LeaveDebuggerMode();
    TBusyBracket busy;
    int address = -1;
    result = GetTransportPool()->GetSelectedServerIndex(address);
    if (result == 0)
      result = WithDeviceAccess(address, [&accepted](TDeviceAccessN7& access) {
        int r = DownloadCodeFile(access, GetAppCodeFileName(""), accepted, true);
        if (r == 0 && GetMainFormServices()->SetupCheckPending) {
          r = SyncDeviceSetupBase();
          GetMainFormServices()->SetupCheckPending = false;
        }
        return r;
      });
    if (result == 0) {
      read = AwaitDeviceAnswer();
      PostToMainForm(WM_APP_DOWNLOADED, 0, 0);
    }
  }
  if (result == 0) return ReportSentAndRead(read, kCodeFileSentDeviceSilent, -1);
  return ReportDownloadResult(result);
}

namespace {
// The code file a script names ("A<file>;"), else the one the user picks,
// starting in the project's folder where the builds put theirs.
bool CodeFileToLoad(const AnsiString& params, AnsiString& fileName, int& error) {
  error = 0;
  if (!params.empty()) {
    TUserPath judged;
    if ((error = ReadPathParameter(params, judged)) != 0) return false;
    fileName = judged.Path();
    return true;
  }
  const AnsiString ext = FileClassTypes().GetExtension(5);
  TFileDialogOptions options(TFileDialog::CodeFile);
  options.Title = GetMessageText(38350);
  if (const auto at = options.Title.find("%s"); at != AnsiString::npos) options.Title.replace(at, 2, ext);
  options.Filter = GetMessageText(38352) + " (*" + ext + ")|*" + ext;
  options.FileMustExist = true;
  if (const AnsiString built = GetBuiltAppCodeFileName(""); !built.empty()) options.InitialDir = ExtractFilePath(built);
  return UiServices().OpenFileDialog(options, fileName);
}
}  // namespace

// Load code file sends the file the user names through the same question
// and the same check as Load application: any project's code file may be
// picked, and every project names its code file alike.
int LoadChosenCodeFile(const AnsiString& params) {
  AnsiString fileName;
  int result = 0;
  bool chosen = false;
  {
    // No other device command starts while the user picks the file.
    TBusyBracket busy;
    PostToMainForm(WM_RUN_STATE, 1, 0);
    chosen = CodeFileToLoad(params, fileName, result);
    PostToMainForm(WM_RUN_STATE, 2, 0);
  }
  if (!chosen) return ReportDeviceResult(result ? result : kDialogCancelled, -1);
  fileName = ExpandFileName(fileName);
  TImageIdentity accepted;
  bool build = false;
  result = ImageToSend(fileName, accepted, build);
  if (build) return BuildThenLoad();
  if (result != 0) return ReportDeviceResult(result, -1);
  // Only the open project's build is read by the project's names again,
  // as after Load application; the device runs another program otherwise.
  const bool ownBuild = accepted.Owner == TImageOwner::OpenProject;
  if (GetAppSupport()->GetCurrentResource()) LeaveDebuggerMode();
  // The device reports only numbers: the watch names the program by this
  // file. Noted before it goes, as the device may run it before the send
  // returns, and a status read then would name no project; a file that does
  // not arrive still names the program its numbers are.
  NoteProgramSent(fileName);
  {
    TBusyBracket busy;
    result = WithDeviceAccess(GetAppSupport()->GetDeviceCommAddress(true), [&](TDeviceAccessN7& access) {
      // The folder the user chose is walked and held, so the file is read
      // through no link another user put on the way or at it.
      const TFolderHold held(ExtractFilePath(fileName));
      if (held.IsOpen()) return DownloadCodeFile(access, fileName, accepted, ownBuild);
      const int r = FolderHoldResult(held, 0);
      return r != 0 ? r : FileNotOpened(fileName, OsErrorText(ENOENT));
    });
  }
  // The device read again as after Load application, inside this command:
  // a connect queued after it would say its own success for the same work.
  if (result == 0)
    return ReportSentThenReadDevice(kCodeFileSentDeviceSilent, -1, [ownBuild] {
      if (ownBuild) PostToMainForm(WM_APP_DOWNLOADED, 0, 0);
    });
  return ReportDownloadResult(result);
}

}  // namespace devcmd

using namespace devcmd;

// ---- the controller ----

int TCmdMaActiveCtrl::Execute() {
  return RunDeviceCommand(kAskStart, [](TN7ApiModbus& api, int a) { return ExecSimple(api, a, 100, nullptr, 0); });
}

// Undoing a start stops the application again, asked and reported like a
// stop the user chose.
int TCmdMaActiveCtrl::Undo() {
  return RunDeviceCommand(kAskStop, [](TN7ApiModbus& api, int a) { return ExecSimple(api, a, 101, nullptr, 0); });
}

int TCmdMaPauseCtrl::Execute() {
  return RunDeviceCommand(kAskStop, [](TN7ApiModbus& api, int a) { return ExecSimple(api, a, 101, nullptr, 0); });
}

int TCmdMaResetStatistics::Execute() {
  return RunDeviceCommand(kAskResetStatistics, [](TN7ApiModbus& api, int a) {
    const std::uint8_t all = 7;
    return ExecSimple(api, a, 13, &all, 1);
  });
}

int TCmdMaForceColdWarmup::Execute() {
  return RunDeviceCommand(kAskColdRestart, [](TN7ApiModbus& api, int a) { return ExecSimple(api, a, 107, nullptr, 0); });
}

int TCmdMaBLCForceColdWarmup::Execute() {
  return RunDeviceCommand(
      kAskColdRestart, [](TN7ApiModbus& api, int a) { return WriteLoaderBit(api, a, 4); }, LoaderNotice());
}

// Factory communication settings may cut the link the user is working
// through, so this one is asked too.
int TCmdMaBLCCommDef::Execute() {
  return RunDeviceCommand(
      kAskFactoryComm, [](TN7ApiModbus& api, int a) { return WriteLoaderBit(api, a, 1); }, LoaderNotice());
}

int TCmdMaResetDevice::Execute() {
  return RunDeviceCommand(kAskRestart, [](TN7ApiModbus& api, int a) { return api.ResetDevice(a); },
                          {.InsideBracket = [] { return ReconnectAfter(kReconnectDelayMs); }});
}

// ---- the application in the device ----

int TCmdMaLoadApp::Execute() { return LoadApplication(); }

int TCmdMaLoadCodeFile::Execute() { return LoadChosenCodeFile(Params); }

int TCmdMaDeleteApp::Execute() {
  return RunDeviceCommand(kAskDeleteApp, [](TN7ApiModbus& api, int a) { return ExecSimple(api, a, 103, nullptr, 0); });
}

int TCmdMaBLCDelApp::Execute() {
  return RunDeviceCommand(
      kAskDeleteApp, [](TN7ApiModbus& api, int a) { return WriteLoaderBit(api, a, 0); }, LoaderNotice());
}

int TCmdMaSetLoaderMode::Execute() {
  return RunDeviceCommand(35101, [](TN7ApiModbus& api, int a) { return api.SwitchToBootloader(a); },
                          {.AfterBracket = [] {
                            // A device in its loader tells who it is, not how it runs.
                            const int r = ReconnectAfter(0);
                            return TDeviceAccess::Identified(r) ? 0 : r;
                          }});
}

int TCmdMaSetAppMode::Execute() {
  return RunDeviceCommand(35100, [](TN7ApiModbus& api, int a) { return api.SwitchToFirmware(a); },
                          {.AfterBracket = [] { return ReconnectAfter(0); }});
}

// What the loader menu would offer is not part of this product.
int TCmdMaLoaderCmds::Execute() { return CommandPlaceholder(); }

// ---- connection and status ----

namespace {

// The device's information read again, unreported. What was read before
// stays until the read replaces it (the device exchange's rule).
int ConnectNow() {
  TBusyBracket busy;
  return GetAppSupport()->ReadDeviceInfo();
}

}  // namespace

int devcmd::ReconnectAfter(int delayMs) {
  if (!ScriptedCommandRunning()) {
    PostCommandLater(kMaReconnect, "", delayMs);
    return 0;
  }
  // The device restarts meanwhile; an ending cuts the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
  while (std::chrono::steady_clock::now() < until && !TerminationRequested()) {
    ProcessAppMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ConnectNow();
}

namespace {
// A device restarting into a new firmware or application can take this
// long before it answers; a read is tried again this often meanwhile, and
// the console says the wait goes on this often.
constexpr int kDeviceBackWaitMs = 30000;
constexpr int kDeviceBackRetryMs = 1000;
constexpr int kDeviceBackToldMs = 5000;
constexpr int kWaitingForDevice = 42112;

bool DeviceSilent(int result) { return TCommResourceManager::IsDeviceSilent(result); }
}  // namespace

int devcmd::AwaitDeviceAnswer() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto until = start + std::chrono::milliseconds(kDeviceBackWaitMs);
  auto nextTold = start + std::chrono::milliseconds(kDeviceBackToldMs);
  int read = ConnectNow();
  while (DeviceSilent(read) && Clock::now() < until && !TerminationRequested()) {
    if (Clock::now() >= nextTold) {
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
      SetMessageParam(0, std::to_string(waited));
      SetMessageParam(1, std::to_string(kDeviceBackWaitMs / 1000));
      AppItemServices().ReportMessage(kWaitingForDevice, 0);
      nextTold += std::chrono::milliseconds(kDeviceBackToldMs);
    }
    const auto retry = Clock::now() + std::chrono::milliseconds(kDeviceBackRetryMs);
    while (Clock::now() < retry && !TerminationRequested()) {
      ProcessAppMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    read = ConnectNow();
  }
  return read;
}

int devcmd::ReportSentAndRead(int read, int silentNote, int show) {
  // The image is through whatever the read found: said once, last when the
  // device answered, before what is told of it otherwise.
  ReportDeviceResult(0, show);
  if (read == 0) return 0;
  if (DeviceSilent(read)) {
    // The status bar goes by the read: a silent device is not on line.
    GetCommResourceManager()->NoteAnswer(read);
    SetMessageParam(0, std::to_string(kDeviceBackWaitMs / 1000));
    AppItemServices().ReportMessage(silentNote, show);
  } else {
    ReportDeviceResult(read, show);
  }
  return 0;
}

int devcmd::ReportSentThenReadDevice(int silentNote, int show, const std::function<void()>& answered) {
  const int read = AwaitDeviceAnswer();
  if (read == 0 && answered) answered();
  return ReportSentAndRead(read, silentNote, show);
}

int TCmdMaConnect::Execute() { return ReportDeviceResult(ConnectNow(), -1); }

int TCmdMaReconnect::Execute() {
  if (ScriptedCommandRunning()) return ReportDeviceResult(ConnectNow(), -1);
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(kMaConnect, "");
  return 0;
}

int TCmdMaLinkToDevice::Execute() {
  const int result = ReconnectAfter(0);
  return result == 0 ? 0 : ReportDeviceResult(result, -1);
}

int TCmdMaRemoveConnectedDevice::Execute() {
  ReleaseDeviceRunInfo();
  return 0;
}

int TCmdMaCommTest::Execute() { return CommandPlaceholder(); }

int TCmdMaEnvCommAlways::Execute() {
  AnsiString text;
  const int result = ReadFirst(Params, text, &TAnsiMarshallReader::GetString);
  if (result == 0) GetTransportPool()->SetEnvCommAlways(std::atoi(text.c_str()) != 0);
  return result;
}

// Failures reach the user on the info panel, and are the answer: the status
// row that asked for the refresh ignores it, a script learns whether the
// status was read.
int TCmdMaRefreshStatus::Execute() {
  int result = 0;
  TDeviceRunInfo* info = GetDeviceRunInfo(result);
  if (info) {
    const int address = GetAppSupport()->GetDeviceCommAddress(true);
    result = address == -1 ? kInvalidAddress : DeviceExchange().ReadDeviceInfo();
    // The status reply names the program only by its numbers: its name and
    // full identity come from the device's program block.
    if (result == 0) result = RefreshProgramInfo(address);
    if (result == 0) {
      int error = 0;
      info = GetDeviceRunInfo(error);
      TCustomXItem* status = info ? info->FindDescendantOfType(kDeviceStatusInfoType) : nullptr;
      if (!status) result = 35020;
      else if (HWND form = AppItemServices().MainWindow())
        PostMessage(form, WM_ITEM_CHANGED, 0, static_cast<LPARAM>(status->Id));
    }
  }
  AppItemServices().ReportMessage(result, -1);
  return result;
}

// ---- clock, time zone, computer set-up ----

// A script has nobody to answer the question (a hidden program answers No),
// so it gives its answer with the call: "A1;" sets the clock without asking,
// any other text declines. Without a parameter the user is asked, once the
// link to the device stands.
int TCmdMaDeviceSetClock::Execute() {
  int question = kAskSetClock;
  if (!Params.empty()) {
    AnsiString answer;
    const int error = ReadFirst(Params, answer, &TAnsiMarshallReader::GetString);
    if (error != 0) {
      AppItemServices().ReportMessage(error, 1);
      return error;
    }
    if (answer != "1") {
      AppItemServices().ReportMessage(kSuspended, 1);
      return kSuspended;
    }
    question = 0;
  }
  bool declined = false;
  int result;
  {
    TBusyBracket busy;
    result = AtDeviceAddress(ConfirmedFirst(question, [](TN7ApiModbus& api, int a) {
      std::tm now{};
      if (g_localTime) {
        now = g_localTime();
      } else {
        const std::time_t t = std::time(nullptr);
        localtime_r(&t, &now);
      }
      std::uint8_t record[8];
      BuildClockRecord(now, record);
      return api.SetDeviceClock(a, record);
    }, declined));
  }
  if (declined) {
    AppItemServices().ReportMessage(kSuspended, 1);
    return kSuspended;
  }
  if (result != 0) return ReportDeviceResult(result, 1);
  PostCommandLater(kMaRefreshStatus, "", kClockRefreshDelayMs);
  return 0;
}

int TCmdMaSetTimeZone::Execute() {
  std::int32_t minutes = 0;
  int result = ReadFirst(Params, minutes, &TAnsiMarshallReader::GetInt);
  if (result == 0) {
    result = AtDeviceAddress([minutes](TN7ApiModbus& api, int a) {
      const std::uint8_t offset[2] = {static_cast<std::uint8_t>(minutes), static_cast<std::uint8_t>(minutes >> 8)};
      return ExecSimple(api, a, 14, offset, 2);
    });
  }
  return result != 0 ? ReportDeviceResult(result, 1) : 0;
}

int TCmdMaComputerConfig::Execute() {
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  if (server) {
    // The set-up opens in the property viewer alone: the project tree stays
    // where the user left it in their project.
    auto* viewer = fmMain ? dynamic_cast<TPropertyModelViewer*>(fmMain->GetPropertyViewer()) : nullptr;
    if (viewer && viewer->ShowItemById(server->Id)) {
      if (!viewer->Visible()) fmMain->TogglePropertyViewer();
    } else if (HWND form = AppItemServices().MainWindow()) {
      PostMessage(form, WM_SHOW_ITEM, 0, static_cast<LPARAM>(server->Id));
    }
    return 0;
  }
  AppItemServices().ReportMessage(error, -1);
  return error;
}

// ---- step mode, cycle and debugger mode ----

// The step commands work on the device a connect identified: without one
// they say that a connect comes first, not that an identification is missing.
TDeviceRunInfo* ConnectedRunInfo(int& result) {
  TDeviceRunInfo* info = GetDeviceRunInfo(result);
  if (!info && result == kNoRunInfo) result = kConnectFirst;
  return info;
}

// A device's refusal of a step is its word, not a message of the program's:
// said as the device, the command and the word, as every device command says it.
int TCmdMaStepMode::Execute() {
  int result = 0;
  TDeviceRunInfo* info = ConnectedRunInfo(result);
  const bool on = !Actions()->IsChecked(kMaStepMode);
  if (info) result = info->SetStepMode(on);
  if (result != 0) return ReportDeviceResult(result, -1);
  Actions()->SetChecked(kMaStepMode, on);
  SetEditorStepModeChecked(on);
  return 0;
}

int TCmdMaStepCycle::Execute() {
  int result = 0;
  if (TDeviceRunInfo* info = ConnectedRunInfo(result)) result = info->ExecuteStepCycle();
  return result != 0 ? ReportDeviceResult(result, -1) : 0;
}

// Entering takes a snapshot of the application code file for the on-line
// reads, so that a build meanwhile cannot change what they read; an
// application the user declines to debug against leaves the mode off.
int TCmdMaDebuggerMode::Execute() {
  const bool on = !Actions()->IsChecked(kMaDebuggerMode);
  if (on && !Actions()->IsChecked(kMaDataVisualizer)) {
    // The debugger reads by another project's image only when the user says so.
    if (const MessageId refused = AcceptImageToRead(GetAppCodeFileName("")))
      return refused == kFailureReported ? 0 : refused;
    if (BackupAppCodeFile("K")) {
      // The user's No leaves the mode off with nothing to say; a refusal
      // was said, and is the answer.
      if (const MessageId refused = ConfirmAppMatchesDevice(GetAppCodeFileName("K"), false))
        return refused == kDialogCancelled ? 0 : refused;
    } else if (const AnsiString codeFile = GetAppCodeFileName(""); FileExists(codeFile)) {
      // An image there that the snapshot refused or the user declined has
      // been said: the mode stays off, as the data visualizer's page does,
      // and a script learns that nothing will be read.
      return kFailureReported;
    } else {
      // On without an image, the mode reads nothing until a download: said.
      // A script asked for reads that cannot be made, and is answered so,
      // with no catalogue made of the declarations alone.
      const MessageId missing = MissingCodeFile(codeFile);
      AppItemServices().ReportMessage(missing, -1);
      if (RunsHeadless()) return missing;
    }
  }
  SwitchDebuggerMode(on);
  // After a restart of the program nothing else makes the catalogue the
  // watch reads by (a download or the page's own command would): going
  // online makes it, or the rows show their types and never a value.
  if (on && GetVarsInfo()->Items.Count() == 0)
    if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(kMaUpdateDebugInfo, "");
  // The user's choice stays with the resource: a download leaves the mode
  // and brings it back by this (a view state, no change to save).
  if (auto* resource = dynamic_cast<TCustomIECResource*>(GetAppSupport()->GetCurrentResource()))
    resource->DebugModeState = on ? 1 : 0;
  return 0;
}

// ---- the data visualizer ----

namespace {

constexpr int kDataVisualizerPage = 1103;
constexpr int kNoCurrentResource = 35178;

TCustomViewer* FindDataVisualizerPage() {
  TMainFormServices* services = GetMainFormServices();
  TInfoViewer* info = services ? services->GetInfoViewer() : nullptr;
  return info ? info->FindPage(kDataVisualizerPage, 0) : nullptr;
}

}  // namespace

// The page reads against a snapshot of the application code file, so that a
// build meanwhile cannot change what its rows read; the page itself opens
// once the catalogue of that snapshot is rebuilt.
int TCmdMaDataVisualizer::Execute() {
  int result = 0;
  const bool shown = Actions()->IsChecked(kMaDataVisualizer);
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) {
    result = kNoCurrentResource;
  } else if (shown) {
    PostToMainWindow(WM_CLOSE_PAGE, kDataVisualizerPage, static_cast<LPARAM>(resource->Id));
  } else {
    if (!TLibsCache::IsBuilt()) TLibsCache::Build();
    if (const MessageId refused = AcceptImageToRead(GetAppCodeFileName("")))
      return refused == kFailureReported ? 0 : refused;
    if (!BackupAppCodeFile("K"))
      // An image there that was refused or declined has been said already.
      result = FileExists(GetAppCodeFileName("")) ? kFailureReported : MissingCodeFile(GetAppCodeFileName(""));
    else if (const MessageId refused = ConfirmAppMatchesDevice(GetAppCodeFileName("K"), false))
      // Said already: the user's No is nothing more to tell, a refusal is the answer.
      return refused == kDialogCancelled ? 0 : refused;
    else if (TCommandQueue* queue = GetCommandQueue()->Queue)
      queue->PostCommand(kMaUpdateDebugInfo, "");
  }
  if (result != 0) AppItemServices().ReportMessage(result, -1);
  return result;
}

// A name given to watch with no watch page to take it.
constexpr MessageId kNoWatchPageForVariable = 43706;

// The editors post this with the name under the caret; the page opens first
// when it is not there, so the name is never lost.
int TCmdMaAddWatch::Execute() {
  AnsiString name;
  int result = ReadFirst(Params, name, &TAnsiMarshallReader::GetString);
  if (result == 0) {
    if (name.empty()) return 0;
    TCustomViewer* page = FindDataVisualizerPage();
    // The page is being made, and its making (the device's link opened for
    // its rows) let this run: a second page would be made beside it. The
    // name waits in the queue for the page.
    TMainFormServices* services = GetMainFormServices();
    TInfoViewer* info = services ? services->GetInfoViewer() : nullptr;
    if (!page && info && info->PageBeingMade(kDataVisualizerPage, 0))
      if (TCommandQueue* queue = GetCommandQueue()->Queue) {
        queue->PostCommand(kMaAddWatch, Params);
        return 0;
      }
    if (!page) {
      if (TCustomXItem* resource = GetAppSupport()->GetCurrentResource()) {
        const UINT msg = Actions()->IsChecked(kMaDataVisualizer) ? WM_CLOSE_PAGE : WM_NAVIGATE_ITEM;
        if (HWND main = AppItemServices().MainWindow())
          result = static_cast<int>(SendMessage(main, msg, kDataVisualizerPage, static_cast<LPARAM>(resource->Id)));
        ProcessAppMessages();
        page = FindDataVisualizerPage();
      }
    }
    if (TDataVisualizer* frame = page ? DataVisualizerOf(page) : nullptr) {
      // A script learns that nothing is watched, and of which name.
      if (const int refused = frame->AddWatchVariable(name)) {
        if (refused == kFailureReported) return refused;
        SetMessageParam(0, name);
        result = refused;
      }
    } else if (result == 0) {
      // A run without the page (hidden, or no resource to open it for)
      // watches nothing: an answer of 0 would say it did.
      ShowMessageWith(kNoWatchPageForVariable, {name});
      return kNoWatchPageForVariable;
    }
  }
  if (result != 0) AppItemServices().ReportMessage(result, -1);
  return result;
}
