#include "comm/config/DeviceSetupBase.h"

#include "code_items/IECConfiguration.h"
#include "comm/config/CommRecords.h"
#include "comm/config/CommUserDeviceSetup.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "items/LittleEndian.h"
#include "model/AppItemServices.h"
#include "sys/WinMessages.h"

#include <array>
#include <cstring>

namespace {

using K = BaseFieldKind;

constexpr int kSetupItemType = 10910;
constexpr int kMsgNoProject = 35064;
constexpr int kMsgNoSetupItem = 35111;
constexpr int kMsgBasesDiffer = 35112;
constexpr int kMsgInvalidProject = 35020;
constexpr int kMsgAskUpdateDevice = 35298;
constexpr int kMsgInitializeDevice = 35295;

std::uint32_t Mask(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

#define ORV_SET(member) offsetof(DeviceSetupSettings, member)

std::vector<SetupField> MakeSetupFields() {
  std::vector<SetupField> f;
  auto add = [&f](AnsiString name, std::size_t settings, BaseField base) {
    f.push_back({std::move(name), settings, base});
  };
  auto n = [](const char* format, int i, int j = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, i, j);
    return AnsiString(text);
  };
  add("revision", ORV_SET(revision), {0x000, K::U8});
  add("ext_comm_addr", ORV_SET(ext_comm_addr), {0x002, K::Bits16, 0, 1});
  add("comm.comm_addr", ORV_SET(comm_addr), {0x004, K::U16});
  add("comm.delay_to_offline", ORV_SET(delay_to_offline), {0x006, K::U16});
  for (int p = 0; p < 4; ++p) {
    const std::size_t s = ORV_SET(ser_port) + p * sizeof(SerialPortSettings);
    const std::size_t b = 0x054 + 24 * p;
#define ORV_SER(member) s + offsetof(SerialPortSettings, member)
    add(n("comm_ser_port_baud_rate_%d", p), ORV_SER(baud_rate), {b, K::Bits16, 0, 4});
    add(n("comm_ser_port_data_bits_%d", p), ORV_SER(data_bits), {b, K::Bits16, 4, 1});
    add(n("comm_ser_port_parity_%d", p), ORV_SER(parity), {b, K::Bits16, 5, 2});
    add(n("comm_ser_port_stop_bits_%d", p), ORV_SER(stop_bits), {b, K::Bits16, 7, 1});
    add(n("comm_ser_port_flow_control_%d", p), ORV_SER(flow_control), {b, K::Bits16, 8, 2});
    add(n("comm_ser_port_prot_mode_%d", p), ORV_SER(prot_mode), {b, K::Bits16, 11, 1});
    add(n("comm_ser_port_prot_type_%d", p), ORV_SER(prot_type), {b, K::Bits16, 12, 4});
    add(n("comm_ser_port_delay_to_transmmit_%d", p), ORV_SER(delay_to_transmmit), {b + 2, K::U8});
    add(n("comm_ser_port_delay_to_rts_off_%d", p), ORV_SER(delay_to_rts_off), {b + 3, K::U8});
    add(n("comm_ser_port_inter_char_%d", p), ORV_SER(inter_char), {b + 4, K::U8});
    add(n("comm_ser_port_sof_char_%d", p), ORV_SER(sof_char), {b + 6, K::U8});
    add(n("comm_ser_port_eof_char_%d", p), ORV_SER(eof_char), {b + 7, K::U8});
    add(n("comm_ser_port_extra_resp_tmo_%d", p), ORV_SER(extra_resp_tmo), {b + 8, K::S16});
    add(n("comm_ser_port_max_cache_len_%d", p), ORV_SER(max_cache_len), {b + 10, K::U16});
#undef ORV_SER
  }
  add("comm_eth_glob_dhcp", ORV_SET(dhcp), {0x0F8, K::Bits16, 0, 1});
  add("comm_eth_glob_nip_addr", ORV_SET(nip_addr), {0x0FC, K::U32});
  add("comm_eth_glob_gateway_nip_addr", ORV_SET(gateway_nip_addr), {0x100, K::U32});
  add("comm_eth_glob_nsubnet_mask", ORV_SET(nsubnet_mask), {0x104, K::U32});
  add("comm_eth_glob_dns_nip", ORV_SET(dns_nip), {0x108, K::U32});
  add("comm_eth_connec_tmo", ORV_SET(connec_tmo), {0x114, K::U16});
  add("comm_eth_connec_retry", ORV_SET(connec_retry), {0x116, K::Bits8, 0, 4});
  add("comm_eth_dest_nip_addr", ORV_SET(dest_nip_addr), {0x120, K::U32});
  add("comm_eth_dest_nport_number", ORV_SET(dest_nport_number), {0x124, K::U16});
  add("comm_eth_firewall_remote_nport", ORV_SET(firewall_remote_nport), {0x148, K::U16});
  add("comm_eth_firewall_remote_nip_addr", ORV_SET(firewall_remote_nip_addr), {0x14C, K::U32});
  for (int k = 0; k < 8; ++k) {
    const std::size_t s = ORV_SET(socket) + k * sizeof(SocketSettings);
    const std::size_t b = 0x150 + 16 * k;
#define ORV_SOCK(member) s + offsetof(SocketSettings, member)
    add(n("comm_eth_sockets_transport_%d", k), ORV_SOCK(transport), {b, K::Bits16, 0, 3});
    add(n("comm_eth_sockets_routing_%d", k), ORV_SOCK(routing), {b, K::Bits16, 3, 1});
    add(n("comm_eth_sockets_prot_type_%d", k), ORV_SOCK(prot_type), {b, K::Bits16, 4, 4});
    add(n("comm_eth_sockets_conn_criteria_%d", k), ORV_SOCK(conn_criteria), {b, K::Bits16, 8, 4});
    add(n("comm_eth_sockets_retrans_mode_%d", k), ORV_SOCK(retrans_mode), {b, K::Bits16, 12, 2});
    add(n("comm_eth_sockets_autoconnect_%d", k), ORV_SOCK(autoconnect), {b, K::Bits16, 14, 1});
    add(n("comm_eth_sockets_eth_nport_%d", k), ORV_SOCK(eth_nport), {b + 2, K::U16});
    add(n("comm_eth_sockets_sof_char_%d", k), ORV_SOCK(sof_char), {b + 4, K::S8});
    add(n("comm_eth_sockets_eof_char_%d", k), ORV_SOCK(eof_char), {b + 5, K::S8});
    add(n("comm_eth_sockets_inactive_timeout_%d", k), ORV_SOCK(inactive_timeout), {b + 6, K::U16});
    add(n("comm_eth_sockets_max_cache_len_%d", k), ORV_SOCK(max_cache_len), {b + 8, K::U16});
#undef ORV_SOCK
  }
  for (int l = 0; l < 2; ++l) {
    const std::size_t s = ORV_SET(forward) + l * sizeof(ForwardLinkSettings);
    const std::size_t b = 0x008 + 12 * l;
#define ORV_FW(member) s + offsetof(ForwardLinkSettings, member)
    add(n("comm_forward_group_connection_time_to_translate_%d", l), ORV_FW(time_to_translate), {b, K::Bits16, 0, 12});
    add(n("comm_forward_group_connection_enabled_%d", l), ORV_FW(enabled), {b, K::Bits16, 15, 1});
    add(n("comm_forward_group_connection_server_port_%d", l), ORV_FW(server_port), {b + 2, K::U16});
    add(n("comm_forward_group_connection_%d_b_channel", l), ORV_FW(b_channel), {b + 11, K::U8});
    for (int a = 0; a < 7; ++a)
      add(n("comm.forward_group_connection_%d_a_channel_%d", l, a), ORV_FW(a_channel) + a * sizeof(std::int32_t),
          {b + 4 + a, K::U8});
#undef ORV_FW
  }
  add("comm_forward_group_start_cluster_addr", ORV_SET(start_cluster_addr), {0x020, K::U16});
  add("comm_forward_group_end_cluster_addr", ORV_SET(end_cluster_addr), {0x022, K::U16});
  return f;
}

#undef ORV_SET

std::int32_t& SettingAt(DeviceSetupSettings& s, std::size_t offset) {
  return *reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(&s) + offset);
}
std::int32_t SettingAt(const DeviceSetupSettings& s, std::size_t offset) {
  return *reinterpret_cast<const std::int32_t*>(reinterpret_cast<const char*>(&s) + offset);
}

