#include "lua/ScriptReach.h"

#include "core/HeadlessEcho.h"
#include "core/WriteFailures.h"
#include "lua/LuaApi.h"
#include "sys/OpenFilesReserve.h"

#include <cerrno>
#include <set>

#include "lua/LuaDateTime.h"
#include "lua/LuaHost.h"
#include "lua/LuaHostApi.h"
#include "lua/LuaRtwServices.h"
#include "lua/ScriptDebugLib.h"
#include "lua/ScriptPaths.h"
#include "lua/StructBinding.h"

namespace {

constexpr TScriptReach kNothing = TScriptReach::Nothing;

// Lua's own libraries as this host leaves them to a script: what the host
// puts in the place of a function is that table's row, not this one's.
const TScriptFunction kLuaLibrary[] = {
    {"assert", kNothing},
    {"collectgarbage", kNothing},
    {"error", kNothing},
    {"getmetatable", kNothing},
    {"ipairs", kNothing},
    // What a function hands back is named by its call: the iterator over
    // the table it was given.
    {"ipairs()", kNothing},
    // A chunk from a string or a function the script gives: no file.
    {"load", kNothing},
    {"next", kNothing},
    {"pairs", kNothing},
    {"pcall", kNothing},
    {"rawequal", kNothing},
    {"rawget", kNothing},
    {"rawlen", kNothing},
    {"rawset", kNothing},
    {"select", kNothing},
    {"setmetatable", kNothing},
    {"tonumber", kNothing},
    {"tostring", kNothing},
    {"type", kNothing},
    {"xpcall", kNothing},
    {"coroutine.*", kNothing},
    {"math.*", kNothing},
    {"string.*", kNothing},
    {"table.*", kNothing},
    {"utf8.*", kNothing},
    // The files already open: the standard ones and the default input and
    // output, whose files the openers gave.
    {"io.close", kNothing},
    {"io.flush", kNothing},
    {"io.read", kNothing},
    {"io.type", kNothing},
    {"io.write", kNothing},
    {"file:*", kNothing},
    // A file handle closed by the collector, and its text.
    {"file:__gc", kNothing},
    {"file:__tostring", kNothing},
    {"os.clock", kNothing},
    {"os.date", kNothing},
    {"os.difftime", kNothing},
    {"os.getenv", kNothing},
    {"os.setlocale", kNothing},
    {"os.time", kNothing},
    // This Lua is built without dynamic libraries: it loads none and opens
    // no file for one.
    {"package.loadlib", kNothing},
    {"package.searchers.1", kNothing},
};

// The host's tables that are not one registrar's own.
const TScriptFunction kHostTables[] = {
    {"globals.codeToString", kNothing},
    {"globals.int32ToFloat", kNothing},
    {"globals.msDelay", kNothing},
    {"globals.clearOutput", TScriptReach::Program},
    {"globals.playSound", TScriptReach::Program},
    {"globals.stopSound", TScriptReach::Program},
    {"os.execute", TScriptReach::Programs},
    {"io.popen", TScriptReach::Programs},
    // The window's user panels, where the window registers them.
    {"openUserPanel", TScriptReach::Program},
    {"getUserPanelStatus", TScriptReach::Program},
    {"closeUserPanel", TScriptReach::Program},
};

}  // namespace

std::vector<TScriptFunction> ScriptFunctions() {
  std::vector<TScriptFunction> rows(std::begin(kLuaLibrary), std::end(kLuaLibrary));
  rows.insert(rows.end(), std::begin(kHostTables), std::end(kHostTables));
  for (auto&& table : {ScriptPathFunctions(), ScriptDebugFunctions(), HostGlobalFunctions(), HostFunctionTableFunctions(),
                       RtwServicesFunctions(), DateTimeFunctions(), StructObjectFunctions()})
    rows.insert(rows.end(), table.begin(), table.end());
  return rows;
}

bool ScriptDescriptorsLeft(int count) { return RoomBeyondReserve(count); }

bool IsDescriptorShortage(int error) { return error == kNoDescriptorLeftError || error == EMFILE || error == ENFILE; }

AnsiString ScriptDescriptorText(int error, const std::string& road) {
  if (error == ENFILE) return OsErrorText(ENFILE);
  return NoDescriptorText(Utf8ToAnsi(road));
}

int PushDescriptorFailure(lua_State* L, const char* named, int error, const std::string& road) {
  lua_pushnil(L);
  if (named) lua_pushfstring(L, "%s: ", named);
  PushLuaText(L, ScriptDescriptorText(error, road));
  if (named) lua_concat(L, 2);
  lua_pushinteger(L, error == ENFILE ? ENFILE : EMFILE);
  return 3;
}

void SayScriptDescriptorRefusal(lua_State* L, int error, const std::string& road) {
  // A script that opens in a loop would say it on every turn: once a run is
  // what tells, the run's state standing for it.
  thread_local const void* run = nullptr;
  thread_local std::set<std::string> said;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  const void* state = lua_topointer(L, -1);
  lua_pop(L, 1);
  if (state != run) {
    run = state;
    said.clear();
  }
  if (said.insert(road).second) WriteStderrLine(ScriptDescriptorText(error, road));
}
