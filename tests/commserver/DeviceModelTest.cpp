#include <gtest/gtest.h>

#include "CommServerTestSupport.h"
#include "commserver/DeviceModel.h"
#include "commserver/PackStream.h"

#include <fstream>
#include <sstream>

using namespace commserver;
using commserver_test::DeviceCommand;
using commserver_test::MailboxCommand;
using commserver_test::MemoryRead;
using commserver_test::RefusalOf;
using commserver_test::VirtualRead;

namespace {

using Bytes = std::vector<std::uint8_t>;

Device MakeDevice() { return Device(DeviceConfig{}, 0x7F000001u); }

Bytes Execute(Device& d, const Bytes& command) {
  EXPECT_EQ(CheckDeviceCommand(command.data(), command.size()), 0);
  return d.Execute(command.data(), command.size());
}

Bytes Le32(std::uint32_t v) { return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)}; }

}  // namespace

TEST(DeviceModel, AnswersTheWorkedExampleOfTheClockRead) {
  Device d = MakeDevice();
  // Command 145 writes 34 12 at the clock, command 17 reads them back.
  EXPECT_EQ(Execute(d, DeviceCommand(145, {0x00, 0x06, 0x02, 0x34, 0x12})).size(), 4u);
  const Bytes request = DeviceCommand(17, {0x00, 0x06, 0x02}, 1);
  EXPECT_EQ(Execute(d, request), (Bytes{0x11, 0x08, 0x34, 0x12, 0xA0, 0xFF}));
}

TEST(DeviceModel, IdentificationRecordCarriesTheConfiguredFields) {
  DeviceConfig config;
  config.address = 0x0107;
  config.serial = 0xA1B2C3D4;
  config.text = "unit seven";
  Device d(config, 0x0A000102u);
  const Bytes request = {0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};  // command 17, 76 bytes at 0
  const Bytes reply = Execute(d, request);
  ASSERT_EQ(reply.size(), 80u);
  EXPECT_EQ(reply[0], 0x11);
  EXPECT_EQ(reply[1], 0x08);
  const std::uint8_t* ident = reply.data() + 2;
  EXPECT_EQ(ident[0] & 0x80, 0);                            // firmware, not bootloader
  EXPECT_EQ(Bytes(ident + 12, ident + 16), (Bytes{10, 0, 1, 2}));  // network order
  EXPECT_EQ(GetLe16(ident + 34), 0x0107);
  EXPECT_EQ(GetLe32(ident + 36), 0xA1B2C3D4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(ident + 44), "unit seven");
  EXPECT_EQ(ByteSumChecksum(reply.data(), 78), GetLe16(reply.data() + 78));
  // Command 4 gives the same record.
  const Bytes viaIdent = Execute(d, DeviceCommand(4, {}));
  EXPECT_EQ(Bytes(viaIdent.begin() + 2, viaIdent.end() - 2), Bytes(ident, ident + 76));
}

TEST(DeviceModel, DefaultDeviceIsTheShippedSimulatedModel) {
  Device d(DeviceConfig{}, 0x7F000001u);
  const Bytes reply = Execute(d, DeviceCommand(4, {}));
  ASSERT_GE(reply.size(), 78u);
  const std::uint8_t* ident = reply.data() + 2;
  EXPECT_EQ(GetLe16(ident + 28), 0x2001);  // family 32, model 1
  EXPECT_EQ(GetLe16(ident + 30), 2081);    // G1STD_M4_F
}

TEST(DeviceModel, StatusAndIoRecordsLetTheDeviceInformationSucceed) {
  Device d = MakeDevice();
  const Bytes reply = Execute(d, DeviceCommand(17, {0x00, 0x01, 72, 0x00, 0x02, 104}));
  ASSERT_EQ(reply.size(), 4u + 176u);
  EXPECT_NE(reply[2], 0);                          // status byte
  EXPECT_NE(GetLe16(reply.data() + 2 + 72), 0);    // I/O word
  EXPECT_EQ(GetLe32(reply.data() + 2 + 76), 0u);   // no slot present
}

