// The base commands of the modules in the device's slots, through their
// slots' mailboxes: defining and restoring the calibration, restoring the
// configuration, and a slot without a module.
#include <gtest/gtest.h>

#include "CommServerTestSupport.h"
#include "commserver/DeviceModel.h"

namespace device_modules_test {

using namespace commserver;
using commserver_test::DeviceCommand;
using commserver_test::MailboxCommand;
using commserver_test::VirtualRead;
using Bytes = std::vector<std::uint8_t>;

Bytes Send(Device& d, const Bytes& command) { return d.Execute(command.data(), command.size()); }
Bytes Data(const Bytes& reply) { return reply.size() < 4 ? Bytes() : Bytes(reply.begin() + 2, reply.end() - 2); }
// The status word of a mailbox command's answer.
int Status(const Bytes& reply) { return reply.size() == 36 ? reply[4] | reply[5] << 8 : -1; }

TEST(DeviceModules, BaseCommandsKeepTheHeaderAndChangeTheData) {
  DeviceConfig config;
  config.modules[0] = "ORV-DI8";
  config.modules[1] = "ORV-AI4";
  Device d(config, 0);
  // Slot 1's calibration: byte 3 of its data set, then defined as the factory one.
  const Bytes write = {0xA8, 0xA0, 12, 0, 0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0x11};
  ASSERT_EQ(Send(d, DeviceCommand(145, write)).size(), 4u);
  EXPECT_EQ(0, Status(Send(d, MailboxCommand(51, {3}, 1))));
  const Bytes changed = {0xA8, 0xA0, 12, 0, 0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0x22};
  ASSERT_EQ(Send(d, DeviceCommand(145, changed)).size(), 4u);
  EXPECT_EQ(0, Status(Send(d, MailboxCommand(52, {3}, 1))));
  const Bytes calibration = Data(Send(d, VirtualRead(0xA0A8, 168)));
  ASSERT_EQ(calibration.size(), 168u);
  EXPECT_EQ(calibration[5], 1);
  EXPECT_EQ(calibration[8 + 3], 0x11);

  // Slot 0's configuration back to zeros, its header kept.
  const Bytes config0 = {0x00, 0x90, 9, 0, 0, 0, 0, 0, 0, 1, 0, 0x5A};
  ASSERT_EQ(Send(d, DeviceCommand(145, config0)).size(), 4u);
  EXPECT_EQ(0, Status(Send(d, MailboxCommand(54, {1}, 0))));
  const Bytes base = Data(Send(d, VirtualRead(0x9000, 88)));
  EXPECT_EQ(base[6], 1);
  EXPECT_EQ(base[8], 0);

  // A slot without a module refuses them; the device's own commands still work.
  EXPECT_EQ(kErrOutsideMemory, Status(Send(d, MailboxCommand(54, {1}, 5))));
  EXPECT_EQ(0, Status(Send(d, MailboxCommand(10, {}, 0))));
}

}  // namespace device_modules_test
