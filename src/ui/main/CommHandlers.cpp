#include "ui/main/CommHandlers.h"

#include "comm/device/VarsInspector.h"

#include "comm/config/CommRecords.h"
#include "comm/config/CommServer.h"
#include "comm/link/CliServices.h"
#include "comm/link/RpcServices.h"
#include "comm/link/RtwCustom.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/LinkUsers.h"
#include "comm/link/RtwServices.h"
#include "comm/link/MonitorClientCalls.h"
#include "comm/link/ServedCalls.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/AppInfo.h"
#include "core/CommandQueue.h"
#include "core/DebugEventLogger.h"
#include "core/InstallKeys.h"
#include "core/InstalledPrograms.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "ui/main/EnvironmentContext.h"
#include "ui/main/ProjectViewer.h"
#include "sys/Messages.h"
#include "ui/framework/RegistrySelector.h"
#include "ui/framework/StateIndicator.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"
#include "transport/core/SocketStatus.h"
#include "ui/main/CommandLineSwitches.h"
#include "vcl/ExtCtrls.h"

#include <chrono>
#include <cstdio>

namespace {
constexpr MessageId kNotProcessed = 20004;
// How long the end waits for a script's client call to leave the link: each
// such call sees the stop, and the end has cut its requests' waits.
constexpr int kLinkUsersLeaveMs = 2000;
constexpr MessageId kCommandInProgress = 20009;
constexpr MessageId kSocketClosed = 20056;
constexpr MessageId kNoKeyList = 15351;
constexpr MessageId kPackageMissing = 15011;
constexpr MessageId kLinkStartTimedOut = 38676;
constexpr int kProgramStartWaitMs = 4000;
constexpr int kLinkStartMarginMs = 2000;
constexpr const char* kServerWindowClass = "TZEL_RTW";
constexpr UINT kCloseRemotePages = 52190;

enum : unsigned { kGray = 2, kGreen = 3, kRed = 4, kYellow = 5 };

void ShowState(TStateIndicator* indicator, unsigned picture) {
  if (indicator) indicator->SetState(picture);
}

AnsiString Format(const char* pattern, const AnsiString& a, const AnsiString& b) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, a.c_str(), b.c_str());
  return line;
}

TServerTransport* LinkClient(int clientIndex) {
  return clientIndex >= 0 && clientIndex < ServerTransportClientCount ? GetServerTransportManager()->GetClient(clientIndex)
                                                                      : nullptr;
}
}  // namespace

TCommHandlers::TCommHandlers(TComponent* AOwner) : TModelHandlers(AOwner) {
  // A window's link is open to its scripts' clients until its own end lets
  // the link go (a process that makes a window again, as tests do, starts
  // it anew).
  ReopenLinkForUse();
  FPendingSweep = new TTimer(this);
  FPendingSweep->SetInterval(1000);
  FPendingSweep->OnTimer = [](TObject*) {
    if (TRtwCustom::PendingCount() > 0) TRtwCustom::ExpirePendingCommands();
  };
}

int TCommHandlers::ContinueStartup() {
  // Among several installed server programs the user chooses the one started.
  SetServerKeySelector(&SelectRegistryKey);
  LayOutEnvironmentServers();
  {
    SendMessage(Handle(), WM_COMM_START, 0, 0);
    // A library that never finishes opening must not hold the start-up: the
    // wait ends with the server's own time-out and a margin.
    std::int32_t error = 0;
    TCommServer* server = GetTransportPool()->GetSelectedServer(error);
    const int limit = (server ? static_cast<int>(server->Record().timeout) : 0) + kLinkStartMarginMs;
    if (!WaitForServerLink(limit)) {
      LogLine(GetMessageText(kLinkStartTimedOut), lcAll);
      ShowState(ServerLinkIndicator, kRed);
      if (ServerLinkIndicator) ServerLinkIndicator->SetHint(GetMessageText(kLinkStartTimedOut));
    }
  }
  FListenServer.Start(EnvironmentPreferences(), Handle(), FDebugLog);
  RefreshCommPanels();
  return TModelHandlers::ContinueStartup();
}