// The device base last read, and whose it is: the project, the resource and
// the identification of the device it was read from.
struct BaseCache {
  bool Valid = false;
  std::int32_t ProjectPin = 0;
  ItemId ResourceId = 0;
  std::array<std::uint8_t, 76> Device{};
  std::array<std::uint8_t, kDeviceSetupBaseSize> Base{};
};
BaseCache g_cache;

}  // namespace

std::int32_t ReadBaseField(const std::uint8_t* base, const BaseField& f) {
  const std::uint8_t* p = base + f.Offset;
  switch (f.Kind) {
    case K::U8: return p[0];
    case K::S8: return static_cast<std::int8_t>(p[0]);
    case K::U16: return GetLe16(p);
    case K::S16: return static_cast<std::int16_t>(GetLe16(p));
    case K::U32: return static_cast<std::int32_t>(GetLe32(p));
    case K::Bits8: return static_cast<std::int32_t>((p[0] >> f.Shift) & Mask(f.Width));
    case K::Bits16: return static_cast<std::int32_t>((GetLe16(p) >> f.Shift) & Mask(f.Width));
  }
  return 0;
}

void BaseFieldBounds(const BaseField& f, std::int64_t& lo, std::int64_t& hi) {
  switch (f.Kind) {
    case K::U8:
    case K::S8: lo = INT8_MIN, hi = UINT8_MAX; return;
    case K::U16:
    case K::S16: lo = INT16_MIN, hi = UINT16_MAX; return;
    case K::U32: lo = INT32_MIN, hi = UINT32_MAX; return;
    case K::Bits8:
    case K::Bits16: lo = 0, hi = Mask(f.Width); return;
  }
  lo = INT32_MIN, hi = INT32_MAX;
}

