// The device model's Modbus tables and the driver protocol's variable areas.
#include <gtest/gtest.h>

#include "commserver/DeviceModel.h"

using namespace commserver;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Tables {
  Device d{DeviceConfig{}, 0};
  Bytes reply;
  std::int32_t Modbus(std::int32_t function, std::int64_t start, std::int64_t quantity, const Bytes& data = {}) {
    return d.ExecuteModbus(function, start, quantity, data.data(), data.size(), reply);
  }
  std::int32_t Driver(std::int32_t function, const Bytes& data, std::int32_t operand1 = 0, std::int32_t operand2 = 0) {
    return d.ExecuteDriverFunction(function, operand1, operand2, data.data(), data.size(), reply);
  }
};

TEST(ModbusTables, RegistersTravelBigEndianOneAtATime) {
  Tables t;
  ASSERT_TRUE(t.d.SetTableValue(Device::kHoldingRegisters, 10, 0x1234));
  ASSERT_EQ(t.Modbus(3, 9, 4), 0);
  EXPECT_EQ(t.reply, (Bytes{0, 0, 0x12, 0x34, 0, 0, 0, 0}));
  // A DINT written as the client lays it (low word first) comes back byte for byte.
  ASSERT_EQ(t.Modbus(16, 100, 2, {0x56, 0x78, 0x12, 0x34}), 0);
  EXPECT_TRUE(t.reply.empty());
  ASSERT_EQ(t.Modbus(3, 100, 2), 0);
  EXPECT_EQ(t.reply, (Bytes{0x56, 0x78, 0x12, 0x34}));
  // Input registers are a table of their own.
  ASSERT_TRUE(t.d.SetTableValue(Device::kInputRegisters, 100, 0xBEEF));
  ASSERT_EQ(t.Modbus(4, 100, 1), 0);
  EXPECT_EQ(t.reply, (Bytes{0xBE, 0xEF}));
  ASSERT_EQ(t.Modbus(3, 65535, 1), 0);
}

TEST(ModbusTables, BitsArePackedLowestFirst) {
  Tables t;
  // The client's packing of 1,0,1,1,0,0,0,0,1,1.
  ASSERT_EQ(t.Modbus(15, 20, 10, {0x0D, 0x03}), 0);
  ASSERT_EQ(t.Modbus(1, 20, 10), 0);
  EXPECT_EQ(t.reply, (Bytes{0x0D, 0x03}));
  ASSERT_EQ(t.Modbus(1, 21, 3), 0);
  EXPECT_EQ(t.reply, (Bytes{0x06}));
  ASSERT_TRUE(t.d.SetTableValue(Device::kDiscreteInputs, 8, 1));
  ASSERT_EQ(t.Modbus(2, 0, 9), 0);
  EXPECT_EQ(t.reply, (Bytes{0x00, 0x01}));
  ASSERT_EQ(t.Modbus(1, 0, 2000), 0);
  EXPECT_EQ(t.reply.size(), 250u);
}

TEST(ModbusTables, QuantitiesAndRangesAreBoundedAsModbusBoundsThem) {
  Tables t;
  struct Case { const char* what; std::int32_t function; std::int64_t start, quantity; Bytes data; std::int32_t result; };
  const Case cases[] = {
      {"2001 coils", 1, 0, 2001, {}, kModbusIllegalValue},
      {"no coils", 1, 0, 0, {}, kModbusIllegalValue},
      {"126 registers", 3, 0, 126, {}, kModbusIllegalValue},
      {"registers past the table", 3, 65535, 2, {}, kModbusIllegalAddress},
      {"negative start", 4, -1, 1, {}, kModbusIllegalAddress},
      {"start beyond 16 bits", 2, 65536, 1, {}, kModbusIllegalAddress},
      {"124 registers written", 16, 0, 124, Bytes(248, 0), kModbusIllegalValue},
      {"register data of the wrong length", 16, 0, 2, {1, 2, 3}, kModbusIllegalValue},
      {"coil data of the wrong length", 15, 0, 9, {1}, kModbusIllegalValue},
      {"single write", 6, 0, 1, {0, 1}, kModbusIllegalFunction},
      {"unknown function", 7, 0, 1, {}, kModbusIllegalFunction},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Modbus(c.function, c.start, c.quantity, c.data), c.result) << c.what;
  // Nothing of a refused write arrived.
  ASSERT_EQ(t.Modbus(3, 0, 2), 0);
  EXPECT_EQ(t.reply, Bytes(4, 0));
}

TEST(DriverFunctions, VariableAreasHaveTheirElementSizes) {
  Tables t;
  const int sizes[] = {1, 2, 4, 4};
  for (int area = 0; area < 4; ++area) {
    // Two elements at element address 3, written with the 3-byte header.
    Bytes write = {3, 0, 2};
    for (int i = 0; i < 2 * sizes[area]; ++i) write.push_back(static_cast<std::uint8_t>(0x10 * (area + 1) + i));
    ASSERT_EQ(t.Driver(148 + area, write), 0) << area;
    ASSERT_EQ(t.Driver(144 + area, {3, 0, 2}), 0) << area;
    EXPECT_EQ(t.reply, Bytes(write.begin() + 3, write.end())) << area;
    // Element 4 starts one element size further: the second value.
    ASSERT_EQ(t.Driver(144 + area, {4, 0, 1}), 0) << area;
    EXPECT_EQ(t.reply, Bytes(write.begin() + 3 + sizes[area], write.end())) << area;
  }
  // Long writes carry the values alone and name address and count in the operands.
  const Bytes values(248, 0x5A);
  ASSERT_EQ(t.Driver(149, values, 1000, 124), 0);
  ASSERT_EQ(t.Driver(145, {0xE8, 0x03, 124}), 0);
  EXPECT_EQ(t.reply, values);
  // The areas are separate: the R area at 1000 is untouched.
  ASSERT_EQ(t.Driver(144, {0xE8, 0x03, 1}), 0);
  EXPECT_EQ(t.reply, Bytes{0});
}

TEST(DriverFunctions, MemoryLinkTestAndApplicationCommand) {
  Tables t;
  ASSERT_EQ(t.Driver(131, {0x10, 0x00, 3, 7, 8, 9}), 0);
  ASSERT_EQ(t.Driver(130, {0x10, 0x00, 3}), 0);
  EXPECT_EQ(t.reply, (Bytes{7, 8, 9}));
  // The extended read takes the whole address: the same bytes at the RAM's own address.
  ASSERT_EQ(t.Driver(143, {0x10, 0x00, 0x00, 0x20, 3}), 0);
  EXPECT_EQ(t.reply, (Bytes{7, 8, 9}));
  ASSERT_EQ(t.Driver(152, {}), 0);
  EXPECT_TRUE(t.reply.empty());
  ASSERT_EQ(t.Driver(140, {7, 1, 2}), 0);
  EXPECT_EQ(t.reply, (Bytes{7, 1, 2}));

  struct Case { const char* what; std::int32_t function; Bytes data; std::int32_t result; };
  const Case cases[] = {
      {"read without its header", 146, {1, 0}, 20487},
      {"write whose count disagrees with its values", 150, {0, 0, 2, 1, 2, 3, 4}, 20487},
      {"read of more than one reply", 147, {0, 0, 63}, 20481},
      {"read past the area", 147, {0xFF, 0xFF, 2}, 20485},
      {"memory read outside the RAM", 143, {0, 0, 0, 0x30, 1}, 20485},
      {"application command longer than a frame", 140, Bytes(250, 1), 20481},
      {"function the model does not have", 135, {}, 20410},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Driver(c.function, c.data), c.result) << c.what;
}

}  // namespace
