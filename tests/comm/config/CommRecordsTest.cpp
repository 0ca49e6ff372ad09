/*
 * Checks the plain functions that fill channel, driver and server records with defaults, and those
 * that describe a channel in one line of text. No project or item is involved. The defaults tests
 * for channels and drivers fill a record with a marker byte, call the function and compare, so
 * that fields which must stay are checked along with those that are written. The text tests start
 * with the formatter for each kind of channel and end with GetChannelText, where the driver record
 * selects the block to describe.
 */
#include "comm/config/ChannelText.h"
#include "comm/config/CommRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives each byte the same marker value, so a field that a call leaves alone can be recognised
// afterwards.
ChannelRecord Filled(unsigned char byte) {
  ChannelRecord r;
  std::memset(&r, byte, sizeof r);
  return r;
}

TEST(ChannelDefaults, EachSubTypeWritesItsBlockAndKindOnly) {
  // Sub-types 1 to 4 belong to driver type 1, and 10 to 12 to driver type 2.
  struct Case { int subType, driverType; } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {10, 2}, {11, 2}, {12, 2}};
  for (const Case& c : cases) {
    ChannelRecord r = Filled(0x5A);
    const ChannelRecord before = r;
    ASSERT_EQ(SetChannelDefaults(&r, c.subType), 0) << c.subType;
    EXPECT_EQ(r.driver_type, c.driverType);
    EXPECT_EQ(r.driver_subtype, c.subType);
    // Written for the Ethernet sub-types too, although the field lies in the serial block.
    EXPECT_EQ(r.ser_channel.max_frame_len, 256);
    EXPECT_EQ(std::memcmp(&r.channel_name, &before.channel_name, 64), 0);
    if (c.subType < 10) {
      const SerialChannelBlock& s = r.ser_channel;
      EXPECT_EQ(s.id_remap.enable_remap, 0);
      EXPECT_EQ(s.id_remap.initial_id, 1);
      EXPECT_EQ(s.id_remap.final_id, 255);
      EXPECT_EQ(s.id_remap.remap_id, 1);
      EXPECT_EQ(s.port_number, 0);
      EXPECT_EQ(s.baud_rate, 5);
      EXPECT_EQ(s.parity, 0);
      EXPECT_EQ(s.stop_bits, 0);
      EXPECT_EQ(s.data_bits, 1);
      EXPECT_EQ(s.interchar_timeout, 5);
      EXPECT_EQ(s.delay_to_transmmit, 2);
      // Sub-type 3 is the one serial sub-type with a time other than 0 here.
      EXPECT_EQ(s.time_to_drop_carrier, c.subType == 3 ? 2 : 0);
      // One comparison spans both Ethernet blocks. It relies on udpb_channel following eth_channel
      // directly in the record.
      EXPECT_EQ(std::memcmp(&r.eth_channel, &before.eth_channel, 2 * sizeof(EthernetChannelBlock)), 0);
    } else {
      // Sub-type 12 writes the broadcast block, 10 and 11 the normal Ethernet block. The block not
      // used must keep its marker bytes.
      const EthernetChannelBlock& used = c.subType == 12 ? r.udpb_channel : r.eth_channel;
      const EthernetChannelBlock& kept = c.subType == 12 ? r.eth_channel : r.udpb_channel;
      const EthernetChannelBlock& keptBefore = c.subType == 12 ? before.eth_channel : before.udpb_channel;
      EXPECT_EQ(used.port_number, c.subType == 10 ? 502 : 65528);
      EXPECT_EQ(used.device_ip.View(), "192.168.0.200");
      EXPECT_EQ(used.gateway_ip.View(), "192.168.0.1");
      EXPECT_EQ(used.subnet_mask.View(), "255.255.255.0");
      // The rest of a text field is zero-filled, not left with old bytes.
      EXPECT_EQ(used.device_ip.Stored()[63], 0);
      EXPECT_EQ(used.id_remap.final_id, 255);
      EXPECT_EQ(std::memcmp(&kept, &keptBefore, sizeof kept), 0);
      // The serial block cannot be compared whole, because max_frame_len has changed in it; the
      // port number speaks for the other fields.
      EXPECT_EQ(r.ser_channel.port_number, before.ser_channel.port_number);
    }
  }
}

