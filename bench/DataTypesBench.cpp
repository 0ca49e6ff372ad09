// Speed of the user data types a project holds: 500, 5,000 and 50,000 types
// (structures of 20 members and enumerations of 20 items) written and read in
// their XML form, each beside plain libxml2 doing the same element and
// attribute work in the same run ("ratio" is libxml2's time over ours: 1.0 =
// as fast as libxml2 alone; the machines are shared, so only same-run ratios
// compare); and the size, CRC and classification that a build asks of every
// used type, the types in the current project and found through the build's
// name look-up.
//
// A type's cost must not grow with the number of types beside it: at the end
// the run prints, for each of the three, the time per type at the largest size
// over that at the smallest (beside libxml2's own for the save and the load),
// and the largest of the three as `data-types scaling`.
#include "BenchProject.h"
#include "BenchSmoke.h"
#include "BenchXml.h"
#include "code_items/Hardware.h"
#include "composition/ItemTypeRegistration.h"
#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "model/AppItemServices.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const int kSizes[] = {bench_smoke::Size(500, 20), bench_smoke::Size(5000, 200), bench_smoke::Size(50000, 2000)};
constexpr int kElements = 20;

// Seconds per type by size, of each benchmark and of plain libxml2 beside
// the save and the load.
std::map<int, double> g_perType[5];
enum { kSave, kLoad, kSizeCrc, kPlainSave, kPlainLoad };

void Record(int what, benchmark::State& state, double seconds) {
  g_perType[what][static_cast<int>(state.range(0))] =
      seconds / (static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)));
}

const int kSmallest = kSizes[0];
const int kLargest = kSizes[std::size(kSizes) - 1];

// Time per type at the largest size over that at the smallest; 0 when either is missing.
double Scaling(int what) {
  const std::map<int, double>& m = g_perType[what];
  const auto small = m.find(kSmallest), large = m.find(kLargest);
  if (small == m.end() || large == m.end() || small->second <= 0) return 0;
  return large->second / small->second;
}

using benchxml::Doc;

xmlNode* NewHolder(Doc& doc) { return benchxml::NewHolder(doc, "Holder"); }

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Half structures whose members use the enumerations, half enumerations.
void AddTypes(TCustomXItem* types, int count) {
  for (int t = 0; t < count; ++t) {
    const std::string n = std::to_string(t);
    auto* type = dynamic_cast<TDataType*>(types->CreateChild("T_" + n, 10410, 0));
    TDataTypeDefinition& d = type->Def;
    d.dt_name = type->Name;
    if (t % 2 == 0) {
      d.dt_derivation = 2;
      d.dt_enum_iec = 3;
      for (int i = 0; i < kElements; ++i)
        d.EnumItems.push_back({"V" + std::to_string(i), std::to_string(i), "item " + std::to_string(i)});
    } else {
      d.dt_derivation = 4;
      for (int i = 0; i < kElements; ++i)
        d.Members.push_back({"m" + std::to_string(i), i % 4 == 0 ? "T_" + std::to_string(t - 1) : "DINT",
                             i % 5 == 0 ? "[1..4]" : "", i % 3 == 0 ? "1" : "", "", "member " + std::to_string(i)});
    }
  }
}

void RegisterTypesOnce() {
  static const bool registered = RegisterItemTypes() == 0;
  (void)registered;
}

std::unique_ptr<TCustomXItem> MakeTypes(int count) {
  RegisterTypesOnce();
  std::unique_ptr<TCustomXItem> types(CreateXItem(10400, "Types", 0));
  AddTypes(types.get(), count);
  return types;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Every element's attributes as text, for the plain writer to replay.
std::vector<Attributes> Collect(xmlNode* container) {
  std::vector<Attributes> out;
  for (xmlNode* e = container->children; e; e = e->next) {
    if (e->type != XML_ELEMENT_NODE) continue;
    Attributes a;
    for (xmlAttr* p = e->properties; p; p = p->next) {
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(p));
      a.emplace_back(reinterpret_cast<const char*>(p->name), reinterpret_cast<const char*>(v));
      xmlFree(v);
    }
    out.push_back(std::move(a));
  }
  return out;
}

void PlainWrite(xmlNode* holder, const std::vector<Attributes>& elements) {
  xmlNode* container = xmlNewChild(holder, nullptr, BAD_CAST "TDataTypes", nullptr);
  for (const Attributes& a : elements) {
    xmlNode* e = xmlNewChild(container, nullptr, BAD_CAST "TDataType", nullptr);
    for (const auto& [name, value] : a) xmlNewProp(e, BAD_CAST name.c_str(), BAD_CAST value.c_str());
  }
}

std::size_t PlainRead(xmlNode* container) {
  std::size_t bytes = 0;
  for (xmlNode* e = container->children; e; e = e->next)
    for (xmlAttr* a = e->properties; a; a = a->next) {
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      bytes += xmlStrlen(v);
      xmlFree(v);
    }
  return bytes;
}