TEST(DeviceModel, MemoryWritesReadBack) {
  Device d = MakeDevice();
  Bytes write = Le32(0x20000010);
  write.push_back(243);
  for (int i = 0; i < 243; ++i) write.push_back(static_cast<std::uint8_t>(i * 7));
  ASSERT_EQ(Execute(d, DeviceCommand(144, write)).size(), 4u);
  // Two entries, 240 + 3 bytes, in one read.
  Bytes read = Le32(0x20000010);
  read.push_back(240);
  Bytes second = Le32(0x20000010 + 240);
  second.push_back(3);
  read.insert(read.end(), second.begin(), second.end());
  const Bytes reply = Execute(d, DeviceCommand(16, read));
  ASSERT_EQ(reply.size(), 4u + 243u);
  EXPECT_EQ(Bytes(reply.begin() + 2, reply.end() - 2), Bytes(write.begin() + 5, write.end()));
}

TEST(DeviceModel, RefusesWhatItCannotServe) {
  Device d = MakeDevice();
  auto entry = [](std::uint32_t address, std::uint8_t count) {
    Bytes b = Le32(address);
    b.push_back(count);
    return b;
  };
  Bytes tooLong = entry(0x20000000, 200);
  const Bytes more = entry(0x20000100, 49);
  tooLong.insert(tooLong.end(), more.begin(), more.end());
  Bytes badWriteCount = entry(0x20000000, 3);
  badWriteCount.push_back(1);  // one byte where three were announced
  struct Case { const char* what; Bytes command; int error; };
  const Case cases[] = {
      {"unknown command", DeviceCommand(99, {}), kErrUnknownCommand},
      {"249 bytes in one reply", DeviceCommand(16, tooLong), kErrReplyTooLong},
      {"read below the RAM", DeviceCommand(16, entry(0x1FFFFFFF, 2)), kErrOutsideMemory},
      {"read across the RAM's end", DeviceCommand(16, entry(0x2000FFFF, 2)), kErrOutsideMemory},
      {"entries of the wrong size", DeviceCommand(16, {1, 2, 3}), kErrBadParameters},
      {"no entries", DeviceCommand(17, {}), kErrBadParameters},
      {"virtual read between records", DeviceCommand(17, {0x00, 0x03, 4}), kErrOutsideMemory},
      {"virtual read across a record's end", DeviceCommand(17, {0x40, 0x00, 20}), kErrOutsideMemory},
      {"write count above 243", DeviceCommand(144, [&] { Bytes b = entry(0x20000000, 244); b.resize(5 + 240); return b; }()), kErrBadParameters},
      {"write shorter than announced", DeviceCommand(144, badWriteCount), kErrBadParameters},
      {"write to the identification", DeviceCommand(145, {0x00, 0x00, 1, 9}), kErrReadOnly},
      {"write past the clock", DeviceCommand(145, {0x07, 0x06, 2, 1, 2}), kErrOutsideMemory},
  };
  for (const auto& c : cases) {
    const Bytes reply = Execute(d, c.command);
    EXPECT_EQ(RefusalOf(reply), c.error) << c.what;
    EXPECT_EQ(reply[0], c.command[0]) << c.what;
    EXPECT_EQ(reply[1] & 0x40, 0) << c.what;
    EXPECT_EQ(ByteSumChecksum(reply.data(), 4), GetLe16(reply.data() + 4)) << c.what;
  }
}

TEST(DeviceModel, ChecksCommandLengthAndChecksum) {
  const Bytes good = {0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};
  Bytes bad = good;
  bad[5] ^= 1;
  Bytes longest = DeviceCommand(32, Bytes(248, 0));
  Bytes tooLong = DeviceCommand(32, Bytes(249, 0));
  EXPECT_EQ(CheckDeviceCommand(good.data(), good.size()), 0);
  EXPECT_EQ(CheckDeviceCommand(good.data(), 3), 20583);
  EXPECT_EQ(CheckDeviceCommand(bad.data(), bad.size()), 20584);
  EXPECT_EQ(CheckDeviceCommand(longest.data(), longest.size()), 0);
  EXPECT_EQ(CheckDeviceCommand(tooLong.data(), tooLong.size()), 20583);
}

