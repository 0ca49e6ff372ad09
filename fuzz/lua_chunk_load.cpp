// A chunk a script hands the program's loaders: load with the whole string
// and with a reader function's pieces of a size the input picks, and
// loadfile of a file that holds it. Each is loaded, never run, to a function
// or to nil and a message, never a host panic; one that begins with Lua's
// binary signature (a file's after a byte-order mark or a "#" line too) is
// refused, never loaded, and the string and the pieces give one answer.
#include "FuzzSupport.h"

#include "core/AppPaths.h"
#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "lua/ScriptChunks.h"
#include "lua/ScriptThread.h"

#include <string>

namespace {

struct THost {
  lua_State* L = nullptr;
  std::string file;
  THost() {
    if (GetAppPaths()->SetAppDataFolder(fuzz::FreshFolder("appdata").string() + "/") != 0) std::abort();
    TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
    if (!thread) std::abort();
    L = thread->FLuaState;
    file = (fuzz::FreshFolder("chunks") / "chunk.lua").string();
    const char* pieces = "function Pieces(s, n) local at = 1 return function() "
                         "local p = s:sub(at, at + n - 1) at = at + n if p ~= '' then return p end end end";
    if (LoadScriptText(L, pieces, pieces) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) std::abort();
  }
};

// The global `function` called with the chunk (and `more`); whether it gave
// a function, else nil and a text.
bool Loaded(lua_State* L, const char* function, const std::string& chunk, int more = -1) {
  lua_settop(L, 0);
  lua_getglobal(L, function);
  lua_pushlstring(L, chunk.data(), chunk.size());
  if (more >= 0) {
    lua_getglobal(L, "Pieces");
    lua_insert(L, -2);
    lua_pushinteger(L, more);
    FUZZ_CHECK(lua_pcall(L, 2, 1, 0) == LUA_OK);
  }
  FUZZ_CHECK(lua_pcall(L, 1, 2, 0) == LUA_OK);
  const bool loaded = lua_isfunction(L, 1);
  if (!loaded) FUZZ_CHECK(lua_isnil(L, 1) && lua_type(L, 2) == LUA_TSTRING);
  lua_settop(L, 0);
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static THost host;
  lua_State* L = host.L;
  fuzz::Reader in(data, size);
  const int piece = 1 + in.Byte() % 16;
  const std::string chunk = in.Rest();
  const bool whole = Loaded(L, "load", chunk);
  FUZZ_CHECK(Loaded(L, "load", chunk, piece) == whole);
  if (!chunk.empty() && chunk[0] == LUA_SIGNATURE[0]) FUZZ_CHECK(!whole);
  fuzz::WriteBytes(host.file, reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
  const bool fromFile = Loaded(L, "loadfile", host.file);
  if (HoldsPrecompiledChunk(chunk)) FUZZ_CHECK(!fromFile);
  return 0;
}
