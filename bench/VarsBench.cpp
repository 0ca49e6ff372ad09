// Speed of a variable list's stored form and of its lookups: writing and
// reading 100,000 declarations as "VAR" elements and summing the list's
// checksum, each beside plain libxml2 doing the same element work in the same
// run ("ratio" is libxml2's time over ours: 1.0 = as fast as libxml2 alone;
// the machines are shared, so only same-run ratios compare); and the linear,
// case-insensitive lookup by name that the validation of a large global list
// pays for every name.
#include "BenchXml.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDeclarations = 100000;
constexpr int kLookupDeclarations = 10000;

using benchxml::Doc;

xmlNode* NewHolder(Doc& doc) { return benchxml::NewHolder(doc, "PrivateData"); }

// Declarations of the shapes a real global list holds: plain, retained with an
// initial value, arrays, and I/O variables with their channel fields.
void Fill(TVarsMan& list, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    TVarRecord* r = list.AddVar("Var_" + n, "Declaration number " + n, i % 7 == 0 ? "%MW" + n : "",
                                i % 3 == 0 ? 0x84 : 0, i % 5 == 0 ? 0xC0 : 0x40, 1 + i % 21, "",
                                i % 11 == 0 ? "1..10" : "", i % 3 == 0 ? "10" : "");
    if (r->IsIOVar()) {
      r->SetSlot(static_cast<std::uint8_t>(i % 24));
      r->SetChannel(static_cast<std::uint8_t>(i % 16));
      r->SetModule("DI16");
      r->SetChannelClass("DIGITAL_IN");
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The same elements and attribute texts, written with nothing but libxml2.
void PlainWrite(xmlNode* holder, const TVarsMan& list) {
  for (const TVarRecord* r : list.Records) {
    xmlNode* e = xmlNewChild(holder, nullptr, BAD_CAST "VAR", nullptr);
    xmlNewProp(e, BAD_CAST "v_name", BAD_CAST r->Name.Stored());
    xmlNewProp(e, BAD_CAST "desc", BAD_CAST r->Desc.Stored());
    xmlNewProp(e, BAD_CAST "dimension", BAD_CAST r->Dimension.Stored());
    xmlNewProp(e, BAD_CAST "addr", BAD_CAST r->Address.Stored());
    xmlNewProp(e, BAD_CAST "v_type", BAD_CAST "INT");
    xmlNewProp(e, BAD_CAST "user_type_name", BAD_CAST r->UserTypeName.Stored());
    xmlNewProp(e, BAD_CAST "initial_value", BAD_CAST r->InitialValue.Stored());
  }
}

// Reads every attribute of every element, as a reader must.
std::size_t PlainRead(xmlNode* holder) {
  std::size_t bytes = 0;
  for (xmlNode* e = holder->children; e; e = e->next)
    for (xmlAttr* a = e->properties; a; a = a->next) {
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      bytes += xmlStrlen(v);
      xmlFree(v);
    }
  return bytes;
}

void BM_WriteVarList(benchmark::State& state) {
  TVarsMan list;
  Fill(list, kDeclarations);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    Doc doc;
    xmlNode* holder = NewHolder(doc);
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(list.WriteXml(holder));
    ours += Seconds(t);
    Doc peer;
    xmlNode* peerHolder = NewHolder(peer);
    t = std::chrono::steady_clock::now();
    PlainWrite(peerHolder, list);
    plain += Seconds(t);
  }
  state.counters["decl_per_s"] = benchmark::Counter(double(kDeclarations) * state.iterations() / ours);
  state.counters["ratio"] = plain / ours;
}

void BM_ReadVarList(benchmark::State& state) {
  TVarsMan source;
  Fill(source, kDeclarations);
  Doc doc;
  xmlNode* holder = NewHolder(doc);
  source.WriteXml(holder);
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, doc.get(), holder, 0, 0);
  const double megabytes = xmlBufferLength(buffer) / 1048576.0;
  xmlBufferFree(buffer);
  TVarsMan list;
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(list.ReadXml(holder));
    ours += Seconds(t);
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainRead(holder));
    plain += Seconds(t);
  }
  state.counters["decl_per_s"] = benchmark::Counter(double(kDeclarations) * state.iterations() / ours);
  state.counters["MB_per_s"] = benchmark::Counter(megabytes * state.iterations() / ours);
  state.counters["ratio"] = plain / ours;
}

void BM_ListCrc(benchmark::State& state) {
  TVarsMan list;
  Fill(list, kDeclarations);
  for (auto _ : state) benchmark::DoNotOptimize(list.GetListCrc());
  state.counters["decl_per_s"] =
      benchmark::Counter(double(kDeclarations) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FindVarIgnoringCase(benchmark::State& state) {
  TVarsMan list;
  Fill(list, kLookupDeclarations);
  std::vector<std::string> names;
  for (int i = 0; i < kLookupDeclarations; i += kLookupDeclarations / 64) names.push_back("VAR_" + std::to_string(i));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.FindVar(names[next].c_str(), true));
    next = (next + 1) % names.size();
  }
  state.counters["lookups_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WriteVarList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVarList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindVarIgnoringCase)->Unit(benchmark::kMicrosecond);

}  // namespace

ORV_BENCHMARK_MAIN()