TEST(DeviceModel, DeviceFileConfiguresSeveralDevices) {
  std::vector<DeviceConfig> devices;
  std::string error;
  ASSERT_TRUE(ParseDeviceFile("# two units\naddress=255\ntext=first\n[device]\naddress = 0x107\n"
                              "mac=0a:0b:0c:0d:0e:0f\nserial=42\nram_size=1024\n",
                              devices, error))
      << error;
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].text, "first");
  EXPECT_EQ(devices[1].address, 0x107);
  EXPECT_EQ(devices[1].mac[5], 0x0F);
  EXPECT_EQ(devices[1].serial, 42u);
  EXPECT_EQ(devices[1].ramSize, 1024u);

  ASSERT_TRUE(ParseDeviceFile("program_areas=2\nsequence=9\nmodule0=ORV-DI8\nmodule23=ORV-AI4\nsockets=8\n"
                              "locked_sockets=0x81\nserial_ports=5\nsetup_base=0102\nflash_size=0x100000\n",
                              devices, error))
      << error;
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].programAreas, 2);
  EXPECT_EQ(devices[0].sequence, 9);
  EXPECT_EQ(devices[0].modules[0], "ORV-DI8");
  EXPECT_EQ(devices[0].modules[23], "ORV-AI4");
  EXPECT_EQ(devices[0].lockedSockets, 0x81u);
  EXPECT_EQ(devices[0].setupBase, (Bytes{1, 2}));

  const char* bad[] = {"address=70000\n", "serial=-1\n", "colour=red\n", "address\n",
                       "mac=1:2:3\n", "text=" "0123456789012345678901234567890\n",
                       "address=3\n[device]\naddress=3\n", "ram_size=0x10000000\n",
                       "program_areas=3\n", "module24=ORV-DI8\n", "module1=ORV-XX9\n", "module01=ORV-DI8\n",
                       "sockets=9\n", "serial_ports=16\n", "setup_base=123\n", "setup_base=zz\n",
                       "transfer_buffer=0\n", "flash_size=0x2000000\n", "ram_base=0xFFFFFF00\n",
                       "firmware_base=0x07000000\n", "io_base=0xFFFFFF00\n"};
  for (const char* text : bad) {
    std::vector<DeviceConfig> untouched(1);
    EXPECT_FALSE(ParseDeviceFile(text, untouched, error)) << text;
    EXPECT_EQ(untouched.size(), 1u) << text;
  }
}

TEST(PackStreamTest, CutsPacksAndRejectsBadHeaders) {
  auto header = [](std::int32_t length, std::int32_t version, std::int32_t ext) {
    Bytes b(CommandPackSize, 0);
    WriteLeInt32(b.data(), length);
    WriteLeInt32(b.data() + 4, version);
    WriteLeInt32(b.data() + 52, ext);
    return b;
  };
  // Two packs, the second with 3 bytes of extended data, delivered byte by byte.
  Bytes stream = header(384, 1500, 0);
  Bytes second = header(384, 1599, 3);
  second.insert(second.end(), {7, 8, 9});
  stream.insert(stream.end(), second.begin(), second.end());
  PackStream s;
  Bytes pack, ext;
  std::string why;
  int packs = 0;
  for (std::uint8_t b : stream) {
    s.Append(&b, 1);
    for (PackStream::Result r; (r = s.Next(pack, ext, why)) != PackStream::NeedMore;) {
      ASSERT_EQ(r, PackStream::Pack);
      ++packs;
    }
  }
  EXPECT_EQ(packs, 2);
  EXPECT_EQ(ext, (Bytes{7, 8, 9}));
  EXPECT_EQ(s.Buffered(), 0u);

  struct Case { Bytes header; };
  const Case bad[] = {{header(383, 1500, 0)}, {header(0, 0, 0)},          {header(384, 1600, 0)},
                      {header(384, -1, 0)},   {header(384, 1500, -1)},    {header(384, 1500, kMaxExtendedLength + 1)}};
  for (const auto& c : bad) {
    PackStream t;
    t.Append(c.header.data(), c.header.size());
    EXPECT_EQ(t.Next(pack, ext, why), PackStream::Bad) << why;
  }
}

