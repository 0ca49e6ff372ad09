#include "lua/LuaApi.h"
#include "lua/StructBinding.h"
#include "lua/StructFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace structfixture;

class StructBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    buf.fill(0xEE);  // canaries around the record
    std::memset(Record(), 0, 64);
  }
  void TearDown() override { lua_close(L); }
  std::uint8_t* Record() { return buf.data() + 16; }
  void Bind(bool copy = false) {
    PushStructObject(L, Record(), &kRecord, copy);
    lua_setglobal(L, "o");
  }
  std::string Eval(const std::string& code) {
    lua_settop(L, 0);
    if (luaL_loadstring(L, LuaChunk(code).c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
      std::string msg = lua_tostring(L, -1) ? LuaText(L, -1) : "?";
      lua_settop(L, 0);
      return "ERR: " + msg;
    }
    std::string out;
    for (int i = 1; i <= lua_gettop(L); ++i) {
      if (i > 1) out += " ";
      luaL_tolstring(L, i, nullptr);
      out += LuaText(L, -1);
      lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return out;
  }
  std::string Bytes(int offset, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", Record()[offset + i]);
      s += b;
    }
    return s;
  }
  // An expected error names its text only; Lua puts the script position first.
  static void ExpectResult(const std::string& expected, const std::string& got, const char* code) {
    if (expected.rfind("ERR: ", 0) == 0)
      EXPECT_NE(std::string::npos, got.find(expected.substr(5))) << code << " gave " << got;
    else
      EXPECT_EQ(expected, got) << code;
  }
  void ExpectCanaries() {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0xEE, buf[i]) << i;
    for (std::size_t i = 80; i < buf.size(); ++i) EXPECT_EQ(0xEE, buf[i]) << i;
  }
  lua_State* L;
  std::array<std::uint8_t, 96> buf;
};

TEST_F(StructBindingTest, ScalarReads) {
  const std::uint8_t init[] = {0xFF, 0xFF, 0x00, 0x80, 0x39, 0x30, 0x01, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(Record(), init, sizeof init);
  const float f = 1.5f;
  std::memcpy(Record() + 16, &f, 4);
  const std::uint8_t host[] = {4, 3, 2, 1, 10, 0, 0, 1, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(Record() + 36, host, sizeof host);
  std::memcpy(Record() + 50, "pump\0", 5);
  Record()[58] = 0;
  Record()[59] = 0xFF;
  Record()[60] = 7;
  Record()[62] = 'x';
  Record()[63] = 0;
  Bind();
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"return o.i8, o.u8, o.i16, o.u16, o.be16", "-1 255 -32768 12345 502"},
      {"return o.i32, o.u32, o.hx32, o.hxi8, o.hx", "-1 -1 0xFFFFFFFF 0xFFFFFFFF 0xFF"},
      {"return o.f, o.host, o.net, o.mac, o.name", "1.5 1.2.3.4 10.0.0.1 00-1A-2B-3C-4D-5E pump"},
      {"return o.mode, o.inner.a, o.pair[1].v, type(o.pair[2]), o.pair[0], o.pair[3]", "AUTO 7 120 table nil nil"},
      {"return o.arr[1], o.arr[2], o.arr[4], type(o.arr)", "112 117 nil table"},
      {"return o.be32", "ERR: Tipo de vari\xE1vel invalido para o atributo be32"},
      {"return o.nothing", "ERR: atributo n\xE3o encontrado"},
      {"return o.Name", "ERR: atributo n\xE3o encontrado"},
      {"return o[1]", "ERR: atributo n\xE3o encontrado"},
      {"return o.tail", "x"},
  };
  for (const Case& c : cases) ExpectResult(c.expected, Eval(c.code), c.code);
  Record()[58] = 9;
  EXPECT_EQ("", Eval("return o.mode")) << "a value without a name";
  Record()[59] = 0;
  EXPECT_EQ("0x0", Eval("return o.hx"));
  std::memset(Record() + 50, 'z', 12);  // no NUL within the span
  EXPECT_EQ("zzzzzzzz", Eval("return o.name"));
}

