#include "formats/AppImageHeader.h"

#include "items/Checksums.h"

#include <cstring>

void AppImageHeader::Clear() { std::memset(Bytes(), 0, sizeof(AppImageHeader)); }

void AppImageHeader::UpdateChecksum() { headerChecksum = ByteSumChecksum(Bytes() + 2, sizeof(AppImageHeader) - 2); }

bool AppImageHeader::ChecksumValid() const {
  std::uint32_t sum = headerChecksum.get();
  for (std::size_t i = 2; i < sizeof(AppImageHeader); ++i) sum += Bytes()[i];
  return (sum & 0xFFFF) == 0xFFFF;
}
