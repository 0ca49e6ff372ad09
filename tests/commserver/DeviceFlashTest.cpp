// Downloads into the device model: transfer buffer, commits, activation, the
// run state the status record reports, and the firmware and bootloader switch.
#include <gtest/gtest.h>

#include "CommServerTestSupport.h"
#include "commserver/DeviceModel.h"

using namespace commserver;
using namespace commserver_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kAppAddress = kAppImageAt;  // behind the ORVSIM firmware, as the build places it

struct Model {
  explicit Model(DeviceConfig config = {}) : d(config, 0x7F000001u) {}
  Device d;
  Bytes Run(const Bytes& command) { return d.Execute(command.data(), command.size()); }
  bool Download(const Bytes& image, std::uint32_t address = kAppAddress) {
    return WriteFlash(image, address, [&](const Bytes& c) { return Run(c); });
  }
  // A short command through mailbox 0, polled while busy: its status and the busy answers seen.
  std::pair<int, int> Short(std::uint8_t code, const Bytes& params = {}, int index = 0) {
    Bytes reply = Run(MailboxCommand(code, params, index));
    int busy = 0;
    while (reply.size() == 36 && GetLe16(reply.data() + 4) == 16 && busy < 100) {
      ++busy;
      reply = Run(MailboxCommand(code, params, index, true));
    }
    if (reply.size() != 36) return {-1, busy};
    return {GetLe16(reply.data() + 4) & 0x3FFF, busy};
  }
  Bytes Read(std::uint32_t address, std::uint8_t length) {
    const Bytes r = Run(VirtualRead(address, length));
    return Bytes(r.begin() + 2, r.end() - 2);
  }
  int State() { return Read(0x0100 + 20, 4)[0] & 3; }
  int Sequence() { return GetLe16(Read(0x0100 + 68, 2).data()); }
};

Bytes CommitCommand(std::uint32_t address, std::uint16_t length, std::uint16_t sum) {
  Bytes p;
  PutLe(p, address, 4);
  PutLe(p, length, 2);
  PutLe(p, sum, 2);
  return DeviceCommand(147, p);
}

TEST(DeviceFlash, ActivatedImageIsReportedAndRunsAfterStart) {
  Model m;
  EXPECT_EQ(m.State(), 0);
  const Bytes image = MakeAppImage(5000);
  ASSERT_TRUE(m.Download(image));
  // Written, not yet taken: the device reports no application.
  EXPECT_EQ(m.State(), 0);
  EXPECT_EQ(m.Run(ActivateCommand(kAppAddress, static_cast<std::uint32_t>(image.size()), ActivationCrc(image))).size(), 4u);
  EXPECT_EQ(m.State(), 1);
  EXPECT_EQ(m.Sequence(), 1);

  // The run information carries the header's fields; the status record its CRC and id.
  const Bytes info = m.Read(0x8900, 72);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 4), "app1");
  EXPECT_EQ(GetLe16(info.data() + 54), 3);
  EXPECT_EQ(GetLe32(info.data() + 56), 0x1234u);
  EXPECT_EQ(GetLe32(info.data() + 60), GetLe32(image.data() + 64));
  EXPECT_EQ(GetLe32(info.data() + 64), 5000u);
  EXPECT_EQ(GetLe32(info.data() + 68), kAppAddress);
  EXPECT_EQ(GetLe16(m.Read(0x0100 + 60, 2).data()), GetLe16(image.data() + 64));
  EXPECT_EQ(GetLe16(m.Read(0x0100 + 64, 2).data()), 0x1234);

  // Start answers busy once, then done; stop and the step mode follow.
  EXPECT_EQ(m.Short(102), std::make_pair(0, 1));
  EXPECT_EQ(m.State(), 2);
  EXPECT_EQ(m.Short(104, {0x55}).first, 0);
  EXPECT_EQ(m.State(), 3);
  EXPECT_EQ(m.Short(105).first, 0);
  EXPECT_EQ(m.Short(104, {0xAA}).first, 0);
  EXPECT_EQ(m.State(), 2);
  EXPECT_EQ(m.Short(101).first, 0);
  EXPECT_EQ(m.State(), 1);
  // The flash holds the image where it was committed.
  const Bytes flash = m.Run(MemoryRead(kAppAddress + 256, 16));
  EXPECT_EQ(Bytes(flash.begin() + 2, flash.end() - 2), Bytes(image.begin() + 256, image.begin() + 272));
}

