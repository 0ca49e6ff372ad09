#include "comm/device/DeviceFrame.h"
#include "comm/device/DeviceIdent.h"
#include "items/Checksums.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

int SequenceOf(const std::uint8_t* command) { return (devframe::Word(command) >> 11) & 7; }

Bytes Build(std::uint8_t command, const Bytes& params, int capacity = 252) {
  Bytes out(static_cast<std::size_t>(capacity));
  int size = capacity;
  EXPECT_EQ(0, BuildDeviceCommand(command, 0, params.data(), static_cast<int>(params.size()), out.data(), size));
  out.resize(static_cast<std::size_t>(size));
  return out;
}

TEST(DeviceFrame, WorkedExampleWithItsCounters) {
  EXPECT_EQ(0xFED9, ByteSumChecksum("abc", 3));
  EXPECT_EQ(0x4B37, Swap16(ModbusCrc16("123456789", 9)));

  Bytes cmd = Build(17, {0x00, 0x00, 0x4C});
  // The sequence is the shared counter's: clear it and compare the rest.
  cmd[1] = static_cast<std::uint8_t>(cmd[1] & ~0x38);
  const std::uint16_t sum = ByteSumChecksum(cmd.data(), 5);
  cmd[5] = static_cast<std::uint8_t>(sum);
  cmd[6] = static_cast<std::uint8_t>(sum >> 8);
  Bytes expected{0x11, 0x40, 0x00, 0x00, 0x4C};
  const std::uint16_t s2 = ByteSumChecksum(expected.data(), 5);
  expected.push_back(static_cast<std::uint8_t>(s2));
  expected.push_back(static_cast<std::uint8_t>(s2 >> 8));
  EXPECT_EQ(expected, cmd);

  // The literal example: sequence 1 and transaction 1 give exactly these bytes.
  const Bytes example{0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};
  EXPECT_EQ(0xFF5A, ByteSumChecksum(example.data(), 5));
  std::uint8_t frame[32];
  int size = sizeof frame;
  ASSERT_EQ(0, BuildMbapFrame(0xFF, 0x1C, example.data(), 7, frame, size));
  ASSERT_EQ(15, size);
  const Bytes header(frame + 2, frame + 8);
  EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x09, 0xFF, 0x1C}), header);
  EXPECT_EQ(example, Bytes(frame + 8, frame + 15));
}

TEST(DeviceFrame, SequenceAndTransactionRollOver) {
  // Consecutive commands step the 3-bit field, wrapping 7 -> 0.
  int previous = SequenceOf(Build(1, {}).data());
  for (int i = 0; i < 300; ++i) {
    const int seq = SequenceOf(Build(1, {}).data());
    EXPECT_EQ((previous + 1) & 7, seq);
    previous = seq;
  }
  // Among 65536 consecutive frames exactly one carries id 0, and 1 follows it.
  std::uint8_t frame[8];
  int zeroAt = -1;
  std::uint16_t last = 0;
  for (int i = 0; i < 65536; ++i) {
    int size = sizeof frame;
    ASSERT_EQ(0, BuildMbapFrame(1, 28, nullptr, 0, frame, size));
    const std::uint16_t id = static_cast<std::uint16_t>((frame[0] << 8) | frame[1]);
    if (i > 0) {
      EXPECT_EQ(static_cast<std::uint16_t>(last + 1), id);
    }
    if (id == 0) zeroAt = i;
    last = id;
  }
  EXPECT_GE(zeroAt, 0);
}

TEST(DeviceFrame, ShortCapacityWritesNothingAndTakesNoCounter) {
  const int before = SequenceOf(Build(1, {}).data());
  std::uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  const std::uint8_t params[4] = {1, 2, 3, 4};
  int size = 7;
  EXPECT_EQ(20223, BuildDeviceCommand(5, 0, params, 4, out, size));
  EXPECT_EQ(7, size);
  for (std::uint8_t b : out) EXPECT_EQ(0xEE, b);
  size = 8;
  EXPECT_EQ(0, BuildDeviceCommand(5, 0, params, 4, out, size));
  EXPECT_EQ((before + 1) & 7, SequenceOf(out));

  std::uint8_t frame[10];
  int fsize = 9;
  int probe = sizeof frame;
  ASSERT_EQ(0, BuildMbapFrame(1, 28, params, 2, frame, probe));
  const int id = (frame[0] << 8) | frame[1];
  EXPECT_EQ(20223, BuildMbapFrame(1, 28, params, 2, frame, fsize));
  fsize = 10;
  ASSERT_EQ(0, BuildMbapFrame(1, 28, params, 2, frame, fsize));
  EXPECT_EQ((id + 1) & 0xFFFF, (frame[0] << 8) | frame[1]);

  // A command without parameters is its word and a checksum over the word.
  const Bytes bare = Build(9, {});
  ASSERT_EQ(4u, bare.size());
  EXPECT_EQ(ByteSumChecksum(bare.data(), 2), devframe::Word(bare.data() + 2));
}

