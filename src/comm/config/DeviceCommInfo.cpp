#include "comm/config/DeviceCommInfo.h"

#include "comm/config/CommItemSupport.h"
#include "comm/config/CommRecords.h"
#include "core/MessageTexts.h"
#include "items/FixedText.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using K = BaseFieldKind;

struct InfoKey {
  AnsiString Key;
  BaseField Field;
};

// The stored order: general, forwarding links, Ethernet, sockets, serial ports.
std::vector<InfoKey> MakeInfoKeys() {
  std::vector<InfoKey> keys;
  auto n = [](const char* format, int i, int j = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, i, j);
    return AnsiString(text);
  };
  auto add = [&keys](AnsiString key, BaseField field) { keys.push_back({std::move(key), field}); };
  add("revision", {0x000, K::U8});
  add("ext_comm_addr", {0x002, K::Bits16, 0, 1});
  add("user_device_name", {kSetupNameOffset, K::U8});  // the text; see the load and the save
  add("comm.comm_addr", {0x004, K::U16});
  add("comm.delay_to_offline", {0x006, K::U16});
  add("comm.forw.start_cluster_addr", {0x020, K::U16});
  add("comm.forw.end_cluster_addr", {0x022, K::U16});
  for (int l = 0; l < 2; ++l) {
    const std::size_t b = 0x008 + 12 * l;
    add(n("comm.forw.conn_%d.enabled", l), {b, K::Bits16, 15, 1});
    add(n("comm.forw.conn_%d.time_to_translate", l), {b, K::Bits16, 0, 12});
    add(n("comm.forw.conn_%d.server_port", l), {b + 2, K::U16});
    for (int a = 0; a < 7; ++a) add(n("comm.forw.conn_%d.a_channel_%d", l, a), {b + 4 + a, K::U8});
    add(n("comm.forw.conn_%d.b_channel", l), {b + 11, K::U8});
  }
  add("comm.eth.dhcp", {0x0F8, K::Bits16, 0, 1});
  add("comm.eth.nip_addr", {0x0FC, K::U32});
  add("comm.eth.gateway_nip_addr", {0x100, K::U32});
  add("comm.eth.nsubnet_mask", {0x104, K::U32});
  add("comm.eth.dns_nip", {0x108, K::U32});
  add("comm.eth.connec_tmo", {0x114, K::U16});
  add("comm.eth.connec_retry", {0x116, K::Bits8, 0, 4});
  add("comm.eth.dest_nip_addr", {0x120, K::U32});
  add("comm.eth.dest_nport_number", {0x124, K::U16});
  add("comm.eth.remote_nport", {0x148, K::U16});
  add("comm.eth.remote_nip_addr", {0x14C, K::U32});
  for (int k = 0; k < 8; ++k) {
    const std::size_t b = 0x150 + 16 * k;
    add(n("comm.eth.sock_%d.transport", k), {b, K::Bits16, 0, 3});
    add(n("comm.eth.sock_%d.routing", k), {b, K::Bits16, 3, 1});
    add(n("comm.eth.sock_%d.prot_type", k), {b, K::Bits16, 4, 4});
    add(n("comm.eth.sock_%d.conn_criteria", k), {b, K::Bits16, 8, 4});
    add(n("comm.eth.sock_%d.retrans_mode", k), {b, K::Bits16, 12, 2});
    add(n("comm.eth.sock_%d.autoconnect", k), {b, K::Bits16, 14, 1});
    add(n("comm.eth.sock_%d.eth_nport", k), {b + 2, K::U16});
    add(n("comm.eth.sock_%d.sof_char", k), {b + 4, K::S8});
    add(n("comm.eth.sock_%d.eof_char", k), {b + 5, K::S8});
    add(n("comm.eth.sock_%d.inactive_timeout", k), {b + 6, K::U16});
    add(n("comm.eth.sock_%d.cache_size", k), {b + 8, K::U16});
  }
  for (int p = 0; p < 4; ++p) {
    const std::size_t b = 0x054 + 24 * p;
    add(n("comm.ser.port_%d.baud_rate", p), {b, K::Bits16, 0, 4});
    add(n("comm.ser.port_%d.data_bits", p), {b, K::Bits16, 4, 1});
    add(n("comm.ser.port_%d.parity", p), {b, K::Bits16, 5, 2});
    add(n("comm.ser.port_%d.stop_bits", p), {b, K::Bits16, 7, 1});
    add(n("comm.ser.port_%d.flow_control", p), {b, K::Bits16, 8, 2});
    add(n("comm.ser.port_%d.prot_mode", p), {b, K::Bits16, 11, 1});
    add(n("comm.ser.port_%d.prot_type", p), {b, K::Bits16, 12, 4});
    add(n("comm.ser.port_%d.delay_to_transmmit", p), {b + 2, K::U8});
    add(n("comm.ser.port_%d.delay_to_rts_off", p), {b + 3, K::U8});
    add(n("comm.ser.port_%d.inter_char", p), {b + 4, K::U8});
    add(n("comm.ser.port_%d.sof_char", p), {b + 6, K::U8});
    add(n("comm.ser.port_%d.eof_char", p), {b + 7, K::U8});
    add(n("comm.ser.port_%d.extra_resp_tmo", p), {b + 8, K::S16});
    add(n("comm.ser.port_%d.cache_size", p), {b + 10, K::U16});
  }
  return keys;
}

