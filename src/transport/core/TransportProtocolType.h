// Transport codes of a device socket (3 bits of its set-up entry) and their texts.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"

namespace TransportProtocolType {
enum : std::uint8_t {
  TcpIp = 0,
  Udp = 4,
  UdpReceiveBroadcast = 5,
  UdpSendBroadcast = 6,
  UdpReceiveSendBroadcast = 7,
  NotIdentified = 15,
};
}

AnsiString TransportTypeText(std::uint8_t code);
// Exact match against the current-language texts; 15 when none matches.
std::uint8_t TransportTypeFromText(const AnsiString& text);
