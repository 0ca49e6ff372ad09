// The main window's own link to the communication server: opened at start-up,
// connected on request, its traffic handled on the GUI thread, and a new
// project given the environment's servers.
#include "MainWindowSupport.h"

#include <chrono>
#include <functional>
#include <thread>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/CliServices.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "commserver/CommServerTestSupport.h"
#include "items/ClipboardDocument.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"

namespace {

using mainwindowtest::PumpAll;

using mainwindowtest::PumpUntil;

class ServerLinkRouteTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    // The library's pool is one of the test's, so that its free count can be
    // read; the pool's open then finds the library bound and keeps this pool.
    ASSERT_EQ(messages.CreatePool(6, 200, CommandPackSize, "route"), 0);
    std::int32_t version = 0;
    ASSERT_EQ(GetServerTransportManager()->Load(GetExeFolder() + DefaultTransportLibrary, WM_TRANSPORT_MESSAGE,
                                                &version),
              0);
    GetTransportManagerInterface()->AttachMessagesManager(&messages);
    // As the program runs: packed projects opened in a working folder.
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    ASSERT_FALSE(form->FStartupFailed);
  }
  void TearDown() override {
    delete form;
    form = nullptr;
    FreeServerTransportManager();
    TMainWindowFixture::TearDown();
  }

  TMessagesManager messages;
};

TEST_F(ServerLinkRouteTest, TrafficReachesItsObjectOnTheGuiThreadAndStaleMessagesGoBack) {
  TZelTransportPool* pool = GetTransportPool();
  ASSERT_TRUE(pool->HasServerLink());
  TCliServices* client = pool->ClientServices();

  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  std::int32_t error = 0;
  TCommServer* selected = pool->GetSelectedServer(error);
  ASSERT_NE(selected, nullptr);
  std::strcpy(selected->Record().ipHost, "127.0.0.1");
  selected->Record().port = server.Port();

  const std::thread::id gui = std::this_thread::get_id();
  std::vector<std::int32_t> states;
  bool elsewhere = false;
  client->OnStateChange = [&](int, std::int32_t state) {
    elsewhere |= std::this_thread::get_id() != gui;
    states.push_back(state);
  };
  const auto ready = client->OnServerReady;
  std::vector<std::int32_t> readyCodes;
  client->OnServerReady = [&](TRpcServices* s, std::int32_t code) {
    elsewhere |= std::this_thread::get_id() != gui;
    readyCodes.push_back(code);
    if (ready) ready(s, code);
  };
  SendMessage(form->Handle(), WM_SERVER_LINK, 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return !readyCodes.empty(); }));
  EXPECT_EQ(readyCodes, std::vector<std::int32_t>{0});
  EXPECT_EQ(states.back(), tcsConnected);
  EXPECT_FALSE(elsewhere);

  // A second object's reports, posted and not yet handled when it goes away:
  // its tokens name nothing any more and their messages go back to the pool.
  const int tokens = payload_tokens::LiveCount();
  {
    TRpcServices stale(GetServerTransportManager(), form->Handle(), "stale");
    ServerRecord record = selected->Record();
    ASSERT_EQ(stale.Connect(&record), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (payload_tokens::LiveCount() == tokens && std::chrono::steady_clock::now() < deadline) {
      pollfd p{MessageQueueFd(), POLLIN, 0};
      poll(&p, 1, 10);
    }
    ASSERT_GT(payload_tokens::LiveCount(), tokens);
  }
  ASSERT_TRUE(PumpUntil([&] { return payload_tokens::LiveCount() <= tokens; }));

  SendMessage(form->Handle(), WM_SERVER_LINK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return client->GetConnectionState() == tcsIdle; }));
  PumpAll();
  SendMessage(form->Handle(), WM_TRANSPORT_POOL_CLOSE, 0, 0);
  EXPECT_FALSE(pool->HasServerLink());
  EXPECT_EQ(messages.FreeCount(), messages.MessageCount());
}

class NewProjectServersTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    ASSERT_FALSE(form->FStartupFailed);
  }
};

TEST_F(NewProjectServersTest, ANewProjectGetsTheEnvironmentsServersAndTheClipboardStays) {
  ui.SetClipboardData(kItemClipboardFormat, "copied by the user");
  TTextPayload payload(pkProjectPath, root + "proj/Line2.dpk");
  const TPayloadToken token = payload_tokens::Lend(&payload);
  SendMessage(form->Handle(), WM_PROJECT_CREATE, 0, TokenToLParam(token));
  payload_tokens::Revoke(token);
  PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);

  bool fromProject = false;
  TCustomCommServers* servers = GetTransportPool()->GetCommServers(fromProject);
  ASSERT_NE(servers, nullptr);
  EXPECT_TRUE(fromProject);
  TCustomXItem* env = FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType))->FindDescendantOfType(974);
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(servers->GetChildCount(), env->GetChildCount());
  auto* copied = servers->SelectedServer();
  auto* original = dynamic_cast<TCommServers*>(env)->SelectedServer();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->Name, original->Name);
  EXPECT_EQ(std::memcmp(&copied->Record(), &original->Record(), sizeof(ServerRecord)), 0);
  EXPECT_EQ(copied->GetChildCount(), original->GetChildCount());
  std::string clip;
  ui.GetClipboardData(kItemClipboardFormat, clip);
  EXPECT_EQ(clip, "copied by the user");
}

}  // namespace
