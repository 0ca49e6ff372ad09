// The gateway device's identification and configuration records as record
// objects: layout, converters, spans, and the moves to and from a device.
#include "lua/LuaTestSupport.h"

#include "lua/YplRecords.h"

#include <cstring>
#include <vector>

namespace ypl_records_test {

using luatest::LuaHostFixture;

struct Case {
  const char* code;
  std::string expected;
};

class YplRecordsTest : public LuaHostFixture {
 protected:
  // Pushes a record object over `bytes` as the global `r` (a copy: the
  // object owns its bytes as after a device read).
  void Bind(lua_State* L, const std::uint8_t* bytes, const TStructMapping* schema) {
    PushStructObject(L, const_cast<std::uint8_t*>(bytes), schema, true);
    lua_setglobal(L, "r");
  }
  // The record bytes of `r` as they are now.
  std::vector<std::uint8_t> Bytes(lua_State* L) {
    lua_getglobal(L, "r");
    std::uint8_t* p = GetStructRecord(L);
    lua_getfield(L, -1, "_obj_");
    const auto size = static_cast<TStructObjectHeader*>(lua_touserdata(L, -1))->Size;
    lua_pop(L, 2);
    return {p, p + size};
  }
  void RunTable(lua_State* L, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string got = Eval(L, c.code);
      if (c.expected.rfind("ERR: ", 0) == 0)
        EXPECT_NE(std::string::npos, got.find(c.expected.substr(5))) << c.code << " gave " << got;
      else
        EXPECT_EQ(c.expected, got) << c.code;
    }
  }
};

TEST_F(YplRecordsTest, IdentificationRecord) {
  lua_State* L = Prepared();
  std::uint8_t rec[212] = {};
  rec[4] = 0xA0;
  std::memcpy(rec + 16, "SIG-1", 6);
  rec[104] = 255;  // slot 1: free, flags B4
  rec[105] = 17;
  rec[108] = 16;   // slot 2
  rec[192] = 0x05 | 0xC0;
  rec[193] = 0x01 | (2 << 3);  // power AC, clock 60Mhz
  std::memset(rec + 8, 0xFF, 4);
  Bind(L, rec, &YplIdentSchema);
  RunTable(L, {
                  {"return r.config_flags, r.factory_signature, r.proc_serial_number", "0xA0 SIG-1 -1"},
                  {"local s = r.ypl540.slot_spec return #s, s[3], s[1].mid, s[1].flags, s[2].mid, s[2].spare",
                   "2 nil SLOT LIVRE B4 YPL540.001 0x0"},
                  {"return r.ypl540.bogus, r.ypl540.global_spec.bogus", "nil nil"},
                  {"return r.bogus", "ERR: atributo n\xE3o encontrado"},
                  {"return r.ypl540.slot_spec[1].bogus", "ERR: atributo n\xE3o encontrado"},
                  {"local g = r.ypl540.global_spec.glb_dev_res return g.connectivity .. '|', g.power, g.clock",
                   "rs232, ether, | power AC 60Mhz"},
              });
  // Converter writes change only their bits; failed writes change nothing.
  const std::vector<std::uint8_t> before = Bytes(L);
  RunTable(L, {
                  {"r.ypl540.global_spec.glb_dev_res.connectivity = 'usb'", "ERR: campo conectivity \xE9 apenas de leitura"},
                  {"r.ypl540.global_spec.glb_dev_res.power = 'power ac'", "ERR: 'power ac'"},
                  {"r.ypl540.global_spec.glb_dev_res.power = nil", "ERR: Constante texto n\xE3o definida"},
                  {"r.ypl540.slot_spec[1].mid = 1", "ERR: '1'"},
                  {"r.config_flags = 'x'; r.bogus = 1", "ERR: atributo n\xE3o encontrado"},
                  {"r.factory_signature = string.rep('x', 84)", "ERR: factory_signature"},
              });
  std::vector<std::uint8_t> after = Bytes(L);
  after[4] = before[4];  // the config_flags write before the failing one
  after[5] = before[5];
  EXPECT_EQ(before, after);
  RunTable(L, {
                  {"r.ypl540.global_spec.glb_dev_res.power = 'power DC' return r.ypl540.global_spec.glb_dev_res.power",
                   "power DC"},
                  {"r.ypl540.slot_spec[2].mid = 'Invalido' r.ypl540.slot_spec[2].flags = 'S4' r.config_flags = 160 "
                   "r.factory_signature = string.rep('y', 83) return r.config_flags",
                   "0xA0"},
              });
  after = Bytes(L);
  EXPECT_EQ(0x05 | 0xC0, after[192]);
  EXPECT_EQ(0x02 | (2 << 3), after[193]);
  EXPECT_EQ(0, after[108]);
  EXPECT_EQ(1, after[109]);
  EXPECT_EQ(0, after[99]);
  EXPECT_EQ('y', after[98]);
}