TEST_F(StructBindingTest, ScalarWrites) {
  Bind();
  struct Case {
    const char* code;
    int offset, size;
    const char* bytes;
  } cases[] = {
      {"o.u8 = 300", 1, 1, "2C"},
      {"o.u8 = -1", 1, 1, "FF"},
      {"o.i16 = 2.5", 2, 2, "00 00"},
      {"o.u16 = 'abc'", 4, 2, "00 00"},
      {"o.be16 = 4500", 6, 4, "11 94 00 00"},
      {"o.u32 = 0x1F", 12, 4, "1F 00 00 00"},
      {"o.i32 = '42'", 8, 4, "2A 00 00 00"},
      {"o.f = 2", 16, 4, "00 00 00 40"},
      {"o.f = '0.5'", 16, 4, "00 00 00 3F"},
      {"o.hx = '0x1F'", 59, 1, "1F"},
      {"o.i64 = -2", 20, 8, "FE FF FF FF FF FF FF FF"},
      {"o.be32 = 1", 20, 4, "00 00 00 01"},
      {"o.host = '10.0.0.1'", 36, 4, "01 00 00 0A"},
      {"o.net = '192.168.0.5'", 40, 4, "C0 A8 00 05"},
      {"o.name = 'abcdefg'", 50, 8, "61 62 63 64 65 66 67 00"},
      {"o.name = 12", 50, 3, "31 32 00"},
      {"o.mode = 'OFF'", 58, 1, "02"},
      {"o.mode = 1", 58, 1, "07"},
      {"o.inner.b = 9", 61, 1, "09"},
      {"o.pair[2].v = 65", 63, 1, "41"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ("", Eval(c.code)) << c.code;
    EXPECT_EQ(c.bytes, Bytes(c.offset, c.size)) << c.code;
  }
  EXPECT_EQ("44 255", Eval("o.u8 = 300 local a = o.u8 o.u8 = -1 return a, o.u8"));
  EXPECT_EQ("true", Eval("o.d = 0.1 return o.d == 0.1"));
  ExpectCanaries();
}

TEST_F(StructBindingTest, RefusedWritesStoreNothing) {
  Bind();
  std::memcpy(Record() + 36, "\x04\x03\x02\x01", 4);
  std::memcpy(Record() + 50, "keep\0", 5);
  const std::vector<std::uint8_t> before(Record(), Record() + 64);
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"o.host = '1.2.3'", "endere\xE7o IP inv\xE1lido"},
      {"o.host = '1.2.3.256'", "endere\xE7o IP inv\xE1lido"},
      {"o.net = 'a.b.c.d'", "endere\xE7o IP inv\xE1lido"},
      {"o.host = {}", "endere\xE7o IP inv\xE1lido"},
      {"o.name = 'abcdefgh'", "texto excede o tamanho do campo name"},
      {"o.name = {}", "Tipo de vari\xE1vel invalido para o atributo name"},
      {"o.mac = '00-00-00-00-00-00'", "Tipo de vari\xE1vel inv\xE1lido para o atributo mac"},
      {"o.mode = nil", "Constante texto n\xE3o definida para o atributo"},
      {"o.mode = {}", "Constante texto n\xE3o definida para o atributo"},
      {"o.mode = 'OTHER'", "Constante texto 'OTHER' inv\xE1lida"},
      {"o.mode = 'off'", "Constante texto 'off' inv\xE1lida"},
      {"o.nothing = 1", "atributo n\xE3o encontrado"},
  };
  for (const Case& c : cases) {
    const std::string got = Eval(c.code);
    EXPECT_NE(std::string::npos, got.find(c.error)) << c.code << " gave " << got;
  }
  EXPECT_EQ(before, std::vector<std::uint8_t>(Record(), Record() + 64));
  ExpectCanaries();
}

