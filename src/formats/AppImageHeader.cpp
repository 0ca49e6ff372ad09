#include "formats/AppImageHeader.h"

#include "items/Checksums.h"

#include <cstring>

namespace {

void CopyCut(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text) std::memcpy(field, text, strnlen(text, size));
}

}  // namespace

void AppImageHeader::Clear() { std::memset(Bytes(), 0, sizeof(AppImageHeader)); }

void AppImageHeader::SetAppName(const char* text) {
  CopyCut(appName, sizeof appName - 1, text);
  appName[sizeof appName - 1] = 0;
}

void AppImageHeader::SetDevicePassword(const char* text) { CopyCut(devicePassword, sizeof devicePassword, text); }

void AppImageHeader::UpdateChecksum() { headerChecksum = ByteSumChecksum(Bytes() + 2, sizeof(AppImageHeader) - 2); }

bool AppImageHeader::ChecksumValid() const {
  std::uint32_t sum = headerChecksum.get();
  for (std::size_t i = 2; i < sizeof(AppImageHeader); ++i) sum += Bytes()[i];
  return (sum & 0xFFFF) == 0xFFFF;
}
