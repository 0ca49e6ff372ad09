#include <gtest/gtest.h>

#include "commserver/ControlLines.h"

using namespace commserver;

TEST(ControlLines, ParsesEveryCommandOfTheTable) {
  struct Case { const char* line; ControlCommand::Kind kind; std::int32_t device; std::uint32_t address; int code; std::int64_t value; };
  const Case cases[] = {
      {"ram 0x20000100 0aff", ControlCommand::kRam, 0, 0x20000100, 0, 0},
      {"ram 7 0x20000100 01", ControlCommand::kRam, 7, 0x20000100, 0, 0},
      {"hreg 255 10 4660", ControlCommand::kHoldingRegister, 255, 10, 0, 4660},
      {"ireg 7 0xFFFF 65535", ControlCommand::kInputRegister, 7, 0xFFFF, 0, 65535},
      {"coil 255 3 1", ControlCommand::kCoil, 255, 3, 0, 1},
      {"din 255 4 0", ControlCommand::kDiscreteInput, 255, 4, 0, 0},
      {"state 255 3", ControlCommand::kState, 255, 0, 0, 3},
      {"io 12 01", ControlCommand::kIo, 0, 12, 0, 0},
      {"io 254 0 ff00", ControlCommand::kIo, 254, 0, 0, 0},
      {"restart cold", ControlCommand::kRestart, 0, 0, 0, 1},
      {"restart 254 warm", ControlCommand::kRestart, 254, 0, 0, 0},
      {"delay 146 3000", ControlCommand::kDelay, 0, 0, 146, 3000},
      {"err 145 0x8300 6", ControlCommand::kError, 0, 0x8300, 145, 6},
      {"err 16 20002", ControlCommand::kError, 0, 0, 16, 20002},
      {"noanswer 155", ControlCommand::kNoAnswer, 0, 0, 155, 0},
      {"busy 10 3", ControlCommand::kBusy, 0, 0, 10, 3},
      {"ai 1 2 0x8FFF", ControlCommand::kModuleAnalog, 0, 0, 0, 0x8FFF},
      {"ai 3 1 2 -28674", ControlCommand::kModuleAnalog, 3, 0, 0, -28674},
      {"tp 0 1 65535", ControlCommand::kModuleTemperature, 0, 0, 0, 65535},
      {"lc 0 1 -32768", ControlCommand::kModuleLoadCell, 0, 0, 0, -32768},
      {"cnt 0 0 123456789", ControlCommand::kModuleCounter, 0, 0, 0, 123456789},
      {"cnt 0 2 -1", ControlCommand::kModuleCounter, 0, 0, 0, -1},
      {"cnt 0 2 0xFFFFFFFF", ControlCommand::kModuleCounter, 0, 0, 0, 0xFFFFFFFFll},
      {"  busy   10\t3  ", ControlCommand::kBusy, 0, 0, 10, 3},
  };
  for (const auto& c : cases) {
    ControlCommand out;
    std::string error;
    ASSERT_TRUE(ParseControlLine(c.line, out, error)) << c.line << ": " << error;
    EXPECT_EQ(out.kind, c.kind) << c.line;
    EXPECT_EQ(out.device, c.device) << c.line;
    EXPECT_EQ(out.address, c.address) << c.line;
    EXPECT_EQ(out.code, c.code) << c.line;
    EXPECT_EQ(out.value, c.value) << c.line;
  }
  ControlCommand ram, di, err;
  std::string error;
  ASSERT_TRUE(ParseControlLine("ram 0x20000000 0aFF10", ram, error));
  EXPECT_FALSE(ram.hasDevice);
  EXPECT_EQ(ram.bytes, (std::vector<std::uint8_t>{0x0A, 0xFF, 0x10}));
  ASSERT_TRUE(ParseControlLine("di 0 5 1", di, error));
  EXPECT_EQ(di.slot, 0);
  EXPECT_EQ(di.input, 5);
  EXPECT_EQ(di.value, 1);
  ASSERT_TRUE(ParseControlLine("err 147 13", err, error));
  EXPECT_FALSE(err.hasAddress);
}

TEST(ControlLines, RefusesMalformedLinesWithAReason) {
  const char* bad[] = {"", "colour red", "hreg 255 10", "hreg 255 10 65536", "hreg 255 70000 1", "coil 255 1 2",
                       "state 255 4", "state x 1", "delay 256 10", "delay 146 -1", "err 145 0", "busy 10",
                       "busy 10 1001", "ram 0x20000000 abc", "ram 0x20000000 zz", "di 24 0 1", "di 0 0 1 1 1",
                       "noanswer 155 1", "hreg 255 10 +1", "ram 0x1FFFFFFFF 00",
                       "io 65536 00", "io 0 0g", "restart", "restart 254 hot", "restart 254 cold now",
                       "ai 0 0 65536", "ai 0 0 -32769", "ai 0 0 --1", "ai 0 0 -", "tp 24 0 1", "lc 0 256 1",
                       "cnt 0 0 0x100000000", "cnt 0 0 -2147483649", "ai 0 0 1.5", "ai 0 0"};
  for (const char* line : bad) {
    ControlCommand out;
    out.code = 99;
    std::string error;
    EXPECT_FALSE(ParseControlLine(line, out, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
    EXPECT_EQ(out.code, 99) << line;
  }
  EXPECT_EQ(ControlUsage().size(), 17u);
}
