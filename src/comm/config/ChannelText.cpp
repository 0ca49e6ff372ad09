#include "comm/config/ChannelText.h"

#include "comm/config/CommRecords.h"
#include "transport/core/NetAddress.h"

#include <cstdio>

namespace {

const char* const kBaudRates[] = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
const char* const kDataBits[] = {"7", "8"};
const char* const kParities[] = {"n", "o", "e"};
const char* const kStopBits[] = {"1", "2"};
const char* const kPlaceholder = " -?- ";

template <std::size_t N>
const char* Entry(const char* const (&table)[N], std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : nullptr;
}

bool IsPort(std::int32_t port) { return port >= 1 && port <= 65535; }

}  // namespace

AnsiString SerialChannelText(std::int32_t port, std::int32_t baudRate, std::int32_t dataBits, std::int32_t parity,
                             std::int32_t stopBits) {
  const char* baud = Entry(kBaudRates, baudRate);
  const char* data = Entry(kDataBits, dataBits);
  const char* par = Entry(kParities, parity);
  const char* stop = Entry(kStopBits, stopBits);
  if (!baud || !data || !par || !stop) return AnsiString();
  char text[96];
  std::snprintf(text, sizeof text, "COM%lld %s-%s-%s-%s", static_cast<long long>(port) + 1, baud, data, par, stop);
  return text;
}

AnsiString EthernetChannelText(AnsiString ip, std::int32_t port, std::int32_t protocol) {
  std::uint32_t address = 0;
  if (TextToIp(ip, address) != 0 || !IsPort(port)) return AnsiString();
  return ip + " : " + std::to_string(port) + " - " + (protocol == 0 ? "TCP/IP" : "UDP");
}

AnsiString UdpbChannelText(std::int32_t port) {
  if (!IsPort(port)) return AnsiString();
  return "Port:" + std::to_string(port) + " UDP-B";
}

AnsiString GetChannelText(const DriverRecord* driver, const ChannelRecord* channel, bool omitIdRange) {
  if (!driver || !channel) return kPlaceholder;
  AnsiString text;
  const IdRemap* range = nullptr;
  switch (GetDriverChannelKind(driver)) {
    case 0: {
      const SerialChannelBlock& s = channel->ser_channel;
      text = SerialChannelText(s.port_number, s.baud_rate, s.data_bits, s.parity, s.stop_bits);
      range = &s.id_remap;
      break;
    }
    case 1: {
      const EthernetChannelBlock& e = channel->eth_channel;
      text = EthernetChannelText(e.device_ip.Get(), e.port_number,
                                 driver->driver_eth_subtype == kSubTypeTcp ? 0 : 1);
      range = &e.id_remap;
      break;
    }
    case 2:
      text = UdpbChannelText(channel->udpb_channel.port_number);
      range = &channel->udpb_channel.id_remap;
      break;
    default:
      break;
  }
  if (text.empty()) return kPlaceholder;
  if (omitIdRange) return text;
  return text + " [" + std::to_string(range->initial_id) + ".." + std::to_string(range->final_id) + "]";
}
