#include "lua/DriverBase.h"

#include "comm/config/ChannelText.h"
#include "core/MessageTexts.h"
#include "lua/CommCodeNames.h"
#include "lua/LuaApi.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kDriverBaseText = 38339;

const TStructField kRemapFields[] = {
    {"enable_remap", 1, sfInt32 | sfCodeName, ccgNoYes, 0, nullptr, nullptr, 0},
    {"initial_id", 1, sfInt32, 0, 4, nullptr, nullptr, 0},
    {"final_id", 1, sfInt32, 0, 8, nullptr, nullptr, 0},
    {"remap_id", 1, sfInt32, 0, 12, nullptr, nullptr, 0},
};
const TStructMapping kRemap = {16, 1, nullptr, kRemapFields, 4, CommCodeNames, CommCodeNameCount};

const TStructField kSerialFields[] = {
    {"dev_remap", 1, sfStruct, 0, 0, nullptr, &kRemap, 0},
    {"port_number", 1, sfInt32 | sfCodeName, ccgSerialPort, 16, nullptr, nullptr, 0},
    {"baud_rate", 1, sfInt32 | sfCodeName, ccgBaudRate, 20, nullptr, nullptr, 0},
    {"parity", 1, sfInt32 | sfCodeName, ccgParity, 24, nullptr, nullptr, 0},
    {"stop_bits", 1, sfInt32 | sfCodeName, ccgStopBits, 28, nullptr, nullptr, 0},
    {"data_bits", 1, sfInt32 | sfCodeName, ccgDataBits, 32, nullptr, nullptr, 0},
    {"interchar_timeout", 1, sfInt32, 0, 36, nullptr, nullptr, 0},
    {"delay_to_transmmit", 1, sfInt32, 0, 40, nullptr, nullptr, 0},
    {"time_to_drop_carrier", 1, sfInt32, 0, 44, nullptr, nullptr, 0},
    {"max_frame_len", 1, sfInt32, 0, 48, nullptr, nullptr, 0},
};
const TStructMapping kSerial = {52, 1, nullptr, kSerialFields, 10, CommCodeNames, CommCodeNameCount};

const TStructField kEthernetFields[] = {
    {"dev_remap", 1, sfStruct, 0, 0, nullptr, &kRemap, 0},
    {"port_number", 1, sfInt32, 0, 16, nullptr, nullptr, 0},
    ORV_STRUCT_TEXT("device_ip", EthernetChannelBlock, device_ip),
    ORV_STRUCT_TEXT("gateway_ip", EthernetChannelBlock, gateway_ip),
    ORV_STRUCT_TEXT("subnet_mask", EthernetChannelBlock, subnet_mask),
};
const TStructMapping kEthernet = {212, 1, nullptr, kEthernetFields, 5, CommCodeNames, CommCodeNameCount};

const TStructField kChannelFields[] = {
    ORV_STRUCT_TEXT("channel_name", ChannelRecord, channel_name),
    {"se", 1, sfStruct, 0, 72, nullptr, &kSerial, 0},
    {"et", 1, sfStruct, 0, 124, nullptr, &kEthernet, 0},
    {"bc", 1, sfStruct, 0, 336, nullptr, &kEthernet, 0},
};
const TStructMapping kChannel = {sizeof(ChannelRecord), 1, nullptr, kChannelFields, 4, CommCodeNames,
                                 CommCodeNameCount};

const TStructField kDriverFields[] = {
    {"driver_type", 1, sfInt32 | sfCodeName, ccgDriverKind, 0, nullptr, nullptr, 0},
    {"driver_number", 1, sfInt32, 0, 4, nullptr, nullptr, 0},
    ORV_STRUCT_TEXT("driver_name", DriverRecord, driver_name),
    ORV_STRUCT_TEXT("driver_description", DriverRecord, description),
    {"protocol_type", 1, sfInt32 | sfCodeName, ccgProtocol, 212, nullptr, nullptr, 0},
    {"protocol_mode", 1, sfInt32 | sfCodeName, ccgProtocolMode, 216, nullptr, nullptr, 0},
    {"frames_retry", 1, sfInt32, 0, 220, nullptr, nullptr, 0},
    {"frame_timeout", 1, sfInt32, 0, 224, nullptr, nullptr, 0},
    {"connect_retry", 1, sfInt32, 0, 228, nullptr, nullptr, 0},
    {"connect_timeout", 1, sfInt32, 0, 232, nullptr, nullptr, 0},
    {"delay_on_errors", 1, sfInt32, 0, 236, nullptr, nullptr, 0},
    {"link_restart_timeout", 1, sfInt32, 0, 240, nullptr, nullptr, 0},
    {"max_frame_len", 1, sfInt32, 0, 244, nullptr, nullptr, 0},
    {"transmmit_timeout", 1, sfInt32, 0, 248, nullptr, nullptr, 0},
    {"link_retry_init_time", 1, sfInt32, 0, 252, nullptr, nullptr, 0},
    {"link_retry_step_time", 1, sfInt32, 0, 256, nullptr, nullptr, 0},
    {"link_retry_max_time", 1, sfInt32, 0, 260, nullptr, nullptr, 0},
    {"link_shutdown_delay", 1, sfInt32, 0, 264, nullptr, nullptr, 0},
    {"close_link_on_limit", 1, sfInt32 | sfCodeName, ccgNoYes, 268, nullptr, nullptr, 0},
    {"auto_connect", 1, sfInt32 | sfCodeName, ccgNoYes, 272, nullptr, nullptr, 0},
    {"fast_connection_interval", 1, sfInt32, 0, 276, nullptr, nullptr, 0},
    {"msgs_to_switch_connection", 1, sfInt32, 0, 280, nullptr, nullptr, 0},
    {"connection_interval", 1, sfInt32, 0, 284, nullptr, nullptr, 0},
};
const TStructMapping kDriver = {sizeof(DriverRecord), 1, nullptr, kDriverFields,
                                sizeof kDriverFields / sizeof kDriverFields[0], CommCodeNames, CommCodeNameCount};