const std::vector<InfoKey>& InfoKeys() {
  static const std::vector<InfoKey> keys = MakeInfoKeys();
  return keys;
}

}  // namespace

TCustomDeviceCommInfo::TCustomDeviceCommInfo(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(10900);
  SetNameListWithPath(false);
  SetNameListDepth(0);
  std::memset(&Block, 0, sizeof Block);
  TCustomDeviceCommInfo::ResetDefaults(-1);
}

void TCustomDeviceCommInfo::ResetDefaults(int mask) {
  TAppCustomXItem::ResetDefaults(mask);
  if (mask & 1) Block.leading = 0;
}

int TDeviceCommInfo::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TCustomDeviceCommInfo::LoadAttributes(element, mask);
  if (r != 0 || !(mask & 0x10)) return r;
  std::uint8_t* base = Block.base;
  for (const InfoKey& k : InfoKeys()) {
    const char* key = k.Key.c_str();
    if (k.Key == "user_device_name") {
      AnsiString kept;
      XmlReadStringAttr(element, key, kept);
      // The device's own field, sent as it stands: Windows-1252, at most
      // 29 characters. A name it cannot hold is kept whole for the save
      // and said, never cut nor written with '?' for its letters.
      auto& field = reinterpret_cast<DeviceSetupBase*>(base)->user_device_name;
      m_unheldName.clear();
      if (!field.Set(kept)) {
        (void)field.Set("");
        m_unheldName = kept;
        AppItemServices().ReportText(
            MessageTextWith(kPeerFieldOpenedRefused,
                            PeerTextRefused(Name, GetMessageText(kSetupNameCaption), kept, kSetupNameMax)),
            false);
      }
    } else if (k.Field.Kind == BaseFieldKind::U32) {
      std::uint32_t value = 0;
      if (ReadAddressAttr(element, key, value) == 0) WriteBaseField(base, k.Field, static_cast<std::int32_t>(value));
    } else {
      // Within the field, or said and the field kept: never cut to it.
      std::int64_t lo = 0, hi = 0;
      BaseFieldBounds(k.Field, lo, hi);
      __int128 value = 0;
      if (XmlReadNumberAttr(element, key, lo, hi, value) != TNumberRead::Read) continue;
      WriteBaseField(base, k.Field, static_cast<std::int32_t>(value));
      if (k.Key == "revision") base[kSetupBaseHalf] = base[0];
    }
  }
  return r;
}

int TDeviceCommInfo::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomDeviceCommInfo::SaveAttributes(element, mask);
  if (r != 0 || !(mask & 0x10)) return r;
  const std::uint8_t* base = Block.base;
  for (const InfoKey& k : InfoKeys()) {
    const char* key = k.Key.c_str();
    if (k.Key == "user_device_name") {
      const AnsiString held = reinterpret_cast<const DeviceSetupBase*>(base)->user_device_name.Get();
      XmlWriteStringAttr(element, key, held.empty() ? m_unheldName : held);
    } else if (k.Field.Kind == BaseFieldKind::U32)
      XmlWriteUIntAttr(element, key, static_cast<std::uint32_t>(ReadBaseField(base, k.Field)));
    else
      XmlWriteIntAttr(element, key, ReadBaseField(base, k.Field));
  }
  return r;
}
