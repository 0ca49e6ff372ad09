// Load and save speed of a generated project of about 10 MB through the real
// item factory, beside the generic item document of the same size measured in
// the same run; and the compile-message list's insertion rate.
#include "BenchSmoke.h"
#include "ItemDocumentGenerator.h"

#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "items/FileClassTypes.h"
#include "items/ItemToXml.h"
#include "items/LoadedItems.h"
#include "model/ErrorMsgsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include <libxml/parser.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

const std::size_t kDocumentBytes = bench_smoke::Size<std::size_t>(10u << 20, 256u << 10);

void Setup() {
  static bool done = [] {
    LoadedItems();
    RegisterItemTypes();
    bench_items::RegisterBenchItemTypes();
    // One hook for both trees: the bench types keep their own item class.
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      if (name.empty()) return nullptr;
      if (typeId >= bench_items::kBenchRoot && typeId <= bench_items::kBenchVar)
        return new bench_items::TBenchItem(name, typeId, idClass == 0 ? 3 : idClass);
      return CreateItemByType(typeId, name, idClass);
    });
    return true;
  }();
  (void)done;
}

// A comm-servers item with attributes, private data and children: content the model
// keeps in placeholders.
TCustomXItem* NewMonitor(int n, std::mt19937& rng) {
  static const char* kWords[] = {"motor", "valve", "pump", "speed", "caf&#xE9;", "alarm", "level", "&lt;x&gt;"};
  std::string xml = "<TCommServers name=\"Mon_" + std::to_string(n) + "\" type=\"970\" id=\"0\" period=\"" +
                    std::to_string(rng() % 1000) + "\" title=\"";
  for (int w = 0; w < 6; ++w) xml += std::string(kWords[rng() % 8]) + " ";
  xml += "\"><PrivateData><LAYOUT><![CDATA[";
  for (int line = 0; line < 8; ++line) xml += "cell " + std::to_string(rng() % 64) + " gauge " + kWords[rng() % 4] + "\n";
  xml += "]]></LAYOUT></PrivateData>";
  for (int g = 0; g < 4; ++g)
    xml += "<TCommServer name=\"G" + std::to_string(g) + "\" type=\"971\" id=\"0\" color=\"" +
           std::to_string(rng() % 16) + "\" var=\"" + kWords[rng() % 8] + "\"/>";
  xml += "</TCommServers>";
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
  int result = 0;
  TCustomXItem* item = CreateItemFromXml(xmlDocGetRootElement(doc), 0x10, result, 0);
  xmlFreeDoc(doc);
  return item;
}

// A project of about `targetBytes`: resources with their automatic children,
// each carrying a few dozen placeholder monitors.
TCustomXItem* GenerateProject(std::size_t targetBytes) {
  std::mt19937 rng(7);
  TCustomXItem* project = CreateXItem(10000, "Plant", 0);
  LoadedItems().Add(project->Id);
  LoadedItems().CreateDefaultChildren(project->Id, false, 0);
  TCustomXItem* configuration = project->GetChild(0);
  TItemList items{project};
  int monitors = 0;
  for (int r = 1;; ++r) {
    TCustomXItem* resource = configuration->CreateChild("RES_" + std::to_string(r), 10600, 0);
    LoadedItems().CreateDefaultChildren(resource->Id, false, 0);
    for (int m = 0; m < 40; ++m) resource->InsertChild(NewMonitor(++monitors, rng));
    if (r % 10 == 0) {
      int size = 0;
      std::unique_ptr<char[]> block(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, size, false, -1, false));
      if (static_cast<std::size_t>(size) >= targetBytes) break;
    }
  }
  return project;
}

struct Pair {
  std::unique_ptr<TCustomXItem> project;
  std::unique_ptr<TCustomXItem> document;
};

Pair& Trees() {
  static Pair p = [] {
    Setup();
    Pair t;
    t.project.reset(GenerateProject(kDocumentBytes));
    t.document.reset(bench_items::GenerateItemTree(kDocumentBytes));
    return t;
  }();
  return p;
}

double SecondsOf(const std::function<int()>& step, int& size) {
  const auto start = std::chrono::steady_clock::now();
  size = step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration saves (or loads) the project and then the item document of
// the same size; the counters give both rates and the project's as a ratio.
void BM_ProjectVsItemDocument(benchmark::State& state) {
  const bool load = state.range(0) != 0;
  Pair& t = Trees();
  TItemList projectItems{t.project.get()}, documentItems{t.document.get()};
  int projectSize = 0, documentSize = 0;
  std::unique_ptr<char[]> projectBlock(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&projectItems, projectSize, false, -1, false));
  std::unique_ptr<char[]> documentBlock(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&documentItems, documentSize, false, -1, false));
  double projectSeconds = 0, documentSeconds = 0;
  std::int64_t projectBytes = 0, documentBytes = 0;
  auto run = [&](TItemList& items, const char* block, int blockSize) {
    return [&, block, blockSize]() -> int {
      if (!load) {
        int size = 0;
        std::unique_ptr<char[]> out(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, size, false, -1, false));
        benchmark::DoNotOptimize(out.get());
        return size;
      }
      TItemList loaded;
      TItemToXML doc;
      const int r = doc.LoadFromMemory(block, blockSize, &loaded, false, -1, 0);
      if (r != 0) return -1;
      for (TCustomXItem* i : loaded) delete i;  // part of the cost either way
      return blockSize;
    };
  };
  for (auto _ : state) {
    int size = 0;
    const double p = SecondsOf(run(projectItems, projectBlock.get(), projectSize), size);
    if (size < 0) state.SkipWithError("project load failed");
    projectSeconds += p;
    projectBytes += size;
    const double d = SecondsOf(run(documentItems, documentBlock.get(), documentSize), size);
    if (size < 0) state.SkipWithError("document load failed");
    documentSeconds += d;
    documentBytes += size;
    state.SetIterationTime(p + d);
  }
  const double projectRate = projectBytes / projectSeconds / 1e6, documentRate = documentBytes / documentSeconds / 1e6;
  state.counters["project_MBps"] = projectRate;
  state.counters["document_MBps"] = documentRate;
  state.counters["ratio"] = projectRate / documentRate;
  state.counters["project_MB"] = projectSize / 1e6;
  state.SetLabel(load ? "load" : "save");
}

// 20,000 messages, one in ten the same as an earlier one.
void BM_CompileMessages(benchmark::State& state) {
  Setup();
  std::int64_t records = 0;
  for (auto _ : state) {
    TErrorMsgsMan::FreeInstance();
    TErrorMsgsMan* list = TErrorMsgsMan::Instance();
    for (int i = 0; i < 20000; ++i) {
      const int line = i % 10 == 9 ? i - 5 : i;
      list->AddMessage(0, 35146, std::to_string(line), "0", "undeclared variable", 0);
    }
    benchmark::DoNotOptimize(list->Messages.get());
    records += 20000;
  }
  TErrorMsgsMan::FreeInstance();
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ProjectVsItemDocument)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileMessages)->Unit(benchmark::kMillisecond);
ORV_BENCHMARK_MAIN()
