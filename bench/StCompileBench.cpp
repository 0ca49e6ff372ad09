// The ST compile run as the build drives it, and the name lookups it leans on.
//
// BM_WriteCodeBlock: a generated project (500 POUs of 40 variables, half of
// them in a library with a namespace, 100 structures and 100 enumerations)
// with 200 ST bodies from the seeded body generator; every body's
// WriteCodeBlock, reported as POUs per second. BM_CompilePhases runs the same
// steps one by one on the same bodies and gives each step's share: declaring
// the project's items, indexing them into the symbol table, parsing, checking
// and generating.
//
// BM_FindSymbolOnChain / BM_FoldedHashMap: name lookups along a symbol-cache
// chain, 10,000 entries in a chain of caches (project, configuration, POU),
// against one hash map of folded names that answers the same question.
// Reported as lookups per second and as the ratio of the cache's rate to the
// map's.
#include "StBodyGenerator.h"
#include "../tests/code_items/TestSymbolCaches.h"

#include "code_items/STCode.h"
#include "code_items/SymbolCache.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/ScopeBuilder.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/iec/symbols/Scope.h"
#include "compiler/st/ParserDriver.h"
#include "items/LoadedItems.h"
#include "project/CompBlock.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "project/ItemFactory.h"
#include "project/ItemTypeRegistration.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void EnsureItemTypes() {
  static const bool registered = [] {
    RegisterItemTypes();
    return true;
  }();
  (void)registered;
}

// ---- the compile run --------------------------------------------------------

constexpr int kPous = 500;
constexpr int kVarsPerPou = 40;
constexpr int kTypes = 100;
constexpr int kBodies = 200;
constexpr int kBodyLines = 60;

// A build's block that keeps only the size of what is written.
class TCountingBlock : public ICompBlock {
 public:
  explicit TCountingBlock(TCustomXItem* pou) : pou_(pou) {}
  AnsiString GetCPrototype() override { return "void " + pou_->Name + "(" + pou_->Name + "_DATA* __data)"; }
  AnsiString GetPouName() override { return pou_->Name; }
  TCustomXItem* GetPouItem() override { return pou_; }
  TCustomXItem* GetVarListItem() override { return pou_->FindChildOfType(10320); }
  AnsiString WriteVarMembers(int, int& error) override {
    error = 0;
    return AnsiString();
  }
  void AppendOutput(const AnsiString& text) override { bytes += text.size(); }
  int OutputLineCount() override { return 0; }
  void SetCodeStartLine(int) override {}
  void SetCodeEndLine(int) override {}
  std::size_t bytes = 0;

 private:
  TCustomXItem* pou_;
};

TVarsMan& BenchVarsOf(TCustomXItem* pou) {
  TCustomXItem* list = pou->FindChildOfType(10320);
  if (!list) list = pou->CreateChild("Vars", 10320, 0);
  return *dynamic_cast<TCustomVariables*>(list)->Vars;
}

TCustomDataType* AddStruct(TCustomXItem* folder, const AnsiString& name,
                           std::initializer_list<std::pair<const char*, const char*>> members) {
  auto* type = dynamic_cast<TCustomDataType*>(folder->CreateChild(name, 10410, 0));
  type->Def.dt_derivation = 4;
  for (const auto& [n, t] : members) type->Def.Members.push_back({n, t, "", "", "", ""});
  return type;
}

