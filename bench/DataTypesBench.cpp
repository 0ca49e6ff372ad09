// Speed of the user data types a project holds: 5,000 types (structures of 20
// members and enumerations of 20 items) written and read in their XML form,
// each beside plain libxml2 doing the same element and attribute work in the
// same run ("ratio" is libxml2's time over ours: 1.0 = as fast as libxml2
// alone; the machines are shared, so only same-run ratios compare); and the
// size, CRC and classification that a build asks of every used type, through
// the name lookup of the current data types container.
#include "BenchSmoke.h"
#include "BenchXml.h"
#include "composition/ItemTypeRegistration.h"
#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"

#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const int kTypes = bench_smoke::Size(5000, 200);
constexpr int kElements = 20;

using benchxml::Doc;

xmlNode* NewHolder(Doc& doc) { return benchxml::NewHolder(doc, "Holder"); }

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Half structures whose members use the enumerations, half enumerations.
std::unique_ptr<TCustomXItem> MakeTypes() {
  static const bool registered = RegisterItemTypes() == 0;
  (void)registered;
  std::unique_ptr<TCustomXItem> types(CreateXItem(10400, "Types", 0));
  for (int t = 0; t < kTypes; ++t) {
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
  auto types = MakeTypes();
  Doc first;
  types->SaveToXml(NewHolder(first), 0x30, false);
  const auto elements = Collect(xmlDocGetRootElement(first.get())->children);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    Doc doc;
    xmlNode* holder = NewHolder(doc);
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(types->SaveToXml(holder, 0x30, false));
    ours += Seconds(t);
    Doc peer;
    xmlNode* peerHolder = NewHolder(peer);
    t = std::chrono::steady_clock::now();
    PlainWrite(peerHolder, elements);
    plain += Seconds(t);
  }
  state.counters["types_per_s"] = benchmark::Counter(double(kTypes) * state.iterations() / ours);
  state.counters["ratio"] = plain / ours;
}

void BM_LoadDataTypes(benchmark::State& state) {
  auto types = MakeTypes();
  Doc doc;
  types->SaveToXml(NewHolder(doc), 0x30, false);
  xmlNode* element = xmlDocGetRootElement(doc.get())->children;
  double ours = 0, plain = 0;
  for (auto _ : state) {
    std::unique_ptr<TCustomXItem> loaded(CreateXItem(10400, "Types", 0));
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(loaded->LoadFromXml(element, 0x30));
    ours += Seconds(t);
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainRead(element));
    plain += Seconds(t);
    state.PauseTiming();
    loaded.reset();
    state.ResumeTiming();
  }
  state.counters["types_per_s"] = benchmark::Counter(double(kTypes) * state.iterations() / ours);
  state.counters["ratio"] = plain / ours;
}

// The per-type questions of a build: size, CRC and classification.
void BM_SizeCrcAndTypeCode(benchmark::State& state) {
  auto types = MakeTypes();
  TCustomXItem* root = types.get();
  SetDataTypeFinder([root](const AnsiString& n) { return FindDataTypeBelow(root, n); });
  for (auto _ : state) {
    for (int i = 0; i < types->GetChildCount(); ++i) {
      auto* t = static_cast<TDataType*>(types->GetChild(i));
      std::uint16_t alignment = 0;
      benchmark::DoNotOptimize(t->CalcSize(true, true, alignment));
      benchmark::DoNotOptimize(t->CalcCrc());
      benchmark::DoNotOptimize(TDataTypes::GetTypeCode(t->Name, true));
    }
  }
  SetDataTypeFinder(nullptr);
  state.counters["types_per_s"] = benchmark::Counter(double(kTypes) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SaveDataTypes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadDataTypes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SizeCrcAndTypeCode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
