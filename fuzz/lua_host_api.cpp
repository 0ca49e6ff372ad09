// What a script hands the host's own functions: the `orv` table, `globals`
// and the DateTime class of a script state as the host prepares it, each
// called with whatever values the input makes. A call ends in its results or
// in a script error, never in a host exception (a "LUA Panic"); on success it
// gives the number of results scripts were written for; a time text that
// reads gives halves whose IEC TIME parts add up to it again.
#include "FuzzSupport.h"

#include "core/AppPaths.h"
#include "lua/LuaApi.h"
#include "lua/LuaGlobalsLib.h"
#include "lua/LuaHost.h"
#include "lua/LuaHostApi.h"
#include "lua/ScriptThread.h"

#include <cstring>
#include <string>

namespace {

struct THostCall {
  const char* table;  // null: a global
  const char* name;
  int results;
};

// Everything a script may call without waiting for a person, the clock or a
// device (message boxes, dialogs, delays and the server link are left out).
const THostCall kCalls[] = {
    {"orv", "fireCommand", 1},
    {"orv", "fireCommandString", 1},
    {"orv", "fireCommandStringInt", 1},
    {"orv", "fireCommandInt", 1},
    {"orv", "postMessage", 0},
    {"orv", "sendMessage", 1},
    {"orv", "getProjectName", 1},
    {"orv", "getProjectFileName", 1},
    {"orv", "getDeviceCommAddr", 1},
    {"orv", "getVendorIdFromName", 1},
    {"orv", "getFirmwareIdFromName", 1},
    {"orv", "getDeviceIdFromName", 1},
    {"orv", "getIECSysTime", 2},
    {"orv", "decodeToIEC_Time", 7},
    {"orv", "decodeToIEC_DateTime", 8},
    {"orv", "getCommResourceType", 4},
    {"orv", "getCommMainSerialParms", 3},
    {"orv", "getCommMainEthernetParms", 5},
    {"orv", "getCommServerParms", 4},
    {"orv", "getEnvBinDirectory", 1},
    {"orv", "getEnvAppDirectory", 1},
    {"orv", "getEnvUserDirectory", 1},
    {"globals", "codeToString", 1},
    {"globals", "int32ToFloat", 1},
    {nullptr, "DateTime", 1},
};
constexpr int kCallCount = sizeof kCalls / sizeof kCalls[0];
// After the calls: a DateTime made of the first value, then one of its
// operations with the second.
const char* const kDateOperations[] = {"GetValue", "GetFormatString", "__tostring", "__add",
                                       "__sub",    "__eq",            "__lt",       "__le"};
constexpr int kDateOperationCount = sizeof kDateOperations / sizeof kDateOperations[0];

struct THost {
  lua_State* L = nullptr;
  THost() {
    if (GetAppPaths()->SetAppDataFolder(fuzz::FreshFolder("appdata").string() + "/") != 0) std::abort();
    TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
    if (!thread) std::abort();
    L = thread->FLuaState;
    OpenGlobalsLib(L);
    lua_pop(L, 1);
    RegisterHostFunctionTable(thread, L);
  }
};

// Lua in its 32-bit form: integers and floats of 32 bits.
void PushValue(lua_State* L, fuzz::Reader& in) {
  switch (in.Byte() % 6) {
    case 0:
      lua_pushnil(L);
      break;
    case 1:
      lua_pushboolean(L, in.Byte() & 1);
      break;
    case 2:
      lua_pushinteger(L, static_cast<lua_Integer>(static_cast<std::int32_t>(in.U32())));
      break;
    case 3: {
      const std::uint32_t bits = in.U32();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      lua_pushnumber(L, static_cast<lua_Number>(f));
      break;
    }
    case 4: {
      const std::string text = in.Bytes(in.Byte());
      lua_pushlstring(L, text.data(), text.size());
      break;
    }
    default:
      lua_createtable(L, 0, 0);
  }
}

// The function of a call, pushed; false when the state lacks it.
bool PushFunction(lua_State* L, const THostCall& call) {
  if (call.table) {
    lua_getglobal(L, call.table);
    lua_getfield(L, -1, call.name);
    lua_remove(L, -2);
  } else {
    lua_getglobal(L, call.name);
  }
  return !lua_isnil(L, -1);
}

// The call's status; a failure must be the script's error, not a host panic.
int ProtectedCall(lua_State* L, int args) {
  const int status = lua_pcall(L, args, LUA_MULTRET, 0);
  FUZZ_CHECK(status == LUA_OK || status == LUA_ERRRUN);
  if (status != LUA_OK) FUZZ_CHECK(!lua_islightuserdata(L, -1));
  return status;
}

lua_Integer IntegerAt(lua_State* L, int index) {
  FUZZ_CHECK(lua_isinteger(L, index));
  return lua_tointeger(L, index);
}

// TIME parts of the halves, added up again; false when the days do not fit the 16-bit part.
bool TimeOfParts(lua_State* L, std::int32_t low, std::int32_t high, std::int64_t& value) {
  const int base = lua_gettop(L);
  lua_getglobal(L, "orv");
  lua_getfield(L, -1, "decodeToIEC_Time");
  lua_remove(L, -2);
  lua_pushinteger(L, low);
  lua_pushinteger(L, high);
  FUZZ_CHECK(ProtectedCall(L, 2) == LUA_OK && lua_gettop(L) == base + 7);
  // Lua's integers are 32-bit; the sum is not.
  const std::int64_t us = IntegerAt(L, base + 1), ms = IntegerAt(L, base + 2), s = IntegerAt(L, base + 3),
                     min = IntegerAt(L, base + 4), h = IntegerAt(L, base + 5), days = IntegerAt(L, base + 6),
                     sign = IntegerAt(L, base + 7);
  FUZZ_CHECK(us >= 0 && us <= 999 && ms >= 0 && ms <= 999 && s >= 0 && s <= 59 && min >= 0 && min <= 59 && h >= 0 &&
             h <= 23 && (sign == 1 || sign == -1));
  lua_settop(L, base);
  if (days < 0) return false;
  value = sign * ((((days * 24 + h) * 60 + min) * 60 + s) * 1000000 + ms * 1000 + us);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static THost host;
  lua_State* L = host.L;
  lua_settop(L, 0);
  fuzz::Reader in(data, size);
  const int pick = in.Byte() % (kCallCount + kDateOperationCount);
  const int args = in.Byte() % 9;
  if (pick < kCallCount) {
    const THostCall& call = kCalls[pick];
    FUZZ_CHECK(PushFunction(L, call));
    for (int i = 0; i < args; ++i) PushValue(L, in);
    if (ProtectedCall(L, args) != LUA_OK) return 0;
    FUZZ_CHECK(lua_gettop(L) == call.results);
    if (std::strcmp(call.name, "getIECSysTime") == 0) {
      const auto low = static_cast<std::int32_t>(IntegerAt(L, 1));
      const auto high = static_cast<std::int32_t>(IntegerAt(L, 2));
      const std::int64_t read = JoinMicroseconds(low, high);
      const std::uint64_t magnitude = read < 0 ? 0 - static_cast<std::uint64_t>(read) : static_cast<std::uint64_t>(read);
      std::int64_t value = 0;
      // The day count is a 16-bit part: only values of fewer days come back whole.
      if (magnitude / 86400000000ULL < 32768 && TimeOfParts(L, low, high, value)) FUZZ_CHECK(value == read);
    }
  } else {
    lua_getglobal(L, "DateTime");
    PushValue(L, in);
    if (ProtectedCall(L, 1) != LUA_OK) return 0;
    FUZZ_CHECK(lua_gettop(L) == 1 && lua_istable(L, 1));
    const char* operation = kDateOperations[pick - kCallCount];
    if (std::strncmp(operation, "__", 2) == 0) {
      FUZZ_CHECK(lua_getmetatable(L, 1));
      lua_getfield(L, -1, operation);
      lua_remove(L, -2);
    } else {
      lua_getfield(L, 1, operation);
    }
    FUZZ_CHECK(lua_isfunction(L, -1));
    lua_pushvalue(L, 1);
    // The second operand: another DateTime, or a plain value.
    if (args % 2 == 0) {
      lua_getglobal(L, "DateTime");
      PushValue(L, in);
      if (ProtectedCall(L, 1) != LUA_OK) return 0;
    } else {
      PushValue(L, in);
    }
    if (ProtectedCall(L, 2) == LUA_OK) FUZZ_CHECK(lua_gettop(L) == 2);
  }
  lua_settop(L, 0);
  return 0;
}
