// The base checks, the channel table, what the resources record offers, and
// the terminal's forwarding check.
#include "comm/config/DeviceSetupBase.h"
#include "core/MessageTexts.h"
#include "items/Checksums.h"
#include "panels/monitor/CommResources.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/SetupValidation.h"
#include "transport/core/NetAddress.h"

#include <gtest/gtest.h>

namespace {

// Switches the message language for one scope and puts the previous one back at its end. The
// language is shared by the whole program, so a test that left it changed would alter the texts
// later tests compare. The old value is read in the initializer list, before the constructor body
// sets the new one.
class LanguageGuard {
 public:
  explicit LanguageGuard(int language) : saved_(GetMessageLanguage()) { SetMessageLanguage(language); }
  ~LanguageGuard() { SetMessageLanguage(saved_); }

 private:
  int saved_;
};

// Takes the port in host order and stores it byte-swapped, as the record keeps it. Both flag
// updates start from the current flags, so the other bits survive. A call without client also
// clears a client mark set earlier.
void SetSocket(DeviceSetupBase& b, int s, std::uint16_t port, int protocol, bool client = false) {
  b.comm_eth_sockets[s].comm_eth_sockets_eth_nport = Swap16(port);
  b.comm_eth_sockets[s].comm_eth_sockets_flags =
      WithSetupBits(b.comm_eth_sockets[s].comm_eth_sockets_flags, SetupBit::SockProtType, protocol);
  b.comm_eth_sockets[s].comm_eth_sockets_flags =
      WithSetupBits(b.comm_eth_sockets[s].comm_eth_sockets_flags, SetupBit::SockRouting, client);
}

// Eight servers on distinct ports, all with one protocol: a base that passes.
DeviceSetupBase ValidBase() {
  // Value-initialised, so address, mask and gateway are zero and the subnet check finds nothing to
  // refuse.
  DeviceSetupBase b{};
  for (int s = 0; s < 8; ++s) SetSocket(b, s, static_cast<std::uint16_t>(1000 + s), 8);
  return b;
}

TEST(DeviceSetupValidation, SocketsAndSubnet) {
  LanguageGuard english(1);
  AnsiString problem;
  DeviceSetupBase b = ValidBase();
  EXPECT_EQ(ValidateSetupBase(b, 8, problem), 0);
  EXPECT_TRUE(problem.empty());

  SetSocket(b, 2, 502, 9);
  SetSocket(b, 5, 502, 8);
  EXPECT_EQ(ValidateSetupBase(b, 8, problem), 35300);
  EXPECT_EQ(problem, "Sockets with same listen ports must have same protocols (Sockets 2 and 5)");
  EXPECT_EQ(ValidateSetupBase(b, 3, problem), 0) << "sockets beyond the device's are not checked";

  struct Pair {
    // Protocols of sockets 0, 1 and 3, which all listen on port 77.
    int p0, p1, p3;
    const char* names;
  };
  // Pins which pair is named when several clash. With 1, 2, 2 socket 0 differs from both others
  // and the first clash, 0 and 1, is reported. With 1, 1, 2 socket 3 differs from both 0 and 1,
  // and the nearer one, 1, is named.
  for (const Pair& c : {Pair{1, 2, 2, "0 and 1"}, Pair{1, 1, 2, "1 and 3"}}) {
    b = ValidBase();
    SetSocket(b, 0, 77, c.p0);
    SetSocket(b, 1, 77, c.p1);
    SetSocket(b, 3, 77, c.p3);
    EXPECT_EQ(ValidateSetupBase(b, 8, problem), 35300);
    EXPECT_NE(problem.find(c.names), AnsiString::npos) << problem;
  }

  b = ValidBase();
  SetSocket(b, 4, 0, 8);
  EXPECT_EQ(ValidateSetupBase(b, 8, problem), 35300);
  EXPECT_EQ(problem, "Socket 4 listen port must not be zero");
  SetSocket(b, 4, 0, 8, true);
  EXPECT_EQ(ValidateSetupBase(b, 8, problem), 0) << "a client needs no port";

  b = ValidBase();
  b.comm_eth_glob_nip_addr = TextToIpNetOrder(u"192.168.0.10");
  b.comm_eth_glob_nsubnet_mask = TextToIpNetOrder(u"255.255.255.0");
  // Under the 24-bit mask the networks are 192.168.0 and 192.168.1, so only the third byte makes
  // them differ.
  b.comm_eth_glob_gateway_nip_addr = TextToIpNetOrder(u"192.168.1.1");
  EXPECT_EQ(ValidateSetupBase(b, 8, problem), 35300);
  EXPECT_EQ(problem, "Device IP and gateway must be in the same subnet");
  b.comm_eth_glob_gateway_nip_addr = TextToIpNetOrder(u"192.168.0.1");
  EXPECT_EQ(ValidateSetupBase(b, 8, problem), 0);
  b.comm_eth_glob_gateway_nip_addr = TextToIpNetOrder(u"10.0.0.1");
  b.comm_eth_glob_nsubnet_mask = 0;
  EXPECT_EQ(ValidateSetupBase(b, 0, problem), 0);
}

TEST(DeviceSetupValidation, IpTexts) {
  DeviceSetupBase b{};
  // Five parts are accepted and the last four count: the fifth pushes the leading 1 out of the 32
  // bits.
  b.comm_eth_glob_nip_addr = TextToIpNetOrder(u"1.2.3.4.5");
  EXPECT_EQ(IpToText(Swap32(b.comm_eth_glob_nip_addr)), "2.3.4.5");
  for (const char16_t* bad : {u"1.2.3", u"10..0.1", u"256.1.1.1", u"", u"abc"})
    EXPECT_EQ(TextToIpNetOrder(bad), 0u);
}

TEST(DeviceSetupChannels, NamesAndCodesBothWays) {
  for (int language : {0, 1}) {
    LanguageGuard guard(language);
    for (int code : {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16})
      EXPECT_EQ(ChannelCodeByName(ChannelNameByCode(static_cast<std::uint8_t>(code))), code);
    for (int code : {4, 7, 17, 254, 255}) EXPECT_EQ(ChannelNameByCode(static_cast<std::uint8_t>(code)), language ? "NONE" : "NENHUM");
    EXPECT_EQ(ChannelNameByCode(0), "COM 1");
    // Socket codes start at 8, so socket 7 is 15 and, the other way, "SOCKET 3" is 11.
    EXPECT_EQ(ChannelNameByCode(15), "SOCKET 7");
    EXPECT_EQ(ChannelNameByCode(16), "VREX-K2T");
    EXPECT_EQ(ChannelCodeByName("SOCKET 3"), 11);
    // The name must match exactly, in case and spaces. The words for no channel, in either
    // language, also give 255.
    for (const char* other : {"socket 3", " SOCKET 3", "SOCKET 3 ", "", "NONE", "NENHUM"})
      EXPECT_EQ(ChannelCodeByName(other), 255) << other;
  }
}

// Writes v low byte first, the order the record is read in. The caller must keep at + 3 inside
// Bytes.
void Put32(DeviceCommResources& r, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) r.Bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(DeviceSetupResources, WhatTheDeviceOffers) {
  DeviceCommResources r;
  Put32(r, 32, 1u << 8 | 1u << 9);  // protocol bits without a valid record
  EXPECT_TRUE(OfferedSetup(r).SerialProtocols.empty());

  // Byte 108 makes the record valid. The protocol word at 32 is still the one written above, and
  // now it yields protocols 9 and 8.
  r.Bytes[108] = 1;
  Put32(r, 28, 1u << 4);
  Put32(r, 36, 1u << 5);                // port 0: RS-232
  Put32(r, 44, 1u << 6 | 1u << 30);     // port 2: RS-485, locked
  // One word per socket from 56 on. Socket 3 gets the lock bit alone and is still offered: a lock
  // does not take it out of the list.
  for (int s = 0; s < 8; ++s) Put32(r, 56 + 4 * s, s == 3 ? (1u << 30) : 1u);
  Put32(r, 52, 1u << 17 | 1u << 5 | 1u << 12);
  Put32(r, 92, 1);
  const SetupOffer offer = OfferedSetup(r);
  EXPECT_EQ(offer.SerialPorts, (std::vector<int>{0, 2}));
  EXPECT_EQ(offer.Sockets.size(), 8u);
  // Port 1, whose word at 40 was never written, is missing here, while the eight sockets appear as
  // 8 to 15.
  EXPECT_EQ(offer.Channels, (std::vector<std::uint8_t>{0, 2, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(offer.SerialProtocols, (std::vector<std::int32_t>{9, 8}));
  EXPECT_EQ(offer.EthernetProtocols, (std::vector<std::int32_t>{9, 10}));
  EXPECT_TRUE(offer.Rs232 && offer.Rs485 && offer.Ethernet && offer.Wifi && offer.ExpansionBus && offer.Caches);
  EXPECT_FALSE(offer.Cellular);
  EXPECT_TRUE(r.SerialPortLocked(2));
  EXPECT_FALSE(r.SerialPortLocked(0));
  EXPECT_TRUE(r.SocketLocked(3));

  const SetupOffer boot = BootLoaderSetup();
  EXPECT_EQ(boot.SerialPorts.size(), 4u);
  EXPECT_EQ(boot.Sockets.size(), 8u);
  EXPECT_TRUE(boot.Channels.empty());
}

TEST(AsciiTerminalForwarding, ClusterCheck) {
  DeviceSetupBase b{};
  b.comm_forward_group_connection[0].comm_forward_group_connection_flags =
      WithSetupBits(b.comm_forward_group_connection[0].comm_forward_group_connection_flags, SetupBit::LinkEnabled, 1);
  b.comm_forward_group_start_cluster_addr = 2;
  b.comm_forward_group_end_cluster_addr = 10;
  EXPECT_EQ(CheckForwarding(b, 1, 2), 0);
  // The first address now lies inside the forwarded range 2 to 10, where 1 lay outside it.
  EXPECT_EQ(CheckForwarding(b, 2, 2), 39085);
  b.comm_forward_group_start_cluster_addr = 3;
  EXPECT_EQ(CheckForwarding(b, 1, 2), 39084);
  // With start 11 and end 10 no address fits, not even 10, the end itself.
  b.comm_forward_group_start_cluster_addr = 11;
  EXPECT_EQ(CheckForwarding(b, 1, 10), 39084) << "start above end";
  // The range is still 11 to 10 here, so this also shows that a missing link is reported before a
  // bad range.
  b.comm_forward_group_connection[0] = {};
  EXPECT_EQ(CheckForwarding(b, 1, 2), 39086);
  b.comm_forward_group_connection[1].comm_forward_group_connection_flags =
      WithSetupBits(b.comm_forward_group_connection[1].comm_forward_group_connection_flags, SetupBit::LinkEnabled, 1);
  b.comm_forward_group_start_cluster_addr = 2;
  EXPECT_EQ(CheckForwarding(b, 1, 2), 0) << "link 2 alone forwards too";
}

}  // namespace
