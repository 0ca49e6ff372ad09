// Load and save speed of a generated 10 MB item document, in memory and in files.
#include "ItemDocumentGenerator.h"

#include "items/ItemToXml.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kDocumentBytes = 10u << 20;

struct Document {
  std::unique_ptr<char[]> plain;
  int plainSize = 0;
  std::unique_ptr<char[]> packed;
  int packedSize = 0;
};

const Document& TheDocument() {
  static Document doc = [] {
    bench_items::RegisterBenchItemTypes();
    std::unique_ptr<TCustomXItem> root(bench_items::GenerateItemTree(kDocumentBytes));
    TItemList items{root.get()};
    Document d;
    d.plain.reset(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, d.plainSize, false, -1, false));
    d.packed.reset(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, d.packedSize, true, -1, false));
    return d;
  }();
  return doc;
}

void FreeItems(TItemList& items) {
  for (TCustomXItem* i : items) delete i;
  items.clear();
}

void BM_SaveToMemory(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  TheDocument();
  std::unique_ptr<TCustomXItem> root(bench_items::GenerateItemTree(kDocumentBytes));
  TItemList items{root.get()};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    int size = 0;
    std::unique_ptr<char[]> block(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, size, packed, -1, false));
    benchmark::DoNotOptimize(block.get());
    bytes += size;
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(packed ? "packed" : "plain");
}

void BM_LoadFromMemory(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  const Document& d = TheDocument();
  const char* block = packed ? d.packed.get() : d.plain.get();
  const int size = packed ? d.packedSize : d.plainSize;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    TItemList items;
    TItemToXML doc;
    if (doc.LoadFromMemory(block, size, &items, packed, -1, 0) != 0) state.SkipWithError("load failed");
    state.PauseTiming();
    FreeItems(items);
    state.ResumeTiming();
    bytes += size;
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(packed ? "packed" : "plain");
}

void BM_SaveAndLoadFile(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  TheDocument();
  const std::string name = "/tmp/orv_bench_items_" + std::to_string(::getpid()) + (packed ? ".bin" : ".xml");
  std::unique_ptr<TCustomXItem> root(bench_items::GenerateItemTree(kDocumentBytes));
  TItemList items{root.get()};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    TItemToXML writer("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
    writer.BuildDocument(&items, -1, false);
    if (writer.SaveToFile(name, packed) != 0) state.SkipWithError("save failed");
    TItemList loaded;
    if (LoadItemFile(name, &loaded, packed, nullptr, -1) != 0) state.SkipWithError("load failed");
    state.PauseTiming();
    FreeItems(loaded);
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f) {
      std::fseek(f, 0, SEEK_END);
      bytes += 2 * std::ftell(f);
      std::fclose(f);
    }
    state.ResumeTiming();
  }
  std::remove(name.c_str());
  state.SetBytesProcessed(bytes);
  state.SetLabel(packed ? "packed, save+load" : "plain, save+load");
}

}  // namespace

BENCHMARK(BM_SaveToMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndLoadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
