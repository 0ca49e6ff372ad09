#include "comm/device/DeviceIdent.h"

#include "items/Checksums.h"

namespace {
constexpr std::size_t kTextOffset = 44;
constexpr std::size_t kTextSize = 30;
}  // namespace

void MapLegacyDeviceIds(std::uint16_t& firmwareId, std::uint16_t& deviceId) {
  if (firmwareId != 0x0201) return;
  firmwareId = 0xF7A6;
  deviceId = static_cast<std::uint16_t>(0x5200 | (deviceId & 3));
}

void MapLegacyDeviceIds(DeviceIdentRecord& record) {
  std::uint16_t firmware = record.firmwareId();
  std::uint16_t device = record.deviceId();
  MapLegacyDeviceIds(firmware, device);
  devrec::Put16(record.data(), 30, firmware);
  devrec::Put16(record.data(), 28, device);
}

AnsiString IdentText(const DeviceIdentRecord& record) {
  const char* text = reinterpret_cast<const char*>(record.data() + kTextOffset);
  std::size_t n = 0;
  while (n < kTextSize && text[n] != 0) ++n;
  return AnsiString(text, n);
}

std::uint32_t IdentIpAddress(const DeviceIdentRecord& record) {
  return Swap32(devrec::U32(record.data(), 12));
}
