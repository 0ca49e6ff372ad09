// The catalogue of inspectable variables over a large application: a resource
// of 20,000 globals (a third elementary, a third arrays of 10, a third
// structures of 5 members) and 50 PROGRAMs of 200 variables. The rebuild is
// measured beside building a plain hash map of the same qualified,
// upper-cased paths, and the watch-path look-ups beside plain map look-ups;
// the counters give the ratios.
#include "BenchProject.h"
#include "code_items/Hardware.h"
#include "comm/device/GetVarsInfo.h"
#include "compiler/target/SymbolCacheMan.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppSupport.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Declarations run in threes by index (elementary, array, structure), giving 6,667, 6,667 and
// 6,666 of them; Setup, PlainPaths and BM_GetVarSpecs all rely on that order.
constexpr int kGlobals = 20000;
constexpr int kPrograms = 50;
constexpr int kProgramVars = 200;

class TQuietServices : public IAppItemServices {
 public:
  void ReportText(const AnsiString&, bool) override {}
  void SetMessageParam(int, const AnsiString&, bool) override {}
};

// The item must be a TCustomVariables: the result of the cast is dereferenced unchecked.
TVarsMan& VarsOf(TCustomXItem* list) { return *dynamic_cast<TCustomVariables*>(list)->Vars; }

void Declare(TVarsMan& vars, const std::string& name, std::uint8_t scope, int code, const char* user = "",
             const char* dim = "") {
  vars.AddVar(name.c_str(), "", "", 0, scope, code, user, dim, "");
}

// Builds the application on the first call and does nothing afterwards, so each benchmark can call
// it first and still run alone under a filter. The catalogue itself is left unbuilt, as building
// it is what gets timed.
void Setup() {
  static bool done = [] {
    // Static because its address is handed out here and must stay valid after the lambda returns.
    static TQuietServices services;
    LoadedItems();
    RegisterItemTypes();
    SetAppItemServices(&services);
    TCustomXItem* resource = NewBenchProjectResource("P", "RES1");
    auto* hardware = dynamic_cast<THardware*>(resource->FindDescendantOfType(10200));
    hardware->CurrentDevice = hardware->CreateChild("Dev", 10210, 0)->Id;
    auto* point = dynamic_cast<TDataType*>(CreateXItem(10410, "REC_T", 0));
    GetAppSupport()->GetCurrentDataTypes()->InsertChild(point);
    point->Def.dt_derivation = 4;
    // PlainPaths spells these five member names out again; a change here must be made there too,
    // or the two sides no longer hold the same paths.
    point->Def.Members = {{"a", "INT", "", "", "", ""}, {"b", "DINT", "", "", "", ""}, {"c", "BYTE", "", "", "", ""},
                          {"d", "REAL", "", "", "", ""}, {"e", "WORD", "", "", "", ""}};
    TVarsMan& globals = VarsOf(GetAppSupport()->GetCurrentGlobalVariables());
    for (int i = 0; i < kGlobals; ++i) {
      const std::string name = "G" + std::to_string(i);
      if (i % 3 == 0) Declare(globals, name, 0x40, 3);
      else if (i % 3 == 1) Declare(globals, name, 0x40, 4, "", "0..9");
      else Declare(globals, name, 0x40, 50, "REC_T");
    }
    // Programs the new project may come with go first, so that only those made below count. The
    // loop relies on a deleted child leaving its parent.
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) delete programs->GetChild(0);
    for (int p = 0; p < kPrograms; ++p) {
      const std::string name = "Prog" + std::to_string(p);
      TCustomXItem* pou = programs->CreateChild(name, kProgramType, 0);
      TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
      if (!list) list = pou->CreateChild("Vars", kLocalVariablesType, 0);
      for (int v = 0; v < kProgramVars; ++v) Declare(VarsOf(list), "V" + std::to_string(v), 0x10, 3);
      // The key is the upper-cased program name after two underscores: Prog2 gives __PROG2 at
      // 0x20012000, as the programs lie 0x1000 apart.
      SymbolCacheMan::Instance()->AppSymbols["__" + AnsiUpperCase(name)] = {0x20010000u + 0x1000u * p, 4};
    }
    SymbolCacheMan::Instance()->AppSymbols["__RES1"] = {0x20000100, 4};
    TLibsCache::Build();
    return true;
  }();
  (void)done;
}