// 40 variables: the names the generated bodies use, then fillers, every third
// a structure instance and every fifth a two-dimensional array.
void AddPouVariables(TCustomXItem* pou, int index) {
  TVarsMan& vars = BenchVarsOf(pou);
  static const struct {
    const char* name;
    std::int32_t code;
    const char* userType;
    const char* dim;
  } kBodyVars[] = {{"counter", 3, "", ""},  {"Speed", 10, "", ""},     {"setPoint", 10, "", ""},
                   {"bRun", 1, "", ""},     {"level_1", 3, "", ""},    {"tDelay", 12, "", ""},
                   {"sName", 16, "", ""},   {"i", 3, "", ""},          {"bDone", 1, "", ""},
                   {"motor", 0, "Motor_T", ""}, {"buffer", 3, "", "[0..9]"}, {"grid", 0, "Cell", "[0..9,1..8]"},
                   {"timer1", 0, "TON", ""}};
  for (const auto& v : kBodyVars) vars.AddVar(v.name, "", "", 0, 0x10, v.code, v.userType, v.dim, "");
  for (int j = static_cast<int>(std::size(kBodyVars)); j < kVarsPerPou; ++j) {
    const std::string n = std::to_string(j);
    if (j % 3 == 0)
      vars.AddVar("s" + n, "", "", 0, 0x10, 0, "S" + std::to_string((index + j) % kTypes), "", "");
    else if (j % 5 == 0)
      vars.AddVar("a" + n, "", "", 0, 0x10, 3, "", "[1..4,1..3]", "");
    else
      vars.AddVar("v" + n, "", "", 0, 0x10, 3, "", "", "");
  }
}

struct CompileProject {
  TCustomXItem* project = nullptr;
  std::vector<TSTCode*> bodies;
  std::size_t lines = 0;
};

CompileProject& TheProject() {
  static CompileProject built = [] {
    EnsureItemTypes();
    CompileProject p;
    p.project = CreateItemByType(10000, "BenchProject", 0);
    LoadedItems().Add(p.project->Id);
    LoadedItems().CreateDefaultChildren(p.project->Id, false, 0);
    TCustomXItem* resource = p.project->FindDescendantOfType(10600);

    TCustomXItem* types = resource->FindDescendantOfType(10400);
    AddStruct(types, "MotorState", {{"ready", "BOOL"}});
    AddStruct(types, "Motor_T", {{"speed", "INT"}, {"state", "MotorState"}});
    AddStruct(types, "Cell", {{"value", "INT"}});
    for (int k = 0; k < kTypes; ++k) {
      const std::string n = std::to_string(k);
      AddStruct(types, "S" + n, {{"f0", "INT"}, {"f1", "REAL"}, {"f2", "BOOL"}, {"f3", "DINT"}});
      auto* e = dynamic_cast<TCustomDataType*>(types->CreateChild("E" + n, 10410, 0));
      e->Def.dt_derivation = 2;
      e->Def.dt_enum_iec = 3;
      for (const char* item : {"Off", "On", "Fault"}) e->Def.EnumItems.push_back({"E" + n + item, "", ""});
    }

    TCustomXItem* programs = resource->FindDescendantOfType(11500);
    TCustomXItem* timer = programs->CreateChild("TON", 11620, 0);
    BenchVarsOf(timer).AddVar("IN", "", "", 0, 0x1, 1, "", "", "");
    BenchVarsOf(timer).AddVar("PT", "", "", 0, 0x1, 12, "", "", "");
    BenchVarsOf(timer).AddVar("Q", "", "", 0, 0x2, 1, "", "", "");
    auto* limit = dynamic_cast<TCustomFunction*>(programs->CreateChild("LIMIT", 11610, 0));
    limit->RetVal = 3;
    for (const char* n : {"MN", "IN", "MX"}) BenchVarsOf(limit).AddVar(n, "", "", 0, 0x1, 3, "", "", "");

    TCustomXItem* libraries = resource->FindDescendantOfType(10500);
    if (!libraries) libraries = resource->CreateChild("Libraries", 10500, 0);
    auto* library = dynamic_cast<TCustomPOULib*>(libraries->CreateChild("BenchLib", 11100, 0));
    library->Attributes().lib_namespace = "lib";

    for (int k = 0; k < kPous; ++k) {
      // Even POUs are the library's blocks, odd ones the resource's programs.
      TCustomXItem* pou = k % 2 == 0 ? library->CreateChild("LibFb" + std::to_string(k), 11620, 0)
                                     : programs->CreateChild("Prog" + std::to_string(k), 11510, 0);
      AddPouVariables(pou, k);
      if (k % 2 == 1 && static_cast<int>(p.bodies.size()) < kBodies) {
        auto* body = dynamic_cast<TSTCode*>(pou->CreateChild("Body", kSTCodeType, 0));
        const std::string text = bench_st::StBodyGenerator(1000u + static_cast<unsigned>(k)).Generate(kBodyLines);
        p.lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        body->SetCodeText(text);
        p.bodies.push_back(body);
      }
    }
    symtest::BuildTestSymbolCaches(p.project);
    return p;
  }();
  return built;
}