int TCommHandlers::RunShutdownHook() {
  // Device work still queued (the reconnect a finished upload asks for, say)
  // would run in the last message rounds, on the link freed below.
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->Close();
  FListenServer.Stop();
  // The watches read through the link: their connection closes first.
  if (TVarsInspector* inspector = ExistingVarsInspector()) inspector->SetActive(false);
  // The link's objects post to this window: they go before it does. A
  // script's client may still be inside a call on its own thread (a script
  // the end went on without): then nothing of the link is freed beneath it,
  // and the process's exit takes it all.
  if (BeginLinkRelease(kLinkUsersLeaveMs)) {
    CloseServerLink();
    FreeTransportPool();
    ReleaseCommResourceManager();
  }
  EndLinkRelease();
  SetServerKeySelector(nullptr);
  KeepServerProgramKey(AnsiString());
  return TModelHandlers::RunShutdownHook();
}

bool TCommHandlers::IsServerLinkOpening() const { return GetTransportPool()->Opening(); }

bool TCommHandlers::WaitForServerLink(int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (IsServerLinkOpening()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    PumpMessages();
  }
  return true;
}

MessageId TCommHandlers::StartServerLink() {
  TAppProfileModel* prefs = EnvironmentPreferences();
  MessageId error = 0;
  const AnsiString stored = prefs ? prefs->settings.server_registry_entry : AnsiString();
  // A stored key whose program went away is chosen again.
  KeepServerProgramKey(stored);
  int found = 0;
  AnsiString key = FindServerProgramKey(found);
  error = found;
  if (error == 0) error = CheckRegisteredApplication(HKEY_LOCAL_MACHINE, key);
  // No server program installed is no fault: the link may reach another computer's.
  if (error == kPackageMissing || error == kNoKeyList) {
    error = 0;
    // The package's name was set for a report that is not made.
    SetMessageParam(0, AnsiString());
  }
  if (error != 0) key.clear();
  // What the user chose in the window is kept for the later runs, hidden
  // ones included; what a hidden run took by itself is no one's choice.
  if (prefs && GetAppInfo()->GuiMode && key != stored) {
    prefs->settings.server_registry_entry = key;
    if (const MessageId saved = SaveEnvironmentContextFile()) LogLine(GetMessageText(saved), lcErrors);
  }
  if (error == 0) error = OpenServerLink();
  error = OnServerLinkOpened(error);
  if (error == 0 && GetAppInfo()->MonitorAllowed) {
    TCliServices* client = GetTransportPool()->ClientServices();
    static TMonitorClientContext context;
    context.Window = Handle();
    context.WindowShown = GetAppInfo()->GuiMode;
    client->RegisterHandler("processMonitorCommand_",
                            RemoteCommandHandler::Function(
                                [](void* c, TRemoteCommands& r) {
                                  return CliProcessMonitorCommand(*static_cast<TMonitorClientContext*>(c), r);
                                },
                                &context));
    client->RegisterHandler("reportLoadedProject_",
                            RemoteCommandHandler::Function(
                                [](void* c, TRemoteCommands& r) {
                                  return CliReportLoadedProject(*static_cast<TMonitorClientContext*>(c), r);
                                },
                                &context));
    if (GetAppInfo()->MonitorState && prefs && prefs->settings.server_auto_connect)
      PostMessage(Handle(), WM_SERVER_LINK, 1, 0);
  }
  return error;
}

void TCommHandlers::ProjectSaved() {
  FListenServer.BroadcastSaved();
  TModelHandlers::ProjectSaved();
}

void TCommHandlers::ItemFieldChanged(std::int32_t itemId, const AnsiString& notice) {
  // Monitors refuse any other item's field: its change is not sent.
  if (TServedCalls::IsProjectItem(itemId)) FListenServer.BroadcastFieldChange(itemId, notice);
  if (!GetAppInfo()->MonitorState) return;
  TCliServices* client = GetTransportPool()->ClientServices();
  if (!client) return;
  if (const MessageId error = client->NotifyItemFieldChange(itemId, notice.c_str()); error != 0)
    ShowMessageById(error);
}

