#include "transport/core/CommandPack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "TestTexts.h"
#include "transport/core/ComProtocolType.h"
#include "transport/core/SocketStatus.h"
#include "transport/core/TransportProtocolType.h"

namespace {
std::int32_t Word(const std::uint8_t* b, int off) {
  return static_cast<std::int32_t>(b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<std::uint32_t>(b[off + 3]) << 24);
}
}  // namespace

TEST(CommandPack, InitWritesHeaderLittleEndianAndLeavesTheRest) {
  std::uint8_t raw[384];
  std::memset(raw, 0xCD, sizeof raw);
  TCommandPack& p = *AsCommandPack(raw);
  const std::time_t before = std::time(nullptr);
  InitCommandPack(p, -2, 0x4000, 3);
  const std::int32_t expected[8] = {384, 1500, 0, 0x4000, 0, -2, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], Word(raw, 4 * i)) << "word " << i;
  EXPECT_EQ(0xFE, raw[20]);  // -2, least significant byte first
  EXPECT_EQ(3, Word(raw, 48));
  EXPECT_EQ(0, Word(raw, 52));
  for (int i = 56; i < 384; ++i) ASSERT_EQ(0xCD, raw[i]) << "offset " << i;
  std::tm lt{};
  localtime_r(&before, &lt);
  EXPECT_EQ(lt.tm_year + 1900, raw[32] | raw[33] << 8);
  EXPECT_EQ(lt.tm_mon + 1, raw[34]);
  EXPECT_EQ(lt.tm_mday, raw[38]);
  EXPECT_LT(raw[46] | raw[47] << 8, 1000);

  // Stamps follow the clock from one second to the next (the conversion of a
  // second is kept for the packs stamped within it).
  for (int round = 0; round < 2; ++round) {
    const std::time_t second = std::time(nullptr);
    while (std::time(nullptr) == second) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::time_t now = std::time(nullptr);
    InitCommandPack(p, -2, 0x4000, 3);
    const std::time_t after = std::time(nullptr);
    if (after != now) continue;  // crossed another second meanwhile
    localtime_r(&now, &lt);
    EXPECT_EQ(lt.tm_sec, raw[44] | raw[45] << 8);
    EXPECT_EQ(lt.tm_min, raw[42] | raw[43] << 8);
  }
}

TEST(CommandPack, FieldsSitAtTheirWireOffsets) {
  std::uint8_t raw[384] = {};
  TCommandPack& p = *AsCommandPack(raw);
  p.driver = 0x01020304;
  p.extendedLength = 77;
  SetPackStateValue(p, 1, -5);
  std::strcpy(p.commandText, "x");
  p.params[0] = 0x69;
  EXPECT_EQ(0x04, raw[56]);
  EXPECT_EQ(0x01, raw[59]);
  EXPECT_EQ(77, Word(raw, 52));
  EXPECT_EQ(-5, Word(raw, 80));
  EXPECT_EQ('x', raw[76]);
  EXPECT_EQ(0x69, raw[108]);
}

TEST(CommandPack, TransactionIdsCountDownAndSkipZeroAndMinusOne) {
  SetTransactionIdCounterForTest(-2);
  EXPECT_EQ(-2, NextTransactionId());
  EXPECT_EQ(-3, NextTransactionId());
  EXPECT_EQ(-4, NextTransactionId());
  SetTransactionIdCounterForTest(0);
  EXPECT_EQ(-2, NextTransactionId());
  EXPECT_EQ(-3, NextTransactionId());
  SetTransactionIdCounterForTest(INT32_MIN);
  EXPECT_EQ(INT32_MIN, NextTransactionId());
  EXPECT_EQ(INT32_MAX, NextTransactionId());
  SetTransactionIdCounterForTest(1);
  EXPECT_EQ(1, NextTransactionId());
  EXPECT_EQ(-2, NextTransactionId());
}

TEST(CommandPack, TransactionIdsAreUniqueAcrossThreads) {
  SetTransactionIdCounterForTest(-2);
  std::vector<std::vector<std::int32_t>> got(4);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) got[t].push_back(NextTransactionId());
    });
  for (auto& t : ts) t.join();
  std::set<std::int32_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(20000u, all.size());
}

TEST(CommandPack, CommandNames) {
  struct Case {
    std::int32_t code;
    const char* name;
  } cases[] = {{0x1003, "sctProtocolCommand"},       {0x1013, "sctProtocolResponse"},
               {0x1023, "sctBlockTransferProgressReport"}, {0x3001, "sctServerStateReport"},
               {0x4000, "sctRemoteCommand"},         {0x6000, "sctConnectionStateReport"},
               {0x6001, "sctGetConnectionStateReport"}, {0x1000, "sctUnknown"},
               {0x10000, "sctUnknown"},              {-1, "sctUnknown"}};
  for (const auto& c : cases) EXPECT_STREQ(c.name, CommandTypeName(c.code)) << c.code;
  EXPECT_STREQ("InvalidWlpQxCmd", DeviceCommandNames[24].name);
  EXPECT_EQ(0x9E, DeviceCommandNames[23].code);
  EXPECT_STREQ("INTERNAL_CMD_N4R", ModbusFunctionNames[9].name);
}

