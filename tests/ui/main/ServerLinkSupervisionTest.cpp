// The main window's supervision of its own server link: what the indicators
// show for each socket state, the one reconnect timer after lost connections,
// the failed handshake, the remote commands handed to the window, and a
// start-up that does not wait for ever on a link that never opens.
#include "MainWindowSupport.h"

#include <chrono>
#include <functional>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/CliServices.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/InstallKeys.h"
#include "commserver/CommServerTestSupport.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/SocketStatus.h"
#include "transport/library/ZelInterfaces.h"
#include "ui/framework/StateIndicator.h"
#include "ui/main/EnvironmentContext.h"
#include "vcl/ExtCtrls.h"

namespace {

using mainwindowtest::PumpAll;

using mainwindowtest::PumpUntil;

// The window's own operations, reached as the link's events reach them.
class sl_Window : public TfmMain {
 public:
  using TfmMain::TfmMain;
  using TCommHandlers::ConnectServerLink;
  using TCommHandlers::HandleRemoteCommand;
  using TCommHandlers::IsLocalServer;
  using TCommHandlers::StartServerProgram;
  // A library that never finishes opening, for the start-up's bounded wait.
  static inline bool NeverOpens = false;
  bool IsServerLinkOpening() const override { return NeverOpens || TfmMain::IsServerLinkOpening(); }
  MessageId OnServerLinkOpened(MessageId error) override {
    // The selected server's time-out bounds the wait: kept short here.
    std::int32_t e = 0;
    if (NeverOpens)
      if (TCommServer* server = GetTransportPool()->GetSelectedServer(e)) server->Record().timeout = 300;
    return TfmMain::OnServerLinkOpened(error);
  }
};

class ServerLinkSupervisionTest : public mainwindowtest::TMainWindowFixture<sl_Window> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    // All three indicators, the socket's among them.
    GetAppInfo()->Indicators = 7;
    ASSERT_EQ(messages.CreatePool(6, 50, CommandPackSize, "supervision"), 0);
    std::int32_t version = 0;
    ASSERT_EQ(GetServerTransportManager()->Load(GetExeFolder() + DefaultTransportLibrary, WM_TRANSPORT_MESSAGE,
                                                &version),
              0);
    GetTransportManagerInterface()->AttachMessagesManager(&messages);
  }
  void TearDown() override {
    sl_Window::NeverOpens = false;
    // The library's transports leave the test's pool while the window still runs.
    if (form) {
      SendMessage(form->Handle(), WM_TRANSPORT_POOL_CLOSE, 0, 0);
      PumpAll();
    }
    delete form;
    form = nullptr;
    FreeServerTransportManager();
    TMainWindowFixture::TearDown();
  }
  void Start() {
    Create();
    ASSERT_FALSE(form->FStartupFailed);
    ASSERT_TRUE(GetTransportPool()->HasServerLink());
    client = GetTransportPool()->ClientServices();
    // The start-up's own notices are not the link's.
    boxesAtStart = BoxesShown() + boxesAtStart;
  }
  TCommServer* Selected() {
    std::int32_t error = 0;
    return GetTransportPool()->GetSelectedServer(error);
  }
  int BoxesShown() const {
    int n = 0;
    for (const TUiCall& call : ui.Calls()) n += call.Kind == TUiCallKind::MessageBox;
    return n - boxesAtStart;
  }

  TMessagesManager messages;
  TCliServices* client = nullptr;
  int boxesAtStart = 0;
};

TEST_F(ServerLinkSupervisionTest, EachSocketStateShowsItsPictureAndText) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(form->SocketIndicator && form->ServerStateIndicator && form->ServerLinkIndicator);
  struct Row {
    std::int32_t status;
    unsigned socket;
    bool othersGray;
  };
  const Row rows[] = {{0, 5, true}, {2, 4, true}, {4, 5, true}, {7, 3, false},
                      {1, 2, true}, {6, 2, true}, {8, 2, true}, {42, 2, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    form->ServerStateIndicator->SetState(6);
    form->ServerLinkIndicator->SetState(3);
    client->OnStateChange(client->ClientIndex(), row.status);
    EXPECT_EQ(form->SocketIndicator->State(), row.socket);
    EXPECT_EQ(form->ServerStateIndicator->State(), row.othersGray ? 2u : 6u);
    EXPECT_EQ(form->ServerLinkIndicator->State(), row.othersGray ? 2u : 3u);
    AnsiString text;
    SocketStatusText(row.status, text);
    EXPECT_EQ(form->SocketIndicator->Hint(), text);
  }
  AnsiString unknown;
  SocketStatusText(42, unknown);
  EXPECT_EQ(unknown, GetMessageText(26010));
}

