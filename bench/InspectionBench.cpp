// Online inspection of 10,000 variables of 1, 2, 4 and 8 bytes (a tenth of
// them continuing the one before in memory) on one client, cycle after cycle
// with no pause, texts formatted included; and the same memory-block requests
// built by hand and sent back to back through the same connection. Both count
// the variables their replies carry; "vs_raw_reads" is the engine's rate over
// the raw one (1.0 = packing, dispatch and formatting cost nothing).
// The raw reads wait for each reply inside the call; the engine cannot, as its
// replies come through the GUI thread's message loop. BM_AsyncMemoryRead sends
// the same requests that way, each from the completion of the one before, so
// "vs_async_reads" is what the engine itself adds to that path.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "comm/config/CommRecords.h"
#include "comm/device/DataInspector.h"
#include "comm/device/DisplayFormats.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DriverServices.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/ServerTransport.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kVariables = 10000;
constexpr std::uint32_t kRam = 0x20000000u;
constexpr std::int32_t kDevice = 255;

struct Variable {
  std::uint32_t address;
  std::uint16_t length;
  int format;
};

std::vector<Variable> Variables() {
  static const std::uint16_t kSizes[4] = {1, 2, 4, 8};
  static const int kFormats[4] = {dfDecUnsigned, dfHex, dfDefault, dfReal};
  std::vector<Variable> v;
  std::uint32_t at = kRam;
  for (int k = 0; k < kVariables; ++k) {
    const std::uint16_t length = kSizes[k % 4];
    if (k % 10 != 1) ++at;  // a gap: a block of its own
    v.push_back({at, length, kFormats[k % 4]});
    at += length;
  }
  return v;
}

// The requests of one cycle, as the memory-block protocol packs them.
std::vector<std::vector<std::uint8_t>> Requests(const std::vector<Variable>& vars, std::vector<int>& carried) {
  std::vector<std::vector<std::uint8_t>> requests;
  std::vector<std::uint8_t> r;
  int reply = 0, count = 0;
  std::uint32_t lastStart = 0;
  for (const Variable& v : vars) {
    const bool adjacent = !r.empty() && v.address == lastStart + r.back();
    if ((!adjacent && r.size() + 5 > 248) || reply + v.length > 248) {
      requests.push_back(r);
      carried.push_back(count);
      r.clear();
      reply = count = 0;
    }
    if (!r.empty() && v.address == lastStart + r.back()) {
      r.back() = static_cast<std::uint8_t>(r.back() + v.length);
    } else {
      lastStart = v.address;
      r.insert(r.end(), {static_cast<std::uint8_t>(v.address), static_cast<std::uint8_t>(v.address >> 8),
                         static_cast<std::uint8_t>(v.address >> 16), static_cast<std::uint8_t>(v.address >> 24),
                         static_cast<std::uint8_t>(v.length)});
    }
    reply += v.length;
    ++count;
  }
  requests.push_back(r);
  carried.push_back(count);
  return requests;
}

// One connection to one server for both sides of the run.
struct Link {
  link_test::BoundLibrary lib;
  commserver_test::ServerThread server;
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  bool ok = false;

  Link() {
    if (!lib.Ok() || !server.Opened()) return;
    ok = link_test::ConnectDeviceApi(lib, server.Port(), "bench", {kDevice}, services, api);
  }
};

Link& TheLink() {
  static Link* link = new Link;
  return *link;
}

double g_engineRate = 0;
double g_rawRate = 0;
double g_asyncRate = 0;

struct Counter {
  std::int64_t values = 0;
  std::int64_t failures = 0;
  std::int32_t firstFailure = 0;
  std::size_t textBytes = 0;
  void OnValue(std::int32_t, const AnsiString& text, std::int32_t result, std::int32_t, const std::uint8_t*) {
    ++values;
    if (result != 0 && failures++ == 0) firstFailure = result;
    textBytes += text.size();
  }
};

