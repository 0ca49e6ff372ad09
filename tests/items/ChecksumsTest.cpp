/*
 * Holds the checksum and byte-order helpers to fixed numbers and to a slow reference. ModbusCrc16
 * is compared with known results and with a bit-by-bit loop, and the piecewise TModbusCrc16 is
 * then compared with ModbusCrc16. The byte sum and the swap and little-endian helpers rest on
 * fixed values.
 */
#include "items/Checksums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Checksums, ModbusCrcFixtures) {
  const std::string digits = "123456789";
  // The result is the CRC register with its two bytes swapped: these digits leave 0x4B37 in the
  // register and 0x374B is returned. Empty input returns the start value 0xFFFF, which a swap does
  // not change.
  EXPECT_EQ(ModbusCrc16(digits.data(), 9), 0x374B);
  EXPECT_EQ(Swap16(ModbusCrc16(digits.data(), 9)), 0x4B37);
  EXPECT_EQ(ModbusCrc16(nullptr, 0), 0xFFFF);
  const unsigned char a[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(ModbusCrc16(a, sizeof a), 0x840A);
  const unsigned char b[] = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03};
  EXPECT_EQ(ModbusCrc16(b, sizeof b), 0x7687);
}

// Every length around the eight-byte steps, against the bit-by-bit definition.
TEST(Checksums, ModbusCrcOfEveryLengthIsTheBitwiseOne) {
  // 67 is eight steps of eight bytes and three over, so each possible remainder is met several
  // times.
  std::vector<unsigned char> data(67);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 151 + 7);
  for (std::uint32_t n = 0; n <= data.size(); ++n) {
    unsigned crc = 0xFFFF;
    for (std::uint32_t i = 0; i < n; ++i) {
      crc ^= data[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    EXPECT_EQ(ModbusCrc16(data.data(), n), Swap16(static_cast<std::uint16_t>(crc))) << n;
  }
}

// Taken in pieces, the sum is the whole's wherever the cuts fall, across the
// eight-byte steps and with empty pieces between.
TEST(Checksums, ModbusCrcInPiecesIsTheWholeOnes) {
  std::vector<unsigned char> data(41);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 73 + 11);
  EXPECT_EQ(TModbusCrc16().Value(), ModbusCrc16(nullptr, 0));
  for (std::uint32_t cut = 0; cut <= data.size(); ++cut)
    for (std::uint32_t second = cut; second <= data.size(); second += 5) {
      TModbusCrc16 crc;
      crc.Add(data.data(), cut);
      crc.Add(data.data() + cut, 0);
      crc.Add(data.data() + cut, second - cut);
      crc.Add(data.data() + second, static_cast<std::uint32_t>(data.size()) - second);
      EXPECT_EQ(crc.Value(), ModbusCrc16(data.data(), static_cast<std::uint32_t>(data.size()))) << cut << " " << second;
    }
}

TEST(Checksums, ByteSumWrapsAndComplements) {
  EXPECT_EQ(ByteSumChecksum(nullptr, 0), 0xFFFF);
  const unsigned char a[] = {1, 2};
  EXPECT_EQ(ByteSumChecksum(a, 2), 0xFFFC);
  std::vector<unsigned char> ff(256, 0xFF);
  // 256 times 0xFF is 0xFF00, whose complement is 0x00FF. Two bytes more make 0x100FE: the carry
  // out of sixteen bits is dropped, not added back, leaving 0x00FE and so 0xFF01.
  EXPECT_EQ(ByteSumChecksum(ff.data(), 256), 0x00FF);
  ff.resize(258, 0xFF);
  EXPECT_EQ(ByteSumChecksum(ff.data(), 258), 0xFF01);
}

TEST(Checksums, Swaps) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  for (std::uint32_t v : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) EXPECT_EQ(Swap32(Swap32(v)), v);
  unsigned char buf[4];
  PutLe32(buf, 0x11223344u);
  EXPECT_EQ(buf[0], 0x44);
  EXPECT_EQ(GetLe32(buf), 0x11223344u);
  PutLe16(buf, 0xABCD);
  EXPECT_EQ(GetLe16(buf), 0xABCD);
}
