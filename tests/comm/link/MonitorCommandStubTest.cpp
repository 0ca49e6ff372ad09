// The monitor command the program hands its peer over the server link: the
// pack's layout, the text's limit and what is sent.
#include "comm/link/CliServices.h"
#include "comm/link/LinkTestSupport.h"
#include "transport/core/CommandPack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using link_test::Pump;

TEST(MonitorCommandPack, LayoutAndTextLimit) {
  std::uint8_t pack[CommandParamsSize];
  ASSERT_EQ(0, BuildMonitorCommandPack(70, -2, 0x01020304, "ab", pack));
  const std::vector<std::uint8_t> head(pack, pack + 23);
  EXPECT_EQ((std::vector<std::uint8_t>{'i', 70, 0, 0, 0, 'i', 0xFE, 0xFF, 0xFF, 0xFF, 'i', 4, 3, 2, 1, 'S', 2, 0, 0, 0,
                                       'a', 'b', 0}),
            head);
  // Null and empty texts are the same empty string; the rest of the pack is zero.
  std::uint8_t none[CommandParamsSize], empty[CommandParamsSize];
  ASSERT_EQ(0, BuildMonitorCommandPack(1, 2, 3, nullptr, none));
  ASSERT_EQ(0, BuildMonitorCommandPack(1, 2, 3, "", empty));
  EXPECT_EQ(std::vector<std::uint8_t>(none, none + CommandParamsSize),
            std::vector<std::uint8_t>(empty, empty + CommandParamsSize));
  EXPECT_EQ('S', none[15]);
  EXPECT_EQ(0, none[16]);
  // 255 characters fill the pack exactly; more do not fit.
  for (const auto& [length, result] : std::vector<std::pair<std::size_t, int>>{{255, 0}, {256, 15320}, {300, 15320}}) {
    const std::string text(length, 'x');
    EXPECT_EQ(result, BuildMonitorCommandPack(1, 2, 3, text.c_str(), pack)) << length;
    if (result == 0) {
      EXPECT_EQ(0, pack[CommandParamsSize - 1]);
    }
  }
}

TEST(MonitorCommandStub, SendsOnlyWhatFits) {
  link_test::BoundLibrary lib;
  ASSERT_TRUE(lib.Ok());
  TCliServices client(lib.Manager(), lib.Window(), "ZelTransport_plug");
  link_test::ScriptedPeer peer;
  ServerRecord record = link_test::Loopback(peer.Port());
  ASSERT_EQ(0, client.Connect(&record));
  ASSERT_TRUE(Pump([&] { return client.GetConnectionState() == tcsConnected; }));
  EXPECT_EQ(15320, client.ProcessMonitorCommand(70, 1, 2, std::string(256, 'x').c_str()));
  EXPECT_EQ(0, client.ProcessMonitorCommand(71, 5, 6, nullptr));
  ASSERT_TRUE(Pump([&] { return peer.Count(sctRemoteCommand) == 1; }));
  auto sent = peer.Last(sctRemoteCommand);
  EXPECT_EQ("processMonitorCommand", sent.Name());
}

}  // namespace