TEST_F(StructBindingTest, ObjectsOwnershipAndRecords) {
  Bind(true);
  EXPECT_EQ("", Eval("o.inner.a = 5 o.u8 = 3"));
  EXPECT_EQ(0, Record()[60]) << "a copied object leaves the caller's record alone";
  lua_getglobal(L, "o");
  const std::uint8_t* copy = GetStructRecord(L);
  lua_pop(L, 1);
  EXPECT_EQ(5, copy[60]);
  EXPECT_EQ(3, copy[1]);
  // A nested object keeps the copy alive after its owner is gone.
  EXPECT_EQ("5", Eval("inner = o.inner o = nil collectgarbage() collectgarbage() return inner.a"));
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      // Upvalues a script replaced through the debug library are not trusted.
      {"debug.setupvalue(getmetatable(inner).__index, 2, 5) return inner.a", "5"},
      {"debug.setupvalue(getmetatable(inner).__newindex, 1, 5) inner.a = 1",
       "ERR: objeto n\xE3o possui estrutura associada"},
      {"o2 = inner o2._obj_ = 1 return o2.a", "ERR: objeto n\xE3o possui estrutura associada"},
      {"local t = {_obj_ = io.stdout} return getmetatable(inner).__index(t, 'a')",
       "ERR: objeto n\xE3o possui estrutura associada"},
  };
  for (const Case& c : cases) ExpectResult(c.expected, Eval(c.code), c.code);
  lua_pushinteger(L, 1);
  EXPECT_EQ(LUA_ERRRUN, lua_pcall(L, 0, 0, 0)) << "a number is no callable, sanity";
  lua_settop(L, 0);
  // GetStructRecord's errors, in protected calls.
  auto record = [](lua_State* S) -> int {
    GetStructRecord(S);
    return 0;
  };
  for (const char* setup : {"return 5", "return {}"}) {
    luaL_dostring(L, setup);
    lua_pushcfunction(L, record);
    lua_insert(L, -2);
    ASSERT_EQ(LUA_ERRRUN, lua_pcall(L, 1, 0, 0));
    EXPECT_TRUE(LuaText(L, -1).find(setup[7] == '5' ? "par\xE2metro inv\xE1lido" : "objeto n\xE3o possui") !=
                std::string::npos)
        << lua_tostring(L, -1);
    lua_settop(L, 0);
  }
  EXPECT_EQ("nil", Eval("return getmetatable(inner).__tostring"));
}

// Runs `body` with the table `t` (given as Lua code) at the top in a protected call.
struct ArrayCase {
  const char* table;
  std::uint16_t type;
  std::uint16_t capacity;
  std::uint16_t count;
  std::vector<std::uint8_t> bytes;
};

TEST_F(StructBindingTest, ValueArrays) {
  const std::uint8_t src[] = {0xFF, 0x00, 0x7F};
  PushValueArray(L, src, sfUInt8, 3);
  lua_setglobal(L, "a");
  PushValueArray(L, src, sfInt8, 3);
  lua_setglobal(L, "b");
  const std::uint8_t bits[] = {0x05, 0x02};
  PushValueArray(L, bits, sfBits, 10);
  lua_setglobal(L, "c");
  EXPECT_EQ("255 0 127 -1 0 127", Eval("return a[1], a[2], a[3], b[1], b[2], b[3]"));
  EXPECT_EQ("1 0 1 0 0 0 0 0 0 1 nil", Eval("local r = {} for i = 1, 11 do r[i] = tostring(c[i]) end return table.concat(r, ' ')"));

  const ArrayCase cases[] = {
      {"{1, 2, '3', 4}", sfUInt8, 255, 4, {1, 2, 3, 4}},
      {"{1, 2, 'x', 4}", sfUInt8, 255, 2, {1, 2}},
      {"{300, -1}", sfUInt8, 255, 2, {0x2C, 0xFF}},
      {"{1, 2, 3}", sfUInt16, 4, 4, {1, 0, 2, 0}},
      {"{1, 2, 3}", sfUInt16, 5, 4, {1, 0, 2, 0}},
      {"{1,1,1,1,1,1,1,1,1,1,1}", sfBits, 1, 8, {0xFF}},
      {"{1, 0, 1}", sfBits, 1, 3, {0x05}},
      {"{}", sfUInt8, 255, 0, {}},
      {"{}", sfText, 255, 0, {}},
      {"{'x'}", sfText, 255, 0, {}},
  };
  for (const ArrayCase& c : cases) {
    std::array<std::uint8_t, 16> dest;
    dest.fill(0xAA);
    luaL_dostring(L, (std::string("return ") + c.table).c_str());
    std::uint16_t count = c.capacity;
    EXPECT_EQ(0, ReadValueArray(L, dest.data(), c.type, &count));
    EXPECT_EQ(1, lua_gettop(L)) << "the stack is left as found";
    lua_settop(L, 0);
    EXPECT_EQ(c.count, count) << c.table;
    EXPECT_EQ(c.bytes, std::vector<std::uint8_t>(dest.begin(), dest.begin() + c.bytes.size())) << c.table;
    EXPECT_EQ(0xAA, dest[c.bytes.size()]) << c.table << ": nothing past what was written";
  }
}

