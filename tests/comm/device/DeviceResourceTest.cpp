// The device access layer behind its hooks, through the transport pool and
// the resource manager, against the server's device model in-process.
#include "DevicePathTestSupport.h"
#include "ServerProcessSupport.h"

#include <filesystem>

#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/config/DeviceSetupBase.h"
#include "comm/device/DeviceAccess.h"
#include "comm/device/DeviceAccessInstall.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/DriverServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/AppSupport.h"
#include "core/InstalledPrograms.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "project/AppProfile.h"

namespace {
namespace fs = std::filesystem;

using DeviceResources = devpathtest::DevicePathTest;

TEST_F(DeviceResources, TextsOfTheSelectedServer) {
  TCommResourceManager* manager = GetCommResourceManager();
  TCommServer* server = Servers(4500);
  ASSERT_NE(nullptr, server);
  EXPECT_EQ("ZEL SERVER [127.0.0.1:4500] ", manager->GetServerText());
  server->Record().serverType = 7;
  EXPECT_EQ("SERVER 7 [127.0.0.1:4500] ", manager->GetServerText());
  // Without a selected server nothing is opened.
  auto* servers = dynamic_cast<TCommServers*>(server->Parent);
  ASSERT_NE(nullptr, servers);
  servers->Block().selected_server = 0;
  TRtwServices* services = nullptr;
  EXPECT_EQ(20606, manager->Open(services, nullptr));
  EXPECT_EQ(nullptr, services);
  EXPECT_EQ("Server not defined", manager->GetServerText());
}

TEST_F(DeviceResources, HookExchangesReachTheDevice) {
  commserver_test::ServerThread server;
  ASSERT_NE(nullptr, Servers(server.Port()));

  // The run information's read and the set-up base's two transfers, each a
  // whole exchange that leaves no connection open.
  DeviceIdentRecord ident;
  ModuleTableRecord modules;
  StatusReply status;
  ASSERT_EQ(0, DeviceExchange().ReadRunInfoRecords(255, ident, modules, status));
  EXPECT_EQ(0x2001, ident.deviceId());
  EXPECT_NE(0, status.bytes[0]);
  std::uint8_t base[488];
  ASSERT_EQ(0, DeviceExchange().ReadSetupBase(255, base, false));
  base[7] ^= 0x33;
  ASSERT_EQ(0, DeviceExchange().WriteSetupBase(255, base));
  std::uint8_t again[488];
  ASSERT_EQ(0, DeviceExchange().ReadSetupBase(255, again, false));
  EXPECT_EQ(base[7], again[7]);
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());

  // The pool's device access: its API is the connection's; deleting it
  // leaves the connection connected; two connections keep their own APIs.
  TZelTransportPool* pool = GetTransportPool();
  TRtwServices* services = nullptr;
  std::int32_t error = 0;
  TDeviceAccessN7* access = pool->OpenDeviceAccess(255, services, nullptr, error);
  ASSERT_NE(nullptr, access) << error;
  ASSERT_NE(nullptr, access->Api());
  EXPECT_EQ(0, access->ReadDeviceRecords(ident, status, modules));
  EXPECT_EQ(0x2001, ident.deviceId());
  TRtwServices* other = nullptr;
  ASSERT_EQ(0, GetCommResourceManager()->Open(other, nullptr));
  EXPECT_EQ(2, GetCommResourceManager()->OpenCount());
  delete access;
  EXPECT_EQ(3, services->GetDeviceState(services->DriverHandle(), 255));
  GetCommResourceManager()->Close(other);
  EXPECT_EQ(GetCommResourceManager()->FindTransportByClientIndex(services->GetClientIndex()), services->Transport());
  auto* api = dynamic_cast<TN7ApiModbus*>(services->Api());
  ASSERT_NE(nullptr, api);
  std::uint8_t record[76];
  EXPECT_EQ(0, api->ReadDeviceStatus(255, record));
  EXPECT_EQ(0, pool->CloseDeviceServices(services));
}

// The connect's read of the run information, then the user's reads through
// the same exchange one after the other, as a page makes them: each opens a
// connection where the last one closed, and each meets the device online.
TEST_F(DeviceResources, ReadsAfterAConnectFindTheDeviceOnline) {
  commserver_test::ServerThread server;
  ASSERT_NE(nullptr, Servers(server.Port()));
  DeviceIdentRecord ident;
  ModuleTableRecord modules;
  StatusReply status;
  ASSERT_EQ(0, DeviceExchange().ReadRunInfoRecords(255, ident, modules, status));
  std::uint8_t buffer[248];
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(0, DeviceExchange().ReadVirtualMemory(255, 0x8B00, 0, buffer, sizeof buffer)) << "read " << i;
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
}

