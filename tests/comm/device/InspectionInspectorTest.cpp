// The data inspector: block bytes through the block's display format to the
// client's value callback, and the records that go with the registrations.
#include "comm/device/DataInspector.h"
#include "comm/device/DisplayFormats.h"
#include "core/MessageTexts.h"
#include "InspectionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace insptest;

struct Values {
  struct Value {
    std::int32_t client;
    AnsiString text;
    std::int32_t result;
    std::int32_t block;
    Bytes bytes;  // all 256
  };
  std::vector<Value> values;
  void OnValue(std::int32_t client, const AnsiString& text, std::int32_t result, std::int32_t block,
               const std::uint8_t* bytes) {
    values.push_back({client, text, result, block, Bytes(bytes, bytes + 256)});
  }
  TInspectValueEvent Event() { return TInspectValueEvent::Bind<&Values::OnValue>(this); }
  const Value* Last(std::int32_t block) const {
    for (auto it = values.rbegin(); it != values.rend(); ++it)
      if (it->block == block) return &*it;
    return nullptr;
  }
};

class InspectionInspector : public ::testing::Test {
protected:
  void SetUp() override {
    auto link = std::make_unique<ScriptedLink>();
    link_ = link.get();
    inspector_.SetLink(std::move(link));
    inspector_.SetCyclePause(0);
    // The device holds what each test puts here.
    link_->script = [this](const Bytes& request) {
      Bytes reply;
      for (const Entry& e : EntriesOf(request))
        for (std::uint32_t i = 0; i < e.count; ++i) reply.push_back(memory_[(e.address + i) % memory_.size()]);
      return ScriptedLink::Answer{0, reply};
    };
    previousLanguage_ = GetMessageLanguage();
    SetMessageLanguage(1);
  }
  void TearDown() override { SetMessageLanguage(previousLanguage_); }

  std::int32_t Watch(std::int32_t client, std::uint32_t address, const Bytes& bytes, int format, int options = 0) {
    std::memcpy(memory_.data() + address, bytes.data(), bytes.size());
    std::int32_t block = 0;
    EXPECT_EQ(0, inspector_.RegisterBlock(client, address, static_cast<std::uint16_t>(bytes.size()), block, format,
                                          options));
    EXPECT_EQ(0, inspector_.SetBlockEnabled(client, block, true));
    return block;
  }

  TDataInspector inspector_{1};
  ScriptedLink* link_ = nullptr;
  Bytes memory_ = Bytes(4096, 0);
  int previousLanguage_ = 1;
};

TEST_F(InspectionInspector, BlocksReachTheirClientInTheirFormat) {
  Values values;
  std::int32_t client = 0;
  ASSERT_EQ(0, inspector_.RegisterClient(client, values.Event()));
  const float real = 2.5f;
  Bytes realBytes(4);
  std::memcpy(realBytes.data(), &real, 4);
  struct Case {
    Bytes bytes;
    int format, options;
    std::int32_t result;
    const char* text;  // null: the text of message 35305
  };
  const Case cases[] = {
      {{0xFF, 0xFF}, dfDefault, 0, 0, "-1"},
      {{0xFF, 0xFF}, dfDecUnsigned, 0, 0, "65535"},
      {{0xFF, 0xFF}, dfHex, 0, 0, "16#FFFF"},
      {{1, 2, 3}, dfDefault, 0, 35305, nullptr},
      {{1, 2, 3, 4}, dfDate, 0, 35305, nullptr},
      {realBytes, dfReal, 0x01, 0, "2.5"},
      {{0x34, 0x12}, dfReal, 0, 0, "4660.000000"},
      {{0x01, 0x0A, 0xFF}, dfDump, 0, 0, "[ 01 0A FF  ]"},
      {{0x00, 0x01}, dfBoolean, 0, 0, "false"},
      {{0x01, 0xFF}, dfDefault, doByteList, 0, "1 -1"},
      {{0x01, 0xFF}, dfHex, doByteList, 0, "16#01 n.a"},
      {{'a', 'b', 'c', 'd'}, dfText, 0, 0, "? invalid string"},
      {{'a', 'b', 0, 'd'}, dfText, 0, 0, "[  2:  3] 'ab'"},
  };
  std::vector<std::int32_t> blocks;
  std::uint32_t address = 0;
  for (const Case& c : cases) {
    blocks.push_back(Watch(client, address, c.bytes, c.format, c.options));
    address += 16;  // apart: one entry each
  }
  ASSERT_TRUE(PumpUntil([&] { return values.values.size() >= blocks.size(); }));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Values::Value* v = values.Last(blocks[i]);
    ASSERT_NE(nullptr, v) << i;
    EXPECT_EQ(client, v->client);
    EXPECT_EQ(cases[i].result, v->result) << i;
    EXPECT_EQ(cases[i].text ? AnsiString(cases[i].text) : GetMessageText(35305), v->text) << i;
    // The block's bytes, and nothing of any other block behind them.
    EXPECT_TRUE(std::equal(cases[i].bytes.begin(), cases[i].bytes.end(), v->bytes.begin())) << i;
    EXPECT_TRUE(std::all_of(v->bytes.begin() + static_cast<std::ptrdiff_t>(cases[i].bytes.size()), v->bytes.end(),
                            [](std::uint8_t b) { return b == 0; }))
        << i;
  }

  // A new format shows with the next delivery.
  ASSERT_EQ(0, inspector_.SetBlockFormat(client, blocks[0], dfBinary, 0));
  EXPECT_EQ(0, inspector_.SetBlockFormat(client, 999999, dfBinary, 0));
  values.values.clear();
  ASSERT_TRUE(PumpUntil([&] { return values.Last(blocks[0]) != nullptr; }));
  EXPECT_EQ("2#1111_1111_1111_1111", values.Last(blocks[0])->text);
}

