// Storing a watch view of 1,000 rows, which runs on every change of a row,
// beside building the same two texts with bare std::string appends.
// "watch-list store ratio" is the bare time over the store's (1.0 = no cost of
// its own).
#include <benchmark/benchmark.h>

#include "panels/monitor/WatchViewStore.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr int kStoreRows = 1000;

double g_storeNs = 0, g_bareNs = 0;

WatchStoredGrid StoreGrid() {
  WatchStoredGrid g;
  g.ShowAddress = true;
  for (int i = 0; i < kStoreRows; ++i) {
    WatchStoredRow r;
    r.Level = i % 4 == 0 ? 0 : 1;
    r.Reading = i % 3 == 0;
    r.Name = (r.Level ? "MOTOR_" + std::to_string(i / 4) + ".SPEED" : "MOTOR_" + std::to_string(i / 4));
    r.Type = i % 2 ? "REAL" : "DINT";
    r.Format = i % 2 ? "REAL" : "DECIMAL";
    r.Address = std::to_string(0x20000000 + 4 * i);
    r.HasItem = true;
    r.OptionMask = std::uint32_t(i % 64);
    g.Rows.push_back(r);
  }
  return g;
}

double PerIteration(benchmark::State& state, double totalNs) {
  return state.iterations() ? totalNs / static_cast<double>(state.iterations()) : 0;
}

void BM_StoreViews(benchmark::State& state) {
  const WatchStoredGrid g = StoreGrid();
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    AnsiString names = BuildWatchNamesText(g);
    AnsiString config = BuildWatchConfigText(g);
    benchmark::DoNotOptimize(names);
    benchmark::DoNotOptimize(config);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_storeNs = PerIteration(state, ns);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStoreRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreViews)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StoreBareAppends(benchmark::State& state) {
  const WatchStoredGrid g = StoreGrid();
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string names, config;
    for (const WatchStoredRow& r : g.Rows) {
      if (r.Level == 0) {
        if (!names.empty()) names += '\n';
        names += r.Name;
      }
      if (!config.empty()) config += '\n';
      config += r.Reading ? "1" : "0";
      config += '\t';
      config += r.Name;
      config += '\t';
      config += r.Type;
      config += '\t';
      config += r.Format;
      config += '\t';
      config += r.Address;
      config += '\t';
      config += std::to_string(r.OptionMask);
    }
    benchmark::DoNotOptimize(names);
    benchmark::DoNotOptimize(config);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_bareNs = PerIteration(state, ns);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStoreRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreBareAppends)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_storeNs > 0 && g_bareNs > 0) {
    std::printf("watch-list store ratio %.2f\n", g_bareNs / g_storeNs);
    std::fflush(stdout);
  }
  benchmark::Shutdown();
  return 0;
}
