// The main window's own link to the communication server: opened at start-up,
// connected on request, its traffic handled on the GUI thread, and a new
// project given the environment's servers.
#include "MainWindowSupport.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/CliServices.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "commserver/CommServerTestSupport.h"
#include "items/ClipboardDocument.h"
#include "items/ItemHooks.h"
#include "items/ItemToXml.h"
#include "items/LoadedItems.h"
#include "project/CustomPOULib.h"
#include "ui/framework/CustomViewer.h"
#include "ui/main/ProjectViewer.h"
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
  // Bounds against a hang, far beyond what a loaded two-core machine takes.
  constexpr int kBoundMs = 30000;
  TZelTransportPool* pool = GetTransportPool();
  ASSERT_TRUE(pool->HasServerLink());
  TCliServices* client = pool->ClientServices();

  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  std::int32_t error = 0;
  TCommServer* selected = pool->GetSelectedServer(error);
  ASSERT_NE(selected, nullptr);
  selected->Record().ipHost.Set("127.0.0.1");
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
  ASSERT_TRUE(PumpUntil([&] { return !readyCodes.empty(); }, kBoundMs));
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (payload_tokens::LiveCount() == tokens && std::chrono::steady_clock::now() < deadline) {
      pollfd p{MessageQueueFd(), POLLIN, 0};
      poll(&p, 1, 10);
    }
    ASSERT_GT(payload_tokens::LiveCount(), tokens);
  }
  ASSERT_TRUE(PumpUntil([&] { return payload_tokens::LiveCount() <= tokens; }, kBoundMs));

  SendMessage(form->Handle(), WM_SERVER_LINK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return client->GetConnectionState() == tcsIdle; }, kBoundMs));
  PumpAll();
  SendMessage(form->Handle(), WM_TRANSPORT_POOL_CLOSE, 0, 0);
  EXPECT_FALSE(pool->HasServerLink());
  // The library's own threads hand the last messages back as they end: on a
  // loaded machine after the close has returned.
  EXPECT_TRUE(PumpUntil([&] { return messages.FreeCount() == messages.MessageCount(); }, kBoundMs));
  EXPECT_EQ(messages.FreeCount(), messages.MessageCount());
}

TEST_F(ServerLinkRouteTest, ReloadingRemoteItemsDropsTheNamedRootsAndAsksForEveryPathAgain) {
  TProjectViewer* viewer = form->GetProjectViewer();
  ASSERT_NE(viewer, nullptr);
  TCustomViewer* tree = viewer->FindPage(ProjectTreePanelId, 0);
  ASSERT_NE(tree, nullptr);
  auto treeCaption = [&] {
    auto* sheet = dynamic_cast<TControl*>(tree->Host);
    return sheet ? sheet->Caption() : AnsiString();
  };

  // The server's copy: saved from an item of the same name, so the answer
  // brings back a root that can be told apart from the one dropped.
  const std::string items = root + "items";
  std::filesystem::create_directories(items);
  {
    TCustomXItem* served = CreateXItem(kLibraryType, "Remote", 0);
    ASSERT_NE(served, nullptr);
    TItemList list{served};
    int size = 0;
    std::unique_ptr<char[]> document(TItemToXML("app_itens", "qx_app", "1000").SaveToMemory(&list, size, false, -1, false));
    delete served;
    ASSERT_TRUE(document);
    std::ofstream(items + "/Remote.xml", std::ios::binary).write(document.get(), size);
  }
  std::ostringstream log;
  commserver::ServerOptions options;
  options.itemsDir = items;
  options.log = &log;
  auto server = std::make_unique<commserver_test::ServerThread>(options);
  ASSERT_TRUE(server->Opened());
  TCliServices* client = GetTransportPool()->ClientServices();
  ASSERT_NE(client, nullptr);
  std::int32_t error = 0;
  TCommServer* selected = GetTransportPool()->GetSelectedServer(error);
  ASSERT_NE(selected, nullptr);
  selected->Record().ipHost.Set("127.0.0.1");
  selected->Record().port = server->Port();
  SendMessage(form->Handle(), WM_SERVER_LINK, 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return client->GetConnectionState() == tcsConnected; }));

  TCustomXItem* stale = CreateXItem(kLibraryType, "Remote", 0);
  ASSERT_NE(stale, nullptr);
  LoadedItems().Add(stale->Id);
  const ItemId staleId = stale->Id;
  viewer->SetPageCaption("stale", ProjectTreePanelId, 0);
  // A path that names no loaded root is asked for all the same, and a failing
  // answer does not keep the next path from being asked.
  EXPECT_EQ(form->ReloadRemoteItems({"Ghost", "Remote"}), 0);
  EXPECT_EQ(FindItemById(staleId), nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    const ItemId id = LoadedItems().FindRootIdOfType(kLibraryType);
    return id != 0 && id != staleId;
  }));
  TCustomXItem* fetched = FindItemById(LoadedItems().FindRootIdOfType(kLibraryType));
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(fetched->Name, "Remote");
  EXPECT_NE(treeCaption(), "stale");
  SendMessage(form->Handle(), WM_SERVER_LINK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return client->GetConnectionState() == tcsIdle; }));
  server.reset();
  const std::string lines = log.str();
  EXPECT_NE(lines.find("item \"Ghost\" fetched: 15441"), std::string::npos) << lines;
  EXPECT_NE(lines.find("item \"Remote\" fetched: 0"), std::string::npos) << lines;
  EXPECT_LT(lines.find("\"Ghost\""), lines.find("\"Remote\""));

  // Without a link the roots still go and the viewer still refills; an empty
  // list asks for nothing.
  SendMessage(form->Handle(), WM_TRANSPORT_POOL_CLOSE, 0, 0);
  ASSERT_FALSE(GetTransportPool()->HasServerLink());
  const ItemId fetchedId = fetched->Id;
  viewer->SetPageCaption("stale", ProjectTreePanelId, 0);
  EXPECT_EQ(form->ReloadRemoteItems({"Remote"}), 0);
  EXPECT_EQ(FindItemById(fetchedId), nullptr);
  EXPECT_EQ(LoadedItems().FindRootIdOfType(kLibraryType), 0);
  EXPECT_TRUE(PumpUntil([&] { return treeCaption() != "stale"; }));
  viewer->SetPageCaption("stale", ProjectTreePanelId, 0);
  EXPECT_EQ(form->ReloadRemoteItems({}), 0);
  EXPECT_TRUE(PumpUntil([&] { return treeCaption() != "stale"; }));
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