MessageId TCommHandlers::OpenServerLink() {
  TZelTransportPool* pool = GetTransportPool();
  const MessageId error = pool->Open();
  if (error != 0) return error;
  TCliServices* client = pool->ClientServices();
  // The transport reports on this window's thread (51554), so these run here.
  client->OnStateChange = [this](int index, std::int32_t state) { OnSocketStatus(index, state); };
  client->OnConnectionLost = [this](int index) { OnConnectionLost(index); };
  client->OnConnectionError = [this](int index) { OnConnectionLost(index); };
  client->OnMessage = [this](int index, PoolMessage* message) { OnServerMessage(index, message); };
  // The handshake's answer comes as 51555.
  client->OnServerReady = nullptr;
  return 0;
}

MessageId TCommHandlers::OnServerLinkOpened(MessageId error) {
  // A program without a configured server still starts; the log says why.
  if (error != 0) LogLine("Server link not opened: " + GetMessageText(error), lcErrors);
  return error;
}

MessageId TCommHandlers::OnServerLinkClosed(MessageId error) {
  if (error != 0) LogLine("Server link not closed: " + GetMessageText(error), lcErrors);
  return error;
}

MessageId TCommHandlers::CloseServerLink() {
  delete FReconnectTimer;
  FReconnectTimer = nullptr;
  return GetTransportPool()->Close();
}

MessageId TCommHandlers::ConnectServerLink(bool connect) {
  TCliServices* client = GetTransportPool()->ClientServices();
  if (!client) return 0;
  if (!connect) {
    MessageId error = client->Disconnect();
    if (error == kSocketClosed) error = 0;
    if (GetAppInfo()->MonitorAllowed && error == 0) CloseRemotePages();
    ShowState(SocketIndicator, kGray);
    return error;
  }
  ShowState(SocketIndicator, kYellow);
  // The attempt is made now: the timer that asked for it has done its part.
  if (FReconnectTimer) FReconnectTimer->SetEnabled(false);
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  if (!server) return error;
  return client->Connect(&server->Record());
}

void TCommHandlers::HandleServerReady(std::int32_t error, int clientIndex) {
  auto* services = dynamic_cast<TRpcServices*>(LinkClient(clientIndex));
  // Only the window's own link answers here; a device connection's report is its own.
  if (!services || services != GetTransportPool()->ClientServices()) return;
  MessageId code = error;
  if (code == 0) OnServerReady(services->ReadyParam1(), services->ReadyParam2(), code);
  if (code == 0) {
    // A served environment answers a monitor only once it has logged in: the
    // registration waits for the handshake, not for the socket.
    if (GetAppInfo()->MonitorState) PostMessage(Handle(), WM_LISTEN_EVENT, 0, 0);
    return;
  }
  const ServerRecord& server = services->Server();
  char line[512];
  std::snprintf(line, sizeof line, "Connection to server %s:%d -> %s", server.ipHost.Get().c_str(),
                static_cast<int>(server.port), GetMessageText(code).c_str());
  LogLine(line, lcAll);
  PostMessage(Handle(), WM_SERVER_LINK, 0, 0);
}

MessageId TCommHandlers::HandleRemoteCommand(LPARAM token) {
  std::unique_ptr<TRemoteCommandPayload> request(
      static_cast<TRemoteCommandPayload*>(payload_tokens::Take(TokenFromParam(token), pkRemoteCommand)));
  if (!request || !request->Message) return 0;
  // The served calls check every caller (login, folders): a call that names no
  // logged-in connection is refused there, never run here unchecked.
  MessageId error = kNotProcessed;
  if (TServedCalls* served = FListenServer.Served()) error = served->Serve(request->Message, 0, 0);
  if (error != 0 && FDebugLog && FDebugLog->IsEnabled(lcErrors))
    LogLine("WMS_REMOTE_COMMAND error = " + GetMessageText(error), lcErrors);
  // Whatever became of the call, its message belongs to its pool again.
  if (request->Pool && request->Message->state != MessageState::Free) request->Pool->FreeMessage(request->Message);
  return error;
}

void TCommHandlers::NoteServerConnected(bool connected) {
  if (connected == FServerConnected) return;
  FServerConnected = connected;
  PostMessage(Handle(), WM_DEVICE_INFO_CHANGED, 0, 0);
}

