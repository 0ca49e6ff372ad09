#include "ui/main/CommHandlers.h"

#include "comm/device/VarsInspector.h"

#include "comm/config/CommRecords.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/CliServices.h"
#include "comm/link/RtwCustom.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/TransportPool.h"
#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "ui/main/EnvironmentContext.h"
#include "sys/Messages.h"
#include "ui/framework/RegistrySelector.h"
#include "ui/framework/StateIndicator.h"
#include "ui/main/CommandLineSwitches.h"
#include "vcl/ExtCtrls.h"

namespace {
constexpr MessageId kCommandInProgress = 20009;
constexpr MessageId kSocketClosed = 20056;
}  // namespace

TCommHandlers::TCommHandlers(TComponent* AOwner) : TModelHandlers(AOwner) {
  FPendingSweep = new TTimer(this);
  FPendingSweep->SetInterval(1000);
  FPendingSweep->OnTimer = [](TObject*) {
    if (TRtwCustom::PendingCount() > 0) TRtwCustom::ExpirePendingCommands();
  };
}

int TCommHandlers::ContinueStartup() {
  // Among several installed server programs the user chooses the one started.
  SetServerKeySelector(&SelectRegistryKey);
  // The environment gets its default server list once and keeps it in its
  // file; later starts read it from there.
  if (TCustomXItem* profile = FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)))
    if (!profile->FindDescendantOfType(974) && CreateEnvCommServers(profile) == 0) SaveEnvironmentContextFile();
  SendMessage(Handle(), WM_COMM_START, 0, 0);
  FListenServer.Start(EnvironmentPreferences(), Handle(), FDebugLog);
  RefreshCommPanels();
  return TModelHandlers::ContinueStartup();
}

int TCommHandlers::RunShutdownHook() {
  FListenServer.Stop();
  // The watches read through the link: their connection closes first.
  if (TVarsInspector* inspector = ExistingVarsInspector()) inspector->SetActive(false);
  // The link's objects post to this window: they go before it does.
  CloseServerLink();
  FreeTransportPool();
  ReleaseCommResourceManager();
  SetServerKeySelector(nullptr);
  return TModelHandlers::RunShutdownHook();
}

MessageId TCommHandlers::OpenServerLink() {
  TZelTransportPool* pool = GetTransportPool();
  const MessageId error = pool->Open();
  if (error != 0) {
    // A program without a configured server still starts; the log says why.
    if (FDebugLog) FDebugLog->LogString("Server link not opened: " + GetMessageText(error), lcErrors);
    return error;
  }
  pool->ClientServices()->OnServerReady = [this](TRpcServices* services, std::int32_t code) {
    if (code == 0 || !FDebugLog) return;
    const ServerRecord& server = services->Server();
    FDebugLog->LogString("Connection to server " + FieldText(server.ipHost) + ":" + std::to_string(server.port) +
                             " -> " + GetMessageText(code),
                         lcErrors);
    PostMessage(Handle(), WM_SERVER_LINK, 0, 0);
  };
  return 0;
}

MessageId TCommHandlers::CloseServerLink() { return GetTransportPool()->Close(); }

MessageId TCommHandlers::ConnectServerLink(bool connect) {
  TCliServices* client = GetTransportPool()->ClientServices();
  if (!client) return 0;
  if (!connect) {
    const MessageId error = client->Disconnect();
    return error == kSocketClosed ? 0 : error;
  }
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  if (!server) return error;
  return client->Connect(&server->Record());
}

MessageId TCommHandlers::ProcessCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart) {
  return ProcessCommCommandLine(args, closeAfterStart, FDebugLog, FCommandLineCommands);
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
      switch (lParam) {
        case 0: show(ServerStateIndicator, 2, GetMessageText(26210)); break;
        case 1: show(ServerStateIndicator, 5, GetMessageText(26211)); break;
        case 2: show(ServerStateIndicator, 6, GetMessageText(26212)); break;
        case 3: show(ServerStateIndicator, 4, wParam ? GetMessageText(static_cast<MessageId>(wParam)) : AnsiString()); break;
        default: break;
      }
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

void TCommHandlers::WndProc(TMessage& Message) {
  if (FListenServer.HandleMessage(Message.Msg, Message.WParam, Message.LParam)) return;
  switch (Message.Msg) {
    case WM_COMM_START:
      OpenServerLink();
      return;
    case WM_TRANSPORT_POOL_CLOSE:
      CloseServerLink();
      return;
    case WM_SERVER_LINK: {
      const MessageId error = ConnectServerLink(Message.WParam != 0);
      if (error != 0 && error != kCommandInProgress && FDebugLog)
        FDebugLog->LogString("Server link: " + GetMessageText(error), lcErrors);
      return;
    }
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
    case WM_CLIENT_PACK:
    case WM_SIGNAL_CLIENTS:
    case WM_SERVER_TEXT:
    case WM_SERVER_REQUEST:
    case WM_LISTEN_CONTROL:
    case WM_MONITOR_NOTICE_372:
    case WM_MONITOR_NOTICE_373:
    case WM_MONITOR_NOTICE_374:
    case WM_CLIENT_CONNECTED:
    case WM_CLIENT_DISCONNECTED:
    case WM_CLIENT_REQUEST:
    case WM_LISTEN_STATE:
    case WM_LISTEN_EVENT:
    case WM_LISTEN_FAILURE:
    case WM_SERVER_READY:
    case WM_SERVER_LINK_FAILED:
    case WM_SERVER_LINK_STATE:
      LogOnce(Message.Msg, "server link not available");
      return;
    default:
      TModelHandlers::WndProc(Message);
  }
}