void WriteBaseField(std::uint8_t* base, const BaseField& f, std::int32_t value) {
  std::uint8_t* p = base + f.Offset;
  const auto v = static_cast<std::uint32_t>(value);
  switch (f.Kind) {
    case K::U8:
    case K::S8: p[0] = static_cast<std::uint8_t>(v); break;
    case K::U16:
    case K::S16: PutLe16(p, static_cast<std::uint16_t>(v)); break;
    case K::U32: PutLe32(p, v); break;
    case K::Bits8: {
      const std::uint32_t m = Mask(f.Width) << f.Shift;
      p[0] = static_cast<std::uint8_t>((p[0] & ~m) | ((v << f.Shift) & m));
      break;
    }
    case K::Bits16: {
      const std::uint32_t m = Mask(f.Width) << f.Shift;
      PutLe16(p, static_cast<std::uint16_t>((GetLe16(p) & ~m) | ((v << f.Shift) & m)));
      break;
    }
  }
}

const std::vector<SetupField>& DeviceSetupFields() {
  static const std::vector<SetupField> fields = MakeSetupFields();
  return fields;
}

int SettingsToSetupBase(const DeviceSetupSettings& settings, std::uint8_t* base, const AnsiString& item) {
  std::memset(base, 0, kDeviceSetupBaseSize);
  for (const SetupField& f : DeviceSetupFields()) WriteBaseField(base, f.Base, SettingAt(settings, f.SettingsOffset));
  base[kSetupBaseHalf] = base[0];
  const AnsiString& name = settings.user_device_name;
  if (reinterpret_cast<DeviceSetupBase*>(base)->user_device_name.Set(name)) return 0;
  SetMessageParam(0, MessageTextWith(kPeerFieldRefused,
                                     PeerTextRefused(item, GetMessageText(kSetupNameCaption), name, kSetupNameMax)));
  return kRefusalAsParameter;
}

