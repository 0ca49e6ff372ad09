#pragma once
// The precompiled chunk Lua's own string.dump makes of a script's text, as a
// user would make one to hand a road that loads code.
#include "lua/LuaApi.h"

#include <string>

namespace orvtest {

// Empty when the text does not compile.
inline std::string PrecompiledChunkOf(const std::string& text) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string binary;
  if (luaL_loadbuffer(L, text.data(), text.size(), "=chunk") == LUA_OK) {
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    lua_pushvalue(L, -3);
    if (lua_pcall(L, 1, 1, 0) == LUA_OK) {
      size_t length = 0;
      const char* dumped = lua_tolstring(L, -1, &length);
      binary.assign(dumped, length);
    }
  }
  lua_close(L);
  return binary;
}

}  // namespace orvtest
