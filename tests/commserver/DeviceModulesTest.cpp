// The base commands of the modules in the device's slots, through their
// slots' mailboxes: defining and restoring the calibration, restoring the
// configuration, and a slot without a module.
#include <gtest/gtest.h>

#include "CommServerTestSupport.h"
#include "commserver/DeviceModel.h"

#include <sstream>

namespace device_modules_test {

using namespace commserver;
using commserver_test::DeviceCommand;
using commserver_test::MailboxCommand;
using commserver_test::MemoryRead;
using commserver_test::RefusalOf;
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

Bytes Le32(std::uint32_t v) { return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)}; }
std::uint32_t Le32At(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24; }

// The image layouts the program derives from the family file: where each
// kind's channels lie, and the four areas of the identification around them.
TEST(DeviceModules, ImagesAreLaidOutAsTheFamilyFileDescribesThem) {
  struct Case {
    const char* name;
    int size;
    int di, dout, ai, ao, fct, lc, tp;
    std::uint8_t areas[4];
  };
  const Case cases[] = {
      {"ORV-MIX", 34, 0, 8, 12, -1, 16, -1, -1, {8, 4, 22, 0}},
      {"ORV-AI4AO2", 12, -1, -1, 0, 8, -1, -1, -1, {12, 0, 0, 0}},
      {"ORV-AI4AO4", 16, -1, -1, 0, 8, -1, -1, -1, {16, 0, 0, 0}},
      {"ORV-DO8", 8, -1, 0, -1, -1, -1, -1, -1, {0, 8, 0, 0}},
      {"ORV-TP4", 8, -1, -1, -1, -1, -1, -1, 0, {8, 0, 0, 0}},
      {"ORV-LC2", 4, -1, -1, -1, -1, -1, 0, -1, {4, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const ModuleKind* kind = FindModuleKind(c.name);
    ASSERT_NE(kind, nullptr) << c.name;
    const ModuleLayout layout = LayoutOf(*kind);
    EXPECT_EQ(layout.size, c.size) << c.name;
    const int offsets[] = {c.di, c.dout, c.ai, c.ao, c.fct, c.lc, c.tp};
    const ModuleChannel kinds[] = {kChDi, kChDo, kChAi, kChAo, kChFct, kChLc, kChTp};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(layout.offset[kinds[k]], offsets[k]) << c.name << " kind " << k;

    DeviceConfig config;
    config.modules[2] = c.name;
    Device d(config, 0);
    const Bytes ident = Data(Send(d, VirtualRead(0x1800 + 0x400 * 2, 52)));
    ASSERT_EQ(ident.size(), 52u);
    EXPECT_EQ(ident[0], kind->mid);
    EXPECT_EQ((Bytes{ident[4], ident[5], ident[10], ident[11]}), Bytes(c.areas, c.areas + 4)) << c.name;
    // The areas follow each other from the image's start, so one read takes them all.
    const std::uint32_t base = config.ioBase + 2 * 256;
    EXPECT_EQ(Le32At(ident, 36), base) << c.name;
    if (c.areas[1]) {
      EXPECT_EQ(Le32At(ident, 40), base + c.areas[0]) << c.name;
    }
    if (c.areas[2]) {
      EXPECT_EQ(Le32At(ident, 44), base + c.areas[0] + c.areas[1]) << c.name;
    }
    EXPECT_EQ(Data(Send(d, MemoryRead(base, static_cast<std::uint8_t>(c.size)))).size(), static_cast<std::size_t>(c.size));
    EXPECT_EQ(RefusalOf(Send(d, MemoryRead(base, static_cast<std::uint8_t>(c.size + 1)))), kErrOutsideMemory);
  }
}

TEST(DeviceModules, InputsComeFromOutsideAndOutputsFromWrites) {
  DeviceConfig config;
  config.modules[0] = "ORV-MIX";
  config.modules[1] = "ORV-AI4AO4";
  config.modules[2] = "ORV-TP4";
  Device d(config, 0);
  const std::uint32_t mix = config.ioBase, analog = config.ioBase + 256;
  ASSERT_TRUE(d.SetModuleChannel(0, kChDi, 7, 1));
  ASSERT_TRUE(d.SetModuleChannel(0, kChAi, 1, 0x8FFF));
  ASSERT_TRUE(d.SetModuleChannel(0, kChFct, 2, -1));
  ASSERT_TRUE(d.SetModuleChannel(0, kChFct, 0, 123456789));
  ASSERT_TRUE(d.SetModuleChannel(2, kChTp, 3, -500));
  // Channels the module lacks, values the kind cannot hold, outputs.
  EXPECT_FALSE(d.SetModuleChannel(0, kChAi, 2, 1));
  EXPECT_FALSE(d.SetModuleChannel(0, kChDi, 0, 2));
  EXPECT_FALSE(d.SetModuleChannel(0, kChTp, 0, 1));
  EXPECT_FALSE(d.SetModuleChannel(0, kChDo, 0, 1));
  EXPECT_FALSE(d.SetModuleChannel(1, kChAi, 0, 0x10000));
  EXPECT_FALSE(d.SetModuleChannel(5, kChAi, 0, 1));
  const Bytes image = Data(Send(d, MemoryRead(mix, 34)));
  ASSERT_EQ(image.size(), 34u);
  EXPECT_EQ(image[7], 1);
  EXPECT_EQ((Bytes{image[14], image[15]}), (Bytes{0xFF, 0x8F}));
  EXPECT_EQ(Le32At(image, 16), 123456789u);
  EXPECT_EQ(Le32At(image, 28), 0xFFFFFFFFu);
  EXPECT_EQ(Data(Send(d, MemoryRead(config.ioBase + 512 + 6, 2))), (Bytes{0x0C, 0xFE}));

  // A digital output byte and an analog output word take writes; inputs do not.
  Bytes write = Le32(mix + 8 + 2);
  write.insert(write.end(), {1, 1});
  EXPECT_EQ(Send(d, DeviceCommand(144, write)).size(), 4u);
  write = Le32(analog + 8 + 2 * 3);
  write.insert(write.end(), {2, 0xFF, 0x0F});
  EXPECT_EQ(Send(d, DeviceCommand(144, write)).size(), 4u);
  EXPECT_EQ(Data(Send(d, MemoryRead(analog + 14, 2))), (Bytes{0xFF, 0x0F}));
  EXPECT_EQ(Data(Send(d, MemoryRead(mix + 8, 4))), (Bytes{0, 0, 1, 0}));
  for (std::uint32_t at : {mix + 7, mix + 11, mix + 12, analog + 6}) {
    write = Le32(at);
    write.insert(write.end(), {2, 1, 1});
    EXPECT_EQ(RefusalOf(Send(d, DeviceCommand(144, write))), kErrReadOnly) << std::hex << at;
  }

  // The mailbox reads a channel's raw word; the temperature module counts from 1.
  auto channel = [&](int slot, std::uint8_t n) {
    const Bytes reply = Data(Send(d, MailboxCommand(151, {n}, slot)));
    return reply.size() == 32 && reply[2] == 0 ? reply[6] | reply[7] << 8 : -1;
  };
  EXPECT_EQ(channel(2, 4), 0xFE0C);
  EXPECT_EQ(channel(0, 1), 0x8FFF);
  EXPECT_EQ(channel(2, 1), 0);
}

// What a module keeps across a server restart, and a module that keeps no calibration.
TEST(DeviceModules, BasesSurviveTheStateFileAndCalibrationCanBeMissing) {
  DeviceConfig config;
  config.modules[0] = "ORV-MIX";
  config.modules[1] = "ORV-TP4";
  Device d(config, 0);
  const Bytes base = {0x00, 0x90, 11, 0, 0, 0, 0, 0x5C, 0, 144, 0, 10, 1, 11};
  ASSERT_EQ(Send(d, DeviceCommand(145, base)).size(), 4u);
  const Bytes calibration = {0xA8, 0xA0, 10, 0, 0, 0, 0, 0, 1, 148, 0, 0x33, 0x44};
  ASSERT_EQ(Send(d, DeviceCommand(145, calibration)).size(), 4u);
  const Bytes saved = d.SaveState();
  Device fresh(config, 0);
  ASSERT_TRUE(fresh.LoadState(saved.data(), saved.size()));
  EXPECT_EQ(Data(Send(fresh, VirtualRead(0x9000, 88))), Data(Send(d, VirtualRead(0x9000, 88))));
  EXPECT_EQ(Data(Send(fresh, VirtualRead(0xA0A8, 168))), Data(Send(d, VirtualRead(0xA0A8, 168))));
  // Another module in the slot keeps its own bases.
  DeviceConfig other = config;
  other.modules[0] = "ORV-AI4AO2";
  Device changed(other, 0);
  ASSERT_TRUE(changed.LoadState(saved.data(), saved.size()));
  const Bytes kept = Data(Send(changed, VirtualRead(0x9000, 88)));
  EXPECT_EQ(kept[6], 145);
  EXPECT_EQ(kept[8 + 3], 0);

  config.noCalibration = true;
  Device without(config, 0);
  EXPECT_EQ(RefusalOf(Send(without, VirtualRead(0xA0A8, 168))), kErrReadOnly);
  EXPECT_EQ(Data(Send(without, VirtualRead(0x1C00, 52))).size(), 52u);
  EXPECT_EQ(Data(Send(without, VirtualRead(0x9058, 88))).size(), 88u);
}

TEST(DeviceModules, PwmSettingsAreKeptAndLogged) {
  DeviceConfig config;
  config.modules[0] = "ORV-MIX";
  Device d(config, 0);
  std::ostringstream log;
  d.SetLog(&log);
  EXPECT_EQ(0, Status(Send(d, MailboxCommand(155, {0, 125, 0, 0xF4, 0x01}, 0))));
  EXPECT_NE(log.str().find("slot 0 channel 0 frequency 125 duty 500"), std::string::npos) << log.str();
}

}  // namespace device_modules_test