TEST_F(YplRecordsTest, IdentificationConvertersRefuseUnnamedCodes) {
  lua_State* L = Prepared();
  std::uint8_t rec[212] = {};
  rec[104] = 7;
  rec[105] = 2;
  rec[193] = 5 | (7 << 3);
  rec[192] = 0x3F;
  Bind(L, rec, &YplIdentSchema);
  RunTable(L, {
                  {"return r.ypl540.slot_spec[1].mid", "ERR: campo \"mid\" com valor de m\xF3" "dulo inv\xE1lido"},
                  {"return r.ypl540.slot_spec[1].flags", "ERR: campo \"flags\" com valor do modelo inv\xE1lido"},
                  {"return r.ypl540.global_spec.glb_dev_res.power", "ERR: campo \"power\" com valor inv\xE1lido"},
                  {"return r.ypl540.global_spec.glb_dev_res.clock", "ERR: campo \"clock\" com valor inv\xE1lido"},
                  {"return r.ypl540.global_spec.glb_dev_res.connectivity",
                   "rs232, rs485, ether, wireless, wifi, usb, "},
                  {"local g = r.ypl540.global_spec.glb_dev_res g.power = 'power Solar' g.clock = 'default' "
                   "return g.power, g.clock",
                   "power Solar default"},
              });
  EXPECT_EQ(0x3F, Bytes(L)[192]);
  EXPECT_EQ(3, Bytes(L)[193]);
}

TEST_F(YplRecordsTest, ConfigurationRecord) {
  lua_State* L = Prepared();
  std::uint8_t rec[240] = {};
  const std::uint8_t com1[] = {6, 3, 0, 0};
  std::memcpy(rec + 81, com1, 4);
  rec[111] = 7;                    // com[2]: a baud code without a name
  rec[49] = 1;                     // dhcp yes
  rec[62] = 2;                     // register_on_dns: no name
  const std::uint8_t ip[] = {192, 168, 0, 10};
  std::memcpy(rec + 50, ip, 4);
  rec[141 + 6] = 4;                // route_mode client
  rec[141 + 4] = 0xF6;             // local_port 502
  rec[141 + 5] = 0x01;
  rec[81 + 11] = 0x34;             // max_pack_size
  rec[81 + 12] = 0x12;
  rec[81 + 13] = 0x78;             // delay_to_transmit
  rec[81 + 14] = 0x56;
  Bind(L, rec, &YplConfigSchema);
  RunTable(L, {
                  {"return #r.com, r.com[3], r.com[1].com_format", "2 nil 9600,8,n,1"},
                  {"return r.com[2].com_format", "ERR: Baudrate definido na base de dados inv\xE1lido"},
                  {"return r.dhcp, '<' .. r.register_on_dns .. '>', r.static_ip", "yes <> 192.168.0.10"},
                  {"return r.eth.route_mode, r.eth.local_port", "client 502"},
                  {"return r.com[1].max_pack_size, r.com[1].delay_to_transmit", "4660 22136"},
                  {"r.com[1].com_format = '19200,8,e,1' return r.com[1].com_format", "19200,8,e,1"},
              });
  const std::vector<std::uint8_t> before = Bytes(L);
  EXPECT_EQ((std::vector<std::uint8_t>{8, 3, 2, 0}), std::vector<std::uint8_t>(before.begin() + 81, before.begin() + 85));
  RunTable(L, {
                  {"r.com[1].com_format = '9600,8,n'", "ERR: 9600,8,n"},
                  // The blank makes the second part unknown: nothing is stored.
                  {"r.com[1].com_format = '9600, 8, n, 1'", "ERR: ' 8'"},
                  {"r.static_ip = '1.2.3'", "ERR: IP"},
                  {"r.device_name = string.rep('n', 16)", "ERR: device_name"},
                  // The device reads its bytes as they stand: a letter it has
                  // no byte for is refused, never stored as '?'.
                  {"r.device_name = 'Pump \\u{416}'", "ERR: device_name"},
                  {"r.password = string.rep('p', 12)", "ERR: password"},
                  {"r.eth.sock_id_str = string.rep('s', 47)", "ERR: sock_id_str"},
                  {"r.dhcp = 'maybe'", "ERR: 'maybe'"},
              });
  EXPECT_EQ(before, Bytes(L));
  RunTable(L, {
                  {"r.device_name = string.rep('n', 15) r.password = 'pw' r.eth.sock_id_str = string.rep('s', 46) "
                   "r.static_ip = '10.1.2.3' r.com[2].com_format = '230400,5,s,2' return r.static_ip",
                   "10.1.2.3"},
              });
  const std::vector<std::uint8_t> after = Bytes(L);
  EXPECT_EQ(0, after[36]);
  EXPECT_EQ('n', after[35]);
  EXPECT_EQ(0, after[222]);
  EXPECT_EQ(10, after[50]);
  EXPECT_EQ((std::vector<std::uint8_t>{12, 0, 4, 1}), std::vector<std::uint8_t>(after.begin() + 111, after.begin() + 115));
}