TEST_F(ServerLinkSupervisionTest, LostConnectionsShareOneReconnectTimer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TAppProfileModel* prefs = EnvironmentPreferences();
  ASSERT_NE(prefs, nullptr);

  // Without automatic reconnection a loss only turns the socket red.
  prefs->settings.server_auto_connect = 0;
  client->OnConnectionLost(client->ClientIndex());
  EXPECT_EQ(form->SocketIndicator->State(), 4u);
  EXPECT_EQ(form->ReconnectTimer(), nullptr);

  prefs->settings.server_auto_connect = 1;
  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  Selected()->Record().ipHost.Set("127.0.0.1");
  Selected()->Record().port = server.Port();
  Selected()->Record().reopenTime = 60000;
  SendMessage(form->Handle(), WM_SERVER_LINK, 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return form->SocketIndicator->State() == 3u; }));
  client->OnConnectionLost(client->ClientIndex());
  TTimer* timer = form->ReconnectTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 60000u);
  // A connect-failed report of the next attempt restarts the same timer.
  client->OnConnectionError(client->ClientIndex());
  EXPECT_EQ(form->ReconnectTimer(), timer);
  EXPECT_TRUE(timer->Enabled());

  // The attempt the timer asks for stops it until the next loss; closing the link frees it.
  timer->OnTimer(timer);
  PumpAll();
  EXPECT_FALSE(timer->Enabled());
  SendMessage(form->Handle(), WM_TRANSPORT_POOL_CLOSE, 0, 0);
  EXPECT_EQ(form->ReconnectTimer(), nullptr);
  EXPECT_FALSE(GetTransportPool()->HasServerLink());
}

TEST_F(ServerLinkSupervisionTest, ConnectAndDisconnectRequests) {
  ASSERT_NO_FATAL_FAILURE(Start());
  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  Selected()->Record().ipHost.Set("127.0.0.1");
  Selected()->Record().port = server.Port();

  // 51557 connects; the handshake's answer (51555) with no error changes nothing.
  SendMessage(form->Handle(), WM_SERVER_LINK_FAILED, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return form->SocketIndicator->State() == 3u; }));
  SendMessage(form->Handle(), WM_SERVER_READY, 0, client->ClientIndex());
  PumpAll();
  EXPECT_EQ(client->GetConnectionState(), tcsConnected);

  // A failed handshake disconnects; a report naming another slot is not this link's.
  SendMessage(form->Handle(), WM_SERVER_READY, 20305, client->ClientIndex() + 1);
  PumpAll();
  EXPECT_EQ(client->GetConnectionState(), tcsConnected);
  SendMessage(form->Handle(), WM_SERVER_READY, 20305, client->ClientIndex());
  // Until the window has taken the closed socket's report: the transport
  // says idle before its socket thread has posted that report.
  ASSERT_TRUE(PumpUntil([&] {
    return client->GetConnectionState() == tcsIdle && client->LastReportedState() == tcsIdle;
  }));
  PumpAll();
  EXPECT_EQ(form->SocketIndicator->State(), 5u);
  // Disconnecting what is closed already (20056) is no fault: nothing is shown.
  SendMessage(form->Handle(), WM_SERVER_LINK_STATE, 0, 0);
  EXPECT_EQ(BoxesShown(), 0);
  EXPECT_EQ(form->SocketIndicator->State(), 2u);

  // Without a selected server the user's connect says why.
  auto* servers = dynamic_cast<TCustomCommServers*>(Selected()->Parent);
  ASSERT_NE(servers, nullptr);
  servers->Block().selected_server = 0;
  SendMessage(form->Handle(), WM_SERVER_LINK, 1, 0);
  ASSERT_EQ(BoxesShown(), 1);
  EXPECT_NE(ui.Calls().back().Text.find("Server not defined"), AnsiString::npos) << ui.Calls().back().Text;

  // Once the link is closed a connect request does nothing, not even the indicator.
  SendMessage(form->Handle(), WM_TRANSPORT_POOL_CLOSE, 0, 0);
  form->SocketIndicator->SetState(6);
  EXPECT_EQ(form->ConnectServerLink(true), 0);
  EXPECT_EQ(form->SocketIndicator->State(), 6u);
}

