#include "comm/device/RecordingApi.h"
#include "comm/device/DeviceRefusal.h"
#include "core/MessageTexts.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace {

using apitest::Bytes;
using apitest::RecordingApi;

// A mailbox reply: status word and reply data.
Bytes Mailbox(std::uint16_t status, const Bytes& data = {}) {
  Bytes box(32, 0);
  box[2] = static_cast<std::uint8_t>(status);
  box[3] = static_cast<std::uint8_t>(status >> 8);
  box[5] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 26), box.begin() + 6);
  return box;
}

TEST(DeviceApi, RequestLimitsAndCopies) {
  RecordingApi api;
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Bytes(10, 0x5A)}; };
  std::uint8_t reply[300];
  int length = 248;
  EXPECT_EQ(0, api.ExecRequest(1, 17, nullptr, 0, reply, length));
  EXPECT_EQ(10, length);
  length = 249;
  EXPECT_EQ(20489, api.ExecRequest(1, 17, nullptr, 0, reply, length));
  EXPECT_EQ(1u, api.sent.size());
  length = 4;
  EXPECT_EQ(20489, api.ExecRequest(1, 17, nullptr, 0, reply, length));
  EXPECT_EQ(4, length);
  length = 0;
  EXPECT_EQ(20585, api.ExecRequest(1, 17, nullptr, 3, reply, length));
  std::uint8_t big[249] = {};
  EXPECT_EQ(20223, api.ExecRequest(1, 145, big, 249, reply, length));
  EXPECT_EQ(2u, api.sent.size());

  // A refusal is the device's error code; other sequences or commands fail.
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, {}, 6}; };
  length = 4;
  EXPECT_EQ(6, api.ExecRequest(1, 17, nullptr, 0, reply, length));
  EXPECT_EQ(0, length);
}

TEST(DeviceApi, ReplyChecksOfTheServerPath) {
  RecordingApi api;
  DeviceCommandRequest request;
  request.functionCode = 28;
  std::uint8_t buffer[252];
  ASSERT_EQ(0, api.PrepareCommandRequest(request, 17, 0, nullptr, 0, buffer));
  const std::uint16_t word = static_cast<std::uint16_t>(request.commandWord & ~0x4000);
  auto reply = [](std::uint16_t w, Bytes payload) {
    Bytes r{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)};
    r.insert(r.end(), payload.begin(), payload.end());
    const std::uint16_t sum = ByteSumChecksum(r.data(), static_cast<std::uint32_t>(r.size()));
    r.push_back(static_cast<std::uint8_t>(sum));
    r.push_back(static_cast<std::uint8_t>(sum >> 8));
    return r;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    int result;
  };
  const std::vector<Case> cases = {
      {"ok", reply(word, {1, 2}), 0},
      {"short", {0x11, 0x08, 0x00}, 20586},
      {"sequence", reply(static_cast<std::uint16_t>(word ^ 0x0800), {}), 20587},
      {"command", reply(static_cast<std::uint16_t>((word & 0xFF00) | 16), {}), 20588},
      {"source", reply(static_cast<std::uint16_t>(word | 0x4000), {}), 20589},
      {"checksum", {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), 0, 0}, 20584},
  };
  for (const Case& c : cases) {
    int length = static_cast<int>(c.bytes.size());
    EXPECT_EQ(c.result, api.CheckCommandReply(request, c.bytes.data(), length)) << c.name;
  }
  // A standard Modbus reply passes unchecked and unshifted.
  DeviceCommandRequest modbus;
  modbus.functionCode = 3;
  CommandReply r;
  const std::uint8_t data[3] = {1, 2, 3};
  r.functionCode = 3;
  r.data = data;
  r.length = 3;
  api.FilterReply(modbus, r);
  EXPECT_EQ(data, r.data);
  EXPECT_EQ(3u, r.length);
}