TEST(SearchResponder, AnswersSearchAndSignalFramesOnly) {
  DeviceConfig second;
  second.address = 0x0107;
  // Devices own their emulated core, so they move but never copy.
  std::vector<Device> devices;
  devices.emplace_back(DeviceConfig{}, 0x7F000001u);
  devices.emplace_back(second, 0x7F000001u);
  const Bytes search = {0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x1C, 0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};
  auto replies = AnswerDatagram(devices, search.data(), search.size());
  ASSERT_EQ(replies.size(), 2u);
  for (const auto& r : replies) {
    ASSERT_EQ(r.size(), 88u);
    EXPECT_EQ((r[4] << 8) | r[5], 82);
    EXPECT_EQ(r[7], 0x1C);
    EXPECT_EQ(ByteSumChecksum(r.data() + 8, 78), GetLe16(r.data() + 86));
  }
  EXPECT_EQ(replies[0][6], 0xFF);
  EXPECT_EQ(replies[1][6], 0x07);

  auto frame = [](std::uint8_t unit, std::uint8_t function, const Bytes& command) {
    Bytes f{0x12, 0x34, 0, 0, static_cast<std::uint8_t>((command.size() + 2) >> 8),
            static_cast<std::uint8_t>(command.size() + 2), unit, function};
    f.insert(f.end(), command.begin(), command.end());
    return f;
  };
  Bytes badSum = search;
  badSum[14] ^= 1;
  Bytes badLength = search;
  badLength[5] = 10;
  Bytes otherFunction = search;
  otherFunction[7] = 27;
  struct Case { const char* what; Bytes datagram; std::size_t replies; std::size_t size; };
  const Case cases[] = {
      {"command 4 to every unit", frame(253, 105, DeviceCommand(4, {})), 2, 88},
      {"signal to one unit", frame(0x07, 28, DeviceCommand(33, {})), 1, 12},
      {"signal to no unit", frame(0x08, 28, DeviceCommand(33, {})), 0, 0},
      {"other read", frame(255, 28, DeviceCommand(17, {0x00, 0x01, 72})), 0, 0},
      {"wrong checksum", badSum, 0, 0},
      {"length field disagrees", badLength, 0, 0},
      {"function code 27", otherFunction, 0, 0},
      {"short datagram", Bytes(search.begin(), search.begin() + 11), 0, 0},
  };
  for (const auto& c : cases) {
    const auto r = AnswerDatagram(devices, c.datagram.data(), c.datagram.size());
    EXPECT_EQ(r.size(), c.replies) << c.what;
    for (const auto& reply : r) {
      EXPECT_EQ(reply.size(), c.size) << c.what;
      EXPECT_EQ(reply[0], c.datagram[0]) << c.what;
      EXPECT_EQ(reply[1], c.datagram[1]) << c.what;
    }
  }
}

namespace {

// A short command through mailbox `index`, polled while busy: the final mailbox.
Bytes ShortCommand(Device& d, std::uint8_t code, const Bytes& params = {}, int index = 0, int* busy = nullptr) {
  Bytes reply = Execute(d, MailboxCommand(code, params, index));
  int polls = 0;
  while (reply.size() == 36 && GetLe16(reply.data() + 4) == 16 && polls < 100) {
    ++polls;
    reply = Execute(d, MailboxCommand(code, params, index, true));
  }
  if (busy) *busy = polls;
  return reply.size() == 36 ? Bytes(reply.begin() + 2, reply.end() - 2) : reply;
}

Bytes Payload(const Bytes& reply) { return reply.size() < 4 ? Bytes() : Bytes(reply.begin() + 2, reply.end() - 2); }

Bytes SetupWrite(std::uint32_t address, std::uint8_t fill) {
  Bytes p = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8), 244};
  for (int i = 0; i < 244; ++i) p.push_back(static_cast<std::uint8_t>(fill + i));
  return DeviceCommand(145, p);
}

}  // namespace

