// What the script interface costs against its peers in the same run:
// orv.fireCommand round trips from a script thread against the C++
// enqueue-and-wait from a worker, and a field read of the gateway's
// configuration record object against a plain Lua table's field read.
// "vs_peer" is our rate as a share of the peer's.
#include "core/AppActions.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "core/ProjectFileManager.h"
#include "items/ItemHooks.h"
#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "lua/YplRecords.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

#include <benchmark/benchmark.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct NoOp : ICommand {
  explicit NoOp(int id) : ICommand(id, "", false, false) {}
  int Execute() override { return 0; }
};

// The main window's part of the queue, served on this (the GUI) thread.
struct Loop {
  TWindowTarget window{[](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    TCommandQueue::HandleMessage(msg, w, l);
    return 0;
  }};
  TCommandQueue queue;
  Loop() {
    SetItemNoticeWindow(window.Handle());
    queue.Factory = [](int code, const AnsiString&) -> ICommand* { return new NoOp(code); };
    GetCommandQueue()->Queue = &queue;
  }
  ~Loop() {
    GetCommandQueue()->Queue = nullptr;
    SetItemNoticeWindow(nullptr);
    while (HasPendingMessages()) ProcessMessages();
  }
  // Runs `work` on a worker while this thread serves the queue; seconds taken.
  double Serve(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    std::thread worker([&] {
      work();
      done = true;
    });
    while (!done) {
      pollfd fd{MessageQueueFd(), POLLIN, 0};
      poll(&fd, 1, 1);
      ProcessMessages();
    }
    worker.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

constexpr int kCommands = 2000;

void BM_FireCommandFromScript(benchmark::State& state) {
  Loop loop;
  TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
  RegisterLuaHostApi(thread);
  lua_State* L = thread->FLuaState;
  const std::string code = "local f = orv.fireCommand for i = 1, " + std::to_string(kCommands) +
                           " do assert(f('MaDummyAction') == 0) end";
  const int id = GetAppActions()->GetCommandId("MaDummyAction");
  double script = 0, cpp = 0;
  for (auto _ : state) {
    script += loop.Serve([&] {
      if (luaL_dostring(L, code.c_str()) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    });
    cpp += loop.Serve([&] {
      for (int i = 0; i < kCommands; ++i) {
        int result = 0;
        loop.queue.WaitResult(loop.queue.EnqueueCommand(id, ""), 30000, result);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
  state.counters["vs_peer"] = script > 0 ? cpp / script : 0;
  lua_close(L);
  thread->FLuaState = nullptr;
  GetLuaHost()->Pool()->Release(thread);
  FreeLuaHost();
}
BENCHMARK(BM_FireCommandFromScript)->UseRealTime()->Unit(benchmark::kMillisecond);

double TimeLoop(lua_State* L, const char* body, int n) {
  const std::string code = std::string("return function(n) local s = 0 for i = 1, n do ") + body + " end end";
  luaL_dostring(L, code.c_str());
  const auto start = Clock::now();
  lua_pushinteger(L, n);
  lua_pcall(L, 1, 0, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ConfigRecordFieldRead(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::uint8_t record[kYplConfigSize] = {};
  record[224] = 7;
  PushStructObject(L, record, &YplConfigSchema, true);
  lua_setglobal(L, "cfg");
  luaL_dostring(L, "plain = {seq_num = 0, crc = 0, base_version = 0, flag_mng = 0, model = 0, modbus_add = 7}");
  constexpr int kReads = 200000;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours += TimeLoop(L, "s = s + cfg.modbus_add", kReads);
    peer += TimeLoop(L, "s = s + plain.modbus_add", kReads);
  }
  state.SetItemsProcessed(state.iterations() * kReads);
  state.counters["vs_peer"] = ours > 0 ? peer / ours : 0;
  lua_close(L);
}
BENCHMARK(BM_ConfigRecordFieldRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
