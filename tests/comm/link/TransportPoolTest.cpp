// The transport pool: which servers item is in force, the selection it
// resolves, the program's own link and the copy of the environment's servers
// into a new project.
#include "comm/config/CommConfigTestSupport.h"

#include "comm/link/CliServices.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/AppSupport.h"
#include "items/ClipboardDocument.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "project/Project.h"
#include "transport/library/ZelInterfaces.h"

using namespace commtest;

namespace {

class TransportPoolTest : public CommConfigTest {
 protected:
  void SetUp() override {
    CommConfigTest::SetUp();
    profile_ = NewRoot(kAppProfileType, "Env");
    ASSERT_EQ(CreateEnvCommServers(profile_), 0);
    env_ = dynamic_cast<TCommServers*>(profile_->FindDescendantOfType(974));
    ASSERT_NE(env_, nullptr);
    pool_ = GetTransportPool();
  }
  void TearDown() override {
    FreeTransportPool();
    FreeServerTransportManager();
    CommConfigTest::TearDown();
  }
  TCommServer* EnvServer() { return env_->SelectedServer(); }
  // A project whose resource has its own servers list.
  TCommServers* ProjectServers() {
    TCustomXItem* project = NewRoot(kProjectType, "Plant");
    TCustomXItem* resource = project->FindDescendantOfType(10600);
    EXPECT_NE(resource, nullptr);
    int error = 0;
    const ItemId id = LoadedItems().CreateChild(resource->Id, 970, 0, error);
    auto* list = dynamic_cast<TCommServers*>(FindItemById(id));
    EXPECT_NE(list, nullptr);
    return list;
  }

  TCustomXItem* profile_ = nullptr;
  TCommServers* env_ = nullptr;
  TZelTransportPool* pool_ = nullptr;
};

TEST_F(TransportPoolTest, TheServersInForceFollowTheProjectAndTheEnvironmentMode) {
  bool fromProject = true;
  EXPECT_EQ(pool_->GetCommServers(fromProject), env_);
  EXPECT_FALSE(fromProject);
  TCommServers* own = ProjectServers();
  EXPECT_EQ(pool_->GetCommServers(fromProject), own);
  EXPECT_TRUE(fromProject);
  pool_->SetEnvCommAlways(true);
  EXPECT_EQ(pool_->GetCommServers(fromProject), env_);
  EXPECT_FALSE(fromProject);

  // The application support's device address is the one of the item in force.
  env_->Block().device_com_id = 17;
  std::int32_t address = 0;
  EXPECT_EQ(pool_->GetDeviceComId(address), 0);
  EXPECT_EQ(address, 17);
  EXPECT_EQ(GetAppSupport()->GetDeviceCommAddress(false), 17);
  int index = 0;
  EXPECT_EQ(pool_->GetSelectedServerIndex(index), 0);
  EXPECT_EQ(index, 17);
}

TEST_F(TransportPoolTest, EachMissingLinkOfTheSelectionHasItsMessage) {
  TCommServer* server = EnvServer();
  ASSERT_NE(server, nullptr);
  std::int32_t error = -1;
  ASSERT_NE(pool_->GetSelectedChannel(error), nullptr);
  EXPECT_EQ(error, 0);
  AnsiString name;
  EXPECT_EQ(pool_->GetSelectedServer(name), 0);
  EXPECT_EQ(name, server->Name);

  auto* driver = server->SelectedDriver();
  ASSERT_NE(driver, nullptr);
  TCustomXItem* otherDriver = server->GetChild(server->GetChild(0) == driver ? 1 : 0);
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::int32_t server, driver, channel;
  };
  const Case cases[] = {
      {"channel of another driver",
       [&] { driver->Record().selected_channel = otherDriver->GetChild(0)->Id; }, 0, 0, 20608},
      {"driver id naming a channel", [&] { server->Settings().selected_driver = driver->GetChild(0)->Id; }, 0, 20607,
       20607},
      {"server id naming a driver", [&] { env_->Block().selected_server = driver->Id; }, 20606, 20606, 20606},
      {"deleted server", [&] { env_->Block().selected_server = 999999; }, 20606, 20606, 20606},
  };
  for (const Case& c : cases) {
    const std::int32_t channel = driver->Record().selected_channel;
    const ItemId driverId = server->Settings().selected_driver, serverId = env_->Block().selected_server;
    c.spoil();
    EXPECT_EQ(pool_->GetSelectedServer(error) != nullptr, c.server == 0) << c.what;
    EXPECT_EQ(error, c.server) << c.what;
    EXPECT_EQ(pool_->GetSelectedDriver(error) != nullptr, c.driver == 0) << c.what;
    EXPECT_EQ(error, c.driver) << c.what;
    EXPECT_EQ(pool_->GetSelectedChannel(error), nullptr) << c.what;
    EXPECT_EQ(error, c.channel) << c.what;
    driver->Record().selected_channel = channel;
    server->Settings().selected_driver = driverId;
    env_->Block().selected_server = serverId;
  }
  // No servers item at all.
  LoadedItems().DeleteItem(env_->Id);
  EXPECT_EQ(pool_->GetSelectedServer(error), nullptr);
  EXPECT_EQ(error, 20605);
  EXPECT_EQ(pool_->GetSelectedServer(name), 20605);
  std::int32_t address = 5;
  EXPECT_EQ(pool_->GetDeviceComId(address), 20606);
  EXPECT_EQ(address, 5);
  EXPECT_EQ(GetAppSupport()->GetDeviceCommAddress(false), -1);
}

