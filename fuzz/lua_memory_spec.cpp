// Data operands and memory specifications as scripts write them: whatever the
// text, the parsers write only inside the buffer they are given and report
// how much of it they filled.
#include "FuzzSupport.h"

#include "lua/LuaApi.h"
#include "lua/MemorySpec.h"

#include <array>
#include <cstring>

namespace {

struct OperandCall {
  const std::string* text;
  int result;
};

int Operand(lua_State* L) {
  auto* call = static_cast<OperandCall*>(lua_touserdata(L, 1));
  std::uint32_t area = 0;
  std::int32_t address = 0, count = 0;
  call->result = ParseDataOperand(L, *call->text, area, address, count);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const int capacity = in.Byte() % 249;
  const std::string text = in.Bytes(in.Left());

  std::array<std::uint8_t, 248 + 16> buf;
  for (int kind = 0; kind < 2; ++kind) {
    buf.fill(0xEE);
    int bytes = -1;
    const int r = kind == 0 ? ParseMemorySpec(text, buf.data(), capacity, bytes)
                            : ParseVirtualMemorySpec(text, buf.data(), capacity, bytes);
    FUZZ_CHECK(r == 0 || r == -1 || r == 20006);
    FUZZ_CHECK(bytes >= 0 && bytes <= capacity && bytes % (kind == 0 ? 5 : 3) == 0);
    for (std::size_t i = static_cast<std::size_t>(bytes); i < buf.size(); ++i) FUZZ_CHECK(buf[i] == 0xEE);
  }

  lua_State* L = luaL_newstate();
  OperandCall call{&text, -99};
  lua_pushcfunction(L, &Operand);
  lua_pushlightuserdata(L, &call);
  if (lua_pcall(L, 1, 0, 0) == LUA_OK) FUZZ_CHECK(call.result == 0 || call.result == 20006);
  lua_close(L);
  return 0;
}
