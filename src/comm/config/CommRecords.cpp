#include "comm/config/CommRecords.h"

#include <cstring>

bool IsKnownSubType(std::int32_t subType) {
  return (subType >= kSubTypeCable && subType <= kSubTypeRs485) ||
         (subType >= kSubTypeTcp && subType <= kSubTypeUdpBroadcast);
}

namespace {
constexpr std::int32_t kNameCaption = 38212;
}  // namespace

const std::vector<TRecordTextField>& ServerTextFields() {
  static const std::vector<TRecordTextField> fields = {
      ORV_TEXT_FIELD(ServerRecord, serverName, "server.server_name", kNameCaption),
      ORV_TEXT_FIELD(ServerRecord, ipHost, "server.ip_host", 31307),
      ORV_TEXT_FIELD(ServerRecord, userName, "server.user_name", 31304),
      ORV_TEXT_FIELD(ServerRecord, password, "server.password", 31305),
  };
  return fields;
}

namespace {

void SetRemapDefaults(IdRemap& remap) {
  remap.enable_remap = 0;
  remap.initial_id = 1;
  remap.final_id = 255;
  remap.remap_id = 1;
}

void SetEthernetDefaults(EthernetChannelBlock& block, std::int32_t port) {
  SetRemapDefaults(block.id_remap);
  block.port_number = port;
  block.device_ip.Set("192.168.0.200");
  block.gateway_ip.Set("192.168.0.1");
  block.subnet_mask.Set("255.255.255.0");
}

// One column of the driver defaults; the rows follow the record's field order.
struct DriverDefaults {
  std::int32_t frames_retry, frame_timeout, connect_retry, connect_timeout, delay_on_errors, link_restart_timeout,
      transmmit_timeout, link_retry_init_time, link_retry_step_time, link_retry_max_time, link_shutdown_delay,
      close_link_on_limit, auto_connect, fast_connection_interval, msgs_to_switch_connection, connection_interval;
};

const DriverDefaults* DefaultsOf(std::int32_t subType) {
  static const DriverDefaults cable{1, 600, 0, 250, 0, 0, 300, 10, 0, 0, 180, 0, 0, 5, 5, 15};
  static const DriverDefaults modem{1, 4000, 0, 2000, 0, 0, 1000, 10, 0, 0, 180, 0, 0, 10, 5, 30};
  static const DriverDefaults radio{2, 2000, 0, 500, 0, 0, 1000, 10, 0, 0, 180, 0, 0, 10, 3, 30};
  static const DriverDefaults rs485{1, 600, 0, 250, 0, 0, 300, 10, 0, 0, 180, 0, 0, 5, 10, 30};
  static const DriverDefaults tcp{0, 2000, 0, 1000, 0, 0, 2000, 3, 5, 180, 0, 0, 0, 6, 10, 15};
  static const DriverDefaults udp{1, 1000, 0, 500, 0, 0, 1000, 10, 0, 0, 0, 0, 0, 5, 10, 30};
  switch (subType) {
    case kSubTypeCable: return &cable;
    case kSubTypeModem: return &modem;
    case kSubTypeRadio: return &radio;
    case kSubTypeRs485: return &rs485;
    case kSubTypeTcp: return &tcp;
    case kSubTypeUdp:
    case kSubTypeUdpBroadcast: return &udp;
    default: return nullptr;
  }
}

}  // namespace

int SetChannelDefaults(ChannelRecord* settings, std::int32_t subType) {
  if (!settings || !IsKnownSubType(subType)) return -1;
  if (subType < kSubTypeTcp) {
    SerialChannelBlock& s = settings->ser_channel;
    SetRemapDefaults(s.id_remap);
    s.port_number = 0;
    s.baud_rate = 5;
    s.parity = 0;
    s.stop_bits = 0;
    s.data_bits = 1;
    s.interchar_timeout = 5;
    s.delay_to_transmmit = 2;
    s.time_to_drop_carrier = subType == kSubTypeRadio ? 2 : 0;
  } else if (subType == kSubTypeUdpBroadcast) {
    SetEthernetDefaults(settings->udpb_channel, 65528);
  } else {
    SetEthernetDefaults(settings->eth_channel, subType == kSubTypeTcp ? 502 : 65528);
  }
  settings->ser_channel.max_frame_len = 256;
  settings->driver_type = subType < kSubTypeTcp ? kDriverTypeSerial : kDriverTypeEthernet;
  settings->driver_subtype = subType;
  return 0;
}

int SetDriverSubTypeDefaults(DriverRecord* r, std::int32_t subType) {
  const DriverDefaults* d = DefaultsOf(subType);
  if (!r || !d) return -1;
  r->frames_retry = d->frames_retry;
  r->frame_timeout = d->frame_timeout;
  r->connect_retry = d->connect_retry;
  r->connect_timeout = d->connect_timeout;
  r->delay_on_errors = d->delay_on_errors;
  r->link_restart_timeout = d->link_restart_timeout;
  r->transmmit_timeout = d->transmmit_timeout;
  r->link_retry_init_time = d->link_retry_init_time;
  r->link_retry_step_time = d->link_retry_step_time;
  r->link_retry_max_time = d->link_retry_max_time;
  r->link_shutdown_delay = d->link_shutdown_delay;
  r->close_link_on_limit = d->close_link_on_limit;
  r->auto_connect = d->auto_connect;
  r->fast_connection_interval = d->fast_connection_interval;
  r->msgs_to_switch_connection = d->msgs_to_switch_connection;
  r->connection_interval = d->connection_interval;
  r->description.Set("");
  r->protocol_mode = 1;
  r->max_frame_len = 256;
  r->driver_enabled = 1;
  if (subType < kSubTypeTcp) {
    r->driver_type = kDriverTypeSerial;
    r->driver_ser_subtype = subType;
    r->protocol_type = 8;
  } else {
    r->driver_type = kDriverTypeEthernet;
    r->driver_eth_subtype = subType;
    r->protocol_type = 9;
  }
  return 0;
}

std::int32_t GetDriverChannelKind(const DriverRecord* record) {
  if (!record) return -1;
  if (record->driver_type == kDriverTypeSerial) return 0;
  if (record->driver_type == kDriverTypeEthernet) return record->driver_eth_subtype == kSubTypeUdpBroadcast ? 2 : 1;
  return -1;
}

AnsiString GetDriverTypeName(const DriverRecord* record) {
  switch (GetDriverChannelKind(record)) {
    case 0: return "SERIAL";
    case 1:
    case 2: return "ETHERNET";
    default: return AnsiString();
  }
}
