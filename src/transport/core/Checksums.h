// Checksums and byte swaps used wherever bytes go to a device or into a stored file.
#pragma once

#include <cstdint>

// CRC-16 of Modbus RTU, returned with its two bytes exchanged against the usual
// register value: the high byte of the result is the byte a frame carries first.
// "123456789" gives 0x374B; an empty block gives 0xFFFF.
std::uint16_t ModbusCrc16(const void* data, std::uint32_t count);

// Ones' complement of the 16-bit wrapping sum of the bytes.
std::uint16_t ByteSumChecksum(const void* data, std::uint32_t count);

constexpr std::uint16_t Swap16(std::uint16_t v) {
  return static_cast<std::uint16_t>((v << 8) | (v >> 8));
}

constexpr std::uint32_t Swap32(std::uint32_t v) {
  return (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
}

// Little-endian field access for stored records, whatever the host order.
inline std::uint16_t GetLe16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLe32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
inline void PutLe16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutLe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