TEST(DeviceFlash, BadTransfersAreRefusedAndTheActiveImageStays) {
  Model m;
  const Bytes first = MakeAppImage(3000, 0x20000100, 0x1000, 0, 1);
  ASSERT_TRUE(m.Download(first));
  ASSERT_EQ(m.Run(ActivateCommand(kAppAddress, 3256, ActivationCrc(first))).size(), 4u);
  const Bytes runInfo = m.Read(0x8900, 72);

  const Bytes second = MakeAppImage(3000, 0x20000100, 0x1000, 0, 2);
  const std::uint32_t other = 0x08020000;
  ASSERT_TRUE(m.Download(second, other));
  // Code that no longer matches the CRC its header names.
  Bytes corrupted = second;
  corrupted[300] ^= 1;
  ASSERT_TRUE(m.Download(corrupted, 0x08060000));
  Bytes badHeader = MakeAppImage(100);
  badHeader[10] ^= 1;  // header checksum no longer holds
  ASSERT_TRUE(m.Download(badHeader, 0x08030000));
  ASSERT_EQ(m.Run(DeviceCommand(146, {0xFF, 0xFF})).size(), 6u);
  ASSERT_EQ(m.Run(DeviceCommand(146, {0, 0, 4, 1, 2, 3, 4})).size(), 6u);

  Bytes oversized(3, 0);
  oversized[2] = 241;
  oversized.resize(3 + 241);
  struct Case { const char* what; Bytes command; int error; };
  const Case cases[] = {
      {"commit with a wrong checksum", CommitCommand(0x08040000, 4, 0x1234), kErrChecksum},
      {"commit beyond the flash", CommitCommand(0x0807FFFE, 4, ByteSumChecksum("\1\2\3\4", 4)), kErrOutsideMemory},
      {"commit below the flash", CommitCommand(0x07FFFFFF, 4, ByteSumChecksum("\1\2\3\4", 4)), kErrOutsideMemory},
      {"commit into the firmware area", CommitCommand(0x08008000, 4, ByteSumChecksum("\1\2\3\4", 4)), kErrWrongMode},
      {"commit longer than the buffer", CommitCommand(0x08040000, 2049, 0), kErrBadParameters},
      {"packet of 241 bytes", DeviceCommand(146, oversized), kErrBadParameters},
      {"packet beyond the buffer", DeviceCommand(146, {0xFF, 0x07, 2, 1, 2}), kErrOutsideMemory},
      {"activation with a wrong CRC", ActivateCommand(other, 3256, static_cast<std::uint16_t>(ActivationCrc(second) ^ 1)), kErrChecksum},
      {"activation of code whose CRC fails", ActivateCommand(0x08060000, 3256, ActivationCrc(corrupted)), kErrBadImage},
      {"activation of uncommitted flash", ActivateCommand(0x08050000, 256, 0), kErrNotCommitted},
      {"activation reaching past the commits", ActivateCommand(other, 3257, 0), kErrNotCommitted},
      {"activation of a broken header", ActivateCommand(0x08030000, 356, ActivationCrc(badHeader)), kErrBadImage},
      {"activation beyond the flash", ActivateCommand(0x0807FFF0, 0x20, 0), kErrOutsideMemory},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalOf(m.Run(c.command)), c.error) << c.what;
  // A wrong commit wrote nothing.
  const Bytes untouched = m.Run(MemoryRead(0x08040000, 4));
  EXPECT_EQ(Bytes(untouched.begin() + 2, untouched.end() - 2), Bytes(4, 0xFF));
  EXPECT_EQ(m.Read(0x8900, 72), runInfo);
  EXPECT_EQ(m.Sequence(), 1);
  EXPECT_EQ(m.State(), 1);
}

