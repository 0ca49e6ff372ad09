// Field names and values that scripts give to a structure object, and tables
// read into value arrays: whatever they are, no byte outside the record (or
// past the buffer's capacity) may change.
#include "FuzzSupport.h"

#include "../tests/lua/StructFixture.h"
#include "lua/LuaApi.h"
#include "lua/StructBinding.h"

#include <array>
#include <cstring>

namespace {

// Runs inside lua_pcall, so an error raised for a bad key or value ends that one access and not
// the process. Two arguments make a read, three a write, even when the third is nil.
int Access(lua_State* L) {
  // 1: object, 2: key, 3: value or none (a read)
  if (lua_gettop(L) == 2) {
    lua_gettable(L, 1);
    return 1;
  }
  lua_settable(L, 1);
  return 0;
}

// The destination travels as an upvalue, which leaves the arguments as table, type and count. Type
// and count are taken before the stack is cut back to the table alone.
int ReadArray(lua_State* L) {
  auto* dest = static_cast<std::uint8_t*>(lua_touserdata(L, lua_upvalueindex(1)));
  const auto type = static_cast<std::uint16_t>(lua_tointeger(L, 2));
  auto count = static_cast<std::uint16_t>(lua_tointeger(L, 3));
  lua_settop(L, 1);
  ReadValueArray(L, dest, type, &count);
  FUZZ_CHECK(count <= (type == sfBits ? 65535u : 32u));
  return 0;
}

void PushValue(lua_State* L, fuzz::Reader& in) {
  switch (in.Byte() % 5) {
    case 0: lua_pushinteger(L, static_cast<lua_Integer>(static_cast<std::int32_t>(in.U32()))); break;
    case 1: {
      const std::uint32_t bits = in.U32();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      lua_pushnumber(L, f);
      break;
    }
    case 2: lua_pushnil(L); break;
    case 3: lua_newtable(L); break;
    default: {
      const std::string s = in.Bytes(in.Byte() % 40);
      lua_pushlstring(L, s.data(), s.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  fuzz::Reader in(data, size);
  // 32 guard bytes, 64 for the record, 32 guard bytes.
  std::array<std::uint8_t, 64 + 2 * 32> buf;
  buf.fill(0xEE);
  std::uint8_t* record = buf.data() + 32;
  // A short input gives fewer than 64 bytes; the rest of the record keeps the 0xEE fill.
  const std::string init = in.Bytes(64);
  std::memcpy(record, init.data(), init.size());
  const std::array<std::uint8_t, 64 + 2 * 32> before = buf;

  lua_State* L = luaL_newstate();
  PushStructObject(L, record, &structfixture::kRecord, false);
  const int object = lua_gettop(L);
  while (in.Left() > 0) {
    const std::uint8_t op = in.Byte();
    if (op % 4 == 3) {
      // A value array into a 32-byte window of the buffer.
      lua_pushlightuserdata(L, record);
      lua_pushcclosure(L, &ReadArray, 1);
      lua_createtable(L, 8, 0);
      // Up to 39 elements, more than the largest count of 32 asked for below; a nil among them
      // leaves a hole.
      for (int i = 1, n = in.Byte() % 40; i <= n; ++i) {
        PushValue(L, in);
        lua_rawseti(L, -2, i);
      }
      lua_pushinteger(L, in.Byte() % 18);
      lua_pushinteger(L, in.Byte() % 33);
      lua_pcall(L, 3, 0, 0);
    } else {
      const std::string key = in.Bytes(in.Byte() % 12);
      lua_pushcfunction(L, &Access);
      lua_pushvalue(L, object);
      lua_pushlstring(L, key.data(), key.size());
      // Remainder 3 went to the array branch, so 5 writes while 4 and 6 read.
      const bool write = op % 2 == 1;
      if (write) PushValue(L, in);
      lua_pcall(L, write ? 3 : 2, write ? 0 : 1, 0);
    }
    // Drops a result or error message, so the object stays on top at its index.
    lua_settop(L, object);
  }
  lua_close(L);
  // Only the guards, bytes 0 to 31 and 96 to 127, must match; the record between them may change.
  FUZZ_CHECK(std::memcmp(buf.data(), before.data(), 32) == 0);
  FUZZ_CHECK(std::memcmp(buf.data() + 96, before.data() + 96, 32) == 0);
  return 0;
}