TEST_F(ServerLinkSupervisionTest, RemoteCommandMessagesAlwaysGoBackToTheirPool) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int free = messages.FreeCount();
  MessagePlug* plug = messages.AddPlug(false, "remote");
  ASSERT_NE(plug, nullptr);

  // A script can post the number with integers only: nothing is taken.
  PostMessage(form->Handle(), WM_CLIENT_PACK, 0, 1234);
  PumpAll();

  // With no served registry the command is not processed and its message still returns.
  PoolMessage* message = TMessagesManager::NewMessage(plug, 0, 0);
  ASSERT_NE(message, nullptr);
  std::strcpy(AsCommandPack(message->Payload())->commandText, "GetRemoteFile");
  TPayloadToken token = payload_tokens::Put(new TRemoteCommandPayload(message, &messages));
  PostMessage(form->Handle(), WM_CLIENT_PACK, 0, TokenToLParam(token));
  PumpAll();
  EXPECT_EQ(messages.FreeCount(), free);
  EXPECT_EQ(payload_tokens::Take(token, pkRemoteCommand), nullptr);
  message = TMessagesManager::NewMessage(plug, 0, 0);
  ASSERT_NE(message, nullptr);
  token = payload_tokens::Put(new TRemoteCommandPayload(message, &messages));
  EXPECT_EQ(form->HandleRemoteCommand(TokenToLParam(token)), 20004);
  EXPECT_EQ(form->HandleRemoteCommand(TokenToLParam(token)), 0);  // taken once
  EXPECT_EQ(messages.FreeCount(), free);
  messages.RemovePlug(plug);
}

TEST_F(ServerLinkSupervisionTest, TheServerProgramIsStartedOnlyForThisComputer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Row {
    const char* host;
    bool local;
  };
  for (const Row& row : {Row{"127.0.0.1", true}, Row{"localhost", true}, Row{"no-such-host.invalid", false}}) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(form->IsLocalServer(row.host), row.local);
  }
  // Another computer's server is not ours to start: nothing is run, whatever the key says.
  Selected()->Record().ipHost.Set("no-such-host.invalid");
  EXPECT_EQ(form->StartServerProgram("Software\\Pendrel\\ZelServer\\none", ""), 0);
  // Without a selected server there is nothing to start.
  auto* servers = dynamic_cast<TCustomCommServers*>(Selected()->Parent);
  ASSERT_NE(servers, nullptr);
  servers->Block().selected_server = 0;
  EXPECT_EQ(form->StartServerProgram("Software\\Pendrel\\ZelServer\\none", ""), 20606);
}

TEST_F(ServerLinkSupervisionTest, AStoredServerKeyWhoseProgramIsGoneIsChosenAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TAppProfileModel* prefs = EnvironmentPreferences();
  ASSERT_NE(prefs, nullptr);
  const AnsiString gone = "Software\\Pendrel\\ZelServer\\9.9\\gone\\RTW";
  prefs->settings.server_registry_entry = gone;
  SendMessage(form->Handle(), WM_TRANSPORT_POOL_CLOSE, 0, 0);
  SendMessage(form->Handle(), WM_COMM_START, 0, 0);
  // Replaced by an installed server's key, or left empty when none is installed;
  // the link opens either way and nothing is asked.
  const AnsiString chosen = prefs->settings.server_registry_entry;
  EXPECT_NE(chosen, gone);
  if (!chosen.empty()) {
    EXPECT_EQ(CheckRegisteredApplication(HKEY_LOCAL_MACHINE, chosen), 0) << chosen;
  }
  EXPECT_TRUE(GetTransportPool()->HasServerLink());
  EXPECT_EQ(BoxesShown(), 0);
}

TEST_F(ServerLinkSupervisionTest, StartUpGoesOnWhenTheLinkNeverOpens) {
  sl_Window::NeverOpens = true;
  const auto started = std::chrono::steady_clock::now();
  Create();
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(form->FStartupFailed);
  // The server's time-out (300 ms here) and the margin of 2 s, not for ever.
  EXPECT_LT(waited, std::chrono::seconds(20));
  ASSERT_NE(form->ServerLinkIndicator, nullptr);
  EXPECT_EQ(form->ServerLinkIndicator->State(), 4u);
  EXPECT_EQ(form->ServerLinkIndicator->Hint(), GetMessageText(38676));
}

}  // namespace