TEST(DeviceFlash, PacketsInAnyOrderAreJudgedByTheCommit) {
  Model m;
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(m.Run(DeviceCommand(146, {0xFF, 0xFF})), (Bytes{146, 0x08, 0x00, 0x08, 0x5D, 0xFF}));
  // The second half first, the first half overlapping it: each answer is the room left behind the furthest byte.
  const Bytes late = m.Run(DeviceCommand(146, {4, 0, 4, 5, 6, 7, 8}));
  EXPECT_EQ(GetLe16(late.data() + 2), 2048 - 8);
  const Bytes early = m.Run(DeviceCommand(146, {0, 0, 6, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(GetLe16(early.data() + 2), 2048 - 8);
  EXPECT_EQ(m.Run(CommitCommand(0x08040000, 8, ByteSumChecksum(data.data(), 8))).size(), 4u);
  const Bytes flash = m.Run(MemoryRead(0x08040000, 8));
  EXPECT_EQ(Bytes(flash.begin() + 2, flash.end() - 2), data);
  // An empty block commits nothing, with the checksum of no bytes.
  EXPECT_EQ(m.Run(CommitCommand(0x08040000, 0, 0xFFFF)).size(), 4u);
}

TEST(DeviceFlash, StartClosesADownloadTheWayTheProgramSendsIt) {
  Model m;
  const Bytes first = MakeAppImage(4000);
  ASSERT_TRUE(m.Download(first));
  EXPECT_EQ(m.Short(102).first, 0);
  EXPECT_EQ(m.State(), 2);
  EXPECT_EQ(m.Sequence(), 1);

  // One program area: while the application runs, the program must stop it first.
  const Bytes second = MakeAppImage(4000, 0x20000100, 0x1000, 0, 9);
  EXPECT_FALSE(m.Download(second));
  EXPECT_EQ(m.Short(101).first, 0);
  ASSERT_TRUE(m.Download(second));
  EXPECT_EQ(m.Short(102).first, 0);
  EXPECT_EQ(m.Sequence(), 2);
  EXPECT_EQ(GetLe32(m.Read(0x8900 + 60, 4).data()), GetLe32(second.data() + 64));

  // A broken download is refused at the start and forgotten: the next start runs the old image.
  Bytes broken = MakeAppImage(4000, 0x20000100, 0x1000, 0, 11);
  broken[1000] ^= 0x40;
  EXPECT_EQ(m.Short(101).first, 0);
  ASSERT_TRUE(m.Download(broken));
  EXPECT_EQ(m.Short(102).first, kErrBadImage);
  EXPECT_EQ(m.State(), 1);
  EXPECT_EQ(m.Short(102).first, 0);
  EXPECT_EQ(m.Sequence(), 2);
  EXPECT_EQ(GetLe32(m.Read(0x8900 + 60, 4).data()), GetLe32(second.data() + 64));
}

TEST(DeviceFlash, TwoProgramAreasTakeTheSequenceTheDownloadWrites) {
  DeviceConfig config;
  config.programAreas = 2;
  config.sequence = 4;
  Model m(config);
  EXPECT_EQ(m.Sequence(), 4);
  const Bytes a = MakeAppImage(2000, 0x20000100, 0x1000, 5);
  ASSERT_TRUE(m.Download(a));
  EXPECT_EQ(m.Short(102).first, 0);
  EXPECT_EQ(m.Sequence(), 5);
  // The other area is written while the application runs; the running one is out of reach.
  const Bytes b = MakeAppImage(2000, 0x20000100, 0x1000, 6, 3, kAppAddress + 0x10000);
  EXPECT_FALSE(m.Download(b));
  ASSERT_TRUE(m.Download(b, kAppAddress + 0x10000));
  EXPECT_EQ(m.State(), 2);
  EXPECT_EQ(m.Short(102).first, 0);
  EXPECT_EQ(m.Sequence(), 6);
  EXPECT_EQ(GetLe32(m.Read(0x8900 + 68, 4).data()), kAppAddress + 0x10000);
}

TEST(DeviceFlash, StartClearsTheApplicationRamOnceAfterANewImage) {
  Model m;
  const Bytes image = MakeAppImage(600, 0x20000100, 0x100);
  ASSERT_TRUE(m.d.WriteRam(0x200000FF, Bytes(3, 0xAB)));
  ASSERT_TRUE(m.Download(image));
  EXPECT_EQ(m.Short(102).first, 0);
  const Bytes after = m.Run(MemoryRead(0x200000FF, 3));
  EXPECT_EQ(Bytes(after.begin() + 2, after.end() - 2), (Bytes{0xAB, 0, 0}));  // only the image's window
  // Written values stay through a stop and start.
  Bytes write;
  PutLe(write, 0x20000100, 4);
  write.insert(write.end(), {2, 0x34, 0x12});
  EXPECT_EQ(m.Run(DeviceCommand(144, write)).size(), 4u);
  EXPECT_EQ(m.Short(101).first, 0);
  EXPECT_EQ(m.Short(102).first, 0);
  const Bytes kept = m.Run(MemoryRead(0x20000100, 2));
  EXPECT_EQ(Bytes(kept.begin() + 2, kept.end() - 2), (Bytes{0x34, 0x12}));
  // The cold restart of the application clears them again and leaves it running.
  EXPECT_EQ(m.Short(107).first, 0);
  const Bytes cleared = m.Run(MemoryRead(0x20000100, 2));
  EXPECT_EQ(Bytes(cleared.begin() + 2, cleared.end() - 2), (Bytes{0, 0}));
  EXPECT_EQ(m.State(), 2);
}

TEST(DeviceFlash, RunCommandsWithoutAnApplicationAreDeviceErrors) {
  Model m;
  EXPECT_EQ(m.Short(102).first, kErrNoApplication);
  EXPECT_EQ(m.Short(101).first, kErrNoApplication);
  EXPECT_EQ(m.Short(107).first, kErrNoApplication);
  EXPECT_EQ(m.Short(104, {0x55}).first, kErrNoApplication);
  EXPECT_EQ(m.Short(105).first, kErrWrongMode);
  EXPECT_EQ(m.Short(104, {0x12}).first, kErrBadParameters);
  EXPECT_EQ(m.Short(1, {0x00}).first, kErrBadParameters);
  EXPECT_EQ(m.State(), 0);
}

TEST(DeviceFlash, FirmwareIsWrittenOnlyInTheBootloaderAndNamesItsVersion) {
  Model m;
  const Bytes app = MakeAppImage(1000);
  ASSERT_TRUE(m.Download(app));
  ASSERT_EQ(m.Short(102).first, 0);
  // A firmware image that leads with an image header naming firmware 0x0821 version 205.
  Bytes firmware = MakeAppImage(3000);
  PutLe16(firmware.data() + 72, 205);
  PutLe16(firmware.data(), ByteSumChecksum(firmware.data() + 2, 254));
  const std::uint32_t firmwareAt = 0x08008000;
  EXPECT_FALSE(m.Download(firmware, firmwareAt));  // not while the firmware runs

  EXPECT_EQ(m.Run(DeviceCommand(167, {})).size(), 4u);
  const Bytes ident = m.Run(DeviceCommand(4, {}));
  EXPECT_EQ(ident[2] & 0x80, 0x80);
  // The bootloader identifies itself and takes flash; the rest waits for the firmware.
  EXPECT_EQ(m.Read(0, 76).size(), 76u);
  EXPECT_EQ(RefusalOf(m.Run(VirtualRead(0x0100, 72))), kErrWrongMode);
  EXPECT_EQ(RefusalOf(m.Run(MailboxCommand(102))), kErrWrongMode);
  EXPECT_FALSE(m.Download(app, kAppAddress + 0x20000));
  ASSERT_TRUE(m.Download(firmware, firmwareAt));
  EXPECT_EQ(RefusalOf(m.Run(ActivateCommand(firmwareAt, 3256, static_cast<std::uint16_t>(ActivationCrc(firmware) + 1)))),
            kErrChecksum);
  EXPECT_EQ(m.Run(DeviceCommand(169, {1, 0, 0, 0, 0, 0, 0, 0})).size(), 4u);  // delete the application on the way out
  EXPECT_EQ(m.Run(ActivateCommand(firmwareAt, 3256, ActivationCrc(firmware))).size(), 4u);
  // The device restarted into its new firmware, the deletion done.
  const Bytes after = m.Run(DeviceCommand(4, {}));
  EXPECT_EQ(after[2] & 0x80, 0);
  EXPECT_EQ(GetLe16(after.data() + 2 + 32), 205);
  EXPECT_EQ(m.State(), 0);
  EXPECT_EQ(m.Read(0x8900, 72), Bytes(72, 0));
  EXPECT_EQ(m.Run(DeviceCommand(168, {})).size(), 4u);  // already in the firmware: nothing to do
  EXPECT_EQ(m.Run(DeviceCommand(4, {}))[2] & 0x80, 0);

  // Into the bootloader and back without a download: the bit follows, the version stays.
  EXPECT_EQ(m.Run(DeviceCommand(167, {})).size(), 4u);
  EXPECT_EQ(m.Run(DeviceCommand(4, {}))[2] & 0x80, 0x80);
  EXPECT_EQ(m.Run(DeviceCommand(168, {})).size(), 4u);
  const Bytes back = m.Run(DeviceCommand(4, {}));
  EXPECT_EQ(back[2] & 0x80, 0);
  EXPECT_EQ(GetLe16(back.data() + 2 + 32), 205);
}

}  // namespace