TEST_F(TransportPoolTest, OpenBindsTheLibraryAndCreatesTheClientOrLeavesNothing) {
  EXPECT_EQ(pool_->Close(), 0);  // nothing open: harmless
  TCommServer* server = EnvServer();
  server->Settings().dll_name = "Missing.dll";
  GetServerTransportManager()->AllowLibraryName("Missing.dll");
  EXPECT_EQ(pool_->Open(), TransportLibraryNotFound);
  EXPECT_FALSE(pool_->Opening());
  EXPECT_FALSE(pool_->HasServerLink());
  EXPECT_EQ(GetServerTransportManager()->LibraryHandle(), nullptr);

  server->Settings().dll_name = "Other.dll";
  EXPECT_EQ(pool_->Open(), 38515);
  EXPECT_FALSE(pool_->HasServerLink());

  server->Settings().dll_name = DefaultTransportLibrary;
  ASSERT_EQ(pool_->Open(), 0);
  ASSERT_TRUE(pool_->HasServerLink());
  EXPECT_EQ(pool_->ClientServices()->ClientIndex(), 0);
  EXPECT_NE(pool_->ClientServices()->Transport(), nullptr);
  IZelTransportManager* library = GetTransportManagerInterface();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(pool_->Close(), 0);
  EXPECT_FALSE(pool_->HasServerLink());
  EXPECT_EQ(GetTransportManagerInterface(), nullptr);
  EXPECT_EQ(pool_->Close(), 0);

  // No servers item: the open stops before anything is bound.
  LoadedItems().DeleteItem(env_->Id);
  EXPECT_EQ(pool_->Open(), 20605);
  EXPECT_EQ(GetServerTransportManager()->LibraryHandle(), nullptr);
}

TEST_F(TransportPoolTest, CopyToANewProjectSelectsByNameAndKeepsTheUsersClipboard) {
  TCommServer* server = EnvServer();
  // The environment's choice: the second driver, whose channel is not its first.
  auto* tcp = dynamic_cast<TCustomCommDriver*>(server->GetChild(1));
  ASSERT_NE(tcp, nullptr);
  server->Settings().selected_driver = tcp->Id;
  server->Settings().allow_remote_auth = 1;
  ui.SetClipboardData(kItemClipboardFormat, "what the user copied");

  TCustomXItem* project = NewRoot(kProjectType, "Plant");
  TCustomXItem* resource = project->FindDescendantOfType(10600);
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(resource->FindDescendantOfType(970), nullptr);
  EXPECT_EQ(pool_->CopyEnvServersToProject(nullptr, resource), -1);
  EXPECT_EQ(pool_->CopyEnvServersToProject(env_, nullptr), -1);
  ASSERT_EQ(pool_->CopyEnvServersToProject(resource), 0);

  std::string clip;
  EXPECT_TRUE(ui.GetClipboardData(kItemClipboardFormat, clip));
  EXPECT_EQ(clip, "what the user copied");
  EXPECT_EQ(env_->TypeId, 974);
  auto* copy = dynamic_cast<TCommServers*>(resource->FindDescendantOfType(970));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dynamic_cast<TCustomCommServersEnv*>(copy), nullptr);
  EXPECT_EQ(copy->Name, ItemTypes().GetDisplayName(970));
  EXPECT_EQ(Shape(copy), Shape(env_).replace(0, 3, "970"));
  TCommServer* copied = copy->SelectedServer();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->Name, server->Name);
  EXPECT_NE(copied->Id, server->Id);
  EXPECT_EQ(std::memcmp(&copied->Record(), &server->Record(), sizeof(ServerRecord)), 0);
  EXPECT_EQ(copied->Settings().allow_remote_auth, 1);
  ASSERT_NE(copied->SelectedDriver(), nullptr);
  EXPECT_EQ(copied->SelectedDriver()->Name, tcp->Name);
  for (int i = 0; i < copied->GetChildCount(); ++i) {
    auto* driver = dynamic_cast<TCustomCommDriver*>(copied->GetChild(i));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->SelectedChannel(), driver->GetChild(0)) << driver->Name;
    auto* original = dynamic_cast<TCustomCommDriver*>(server->GetChild(i));
    EXPECT_EQ(std::memcmp(&driver->Record(), &original->Record(), offsetof(DriverRecord, selected_channel)), 0);
  }
  // The project's list is now the one in force; a second copy adds nothing.
  bool fromProject = false;
  EXPECT_EQ(pool_->GetCommServers(fromProject), copy);
  const int children = resource->GetChildCount();
  EXPECT_EQ(pool_->CopyEnvServersToProject(resource), 0);
  EXPECT_EQ(resource->GetChildCount(), children);
}

TEST(PrivateClipboard, NestsAndLeavesTheSystemClipboardAlone) {
  TScriptedUiServices ui;
  SetUiServices(&ui);
  ui.SetClipboardData(kItemClipboardFormat, "user");
  {
    TPrivateClipboard outer;
    EXPECT_FALSE(ClipboardHasItems());
    std::string data = "outer";
    PrivateClipboardData(true, kItemClipboardFormat, data);
    {
      TPrivateClipboard inner;
      EXPECT_FALSE(ClipboardHasItems());
    }
    EXPECT_TRUE(ClipboardHasItems());
  }
  std::string data;
  EXPECT_TRUE(ui.GetClipboardData(kItemClipboardFormat, data));
  EXPECT_EQ(data, "user");
  SetUiServices(nullptr);
}

}  // namespace
