// Load and save speed of a generated 10 MB item document, in memory and in files,
// and beside plain libxml2 building, saving and parsing the same document in
// the same run, at 10 and 100 MB: the "ratio" counters are libxml2's time over
// ours (1.0 = as fast as libxml2 alone; the machines are shared, so only
// same-run ratios compare).
#include "BenchSmoke.h"
#include "ItemDocumentGenerator.h"

#include "items/ItemToXml.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::size_t kDocumentBytes = bench_smoke::Size<std::size_t>(10u << 20, 256u << 10);

struct Document {
  std::unique_ptr<char[]> plain;
  int plainSize = 0;
  std::unique_ptr<char[]> packed;
  int packedSize = 0;
};

// The side-by-side runs' sizes, by their argument in MB.
std::size_t BytesOfMegabytes(std::int64_t megabytes) {
  return megabytes == 10 ? kDocumentBytes : bench_smoke::Size<std::size_t>(100u << 20, 2560u << 10);
}

const Document& TheDocument(std::size_t bytes = kDocumentBytes) {
  static std::map<std::size_t, Document> docs;
  auto [it, made] = docs.try_emplace(bytes);
  if (made) {
    bench_items::RegisterBenchItemTypes();
    std::unique_ptr<TCustomXItem> root(bench_items::GenerateItemTree(bytes));
    TItemList items{root.get()};
    Document& d = it->second;
    d.plain.reset(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, d.plainSize, false, -1, false));
    d.packed.reset(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, d.packedSize, true, -1, false));
  }
  return it->second;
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
  const std::string name = std::string(GetTempPath()) + "orv_bench_items_" + std::to_string(::getpid()) + (packed ? ".bin" : ".xml");
  std::unique_ptr<TCustomXItem> root(bench_items::GenerateItemTree(kDocumentBytes));
  TItemList items{root.get()};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // As a project's save writes each file.
    TItemToXML writer("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
    std::string text;
    int depth = 0;
    if (writer.WriteText(&items, -1, false, text, depth) != 0 || writer.SaveTextToFile(name, text, depth, packed) != 0)
      state.SkipWithError("save failed");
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

// The tree's values already in the form libxml2 takes (UTF-8, numbers as text),
// so the peer pays only for libxml2's own building and saving.
struct PlainNode {
  const char* Class;
  std::string Name, Type, Id, Address, Size, Stamp, Comment, Body;
  std::vector<PlainNode> Children;
};

PlainNode ToPlain(TCustomXItem* item) {
  auto* b = static_cast<bench_items::TBenchItem*>(item);
  static const char* kClasses[] = {"TBenchProject", "TBenchFolder", "TBenchUnit", "TBenchVar"};
  PlainNode n;
  n.Class = kClasses[b->TypeId - bench_items::kBenchRoot];
  n.Name = AnsiToUtf8(b->Name);
  n.Type = std::to_string(b->TypeId);
  n.Id = std::to_string(b->Id);
  n.Address = std::to_string(b->Address);
  n.Size = std::to_string(b->Size);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.15g", b->Stamp);
  n.Stamp = stamp;
  n.Comment = AnsiToUtf8(b->Comment);
  n.Body = AnsiToUtf8(b->Body);
  for (int i = 0; i < item->GetChildCount(); ++i) n.Children.push_back(ToPlain(item->GetChild(i)));
  return n;
}

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const xmlChar* X(const std::string& s) { return X(s.c_str()); }

void PlainBuild(xmlNodePtr parent, const PlainNode& n) {
  xmlNodePtr e = xmlNewChild(parent, nullptr, X(n.Class), nullptr);
  xmlNewProp(e, X("name"), X(n.Name));
  xmlNewProp(e, X("type"), X(n.Type));
  xmlNewProp(e, X("id"), X(n.Id));
  xmlNewProp(e, X("address"), X(n.Address));
  xmlNewProp(e, X("size"), X(n.Size));
  xmlNewProp(e, X("stamp"), X(n.Stamp));
  xmlNewProp(e, X("comment"), X(n.Comment));
  if (!n.Body.empty()) {
    xmlNodePtr store = xmlNewChild(e, nullptr, X("PrivateData"), nullptr);
    xmlNodePtr key = xmlNewChild(store, nullptr, X("pou_desc"), nullptr);
    xmlAddChild(key, xmlNewCDataBlock(e->doc, X(n.Body), static_cast<int>(n.Body.size())));
  }
  for (const PlainNode& c : n.Children) PlainBuild(e, c);
}

std::size_t PlainSave(const PlainNode& root) {
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  xmlNodePtr top = xmlNewDocNode(doc, nullptr, X("ORVANTA"), nullptr);
  xmlDocSetRootElement(doc, top);
  xmlNewProp(top, X("app_name"), X("Orvanta"));
  xmlNewProp(top, X("app_version"), X("19000"));
  xmlNewProp(top, X("file_class"), X("none"));
  xmlNewProp(top, X("file_version"), X("0"));
  PlainBuild(top, root);
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
  xmlFree(mem);
  xmlFreeDoc(doc);
  return static_cast<std::size_t>(size);
}

// glibc keeps small frees in fast bins and pays for them at the next large
// allocation or free, whoever makes it: side by side, each side is billed for
// part of the other's tree. Argument 0 turns fast bins off while the pair runs,
// so each side pays for its own frees; argument 1 keeps glibc's defaults and
// alternates the order, so the cross-billing is at least even.
class TOwnFrees {
 public:
  TOwnFrees() { mallopt(M_MXFAST, 0); }
  ~TOwnFrees() { mallopt(M_MXFAST, 64 * static_cast<int>(sizeof(std::size_t)) / 4); }
  TOwnFrees(const TOwnFrees&) = delete;
  TOwnFrees& operator=(const TOwnFrees&) = delete;
};

template <class Ours, class Peer>
void RunBesidePeer(benchmark::State& state, std::int64_t bytesPerRun, Ours ours, Peer peer) {
  std::optional<TOwnFrees> ownFrees;
  if (state.range(0) == 0) ownFrees.emplace();
  double oursSeconds = 0, peerSeconds = 0;
  auto timed = [](auto& run, double& seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) {
      timed(ours, oursSeconds);
      timed(peer, peerSeconds);
    } else {
      timed(peer, peerSeconds);
      timed(ours, oursSeconds);
    }
    oursFirst = !oursFirst;
  }
  state.SetBytesProcessed(bytesPerRun * state.iterations());
  state.counters["ours_ms"] = benchmark::Counter(oursSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["libxml2_ms"] = benchmark::Counter(peerSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
  state.SetLabel(ownFrees ? "own frees" : "glibc defaults, alternating");
}

// Our save (items to a block) beside libxml2 building and saving the same document.
void BM_SaveBesideLibxml2(benchmark::State& state) {
  const std::size_t bytes = BytesOfMegabytes(state.range(1));
  const Document& d = TheDocument(bytes);
  std::unique_ptr<TCustomXItem> root(bench_items::GenerateItemTree(bytes));
  TItemList items{root.get()};
  const PlainNode plain = ToPlain(root.get());
  RunBesidePeer(
      state, d.plainSize,
      [&] {
        // Output first, tree last, as the peer frees them.
        TItemToXML writer("ORVANTA", "Orvanta", "19000");
        int size = 0;
        std::unique_ptr<char[]> block(writer.SaveToMemory(&items, size, false, -1, false));
        benchmark::DoNotOptimize(block.get());
      },
      [&] { benchmark::DoNotOptimize(PlainSave(plain)); });
}

// Our load (block to items) beside libxml2 parsing the same block.
void BM_LoadBesideLibxml2(benchmark::State& state) {
  const Document& d = TheDocument(BytesOfMegabytes(state.range(1)));
  RunBesidePeer(
      state, d.plainSize,
      [&] {
        TItemList items;
        TItemToXML doc;
        if (doc.LoadFromMemory(d.plain.get(), d.plainSize, &items, false, -1, 0) != 0) state.SkipWithError("load failed");
        FreeItems(items);
      },
      [&] {
        xmlDocPtr doc = xmlReadMemory(d.plain.get(), d.plainSize, nullptr, nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
      });
}

}  // namespace

// Arguments: how frees are billed (RunBesidePeer), and the document's size in MB.
void Sides(benchmark::internal::Benchmark* b) {
  b->ArgNames({"glibc_frees", "MB"});
  for (std::int64_t mb : {10, 100})
    for (std::int64_t frees : {0, 1}) b->Args({frees, mb});
}
BENCHMARK(BM_SaveBesideLibxml2)->Apply(Sides)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::MinTime(2.0));
BENCHMARK(BM_LoadBesideLibxml2)->Apply(Sides)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::MinTime(2.0));
BENCHMARK(BM_SaveToMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndLoadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
ORV_BENCHMARK_MAIN()
