// The device set-up base: the 488-byte communication set-up that a device
// keeps and that the program reads and writes in two halves of 244 bytes,
// each beginning with the revision byte. Numbers are little-endian; several
// settings share a flags word as bit fields. The project keeps the set-up it
// means the device to have in its set-up item (CommUserDeviceSetup.h); this
// is the bridge between the two, and the synchronisation after a download.
#pragma once

#include "items/FixedText.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TCommUserDeviceSetup;
struct DeviceSetupSettings;

constexpr std::size_t kDeviceSetupBaseSize = 488;
constexpr std::size_t kSetupBaseHalf = 244;
constexpr std::size_t kSetupNameOffset = 0x034;
constexpr std::size_t kSetupNameField = 32;
constexpr std::size_t kSetupNameMax = 29;  // what the device shows of the name

// One field of the base: its width and signedness, or a bit range of a
// little-endian word.
enum class BaseFieldKind { U8, S8, U16, S16, U32, Bits8, Bits16 };
struct BaseField {
  std::size_t Offset;
  BaseFieldKind Kind;
  int Shift = 0;
  int Width = 0;
};
// The field's value: zero-extended, sign-extended for the signed kinds, a bit
// range shifted down.
std::int32_t ReadBaseField(const std::uint8_t* base, const BaseField& field);
// Cut to the field: the low byte or word, or the low bits into the range with
// the word's other bits kept.
void WriteBaseField(std::uint8_t* base, const BaseField& field, std::int32_t value);
// The numbers a file may give the field: a byte, a word or a double word in
// its signed or its unsigned form (the writers wrote both), a bit range from
// 0 to its top. A reader of a file takes no other, so that none is cut.
void BaseFieldBounds(const BaseField& field, std::int64_t& lo, std::int64_t& hi);

// One number of the set-up item: its attribute, its place in the settings
// and its field in the base, in the item's attribute order (the revision
// first, without the name, which is a text).
struct SetupField {
  AnsiString Attribute;
  std::size_t SettingsOffset;
  BaseField Base;
};
const std::vector<SetupField>& DeviceSetupFields();

// The base of these settings: every number cut to its field, the revision in
// both halves, the name, every other byte 0. A name the device cannot hold
// (more than 29 characters, or a letter outside Windows-1252) is left empty
// and answered kRefusalAsParameter, its text (kPeerFieldRefused, naming
// `item`) set as the message's parameter.
int SettingsToSetupBase(const DeviceSetupSettings& settings, std::uint8_t* base, const AnsiString& item = AnsiString());
// The caption the messages name the device's name by.
constexpr int kSetupNameCaption = 41128;
// The reverse; reserved bytes and the second revision copy are not read, the
// name is read up to its first zero within its 32 bytes.
void SetupBaseToSettings(const std::uint8_t* base, DeviceSetupSettings& settings);

// The project's set-up item under the current resource; 35064 without a
// project, 35111 when the resource has none.
TCommUserDeviceSetup* FindDeviceSetupItem(int& error);
// 0 with the project's base; 35114 without the device's run information, or
// the error of FindDeviceSetupItem.
int BuildDeviceSetupBase(std::uint8_t* base);
// 35112 when the base differs from the project's in any byte.
int CompareDeviceSetupBase(const std::uint8_t* base);
// Writes the base into the project's item, which is created when missing;
// 0 and nothing done without a project.
int StoreDeviceSetupBase(const std::uint8_t* base);
// After a download: reads the connected device's base (cached per project,
// resource and device), and when it differs from the project's and the user
// agrees, writes the project's base into the device.
int SyncDeviceSetupBase();
// Forgets the cached device base (for a new session of the program's tests).
void ResetDeviceSetupBaseCache();