void BM_InspectionCycle(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  Counter counter;
  TDataInspector inspector(kDevice);
  inspector.SetLink(MakeApiInspLink(link.api.get()));
  inspector.SetCyclePause(0);
  std::int32_t client = 0;
  inspector.RegisterClient(client, TInspectValueEvent::Bind<&Counter::OnValue>(&counter));
  for (const Variable& v : Variables()) {
    std::int32_t block = 0;
    inspector.RegisterBlock(client, v.address, v.length, block, v.format, 0);
    inspector.SetBlockEnabled(client, block, true);
  }
  // One whole cycle first, so that the timed ones start in step.
  link_test::Pump([&] { return counter.values >= kVariables; }, 60000);
  std::int64_t delivered = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::int64_t target = counter.values + kVariables;
    if (!link_test::Pump([&] { return counter.values >= target; }, 60000))
      return state.SkipWithError("cycle stalled");
    delivered += kVariables;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  inspector.SetActive(false);
  if (counter.failures) {
    static char text[64];
    std::snprintf(text, sizeof text, "%lld reads failed, first with %d", static_cast<long long>(counter.failures),
                  counter.firstFailure);
    return state.SkipWithError(text);
  }
  g_engineRate = static_cast<double>(delivered) / s;
  state.counters["vars_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  if (g_rawRate > 0) state.counters["vs_raw_reads"] = g_engineRate / g_rawRate;
  if (g_asyncRate > 0) state.counters["vs_async_reads"] = g_engineRate / g_asyncRate;
}

void BM_RawMemoryRead(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  std::vector<int> carried;
  const auto requests = Requests(Variables(), carried);
  std::uint8_t reply[248];
  std::int64_t delivered = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      int length = sizeof reply;
      if (link.api->ReadMemory(kDevice, requests[i].data(), static_cast<int>(requests[i].size()), reply, length) != 0)
        return state.SkipWithError("read failed");
      delivered += carried[i];
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_rawRate = static_cast<double>(delivered) / s;
  state.counters["vars_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  state.counters["requests"] = static_cast<double>(requests.size());
}

// The requests of one cycle, each sent when the reply of the one before has
// been handled on this thread.
struct AsyncChain {
  TN7ApiModbus* api;
  const std::vector<std::vector<std::uint8_t>>* requests;
  const std::vector<int>* carried;
  std::size_t next = 0;
  std::int64_t delivered = 0;
  bool done = false, failed = false;

  void Send() {
    int capacity = 248;
    const std::vector<std::uint8_t>& r = (*requests)[next];
    if (api->ExecRequest(kDevice, 16, r.data(), static_cast<int>(r.size()), nullptr, capacity,
                         TCommandComplete::Function(&AsyncChain::OnReply, this)) >= -1)
      failed = done = true;
  }
  static void OnReply(void* self, CommandReply& reply) {
    auto* c = static_cast<AsyncChain*>(self);
    if (reply.status != 0) c->failed = true;
    c->delivered += (*c->carried)[c->next];
    if (++c->next < c->requests->size() && !c->failed)
      c->Send();
    else
      c->done = true;
  }
};

void BM_AsyncMemoryRead(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  std::vector<int> carried;
  const auto requests = Requests(Variables(), carried);
  std::int64_t delivered = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    AsyncChain chain{link.api.get(), &requests, &carried};
    chain.Send();
    if (!link_test::Pump([&] { return chain.done; }, 60000) || chain.failed)
      return state.SkipWithError("read failed");
    delivered += chain.delivered;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_asyncRate = static_cast<double>(delivered) / s;
  state.counters["vars_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RawMemoryRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AsyncMemoryRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InspectionCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  if (g_engineRate > 0 && g_rawRate > 0)
    bench_report::Figure("inspection variables per second / raw memory reads' = %.3f\n", g_engineRate / g_rawRate);
  else
    report.Missing("inspection / raw memory reads", {"BM_InspectionCycle", "BM_RawMemoryRead"});
  if (g_engineRate > 0 && g_asyncRate > 0)
    bench_report::Figure("inspection variables per second / asynchronous memory reads' = %.3f\n",
                g_engineRate / g_asyncRate);
  else
    report.Missing("inspection / asynchronous memory reads", {"BM_InspectionCycle", "BM_AsyncMemoryRead"});
  benchmark::Shutdown();
  return report.ExitCode();
}