const TStructField kServerFields[] = {
    ORV_STRUCT_TEXT("host", ServerRecord, ipHost),
    {"port", 1, sfUInt32, 0, 140, nullptr, nullptr, 0},
    {"timeout", 1, sfUInt32, 0, 144, nullptr, nullptr, 0},
    {"reopen_time", 1, sfUInt32, 0, 148, nullptr, nullptr, 0},
    ORV_STRUCT_TEXT("user_name", ServerRecord, userName),
    ORV_STRUCT_TEXT("password", ServerRecord, password),
    {"save_password", 1, sfUInt32, 0, 280, nullptr, nullptr, 0},
};
const TStructMapping kServer = {sizeof(ServerRecord), 1, nullptr, kServerFields, 7, CommCodeNames,
                                CommCodeNameCount};

const TStructField kBaseFields[] = {
    {"rtw", 1, sfStruct, 0, offsetof(DriverBaseRecord, rtw), nullptr, &kServer, 0},
    {"drv", 1, sfStruct, 0, offsetof(DriverBaseRecord, drv), nullptr, &kDriver, 0},
    {"chn", 1, sfStruct, 0, offsetof(DriverBaseRecord, chn), nullptr, &kChannel, 0},
};

AnsiString Fill(const AnsiString& format, const AnsiString* args, int n) {
  AnsiString out;
  int used = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && used < n) {
      out += args[used++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

const TStructMapping DriverBaseSchema = {sizeof(DriverBaseRecord), 1, &LuaGuard<DriverBaseToText>, kBaseFields, 3,
                                         CommCodeNames, CommCodeNameCount};

void PushDriverBase(lua_State* L, const char* protocol, const char* channelClass, const char* medium,
                    const AnsiString& host, std::int32_t port) {
  const std::int32_t p = LookupCodeValue(L, protocol, ccgProtocol, CommCodeNameCount, CommCodeNames);
  const std::int32_t c = LookupCodeValue(L, channelClass, ccgChannelClass, CommCodeNameCount, CommCodeNames);
  const std::int32_t m = LookupCodeValue(L, medium, ccgChannelMedium, CommCodeNameCount, CommCodeNames);
  DriverBaseRecord base;
  std::memset(&base, 0, sizeof base);
  base.protocol = p & 0xFF;
  base.channelClass = c;
  base.medium = m;
  if (m < kSubTypeTcp) base.drv.driver_ser_subtype = m;
  else base.drv.driver_eth_subtype = m;
  base.rtw.enabled = 1;
  base.rtw.timeout = 10000;
  base.rtw.reopenTime = 15000;
  SetScriptText(L, base.rtw.ipHost, "host", host);
  base.rtw.port = port;
  // "-?-" has no defaults: both records stay empty.
  SetDriverSubTypeDefaults(&base.drv, m);
  SetChannelDefaults(&base.chn, m);
  PushStructObject(L, reinterpret_cast<std::uint8_t*>(&base), &DriverBaseSchema, true);
}

int DriverBaseToText(lua_State* L) {
  std::uint8_t* bytes = GetStructRecord(L);
  lua_getfield(L, -1, "_obj_");
  const auto* header = static_cast<const TStructObjectHeader*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!header || header->Fields != kBaseFields) RaiseLuaError(L, "par\xE2metro inv\xE1lido");
  DriverBaseRecord base;
  std::memcpy(&base, bytes, sizeof base);
  const AnsiString args[3] = {CommCodeName(base.protocol, ccgProtocol), GetDriverTypeName(&base.drv),
                              GetChannelText(&base.drv, &base.chn, false)};
  const AnsiString text = Fill(GetMessageText(kDriverBaseText), args, 3);
  PushLuaText(L, text);
  return 1;
}
