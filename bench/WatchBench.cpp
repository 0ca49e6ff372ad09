// The variable watch and the register monitor, each beside the plain work it
// stands on, in one run:
// - a watch of ARRAY[0..9999] OF INT (10,000 rows registered) beside
//   registering the same 10,000 blocks directly with the engine; the ratio
//   shows what the watch adds per row (goal at most 3);
// - the register monitor reading 100 register variables cycle after cycle
//   against the communication server in-process, beside the same 100 reads
//   sent by hand back to back through the same connection; "vars_per_s" of
//   each and their ratio (goal at least 0.8). The monitor's cycles are started
//   one after the other, so the poll interval (a user setting) is left out.
// The watch's rows are fresh heap memory each iteration. With glibc's default
// trimming and its sliding mmap threshold, whether that memory was handed
// back to the system between iterations depends on which large blocks
// happened to be freed before, and the page faults of taking it back (tens of
// microseconds each on a loaded virtual machine) then outweigh the work
// itself by ten times, differently from build to build. Both thresholds are
// fixed here, so that both sides are timed in the steady state a program
// that keeps watching reaches; "--default_malloc" leaves glibc's defaults.
#include "BenchProject.h"
#include "code_items/Hardware.h"
#include "comm/config/CommRecords.h"
#include "comm/device/DataInspector.h"
#include "comm/device/GetVarsInfo.h"
#include "comm/device/MdbDataMonitor.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/VarsInspector.h"
#include "comm/link/DriverServices.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/LinkTestSupport.h"
#include "compiler/target/SymbolCacheMan.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppSupport.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/LibsCache.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kElements = 10000;
constexpr int kRegisters = 100;
constexpr std::int32_t kDevice = 255;

class TQuietServices : public IAppItemServices {
public:
  void ReportText(const AnsiString&, bool) override {}
  void SetMessageParam(int, const AnsiString&, bool) override {}
};

// The engine never opens it: the watch's blocks stay switched off.
class NoLink : public IDataInspLink {
public:
  int Open(std::int32_t) override { return -1; }
  void Close() override {}
  int Read(std::int32_t, const std::uint8_t*, int, TCommandComplete) override { return -1; }
  int Write(std::int32_t, const std::uint8_t*, int) override { return -1; }
  int ReplyTimeoutMs() const override { return 1000; }
};

void SetupProject() {
  static bool done = [] {
    static TQuietServices services;
    LoadedItems();
    RegisterItemTypes();
    SetAppItemServices(&services);
    TCustomXItem* resource = NewBenchProjectResource("P", "RES1");
    auto* hardware = dynamic_cast<THardware*>(resource->FindDescendantOfType(10200));
    hardware->CurrentDevice = hardware->CreateChild("Dev", 10210, 0)->Id;
    TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    globals.AddVar("Table", "", "", 0, 0x40, 3, "", "0..9999", "");
    SymbolCacheMan::Instance()->AppSymbols["__RES1"] = {0x20000100, 4};
    TLibsCache::Build();
    GetVarsInfo()->Rebuild();
    return true;
  }();
  (void)done;
}

double g_watchSeconds = 0, g_directSeconds = 0;
double g_monitorRate = 0, g_rawRate = 0;

void BM_AddWatchArray(benchmark::State& state) {
  SetupProject();
  TVarsInspector inspector(kDevice);
  inspector.SetLink(std::make_unique<NoLink>());
  double total = 0;
  std::size_t n = 0, rows = 0;
  for (auto _ : state) {
    std::int32_t client = 0;
    inspector.RegisterClient(client, {});
    const auto start = std::chrono::steady_clock::now();
    auto record = inspector.AddWatch("Table", client);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
    state.PauseTiming();
    rows = 0;
    for (int i = 0; record && i < record->Count(); ++i)
      if (record->Get(i)->blockId != 0) ++rows;
    record.reset();
    inspector.UnregisterClient(client);
    state.ResumeTiming();
  }
  if (rows != kElements) return state.SkipWithError("not every element registered");
  // The catalogue's own share: the entries the watch takes of the path.
  {
    constexpr int kCalls = 100;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
      std::unique_ptr<TVarsSpecInfoList> specs(GetVarsInfo()->GetWatchSpecs("Table"));
      benchmark::DoNotOptimize(specs.get());
    }
    state.counters["catalogue_ms"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000 / kCalls;
  }
  g_watchSeconds = total / static_cast<double>(n);
  state.counters["rows"] = static_cast<double>(rows);
  if (g_directSeconds > 0) state.counters["vs_direct"] = g_watchSeconds / g_directSeconds;
}

