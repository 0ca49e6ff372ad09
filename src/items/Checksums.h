// Checksums and byte swaps used wherever bytes go to a device or into a stored file.
#pragma once

#include "items/LittleEndian.h"

#include <cstdint>

// CRC-16 of Modbus RTU, returned with its two bytes exchanged against the usual
// register value: the high byte of the result is the byte a frame carries first.
// "123456789" gives 0x374B; an empty block gives 0xFFFF.
std::uint16_t ModbusCrc16(const void* data, std::uint32_t count);

// ModbusCrc16 of pieces taken one after another, as of their joined bytes:
// a sum of many short fields need not join them first.
class TModbusCrc16 {
 public:
  void Add(const void* data, std::uint32_t count);
  std::uint16_t Value() const;

 private:
  unsigned state_ = 0xFFFF;
};

// CRC-32 of zlib and Ethernet (reflected 0x04C11DB7, "123456789" gives
// 0xCBF43926): a firmware block's own check, which the 8-bit sums of its
// Intel HEX records cannot give.
std::uint32_t Crc32(const void* data, std::uint32_t count);

// Ones' complement of the 16-bit wrapping sum of the bytes.
std::uint16_t ByteSumChecksum(const void* data, std::uint32_t count);

constexpr std::uint16_t Swap16(std::uint16_t v) {
  return static_cast<std::uint16_t>((v << 8) | (v >> 8));
}

constexpr std::uint32_t Swap32(std::uint32_t v) {
  return (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
}