// The same 488 bytes as a record, for the code that edits fields by name.
// The sub-records keep the device's byte layout: little-endian words (the
// program runs on little-endian hosts only), the socket and Ethernet ports
// and the IPv4 addresses in network order, as the device sends them.
#pragma pack(push, 1)
struct ClusterLinkSetup {
  std::uint16_t comm_forward_group_connection_flags;  // 0-11 delay ms, 15 enabled
  std::uint16_t comm_forward_group_connection_server_port;  // little-endian, not swapped
  std::uint8_t comm_forward_group_connection_a_channel[7];  // 255 ends the list
  std::uint8_t comm_forward_group_connection_b_channel;
};
struct SerialPortSetup {
  std::uint16_t comm_ser_port_flags;
  std::uint8_t comm_ser_port_delay_to_transmmit;  // in character times
  std::uint8_t comm_ser_port_delay_to_rts_off;
  std::uint8_t comm_ser_port_inter_char;
  std::uint8_t reserved_05;
  std::uint8_t comm_ser_port_sof_char;
  std::uint8_t comm_ser_port_eof_char;
  std::int16_t comm_ser_port_extra_resp_tmo;
  std::uint16_t comm_ser_port_max_cache_len;
  std::uint8_t reserved_0c[12];
};
struct SocketSetup {
  std::uint16_t comm_eth_sockets_flags;
  std::uint16_t comm_eth_sockets_eth_nport;  // network order
  std::int8_t comm_eth_sockets_sof_char;
  std::int8_t comm_eth_sockets_eof_char;
  std::uint16_t comm_eth_sockets_inactive_timeout;
  std::uint16_t comm_eth_sockets_max_cache_len;
  std::uint8_t reserved_0a[6];
};
struct DeviceSetupBase {
  std::uint8_t revision;
  std::uint8_t reserved_001;
  std::uint16_t comm_flags;  // bit 0 extended addressing
  std::uint16_t comm_addr;
  std::uint16_t delay_to_offline;  // seconds
  ClusterLinkSetup comm_forward_group_connection[2];
  std::uint16_t comm_forward_group_start_cluster_addr;
  std::uint16_t comm_forward_group_end_cluster_addr;  // 0 disables the cluster
  std::uint8_t reserved_024[16];
  // Read up to its 32 bytes (a device may fill them); the program writes
  // at most the 29 characters the device shows.
  TPeerText<kSetupNameField, kSetupNameMax> user_device_name;
  SerialPortSetup comm_ser_port[4];
  std::uint8_t reserved_0b4[64];
  std::uint8_t revision_copy;  // first byte of the second half
  std::uint8_t reserved_0f5[3];
  std::uint16_t comm_eth_glob_flags;  // bit 0 DHCP
  std::uint8_t reserved_0fa[2];
  std::uint32_t comm_eth_glob_nip_addr;
  std::uint32_t comm_eth_glob_gateway_nip_addr;
  std::uint32_t comm_eth_glob_nsubnet_mask;
  std::uint32_t comm_eth_glob_dns_nip;
  std::uint8_t reserved_10c[8];
  std::uint16_t comm_eth_connec_tmo;
  std::uint8_t comm_eth_connec_retry;
  std::uint8_t reserved_117[9];
  std::uint32_t comm_eth_dest_nip_addr;
  std::uint16_t comm_eth_dest_nport_number;  // network order
  std::uint8_t reserved_126[34];
  std::uint16_t comm_eth_firewall_remote_nport;  // network order
  std::uint8_t reserved_14a[2];
  std::uint32_t comm_eth_firewall_remote_nip_addr;
  SocketSetup comm_eth_sockets[8];
  std::uint8_t reserved_1d0[24];

  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(this); }
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
};
#pragma pack(pop)

static_assert(sizeof(ClusterLinkSetup) == 12 && sizeof(SerialPortSetup) == 24 && sizeof(SocketSetup) == 16);
static_assert(sizeof(DeviceSetupBase) == kDeviceSetupBaseSize);
static_assert(offsetof(ClusterLinkSetup, comm_forward_group_connection_a_channel) == 0x4 &&
              offsetof(ClusterLinkSetup, comm_forward_group_connection_b_channel) == 0xB);
static_assert(offsetof(SerialPortSetup, comm_ser_port_sof_char) == 0x06 &&
              offsetof(SerialPortSetup, comm_ser_port_extra_resp_tmo) == 0x08 &&
              offsetof(SerialPortSetup, comm_ser_port_max_cache_len) == 0x0A);
static_assert(offsetof(SocketSetup, comm_eth_sockets_eth_nport) == 0x2 &&
              offsetof(SocketSetup, comm_eth_sockets_inactive_timeout) == 0x6 &&
              offsetof(SocketSetup, comm_eth_sockets_max_cache_len) == 0x8);
static_assert(offsetof(DeviceSetupBase, comm_forward_group_connection) == 0x008 &&
              offsetof(DeviceSetupBase, comm_forward_group_start_cluster_addr) == 0x020 &&
              offsetof(DeviceSetupBase, user_device_name) == kSetupNameOffset &&
              offsetof(DeviceSetupBase, comm_ser_port) == 0x054 &&
              offsetof(DeviceSetupBase, revision_copy) == kSetupBaseHalf &&
              offsetof(DeviceSetupBase, comm_eth_glob_flags) == 0x0F8 &&
              offsetof(DeviceSetupBase, comm_eth_glob_nip_addr) == 0x0FC &&
              offsetof(DeviceSetupBase, comm_eth_glob_gateway_nip_addr) == 0x100 &&
              offsetof(DeviceSetupBase, comm_eth_glob_nsubnet_mask) == 0x104 &&
              offsetof(DeviceSetupBase, comm_eth_glob_dns_nip) == 0x108 &&
              offsetof(DeviceSetupBase, comm_eth_connec_tmo) == 0x114 &&
              offsetof(DeviceSetupBase, comm_eth_dest_nip_addr) == 0x120 &&
              offsetof(DeviceSetupBase, comm_eth_dest_nport_number) == 0x124 &&
              offsetof(DeviceSetupBase, comm_eth_firewall_remote_nport) == 0x148 &&
              offsetof(DeviceSetupBase, comm_eth_firewall_remote_nip_addr) == 0x14C &&
              offsetof(DeviceSetupBase, comm_eth_sockets) == 0x150);