// The same qualified, upper-cased paths the catalogue keys its entries by.
std::vector<AnsiString> PlainPaths() {
  // Comes to 130,000 paths: 20,000 globals, 66,670 array elements, 33,330 structure members and
  // 10,000 program variables.
  std::vector<AnsiString> paths;
  for (int i = 0; i < kGlobals; ++i) {
    const std::string name = "RES1.G" + std::to_string(i);
    paths.push_back(AnsiUpperCase(name));
    if (i % 3 == 1)
      for (int e = 0; e < 10; ++e) paths.push_back(AnsiUpperCase(name + "[" + std::to_string(e) + "]"));
    if (i % 3 == 2)
      for (const char* m : {".a", ".b", ".c", ".d", ".e"}) paths.push_back(AnsiUpperCase(name + m));
  }
  for (int p = 0; p < kPrograms; ++p)
    for (int v = 0; v < kProgramVars; ++v)
      paths.push_back(AnsiUpperCase("PROG" + std::to_string(p) + ".V" + std::to_string(v)));
  return paths;
}

// Mean seconds of one iteration of each benchmark, for the ratios.
double g_updateSeconds = 0, g_plainBuildSeconds = 0, g_lookupSeconds = 0, g_plainLookupSeconds = 0;

// Times the body alone with its own clock and returns the mean, so that one benchmark can divide
// by another's figure. Zero means no iteration ran, which the callers' checks take as not
// measured.
template <typename Body>
double MeanSeconds(benchmark::State& state, Body body) {
  double total = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  return n ? total / static_cast<double>(n) : 0;
}

void BM_PlainPathMap(benchmark::State& state) {
  Setup();
  // Making and upper-casing the paths is timed along with filling and destroying the map.
  g_plainBuildSeconds = MeanSeconds(state, [] {
    std::unordered_map<AnsiString, std::uint32_t> map;
    std::uint32_t address = 0;
    for (const AnsiString& path : PlainPaths()) map.emplace(path, address += 4);
    benchmark::DoNotOptimize(map.size());
  });
}
// Registered ahead of BM_CatalogueUpdate, so that the plain time is there when the ratio is
// formed; if a filter leaves this one out, that counter is left out too.
BENCHMARK(BM_PlainPathMap)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CatalogueUpdate(benchmark::State& state) {
  Setup();
  g_updateSeconds = MeanSeconds(state, [] { GetVarsInfo()->Rebuild(); });
  std::size_t entries = 0;
  for (int i = 0; i < GetVarsInfo()->Items.Count(); ++i)
    entries += static_cast<std::size_t>(GetVarsInfo()->Items.Get(i)->specs->Count());
  state.counters["entries"] = static_cast<double>(entries);
  if (g_plainBuildSeconds > 0) state.counters["x_plain_map"] = g_updateSeconds / g_plainBuildSeconds;
}
BENCHMARK(BM_CatalogueUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainPathLookup(benchmark::State& state) {
  Setup();
  std::unordered_map<AnsiString, std::uint32_t> map;
  std::uint32_t address = 0;
  for (const AnsiString& path : PlainPaths()) map.emplace(path, address += 4);
  g_plainLookupSeconds = MeanSeconds(state, [&map] {
    std::uint64_t sum = 0;
    // 37 has no common factor with 20,000, so the 1,000 steps hit 1,000 different globals
    // scattered over the list, all present in the map. Upper-casing the name is part of the timed
    // look-up.
    for (int i = 0; i < 1000; ++i) {
      auto it = map.find(AnsiUpperCase("res1.g" + std::to_string((i * 37) % kGlobals)));
      if (it != map.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_PlainPathLookup)->Unit(benchmark::kMicrosecond);

void BM_GetVarSpecs(benchmark::State& state) {
  Setup();
  // Needed when BM_CatalogueUpdate was filtered out: an empty catalogue would have nothing to
  // find.
  if (GetVarsInfo()->Items.Count() == 0) GetVarsInfo()->Rebuild();
  g_lookupSeconds = MeanSeconds(state, [] {
    std::size_t count = 0;
    // Dividing by 3 and multiplying again rounds down to an elementary global: i = 1 gives 37,
    // then G36. The returned list is owned here, so freeing it is timed too; a null counts as no
    // entries.
    for (int i = 0; i < 1000; ++i) {
      // Elementary globals only: every third declared.
      std::unique_ptr<TVarsSpecInfoList> list(GetVarsInfo()->GetVarSpecs("res1.g" + std::to_string(((i * 37) % kGlobals) / 3 * 3)));
      count += list ? static_cast<std::size_t>(list->Count()) : 0;
    }
    // Ten structures more, G2, G5 and so on up to G29, so one iteration makes 1,010 look-ups
    // against the plain map's 1,000.
    for (int i = 0; i < 10; ++i) {
      std::unique_ptr<TVarsSpecInfoList> list(GetVarsInfo()->GetVarSpecs("RES1.G" + std::to_string(3 * i + 2)));
      count += list ? static_cast<std::size_t>(list->Count()) : 0;
    }
    benchmark::DoNotOptimize(count);
  });
  if (g_plainLookupSeconds > 0) state.counters["x_plain_lookup"] = g_lookupSeconds / g_plainLookupSeconds;
}
BENCHMARK(BM_GetVarSpecs)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
