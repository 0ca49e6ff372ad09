// What the script host costs against plain Lua: a call of a host closure, a
// field of a structure object, a DateTime value, and a run through the thread
// pool against a thread made for the run. Each loop runs inside one Lua state;
// the figures are calls per second (items_per_second).
#include "lua/LuaApi.h"
#include "lua/LuaDateTime.h"
#include "lua/LuaGlobalsLib.h"
#include "lua/LuaHost.h"
#include "lua/StructBinding.h"
#include "sys/Thread.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int kLoop = 100000;

const TStructField kTenFields[] = {
    {"a", 1, sfInt32, 0, 0, nullptr, nullptr, 0},   {"b", 1, sfInt32, 0, 4, nullptr, nullptr, 0},
    {"c", 1, sfUInt16, 0, 8, nullptr, nullptr, 0},  {"d", 1, sfUInt16, 0, 10, nullptr, nullptr, 0},
    {"e", 1, sfFloat, 0, 12, nullptr, nullptr, 0},  {"f", 1, sfDouble, 0, 16, nullptr, nullptr, 0},
    {"g", 1, sfUInt8, 0, 24, nullptr, nullptr, 0},  {"h", 1, sfIpNet, 0, 28, nullptr, nullptr, 0},
    {"name", 1, sfText, 0, 32, nullptr, nullptr, 16}, {"value", 1, sfInt32, 0, 60, nullptr, nullptr, 0},
};
const TStructMapping kSixtyFour = {64, 1, nullptr, kTenFields, 10, nullptr, 0};

lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  OpenGlobalsLib(L);
  RegisterDateTimeClass(L);
  lua_settop(L, 0);
  return L;
}

void RunLoop(benchmark::State& state, const char* setup, const char* body) {
  lua_State* L = NewState();
  static std::uint8_t record[64];
  PushStructObject(L, record, &kSixtyFour, true);
  lua_setglobal(L, "o");
  const std::string code = std::string(setup) + " return function(n) for i = 1, n do " + body + " end end";
  if (luaL_dostring(L, code.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_pushinteger(L, kLoop);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLoop);
  lua_close(L);
}

void BM_PlainLuaCall(benchmark::State& state) { RunLoop(state, "local function f(x) return x end", "f(i)"); }
void BM_HostClosureCall(benchmark::State& state) {
  RunLoop(state, "local f = globals.int32ToFloat", "f(i)");
}
void BM_StructFieldReadWrite(benchmark::State& state) { RunLoop(state, "local o = o", "o.value = o.b"); }
void BM_TableFieldReadWrite(benchmark::State& state) {
  RunLoop(state, "local t = {a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, name = '', value = 0}",
          "t.value = t.b");
}
void BM_DateTimeConstruct(benchmark::State& state) { RunLoop(state, "local D = DateTime", "local v = D(0)"); }
void BM_EmptyTableConstruct(benchmark::State& state) { RunLoop(state, "", "local v = {}"); }

// The field read and write of a structure object and of a plain table timed
// in turn in the same state, so that a shared machine's load weighs on both
// alike: vs_table is the structure's speed as a share of the table's.
void BM_StructFieldVsTable(benchmark::State& state) {
  lua_State* L = NewState();
  static std::uint8_t record[64];
  PushStructObject(L, record, &kSixtyFour, true);
  lua_setglobal(L, "o");
  const char* code =
      "local o = o local t = {a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, name = '', value = 0}"
      " return function(n) for i = 1, n do o.value = o.b end end,"
      " function(n) for i = 1, n do t.value = t.b end end";
  if (luaL_dostring(L, code) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  const int table = luaL_ref(L, LUA_REGISTRYINDEX);
  const int object = luaL_ref(L, LUA_REGISTRYINDEX);
  auto timed = [L](int fn) {
    const auto start = std::chrono::steady_clock::now();
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_pushinteger(L, kLoop);
    lua_pcall(L, 1, 0, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours += timed(object);
    peer += timed(table);
  }
  state.SetItemsProcessed(state.iterations() * kLoop);
  state.counters["vs_table"] = ours > 0 ? peer / ours : 0;
  lua_close(L);
}

BENCHMARK(BM_PlainLuaCall);
BENCHMARK(BM_HostClosureCall);
BENCHMARK(BM_StructFieldReadWrite);
BENCHMARK(BM_TableFieldReadWrite);
BENCHMARK(BM_StructFieldVsTable);
BENCHMARK(BM_DateTimeConstruct);
BENCHMARK(BM_EmptyTableConstruct);

// An empty script through the host: acquire, run on the pooled thread, wait
// for its end (served here, the main thread), back to the pool.
void BM_PooledEmptyRun(benchmark::State& state) {
  TLuaHost* host = GetLuaHost();
  host->RegisterScript("empty", "");
  AnsiString text;
  host->GetScript("empty", text);
  for (auto _ : state) {
    TScriptThread* thread = host->AcquireScriptThread(nullptr);
    TScriptRunOptions options;
    options.OnFinished = &CloseScriptState;
    thread->Run("empty", text, &options);
    // The thread's last steps after its end notice signal nothing: a timed
    // wait here would measure the wait, so the main thread keeps serving.
    while (thread->FRunning || host->Pool()->IdleCount() != host->Pool()->Count())
      if (!CheckSynchronize(0)) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations());
  FreeLuaHost();
}

// The same run on a thread made for it.
void BM_ThreadPerRun(benchmark::State& state) {
  for (auto _ : state) {
    std::thread worker([] {
      lua_State* L = NewState();
      luaL_dostring(L, "function empty(Param) end");
      lua_getglobal(L, "empty");
      lua_pcall(L, 0, 0, 0);
      lua_close(L);
    });
    worker.join();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PooledEmptyRun)->UseRealTime();
BENCHMARK(BM_ThreadPerRun)->UseRealTime();

}  // namespace

ORV_BENCHMARK_MAIN()