TEST(DeviceModel, SetupBaseWrittenToFlashIsTakenAtReset) {
  Device d = MakeDevice();
  // Default: zeros with revision 1 in both halves.
  Bytes defaults(244, 0);
  defaults[0] = 1;
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0x8400, 244))), defaults);
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0x8500, 244))), defaults);
  ASSERT_EQ(Execute(d, SetupWrite(0x8200, 10)).size(), 4u);
  ASSERT_EQ(Execute(d, SetupWrite(0x8300, 90)).size(), 4u);
  // Not in use before the device restarts.
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0x8400, 244))), defaults);
  EXPECT_EQ(RefusalOf(Execute(d, SetupWrite(0x8400, 1))), kErrReadOnly);
  int busy = 0;
  EXPECT_EQ(GetLe16(ShortCommand(d, 1, {0xA3}, 0, &busy).data() + 2), 0);
  EXPECT_EQ(busy, 1);
  const Bytes first = SetupWrite(0x8200, 10), second = SetupWrite(0x8300, 90);
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0x8400, 244))), Bytes(first.begin() + 5, first.end() - 2));
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0x8500, 244))), Bytes(second.begin() + 5, second.end() - 2));

  // The factory defaults go back into the flash halves, after the polls a control line asks for.
  FaultTable faults;
  faults.SetBusy(10, 3);
  d.SetFaults(&faults);
  EXPECT_EQ(GetLe16(ShortCommand(d, 10, {}, 0, &busy).data() + 2), 0);
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0x8200, 244))), defaults);
  EXPECT_EQ(GetLe16(ShortCommand(d, 10, {}, 0, &busy).data() + 2), 0);
  EXPECT_EQ(busy, 0);
  // Command 164 restarts the device too.
  ASSERT_EQ(Execute(d, SetupWrite(0x8300, 5)).size(), 4u);
  EXPECT_EQ(Execute(d, DeviceCommand(164, {})).size(), 4u);
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0x8500, 2))), (Bytes{5, 6}));
}

TEST(DeviceModel, MailboxesAnswerKnownShortCommandsAndRefuseTheRest) {
  Device d = MakeDevice();
  const Bytes unknown = ShortCommand(d, 77);
  EXPECT_EQ(GetLe16(unknown.data() + 2), kErrUnknownCommand);
  EXPECT_EQ(unknown[0], 77);
  // A channel pair written through a module's mailbox reads back as its first word.
  DeviceConfig config;
  config.modules[3] = "ORV-DO8";
  Device m(config, 0);
  EXPECT_EQ(GetLe16(ShortCommand(m, 155, {2, 0xF4, 0x01, 125, 0}, 3).data() + 2), 0);
  const Bytes word = ShortCommand(m, 151, {2}, 3);
  EXPECT_EQ(word[5], 2);
  EXPECT_EQ(GetLe16(word.data() + 6), 500);
  // The mailbox keeps what it last answered.
  EXPECT_EQ(Payload(Execute(m, VirtualRead(0x8B00 + 3 * 32, 32))), word);
  EXPECT_EQ(GetLe16(ShortCommand(m, 151, {2}, 4).data() + 2), kErrOutsideMemory);  // no module in slot 4
  EXPECT_EQ(GetLe16(ShortCommand(m, 102, {}, 3).data() + 2), kErrUnknownCommand);   // device commands use mailbox 0

  Bytes beyond = MailboxCommand(1, {0xA3});
  beyond[2] = 0x00;
  beyond[3] = 0x8E;  // mailbox 24
  const std::uint16_t sum = ByteSumChecksum(beyond.data(), static_cast<std::uint32_t>(beyond.size() - 2));
  beyond[beyond.size() - 2] = static_cast<std::uint8_t>(sum);
  beyond[beyond.size() - 1] = static_cast<std::uint8_t>(sum >> 8);
  EXPECT_EQ(RefusalOf(Execute(d, beyond)), kErrOutsideMemory);
  EXPECT_EQ(RefusalOf(Execute(d, DeviceCommand(20, {0x00, 0x8B, 31}))), kErrBadParameters);
}