TEST_F(InspectionInspector, FailedReadsGiveTheCodeAndNoText) {
  Values values;
  std::int32_t client = 0;
  ASSERT_EQ(0, inspector_.RegisterClient(client, values.Event()));
  link_->script = [](const Bytes&) { return ScriptedLink::Answer{20171, {}}; };
  const std::int32_t block = Watch(client, 0, {1, 2}, dfDefault);
  ASSERT_TRUE(PumpUntil([&] { return !values.values.empty(); }));
  EXPECT_EQ(block, values.values[0].block);
  EXPECT_EQ(20171, values.values[0].result);
  EXPECT_EQ("", values.values[0].text);
  EXPECT_TRUE(std::all_of(values.values[0].bytes.begin(), values.values[0].bytes.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(InspectionInspector, RecordsFollowTheRegistrations) {
  Values values;
  std::int32_t client = 0;
  ASSERT_EQ(0, inspector_.RegisterClient(client, values.Event()));
  std::int32_t block = 0;
  EXPECT_EQ(35290, inspector_.RegisterBlock(999999, 0, 2, block, dfHex, 0));
  EXPECT_EQ(-1, inspector_.SetBlockEnabled(client, 999999, true));

  // A client and block of the cycle alone: read, yet no format and no callback.
  BlockNotices raw;
  std::int32_t direct = 0;
  ASSERT_EQ(0, inspector_.AddClient(direct, TDIBlockDataEvent::Bind<&TDataInspector::OnBlockData>(&inspector_)));
  EXPECT_EQ(-1, inspector_.RegisterBlock(direct, 0, 2, block, dfHex, 0));
  ASSERT_EQ(0, inspector_.EnableBlock(direct, block, true));
  const std::int32_t mine = Watch(client, 64, {7, 0}, dfHex);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() >= 3; }));
  for (const auto& v : values.values) EXPECT_EQ(mine, v.block);
  ASSERT_FALSE(values.values.empty());
  EXPECT_EQ("16#0007", values.values[0].text);

  // Unregistered: no further values, and the connection closes with the last one.
  ASSERT_EQ(0, inspector_.UnregisterBlock(client, mine));
  EXPECT_EQ(nullptr, inspector_.Clients()->FindBlockInfo(client, mine));
  ASSERT_EQ(0, inspector_.UnregisterClient(direct));
  EXPECT_FALSE(inspector_.IsOpen());
  ASSERT_EQ(0, inspector_.UnregisterClient(client));
  EXPECT_EQ(0u, inspector_.Clients()->Count());
  EXPECT_EQ(0, inspector_.UnregisterClient(client));
}

TEST_F(InspectionInspector, FormatNamesOfTheInspector) {
  EXPECT_EQ("TIME", TDataInspector::GetFormatName(11));
  EXPECT_EQ("HORA", TDataInspector::GetFormatName(12));
  EXPECT_EQ("?", TDataInspector::GetFormatName(14));
  EXPECT_EQ(1, TDataInspector::GetFormatId("BOOLEAN"));
  SetMessageLanguage(0);
  EXPECT_EQ("TEMPO", TDataInspector::GetFormatName(11));
  EXPECT_EQ(0, TDataInspector::GetFormatId("BOOLEAN"));
}

}  // namespace
