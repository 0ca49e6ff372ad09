#include "lua/ScriptDebugLib.h"

#include "core/MessageTexts.h"
#include "lua/LuaApi.h"
#include "lua/ScriptChunks.h"

#include <cstdio>
#include <cstring>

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
enum TOriginal { kGetupvalue, kSetupvalue, kUpvalueid, kSetmetatable, kGetlocal, kSetlocal, kGetinfo, kOriginals };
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

// The frame a call names by its level (after a thread, when one is given,
// as Lua's own takes it): whether it is one of a function of the program's.
// A C function's slots are its own working values (a client's state, an
// object half made); a script that read one held what no function gives it,
// and one it replaced was taken by the program as its own.
bool ProgramsFrame(lua_State* L) {
  const int arg = lua_isthread(L, 1) ? 1 : 0;
  lua_State* frames = arg ? lua_tothread(L, 1) : L;
  // A level as Lua's own reads it: a number, or a text of one.
  int isLevel = 0;
  const lua_Integer level = lua_isfunction(L, arg + 1) ? 0 : lua_tointegerx(L, arg + 1, &isLevel);
  lua_Debug ar;
  if (!isLevel || !lua_getstack(frames, static_cast<int>(level), &ar)) return false;
  return lua_getinfo(frames, "S", &ar) != 0 && std::strcmp(ar.what, "C") == 0;
}

// A frame of the program's shows no locals, as one that has none: nil.
int Getlocal(lua_State* L) {
  if (!ProgramsFrame(L)) return Original(L, kGetlocal);
  lua_pushnil(L);
  return 1;
}

int Setlocal(lua_State* L) {
  if (!ProgramsFrame(L)) return Original(L, kSetlocal);
  lua_pushnil(L);
  return 1;
}

// What a frame of the program's is stays to be seen (its name, that it is
// C), but not the function itself: one no table gives a script, such as a
// finalizer or a step of the program's own, would be called with what the
// script chose.
int Getinfo(lua_State* L) {
  const bool programs = ProgramsFrame(L);
  const int results = Original(L, kGetinfo);
  if (programs && results == 1 && lua_istable(L, -1)) {
    lua_pushnil(L);
    lua_setfield(L, -2, "func");
  }
  return results;
}

// Lua's own debug.debug loads each line it reads as it comes.
int DebugPrompt(lua_State* L) {
  for (;;) {
    char line[250];
    std::fputs("lua_debug> ", stderr);
    std::fflush(stderr);
    if (!std::fgets(line, sizeof line, stdin) || std::strcmp(line, "cont\n") == 0) return 0;
    if (LoadScriptText(L, line, std::strlen(line), "=(debug command)") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)");
      std::fflush(stderr);
    }
    lua_settop(L, 0);
  }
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
    {"gethook", nullptr, -1},
    {"getmetatable", nullptr, -1},
    {"getuservalue", nullptr, -1},
    {"traceback", nullptr, -1},
    // Lua's own refuses a C function.
    {"upvaluejoin", nullptr, -1},
    {"getupvalue", &LuaGuard<Getupvalue>, kGetupvalue},
    {"setupvalue", &LuaGuard<Setupvalue>, kSetupvalue},
    {"upvalueid", &LuaGuard<Upvalueid>, kUpvalueid},
    {"setmetatable", &LuaGuard<Setmetatable>, kSetmetatable},
    {"getlocal", &LuaGuard<Getlocal>, kGetlocal},
    {"setlocal", &LuaGuard<Setlocal>, kSetlocal},
    {"getinfo", &LuaGuard<Getinfo>, kGetinfo},
    {"debug", &LuaGuard<DebugPrompt>, -1},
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
