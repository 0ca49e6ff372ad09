// Field access on the device set-up base for the set-up editor's pages. Each
// setter changes the bits of its own field only: reserved bits and the fields
// no page shows travel from the base read to the base written untouched.
#pragma once

#include "comm/config/DeviceSetupBase.h"

#include <cstdint>

// A bit range of a little-endian word.
struct SetupBits {
  int Shift;
  int Width;
};

constexpr std::uint32_t GetSetupBits(std::uint32_t word, SetupBits bits) {
  return (word >> bits.Shift) & ((1u << bits.Width) - 1u);
}
// `word` with the range set to `value`. A value in and out: the base's
// fields are packed, and a reference to one may be misaligned.
template <typename Word>
[[nodiscard]] constexpr Word WithSetupBits(Word word, SetupBits bits, std::uint32_t value) {
  const std::uint32_t mask = ((1u << bits.Width) - 1u) << bits.Shift;
  return static_cast<Word>((word & ~mask) | ((value << bits.Shift) & mask));
}

namespace SetupBit {
// comm_flags
constexpr SetupBits ExtCommAddr{0, 1};
// comm_eth_glob_flags
constexpr SetupBits EthDhcp{0, 1};
// comm_forward_group_connection_flags
constexpr SetupBits LinkTimeToTranslate{0, 12};
constexpr SetupBits LinkEnabled{15, 1};
// comm_ser_port_flags
constexpr SetupBits SerBaudRate{0, 4};
constexpr SetupBits SerDataBits{4, 1};
constexpr SetupBits SerParity{5, 2};
constexpr SetupBits SerStopBits{7, 1};
constexpr SetupBits SerFlowControl{8, 2};
constexpr SetupBits SerProtMode{11, 1};
constexpr SetupBits SerProtType{12, 4};
// comm_eth_sockets_flags
constexpr SetupBits SockTransport{0, 3};
constexpr SetupBits SockRouting{3, 1};
constexpr SetupBits SockProtType{4, 4};
constexpr SetupBits SockConnCriteria{8, 4};
constexpr SetupBits SockRetransMode{12, 2};
constexpr SetupBits SockAutoConnect{14, 1};
}  // namespace SetupBit

constexpr std::uint8_t kNoChannel = 255;

// The name as the device holds it: up to the first zero byte, never beyond
// the field's 32 bytes.
AnsiString ReadSetupName(const DeviceSetupBase& base);
// The name, zero-filled to the field's end; false, and the field as it was,
// for one the device cannot hold (more than 29 characters, or a letter
// outside Windows-1252). The name the field holds leaves it as it is.
[[nodiscard]] bool WriteSetupName(DeviceSetupBase& base, const AnsiString& name);

// The channel codes of channel A up to the first empty entry.
int LinkChannelCount(const ClusterLinkSetup& link);

// Whether any cluster link is enabled: the device forwards requests to its
// cluster only then.
bool AnyLinkEnabled(const DeviceSetupBase& base);