void TCommHandlers::OnSocketStatus(int clientIndex, std::int32_t status) {
  NoteServerConnected(status == 7);
  switch (status) {
    case 0:
      OnServerDisconnected(clientIndex);
      if (GetAppInfo()->MonitorAllowed) CloseRemotePages();
      ShowState(SocketIndicator, kYellow);
      break;
    case 2:
      ShowState(SocketIndicator, kRed);
      break;
    case 4:
      ShowState(SocketIndicator, kYellow);
      break;
    case 7:
      OnServerConnected(clientIndex);
      ShowState(SocketIndicator, kGreen);
      break;
    default:
      ShowState(SocketIndicator, kGray);
      break;
  }
  if (status != 7) {
    ShowState(ServerStateIndicator, kGray);
    ShowState(ServerLinkIndicator, kGray);
  }
  AnsiString text;
  SocketStatusText(status, text);
  if (SocketIndicator) SocketIndicator->SetHint(text);
  AfterSocketStatus(clientIndex, status);
  if (FDebugLog && FDebugLog->IsEnabled(lcEvents))
    if (TServerTransport* client = LinkClient(clientIndex))
      LogLine(Format("Server: %s, state: %s", client->Server().serverName.Get(), text), lcAll);
}

void TCommHandlers::OnConnectionLost(int clientIndex) {
  NoteServerConnected(false);
  ShowState(SocketIndicator, kRed);
  TServerTransport* client = LinkClient(clientIndex);
  if (!client) return;
  const ServerRecord& server = client->Server();
  char line[320];
  std::snprintf(line, sizeof line, "Connection to server %s [%s:%d] lost", server.serverName.Get().c_str(),
                server.ipHost.Get().c_str(), static_cast<int>(server.port));
  LogLine(line, lcAll);
  TAppProfileModel* prefs = EnvironmentPreferences();
  if (prefs && prefs->settings.server_auto_connect) {
    // One timer, restarted: a second loss must not add a second stream of attempts.
    if (!FReconnectTimer) {
      FReconnectTimer = new TTimer(this);
      FReconnectTimer->OnTimer = [this](TObject*) { OnReconnectTimer(); };
    }
    FReconnectTimer->SetEnabled(false);
    const int reopen = static_cast<int>(server.reopenTime);
    FReconnectTimer->SetInterval(static_cast<unsigned>(reopen > 0 ? reopen : 1000));
    FReconnectTimer->SetEnabled(true);
  }
  AfterConnectionLost(clientIndex);
  if (GetAppInfo()->MonitorState) CloseRemotePages();
}

void TCommHandlers::OnReconnectTimer() {
  PostMessage(Handle(), WM_SERVER_LINK, 1, 0);
  LogLine("Trying connection to remote server.", lcAll);
}

void TCommHandlers::OnServerMessage(int clientIndex, PoolMessage* message) { LogServerMessage(clientIndex, message); }

void TCommHandlers::LogServerMessage(int, PoolMessage* message) {
  if (!message || !FDebugLog) return;
  AnsiString text;
  CommandPackToText(*AsCommandPack(message->Payload()), text);
  LogLine(text, lcAll);
}

MessageId TCommHandlers::StartServerProgram(const AnsiString& registryKey, const AnsiString& arguments) {
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  if (!server) return error;
  if (!IsLocalServer(server->Record().ipHost.Get())) return 0;
  return RunInstalledProgram(registryKey, kServerWindowClass, arguments, kProgramStartWaitMs);
}

bool TCommHandlers::IsLocalServer(const AnsiString& host) {
  const std::uint32_t address = ResolveHostAddress(host);
  if (address == 0) return false;
  if (address == 0x7F000001) return true;
  AnsiString name;
  std::uint32_t own = 0;
  return GetLocalHostAddress(name, own) == 0 && own == address;
}

MessageId TCommHandlers::ReloadRemoteItems(const std::vector<AnsiString>& paths) {
  TLoadedItems& loaded = LoadedItems();
  for (const AnsiString& path : paths) {
    for (ItemId id : loaded.RootIds()) {
      TCustomXItem* root = FindItemById(id);
      if (!root || root->Name != path) continue;
      loaded.RemoveType(root->TypeId);
      delete root;
      break;
    }
  }
  MessageId result = 0;
  // The server's answers arrive later; a path that names no loaded root is
  // asked for all the same, so the other side decides what exists.
  if (TCliServices* client = GetTransportPool()->ClientServices())
    for (const AnsiString& path : paths) result = client->GetRemoteItemByPath(path, 0, 3);
  if (TProjectViewer* viewer = GetProjectViewer())
    PostMessage(viewer->Handle(), WM_PROJECT_STATE, kProjectPhaseOpened, 0);
  return result;
}