void BM_WriteCodeBlock(benchmark::State& state) {
  CompileProject& p = TheProject();
  std::size_t bytes = 0;
  int failed = 0;
  for (auto _ : state) {
    bytes = 0;
    failed = 0;
    for (TSTCode* body : p.bodies) {
      TCountingBlock block(body->Parent);
      // 35135 with the text: the corpus puts EXIT outside loops too.
      const int r = body->WriteCodeBlock(&block);
      if (r != 0 && r != 35135) ++failed;
      bytes += block.bytes;
    }
  }
  const double pous = static_cast<double>(state.iterations()) * kBodies;
  state.counters["POUs/s"] = benchmark::Counter(pous, benchmark::Counter::kIsRate);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * p.lines), benchmark::Counter::kIsRate);
  state.counters["c_bytes"] = static_cast<double>(bytes);
  state.counters["failed"] = failed;
}
BENCHMARK(BM_WriteCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(3);

// The steps of one body's compile run, timed one by one, as CompileBody does them.
void BM_CompilePhases(benchmark::State& state) {
  CompileProject& p = TheProject();
  double declare = 0, index = 0, parse = 0, check = 0, generate = 0;
  std::size_t checkErrors = 0;
  for (auto _ : state) {
    checkErrors = 0;
    for (TSTCode* body : p.bodies) {
      TCustomXItem* pou = body->Parent;
      auto* cache = dynamic_cast<TSymbolCache*>(pou->FindDescendantOfType(kSymbolCacheType));
      const AnsiString source = body->GetSourceText();

      auto t0 = Clock::now();
      std::vector<DeclarationNode> trees;
      TLoadedItems& loaded = LoadedItems();
      if (TCustomXItem* repository = FindItemById(loaded.FindRootIdOfType(9900)))
        trees.push_back(TSTCode::DeclareSymbols(*repository, cache));
      trees.push_back(TSTCode::DeclareSymbols(*p.project, cache));
      std::vector<const DeclarationNode*> nodes, roots;
      TSTCode::FlattenDeclarations(trees, nodes, roots);
      declare += SecondsSince(t0);

      t0 = Clock::now();
      std::unique_ptr<ConcreteTable> table = BuildSymbolTable(nodes, roots);
      trees.clear();
      index += SecondsSince(t0);

      t0 = Clock::now();
      stparser::ParserDriver driver(source);
      driver.Parse();
      parse += SecondsSince(t0);

      t0 = Clock::now();
      SemanticContext context(true, 3, pou->Name, "resource_name", 5, 9, 10, table.get(),
                              static_cast<std::uint32_t>(pou->Id));
      CheckResult checked = CheckPouBody(context, driver.Root());
      check += SecondsSince(t0);
      checkErrors += checked.errors.size();

      t0 = Clock::now();
      StCodeGenerator generator(pou, 0, std::move(checked.types), table->OpenScope(static_cast<std::uint32_t>(pou->Id)),
                                cache, nullptr);
      auto code = generator.GeneratePouFunction(driver.Root());
      benchmark::DoNotOptimize(code);
      generate += SecondsSince(t0);
    }
  }
  const double total = declare + index + parse + check + generate;
  state.counters["declare_share"] = declare / total;
  state.counters["index_share"] = index / total;
  state.counters["parse_share"] = parse / total;
  state.counters["check_share"] = check / total;
  state.counters["generate_share"] = generate / total;
  state.counters["check_errors"] = static_cast<double>(checkErrors);
  state.counters["POUs/s"] = static_cast<double>(state.iterations()) * kBodies / total;
}
BENCHMARK(BM_CompilePhases)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- name lookups -----------------------------------------------------------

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
    EnsureItemTypes();
    Chain c;
    TSymbolCache* parent = nullptr;
    for (int level = 0; level < 3; ++level) {
      auto* cache = dynamic_cast<TSymbolCache*>(CreateItemByType(kSymbolCacheType, "Symbol Cache", 0));
      // Not a loaded root: the compile project's global cache is found as one.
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
