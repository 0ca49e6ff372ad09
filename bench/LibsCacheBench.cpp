// The libraries cache over a repository of 200 libraries (100 POUs and 50
// data types each): the build, the look-ups, the dependency scan of 1,000
// POUs, and the repository's destruction with a built cache beside the same
// destruction without one (the item-destroyed hook's cost).
#include "BenchProject.h"
#include "code_items/Hardware.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppSupport.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/CCode.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "project/POULib.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <string>
#include <vector>

namespace {

constexpr int kLibraries = 200;
constexpr int kPousPerLibrary = 100;
constexpr int kTypesPerLibrary = 50;
constexpr int kScannedPous = 1000;

// Reports and boxes cost nothing here.
class TQuietServices : public IAppItemServices {
 public:
  void ReportText(const AnsiString&, bool) override {}
  void SetMessageParam(int, const AnsiString&, bool) override {}
};

TCustomXItem* AddItem(TCustomXItem* parent, int typeId, const AnsiString& name) {
  TCustomXItem* item = CreateXItem(typeId, name, 0);
  parent->InsertChild(item);
  return item;
}

TCustomXItem* NewRepository() {
  TCustomXItem* repo = CreateXItem(9900, "Repository", 0);
  LoadedItems().Add(repo->Id);
  for (int l = 0; l < kLibraries; ++l) {
    auto* lib = dynamic_cast<TPOULib*>(AddItem(repo, 11100, "Lib" + std::to_string(l)));
    lib->Attributes().lib_namespace = "Ns" + std::to_string(l);
    for (int p = 0; p < kPousPerLibrary; ++p) AddItem(lib, p % 2 ? 11620 : 11610, "Pou" + std::to_string(p));
    TCustomXItem* types = AddItem(lib, 10400, "DataTypes");
    for (int t = 0; t < kTypesPerLibrary; ++t) AddItem(types, 10410, "Type" + std::to_string(t));
  }
  return repo;
}

void Setup() {
  static bool done = [] {
    static TQuietServices services;
    LoadedItems();
    RegisterItemTypes();
    SetAppItemServices(&services);
    TCustomXItem* resource = NewBenchProjectResource("P", "R1");
    auto* hardware = dynamic_cast<THardware*>(resource->FindDescendantOfType(10200));
    hardware->CurrentDevice = hardware->CreateChild("Dev", 10210, 0)->Id;
    // Application POUs that call library POUs and one another.
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    for (int i = 0; i < kScannedPous; ++i) {
      TCustomXItem* pou = AddItem(programs, 11620, "App" + std::to_string(i));
      std::string code;
      for (int c = 0; c < 8; ++c)
        code += "x = Ns" + std::to_string((i + c) % kLibraries) + ".Pou" + std::to_string(c) + "(a, b);\n";
      code += "App" + std::to_string((i + 1) % kScannedPous) + "(y);\n";
      dynamic_cast<TCCode*>(AddItem(pou, 11670, "Code"))->SetCodeText(code);
    }
    NewRepository();
    return true;
  }();
  (void)done;
}

void BM_CacheBuild(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    TLibsCache::DiscardCurrent();
    benchmark::DoNotOptimize(TLibsCache::Build());
  }
  state.counters["pous"] = static_cast<double>(kLibraries * kPousPerLibrary + kScannedPous);
}
BENCHMARK(BM_CacheBuild)->Unit(benchmark::kMillisecond);

void BM_FindPOU(benchmark::State& state) {
  Setup();
  if (!TLibsCache::IsBuilt()) TLibsCache::Build();
  std::vector<AnsiString> names;
  for (int i = 0; i < 1024; ++i)
    names.push_back("ns" + std::to_string(i % kLibraries) + ".pou" + std::to_string(i % kPousPerLibrary));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TLibsCache::FindPOU(names[i++ & 1023]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindPOU);

void BM_FindDataType(benchmark::State& state) {
  Setup();
  if (!TLibsCache::IsBuilt()) TLibsCache::Build();
  std::vector<AnsiString> names;
  for (int i = 0; i < 1024; ++i)
    names.push_back("Ns" + std::to_string(i % kLibraries) + ".Type" + std::to_string(i % kTypesPerLibrary));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TLibsCache::FindDataType(names[i++ & 1023]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindDataType);

void BM_DependencyScan(benchmark::State& state) {
  Setup();
  if (!TLibsCache::IsBuilt()) TLibsCache::Build();
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  for (auto _ : state)
    for (int i = 0; i < programs->GetChildCount(); ++i)
      benchmark::DoNotOptimize(dynamic_cast<TPOUElement*>(programs->GetChild(i))->RefreshDependencies());
  state.SetItemsProcessed(state.iterations() * kScannedPous);
}
BENCHMARK(BM_DependencyScan)->Unit(benchmark::kMillisecond);

// Arg 1: the cache is built over the repository before it goes.
void BM_RepositoryDestruction(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    state.PauseTiming();
    TExternalLibraries::Unload();
    NewRepository();
    TLibsCache::DiscardCurrent();
    if (state.range(0)) TLibsCache::Build();
    TCustomXItem* repo = TExternalLibraries::GetInstance();
    LoadedItems().RemoveType(9900);
    state.ResumeTiming();
    delete repo;
  }
  state.SetItemsProcessed(state.iterations() * kLibraries * (kPousPerLibrary + kTypesPerLibrary + 2));
}
BENCHMARK(BM_RepositoryDestruction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
