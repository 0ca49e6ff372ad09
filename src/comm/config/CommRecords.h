// The fixed-layout records of the communication configuration: the channel
// settings record that a channel item embeds and scripts address by offset,
// and the driver record that a driver item embeds and the server link sends
// field by field. The server record is the transport's (ServerRecord.h).
// A record's layout and the attribute tables of its item change together
// (CommChannel.cpp, CommDriver.cpp).
#pragma once

#include "items/FixedText.h"
#include "sys/WinTypes.h"
#include "transport/core/ServerRecord.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Scripts read and write these records as bytes of the host's int32 layout.
static_assert(std::endian::native == std::endian::little);

// Channel and driver kinds.
constexpr std::int32_t kDriverTypeNone = 0;
constexpr std::int32_t kDriverTypeSerial = 1;
constexpr std::int32_t kDriverTypeEthernet = 2;
// Sub-types: 1-4 serial, 10-12 Ethernet; 5-9 mean nothing.
constexpr std::int32_t kSubTypeCable = 1;
constexpr std::int32_t kSubTypeModem = 2;
constexpr std::int32_t kSubTypeRadio = 3;
constexpr std::int32_t kSubTypeRs485 = 4;
constexpr std::int32_t kSubTypeTcp = 10;
constexpr std::int32_t kSubTypeUdp = 11;
constexpr std::int32_t kSubTypeUdpBroadcast = 12;
bool IsKnownSubType(std::int32_t subType);

struct IdRemap {
  std::int32_t enable_remap;
  std::int32_t initial_id;
  std::int32_t final_id;
  std::int32_t remap_id;
};

struct SerialChannelBlock {
  IdRemap id_remap;
  std::int32_t port_number;  // 0 = COM1
  std::int32_t baud_rate;    // index 0-7: 1200 ... 115200
  std::int32_t parity;       // 0 none, 1 odd, 2 even
  std::int32_t stop_bits;    // 0 one, 1 two
  std::int32_t data_bits;    // 0 seven, 1 eight
  std::int32_t interchar_timeout;
  std::int32_t delay_to_transmmit;
  std::int32_t time_to_drop_carrier;
  std::int32_t max_frame_len;
};

struct EthernetChannelBlock {
  IdRemap id_remap;
  std::int32_t port_number;
  TFixedText<64> device_ip;
  TFixedText<64> gateway_ip;
  TFixedText<64> subnet_mask;
};

struct ChannelRecord {
  TFixedText<64> channel_name;
  std::int32_t driver_type;
  std::int32_t driver_subtype;
  SerialChannelBlock ser_channel;
  EthernetChannelBlock eth_channel;   // sub-types 10 and 11
  EthernetChannelBlock udpb_channel;  // sub-type 12
};
static_assert(sizeof(ChannelRecord) == 548);
static_assert(offsetof(ChannelRecord, driver_type) == 64);
static_assert(offsetof(ChannelRecord, driver_subtype) == 68);
static_assert(offsetof(ChannelRecord, ser_channel) == 72);
static_assert(offsetof(ChannelRecord, ser_channel.port_number) == 88);
static_assert(offsetof(ChannelRecord, ser_channel.baud_rate) == 92);
static_assert(offsetof(ChannelRecord, ser_channel.data_bits) == 104);
static_assert(offsetof(ChannelRecord, ser_channel.max_frame_len) == 120);
static_assert(offsetof(ChannelRecord, eth_channel) == 124);
static_assert(offsetof(ChannelRecord, eth_channel.port_number) == 140);
static_assert(offsetof(ChannelRecord, eth_channel.device_ip) == 144);
static_assert(offsetof(ChannelRecord, eth_channel.gateway_ip) == 208);
static_assert(offsetof(ChannelRecord, eth_channel.subnet_mask) == 272);
static_assert(offsetof(ChannelRecord, udpb_channel) == 336);
static_assert(offsetof(ChannelRecord, udpb_channel.port_number) == 352);
static_assert(offsetof(ChannelRecord, udpb_channel.device_ip) == 356);
static_assert(offsetof(ChannelRecord, udpb_channel.subnet_mask) == 484);

struct DriverRecord {
  std::int32_t driver_type;
  std::int32_t driver_number;
  std::int32_t driver_enabled;
  TFixedText<64> driver_name;
  TFixedText<128> description;
  std::int32_t driver_ser_subtype;
  std::int32_t driver_eth_subtype;
  std::int32_t protocol_type;  // 8 Modbus RTU, 9 Modbus TCP, ...
  std::int32_t protocol_mode;  // 0 slave, 1 master
  std::int32_t frames_retry;
  std::int32_t frame_timeout;    // ms
  std::int32_t connect_retry;
  std::int32_t connect_timeout;  // ms
  std::int32_t delay_on_errors;  // ms
  std::int32_t link_restart_timeout;  // s
  std::int32_t max_frame_len;
  std::int32_t transmmit_timeout;
  std::int32_t link_retry_init_time;  // s
  std::int32_t link_retry_step_time;  // s
  std::int32_t link_retry_max_time;   // s
  std::int32_t link_shutdown_delay;   // s
  std::int32_t close_link_on_limit;
  std::int32_t auto_connect;
  std::int32_t fast_connection_interval;
  std::int32_t msgs_to_switch_connection;
  std::int32_t connection_interval;
  std::int32_t selected_channel;  // item id of a channel child; 0 none
};
static_assert(sizeof(DriverRecord) == 292);
static_assert(offsetof(DriverRecord, driver_name) == 12);
static_assert(offsetof(DriverRecord, description) == 76);
static_assert(offsetof(DriverRecord, driver_ser_subtype) == 204);
static_assert(offsetof(DriverRecord, connection_interval) == 284);
static_assert(offsetof(DriverRecord, selected_channel) == 288);

// The text fields of each record, with the names its item stores them
// under and the captions the messages name them by: the loaders, the savers
// and the entry checks draw them from here (the driver's and the channel's
// are the text rows of their items' key tables).
const std::vector<TRecordTextField>& ServerTextFields();
const std::vector<TRecordTextField>& DriverTextFields();
const std::vector<TRecordTextField>& ChannelTextFields();

// The channel defaults of a sub-type: the block the sub-type uses, the serial
// frame length and the two kind fields; -1 and nothing written for a sub-type
// outside 1-4 and 10-12. Also known as SetChannelSubTypeDefaults.
int SetChannelDefaults(ChannelRecord* settings, std::int32_t subType);

// The driver defaults of a sub-type (protocol, retries, time-outs, link
// times); -1 and nothing written for an unknown sub-type.
int SetDriverSubTypeDefaults(DriverRecord* record, std::int32_t subType);

// 0 serial, 1 Ethernet (TCP/IP or UDP), 2 UDP broadcast, -1 none.
std::int32_t GetDriverChannelKind(const DriverRecord* record);
// "SERIAL", "ETHERNET" or empty.
AnsiString GetDriverTypeName(const DriverRecord* record);