TEST(DeviceApi, ShortCommandsThroughTheMailbox) {
  RecordingApi api;
  // 26 parameter bytes fit the mailbox, 27 do not.
  std::uint8_t params[27] = {};
  int none = 0;
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Mailbox(0)}; };
  EXPECT_EQ(0, api.ExecCommand(1, 50, 0, params, 26, 500, nullptr, none));
  EXPECT_EQ(20581, api.ExecCommand(1, 50, 0, params, 27, 500, nullptr, none));
  EXPECT_EQ(1u, api.sent.size());
  // The mailbox goes to 0x8B00 + 32 × index.
  api.ExecCommand(1, 50, 2, nullptr, 0, 500, nullptr, none);
  EXPECT_EQ((Bytes{0x40, 0x8B, 32}), Bytes(api.Last().params.begin(), api.Last().params.begin() + 3));

  // Busy for ever: one exchange, six polls 100 ms apart, then a time-out.
  api.sent.clear();
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Mailbox(16)}; };
  EXPECT_EQ(20016, api.ExecCommand(1, 50, 0, nullptr, 0, 500, nullptr, none));
  EXPECT_EQ(7u, api.sent.size());
  EXPECT_EQ(6u, api.waits.size());
  EXPECT_EQ(0x80, api.sent[1].params[3 + 1] & 0x80);  // polling for the busy command's result
  // Its text stays as it is, and the line after it says who may hold the
  // mailbox, for every result line that shows it, until the next command
  // starts; another result is not given it.
  const AnsiString told = GetMessageText(20016) + " " + MessageTextWith(39124, {"1", "50"});
  EXPECT_NE(told.find(" 50 "), AnsiString::npos) << told;
  EXPECT_EQ(told, DeviceResultText(20016));
  EXPECT_EQ(told, DeviceResultText(20016));
  EXPECT_EQ(GetMessageText(20581), DeviceResultText(20581));
  ForgetDeviceRefusal();
  EXPECT_EQ(GetMessageText(20016), DeviceResultText(20016));

  // Three reply bytes: too few for four, enough for two.
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Mailbox(0, {7, 8, 9})}; };
  std::uint8_t reply[26];
  int need = 4;
  EXPECT_EQ(20581, api.ExecCommand(1, 50, 0, nullptr, 0, 500, reply, need));
  need = 2;
  EXPECT_EQ(0, api.ExecCommand(1, 50, 0, nullptr, 0, 500, reply, need));
  EXPECT_EQ(3, need);
  EXPECT_EQ(9, reply[2]);
  // A device claiming more than the mailbox holds is copied within it.
  api.script = [](const RecordingApi::Sent&) {
    Bytes box = Mailbox(0, Bytes(26, 1));
    box[5] = 200;
    return RecordingApi::Answer{0, box};
  };
  need = 2;
  EXPECT_EQ(20581, api.ExecCommand(1, 50, 0, nullptr, 0, 500, reply, need));
  EXPECT_EQ(26, need);
}

