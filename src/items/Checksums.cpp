#include "items/Checksums.h"

#include <zlib.h>

namespace {

// The reflected CRC of polynomial 0xA001 eight bytes a step (slicing by
// eight): a packed project passes through it whole at every save, tens of
// megabytes, where a byte a step was a good part of the save.
struct CrcTables {
  std::uint16_t t[8][256];
  constexpr CrcTables() : t() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned c = b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
      t[0][b] = static_cast<std::uint16_t>(c);
    }
    for (int k = 1; k < 8; ++k)
      for (unsigned b = 0; b < 256; ++b)
        t[k][b] = static_cast<std::uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
  }
};
constexpr CrcTables kCrc;

}  // namespace

namespace {
unsigned ContinueModbusCrc16(unsigned crc, const void* data, std::uint32_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const auto& t = kCrc.t;
  for (; count >= 8; count -= 8, p += 8) {
    crc ^= p[0] | (unsigned{p[1]} << 8);
    crc = t[7][crc & 0xFF] ^ t[6][crc >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^
          t[0][p[7]];
  }
  for (; count > 0; --count) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}
}  // namespace

std::uint16_t ModbusCrc16(const void* data, std::uint32_t count) {
  return Swap16(static_cast<std::uint16_t>(ContinueModbusCrc16(0xFFFF, data, count)));
}

void TModbusCrc16::Add(const void* data, std::uint32_t count) { state_ = ContinueModbusCrc16(state_, data, count); }

std::uint16_t TModbusCrc16::Value() const { return Swap16(static_cast<std::uint16_t>(state_)); }

std::uint16_t ByteSumChecksum(const void* data, std::uint32_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::uint16_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum = static_cast<std::uint16_t>(sum + p[i]);
  return static_cast<std::uint16_t>(sum ^ 0xFFFF);
}

std::uint32_t Crc32(const void* data, std::uint32_t count) {
  return static_cast<std::uint32_t>(::crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(count)));
}
