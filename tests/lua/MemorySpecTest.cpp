// Data operands and memory specifications as scripts write them.
#include "lua/LuaTestSupport.h"

#include "lua/MemorySpec.h"

#include <vector>

namespace memory_spec_test {

using luatest::LuaHostFixture;

class MemorySpecTest : public LuaHostFixture {};

int CallOperand(lua_State* L, const char* text, std::uint32_t& area, std::int32_t& address, std::int32_t& count,
                std::string& error) {
  struct Args {
    const char* text;
    std::uint32_t* area;
    std::int32_t* address;
    std::int32_t* count;
    int result;
  } args{text, &area, &address, &count, -99};
  lua_pushcfunction(L, [](lua_State* S) -> int {
    auto* a = static_cast<Args*>(lua_touserdata(S, 1));
    a->result = ParseDataOperand(S, a->text, *a->area, *a->address, *a->count);
    return 0;
  });
  lua_pushlightuserdata(L, &args);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    error = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  return args.result;
}

TEST_F(MemorySpecTest, DataOperands) {
  lua_State* L = Prepared();
  struct C {
    const char* text;
    int result;
    std::uint32_t area;
    std::int32_t address, count;
    const char* error;
  };
  const C cases[] = {
      {"mw100:10", 0, 13, 100, 10, ""},
      {"MW100", 0, 13, 100, 0, ""},
      {"mdr-4", 0, 113, -4, 0, ""},
      {"IWU0", 0, 46, 0, 0, ""},
      {"MW100:1234567890", 0, 13, 100, 1234567890, ""},
      {"MW100:0", 20006, 13, 100, 0, ""},
      {"MW100:x", 20006, 13, 100, 0, ""},
      {"MW524287", 20006, 13, -7, 0, ""},
      {"MW", 20006, 0, -7, -7, ""},
      {"", 20006, 0, -7, -7, ""},
      {"100", -99, 0, -7, -7, "''"},
      {"XY5", -99, 0, -7, -7, "'XY'"},
  };
  for (const C& c : cases) {
    std::uint32_t area = 0;
    std::int32_t address = -7, count = -7;
    std::string error;
    EXPECT_EQ(c.result, CallOperand(L, c.text, area, address, count, error)) << c.text;
    EXPECT_EQ(c.area, area) << c.text;
    EXPECT_EQ(c.address, address) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(c.count, count) << c.text;
    }
    if (*c.error) EXPECT_NE(std::string::npos, error.find(c.error)) << c.text << ": " << error;
    else EXPECT_EQ("", error) << c.text;
  }
}

TEST(MemorySpec, EntriesAndTheirLimits) {
  struct C {
    const char* text;
    bool isVirtual;
    int result;
    std::vector<std::uint8_t> bytes;
  };
  const C cases[] = {
      {"1F00:4,2000:16", false, 0, {0x00, 0x1F, 0, 0, 4, 0x00, 0x20, 0, 0, 16}},
      {"1F00:4,2000:16", true, 0, {0x00, 0x1F, 4, 0x00, 0x20, 16}},
      {"1f00:4", false, 0, {0x00, 0x1F, 0, 0, 4}},
      {"0x20000000:16", false, 0, {0, 0, 0, 0x20, 16}},
      {" zz:1", true, 0, {0, 0, 1}},
      {"1F00:4,", false, -1, {0x00, 0x1F, 0, 0, 4}},
      {"1F00:0", false, 20006, {}},
      {"1F00:249", false, 20006, {}},
      {"1F00:-1", false, 20006, {}},
      {"1F00:4,2000:300", false, 20006, {0x00, 0x1F, 0, 0, 4}},
      {"", false, -1, {}},
      {"", true, -1, {}},
  };
  for (const C& c : cases) {
    std::uint8_t buffer[248] = {};
    int bytes = -1;
    const int r = c.isVirtual ? ParseVirtualMemorySpec(c.text, buffer, sizeof buffer, bytes)
                              : ParseMemorySpec(c.text, buffer, sizeof buffer, bytes);
    EXPECT_EQ(c.result, r) << c.text;
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + bytes), c.bytes) << c.text;
  }
}

TEST(MemorySpec, TextsNamingMoreEntriesThanTheBufferHoldsStopAtIt) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += (i ? "," : "") + std::to_string(i) + ":1";
  std::uint8_t buffer[248 + 8];
  std::memset(buffer, 0xEE, sizeof buffer);
  int bytes = 0;
  EXPECT_EQ(20006, ParseMemorySpec(text, buffer, 248, bytes));
  EXPECT_EQ(245, bytes);  // 49 whole entries
  for (int i = 248; i < 256; ++i) EXPECT_EQ(0xEE, buffer[i]);
  std::string many;
  for (int i = 0; i < 90; ++i) many += (i ? "," : "") + std::to_string(i) + ":2";
  EXPECT_EQ(20006, ParseVirtualMemorySpec(many, buffer, 248, bytes));
  EXPECT_EQ(246, bytes);
  for (int i = 248; i < 256; ++i) EXPECT_EQ(0xEE, buffer[i]);
}

}  // namespace memory_spec_test
