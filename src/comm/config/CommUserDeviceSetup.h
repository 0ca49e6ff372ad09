// The project's device set-up item (type 10910): the communication set-up the
// project means its device to have, stored as flat attributes and turned into
// the device's set-up base (DeviceSetupBase.h). Addresses and the "nport"
// ports are held in network byte order, as the base carries them.
#pragma once

#include "model/AppCustomXItem.h"

#include <cstdint>

struct SerialPortSettings {
  std::int32_t baud_rate, data_bits, parity, stop_bits, flow_control, prot_mode, prot_type, delay_to_transmmit,
      delay_to_rts_off, inter_char, sof_char, eof_char, extra_resp_tmo, max_cache_len;
};

struct SocketSettings {
  std::int32_t transport, routing, prot_type, conn_criteria, retrans_mode, autoconnect, eth_nport, sof_char,
      eof_char, inactive_timeout, max_cache_len;
};

struct ForwardLinkSettings {
  std::int32_t time_to_translate, enabled, server_port;
  std::int32_t a_channel[7];
  std::int32_t b_channel;
};

struct DeviceSetupSettings {
  std::int32_t revision;
  std::int32_t ext_comm_addr;
  AnsiString user_device_name;
  std::int32_t comm_addr;
  std::int32_t delay_to_offline;
  SerialPortSettings ser_port[4];
  std::int32_t dhcp;
  std::int32_t nip_addr;
  std::int32_t gateway_nip_addr;
  std::int32_t nsubnet_mask;
  std::int32_t dns_nip;
  std::int32_t connec_tmo;
  std::int32_t connec_retry;
  std::int32_t dest_nip_addr;
  std::int32_t dest_nport_number;
  std::int32_t firewall_remote_nport;
  std::int32_t firewall_remote_nip_addr;
  SocketSettings socket[8];
  ForwardLinkSettings forward[2];
  std::int32_t start_cluster_addr;
  std::int32_t end_cluster_addr;
};

class TCustomCommUserDeviceSetup : public TAppPropertyXItem {
 public:
  TCustomCommUserDeviceSetup(const AnsiString& name, int typeId, int idClass);
  void* GetDataBlock(int) override { return &Settings; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 10910 || TAppPropertyXItem::IsOfType(typeId); }

  DeviceSetupSettings Settings;
};

class TCommUserDeviceSetup : public TCustomCommUserDeviceSetup {
 public:
  using TCustomCommUserDeviceSetup::TCustomCommUserDeviceSetup;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
};