TEST(DeviceModel, ModulesAreDescribedByTheirSlotsAndInputsComeFromOutside) {
  DeviceConfig config;
  config.modules[0] = "ORV-DI8";
  config.modules[1] = "ORV-DO8";
  Device d(config, 0);
  const Bytes io = Payload(Execute(d, VirtualRead(0x0200, 16)));
  EXPECT_EQ(GetLe16(io.data() + 2), 1);        // highest slot
  EXPECT_EQ(GetLe32(io.data() + 4), 3u);       // slots 0 and 1
  EXPECT_EQ(Bytes(io.begin() + 8, io.begin() + 16), (Bytes{1, 0, 1, 0, 2, 1, 1, 0}));
  const Bytes di = Payload(Execute(d, VirtualRead(0x1800, 52)));
  const Bytes dout = Payload(Execute(d, VirtualRead(0x1C00, 52)));
  EXPECT_EQ(di[0], 1);
  EXPECT_EQ(di[4], 8);
  EXPECT_EQ(dout[5], 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(di.data() + 12), "ORV-DI8");
  const std::uint32_t inputs = GetLe32(di.data() + 36);
  const std::uint32_t outputs = GetLe32(dout.data() + 40);
  EXPECT_EQ(RefusalOf(Execute(d, VirtualRead(0x2000, 52))), kErrOutsideMemory);  // slot 2 holds nothing

  ASSERT_TRUE(d.SetModuleInput(0, 5, true));
  EXPECT_FALSE(d.SetModuleInput(1, 0, true));  // an output module has no inputs
  EXPECT_FALSE(d.SetModuleInput(0, 8, true));
  EXPECT_EQ(Payload(Execute(d, MemoryRead(inputs, 8))), (Bytes{0, 0, 0, 0, 0, 1, 0, 0}));
  Bytes write = {};
  for (int i = 0; i < 4; ++i) write.push_back(static_cast<std::uint8_t>((outputs + 2) >> (8 * i)));
  write.insert(write.end(), {1, 1});
  EXPECT_EQ(Execute(d, DeviceCommand(144, write)).size(), 4u);
  EXPECT_EQ(Payload(Execute(d, MemoryRead(outputs, 4))), (Bytes{0, 0, 1, 0}));
  write[0] = static_cast<std::uint8_t>(inputs);
  write[1] = static_cast<std::uint8_t>(inputs >> 8);
  EXPECT_EQ(RefusalOf(Execute(d, DeviceCommand(144, write))), kErrReadOnly);

  // The module records read and write with their header; slot 23 is none of this device's.
  const Bytes config0 = Payload(Execute(d, VirtualRead(0x9000, 88)));
  EXPECT_EQ(config0[5], 0);
  EXPECT_EQ(config0[6], 1);
  Bytes calibration = {0xA8, 0xA0, 8, 0, 0, 0, 0, 7, 1, 2, 0};  // slot 1
  EXPECT_EQ(Execute(d, DeviceCommand(145, calibration)).size(), 4u);
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0xA0A8, 8)))[4], 7);
  EXPECT_EQ(RefusalOf(Execute(d, VirtualRead(0x97E8, 88))), kErrOutsideMemory);
}

TEST(DeviceModel, ModuleKindsAreThoseOfTheFamilyFile) {
  std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/../../resources/devices/Orvanta.wul");
  std::stringstream s;
  s << in.rdbuf();
  const std::string family = s.str();
  ASSERT_FALSE(family.empty());
  for (const ModuleKind& k : ModuleKinds()) {
    const std::string name = std::string("module_name=\"") + k.name + "\"";
    const auto at = family.find(name);
    ASSERT_NE(at, std::string::npos) << k.name;
    const auto end = family.find("</TDeviceModule>", at);
    const std::string module = family.substr(at, end - at);
    EXPECT_NE(module.find("mid=\"" + std::to_string(k.mid) + "\""), std::string::npos) << k.name;
    // Each kind's channel count, as the family file's channel_type names them.
    static const char* const kTypes[kModuleChannels] = {"DI", "DO", "AI", "AO", "FCT", "PWM", "LC", "TP"};
    int counts[kModuleChannels] = {};
    for (auto p = module.find("<TDeviceChannel"); p != std::string::npos; p = module.find("<TDeviceChannel", p + 1)) {
      const auto type = module.find("channel_type=\"", p) + 14;
      const std::string name = module.substr(type, module.find('"', type) - type);
      for (int c = 0; c < kModuleChannels; ++c) counts[c] += name == kTypes[c];
    }
    for (int c = 0; c < kModuleChannels; ++c) EXPECT_EQ(k.count[c], counts[c]) << k.name << " " << kTypes[c];
    EXPECT_LE(LayoutOf(k).size, 100) << k.name;
  }
}

