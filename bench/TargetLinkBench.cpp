// The relocation of a large application object and the symbol-map tool's
// reading of a large map. Inputs come from a seeded generator.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "LinkMap.h"
#include "compiler/target/elf/ElfImageReader.h"
#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "sys/StringList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kAppSymbols = 20000;
constexpr int kFirmwareSymbols = 5000;
constexpr int kRelocations = 100000;

void Put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct LinkInput {
  std::vector<std::uint8_t> elf;
  TStringList functions, objects;
  FirmwareSymbolTables* firmware = nullptr;
  ~LinkInput() { FreeFirmwareSymbolTables(firmware); }
};

// An object whose .text holds a word or a BL per relocation, each against
// one of the application's or the firmware's names.
LinkInput* MakeLinkInput() {
  auto* in = new LinkInput();
  std::mt19937 rng(33);
  std::vector<std::string> appNames, fwNames;
  char buf[64];
  for (int i = 0; i < kAppSymbols; ++i) {
    std::snprintf(buf, sizeof buf, "__IEC_app_symbol_%05d", i);
    appNames.push_back(buf);
  }
  for (int i = 0; i < kFirmwareSymbols; ++i) {
    std::snprintf(buf, sizeof buf, "fw_service_%04d", i);
    fwNames.push_back(buf);
  }
  std::vector<std::string> sortedApp = appNames;
  std::sort(sortedApp.begin(), sortedApp.end());
  for (std::size_t i = 0; i < sortedApp.size(); ++i) {
    std::snprintf(buf, sizeof buf, " = 0x%08X 4", static_cast<unsigned>(0x08010000 + 8 * i));
    (i % 2 ? in->objects : in->functions).Add(sortedApp[i] + buf);
  }
  TStringList fwFunctions, fwObjects;
  for (int i = 0; i < kFirmwareSymbols; ++i) {
    std::snprintf(buf, sizeof buf, " = 0x%08X 4", static_cast<unsigned>(0x08000100 + 16 * i));
    fwFunctions.Add(fwNames[i] + buf);
  }
  int error = 0;
  in->firmware = CreateFirmwareSymbolTables(&fwFunctions, &fwObjects, error);

  const std::uint32_t textSize = 4u * kRelocations;
  std::vector<std::uint8_t> strtab(1, 0), symtab(16, 0);
  for (const auto* names : {&appNames, &fwNames}) {
    for (const std::string& n : *names) {
      const std::size_t at = symtab.size();
      symtab.resize(at + 16, 0);
      Put(symtab, at, static_cast<std::uint32_t>(strtab.size()), 4);
      symtab[at + 12] = 0x10;  // global, no type
      strtab.insert(strtab.end(), n.begin(), n.end());
      strtab.push_back(0);
    }
  }
  const std::uint32_t symbolCount = kAppSymbols + kFirmwareSymbols;
  std::vector<std::uint8_t> text(textSize, 0), rel(8u * kRelocations, 0);
  for (int i = 0; i < kRelocations; ++i) {
    const std::uint32_t sym = 1 + rng() % symbolCount;
    const bool call = sym > kAppSymbols;  // firmware functions are called
    if (call) {
      Put(text, 4u * i, 0xF000, 2);
      Put(text, 4u * i + 2, 0xFFFE, 2);  // BL -4
    }
    Put(rel, 8u * i, 4u * i, 4);
    Put(rel, 8u * i + 4, sym << 8 | (call ? 10u : 2u), 4);
  }
  const char shstr[] = "\0.text\0.rel.text\0.symtab\0.strtab\0.shstrtab";
  std::vector<std::uint8_t>& f = in->elf;
  f.assign(52, 0);
  struct Sh {
    std::uint32_t name, type, offset, size;
  };
  std::vector<Sh> sh = {{0, 0, 0, 0}};
  const auto append = [&](const std::uint8_t* p, std::size_t n) {
    while (f.size() % 4) f.push_back(0);
    const auto at = static_cast<std::uint32_t>(f.size());
    f.insert(f.end(), p, p + n);
    return at;
  };
  sh.push_back({1, 1, append(text.data(), text.size()), textSize});
  sh.push_back({7, 9, append(rel.data(), rel.size()), static_cast<std::uint32_t>(rel.size())});
  sh.push_back({17, 2, append(symtab.data(), symtab.size()), static_cast<std::uint32_t>(symtab.size())});
  sh.push_back({25, 3, append(strtab.data(), strtab.size()), static_cast<std::uint32_t>(strtab.size())});
  sh.push_back({33, 3, append(reinterpret_cast<const std::uint8_t*>(shstr), sizeof shstr), sizeof shstr});
  while (f.size() % 4) f.push_back(0);
  const auto shoff = static_cast<std::uint32_t>(f.size());
  for (const Sh& s : sh) {
    std::vector<std::uint8_t> h(40, 0);
    Put(h, 0, s.name, 4);
    Put(h, 4, s.type, 4);
    Put(h, 16, s.offset, 4);
    Put(h, 20, s.size, 4);
    f.insert(f.end(), h.begin(), h.end());
  }
  const std::uint8_t ident[7] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(f.data(), ident, 7);
  Put(f, 32, shoff, 4);
  Put(f, 46, 40, 2);
  Put(f, 48, static_cast<std::uint32_t>(sh.size()), 2);
  Put(f, 50, 5, 2);
  return in;
}

// Arg 1: each symbol resolved once (the build's form); 0: looked up again at
// every reference. The ratio of the two is the figure to compare.
void BM_RelocateApplication(benchmark::State& state) {
  static LinkInput* input = MakeLinkInput();
  for (auto _ : state) {
    ElfImageReader reader;
    reader.ResolveOncePerSymbol = state.range(0) != 0;
    reader.OpenBytes(input->elf);
    const int rc = reader.Relocate(0x08010000, 0x20001000, input->firmware, &input->functions, &input->objects);
    if (rc != 0) state.SkipWithError("relocation failed");
    benchmark::DoNotOptimize(reader.Sections());
  }
  state.SetItemsProcessed(state.iterations() * kRelocations);
}
BENCHMARK(BM_RelocateApplication)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SymbolMapOfTwentyThousand(benchmark::State& state) {
  static const std::string map = [] {
    std::mt19937 rng(33);
    std::string m = "Linker script and memory map\n\n.text           0x08010000    0x50000\n";
    char buf[128];
    for (int i = 0; i < kAppSymbols; ++i) {
      std::snprintf(buf, sizeof buf, " .text.f%05u   0x%08x       0x10 app.o\n                0x%08x                f%05u_%u\n",
                    i, 0x08010000 + 16 * i, 0x08010000 + 16 * i, i, static_cast<unsigned>(rng() % 1000));
      m += buf;
    }
    return m;
  }();
  for (auto _ : state) {
    symmap::MapSymbols symbols;
    symmap::ParseLinkMap(map, symbols);
    benchmark::DoNotOptimize(symmap::FormatSymbolFile(symbols.functions));
  }
  state.SetItemsProcessed(state.iterations() * kAppSymbols);
}
BENCHMARK(BM_SymbolMapOfTwentyThousand)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
