#include "lua/ScriptDebugLib.h"

#include "core/MessageTexts.h"
#include "lua/LuaApi.h"

#include <string>

namespace {

// debug.sethook, which would take away the hook that stops the script.
constexpr MessageId kHookKept = 42340;
// A call that would read or replace one of the program's own values.
constexpr MessageId kProgramsOwnValue = 42341;

[[noreturn]] void Refuse(lua_State* L, MessageId message, const char* name) {
  RaiseLuaError(L, MessageTextWith(message, {AnsiString("debug.") + name}));
}

// Lua's own, for the calls ours leave to it.
enum TOriginal { kGetupvalue, kSetupvalue, kUpvalueid, kSetmetatable, kOriginals };
TLuaOwnFunction gOriginals[kOriginals];

int Original(lua_State* L, TOriginal which) { return gOriginals[which].Call(L); }

// The upvalues of a function of the program's (a C function) are its state:
// a script sees none, as of a function that has none.
int Getupvalue(lua_State* L) {
  luaL_checkinteger(L, 2);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  return lua_iscfunction(L, 1) ? 0 : Original(L, kGetupvalue);
}

int Setupvalue(lua_State* L) {
  luaL_checkany(L, 3);
  luaL_checkinteger(L, 2);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  return lua_iscfunction(L, 1) ? 0 : Original(L, kSetupvalue);
}

int Upvalueid(lua_State* L) {
  luaL_checkinteger(L, 2);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  if (lua_iscfunction(L, 1)) return luaL_argerror(L, 2, "invalid upvalue index");
  return Original(L, kUpvalueid);
}

// Every userdata a script holds is one of the program's (a file, a record,
// a client), and its metatable says what its bytes are.
int Setmetatable(lua_State* L) {
  const int type = lua_type(L, 1);
  if (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA) Refuse(L, kProgramsOwnValue, "setmetatable");
  return Original(L, kSetmetatable);
}

int Sethook(lua_State* L) { Refuse(L, kHookKept, "sethook"); }
int Getregistry(lua_State* L) { Refuse(L, kProgramsOwnValue, "getregistry"); }
int Setuservalue(lua_State* L) { Refuse(L, kProgramsOwnValue, "setuservalue"); }

struct TDebugFunction {
  const char* Name;
  lua_CFunction Function;  // null: Lua's own, which looks at the script's state alone
  int Original;            // where Lua's own is kept for ours, or -1
};

const TDebugFunction kDebugFunctions[] = {
    {"debug", nullptr, -1},
    {"gethook", nullptr, -1},
    {"getinfo", nullptr, -1},
    {"getlocal", nullptr, -1},
    {"getmetatable", nullptr, -1},
    {"getuservalue", nullptr, -1},
    // A slot of a function of the program's at work that a script replaced
    // is met by Lua's own checks ("attempt to index a string value").
    {"setlocal", nullptr, -1},
    {"traceback", nullptr, -1},
    // Lua's own refuses a C function.
    {"upvaluejoin", nullptr, -1},
    {"getupvalue", &LuaGuard<Getupvalue>, kGetupvalue},
    {"setupvalue", &LuaGuard<Setupvalue>, kSetupvalue},
    {"upvalueid", &LuaGuard<Upvalueid>, kUpvalueid},
    {"setmetatable", &LuaGuard<Setmetatable>, kSetmetatable},
    {"sethook", &LuaGuard<Sethook>, -1},
    {"getregistry", &LuaGuard<Getregistry>, -1},
    {"setuservalue", &LuaGuard<Setuservalue>, -1},
};

}  // namespace

void InstallScriptDebugFunctions(lua_State* L) {
  if (lua_getglobal(L, "debug") != LUA_TTABLE) {
    lua_pop(L, 1);
    return;
  }
  for (const TDebugFunction& f : kDebugFunctions) {
    if (!f.Function) continue;
    ReplaceLibraryFunction(L, -1, f.Name, f.Function, f.Original >= 0 ? &gOriginals[f.Original] : nullptr);
  }
  lua_pop(L, 1);
}

std::vector<TScriptFunction> ScriptDebugFunctions() {
  std::vector<TScriptFunction> rows;
  for (const TDebugFunction& f : kDebugFunctions) rows.push_back({std::string("debug.") + f.Name, TScriptReach::Nothing});
  return rows;
}
