// What the script interface costs against its peers in the same run:
// orv.fireCommand round trips from a script thread against the C++
// enqueue-and-wait from a worker, a field read of the gateway's
// configuration record object against a plain Lua table's field read, and a
// script's 248-byte device memory read through its own server client against
// the same read as a bare pack on a raw socket to the same server.
// "vs_peer" is our rate as a share of the peer's.
#include "comm/config/CommServer.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/LinkTestSupport.h"
#include "core/AppActions.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "core/ProjectFileManager.h"
#include "items/Checksums.h"
#include "items/ItemHooks.h"
#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "lua/LuaRtwServices.h"
#include "lua/YplRecords.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <netinet/tcp.h>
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
        int result = -1;
        const int waited = loop.queue.WaitResult(loop.queue.EnqueueCommand(id, ""), 30000, result);
        if (waited != 0 || result != 0) return state.SkipWithError("the peer's command did not succeed");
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
  if (luaL_dostring(L, code.c_str()) != LUA_OK) return -1;
  const auto start = Clock::now();
  lua_pushinteger(L, n);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) return -1;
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
    const double o = TimeLoop(L, "s = s + cfg.modbus_add", kReads);
    const double p = TimeLoop(L, "s = s + plain.modbus_add", kReads);
    if (o < 0 || p < 0) return state.SkipWithError("a timed loop failed");
    ours += o;
    peer += p;
  }
  state.SetItemsProcessed(state.iterations() * kReads);
  state.counters["vs_peer"] = ours > 0 ? peer / ours : 0;
  lua_close(L);
}
BENCHMARK(BM_ConfigRecordFieldRead)->Unit(benchmark::kMillisecond);

bool ReadFull(int fd, std::uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t k = recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Sends a pack and reads packs until the one with its transaction id.
bool RoundTrip(int fd, std::vector<std::uint8_t>& pack, std::int32_t id) {
  WriteLeInt32(pack.data() + 20, id);
  send(fd, pack.data(), pack.size(), MSG_NOSIGNAL);
  std::uint8_t in[CommandPackSize];
  do {
    if (!ReadFull(fd, in, sizeof in)) return false;
  } while (ReadLeInt32(in + 20) != id);
  return true;
}

// The raw peer: a bare client of the server with driver 1 and device 255
// registered, reading with hand-made packs.
struct RawClient {
  int fd = -1;
  explicit RawClient(int port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto call = [&](const char* name, std::int32_t id, auto put) {
      std::vector<std::uint8_t> pack(CommandPackSize, 0);
      InitCommandPack(*AsCommandPack(pack.data()), id, sctRemoteCommand, 1);
      std::memcpy(pack.data() + 76, name, std::strlen(name));
      TMarshallWriter w(pack.data() + 108, CommandParamsSize);
      put(w);
      RoundTrip(fd, pack, id);
    };
    call("CreateDriver:0", -2, [](TMarshallWriter& w) {
      for (int i = 0; i < 4; ++i) w.PutInt(i == 0 ? 2 : 0);
      w.PutString("bench");
      w.PutString("");
      for (int i = 0; i < 19; ++i) w.PutInt(i == 0 ? 10 : 0);
    });
    call("registerDriver:0", -3, [&](TMarshallWriter& w) { w.PutInt(Driver()); });
    call("registerDevice:3", -4, [&](TMarshallWriter& w) {
      w.PutInt(Driver());
      w.PutInt(255);
    });
  }
  ~RawClient() { close(fd); }
  // The first driver of the connection's server.
  std::int32_t Driver() const { return driver; }
  std::int32_t driver = 1;

  // Command 16: one entry, 248 bytes at the start of the RAM window.
  std::vector<std::uint8_t> MemoryReadPack() const {
    std::vector<std::uint8_t> pack(CommandPackSize, 0);
    InitCommandPack(*AsCommandPack(pack.data()), -5, sctProtocolCommand, 2);
    WriteLeInt32(pack.data() + 56, driver);
    WriteLeInt32(pack.data() + 76, 255);
    WriteLeInt32(pack.data() + 80, 28);
    std::uint8_t command[] = {16, 0x48, 0x00, 0x00, 0x00, 0x20, 248, 0, 0};
    const std::uint16_t sum = ByteSumChecksum(command, 7);
    command[7] = static_cast<std::uint8_t>(sum);
    command[8] = static_cast<std::uint8_t>(sum >> 8);
    WriteLeInt32(pack.data() + 88, sizeof command);
    std::memcpy(pack.data() + 124, command, sizeof command);
    return pack;
  }
};

void BM_ScriptMemoryRead248(benchmark::State& state) {
  link_test::BoundLibrary library;
  commserver_test::ServerThread server;
  if (!library.Ok() || !server.Opened()) {
    state.SkipWithError("no library or server");
    return;
  }
  SetLinkWindow(library.Window());
  SetDeviceApiFactory([](TDriverServices* services) -> TRtwCustom* { return new TN7ApiModbus(services); });
  SetRtwServerSource([](CommServerSettings& settings) {
    settings = CommServerSettings{};
    return 0;
  });
  // First, so that its driver is the server's first.
  RawClient raw(server.Port());
  TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
  lua_State* L = thread->FLuaState;
  const std::string port = std::to_string(server.Port());
  const std::string setUp = "o = rtwServices.new() assert(o.open('127.0.0.1', " + port +
                            ", 15000, 3000) == 0) "
                            "local b = o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', '127.0.0.1', " + port +
                            ") local id, code = o.createDriver(b) assert(code == 0) "
                            "assert(o.registerDevice(255) == 0)";
  if (luaL_dostring(L, setUp.c_str()) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
  std::vector<std::uint8_t> pack = raw.MemoryReadPack();
  constexpr int kReads = 200;
  const std::string code = "local read = o.mdbReadMemory for i = 1, " + std::to_string(kReads) +
                           " do local v, c = read(255, '20000000:248') assert(c == 0 and #v == 248) end";
  double ours = 0, peer = 0;
  std::int32_t id = -10;
  for (auto _ : state) {
    auto start = Clock::now();
    if (luaL_dostring(L, code.c_str()) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < kReads; ++i) RoundTrip(raw.fd, pack, --id);
    peer += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * kReads);
  state.counters["vs_peer"] = ours > 0 ? peer / ours : 0;
  lua_close(L);
  thread->FLuaState = nullptr;
  GetLuaHost()->Pool()->Release(thread);
  FreeLuaHost();
  SetRtwServerSource(nullptr);
  SetDeviceApiFactory(nullptr);
  SetLinkWindow(nullptr);
}
BENCHMARK(BM_ScriptMemoryRead248)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
