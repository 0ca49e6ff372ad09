// The tray icon of a shown window tells what became of the listen port the
// user switched on: listening, serving clients, or failed and why.
#include "MainWindowSupport.h"

#include "comm/config/CommServer.h"
#include "comm/link/TransportPool.h"
#include "commserver/CommServerTestSupport.h"
#include "ui/main/EnvironmentContext.h"
#include "vcl/TrayIcon.h"

namespace {

using mainwindowtest::PumpUntil;

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

class ListenTrayTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  static TAppProfileModel* Preferences() {
    return dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
  }
  // Stores the preferences as the user leaves them and starts the window again.
  void Restart(const std::function<void(TAppProfileModel&)>& edit) {
    TAppProfileModel* prefs = Preferences();
    ASSERT_NE(prefs, nullptr);
    edit(*prefs);
    ASSERT_EQ(SaveEnvironmentContextFile(), 0);
    form->Close();
    delete form;
    form = nullptr;
    FreeLoadedItems();
    ui.Clear();
    Create();
  }
  TTrayIconQX* Tray() const { return dynamic_cast<TTrayIconQX*>(form->FTrayIcon); }
  bool Shows(TListenDisplay state, const std::string& hint) {
    return PumpUntil([&] {
      TTrayIconQX* tray = Tray();
      return tray && tray->IconIndex() == static_cast<int>(state) && tray->Hint() == hint;
    });
  }
};

TEST_F(ListenTrayTest, TheTrayIconFollowsTheListenPortAndItsClients) {
  Create();
  // Off by default: no icon in the notification area.
  EXPECT_EQ(Tray(), nullptr);

  const int port = FreePort();
  ASSERT_NO_FATAL_FAILURE(Restart([&](TAppProfileModel& p) {
    p.settings.listen_enabled = 1;
    p.settings.listen_port = port;
    p.SetServerPassword("s3cret");
  }));
  const std::string listening = "Listening on 127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(Shows(TListenDisplay::Listening, listening)) << (Tray() ? Tray()->Hint() : "no icon");
  auto* backEnd = dynamic_cast<TRecordingTrayBackEnd*>(Tray()->BackEnd());
  ASSERT_NE(backEnd, nullptr);
  EXPECT_TRUE(backEnd->Shown);
  {
    commserver_test::RawClient client(port);
    ASSERT_TRUE(client.Connected());
    EXPECT_TRUE(Shows(TListenDisplay::Clients, listening + "; 1 client(s) connected"))
        << Tray()->Hint() << " " << Tray()->IconIndex();
  }
  EXPECT_TRUE(Shows(TListenDisplay::Listening, listening)) << Tray()->Hint();
  EXPECT_EQ(backEnd->Calls.back().Data.Tip, listening);

  // The port switch moves the listen port, for this start and the next, and
  // the selected server's port with it.
  const int moved = FreePort();
  TModelHandlers::StartupArguments() = {"orvanta", "-p", std::to_string(moved)};
  ASSERT_NO_FATAL_FAILURE(Restart([](TAppProfileModel&) {}));
  TModelHandlers::StartupArguments() = {"orvanta"};
  EXPECT_FALSE(form->FStartupFailed);
  EXPECT_TRUE(Shows(TListenDisplay::Listening, "Listening on 127.0.0.1:" + std::to_string(moved)))
      << (Tray() ? Tray()->Hint() : "no icon");
  EXPECT_EQ(Preferences()->settings.listen_port, moved);
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  ASSERT_NE(server, nullptr) << error;
  EXPECT_EQ(server->Record().port, moved);
  EXPECT_NE(mainwindowtest::FileBytes(ContextFile()).find("listen_port=\"" + std::to_string(moved) + "\""),
            std::string::npos);

  // Switched on without a password nothing listens, and the icon says why.
  ASSERT_NO_FATAL_FAILURE(Restart([&](TAppProfileModel& p) { p.settings.password.clear(); }));
  EXPECT_TRUE(Shows(TListenDisplay::Failed, GetMessageText(38535))) << (Tray() ? Tray()->Hint() : "no icon");
  EXPECT_FALSE(commserver_test::RawClient(port).Connected());
  // An address that is none is a failure too.
  ASSERT_NO_FATAL_FAILURE(Restart([&](TAppProfileModel& p) {
    p.SetServerPassword("s3cret");
    p.settings.listen_bind = "not.an.address";
  }));
  EXPECT_TRUE(PumpUntil([&] { return Tray() && Tray()->IconIndex() == static_cast<int>(TListenDisplay::Failed); }));
}

}  // namespace