TEST(DeviceModel, CommunicationResourcesFollowTheDeviceFile) {
  DeviceConfig config;
  config.serialPorts = 0x5;
  config.lockedSerialPorts = 0x4;
  config.sockets = 3;
  config.lockedSockets = 0x2;
  Device d(config, 0);
  const Bytes area = Payload(Execute(d, DeviceCommand(17, {0x00, 0x87, 0x70})));
  ASSERT_EQ(area.size(), 112u);
  EXPECT_EQ(GetLe32(area.data() + 36), 0x60u);
  EXPECT_EQ(GetLe32(area.data() + 40), 0u);
  EXPECT_EQ(GetLe32(area.data() + 44), 0x60u | 1u << 30);
  EXPECT_EQ(GetLe32(area.data() + 56), 1u);
  EXPECT_EQ(GetLe32(area.data() + 60), 1u | 1u << 30);
  EXPECT_EQ(GetLe32(area.data() + 68), 0u);
  EXPECT_NE(GetLe32(area.data() + 52), 0u);
  EXPECT_NE(GetLe16(area.data() + 108), 0);
}

TEST(DeviceModel, ClockRunsFromACompleteDate) {
  Device d = MakeDevice();
  // 2026-03-01 23:59:59, then the next read is a later time on the same clock.
  EXPECT_EQ(Execute(d, DeviceCommand(145, {0x00, 0x06, 8, 0, 59, 59, 23, 1, 3, 0xEA, 0x07})).size(), 4u);
  const Bytes clock = Payload(Execute(d, VirtualRead(0x0600, 8)));
  EXPECT_EQ(GetLe16(clock.data() + 6), 2026);
  EXPECT_GE(clock[4] * 86400 + clock[3] * 3600 + clock[2] * 60 + clock[1], 86400 + 23 * 3600 + 59 * 60 + 59);
  const Bytes status = Payload(Execute(d, VirtualRead(0x0100, 12)));
  EXPECT_EQ(status[9], clock[5]);
  EXPECT_EQ(GetLe16(status.data() + 10), 2026);
  // An invalid date stays as written.
  EXPECT_EQ(Execute(d, DeviceCommand(145, {0x00, 0x06, 8, 0, 61, 0, 0, 0, 0, 0, 0})).size(), 4u);
  EXPECT_EQ(Payload(Execute(d, VirtualRead(0x0601, 1))), (Bytes{61}));
}

TEST(DeviceModel, TextCommandsAnswerThroughTheLineBuffer) {
  Device d = MakeDevice();
  auto text = [&](std::uint8_t command, const std::string& line) {
    return Execute(d, DeviceCommand(command, Bytes(line.begin(), line.end())));
  };
  auto answer = [](const Bytes& reply) { return std::string(reply.begin() + 2, reply.end() - 2); };
  struct Case { const char* line; const char* answer; };
  const Case cases[] = {{"AT\r\n", "OK"}, {"at", "OK"}, {"ver", "orv-commserver device v1"},
                        {"stat\r", "state 0 sequence 0"}, {"+++", ""}, {"hello\r\n", "hello\r\n"}};
  for (const auto& c : cases) EXPECT_EQ(answer(text(155, c.line)), c.answer) << c.line;
  // 154 answers nothing itself; its answer waits for the next 155.
  EXPECT_EQ(text(154, "AT").size(), 4u);
  EXPECT_EQ(answer(text(155, "+++")), "OK");
  EXPECT_EQ(RefusalOf(text(155, "")), kErrBadParameters);
  // The buffer holds one reply: a line that would overflow it is refused and dropped.
  EXPECT_EQ(text(154, std::string(200, 'x')).size(), 4u);
  EXPECT_EQ(RefusalOf(text(154, std::string(49, 'y'))), kErrTextBufferFull);
  EXPECT_EQ(answer(text(155, "+++")), std::string(200, 'x'));
}