TEST(CommandPack, LogText) {
  testtexts::Install(1);
  std::uint8_t raw[384] = {};
  TCommandPack& p = *AsCommandPack(raw);
  AnsiString text = "something longer that must go";
  p.commandType = sctRemoteCommand;
  std::strcpy(p.commandText, "getConnectionState");
  p.priority = 1;
  p.transactionId = -7;
  CommandPackToText(p, text);
  EXPECT_EQ("getConnectionState, ret: 0, driver: 0, priority: 1, transaction_tag: 0 transaction_id -7", text);

  std::memset(p.commandText, 'A', 32);  // no terminator from a peer
  CommandPackToText(p, text);
  EXPECT_EQ(AnsiString(32, 'A').append(", ret: 0, driver: 0, priority: 1, transaction_tag: 0 transaction_id -7"), text);

  std::memset(raw, 0, sizeof raw);
  p.commandType = sctProtocolResponse;
  p.returnCode = 20004;
  CommandPackToText(p, text);
  EXPECT_EQ("Cmd: sctProtocolResponse, ret: 20004, driver: 0, priority: 0, transaction_tag: 0 transaction_id 0", text);

  p.commandType = sctServerStateReport;
  SetPackStateValue(p, 0, 1);
  CommandPackToText(p, text);
  EXPECT_EQ("Cmd: sctServerStateReport -> Server ready", text);
  SetPackStateValue(p, 0, 9);
  CommandPackToText(p, text);
  EXPECT_EQ("Cmd: sctServerStateReport -> Not identified", text);
}

TEST(StateTexts, ServerStateAndSocketStatus) {
  struct Case {
    int lang;
    bool server;
    std::int32_t code;
    const char* text;
  } cases[] = {
      {1, false, 7, "connected"},  {0, false, 7, "conectado"},   {1, false, 0, "idle"},
      {0, false, 0, "livre"},      {1, false, 9, "Not identified"}, {1, false, 10, "Not identified"},
      {1, false, 11, "Not identified"}, {1, false, -1, "Not identified"}, {1, true, 1, "Server ready"},
      {1, true, 5, "Not identified"}, {1, true, 6, "Not identified"}, {1, true, -1, "Not identified"},
      {1, true, 0, "Server state n\xE3o defined"}, {0, true, 0, "Condi\xE7\xE3o do servidor n\xE3o definida"},
  };
  for (const auto& c : cases) {
    testtexts::Install(c.lang);
    AnsiString t = "a previous, much longer text";
    if (c.server) ServerStateText(c.code, t);
    else SocketStatusText(c.code, t);
    EXPECT_EQ(c.text, t) << c.code;
  }
  EXPECT_EQ(26102, SocketStatusMessageId(4));
  EXPECT_EQ(26108, SocketStatusMessageId(8));
  testtexts::Install(1);
}

TEST(TypeTexts, TransportAndProtocolTypes) {
  testtexts::Install(1);
  EXPECT_EQ("UDP", TransportTypeText(4));
  EXPECT_EQ("UDP (Rec/Send Broadcast)", TransportTypeText(7));
  for (int c : {1, 2, 3, 8, 15, 255}) EXPECT_EQ("Not identified", TransportTypeText(static_cast<std::uint8_t>(c)));
  EXPECT_EQ(6, TransportTypeFromText("UDP (Send Broadcast)"));
  EXPECT_EQ(0, TransportTypeFromText("TCP/IP"));
  for (const char* t : {"udp", "", "Not identified"}) EXPECT_EQ(15, TransportTypeFromText(t)) << t;
  EXPECT_STREQ("MODBUS-TCP", ProtocolTypeText(9));
  EXPECT_STREQ("ASCII with SOF/EOF", ProtocolTypeText(3));
  for (int c : {6, 7, 11, 12, 15, -1}) EXPECT_STREQ("Not identified", ProtocolTypeText(c));
  EXPECT_EQ(4, ProtocolTypeFromText("WLP-QX"));
  EXPECT_EQ(10, ProtocolTypeFromText("HTTP-SERVER"));
  EXPECT_EQ(2, ProtocolTypeFromText("ASCII with EOF"));
  EXPECT_EQ(11, ProtocolTypeFromText("Modbus-tcp"));
  testtexts::Install(0);
  EXPECT_EQ("N\xE3o identificado", TransportTypeText(8));
  EXPECT_STREQ("ASCII com SOF/EOF", ProtocolTypeText(3));
  EXPECT_EQ(11, ProtocolTypeFromText("ASCII with EOF"));
  EXPECT_EQ(4, TransportTypeFromText("UDP"));
  testtexts::Install(1);
}