void BM_SaveDataTypes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto types = MakeTypes(count);
  Doc first;
  types->SaveToXml(NewHolder(first), 0x30, false);
  const auto elements = Collect(xmlDocGetRootElement(first.get())->children);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    Doc doc;
    xmlNode* holder = NewHolder(doc);
    auto t = std::chrono::steady_clock::now();
    const int saved = types->SaveToXml(holder, 0x30, false);
    ours += Seconds(t);
    if (saved != 0) return state.SkipWithError(("the save failed: " + std::to_string(saved)).c_str());
    Doc peer;
    xmlNode* peerHolder = NewHolder(peer);
    t = std::chrono::steady_clock::now();
    PlainWrite(peerHolder, elements);
    plain += Seconds(t);
  }
  state.counters["types_per_s"] = benchmark::Counter(double(count) * state.iterations() / ours);
  state.counters["ratio"] = plain / ours;
  Record(kSave, state, ours);
  Record(kPlainSave, state, plain);
}

void BM_LoadDataTypes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto types = MakeTypes(count);
  Doc doc;
  types->SaveToXml(NewHolder(doc), 0x30, false);
  xmlNode* element = xmlDocGetRootElement(doc.get())->children;
  double ours = 0, plain = 0;
  for (auto _ : state) {
    std::unique_ptr<TCustomXItem> loaded(CreateXItem(10400, "Types", 0));
    auto t = std::chrono::steady_clock::now();
    const int read = loaded->LoadFromXml(element, 0x30);
    ours += Seconds(t);
    // A load that refused the types or lost some times less than a load.
    if (read != 0 || loaded->GetChildCount() != count)
      return state.SkipWithError(("the load gave " + std::to_string(loaded->GetChildCount()) + " of " +
                                  std::to_string(count) + " types (" + std::to_string(read) + ")").c_str());
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainRead(element));
    plain += Seconds(t);
    state.PauseTiming();
    loaded.reset();
    state.ResumeTiming();
  }
  state.counters["types_per_s"] = benchmark::Counter(double(count) * state.iterations() / ours);
  state.counters["ratio"] = plain / ours;
  Record(kLoad, state, ours);
  Record(kPlainLoad, state, plain);
}

// Reports of the libraries cache's build cost nothing here.
class TQuietServices : public IAppItemServices {
 public:
  void ReportText(const AnsiString&, bool) override {}
  void SetMessageParam(int, const AnsiString&, bool) override {}
};

// The per-type questions of a build: size, CRC and classification, the types
// in the current project and found by name through the look-up a build uses
// (the libraries cache).
void BM_SizeCrcAndTypeCode(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  RegisterTypesOnce();
  static TQuietServices services;
  SetAppItemServices(&services);
  // An empty library repository, as a program without external libraries has.
  if (!TExternalLibraries::GetInstance()) LoadedItems().Add(CreateXItem(9900, "Repository", 0)->Id);
  const std::string name = "P" + std::to_string(count);
  TCustomXItem* resource = NewBenchProjectResource(name.c_str(), ("R" + name).c_str());
  auto* hardware = dynamic_cast<THardware*>(resource->FindDescendantOfType(10200));
  hardware->CurrentDevice = hardware->CreateChild("Dev", 10210, 0)->Id;
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  AddTypes(types, count);
  TLibsCache::DiscardCurrent();
  if (const int r = TLibsCache::Build(); r != 0) state.SkipWithError(("the libraries cache did not build: " + std::to_string(r)).c_str());
  // Every type is found by its name and has a size: a look-up that missed
  // would time a refusal.
  int missed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < types->GetChildCount(); ++i) {
      auto* t = dynamic_cast<TDataType*>(types->GetChild(i));
      if (!t) continue;
      std::uint16_t alignment = 0;
      missed += t->CalcSize(true, true, alignment) <= 0;
      benchmark::DoNotOptimize(t->CalcCrc());
      missed += TDataTypes::GetTypeCode(t->Name, true) <= 0;
    }
  }
  Record(kSizeCrc, state, Seconds(start));
  if (missed != 0) state.SkipWithError((std::to_string(missed) + " sizes or look-ups of the types failed").c_str());
  TLibsCache::DiscardCurrent();
  TCustomXItem* project = resource;
  while (project->Parent) project = project->Parent;
  LoadedItems().DeleteItem(project->Id);
  state.counters["types_per_s"] = benchmark::Counter(double(count) * state.iterations(), benchmark::Counter::kIsRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("types");
  for (int n : kSizes) b->Arg(n);
}

BENCHMARK(BM_SaveDataTypes)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadDataTypes)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SizeCrcAndTypeCode)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  const double save = Scaling(kSave), load = Scaling(kLoad), sizeCrc = Scaling(kSizeCrc);
  if (save > 0 || load > 0 || sizeCrc > 0) {
    bench_report::Figure("data-types save %.2f (libxml2 %.2f) load %.2f (libxml2 %.2f) size-crc %.2f\n"
                "data-types scaling %.2f\n",
                save, Scaling(kPlainSave), load, Scaling(kPlainLoad), sizeCrc, std::max({save, load, sizeCrc}));
    std::fflush(stdout);
  }
  if (save <= 0 || load <= 0 || sizeCrc <= 0) {
    std::vector<std::string> runs;
    for (const char* b : {"BM_SaveDataTypes", "BM_LoadDataTypes", "BM_SizeCrcAndTypeCode"})
      for (std::string& r : bench_report::RunsOf(b, {kSmallest, kLargest})) runs.push_back(std::move(r));
    report.Missing("data-types scaling", runs);
  }
  benchmark::Shutdown();
  return report.ExitCode();
}
