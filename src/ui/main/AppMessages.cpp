// The application messages of the main window (54153-54166): the device texts
// of the status bar, fields and positions in open editors, delayed commands,
// and the steps after a build or a download. Four numbers of the range belong
// to the communication layer and pass on to it with everything else.
#include "ui/main/AppMessages.h"

#include <memory>

#include "code_items/IECConfiguration.h"
#include "code_items/IECResource.h"
#include "comm/device/DataInspComm.h"
#include "comm/device/ProgramGate.h"
#include "comm/device/VarsInspector.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/TransportPool.h"
#include "core/AppActionRegistry.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/AppCodeFile.h"
#include "devices/AppMatchCheck.h"
#include "devices/DeviceRunInfo.h"
#include "devices/DeviceStatusInfo.h"
#include "editors/source/DebugEditorCustom.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelFrames.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/UiServices.h"
#include "ui/main/AppHandlers.h"
#include "ui/main/CommandAvailability.h"
#include "ui/main/DevicePanelText.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ExtCtrls.h"

namespace {

constexpr int kCommAddressText = 38382;
constexpr int kProgramStopped = 39683;
constexpr int kProgramRunsAgain = 39689;
constexpr int kDeviceSilent = 39882;
constexpr int kCatalogueProgramRunsAgain = 41303;
constexpr int kNoProgramRefusal = 41301;
constexpr int kDeviceAnswers = 39883;
// Often enough that a stop comes on the bar within a second of going on
// line, seldom enough that a device operation's end is met soon.
constexpr unsigned kStatusWatchStepMs = 200;
constexpr unsigned kNoFirmwareVersion = 0xFFFF;
constexpr int kFireStepMs = 200;
// Each check is a connection the server logs: seldom enough not to fill its
// log, often enough that a lost server is said within seconds.
constexpr unsigned kOnLineCheckMs = 2000;

AnsiString WithNumber(AnsiString text, int number) {
  const auto at = text.find("%d");
  if (at != AnsiString::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

// Asked for by a script's delayed fire: a script's command.
void EnqueueScriptedOnMainQueue(int command) {
  TCommandRequest request;
  request.Scripted = true;
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->EnqueueCommand(command, "", std::move(request));
}

void PostOnMainQueue(int command) {
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(command, "");
}

}  // namespace

// The mode is the action's check, which the menu shows; the code editors show
// live values under the mouse, and an open watch page reads, only while it is
// on.
void TAppHandlers::SetDebuggerMode(bool on) {
  TAppActionRegistry* actions = GetAppActionRegistry();
  if (on) actions->SetEnabled(cmd_ids::MaDebuggerMode, true);
  actions->SetChecked(cmd_ids::MaDebuggerMode, on);
  SetDebugEditorsMode(on);
  if (auto* watches = dynamic_cast<TPnDataVisualizer*>(FindInfoPage(1103, 0))) watches->SetDebuggerMode(on);
}

void TAppHandlers::MarkWatchedValues() {
  const bool stale = FDeviceSilent || !FProgramStopText.empty() || !FOtherProgramText.empty();
  if (auto* watches = dynamic_cast<TPnDataVisualizer*>(FindInfoPage(1103, 0)))
    if (IDataVisualizerFrame* frame = watches->Frame()) frame->MarkValuesStale(stale);
}

void TAppHandlers::NoteProgramGate(int refusal) {
  if (refusal != 0) {
    const AnsiString text = GetMessageText(refusal);
    if (text != FOtherProgramText) FOtherProgramSaid = false;
    FOtherProgramText = text;
    FProgramRefusal = refusal;
    // Said once for each program that comes: the reads tell it every second.
    // The window's own download empties the device on its way, which is no
    // news; what runs after it is told afresh once the download is through.
    if (!FDownloading && !FOtherProgramSaid) {
      AppItemServices().ReportText(text, true);
      FOtherProgramSaid = true;
      // A stop of the watched program said before is over once this is
      // said: the watched one's return is told in the gate's words, not by
      // a second "runs again". Unsaid, as under the window's own download,
      // the stop's return is still due.
      FStopSaid = false;
    }
  } else if (!FOtherProgramText.empty()) {
    FOtherProgramText.clear();
    FProgramRefusal = 0;
    // Without a catalogue (another project opened since) no program is read
    // "again"; nor is one whose going was never said.
    const TRunningProgram& running = LastRunningProgram();
    if (FOtherProgramSaid && CatalogueReadsByProgram())
      AppItemServices().ReportText(
          MessageTextWith(kCatalogueProgramRunsAgain, {ProgramText(running.Id, running.Crc)}), true);
    FOtherProgramSaid = false;
  }
  MarkWatchedValues();
  PostMessage(Handle(), WM_DEVICE_INFO_CHANGED, 0, 0);
}

void TAppHandlers::NoteDeviceRunState(std::int32_t condition, std::uint32_t stateWord) {
  if (condition < 0) {
    if (!FDeviceSilent) AppItemServices().ReportText(GetMessageText(kDeviceSilent), true);
    FDeviceSilent = true;
    ShowServerSilent(true);
    MarkWatchedValues();
    PostMessage(Handle(), WM_DEVICE_INFO_CHANGED, 0, 0);
    return;
  }
  if (FDeviceSilent) AppItemServices().ReportText(GetMessageText(kDeviceAnswers), true);
  FDeviceSilent = false;
  ShowServerSilent(false);
  const bool stopped = condition == 0 || condition == 1;
  const bool wasStopped = !FProgramStopText.empty();
  if (stopped) {
    const MessageId why = (stateWord & 0x100u) != 0 ? kStopByWatchdog
                          : (stateWord & 0x200u) != 0 ? kStopByFault
                          : condition == 0            ? kStopNoProgram
                                                      : kStopByCommand;
    // The device's own words name the task, the POU and the line where it
    // knows them.
    const AnsiString& words = DeviceStopWords();
    FProgramStopText = (why == kStopByWatchdog || why == kStopByFault) && !words.empty() ? words : GetMessageText(why);
    // The download stops the program itself; the bar shows it all the same.
    // Nor is the stop of a program the watch does not read news: the gate
    // said what runs, or that nothing does.
    if (!wasStopped && !FDownloading && FOtherProgramText.empty()) {
      AppItemServices().ReportText(MessageTextWith(kProgramStopped, {FProgramStopText}), true);
      FStopSaid = true;
    }
  } else {
    FProgramStopText.clear();
    // Another program that starts is no return of the one watched: that
    // was said as another program.
    if (wasStopped && FStopSaid && FOtherProgramText.empty())
      AppItemServices().ReportText(GetMessageText(kProgramRunsAgain), true);
    FStopSaid = false;
  }
  MarkWatchedValues();
  PostMessage(Handle(), WM_DEVICE_INFO_CHANGED, 0, 0);
}

void TAppHandlers::FollowDeviceStatus(bool linked) {
  if (!GetAppInfo()->GuiMode) return;
  linked = linked && GetProjectFileManager()->ProjectOpen;
  FDeviceLinked = linked;
  if (!linked) {
    FStatusWatchRefused = false;
    FDeviceSilent = false;
    ShowServerSilent(false);
  }
  const TVarsInspector* inspector = ExistingVarsInspector();
  const bool watching = inspector && inspector->WatchesStatus();
  if (watching == (linked && !FStatusWatchRefused)) return;
  if (!FStatusWatchStep) {
    FStatusWatchStep = new TTimer(this);
    FStatusWatchStep->SetInterval(kStatusWatchStepMs);
    FStatusWatchStep->OnTimer = [this](TObject*) { StepDeviceStatusWatch(); };
  }
  FStatusWatchStep->SetEnabled(true);
}

void TAppHandlers::StepDeviceStatusWatch() {
  // A device operation runs its own waits: the next tick comes after it.
  if (FStatusWatchStepping || FBusyCount > 0) return;
  FStatusWatchStep->SetEnabled(false);
  FStatusWatchStepping = true;
  if (FDeviceLinked && !FStatusWatchRefused) {
    if (GetVarsInspector()->SetStatusWatch(true) != 0) FStatusWatchRefused = true;
  } else if (TVarsInspector* inspector = ExistingVarsInspector()) {
    inspector->SetStatusWatch(false);
  }
  FStatusWatchStepping = false;
  // The device may have gone or come back while the connection was made.
  PostMessage(Handle(), WM_DEVICE_INFO_CHANGED, 0, 0);
}

int FireCommandDelayMs(int delayMs) {
  if (delayMs <= 0) return 0;
  return (delayMs + kFireStepMs - 1) / kFireStepMs * kFireStepMs;
}

void TAppHandlers::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_PLAY_SOUND: {
      // A script's sound request: the name comes as a token, so that a
      // script posting this message with its own integers plays nothing and
      // frees nothing; 0 stops the sound. The viewers still see the message.
      std::unique_ptr<TPayload> name(payload_tokens::Take(TokenFromParam(Message.LParam), pkSoundFileName));
      if (Message.LParam == 0) UiServices().PlaySoundFile("");
      else if (name) UiServices().PlaySoundFile(static_cast<TTextPayload*>(name.get())->Text);
      TCommHandlers::WndProc(Message);
      return;
    }
    case WM_RUN_STATE:
      if (Message.WParam == 1 || Message.WParam == 2) {
        const bool downloading = Message.WParam == 1 && Message.LParam == kRunStateDownloading;
        if (downloading != FDownloading) {
          FDownloading = downloading;
          // What runs after the window's own download is told as the next
          // status read finds it, changed or not.
          if (!downloading)
            if (TVarsInspector* inspector = ExistingVarsInspector()) inspector->RetellProgram();
          // Now: the download holds the thread, and a post would be read
          // only between its waits.
          SendMessage(Handle(), WM_DEVICE_INFO_CHANGED, 0, 0);
        }
      }
      TCommHandlers::WndProc(Message);
      return;
    case WM_DEVICE_INFO_CHANGED: {
      AnsiString panel1;
      AnsiString panel2 = "OFFLINE";
      int address = 0;
      if (GetTransportPool()->GetSelectedServerIndex(address) == 0)
        panel1 = WithNumber(GetMessageText(kCommAddressText), address);
      int error = 0;
      TDeviceRunInfo* info = GetDeviceRunInfo(error);
      const bool known = info && error == 0;
      // The device read at the last connection is still the build's target,
      // but while the link is down its captions and status say they are old.
      // On line through the window's own server link or through any device
      // connection that stands (a command's, the watch's, a script's).
      // Between commands, whose connections close as they end, the server
      // the last one reached stands for the device until it is lost.
      TCommResourceManager* manager = GetCommResourceManager();
      const bool standing = ServerConnected() || manager->AnyConnected();
      const bool linked = known && (standing || manager->ServerOnLine());
      FollowDeviceStatus(linked);
      const bool online = linked && !FDeviceSilent;
      const bool check = !standing && manager->ServerOnLine();
      if (check && !FOnLineCheck) {
        FOnLineCheck = new TTimer(this);
        FOnLineCheck->SetInterval(kOnLineCheckMs);
        FOnLineCheck->OnTimer = [](TObject*) { GetCommResourceManager()->CheckOnLineServer(); };
      }
      if (FOnLineCheck) FOnLineCheck->SetEnabled(check);
      ShowDeviceLink(online);
      if (known)
        if (auto* status = dynamic_cast<TCustomDeviceStatusInfo*>(info->FindDescendantOfType(kDeviceStatusInfoType)))
          status->SetStale(!online);
      if (known) {
        const DeviceRunData& d = info->Data;
        panel1 = d.familyName + " [" + std::to_string(static_cast<std::uint16_t>(d.deviceAddress)) + "]";
        const bool loader = d.bootloaderActive != 0;
        const AnsiString first = loader ? "LOADER:" + d.firmwareTypeText : d.firmwareTypeText;
        AnsiString second = "N.D.";
        if (loader)
          second = d.bootloaderVersionText;
        else if (d.firmwareVersion != kNoFirmwareVersion)
          second = d.firmwareVersionText;
        panel2 = first + " [" + second + "]";
        // A download stops the program for itself, so it is said over the
        // stop; a stop is said over the reads, which go on all the same.
        using S = TDevicePanelState;
        if (!online) panel2 = DevicePanelText(S::Offline, panel2);
        else if (FDownloading) panel2 = DevicePanelText(S::Downloading, panel2);
        // A device with no program is stopped, not running another one.
        else if (FProgramRefusal == kNoProgramRefusal)
          panel2 = DevicePanelText(S::Stopped, panel2, GetMessageText(kStopNoProgram));
        else if (!FOtherProgramText.empty()) panel2 = DevicePanelText(S::OtherProgram, panel2);
        else if (!FProgramStopText.empty()) panel2 = DevicePanelText(S::Stopped, panel2, FProgramStopText);
        else if (TDataInspComm::AnyReading()) panel2 = DevicePanelText(S::Reading, panel2);
      }
      SetFooterText(1, panel1);
      SetFooterText(2, panel2);
      return;
    }
    case WM_SELECT_ITEM_FIELD: {
      auto* text = static_cast<TTextPayload*>(
          payload_tokens::Borrow(TokenFromParam(Message.WParam), pkSelectFieldText));
      if (!text || !FindItemById(static_cast<ItemId>(Message.LParam))) return;
      int key = 0;
      TWorkViewer* viewer = GetWorkViewer();
      if (!viewer || !viewer->FindPageOfItem(static_cast<int>(Message.LParam), key)) return;
      // The variable grids and the data-type editor take the field here once
      // pages host them; until then no page has a frame to focus.
      return;
    }
    case WM_GOTO_CODE_POSITION: {
      auto* position = static_cast<TCodePositionPayload*>(
          payload_tokens::Borrow(TokenFromParam(Message.WParam), pkCodePosition));
      if (!position) return;
      int key = 0;
      TWorkViewer* viewer = GetWorkViewer();
      const auto itemId = static_cast<ItemId>(Message.LParam);
      if (!viewer || !viewer->FindPageOfItem(itemId, key)) return;
      if (position->Page != 0) return;
      AppItemServices().SelectCodePage(key, itemId);
      AppItemServices().GoToPagePosition(key, itemId, position->Line, position->Column);
      return;
    }
    case WM_FIRE_COMMAND: {
      const int command = static_cast<int>(Message.WParam);
      const int wait = FireCommandDelayMs(static_cast<int>(Message.LParam));
      // A timer rather than a wait loop: messages that arrive meanwhile run in
      // their own turn, not nested inside this handler; the window's, which
      // goes with it.
      if (wait == 0)
        EnqueueScriptedOnMainQueue(command);
      else
        RunDelayedAction(wait, [command] { EnqueueScriptedOnMainQueue(command); });
      return;
    }
    case WM_BUILD_DONE:
      return;
    case WM_APP_LOADED: {
      // The on-line reads go by the snapshot of what the device now runs, so
      // that a build meanwhile cannot change them; without a code file there
      // is nothing to read by. The download wrote it of the bytes it sent.
      if (!HasSentImage() && !BackupAppCodeFile("K")) return;
      if (const int check = CheckAppAgainstDevice(GetAppCodeFileName("K")); check != 0) {
        // Nothing is read by what was sent: the next catalogue is the build's.
        TakeSentImage();
        GetAppSupport()->ReportMessage(check, 1);
        return;
      }
      // The download left the debugger: it comes back when the resource was
      // left in it.
      TAppSupport* support = GetAppSupport();
      if (auto* configuration = dynamic_cast<TCustomIECConfiguration*>(support->GetConfiguration()))
        if (auto* resource = dynamic_cast<TCustomIECResource*>(support->SetCurrentResource(configuration->Data.CurrentResource));
            resource && resource->DebugModeState == 1)
          SetDebuggerMode(true);
      PostOnMainQueue(cmd_ids::MaUpdateDebugInfo);
      return;
    }
    case WM_OPEN_MESSAGE_ITEM: {
      auto* record = static_cast<TMessageItemPayload*>(
          payload_tokens::Borrow(TokenFromParam(Message.LParam), pkMessageItemEvent));
      if (record) DispatchItemEvent(record->Event);
      return;
    }
    case WM_OPEN_PAGE_EDITOR: {
      int key = 0;
      TWorkViewer* viewer = GetWorkViewer();
      const auto itemId = static_cast<ItemId>(Message.LParam);
      if (!viewer || !viewer->FindPageOfItem(itemId, key)) return;
      if (Message.WParam == 0) AppItemServices().ReopenPageEditors(key, itemId);
      return;
    }
    case WM_SET_DEBUGGER_MODE:
      SetDebuggerMode(Message.WParam != 0);
      return;
    case WM_RECONNECT:
      PostOnMainQueue(cmd_ids::MaReconnect);
      return;
    default:
      TCommHandlers::WndProc(Message);
  }
}