TEST_F(YplRecordsTest, RecordsMoveToAndFromTheDeviceWhole) {
  lua_State* L = Prepared();
  int lastCommand = -1;
  std::vector<std::uint8_t> sent;
  int answer = 0;
  const TDeviceRecordRequest request = [&](int command, std::uint8_t* reply, int replyLength, const std::uint8_t* params,
                                           int paramLength) {
    lastCommand = command;
    if (reply) {
      std::memset(reply, 0, replyLength);
      reply[49] = 1;
      reply[0] = 9;
    }
    sent.assign(params, params + paramLength);
    return answer;
  };
  struct Ctx {
    const TDeviceRecordRequest* request;
    int command;
    const TStructMapping* schema;
    bool write;
  };
  static Ctx ctx;
  auto call = [&](bool write, int command, const TStructMapping* schema, const char* code) {
    ctx = {&request, command, schema, write};
    lua_pushcfunction(L, [](lua_State* S) -> int {
      return ctx.write ? WriteDeviceRecord(S, *ctx.request, ctx.command, ctx.schema)
                       : ReadDeviceRecord(S, *ctx.request, ctx.command, ctx.schema);
    });
    lua_setglobal(L, "dev");
    return Eval(L, code);
  };
  EXPECT_EQ("yes 0", call(false, kYplConfigReadCommand, &YplConfigSchema, "cfg, rc = dev() return cfg.dhcp, rc"));
  EXPECT_EQ(5, lastCommand);
  EXPECT_EQ("0", call(true, kYplConfigReadCommand, &YplConfigSchema, "cfg.seq_num = 3 return dev(cfg)"));
  EXPECT_EQ(0x85, lastCommand);
  ASSERT_EQ(240u, sent.size());
  EXPECT_EQ(3, sent[0]);
  EXPECT_EQ(1, sent[49]);
  lastCommand = -1;
  EXPECT_NE(std::string::npos, call(true, kYplConfigReadCommand, &YplConfigSchema, "return dev(5)").find("par\xE2metro inv\xE1lido"));
  EXPECT_NE(std::string::npos, call(true, kYplConfigReadCommand, &YplConfigSchema, "return dev(cfg.eth)").find("par\xE2metro inv\xE1lido"));
  EXPECT_NE(std::string::npos, call(true, kYplConfigReadCommand, &YplConfigSchema, "return dev({})").find("n\xE3o possui"));
  EXPECT_EQ(-1, lastCommand);
  answer = 20410;
  EXPECT_EQ("nil 20410", call(false, kYplIdentReadCommand, &YplIdentSchema, "return dev()"));
  EXPECT_EQ(2, lastCommand);
}

}  // namespace ypl_records_test
