/*
 * Turns the words a device reports about its communication hardware into the lists and flags of a
 * SetupOffer, and translates channel codes to names and back. OfferedSetup tests bits of the
 * copied record, while BootLoaderSetup fills a fixed offer without one. The channel codes
 * OfferedSetup collects are the ones both name lookups search for in a shared table. Nothing here
 * keeps state or talks to the device.
 */
#include "panels/monitor/CommResources.h"

#include "comm/config/DeviceSetupBase.h"
#include "panels/monitor/SetupBaseFields.h"
#include "transport/core/ComProtocolType.h"

#include <iterator>

namespace {

struct ChannelRow {
  std::uint8_t Code;
  const char* Name;
};
// The last row ends every search and names every code the others lack.
constexpr ChannelRow kChannels[] = {
    {0, "COM 1"},     {1, "COM 2"},     {2, "COM 3"},     {3, "COM 4"},     {8, "SOCKET 0"},
    {9, "SOCKET 1"},  {10, "SOCKET 2"}, {11, "SOCKET 3"}, {12, "SOCKET 4"}, {13, "SOCKET 5"},
    {14, "SOCKET 6"}, {15, "SOCKET 7"}, {16, "VREX-K2T"}, {kNoChannel, "NENHUM||NONE"},
};

AnsiString RowName(const ChannelRow& row) {
  AnsiString literal = row.Name;
  return TextForCurrentLanguage(literal);
}

constexpr std::int32_t kAsciiProtocols[] = {ComProtocolType::Ascii, ComProtocolType::AsciiSof,
                                            ComProtocolType::AsciiEof, ComProtocolType::AsciiSofEof};

bool Bit(std::uint32_t word, int bit) { return (word >> bit) & 1u; }

}  // namespace

AnsiString ChannelNameByCode(std::uint8_t code) {
  for (const ChannelRow& row : kChannels)
    if (row.Code == code || row.Code == kNoChannel) return RowName(row);
  return {};
}

std::uint8_t ChannelCodeByName(const AnsiString& name) {
  for (const ChannelRow& row : kChannels) {
    // Stops before the fallback row, so its text is never compared; that name and an unknown one
    // both end at kNoChannel.
    if (row.Code == kNoChannel) break;
    if (RowName(row) == name) return row.Code;
  }
  return kNoChannel;
}

SetupOffer OfferedSetup(const DeviceCommResources& r) {
  SetupOffer offer;
  if (!r.Valid()) return offer;
  for (int p = 0; p < 4; ++p) {
    if (r.SerialPort(p) == 0) continue;
    offer.SerialPorts.push_back(p);
    // A serial port's channel code is its number, and a socket's is 8 plus its number, so socket 3
    // becomes 11. Adding ports, then sockets, then 16 keeps Channels in ascending order.
    offer.Channels.push_back(static_cast<std::uint8_t>(p));
    offer.Rs232 = offer.Rs232 || Bit(r.SerialPort(p), 5);
    offer.Rs485 = offer.Rs485 || Bit(r.SerialPort(p), 6);
  }
  for (int s = 0; s < 8; ++s) {
    if (r.Socket(s) == 0) continue;
    offer.Sockets.push_back(s);
    offer.Channels.push_back(static_cast<std::uint8_t>(8 + s));
  }
  if (r.ExpansionBus() != 0) offer.Channels.push_back(16);
  const std::uint32_t eth = r.Ethernet();
  offer.Ethernet = eth != 0;
  offer.Wifi = Bit(eth, 12);
  offer.Cellular = Bit(eth, 13);
  offer.ExpansionBus = r.ExpansionBus() != 0;
  offer.Caches = r.HasCaches();

  const std::uint32_t ser = r.SerialProtocols();
  // assign replaces the whole list, so the ASCII group has to come before the push_back calls.
  // With bits 11 and 9 set (0xA00) the list is the four ASCII codes, then ModbusTcp.
  if (Bit(ser, 11)) offer.SerialProtocols.assign(std::begin(kAsciiProtocols), std::end(kAsciiProtocols));
  if (Bit(ser, 9)) offer.SerialProtocols.push_back(ComProtocolType::ModbusTcp);
  if (Bit(ser, 8)) offer.SerialProtocols.push_back(ComProtocolType::ModbusRtu);
  if (Bit(ser, 12)) offer.SerialProtocols.push_back(ComProtocolType::AsciiQx);
  // Same order as above, with each bit 8 places higher than in the serial word: 11 becomes 19, 9
  // becomes 17.
  if (Bit(eth, 19)) offer.EthernetProtocols.assign(std::begin(kAsciiProtocols), std::end(kAsciiProtocols));
  if (Bit(eth, 17)) offer.EthernetProtocols.push_back(ComProtocolType::ModbusTcp);
  if (Bit(eth, 16)) offer.EthernetProtocols.push_back(ComProtocolType::ModbusRtu);
  if (Bit(eth, 20)) offer.EthernetProtocols.push_back(ComProtocolType::AsciiQx);
  if (Bit(eth, 5)) offer.EthernetProtocols.push_back(ComProtocolType::HttpServer);
  return offer;
}

SetupOffer BootLoaderSetup() {
  SetupOffer offer;
  for (int p = 0; p < 4; ++p) offer.SerialPorts.push_back(p);
  for (int s = 0; s < 8; ++s) offer.Sockets.push_back(s);
  offer.SerialProtocols = {ComProtocolType::ModbusTcp, ComProtocolType::ModbusRtu};
  offer.EthernetProtocols = {ComProtocolType::ModbusTcp, ComProtocolType::ModbusRtu};
  return offer;
}

MessageId CheckForwarding(const DeviceSetupBase& base, std::int32_t deviceAddress, std::int32_t terminalAddress) {
  if (!AnyLinkEnabled(base)) return 39086;
  // Tested before the range, so a device whose own address lies inside its cluster still answers
  // 39085. The range includes both ends: with 10 to 20, address 20 passes and 21 gives 39084.
  if (terminalAddress == deviceAddress) return 39085;
  if (terminalAddress < base.comm_forward_group_start_cluster_addr ||
      terminalAddress > base.comm_forward_group_end_cluster_addr)
    return 39084;
  return 0;
}