void BM_RegisterBlocksDirect(benchmark::State& state) {
  SetupProject();
  TDataInspector engine(kDevice);
  engine.SetLink(std::make_unique<NoLink>());
  double total = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    std::int32_t client = 0;
    engine.RegisterClient(client, {});
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kElements; ++i) {
      std::int32_t block = 0;
      engine.RegisterBlock(client, 0x20000100u + 2u * static_cast<std::uint32_t>(i), 2, block, 2, 0);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
    state.PauseTiming();
    engine.UnregisterClient(client);
    state.ResumeTiming();
  }
  g_directSeconds = total / static_cast<double>(n);
}

// One connection to one server for both sides of the register run.
struct Link {
  link_test::BoundLibrary lib;
  commserver_test::ServerThread server;
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  bool ok = false;

  Link() {
    if (!lib.Ok() || !server.Opened()) return;
    ok = link_test::ConnectDeviceApi(lib, server.Port(), "bench", {kDevice}, services, api, dpModbusTcp);
  }
};

Link& TheLink() {
  static Link* link = new Link;
  return *link;
}

struct Cycles {
  int done = 0, failed = 0, texts = 0;
  void OnCycle(std::int32_t, std::int32_t error) {
    ++done;
    if (error != 0) ++failed;
  }
  void OnText(std::int32_t, std::int32_t, std::int32_t, const AnsiString&) { ++texts; }
};

void BM_RegisterMonitorPoll(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  TMDBDataMonitor monitor;
  monitor.SetLink(MakeApiMdbLink(link.api.get()));
  Cycles cycles;
  std::int32_t client = 0;
  monitor.AddClient(kDevice, &client, TMdbBlockTextEvent::Bind<&Cycles::OnText>(&cycles),
                    TMdbCycleDoneEvent::Bind<&Cycles::OnCycle>(&cycles));
  monitor.SetClientActive(client, true);
  for (int i = 0; i < kRegisters; ++i) {
    std::int32_t id = 0;
    monitor.RegisterVar(client, ("%MW" + std::to_string(i)).c_str(), 3, 2, 0, amRead, &id);
    monitor.SetVarPolled(client, id, true);
  }
  std::int64_t delivered = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int target = cycles.done + 1;
    if (monitor.ReadNow(client) != 0) return state.SkipWithError("cycle refused");
    if (!link_test::Pump([&] { return cycles.done >= target; }, 30000)) return state.SkipWithError("cycle stalled");
    delivered += kRegisters;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (cycles.failed) return state.SkipWithError("a cycle failed");
  monitor.ReleaseClient(client);
  g_monitorRate = static_cast<double>(delivered) / s;
  state.counters["vars_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  if (g_rawRate > 0) state.counters["vs_raw_reads"] = g_monitorRate / g_rawRate;
}

struct RawReplies {
  int count = 0, failed = 0;
  static void On(void* self, CommandReply& reply) {
    auto* r = static_cast<RawReplies*>(self);
    ++r->count;
    if (reply.status != 0) ++r->failed;
  }
};

void BM_RawModbusReads(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  RawReplies replies;
  const TCommandComplete completion = TCommandComplete::Function(&RawReplies::On, &replies);
  std::int64_t delivered = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int target = replies.count + kRegisters;
    for (int i = 0; i < kRegisters; ++i) {
      int length = MdbReplyMax;
      if (link.api->ExecModbusRequest(kDevice, 3, static_cast<std::uint32_t>(i), 1, nullptr, 0, nullptr, length,
                                      completion) >= -1)
        return state.SkipWithError("read refused");
    }
    if (!link_test::Pump([&] { return replies.count >= target; }, 30000)) return state.SkipWithError("reads stalled");
    delivered += kRegisters;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (replies.failed) return state.SkipWithError("a read failed");
  g_rawRate = static_cast<double>(delivered) / s;
  state.counters["vars_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RegisterBlocksDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddWatchArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawModbusReads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterMonitorPoll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bool defaultMalloc = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--default_malloc") == 0) {
      defaultMalloc = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  if (!defaultMalloc) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  if (g_watchSeconds > 0 && g_directSeconds > 0)
    bench_report::Figure("watch of 10,000 elements / direct registration = %.3f (goal <= 3)\n", g_watchSeconds / g_directSeconds);
  else
    report.Missing("watch / direct registration", {"BM_AddWatchArray", "BM_RegisterBlocksDirect"});
  if (g_monitorRate > 0 && g_rawRate > 0)
    bench_report::Figure("register monitor variables per second / raw reads' = %.3f (goal >= 0.8)\n", g_monitorRate / g_rawRate);
  else
    report.Missing("register monitor / raw reads", {"BM_RegisterMonitorPoll", "BM_RawModbusReads"});
  benchmark::Shutdown();
  return report.ExitCode();
}