TEST(DeviceModel, StateSurvivesSaveAndLoadAndRefusesWhatDoesNotFit) {
  Device d = MakeDevice();
  const Bytes image = commserver_test::MakeAppImage(3000);
  ASSERT_TRUE(commserver_test::WriteFlash(image, commserver_test::kAppImageAt, [&](const Bytes& c) { return Execute(d, c); }));
  ASSERT_EQ(Execute(d, commserver_test::ActivateCommand(commserver_test::kAppImageAt, 3256, commserver_test::ActivationCrc(image))).size(), 4u);
  ASSERT_EQ(Execute(d, SetupWrite(0x8200, 3)).size(), 4u);
  Bytes reply;
  ASSERT_EQ(d.ExecuteModbus(16, 7, 1, Bytes{0x12, 0x34}.data(), 2, reply), 0);
  ASSERT_EQ(d.ExecuteDriverFunction(150, 0, 0, Bytes{1, 0, 1, 9, 9, 9, 9}.data(), 7, reply), 0);
  EXPECT_TRUE(d.Dirty());
  const Bytes saved = d.SaveState();

  Device fresh = MakeDevice();
  ASSERT_TRUE(fresh.LoadState(saved.data(), saved.size()));
  // The status record from offset 20 on: its clock and up-time move on.
  auto stable = [&](Device& dev, std::uint32_t address, std::uint8_t length) {
    Bytes p = Payload(Execute(dev, VirtualRead(address, length)));
    if (address == 0x0100) p.erase(p.begin(), p.begin() + 20);
    return p;
  };
  const std::pair<std::uint32_t, std::uint8_t> records[] = {{0x0100, 72}, {0x8900, 72}, {0x8200, 244}, {0, 76}};
  for (const auto& [address, length] : records) EXPECT_EQ(stable(fresh, address, length), stable(d, address, length));
  ASSERT_EQ(fresh.ExecuteModbus(3, 7, 1, nullptr, 0, reply), 0);
  EXPECT_EQ(reply, (Bytes{0x12, 0x34}));
  ASSERT_EQ(fresh.ExecuteDriverFunction(146, 0, 0, Bytes{1, 0, 1}.data(), 3, reply), 0);
  EXPECT_EQ(reply, (Bytes{9, 9, 9, 9}));
  // The image is still whole: it activates again.
  EXPECT_EQ(Execute(fresh, commserver_test::ActivateCommand(commserver_test::kAppImageAt, 3256, commserver_test::ActivationCrc(image))).size(), 4u);

  DeviceConfig smaller;
  smaller.flashSize = 0x40000;
  Device other(smaller, 0);
  EXPECT_FALSE(other.LoadState(saved.data(), saved.size()));
  Bytes cut(saved.begin(), saved.end() - 1);
  EXPECT_FALSE(fresh.LoadState(cut.data(), cut.size()));
  Bytes wrongState = saved;
  wrongState[8 + 4 + 0x80000 + 976 + 1 + 4 + 4 + 256 + 2] = 7;
  EXPECT_FALSE(fresh.LoadState(wrongState.data(), wrongState.size()));
}

namespace {

// A module behind the device: the running base decides which addresses the
// device passes on, and a reset takes the programmed base into use.
TEST(DeviceModel, ClusterForwardingFollowsTheRunningBase) {
  DeviceConfig config;
  config.address = 1;
  config.setupBase.assign(488, 0);
  config.setupBase[0x020] = 2;   // cluster 2..10
  config.setupBase[0x022] = 10;
  Device d(config, 0);
  EXPECT_FALSE(d.ForwardsTo(5)) << "no link enabled";

  config.setupBase[0x015] = 0x80;  // LINK 2 enabled
  Device linked(config, 0);
  EXPECT_TRUE(linked.ForwardsTo(2));
  EXPECT_TRUE(linked.ForwardsTo(10));
  EXPECT_FALSE(linked.ForwardsTo(11));
  EXPECT_FALSE(linked.ForwardsTo(1)) << "its own address is not forwarded";

  // Programmed without the link, then reset: forwarding ends.
  Bytes write = {0x00, 0x82, 244};
  write.resize(3 + 244, 0);
  EXPECT_EQ(Execute(linked, DeviceCommand(145, write))[1] & 0x80, 0);
  write[1] = 0x83;
  EXPECT_EQ(Execute(linked, DeviceCommand(145, write))[1] & 0x80, 0);
  Execute(linked, DeviceCommand(164, {}));
  EXPECT_FALSE(linked.ForwardsTo(2));
}

}  // namespace