TEST(DeviceFrame, DirectReplyChecks) {
  struct Case {
    const char* name;
    Bytes reply;  // from the function code on
    int error;
    int payload;
  };
  const std::vector<Case> cases = {
      {"payload", {0x1C, 0x11, 0x08, 0x34, 0x12, 0xA0, 0xFF}, 0, 2},
      {"refusal", {0x1C, 0x11, 0x88, 0x06, 0x00, 0x60, 0xFF}, 6, -1},
      {"refusal high bits ignored", {0x1C, 0x11, 0x88, 0x06, 0xC0, 0xA0, 0xFE}, 6, -1},
      {"word and checksum only", {0x69, 0x11, 0x08, 0xE6, 0xFF}, 0, 0},
      {"four bytes", {0x1C, 0x11, 0x08, 0xE6}, 20583, -1},
      {"nothing", {}, 20583, -1},
      {"bad checksum and function", {0x1B, 0x11, 0x08, 0x34, 0x12, 0xA1, 0xFF}, 20584, -1},
      {"bad function", {0x1B, 0x11, 0x08, 0x34, 0x12, 0xA0, 0xFF}, 20582, -1},
      {"refusal without code", {0x1C, 0x11, 0x88, 0x66, 0xFF}, 20583, -1},
  };
  for (const Case& c : cases) {
    int length = static_cast<int>(c.reply.size());
    int error = 12345;
    const std::uint8_t* p = CheckDeviceReply(c.reply.data(), length, error);
    EXPECT_EQ(c.error, error) << c.name;
    EXPECT_EQ(c.payload >= 0, p != nullptr) << c.name;
    if (p) {
      EXPECT_EQ(c.payload, length) << c.name;
      EXPECT_EQ(c.reply.data() + 3, p) << c.name;
    }
  }
  // A refusal whose code is 0 must not read as success.
  const Bytes zero{0x1C, 0x11, 0x88, 0x00, 0x00, 0x66, 0xFF};
  int length = 7, error = 0;
  EXPECT_EQ(nullptr, CheckDeviceReply(zero.data(), length, error));
  EXPECT_NE(0, error);
}

TEST(DeviceFrame, ConcurrentBuildersNeverShareASequenceStep) {
  // Each thread records the frame ids it got; all 20,000 must differ, which
  // only one atomic take-and-advance guarantees.
  std::vector<std::uint16_t> ids[2];
  auto run = [](std::vector<std::uint16_t>& out) {
    std::uint8_t cmd[8], frame[16];
    for (int i = 0; i < 10000; ++i) {
      int size = sizeof cmd;
      BuildDeviceCommand(3, 0, nullptr, 0, cmd, size);
      int fsize = sizeof frame;
      BuildMbapFrame(1, 28, cmd, static_cast<std::uint32_t>(size), frame, fsize);
      out.push_back(static_cast<std::uint16_t>((frame[0] << 8) | frame[1]));
    }
  };
  std::thread a(run, std::ref(ids[0])), b(run, std::ref(ids[1]));
  a.join();
  b.join();
  std::set<std::uint16_t> all(ids[0].begin(), ids[0].end());
  all.insert(ids[1].begin(), ids[1].end());
  EXPECT_EQ(20000u, all.size());
}

TEST(DeviceFrame, IdentRecordReadsStayInsideTheirFields) {
  DeviceIdentRecord r;
  for (int i = 0; i < 30; ++i) r.bytes[44 + i] = static_cast<std::uint8_t>('A' + i % 26);
  r.bytes[74] = 'Z';
  r.bytes[75] = 'Z';
  EXPECT_EQ(30u, IdentText(r).size());
  r.bytes[46] = 0;
  EXPECT_EQ("AB", IdentText(r));

  devrec::Put16(r.data(), 30, 0x0201);
  devrec::Put16(r.data(), 28, 0x0103);
  MapLegacyDeviceIds(r);
  EXPECT_EQ(0xF7A6, r.firmwareId());
  EXPECT_EQ(0x5203, r.deviceId());
  std::uint16_t fw = 0x0821, dev = 0x2001;
  MapLegacyDeviceIds(fw, dev);
  EXPECT_EQ(0x0821, fw);
  EXPECT_EQ(0x2001, dev);

  const std::uint8_t ip[4] = {127, 0, 0, 1};
  std::memcpy(r.data() + 12, ip, 4);
  EXPECT_EQ(0x7F000001u, IdentIpAddress(r));
}

}  // namespace