TEST(DeviceApi, DeviceOperationsSendTheirCommands) {
  RecordingApi api;
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Mailbox(0)}; };
  api.SetStepMode(1, true);
  EXPECT_EQ(0x55, api.Last().params[3 + 6]);
  api.SetStepMode(1, false);
  EXPECT_EQ(0xAA, api.Last().params[3 + 6]);
  api.WriteChannelPair(1, 3, 2, 50.07, 12.5);
  const Bytes& p = api.Last().params;
  EXPECT_EQ(500, p[3 + 7] | (p[3 + 8] << 8));
  EXPECT_EQ(125, p[3 + 9] | (p[3 + 10] << 8));

  // Reset answered 6 by the short command falls back to command 164.
  api.sent.clear();
  api.script = [](const RecordingApi::Sent& s) {
    return s.command == 20 ? RecordingApi::Answer{0, Mailbox(6)} : RecordingApi::Answer{};
  };
  EXPECT_EQ(0, api.ResetDevice(1));
  ASSERT_EQ(2u, api.sent.size());
  EXPECT_EQ(164, api.sent[1].command);
  api.sent.clear();
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Mailbox(9)}; };
  EXPECT_EQ(9, api.ResetDevice(1));
  EXPECT_EQ(1u, api.sent.size());

  // A device already in its bootloader is not switched again.
  api.sent.clear();
  api.script = [](const RecordingApi::Sent&) {
    Bytes ident(76, 0);
    ident[0] = 0x80;
    return RecordingApi::Answer{0, ident};
  };
  EXPECT_EQ(0, api.SwitchToBootloader(1));
  ASSERT_EQ(1u, api.sent.size());
  EXPECT_EQ(17, api.sent[0].command);

  // Coils are packed eight to a byte, first coil in bit 0.
  api.sent.clear();
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{}; };
  const std::uint8_t coils[10] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
  std::uint8_t reply[8];
  int length = 8;
  EXPECT_EQ(0, api.ExecModbusRequest(1, 15, 100, 10, coils, 10, reply, length));
  EXPECT_EQ((Bytes{0x0D, 0x03}), api.Last().params);
  EXPECT_EQ(100u, api.Last().start);
  EXPECT_EQ(-1, api.ExecModbusRequest(1, 5, 100, 1, coils, 1, reply, length));

  // Module records: slot 23 at 0x97E8, slot 24 refused without an exchange.
  api.sent.clear();
  std::uint8_t v4 = 0, v6 = 0, data[80];
  api.script = [](const RecordingApi::Sent&) {
    Bytes rec(88, 0);
    rec[4] = 4;
    rec[6] = 6;
    return RecordingApi::Answer{0, rec};
  };
  EXPECT_EQ(0, api.ReadModuleArea(1, 23, v4, v6, 80, data));
  EXPECT_EQ((Bytes{0xE8, 0x97, 88}), api.Last().params);
  EXPECT_EQ(4, v4);
  EXPECT_EQ(6, v6);
  EXPECT_EQ(20485, api.ReadModuleArea(1, 24, v4, v6, 80, data));
  EXPECT_EQ(1u, api.sent.size());
  // A write zeroes header bytes 0-3 and 7 and names the slot in byte 5.
  const std::uint8_t values[4] = {1, 2, 3, 4};
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{}; };
  EXPECT_EQ(0, api.WriteModuleArea(1, 2, 0x44, 0x66, 4, values));
  EXPECT_EQ((Bytes{0xB0, 0x90, 12, 0, 0, 0, 0, 0x44, 2, 0x66, 0, 1, 2, 3, 4}), api.Last().params);
}

TEST(DeviceApi, SetupBaseGoesInTwoHalves) {
  RecordingApi api;
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{20203}; };
  std::uint8_t base[488] = {};
  EXPECT_EQ(20203, api.ReadSetupBase(1, base, false));
  EXPECT_EQ(1u, api.sent.size());
  api.sent.clear();
  int calls = 0;
  api.script = [&calls](const RecordingApi::Sent&) {
    return RecordingApi::Answer{++calls == 2 ? 20203 : 0};
  };
  EXPECT_EQ(20203, api.WriteSetupBase(1, base));
  ASSERT_EQ(2u, api.sent.size());
  EXPECT_EQ((Bytes{0x00, 0x82, 0xF4}), Bytes(api.sent[0].params.begin(), api.sent[0].params.begin() + 3));
  EXPECT_EQ((Bytes{0x00, 0x83, 0xF4}), Bytes(api.sent[1].params.begin(), api.sent[1].params.begin() + 3));
  EXPECT_EQ(247u, api.sent[1].params.size());
}

TEST(DeviceApi, TextCommands) {
  RecordingApi api;
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, {'O', 'K', 0, 0, 0}}; };
  AnsiString text(247, 'x');
  EXPECT_EQ(0, api.SendText(1, text, true));
  EXPECT_EQ("OK", text);
  EXPECT_EQ(155, api.Last().command);
  EXPECT_EQ(247u, api.Last().params.size());
  text.assign(248, 'x');
  EXPECT_EQ(20482, api.SendText(1, text, true));
  EXPECT_EQ(1u, api.sent.size());
  text = "AT";
  EXPECT_EQ(0, api.SendText(1, text, false));
  EXPECT_EQ(154, api.Last().command);
  EXPECT_TRUE(text.empty());
}

}  // namespace