MessageId TCommHandlers::CloseRemotePages() {
  SendMessage(Handle(), kCloseRemotePages, 0, 0);
  PumpMessages();
  return 0;
}

void TCommHandlers::LogLine(const AnsiString& line, std::uint32_t category) {
  if (FDebugLog) FDebugLog->LogString(line, category);
}

MessageId TCommHandlers::ProcessCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart) {
  return ProcessCommCommandLine(args, closeAfterStart, FDebugLog, FCommandLineCommands, &FCommandLineFailure);
}

void TCommHandlers::LogOnce(UINT msg, const char* what) {
  if (!FLogged.insert(msg).second || !FDebugLog) return;
  FDebugLog->LogString(AnsiString(what) + " (message " + std::to_string(msg) + ")", lcErrors);
}

void TCommHandlers::RefreshCommPanels() {
  // Each panel names the first missing link of its own chain, so a driver
  // whose channel id names nothing of its own says so instead of showing the
  // server as if the link were complete.
  TCommResourceManager* links = GetCommResourceManager();
  SetFooterText(3, links->GetServerText());
  SetFooterText(4, links->GetDriverText());
}

void TCommHandlers::ShowIndicatorState(UINT msg, WPARAM wParam, LPARAM lParam) {
  auto show = [](TStateIndicator* indicator, unsigned picture, const AnsiString& hint) {
    if (!indicator) return;
    indicator->SetState(picture);
    indicator->SetHint(hint);
  };
  switch (msg) {
    case WM_SERVER_LINK_INDICATOR:
      show(ServerStateIndicator, 3, GetMessageText(26221));
      break;
    case WM_SERVER_STATE_INDICATOR:
      // A command's connection that closes or connects again says nothing
      // of the server while another connection to it stands (the watch's,
      // the status record's); its failure is still shown.
      if (lParam != 3 && GetCommResourceManager()->AnyConnected()) break;
      switch (lParam) {
        case 0: show(ServerStateIndicator, 2, GetMessageText(26210)); break;
        case 1: show(ServerStateIndicator, 5, GetMessageText(26211)); break;
        case 2: show(ServerStateIndicator, 6, GetMessageText(26212)); break;
        // The command that met the failure reports it after this hint: the
        // hint leaves it the names the failure's text holds.
        case 3: show(ServerStateIndicator, 4, wParam ? PeekMessageText(static_cast<MessageId>(wParam)) : AnsiString()); break;
        default: break;
      }
      // No device is on line through a server that is gone: the device's
      // lamp follows the last connection that stood, which no device report
      // will end once the server itself has.
      if (!GetCommResourceManager()->AnyConnected()) ShowDeviceLink(false);
      break;
    case WM_SOCKET_INDICATOR:
      show(ServerLinkIndicator, 3, GetMessageText(26204));
      break;
    case WM_INDICATOR_566:
      switch (lParam) {
        case 0: show(ServerLinkIndicator, 2, GetMessageText(26200)); break;
        case 1: show(ServerLinkIndicator, 5, GetMessageText(26202)); break;
        case 2: show(ServerLinkIndicator, 5, GetMessageText(26203)); break;
        case 4: show(ServerLinkIndicator, 4, GetMessageText(26201)); break;
        default: break;
      }
      break;
    default:
      break;
  }
}

void TCommHandlers::ShowDeviceLink(bool known) {
  if (!ServerLinkIndicator) return;
  if (known) {
    ServerLinkIndicator->SetState(kGreen);
    ServerLinkIndicator->SetHint(GetMessageText(26204));
  } else if (ServerLinkIndicator->State() == kGreen) {
    ServerLinkIndicator->SetState(kGray);
    ServerLinkIndicator->SetHint(GetMessageText(26202));
  }
}

void TCommHandlers::ShowServerSilent(bool silent) {
  if (!ServerStateIndicator || silent == FServerLampSilent) return;
  // Only what the silence made red turns green again: a state the server
  // reported meanwhile stays.
  const unsigned from = silent ? kGreen : kRed;
  FServerLampSilent = silent;
  if (ServerStateIndicator->State() != from) return;
  ServerStateIndicator->SetState(silent ? kRed : kGreen);
  ServerStateIndicator->SetHint(GetMessageText(silent ? 26201 : 26221));
}

