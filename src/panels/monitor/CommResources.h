// What a device reports of its communication resources (112 bytes at its
// address 0x8700), the channel codes of its cluster links, and the check that
// a device forwards a terminal's address to a module behind it.
#pragma once

#include "core/MessageTexts.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <vector>

struct DeviceSetupBase;

constexpr std::size_t kCommResourcesSize = 112;

// A copy of the record; all zero (not valid) until read.
class DeviceCommResources {
 public:
  std::uint8_t Bytes[kCommResourcesSize] = {};

  bool Valid() const { return Word16(108) != 0; }
  bool HasCaches() const { return (Word32(28) >> 4) & 1u; }
  std::uint32_t SerialProtocols() const { return Word32(32); }
  std::uint32_t SerialPort(int port) const { return port >= 0 && port < 4 ? Word32(36 + 4 * port) : 0; }
  std::uint32_t Ethernet() const { return Word32(52); }
  std::uint32_t Socket(int socket) const { return socket >= 0 && socket < 8 ? Word32(56 + 4 * socket) : 0; }
  std::uint32_t ExpansionBus() const { return Word32(92); }
  // Bit 30 of a port's or socket's word: its settings can be looked at only.
  bool SerialPortLocked(int port) const { return (SerialPort(port) >> 30) & 1u; }
  bool SocketLocked(int socket) const { return (Socket(socket) >> 30) & 1u; }

 private:
  std::uint32_t Word32(std::size_t at) const {
    return Bytes[at] | Bytes[at + 1] << 8 | Bytes[at + 2] << 16 | static_cast<std::uint32_t>(Bytes[at + 3]) << 24;
  }
  std::uint16_t Word16(std::size_t at) const { return static_cast<std::uint16_t>(Bytes[at] | Bytes[at + 1] << 8); }
};

// What the set-up pages offer for a device; empty for an invalid record.
struct SetupOffer {
  std::vector<int> SerialPorts;  // port numbers, one tab each
  std::vector<int> Sockets;      // socket numbers, one tab each
  std::vector<std::uint8_t> Channels;  // channel codes of the link lists, in code order
  std::vector<std::int32_t> SerialProtocols;    // protocol codes, in list order
  std::vector<std::int32_t> EthernetProtocols;  // protocol codes, in list order
  bool Rs232 = false, Rs485 = false, Ethernet = false, Wifi = false, Cellular = false, ExpansionBus = false;
  bool Caches = false;
};
SetupOffer OfferedSetup(const DeviceCommResources& resources);
// A device in its boot loader reports nothing: every port and socket, and the
// Modbus protocols, so that its set-up can still be mended; no channels.
SetupOffer BootLoaderSetup();

// Channel names: "COM 1"-"COM 4" (codes 0-3), "SOCKET 0"-"SOCKET 7" (8-15),
// the expansion bus (16); any other code is "no channel" in the current
// language, and any other name gives 255.
AnsiString ChannelNameByCode(std::uint8_t code);
std::uint8_t ChannelCodeByName(const AnsiString& name);

// 0 when the device forwards `terminalAddress` to its cluster: 39086 with no
// link enabled, 39085 for the device's own address, 39084 outside the cluster.
MessageId CheckForwarding(const DeviceSetupBase& runningBase, std::int32_t deviceAddress,
                          std::int32_t terminalAddress);