TEST(ChannelDefaults, UnknownSubTypesChangeNothing) {
  // 5 to 9 are the gap between the serial and Ethernet sub-types; the others lie outside both
  // ranges. The refusal has to come before the first write, since the whole record is compared.
  for (int subType : {0, 5, 6, 7, 8, 9, 13, -1}) {
    ChannelRecord r = Filled(0x33);
    const ChannelRecord before = r;
    EXPECT_EQ(SetChannelDefaults(&r, subType), -1) << subType;
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << subType;
  }
  EXPECT_EQ(SetChannelDefaults(nullptr, 10), -1);
}

TEST(DriverDefaults, SevenSubTypesAgainstTheTable) {
  // frames_retry, frame_timeout, connect_timeout, transmmit_timeout, init, step, max, shutdown,
  // fast interval, msgs to switch, interval
  struct Case { int subType; std::int32_t v[11]; } cases[] = {
      {1, {1, 600, 250, 300, 10, 0, 0, 180, 5, 5, 15}},     {2, {1, 4000, 2000, 1000, 10, 0, 0, 180, 10, 5, 30}},
      {3, {2, 2000, 500, 1000, 10, 0, 0, 180, 10, 3, 30}},  {4, {1, 600, 250, 300, 10, 0, 0, 180, 5, 10, 30}},
      {10, {0, 2000, 1000, 2000, 3, 5, 180, 0, 6, 10, 15}}, {11, {1, 1000, 500, 1000, 10, 0, 0, 0, 5, 10, 30}},
      {12, {1, 1000, 500, 1000, 10, 0, 0, 0, 5, 10, 30}}};
  for (const Case& c : cases) {
    DriverRecord r;
    std::memset(&r, 0x77, sizeof r);
    r.driver_name.Set("Mine");
    ASSERT_EQ(SetDriverSubTypeDefaults(&r, c.subType), 0);
    // The order must match the columns of the table above. A failure message counts columns from
    // 0: sub-type 10, column 6 is link_retry_max_time with 180.
    const std::int32_t got[11] = {r.frames_retry,         r.frame_timeout,        r.connect_timeout,
                                  r.transmmit_timeout,    r.link_retry_init_time, r.link_retry_step_time,
                                  r.link_retry_max_time,  r.link_shutdown_delay,  r.fast_connection_interval,
                                  r.msgs_to_switch_connection, r.connection_interval};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(got[i], c.v[i]) << "sub-type " << c.subType << " column " << i;
    EXPECT_EQ(r.connect_retry, 0);
    EXPECT_EQ(r.close_link_on_limit, 0);
    EXPECT_EQ(r.auto_connect, 0);
    EXPECT_TRUE(r.description.Empty());
    EXPECT_EQ(r.protocol_mode, 1);
    EXPECT_EQ(r.max_frame_len, 256);
    EXPECT_EQ(r.driver_enabled, 1);
    EXPECT_EQ(r.driver_type, c.subType < 10 ? 1 : 2);
    EXPECT_EQ(r.protocol_type, c.subType < 10 ? 8 : 9);
    // The other kind's sub-type, the name, number and selection stay.
    EXPECT_EQ(c.subType < 10 ? r.driver_ser_subtype : r.driver_eth_subtype, c.subType);
    // 0x77777777 is the fill byte 0x77 repeated over a 32-bit field, so it marks a field that was
    // not written.
    EXPECT_EQ(c.subType < 10 ? r.driver_eth_subtype : r.driver_ser_subtype, 0x77777777);
    EXPECT_EQ(r.driver_name.View(), "Mine");
    EXPECT_EQ(r.selected_channel, 0x77777777);
  }
  for (int subType : {0, 5, 9, 13}) {
    DriverRecord r;
    std::memset(&r, 0x11, sizeof r);
    const DriverRecord before = r;
    EXPECT_EQ(SetDriverSubTypeDefaults(&r, subType), -1);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
}

TEST(DriverKind, KindAndTypeNameFollowTheDriverTypeAndEthernetSubType) {
  // The Ethernet sub-type counts only for driver type 2, where 12 gives kind 2 and the other
  // values give 1, even 0. Driver type 1 is kind 0 despite its 12, and other types give -1 with an
  // empty name.
  struct Case { int type, ethSub, kind; const char* name; } cases[] = {
      {1, 12, 0, "SERIAL"}, {2, 12, 2, "ETHERNET"}, {2, 10, 1, "ETHERNET"}, {2, 11, 1, "ETHERNET"},
      {2, 0, 1, "ETHERNET"}, {0, 12, -1, ""},      {3, 10, -1, ""},         {-1, 10, -1, ""}};
  for (const Case& c : cases) {
    DriverRecord r{};
    r.driver_type = c.type;
    r.driver_eth_subtype = c.ethSub;
    // An odd value that must have no influence on the result.
    r.driver_ser_subtype = 99;
    EXPECT_EQ(GetDriverChannelKind(&r), c.kind) << c.type << "/" << c.ethSub;
    EXPECT_EQ(GetDriverTypeName(&r), c.name);
  }
}

TEST(ServerRecordDefaults, OnlyKindTwoHasDefaults) {
  ServerRecord r{};
  r.serverName.Set("Server_1");
  EXPECT_EQ(InitServerRecord(&r, 2), 0);
  EXPECT_EQ(r.serverType, 2);
  EXPECT_EQ(r.enabled, 1);
  EXPECT_EQ(r.ipHost.View(), "localhost");
  EXPECT_EQ(r.port, 4500);
  EXPECT_EQ(r.timeout, 10000);
  EXPECT_EQ(r.reopenTime, 15000);
  EXPECT_EQ(r.savePassword, 1);
  EXPECT_EQ(r.serverName.View(), "Server_1");
  for (int kind : {0, 1}) {
    ServerRecord other{};
    EXPECT_EQ(InitServerRecord(&other, kind), -1);
    // Unlike the channel and driver functions, a refused call still stores the kind: for kind 1
    // the field goes from 0 to 1 while the port and host stay unset.
    EXPECT_EQ(other.serverType, kind);
    EXPECT_EQ(other.port, 0);
    EXPECT_TRUE(other.ipHost.Empty());
  }
}

TEST(ChannelDescriptions, WorkedExamplesAndRefusals) {
  // The serial arguments are port, baud rate, data bits, parity and stop bits, all as list
  // indexes. 0, 3, 1, 0, 0 reads as COM1, 9600, 8 bits, n, 1 stop bit. The port is the index plus
  // one and may pass 32, as 99 gives COM100, but a baud index of 8 or -1 is refused with an empty
  // text.
  struct Case { AnsiString text, expected; } cases[] = {
      {SerialChannelText(0, 3, 1, 0, 0), "COM1 9600-8-n-1"},
      {SerialChannelText(31, 7, 0, 2, 1), "COM32 115200-7-e-2"},
      {SerialChannelText(99, 0, 1, 1, 0), "COM100 1200-8-o-1"},
      {SerialChannelText(0, 8, 1, 0, 0), ""},
      {SerialChannelText(0, -1, 1, 0, 0), ""},
      {SerialChannelText(0, 3, 2, 0, 0), ""},
      {SerialChannelText(0, 3, 1, 3, 0), ""},
      {SerialChannelText(0, 3, 1, 0, 2), ""},
      {EthernetChannelText("192.168.0.200", 502, 0), "192.168.0.200 : 502 - TCP/IP"},
      {EthernetChannelText("192.168.000.001", 502, 1), "192.168.000.001 : 502 - UDP"},
      {EthernetChannelText("10.0.0.1", 1, 2), "10.0.0.1 : 1 - UDP"},
      {EthernetChannelText("10.0.0.1", 65535, -1), "10.0.0.1 : 65535 - UDP"},
      {EthernetChannelText("10.0.0.1", 0, 0), ""},
      {EthernetChannelText("10.0.0.1", 65536, 0), ""},
      {EthernetChannelText("", 502, 0), ""},
      {EthernetChannelText("192.168.0", 502, 0), ""},
      {EthernetChannelText("192.168.0.256", 502, 0), ""},
      {UdpbChannelText(65528), "Port:65528 UDP-B"},
      {UdpbChannelText(1), "Port:1 UDP-B"},
      {UdpbChannelText(0), ""},
      {UdpbChannelText(65536), ""},
  };
  // For Ethernet, a last argument of 0 means TCP/IP, and the other values tried give UDP. Ports
  // must lie in 1 to 65535, and the address needs four parts of at most 255; its leading zeros are
  // printed as given.
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(DriverChannelText, TheDriverDecidesTheBlockAndThePlaceholderStandsForAnyFailure) {
  ChannelRecord ch{};
  // The three calls fill one block each. The last leaves the channel marked as sub-type 12, yet
  // the texts below must follow the driver's kind, not the channel's.
  SetChannelDefaults(&ch, 1);
  SetChannelDefaults(&ch, 10);
  SetChannelDefaults(&ch, 12);
  ch.ser_channel.id_remap.initial_id = 10;
  // The final id is below the initial one on purpose: the range is printed as stored, [10..2],
  // without being checked or reordered.
  ch.ser_channel.id_remap.final_id = 2;
  ch.eth_channel.id_remap.final_id = -7;
  DriverRecord serial{}, tcp{}, udp{}, udpb{}, none{};
  serial.driver_type = 1;
  // A broadcast sub-type on a serial driver must not draw the text away from the serial block.
  serial.driver_eth_subtype = 12;
  tcp.driver_type = udp.driver_type = udpb.driver_type = 2;
  tcp.driver_eth_subtype = 10;
  udp.driver_eth_subtype = 11;
  udpb.driver_eth_subtype = 12;
  EXPECT_EQ(GetChannelText(&serial, &ch, false), "COM1 38400-8-n-1 [10..2]");
  // With true as the last argument the id range is left out.
  EXPECT_EQ(GetChannelText(&serial, &ch, true), "COM1 38400-8-n-1");
  EXPECT_EQ(GetChannelText(&tcp, &ch, false), "192.168.0.200 : 502 - TCP/IP [1..-7]");
  EXPECT_EQ(GetChannelText(&udp, &ch, true), "192.168.0.200 : 502 - UDP");
  EXPECT_EQ(GetChannelText(&udpb, &ch, false), "Port:65528 UDP-B [1..255]");
  EXPECT_EQ(GetChannelText(&none, &ch, false), " -?- ");
  EXPECT_EQ(GetChannelText(nullptr, &ch, true), " -?- ");
  EXPECT_EQ(GetChannelText(&tcp, nullptr, true), " -?- ");
  // 8 is one past the last baud index. The placeholder then replaces the whole text, so no id
  // range follows it even though one is requested.
  ch.ser_channel.baud_rate = 8;
  EXPECT_EQ(GetChannelText(&serial, &ch, false), " -?- ");
  // An address text filling its whole field is read no further than the field.
  std::memset(static_cast<void*>(&ch.eth_channel.device_ip), '1', sizeof ch.eth_channel.device_ip);
  EXPECT_EQ(GetChannelText(&tcp, &ch, false), " -?- ");
}

}  // namespace