TEST_F(DeviceResources, PreparingTheDriverRenewsItsHandle) {
  TCommResourceManager* manager = GetCommResourceManager();
  TCustomCommDriver* driver = nullptr;
  {
    commserver_test::ServerThread server;
    ASSERT_NE(nullptr, Servers(server.Port()));
    std::int32_t error = 0;
    driver = GetTransportPool()->GetSelectedDriver(error);
    ASSERT_NE(nullptr, driver) << error;
    driver->RuntimeHandle = 4711;  // left from a connection long gone
    TRtwServices* services = nullptr;
    ASSERT_EQ(0, manager->Open(services, nullptr));
    ASSERT_EQ(0, manager->Connect(services, 255));
    EXPECT_NE(0, services->DriverHandle());
    EXPECT_EQ(services->DriverHandle(), driver->RuntimeHandle);
    EXPECT_EQ(0, manager->Disconnect(services));
    manager->Close(services);
  }
  // With the server gone the preparation fails and leaves no handle behind.
  driver->RuntimeHandle = 4711;
  TRtwServices* services = nullptr;
  ASSERT_EQ(0, manager->Open(services, nullptr));
  EXPECT_NE(0, manager->Connect(services, 255));
  EXPECT_EQ(0, driver->RuntimeHandle);
  manager->Close(services);
}

// The set-up base check after a download, on the program's own path to the
// server run as a process: its log tells what was written.
TEST_F(DeviceResources, SetupBaseReachesTheDeviceOnlyWhenTheUserAgrees) {
  const fs::path folder = runRoot_ / "server";
  fs::create_directories(folder);
  devpathtest::ServerProcess server(folder, (folder / "control").string());
  ASSERT_GT(server.Port(), 0) << server.Log();
  ASSERT_NE(nullptr, Servers(server.Port()));
  SetDeviceCommAddressHook([] { return 255; });
  ResetDeviceSetupBaseCache();
  TCustomXItem* project = NewRoot(10000, "P");
  TCustomXItem* resource = project->FindDescendantOfType(10600);
  ASSERT_NE(nullptr, resource);
  ASSERT_NE(nullptr, GetAppSupport()->SetCurrentResource(resource->Name));
  // The run information of the connected device, as the download left it.
  resource->InsertChild(CreateXItem(kDeviceRunInfoType, "Device", 0));

  // The project holds what the device runs: nothing asked, nothing written.
  std::uint8_t base[488];
  ASSERT_EQ(0, DeviceExchange().ReadSetupBase(255, base, true));
  ASSERT_EQ(0, StoreDeviceSetupBase(base));
  server.Mark();
  EXPECT_EQ(0, SyncDeviceSetupBase());
  EXPECT_TRUE(services.Asked.empty());

  // The project's base changed: asked; No writes nothing.
  base[0x004] ^= 0x10;
  ASSERT_EQ(0, StoreDeviceSetupBase(base));
  std::uint8_t wanted[488];
  ASSERT_EQ(0, BuildDeviceSetupBase(wanted));
  services.Answers = {-1};
  EXPECT_EQ(0, SyncDeviceSetupBase());
  EXPECT_EQ(services.Asked, (std::vector<int>{35298}));
  EXPECT_EQ(std::string::npos, server.Since().find("command 145")) << server.Since();

  // Yes writes both halves of the programmed base and says how to use it.
  services.Answers = {0};
  EXPECT_EQ(0, SyncDeviceSetupBase());
  EXPECT_EQ(services.Asked, (std::vector<int>{35298, 35298, 35295}));
  const std::string log = server.Since();
  EXPECT_NE(std::string::npos, log.find("command 145 address 0x8200")) << log;
  EXPECT_NE(std::string::npos, log.find("command 145 address 0x8300")) << log;

  // After a reset the device runs the project's base.
  TCommResourceManager* manager = GetCommResourceManager();
  TRtwServices* connection = nullptr;
  ASSERT_EQ(0, manager->Open(connection, nullptr));
  ASSERT_EQ(0, manager->Connect(connection, 255));
  auto* api = dynamic_cast<TN7ApiModbus*>(connection->Api());
  ASSERT_NE(nullptr, api);
  EXPECT_EQ(0, api->ResetDevice(255));
  std::uint8_t running[488];
  EXPECT_EQ(0, api->ReadSetupBase(255, running, true));
  EXPECT_TRUE(std::equal(wanted, wanted + 488, running));
  manager->Disconnect(connection);
  manager->Close(connection);
  SetDeviceCommAddressHook(nullptr);
}

}  // namespace