void SetupBaseToSettings(const std::uint8_t* base, DeviceSetupSettings& settings) {
  for (const SetupField& f : DeviceSetupFields()) SettingAt(settings, f.SettingsOffset) = ReadBaseField(base, f.Base);
  settings.user_device_name = reinterpret_cast<const DeviceSetupBase*>(base)->user_device_name.Get();
}

TCommUserDeviceSetup* FindDeviceSetupItem(int& error) {
  error = kMsgNoProject;
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return nullptr;
  error = kMsgNoSetupItem;
  auto* item = dynamic_cast<TCommUserDeviceSetup*>(resource->FindDescendantOfType(kSetupItemType));
  if (item) error = 0;
  return item;
}

int BuildDeviceSetupBase(std::uint8_t* base) {
  int error = 0;
  GetDeviceRunInfo(error);
  if (error) return error;
  TCommUserDeviceSetup* item = FindDeviceSetupItem(error);
  if (!item) return error;
  return SettingsToSetupBase(item->Settings, base, item->Name);
}

int CompareDeviceSetupBase(const std::uint8_t* base) {
  std::uint8_t project[kDeviceSetupBaseSize];
  if (int error = BuildDeviceSetupBase(project)) return error;
  return std::memcmp(project, base, kDeviceSetupBaseSize) == 0 ? 0 : kMsgBasesDiffer;
}

int StoreDeviceSetupBase(const std::uint8_t* base) {
  int error = 0;
  TCommUserDeviceSetup* item = FindDeviceSetupItem(error);
  if (error == kMsgNoProject) return 0;
  if (!item) {
    TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
    item = dynamic_cast<TCommUserDeviceSetup*>(resource->AddNewChild(kSetupItemType, 11));
    resource->SetModified(true);
  }
  if (!item) return error;
  SetupBaseToSettings(base, item->Settings);
  item->SetModified(true);
  PostToMainWindow(WM_ITEM_CHANGED, 0, static_cast<LPARAM>(static_cast<std::uint32_t>(item->Id)));
  return 0;
}

void ResetDeviceSetupBaseCache() { g_cache = BaseCache(); }

int SyncDeviceSetupBase() {
  auto* configuration = dynamic_cast<TCustomIECConfiguration*>(GetAppSupport()->GetConfiguration());
  if (!configuration) return 0;
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return kMsgInvalidProject;
  // Without a valid address nothing is read or written: the address has been
  // reported, and a device at an address nobody meant must not be changed.
  const int address = GetAppSupport()->GetDeviceCommAddress(true);
  if (address < 0) return kMsgInvalidCommAddress;
  std::array<std::uint8_t, 76> device{};
  int runInfoError = 0;
  if (TDeviceRunInfo* info = GetDeviceRunInfo(runInfoError))
    std::memcpy(device.data(), info->Data.identRecord.data(), device.size());
  const std::int32_t pin = configuration->Data.ProjectPin;
  if (!g_cache.Valid || g_cache.ProjectPin != pin || g_cache.ResourceId != resource->Id || g_cache.Device != device) {
    std::array<std::uint8_t, kDeviceSetupBaseSize> read{};
    if (int r = DeviceExchange().ReadSetupBase(address, read.data(), true)) return r;
    g_cache.Valid = true;
    g_cache.ProjectPin = pin;
    g_cache.ResourceId = resource->Id;
    g_cache.Device = device;
    g_cache.Base = read;
  }
  if (CompareDeviceSetupBase(g_cache.Base.data()) != kMsgBasesDiffer) return 0;
  if (AppItemServices().ShowMessageById(kMsgAskUpdateDevice) != 0) return 0;
  std::uint8_t project[kDeviceSetupBaseSize];
  if (int error = BuildDeviceSetupBase(project)) return error;
  const int result = DeviceExchange().WriteSetupBase(address, project);
  if (result == 0) AppItemServices().ShowMessageById(kMsgInitializeDevice);
  return result;
}