void TCommHandlers::WndProc(TMessage& Message) {
  if (FListenServer.HandleMessage(Message.Msg, Message.WParam, Message.LParam)) return;
  switch (Message.Msg) {
    case WM_COMM_START:
      StartServerLink();
      return;
    case WM_TRANSPORT_POOL_CLOSE:
      OnServerLinkClosed(CloseServerLink());
      return;
    case WM_SERVER_LINK: {
      const MessageId error = ConnectServerLink(Message.WParam != 0);
      if (error != 0 && error != kCommandInProgress) {
        LogLine("Server link: " + GetMessageText(error), lcErrors);
        // Asked for by the user; a retry of the timer only logs.
        if (Message.LParam == 0 && !(FReconnectTimer && FReconnectTimer->Enabled())) ShowMessageById(error);
      }
      return;
    }
    case WM_SERVER_LINK_FAILED:  // 51557: connect, as 51556 with wParam 1
      SendMessage(Handle(), WM_SERVER_LINK, 1, 0);
      return;
    case WM_SERVER_LINK_STATE:  // 51558: disconnect, as 51556 with wParam 0
      SendMessage(Handle(), WM_SERVER_LINK, 0, 0);
      return;
    case WM_SERVER_READY:
      HandleServerReady(static_cast<std::int32_t>(Message.WParam), static_cast<int>(Message.LParam));
      return;
    case WM_CLIENT_PACK:
      HandleRemoteCommand(Message.LParam);
      return;
    case WM_LISTEN_EVENT: {  // 51462
      // Follows another environment: its preferences, then register and ask for its project.
      TCliServices* client = GetTransportPool()->ClientServices();
      if (!client) return;
      MessageId error = client->GetRemoteItemByPath(ItemTypes().GetDisplayName(kAppProfileType), 0, 3);
      if (error == 0) error = client->ProcessMonitorCommand('M', 0, 0, nullptr);
      if (error == 0) error = client->ProcessMonitorCommand('P', 0, 0, nullptr);
      if (error != 0) ShowMessageById(error);
      return;
    }
    case WM_LISTEN_FAILURE: {  // 51465: wParam packed flag, lParam item id
      TCliServices* client = GetTransportPool()->ClientServices();
      if (!client) return;
      const MessageId error =
          client->SetRemoteItemById(static_cast<std::int32_t>(Message.LParam), Message.WParam != 0 ? 1 : 0, 3);
      if (error != 0) ShowMessageById(error);
      return;
    }
    case WM_MONITOR_NOTICE_374:
      // Announced by a monitor client; nothing here depends on it.
      return;
    case WM_COMM_STATUS_CHANGED:
      RefreshCommPanels();
      return;
    case WM_BUSY_STATE:
      SetBusy(Message.WParam != 0);
      return;
    case WM_SERVER_LINK_INDICATOR:
    case WM_SERVER_STATE_INDICATOR:
    case WM_SOCKET_INDICATOR:
    case WM_INDICATOR_566:
      ShowIndicatorState(Message.Msg, Message.WParam, Message.LParam);
      return;
    case WM_TRANSPORT_MESSAGE:
      // A message for no live client goes back to the library's pool there.
      DispatchTransportMessage(Message.WParam, Message.LParam);
      return;
    case WM_COMM_CLIENT_STATE:
      LogOnce(Message.Msg, "no client and no transport for the message");
      return;
    case WM_SIGNAL_CLIENTS:
    case WM_SERVER_TEXT:
    case WM_SERVER_REQUEST:
    case WM_LISTEN_CONTROL:
    case WM_MONITOR_NOTICE_372:
    case WM_MONITOR_NOTICE_373:
    case WM_CLIENT_CONNECTED:
    case WM_CLIENT_DISCONNECTED:
    case WM_CLIENT_REQUEST:
    case WM_LISTEN_STATE:
      // The listen port's own messages; it is off, or it has served them above.
      LogOnce(Message.Msg, "listen port not active");
      return;
    default:
      TModelHandlers::WndProc(Message);
  }
}
