// The ST compile run as the build drives it, and the name lookups it leans on.
//
// BM_WriteCodeBlock: the generated project of the ST-to-C benchmark (500 POUs,
// each with its own variable list, structure and array types, block instances
// and nested generic calls, bodies of about 60 lines); the first 200 bodies'
// WriteCodeBlock, reported as POUs per second: in one build, whose runs share
// the project's symbol table (BM_WriteCodeBlock), and each run on its own
// (BM_WriteCodeBlockAlone). BM_CompilePhases runs the same steps one by one on
// the same bodies and gives each step's share: declaring the project's items,
// indexing them into the symbol table, parsing, checking and generating. The
// corpus compiles without errors: `failed` and the error counters say how many
// runs or records there were.
//
// BM_FindSymbolOnChain / BM_FoldedHashMap: name lookups along a symbol-cache
// chain, 10,000 entries in a chain of caches (project, configuration, POU),
// against one hash map of folded names that answers the same question.
// Reported as lookups per second and as the ratio of the cache's rate to the
// map's.
#include "BenchSmoke.h"
#include "StProjectGenerator.h"
#include "../tests/code_items/TestSymbolCaches.h"

#include "code_items/STCode.h"
#include "code_items/SymbolCache.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/Scope.h"
#include "compiler/iec/symbols/ScopeBuilder.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/st/ParserDriver.h"
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "items/LoadedItems.h"
#include "model/ErrorMsgsMan.h"
#include "project/CompBlock.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <algorithm>
#include <chrono>
#include <optional>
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

const int kPous = bench_smoke::Size(500, 30);
const int kBodies = bench_smoke::Size(200, 20);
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

struct CompileProject {
  bench_st::GeneratedProject generated;
  std::vector<TSTCode*> bodies;  // the first kBodies
  std::size_t lines = 0;
};

// The generated project of the ST-to-C benchmark, full corpus (1) or the one
// without the forms a compile may not take yet (0); one loaded at a time, as
// a build sees one project.
CompileProject& TheProject(std::int64_t full) {
  static CompileProject p;
  static std::int64_t loaded = -1;
  if (loaded != full) {
    bench_st::ReleaseProject(p.generated);
    p = CompileProject();
    loaded = full;
    bench_st::ProjectForms forms;
    forms.namedArrays = full != 0;
    forms.genericAnywhere = full != 0;
    p.generated = bench_st::GenerateProject(kPous, kBodyLines, forms);
    p.bodies.assign(p.generated.bodies.begin(), p.generated.bodies.begin() + kBodies);
    for (TSTCode* body : p.bodies) {
      const AnsiString& text = body->GetCodeText();
      p.lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
  }
  return p;
}

// Each iteration is one build: its runs share the project's declarations
// when `shared`, else each declares the whole project for itself. Every body
// of the corpus compiles, so a failed run counts.
void WriteCodeBlocks(benchmark::State& state, bool shared) {
  CompileProject& p = TheProject(state.range(0));
  std::size_t bytes = 0;
  int failed = 0;
  for (auto _ : state) {
    bytes = 0;
    failed = 0;
    TErrorMsgsMan::FreeInstance();
    std::optional<TSTCompileSession> build;
    if (shared) build.emplace();
    for (TSTCode* body : p.bodies) {
      TCountingBlock block(body->Parent);
      if (body->WriteCodeBlock(&block) != 0) ++failed;
      bytes += block.bytes;
    }
  }
  TErrorMsgsMan::FreeInstance();
  const double pous = static_cast<double>(state.iterations()) * kBodies;
  state.counters["POUs/s"] = benchmark::Counter(pous, benchmark::Counter::kIsRate);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * p.lines), benchmark::Counter::kIsRate);
  state.counters["c_bytes"] = static_cast<double>(bytes);
  state.counters["failed"] = failed;
}

void BM_WriteCodeBlock(benchmark::State& state) { WriteCodeBlocks(state, true); }
void BM_WriteCodeBlockAlone(benchmark::State& state) { WriteCodeBlocks(state, false); }
BENCHMARK(BM_WriteCodeBlock)->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));
BENCHMARK(BM_WriteCodeBlockAlone)->ArgName("full")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The steps of one body's compile run, timed one by one, as CompileBody does
// them. Alone (first argument 0) each run declares the project and indexes it
// into a table; in one build (1) the runs share the table, and the declaring
// step is the build's one reading of the project and binding its named types
// for each POU (declare_share; index_share stays 0). The second argument is
// the corpus, as for BM_WriteCodeBlock.
void BM_CompilePhases(benchmark::State& state) {
  CompileProject& p = TheProject(state.range(1));
  const bool shared = state.range(0) != 0;
  double declare = 0, index = 0, parse = 0, check = 0, generate = 0;
  std::size_t checkErrors = 0, generatorErrors = 0;
  for (auto _ : state) {
    checkErrors = 0;
    generatorErrors = 0;
    std::optional<TSTCompileSession> build;
    if (shared) build.emplace();
    for (TSTCode* body : p.bodies) {
      TCustomXItem* pou = body->Parent;
      auto* cache = dynamic_cast<TSymbolCache*>(pou->FindDescendantOfType(kSymbolCacheType));
      const AnsiString source = body->GetSourceText();

      std::unique_ptr<ConcreteTable> owned;
      ConcreteTable* table = nullptr;
      auto t0 = Clock::now();
      if (shared) {
        table = TSTCode::ProjectSymbolTable(cache, owned);
        declare += SecondsSince(t0);
      } else {
        std::vector<DeclarationNode> trees;
        TLoadedItems& loaded = LoadedItems();
        if (TCustomXItem* repository = FindItemById(loaded.FindRootIdOfType(9900)))
          trees.push_back(TSTCode::DeclareSymbols(*repository, cache));
        trees.push_back(TSTCode::DeclareSymbols(*p.generated.project, cache));
        std::vector<const DeclarationNode*> nodes, roots;
        TSTCode::FlattenDeclarations(trees, nodes, roots);
        declare += SecondsSince(t0);

        t0 = Clock::now();
        owned = BuildSymbolTable(nodes, roots);
        table = owned.get();
        trees.clear();
        index += SecondsSince(t0);
      }

      t0 = Clock::now();
      stparser::ParserDriver driver(source);
      driver.Parse();
      parse += SecondsSince(t0);

      t0 = Clock::now();
      SemanticContext context(true, 3, pou->Name, "resource_name", 5, 9, 10, table,
                              static_cast<std::uint32_t>(pou->Id));
      CheckResult checked = CheckPouBody(context, driver.Root());
      check += SecondsSince(t0);
      checkErrors += checked.errors.size();

      t0 = Clock::now();
      StCodeGenerator generator(pou, 0, std::move(checked.types), table->OpenScope(static_cast<std::uint32_t>(pou->Id)),
                                cache, nullptr);
      auto code = generator.GeneratePouFunction(driver.Root());
      generatorErrors += code->errors.size();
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
  state.counters["generator_errors"] = static_cast<double>(generatorErrors);
  state.counters["POUs/s"] = static_cast<double>(state.iterations()) * kBodies / total;
}
BENCHMARK(BM_CompilePhases)
    ->ArgNames({"shared", "full"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iterations(3));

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

ORV_BENCHMARK_MAIN()
