// The data inspector on the program's own connection path: the selected
// server of the environment, the transport pool and the resource manager,
// against the server's device model in-process.
#include "DevicePathTestSupport.h"

#include <filesystem>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/device/DataInspector.h"
#include "comm/device/DeviceAccess.h"
#include "comm/device/DeviceAccessInstall.h"
#include "comm/device/DisplayFormats.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/InstalledPrograms.h"
#include "devices/DeviceExchange.h"
#include "project/AppProfile.h"

namespace {
namespace fs = std::filesystem;

struct InspectionValues {
  std::vector<std::pair<std::int32_t, AnsiString>> values;
  void OnValue(std::int32_t, const AnsiString& text, std::int32_t result, std::int32_t, const std::uint8_t*) {
    values.push_back({result, text});
  }
  TInspectValueEvent Event() { return TInspectValueEvent::Bind<&InspectionValues::OnValue>(this); }
};

using InspectionProgramPath = devpathtest::DevicePathTest;

TEST_F(InspectionProgramPath, ReadsThroughTheResourceManagerAndResumesOnAnotherServer) {
  auto server = std::make_unique<commserver_test::ServerThread>();
  TCommServer* record = Servers(server->Port());
  ASSERT_NE(nullptr, record);

  TDataInspector inspector(255);
  inspector.SetCyclePause(0);
  InspectionValues values;
  std::int32_t client = 0, block = 0;
  ASSERT_EQ(0, inspector.RegisterClient(client, values.Event()));
  ASSERT_EQ(0, inspector.RegisterBlock(client, 0x20000010, 2, block, dfHex, 0));
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
  ASSERT_EQ(0, inspector.SetBlockEnabled(client, block, true));
  EXPECT_EQ(1, GetCommResourceManager()->OpenCount());
  ASSERT_TRUE(link_test::Pump([&] { return !values.values.empty(); }));
  EXPECT_EQ(0, values.values[0].first);
  EXPECT_EQ("16#0000", values.values[0].second);

  // The server goes: the block shows the failure.
  server.reset();
  ASSERT_TRUE(link_test::Pump([&] { return values.values.back().first != 0; }, 20000));

  // Another server, and the engine switched off and on: the same block is
  // read again, without a new registration.
  server = std::make_unique<commserver_test::ServerThread>();
  record->Record().port = server->Port();
  inspector.SetActive(false);
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
  inspector.SetActive(true);
  values.values.clear();
  ASSERT_TRUE(link_test::Pump([&] { return !values.values.empty() && values.values.back().first == 0; }, 20000));

  ASSERT_EQ(0, inspector.UnregisterClient(client));
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
}

}  // namespace
