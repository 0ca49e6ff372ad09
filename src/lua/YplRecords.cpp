#include "lua/YplRecords.h"

#include "lua/LuaApi.h"

#include <cstring>
#include <vector>

namespace {

// ---- identification record ----

const TCodeName kIdentCodes[] = {
    {"rs232", 1, 1}, {"rs485", 2, 1}, {"ether", 4, 1}, {"wireless", 8, 1}, {"wifi", 16, 1}, {"usb", 32, 1},
    {"power not defined", 0, 2}, {"power AC", 1, 2}, {"power DC", 2, 2}, {"power Solar", 3, 2},
    {"default", 0, 3}, {"120Mhz", 1, 3}, {"60Mhz", 2, 3}, {"30Mhz", 3, 3}, {"15Mhz", 4, 3},
    {"S2", 0, 5}, {"S4", 1, 5}, {"B2", 16, 5}, {"B4", 17, 5},
    {"Invalido", 0, 4}, {"YPL540.001", 16, 4}, {"SLOT LIVRE", 255, 4},
};
constexpr std::uint32_t kIdentCodeCount = sizeof kIdentCodes / sizeof kIdentCodes[0];

std::uint32_t LoadWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreWord(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The text form of the value at -1, or null for a value that has none.
AnsiString ValueText(lua_State* L, bool& has) {
  has = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER;
  return has ? LuaText(L, -1) : AnsiString();
}

std::int32_t NamedValue(lua_State* L, std::uint32_t group, const TCodeName* codes, std::uint32_t count) {
  bool has = false;
  const AnsiString text = ValueText(L, has);
  return LookupCodeValue(L, has ? text.c_str() : nullptr, group, count, codes);
}

int ByteByName(lua_State* L, int mode, std::uint8_t* record, const TStructField* f, std::uint32_t group,
               const char* error) {
  std::uint8_t* p = record + f->Offset;
  if (mode == 1) {
    AnsiString name;
    LookupCodeName(L, *p, group, name, kIdentCodeCount, kIdentCodes);
    if (name.empty()) RaiseLuaError(L, error);
    PushLuaText(L, name);
    return 1;
  }
  *p = static_cast<std::uint8_t>(NamedValue(L, group, kIdentCodes, kIdentCodeCount));
  return 0;
}

int ConvertSlotModuleId(lua_State* L, int mode, std::uint8_t* record, const TStructField* f) {
  return ByteByName(L, mode, record, f, 4, "campo \"mid\" com valor de m\xF3""dulo inv\xE1lido");
}

int ConvertSlotFlags(lua_State* L, int mode, std::uint8_t* record, const TStructField* f) {
  return ByteByName(L, mode, record, f, 5, "campo \"flags\" com valor do modelo inv\xE1lido");
}

int ConvertConnectivity(lua_State* L, int mode, std::uint8_t* record, const TStructField* f) {
  if (mode != 1) RaiseLuaError(L, "campo conectivity \xE9 apenas de leitura");
  const std::uint8_t b = record[f->Offset];
  AnsiString text;
  for (int bit = 0; bit < 6; ++bit)
    if (b & (1u << bit)) {
      AnsiString name;
      LookupCodeName(L, 1 << bit, 1, name, kIdentCodeCount, kIdentCodes);
      text += name + ", ";
    }
  PushLuaText(L, text);
  return 1;
}

// A 3-bit code inside the resources word, named in `group`.
int WordBits(lua_State* L, int mode, std::uint8_t* record, const TStructField* f, int shift, std::uint32_t group,
             const char* error) {
  std::uint8_t* p = record + f->Offset;
  const std::uint32_t w = LoadWord(p);
  if (mode == 1) {
    AnsiString name;
    LookupCodeName(L, static_cast<std::int32_t>((w >> shift) & 7), group, name, kIdentCodeCount, kIdentCodes);
    if (name.empty()) RaiseLuaError(L, error);
    PushLuaText(L, name);
    return 1;
  }
  const std::uint32_t v = static_cast<std::uint32_t>(NamedValue(L, group, kIdentCodes, kIdentCodeCount));
  StoreWord(p, (w & ~(7u << shift)) | ((v & 7u) << shift));
  return 0;
}

int ConvertPowerSource(lua_State* L, int mode, std::uint8_t* record, const TStructField* f) {
  return WordBits(L, mode, record, f, 8, 2, "campo \"power\" com valor inv\xE1lido");
}

int ConvertClockRate(lua_State* L, int mode, std::uint8_t* record, const TStructField* f) {
  return WordBits(L, mode, record, f, 11, 3, "campo \"clock\" com valor inv\xE1lido");
}

const TStructField kResourcesFields[] = {
    {"connectivity", 1, 0x1005, 0, 0, &ConvertConnectivity, nullptr, 0},
    {"power", 1, 0x1005, 0, 0, &ConvertPowerSource, nullptr, 0},
    {"clock", 1, 0x1005, 0, 0, &ConvertClockRate, nullptr, 0},
};
const TStructMapping kResources = {8, 1, nullptr, kResourcesFields, 3, kIdentCodes, kIdentCodeCount};

// The resources lie beyond the 4 bytes of their own header, inside the module.
const TStructField kGlobalSpecFields[] = {{"glb_dev_res", 1, sfStruct, 0, 92, nullptr, &kResources, 0}};
const TStructMapping kGlobalSpec = {4, 1, nullptr, kGlobalSpecFields, 1, kIdentCodes, kIdentCodeCount};

const TStructField kSlotFields[] = {
    {"mid", 1, 0x0001, 0, 0, &ConvertSlotModuleId, nullptr, 0},
    {"flags", 1, 0x1001, 0, 1, &ConvertSlotFlags, nullptr, 0},
    {"spare", 1, sfUInt16 | sfHex, 0, 2, nullptr, nullptr, 0},
};
const TStructMapping kSlot = {4, 1, nullptr, kSlotFields, 3, kIdentCodes, kIdentCodeCount};

const TStructField kModuleFields[] = {
    {"global_spec", 1, sfStruct, 0, 0, nullptr, &kGlobalSpec, 0},
    {"slot_spec", 2, sfStruct, 0, 4, nullptr, &kSlot, 0},
};
const TStructMapping kModule = {112, 1, nullptr, kModuleFields, 2, kIdentCodes, kIdentCodeCount};

const TStructField kIdentFields[] = {
    {"base_version", 1, sfUInt16, 0, 0, nullptr, nullptr, 0},
    {"vendor_id", 1, sfUInt16, 0, 2, nullptr, nullptr, 0},
    {"config_flags", 1, sfUInt16 | sfHex, 0, 4, nullptr, nullptr, 0},
    {"proc_serial_number", 1, sfUInt32, 0, 8, nullptr, nullptr, 0},
    {"device_serial_number", 1, sfUInt32, 0, 12, nullptr, nullptr, 0},
    {"factory_signature", 1, sfText, 0, 16, nullptr, nullptr, 84},
    {"ypl540", 1, sfStruct, 0, 100, nullptr, &kModule, 0},
};

// ---- configuration record ----

const TCodeName kConfigCodes[] = {
    {"110", 0, 1},   {"300", 1, 1},    {"600", 2, 1},    {"1200", 3, 1},   {"2400", 4, 1},
    {"4800", 5, 1},  {"9600", 6, 1},   {"19200", 8, 1},  {"38400", 9, 1},  {"57600", 10, 1},
    {"115200", 11, 1}, {"230400", 12, 1},
    {"5", 0, 2}, {"6", 1, 2}, {"7", 2, 2}, {"8", 3, 2},
    {"n", 0, 3}, {"e", 2, 3}, {"o", 1, 3}, {"m", 3, 3}, {"s", 4, 3},
    {"1", 0, 4}, {"2", 1, 4},
    {"server", 0, 6}, {"client", 4, 6},
    {"no", 0, 8}, {"yes", 1, 8},
    {"disabled", 0, 9}, {"on_power", 1, 9}, {"on_demmand", 2, 9},
};
constexpr std::uint32_t kConfigCodeCount = sizeof kConfigCodes / sizeof kConfigCodes[0];

int ConvertComFormat(lua_State* L, int mode, std::uint8_t* record, const TStructField* f) {
  std::uint8_t* p = record + f->Offset;
  static const std::uint32_t kGroups[4] = {1, 2, 3, 4};  // baud, data bits, parity, stop bits
  if (mode == 1) {
    AnsiString names[4];
    for (int i = 0; i < 4; ++i) LookupCodeName(L, p[i], kGroups[i], names[i], kConfigCodeCount, kConfigCodes);
    if (names[0].empty()) RaiseLuaError(L, "Baudrate definido na base de dados inv\xE1lido");
    const AnsiString text = names[0] + "," + names[1] + "," + names[2] + "," + names[3];
    PushLuaText(L, text);
    return 1;
  }
  bool has = false;
  const AnsiString text = ValueText(L, has);
  AnsiString parts[4];
  if (SplitFields(text, ',', 4, parts) != 0) {
    PushLuaText(L, parts[0]);
    lua_error(L);
  }
  // Every part is looked up before any is stored, so a bad part leaves the
  // port's format as it was.
  std::uint8_t values[4];
  for (int i = 0; i < 4; ++i)
    values[i] = static_cast<std::uint8_t>(
        LookupCodeValue(L, parts[i].c_str(), kGroups[i], kConfigCodeCount, kConfigCodes));
  std::memcpy(p, values, 4);
  return 0;
}

const TStructField kComFields[] = {
    {"com_format", 1, sfUInt8, 0, 0, &ConvertComFormat, nullptr, 0},
    {"flow_control", 1, sfUInt8 | sfCodeName, 8, 4, nullptr, nullptr, 0},
    {"interchar_timeout", 1, sfUInt8, 0, 9, nullptr, nullptr, 0},
    // 16 bits each: the two offsets lie only two bytes apart.
    {"max_pack_size", 1, sfUInt16, 0, 11, nullptr, nullptr, 0},
    {"delay_to_transmit", 1, sfUInt16, 0, 13, nullptr, nullptr, 0},
};
const TStructMapping kCom = {30, 1, nullptr, kComFields, 5, kConfigCodes, kConfigCodeCount};

const TStructField kEthFields[] = {
    {"idle_timeout", 1, sfUInt32, 0, 0, nullptr, nullptr, 0},
    {"local_port", 1, sfUInt16, 0, 4, nullptr, nullptr, 0},
    {"route_mode", 1, sfUInt8 | sfCodeName, 6, 6, nullptr, nullptr, 0},
    {"dest_ip", 1, sfIpNet, 0, 15, nullptr, nullptr, 0},
    {"dest_port", 1, sfUInt16, 0, 19, nullptr, nullptr, 0},
    {"auto_connect_mode", 1, sfUInt8 | sfCodeName, 9, 21, nullptr, nullptr, 0},
    {"connection_mode", 1, sfUInt8, 0, 22, nullptr, nullptr, 0},
    {"remote_ip", 1, sfIpNet, 0, 23, nullptr, nullptr, 0},
    {"remote_port", 1, sfUInt16, 0, 27, nullptr, nullptr, 0},
    {"port_sharing", 1, sfUInt8 | sfCodeName, 8, 33, nullptr, nullptr, 0},
    {"sock_id", 1, sfUInt8 | sfCodeName, 8, 34, nullptr, nullptr, 0},
    {"sock_id_str", 1, sfText, 0, 35, nullptr, nullptr, 47},
};
const TStructMapping kEth = {82, 1, nullptr, kEthFields, sizeof kEthFields / sizeof kEthFields[0], kConfigCodes,
                             kConfigCodeCount};

const TStructField kConfigFields[] = {
    {"seq_num", 1, sfUInt8, 0, 0, nullptr, nullptr, 0},
    {"crc", 1, sfUInt32, 0, 1, nullptr, nullptr, 0},
    {"base_version", 1, sfUInt8, 0, 5, nullptr, nullptr, 0},
    {"flag_mng", 1, sfUInt8, 0, 6, nullptr, nullptr, 0},
    {"model", 1, sfUInt8, 0, 7, nullptr, nullptr, 0},
    {"firmware_type", 1, sfUInt16, 0, 8, nullptr, nullptr, 0},
    {"firmware_version", 1, sfUInt16, 0, 10, nullptr, nullptr, 0},
    {"modbus_add", 1, sfUInt8, 0, 224, nullptr, nullptr, 0},
    {"protocol", 1, sfUInt8, 0, 223, nullptr, nullptr, 0},
    {"test_flag", 1, sfUInt8, 0, 225, nullptr, nullptr, 0},
    {"serial_number", 1, sfUInt16, 0, 19, nullptr, nullptr, 0},
    {"device_name", 1, sfText, 0, 21, nullptr, nullptr, 16},
    {"password", 1, sfText, 0, 37, nullptr, nullptr, 12},
    {"dhcp", 1, sfUInt8 | sfCodeName, 8, 49, nullptr, nullptr, 0},
    {"static_ip", 1, sfIpNet, 0, 50, nullptr, nullptr, 0},
    {"gateway_ip", 1, sfIpNet, 0, 54, nullptr, nullptr, 0},
    {"subnet_mask", 1, sfIpNet, 0, 58, nullptr, nullptr, 0},
    {"register_on_dns", 1, sfUInt8 | sfCodeName, 8, 62, nullptr, nullptr, 0},
    {"dns_ip", 1, sfIpNet, 0, 63, nullptr, nullptr, 0},
    {"dns_port", 1, sfUInt16, 0, 67, nullptr, nullptr, 0},
    {"com", 2, sfStruct, 0, 81, nullptr, &kCom, 0},
    {"eth", 1, sfStruct, 0, 141, nullptr, &kEth, 0},
};

}  // namespace

const TStructMapping YplIdentSchema = {kYplIdentSize, 1, nullptr, kIdentFields,
                                       sizeof kIdentFields / sizeof kIdentFields[0], kIdentCodes, kIdentCodeCount};
const TStructMapping YplConfigSchema = {kYplConfigSize, 1, nullptr, kConfigFields,
                                        sizeof kConfigFields / sizeof kConfigFields[0], kConfigCodes,
                                        kConfigCodeCount};

int ReadDeviceRecord(lua_State* L, const TDeviceRecordRequest& request, int command, const TStructMapping* schema) {
  // A short reply leaves zeros behind it.
  std::vector<std::uint8_t> reply(schema->ElementSize, 0);
  const int result = request(command, reply.data(), static_cast<int>(reply.size()), nullptr, 0);
  if (result == 0) PushStructObject(L, reply.data(), schema, true);
  else lua_pushnil(L);
  lua_pushinteger(L, result);
  return 2;
}

int WriteDeviceRecord(lua_State* L, const TDeviceRecordRequest& request, int command, const TStructMapping* schema) {
  std::uint8_t* record = GetStructRecord(L);
  lua_getfield(L, -1, "_obj_");
  const auto* header = static_cast<const TStructObjectHeader*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  // A nested object, or one of another record, holds fewer (or other) bytes.
  if (!header || header->Size != schema->ElementSize || header->Fields != schema->Fields)
    RaiseLuaError(L, "par\xE2metro inv\xE1lido");
  const int result = request(command | kDeviceRecordWriteFlag, nullptr, 0, record, static_cast<int>(header->Size));
  lua_pushinteger(L, result);
  return 1;
}