TEST_F(StructBindingTest, ValueArrayErrorsAndLargeBitBuffers) {
  auto read = [](lua_State* S) -> int {
    std::uint8_t dest[16];
    std::uint16_t count = static_cast<std::uint16_t>(lua_tointeger(S, 2));
    lua_settop(S, 1);
    ReadValueArray(S, dest, static_cast<std::uint16_t>(lua_tointeger(S, lua_upvalueindex(1))), &count);
    return 0;
  };
  struct Case {
    const char* table;
    std::uint16_t type;
    const char* error;
  } cases[] = {
      {"5", sfUInt8, "par\xE2metro 'buffer' inv\xE1lido"},
      {"{1}", sfText, "sem suporte para leitura de vetor do tipo especificado"},
      {"{1}", sfStruct, "sem suporte para leitura de vetor do tipo especificado"},
  };
  for (const Case& c : cases) {
    lua_pushinteger(L, c.type);
    lua_pushcclosure(L, read, 1);
    luaL_dostring(L, (std::string("return ") + c.table).c_str());
    lua_pushinteger(L, 16);
    ASSERT_EQ(LUA_ERRRUN, lua_pcall(L, 2, 0, 0)) << c.table;
    EXPECT_NE(std::string::npos, LuaText(L, -1).find(c.error)) << lua_tostring(L, -1);
    lua_settop(L, 0);
  }
  auto create = [](lua_State* S) -> int {
    std::uint8_t data[8] = {};
    PushValueArray(S, data, static_cast<std::uint16_t>(lua_tointeger(S, 1)), 2);
    return 1;
  };
  for (int type : {int(sfText), int(sfStruct), int(sfUInt8 | sfHex), 99}) {
    lua_pushcfunction(L, create);
    lua_pushinteger(L, type);
    ASSERT_EQ(LUA_ERRRUN, lua_pcall(L, 1, 1, 0)) << type;
    EXPECT_NE(std::string::npos,
              LuaText(L, -1).find("sem suporte para cria\xE7\xE3o de vetor do tipo especificado"));
    lua_settop(L, 0);
  }
  // 8192 bytes are 65536 bits: the count stops at 65535, nothing runs past.
  std::vector<std::uint8_t> big(8192 + 1, 0xAA);
  luaL_dostring(L, "local t = {} for i = 1, 70000 do t[i] = 1 end return t");
  std::uint16_t count = 8192;
  ReadValueArray(L, big.data(), sfBits, &count);
  lua_settop(L, 0);
  EXPECT_EQ(65535, count);
  EXPECT_EQ(0xAA, big[8192]);
  EXPECT_EQ(0xFF, big[8190]);
}

TEST(SplitFieldsTest, Parts) {
  struct Case {
    const char* text;
    int n;
    int result;
    std::vector<std::string> parts;
  } cases[] = {
      {"9600,8,n,1", 4, 0, {"9600", "8", "n", "1"}},
      {"a,b,c", 2, 0, {"a", "b,c"}},
      {"a,b,c", 1, 0, {"a,b,c"}},
      {"", 1, 0, {""}},
  };
  for (const Case& c : cases) {
    AnsiString parts[4];
    EXPECT_EQ(c.result, SplitFields(c.text, ',', c.n, parts)) << c.text;
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(c.parts[static_cast<std::size_t>(i)], parts[i]) << c.text;
  }
  AnsiString parts[4];
  EXPECT_EQ(-1, SplitFields("9600,8", ',', 4, parts));
  EXPECT_EQ("Formato inv\xE1lido para obter 4 par\xE2metros da string 9600,8", parts[0]);
}

TEST(CodeNamesTest, Lookups) {
  AnsiString name;
  LookupCodeName(nullptr, 0, 1, name, 0, nullptr);
  EXPECT_EQ("", name);
  LookupCodeName(nullptr, 0, 1, name, sizeof kCodes / sizeof kCodes[0], kCodes);
  EXPECT_EQ("AUTO", name);
  LookupCodeName(nullptr, 5, 1, name, sizeof kCodes / sizeof kCodes[0], kCodes);
  EXPECT_EQ("", name);
}

}  // namespace
