#include <gtest/gtest.h>

#include "CommServerTestSupport.h"
#include "commserver/DeviceModel.h"
#include "commserver/PackStream.h"

using namespace commserver;
using commserver_test::DeviceCommand;

namespace {

using Bytes = std::vector<std::uint8_t>;

Device MakeDevice() { return Device(DeviceConfig{}, 0x7F000001u); }

Bytes Execute(Device& d, const Bytes& command) {
  EXPECT_EQ(CheckDeviceCommand(command.data(), command.size()), 0);
  return d.Execute(command.data(), command.size());
}

// The error word of a refusal, or -1 when the reply is no refusal.
int RefusalOf(const Bytes& reply) {
  if (reply.size() != 6 || !(reply[1] & 0x80)) return -1;
  return (reply[2] | (reply[3] << 8)) & 0x3FFF;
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

  const char* bad[] = {"address=70000\n", "serial=-1\n", "colour=red\n", "address\n",
                       "mac=1:2:3\n", "text=" "0123456789012345678901234567890\n",
                       "address=3\n[device]\naddress=3\n", "ram_size=0x10000000\n"};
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
  std::vector<Device> devices{Device(DeviceConfig{}, 0x7F000001u), Device(second, 0x7F000001u)};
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
