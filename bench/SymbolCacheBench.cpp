// Name lookups along a symbol-cache chain: 10,000 entries in a chain of caches
// (project, configuration, POU), against one hash map of folded names that
// answers the same question. Reported as lookups per second and as the
// ratio of the cache's rate to the map's.
#include "code_items/SymbolCache.h"
#include "compiler/iec/symbols/Scope.h"
#include "items/LoadedItems.h"
#include "project/ItemFactory.h"
#include "project/ItemTypeRegistration.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr int kLookups = 100000;

struct Chain {
  std::vector<TSymbolCache*> Caches;  // outermost first
  std::vector<AnsiString> Names;      // looked up, mixed case
  std::unordered_map<AnsiString, std::int32_t> Folded;
};

// Three caches of a chain share the entries; each entry names an item.
Chain& TheChain() {
  static Chain chain = [] {
    RegisterItemTypes();
    Chain c;
    TSymbolCache* parent = nullptr;
    for (int level = 0; level < 3; ++level) {
      auto* cache = dynamic_cast<TSymbolCache*>(CreateItemByType(kSymbolCacheType, "Symbol Cache", 0));
      LoadedItems().Add(cache->Id);
      cache->SetSource(nullptr, parent);
      c.Caches.push_back(cache);
      parent = cache;
    }
    for (int i = 0; i < kEntries; ++i) {
      TSymbolCache* cache = c.Caches[static_cast<std::size_t>(i % 3)];
      auto* entry = dynamic_cast<TSymbolCacheItem*>(CreateItemByType(kSymbolCacheItemType, "E" + std::to_string(i), 0));
      entry->Data.SourceId = 1000 + i;
      entry->Data.SymbolName = "MotorSpeed_" + std::to_string(i);
      entry->Data.SymbolKind = skVariable;
      cache->InsertChild(entry);
      c.Folded.emplace(ToLower(entry->Data.SymbolName), entry->Data.SourceId);
    }
    std::mt19937 rng(5);
    for (int i = 0; i < kLookups; ++i) c.Names.push_back("MOTORSPEED_" + std::to_string(rng() % kEntries));
    return c;
  }();
  return chain;
}

double g_cacheRate = 0;

void BM_FindSymbolOnChain(benchmark::State& state) {
  Chain& c = TheChain();
  const TSymbolCache* innermost = c.Caches.back();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    for (int i = 0; i < kLookups; ++i) sum += innermost->FindSymbol(c.Names[static_cast<std::size_t>(i)]);
    benchmark::DoNotOptimize(sum);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
  }
  state.SetItemsProcessed(state.iterations() * (kLookups));
  state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(state.iterations() * (kLookups)),
                                                   benchmark::Counter::kIsRate);
  g_cacheRate = seconds > 0 ? static_cast<double>(state.iterations()) * kLookups / seconds : 0;
}
BENCHMARK(BM_FindSymbolOnChain)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FoldedHashMap(benchmark::State& state) {
  Chain& c = TheChain();
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    for (int i = 0; i < kLookups; ++i) {
      auto it = c.Folded.find(ToLower(c.Names[static_cast<std::size_t>(i)]));
      sum += it == c.Folded.end() ? 0 : it->second;
    }
    benchmark::DoNotOptimize(sum);
    elapsed += std::chrono::steady_clock::now() - start;
  }
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kLookups), benchmark::Counter::kIsRate);
  // The cache's rate as a share of the map's (run after the chain's benchmark).
  const double mapRate = static_cast<double>(state.iterations()) * kLookups /
                         std::max(1e-9, std::chrono::duration<double>(elapsed).count());
  state.counters["cache/map"] = g_cacheRate / mapRate;
}
BENCHMARK(BM_FoldedHashMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
