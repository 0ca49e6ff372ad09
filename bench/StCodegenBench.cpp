// ST to C on generated, strictly typed projects, in lines per second of the
// thread's CPU time; every figure beside the front end's rate on the same text
// in the same run, since these machines are shared and only same-run ratios
// compare.
//
// BM_StToC: one POU of a 100,000-line body, step by step: the front end alone,
// the front end with the semantic check, and the whole way to C, with the
// generator's share of the last.
//
// BM_StToCProject/N: N POUs of about 110 lines each (own variable list, own
// structure and array types, function-block instances, nested generic calls),
// compiled as a build compiles them: every body's WriteCodeBlock inside one
// TSTCompileSession. A build's cost must grow with the project, not with its
// square: scaling_ratio is the rate at this N over the rate at the smallest N
// of the same corpus (goal at least 0.8), vs_front_end the rate over the
// front end's on the same bodies (goal at least 0.4); scaling_vs_front_end is
// scaling_ratio taken over vs_front_end, steadier on a busy machine. The
// *_share counters split one untimed pass over the steps of CompileBody: the
// shared table, parse, check and generate. setup_s and symbol_caches_s are
// the untimed making of the project and of its symbol caches.
//
// BM_SymbolCaches/N: the program's rebuild of the symbol caches of the
// project of BM_StToCProject/N (bodies of a few lines: the caches list
// declarations, not code), as a read of the device's variables asks for it
// after a POU is renamed; each rebuild reads the parts of the project the
// change reached and brings their caches up to it. A POU's share must not grow with the project: at
// the end the run prints the time per POU at the largest N over that at the
// smallest as `symbol-cache scaling`, beside the same figure of plain code
// freeing and making as many objects of an entry's size in the same runs
// (`symbol-cache plain scaling`), which shows how much of the growth is the
// memory's and not the rebuild's.
//
// BM_CGeneration/L: the C generation of a build of a project of about L lines
// (the same POUs, for the ORVSIM device, with the standard library in the
// repository), as the compile command runs it up to the cross compiler:
// libraries cache, checks, dependency scan, C of every POU, header and
// resource files. Each build starts from a discarded libraries cache, as
// after a change of the libraries or a compile-all. compiler_share is the sum
// of parsing, checking and generating the same bodies in the same run over
// the whole build's time (printed at the largest L as "c-generation ratio R";
// goal at least 0.7); scaling the build's time per line at this L over that at
// the smallest (printed as "c-generation scaling R"; goal at most 1.2).
//
// BM_GenerationBesideMatiec/N/larger: the same C generation of N POUs, small
// (three variables, six lines) or larger (BM_CGeneration's), beside matiec's
// iec2c on the same programs as one IEC 61131-3 text, in the CPU time of each:
// "generation vs matiec" is matiec's time over the build's (goal at least 1
// at every size), "generation vs front end a POU" the build's cost per POU
// over the parse's of the same bodies. ORV_MATIEC names the iec2c to run;
// without it the peer's figures are skipped, said on stderr.
//
// The project benchmarks take the full corpus (argument 1) or the corpus without the forms a
// compile may not take yet (0: no indexing of named ARRAY types, generic calls
// with variables and literals only). A corpus must compile without errors, or
// its figures time refusals: a run with any error is marked failed, naming
// each message and how often it came.
#include "BenchSmoke.h"
#include "BenchBuild.h"
#include "StProjectGenerator.h"
#include "sys/SysUtils.h"
#include "sys/Thread.h"

#include "code_items/SymbolCache.h"
#include "compiler/target/SymbolCacheMan.h"
#include "code_items/Tasks.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/st/ParserDriver.h"
#include "core/DebugLog.h"
#include "compiler/st/ast/AstNode.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "formats/SymbolFiles.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "model/ErrorMsgsMan.h"
#include "project/AppProfile.h"
#include "project/CompBlock.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// The thread's CPU time: on a shared machine the wall clock also counts the
// time other processes held the core.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

double Seconds(Clock::time_point from) { return Clock::now() - from; }

bench_st::ProjectForms FormsOf(std::int64_t full) {
  bench_st::ProjectForms forms;
  forms.namedArrays = full != 0;
  forms.genericAnywhere = full != 0;
  return forms;
}

std::size_t LinesOf(const std::string& text) { return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TSymbolCache* CacheOf(TCustomXItem* pou) {
  return dynamic_cast<TSymbolCache*>(pou->FindDescendantOfType(kSymbolCacheType));
}

// The errors of the check and of the generator, and how many of each message.
struct ErrorCount {
  std::size_t check = 0, generator = 0;
  std::map<int, std::size_t> byMessage;

  void Add(const SemanticErrorList& errors, std::size_t& into) {
    into += errors.size();
    for (const SemanticError& e : errors) ++byMessage[e.messageId];
  }
  void Report(benchmark::State& state) const {
    state.counters["check_errors"] = static_cast<double>(check);
    state.counters["generator_errors"] = static_cast<double>(generator);
    for (const auto& [id, n] : byMessage) state.counters["error_" + std::to_string(id)] = static_cast<double>(n);
  }
  // A corpus that does not compile times refusals, not builds: its run is
  // marked failed, with the messages that refused it.
  void Require(benchmark::State& state) const {
    if (check == 0 && generator == 0) return;
    std::string what = "the corpus must compile without errors: " + std::to_string(check) + " check and " +
                       std::to_string(generator) + " generator errors (";
    for (const auto& [id, n] : byMessage) what += std::to_string(id) + " x" + std::to_string(n) + " ";
    what.back() = ')';
    state.SkipWithError(what.c_str());
  }
};

// ---- one large body -----------------------------------------------------------

void BM_StToC(benchmark::State& state) {
  const bench_st::ProjectForms forms = FormsOf(state.range(0));
  // Six POUs give the large one a function to call and a block to instance.
  bench_st::GeneratedProject p = bench_st::GenerateProject(6, 60, forms);
  TSTCode* body = p.bodies[4];
  body->SetCodeText(bench_st::TypedBodyGenerator(20261217u, forms).Generate(p.shapes[4], bench_smoke::Size(100000, 2000)));
  TCustomXItem* pou = body->Parent;
  TSymbolCache* cache = CacheOf(pou);
  const AnsiString text = body->GetSourceText();
  const std::size_t lines = LinesOf(text);
  const auto pouId = static_cast<std::uint32_t>(pou->Id);

  std::unique_ptr<ConcreteTable> table;
  TSTCode::ProjectSymbolTable(cache, table);

  // One untimed run first, so that the timed ones see the steady state of a
  // compiler that has run before: the tree's and the type map's kept blocks,
  // pages the allocator already holds.
  ErrorCount errors;
  {
    stparser::ParserDriver driver(text);
    driver.Parse();
    SemanticContext context(true, 3, pou->Name, "resource_name", 5, 9, 10, table.get(), pouId);
    CheckResult checked = CheckPouBody(context, driver.Root());
    errors.Add(checked.errors, errors.check);
    StCodeGenerator generator(pou, 0, std::move(checked.types), table->OpenScope(pouId), cache, nullptr);
    errors.Add(generator.GeneratePouFunction(driver.Root())->errors, errors.generator);
  }

  double parse = 0, check = 0, generate = 0;
  std::size_t bytes = 0, digest = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    stparser::ParserDriver driver(text);
    driver.Parse();
    parse += Seconds(t0);

    t0 = Clock::now();
    SemanticContext context(true, 3, pou->Name, "resource_name", 5, 9, 10, table.get(), pouId);
    CheckResult checked = CheckPouBody(context, driver.Root());
    check += Seconds(t0);

    t0 = Clock::now();
    StCodeGenerator generator(pou, 0, std::move(checked.types), table->OpenScope(pouId), cache, nullptr);
    auto code = generator.GeneratePouFunction(driver.Root());
    generate += Seconds(t0);
    bytes = code->code.size();
    digest = std::hash<std::string>()(code->code);
    benchmark::DoNotOptimize(code);
  }
  const double n = static_cast<double>(lines) * static_cast<double>(state.iterations());
  state.counters["front_end_lines_per_s"] = n / parse;
  state.counters["with_check_lines_per_s"] = n / (parse + check);
  state.counters["st_to_c_lines_per_s"] = n / (parse + check + generate);
  state.counters["generator_lines_per_s"] = n / generate;
  state.counters["generator_share"] = generate / (parse + check + generate);
  state.counters["vs_front_end"] = parse / (parse + check + generate);
  state.counters["lines"] = static_cast<double>(lines);
  errors.Report(state);
  errors.Require(state);
  state.counters["c_bytes"] = static_cast<double>(bytes);
  // A speed change must leave the C text as it was: compare this across versions.
  state.counters["c_digest"] = static_cast<double>(digest % 1000000007);
  table.reset();
  bench_st::ReleaseProject(p);
}
BENCHMARK(BM_StToC)->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

// ---- a project --------------------------------------------------------------

constexpr int kBodyLines = 110;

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

// The build's steps one by one, as CompileBody takes them, once: the errors
// of each (what WriteCodeBlock reports does not tell the check's from the
// generator's) and each step's share of the time.
void ReportSteps(const bench_st::GeneratedProject& p, benchmark::State& state) {
  ErrorCount errors;
  double table = 0, parse = 0, check = 0, generate = 0;
  {
    TSTCompileSession build;
    for (TSTCode* body : p.bodies) {
      TCustomXItem* pou = body->Parent;
      TSymbolCache* cache = CacheOf(pou);
      const auto pouId = static_cast<std::uint32_t>(pou->Id);
      auto t0 = Clock::now();
      std::unique_ptr<ConcreteTable> owned;
      ConcreteTable* shared = TSTCode::ProjectSymbolTable(cache, owned);
      table += Seconds(t0);

      t0 = Clock::now();
      stparser::ParserDriver driver(body->GetSourceText());
      driver.Parse();
      parse += Seconds(t0);

      t0 = Clock::now();
      SemanticContext context(true, 3, pou->Name, "resource_name", 5, 9, 10, shared, pouId);
      CheckResult checked = CheckPouBody(context, driver.Root());
      check += Seconds(t0);
      errors.Add(checked.errors, errors.check);

      t0 = Clock::now();
      StCodeGenerator generator(pou, 0, std::move(checked.types), shared->OpenScope(pouId), cache, nullptr);
      auto code = generator.GeneratePouFunction(driver.Root());
      generate += Seconds(t0);
      errors.Add(code->errors, errors.generator);
    }
  }
  const double total = table + parse + check + generate;
  state.counters["table_share"] = table / total;
  state.counters["parse_share"] = parse / total;
  state.counters["check_share"] = check / total;
  state.counters["generate_share"] = generate / total;
  errors.Report(state);
  errors.Require(state);
}

// The smallest N run so far, by corpus: its rate and its rate over the front end's.
struct FirstRun {
  std::int64_t pous;
  double rate, vsFrontEnd;
};
std::map<std::int64_t, FirstRun> g_first;

void BM_StToCProject(benchmark::State& state) {
  const int pous = static_cast<int>(state.range(0));
  const bench_st::ProjectForms forms = FormsOf(state.range(1));
  auto t0 = Clock::now();
  bench_st::GeneratedProject p = bench_st::GenerateProject(pous, kBodyLines, forms);
  const double setup = Seconds(t0);

  // The bodies' source texts are kept by their items, as in a build after the
  // first; the front end times the same texts.
  std::size_t lines = 0;
  for (TSTCode* body : p.bodies) lines += LinesOf(body->GetSourceText());

  auto buildOnce = [&](int& failed, std::size_t& bytes) {
    TErrorMsgsMan::FreeInstance();
    failed = 0;
    bytes = 0;
    TSTCompileSession session;
    for (TSTCode* body : p.bodies) {
      TCountingBlock block(body->Parent);
      if (body->WriteCodeBlock(&block) != 0) ++failed;
      bytes += block.bytes;
    }
  };
  int failed = 0;
  std::size_t bytes = 0;
  // A project's first build declares the shared table, which the builds after
  // it keep while no declaration changes: timed apart, or small projects
  // (many builds an iteration) would spread that cost thinner than large ones.
  t0 = Clock::now();
  buildOnce(failed, bytes);
  const double firstBuild = Seconds(t0);

  // Small projects build several times an iteration, so that every N times
  // about as many lines.
  const int builds = std::max(1, bench_smoke::Size(2000, 40) / pous);
  double build = 0, frontEnd = 0;
  for (auto _ : state) {
    for (int b = 0; b < builds; ++b) {
      t0 = Clock::now();
      buildOnce(failed, bytes);
      build += Seconds(t0);

      t0 = Clock::now();
      for (TSTCode* body : p.bodies) {
        stparser::ParserDriver driver(body->GetSourceText());
        benchmark::DoNotOptimize(driver.Parse());
      }
      frontEnd += Seconds(t0);
    }
  }
  TErrorMsgsMan::FreeInstance();

  const double n = static_cast<double>(lines) * static_cast<double>(state.iterations()) * builds;
  const double rate = n / build;
  const FirstRun run{pous, rate, frontEnd / build};
  auto [first, added] = g_first.try_emplace(state.range(1), run);
  if (!added && pous < first->second.pous) first->second = run;
  state.counters["st_to_c_lines_per_s"] = rate;
  state.counters["first_build_lines_per_s"] = static_cast<double>(lines) / firstBuild;
  state.counters["front_end_lines_per_s"] = n / frontEnd;
  state.counters["vs_front_end"] = run.vsFrontEnd;
  state.counters["scaling_ratio"] = rate / first->second.rate;
  // The same over the front end's rate in each run: a shared machine's speed
  // changes between runs, the front end's cost per line does not.
  state.counters["scaling_vs_front_end"] = run.vsFrontEnd / first->second.vsFrontEnd;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["failed_bodies"] = failed;
  state.counters["c_bytes"] = static_cast<double>(bytes);
  state.counters["setup_s"] = setup;
  state.counters["symbol_caches_s"] = p.cacheSeconds;
  ReportSteps(p, state);
  if (failed != 0 && !state.error_occurred())
    state.SkipWithError((std::to_string(failed) + " bodies did not compile").c_str());
  bench_st::ReleaseProject(p);
}
BENCHMARK(BM_StToCProject)
    ->ArgNames({"pous", "full"})
    ->Args({bench_smoke::Size(100, 10), 1})
    ->Args({bench_smoke::Size(1000, 20), 1})
    ->Args({bench_smoke::Size(5000, 40), 1})
    ->Args({bench_smoke::Size(100, 10), 0})
    ->Args({bench_smoke::Size(1000, 20), 0})
    ->Args({bench_smoke::Size(5000, 40), 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iterations(2));

// ---- the symbol caches -------------------------------------------------------

std::map<int, double> g_cacheSecondsPerPou, g_plainSecondsPerPou;

int CountEntries(TCustomXItem* item) {
  int n = item->TypeId == kSymbolCacheItemType;
  for (int i = 0; i < item->GetChildCount(); ++i) n += CountEntries(item->GetChild(i));
  return n;
}

// What a rebuild cannot do without, as plain code does it: as many objects of
// an entry's size freed and made again, each registered under a fresh id in a
// hash map, as the items' id map registers them. Its time per object grows
// as the objects leave the processor's caches.
class TPlainEntries {
 public:
  explicit TPlainEntries(int count) : count_(count) { Make(); }
  ~TPlainEntries() { Free(); }
  void Rebuild() {
    Free();
    Make();
  }

 private:
  using Block = std::aligned_storage_t<sizeof(TSymbolCacheItem), alignof(TSymbolCacheItem)>;
  void Make() {
    for (int i = 0; i < count_; ++i) {
      Block* b = new Block;
      std::memset(static_cast<void*>(b), 0, sizeof(Block));
      ids_.emplace(++next_, b);
      order_.push_back(next_);
    }
  }
  void Free() {
    for (int id : order_) {
      auto it = ids_.find(id);
      delete it->second;
      ids_.erase(it);
    }
    order_.clear();
  }
  int count_;
  int next_ = 0;
  std::unordered_map<int, Block*> ids_;
  std::vector<int> order_;
};

void BM_SymbolCaches(benchmark::State& state) {
  const int pous = static_cast<int>(state.range(0));
  bench_st::GeneratedProject p = bench_st::GenerateProject(pous, 4);
  SymbolCacheMan& caches = *SymbolCacheMan::Instance();
  const int entries = CountEntries(p.project);
  TPlainEntries plain(entries);
  // A rebuild passes over caches whose trees did not change, so each one
  // follows an edit, as a read after a change to the project finds them.
  TCustomXItem* edited = p.bodies.back()->Parent;
  const AnsiString name = edited->Name;
  // The set-up's caches are laid out by the tests' helper, not by the
  // program: the program's own first rebuild, as after a project's open,
  // comes before the timed ones, or the few runs of the largest size would
  // time one rebuild from nothing among them.
  caches.RebuildEnabled = true;
  caches.RebuildSymbolCaches();
  bool renamed = false;
  double seconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    renamed = !renamed;
    if (!edited->Rename(renamed ? name + "B" : name)) {
      state.SkipWithError("the edited POU cannot be renamed");
      break;
    }
    auto t0 = Clock::now();
    caches.RebuildEnabled = true;
    caches.RebuildSymbolCaches();
    seconds += Seconds(t0);
    t0 = Clock::now();
    plain.Rebuild();
    plainSeconds += Seconds(t0);
  }
  const double runs = static_cast<double>(state.iterations()) * pous;
  g_cacheSecondsPerPou[pous] = seconds / runs;
  g_plainSecondsPerPou[pous] = plainSeconds / runs;
  state.counters["pous_per_s"] = static_cast<double>(pous) * static_cast<double>(state.iterations()) / seconds;
  state.counters["entries"] = entries;
  state.counters["vs_plain"] = plainSeconds / seconds;
  state.counters["first_build_s"] = p.cacheSeconds;
  if (CountEntries(p.project) != entries) state.SkipWithError("a rebuild changed the number of entries");
  bench_st::ReleaseProject(p);
  SymbolCacheMan::ReleaseInstance();
}
const int kCachePous[] = {bench_smoke::Size(100, 5), bench_smoke::Size(1000, 50), bench_smoke::Size(10000, 500)};
BENCHMARK(BM_SymbolCaches)
    ->ArgName("pous")
    ->Arg(kCachePous[0])
    ->Arg(kCachePous[1])
    ->Arg(kCachePous[2])
    ->Unit(benchmark::kMillisecond);
// ---- the whole C generation ----------------------------------------------

// A build that stops once its C is written, and can hash what it wrote.
class DigestingBuild : public CGenerationOnly {
 public:
  DigestingBuild(TDeviceRunInfo* info, std::uint64_t* digest) : CGenerationOnly(info), digest_(digest) {}

 protected:
  int CompileAndLink(int param, AppImageHeader& header, std::uint32_t& size, std::vector<std::uint8_t>& image) override {
    if (digest_) *digest_ = DigestOfFolder(BuildFolder());
    return CGenerationOnly::CompileAndLink(param, header, size, image);
  }

 private:
  // FNV-1a over the names and bytes of the folder's files, in name order.
  static std::uint64_t DigestOfFolder(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::uint64_t h = 1469598103934665603ull;
    const auto add = [&h](const std::string& bytes) {
      for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    for (const auto& file : files) {
      add(std::filesystem::relative(file, folder).string());
      std::ifstream in(file, std::ios::binary);
      add(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return h;
  }
  std::uint64_t* digest_;
};

constexpr const char* kRampBody = "OUT := OUT + LIMIT(-RATE, IN - OUT, RATE);\r\nQ := OUT = IN;\r\n";

// A private installation whose open project, for the ORVSIM device, holds the
// generated POUs, the block Ramp they use and a task running the first
// program; the standard library is in the repository.
class BuildWorkshop {
 public:
  explicit BuildWorkshop(int pous, const bench_st::ProjectForms& forms = FormsOf(1))
      : installation_("codegen-bench", ORV_DEVICE_FILES_DIR) {
    GetAppInfo()->InstallMode = 0;  // the working folder goes after the build, as for a user

    NewOrvsimBenchProject();
    runInfo = OrvsimRunInfo();
    TCustomXItem* repository = CreateXItem(kExternalLibrariesType, "External", 0);
    LoadedItems().Add(repository->Id);
    if (!AddBenchLibrary(repository, ORV_STDLIB_FILE)) failure = "the standard library does not load";

    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
    using namespace bench_st::detail;
    AddRampBlock(programs, kRampBody);
    bench_st::AddGeneratedPous(GetAppSupport()->GetCurrentDataTypes(), programs, pous, kBodyLines, forms, 20261217,
                               project);

    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    while (tasks->GetChildCount()) tasks->DeleteChild(tasks->GetChild(0));
    auto* cyclic = dynamic_cast<TCustomTask*>(tasks->CreateChild("Cyclic", kTaskType, 0));
    cyclic->Data.task_type = 1;
    cyclic->Data.task_interval = 10;
    cyclic->Data.interval_unit = 1;
    for (std::size_t k = 0; k < project.shapes.size(); ++k)
      if (project.shapes[k].kind == bench_st::PouShape::Program) {
        dynamic_cast<TCustomTaskInstance*>(cyclic->CreateChild("I1", kTaskInstanceType, 0))->task_prog =
            project.bodies[k]->Parent->Id;
        break;
      }
  }
  ~BuildWorkshop() {
    TLibsCache::DiscardCurrent();
    TErrorMsgsMan::FreeInstance();
    runInfo.reset();
    FreeLoadedItems();
  }

  // One build up to its C, as the compile command runs it; empty, or why it
  // gave no C. With `digest`, a hash of every file the build wrote, their
  // names with them, taken before the working folder goes.
  std::string BuildC(std::uint64_t* digest = nullptr) {
    TErrorMsgsMan::FreeInstance();
    if (!TLibsCache::IsBuilt()) TLibsCache::Build();
    DigestingBuild process(runInfo.get(), digest);
    process.Run(0);
    if (process.generated && TErrorMsgsMan::Instance()->GetErrorCount() == 0) return {};
    std::string why = "the build gave no C:";
    TErrorMsgsMan* list = TErrorMsgsMan::Instance();
    list->ResetReadPosition();
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    for (int n = 0; n < 5 && list->GetNextMessage(item, kind, type, line, column, id, text) == 0; ++n)
      why += " " + std::to_string(id) + " at " + line + ":" + column + " " + text + ";";
    return why;
  }

  BenchInstallation installation_;
  bench_st::GeneratedProject project;  // the generated POUs; the project is the open one
  std::unique_ptr<TDeviceRunInfo> runInfo;
  std::string failure;
};

// Parsing, checking and generating every body of `p` once, as the build's
// compile runs take them, without declaring the project.
double CompilerSeconds(const bench_st::GeneratedProject& p) {
  double seconds = 0;
  TSTCompileSession build;
  for (TSTCode* body : p.bodies) {
    TCustomXItem* pou = body->Parent;
    TSymbolCache* cache = CacheOf(pou);
    const auto pouId = static_cast<std::uint32_t>(pou->Id);
    std::unique_ptr<ConcreteTable> owned;
    ConcreteTable* shared = TSTCode::ProjectSymbolTable(cache, owned);
    const AnsiString source = body->GetSourceText();
    const auto t0 = Clock::now();
    stparser::ParserDriver driver(source);
    driver.Parse();
    SemanticContext context(true, 3, pou->Name, "resource_name", 5, 9, 10, shared, pouId);
    CheckResult checked = CheckPouBody(context, driver.Root());
    StCodeGenerator generator(pou, 0, std::move(checked.types), shared->OpenScope(pouId), cache, nullptr);
    benchmark::DoNotOptimize(generator.GeneratePouFunction(driver.Root()));
    seconds += Seconds(t0);
  }
  return seconds;
}

double g_firstPerLine = 0;  // the build's seconds per line at the smallest size run

void BM_CGeneration(benchmark::State& state) {
  const auto wantedLines = static_cast<int>(state.range(0));
  // The bodies come out at about 130 lines each.
  BuildWorkshop w(std::max(1, wantedLines / 130));
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  std::size_t lines = 0;
  for (TSTCode* body : w.project.bodies) lines += LinesOf(body->GetSourceText());

  // The first build declares the symbol caches and the shared table: timed
  // apart, as a build after an edit finds them.
  // Its C, hashed, must stay the same across versions of the build.
  std::uint64_t digest = 0;
  auto t0 = Clock::now();
  if (const std::string why = w.BuildC(&digest); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const double firstBuild = Seconds(t0);

  // Small projects build several times an iteration, so that every size
  // times about as many lines.
  const int builds = std::max(3, 100000 / static_cast<int>(lines));
  double build = 0, compiler = 0;
  for (auto _ : state) {
    for (int b = 0; b < builds; ++b) {
      TLibsCache::DiscardCurrent();
      t0 = Clock::now();
      if (const std::string why = w.BuildC(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
      }
      build += Seconds(t0);
      compiler += CompilerSeconds(w.project);
    }
  }
  const double n = static_cast<double>(lines) * static_cast<double>(state.iterations()) * builds;
  const double perLine = build / n;
  if (g_firstPerLine == 0) g_firstPerLine = perLine;
  const double ratio = compiler / build, scaling = perLine / g_firstPerLine;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["build_lines_per_s"] = 1 / perLine;
  state.counters["compiler_lines_per_s"] = n / compiler;
  state.counters["first_build_lines_per_s"] = static_cast<double>(lines) / firstBuild;
  state.counters["compiler_share"] = ratio;
  state.counters["scaling"] = scaling;
  state.counters["c_digest"] = static_cast<double>(digest % 1000000007);
  if (wantedLines >= 100000) {
    bench_report::Figure("c-generation ratio %.2f\nc-generation scaling %.2f\nc-generation digest %016llx\n", ratio, scaling,
                static_cast<unsigned long long>(digest));
    std::fflush(stdout);
  }
}
BENCHMARK(BM_CGeneration)->ArgName("lines")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the generation beside matiec -------------------------------------------

// The process's CPU time: what the build spends on every thread of its own,
// as the peer's is its process's.
double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// matiec's compiler: ORV_MATIEC names its iec2c, ORV_MATIEC_LIB its standard
// library's folder (by default the lib folder beside iec2c, as its own build
// leaves it). Not a package anywhere this builds: docs/measurements.md says
// how to build it from its source.
struct Matiec {
  std::string iec2c, lib, missing;
};

// The user's build ran beside matiec, or would have with matiec there.
bool g_userBuildRan = false;

Matiec FindMatiec() {
  Matiec m;
  const char* named = std::getenv("ORV_MATIEC");
  if (!named || !*named) {
    m.missing = "matiec: ORV_MATIEC does not name its iec2c";
    return m;
  }
  m.iec2c = named;
  const char* lib = std::getenv("ORV_MATIEC_LIB");
  m.lib = lib && *lib ? std::string(lib) : std::filesystem::path(m.iec2c).parent_path().string() + "/lib";
  if (access(m.iec2c.c_str(), X_OK) != 0) m.missing = "matiec: " + m.iec2c + " is no program";
  else if (!std::filesystem::exists(m.lib + "/ieclib.txt")) m.missing = "matiec: no ieclib.txt in " + m.lib;
  return m;
}

// One run of matiec's iec2c over `source` into `folder`: its CPU time (user
// and system, its own and its children's), or why it gave no C.
struct PeerRun {
  double cpu = 0, wall = 0;
  std::string failure;
};

PeerRun RunMatiec(const Matiec& m, const std::string& source, const std::string& folder, int core = -1) {
  namespace fs = std::filesystem;
  PeerRun run;
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string errors = folder + "/iec2c.err";
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) {
    run.failure = "matiec: fork failed";
    return run;
  }
  if (pid == 0) {
    if (core >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    if (err >= 0) dup2(err, 2);
    if (null >= 0) dup2(null, 1);
    execl(m.iec2c.c_str(), m.iec2c.c_str(), "-I", m.lib.c_str(), "-T", folder.c_str(), source.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    run.failure = "matiec: its run was lost";
    return run;
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  run.wall = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(folder + "/POUS.c")) {
    std::ifstream in(errors);
    std::string said((std::istreambuf_iterator<char>(in)), {});
    if (said.size() > 400) said.resize(400);
    run.failure = "matiec gave no C (status " + std::to_string(status) + "): " + said;
  }
  return run;
}

// The seconds per POU of each run, by its name, for the figures at the end.
struct PeerFigure {
  double oursPerPou = 0, frontEndPerPou = 0, matiecPerPou = 0;
};
std::map<std::string, PeerFigure> g_peerFigures;

// The shapes: small POUs (ProjectForms::small: three variables, a body of 6
// lines) and the larger ones of the other benchmarks (about 20 variables, two
// types of their own, instances, bodies of 66-154 lines).
bench_st::ProjectForms ShapeOf(std::int64_t larger) {
  bench_st::ProjectForms forms = FormsOf(1);
  forms.small = larger == 0;
  return forms;
}

// The whole C generation of a project of N POUs, as the compile command runs
// it up to the cross compiler (BM_CGeneration's build, every unit's C
// written), beside the front end on the same bodies and matiec's iec2c on the
// same programs as one source text, in the CPU time of each. The first build
// of the project, which makes its symbol caches and the shared table, is timed
// apart (first_vs_matiec), as matiec has nothing to keep from one run to the
// next; the builds after it each start from a discarded libraries cache, as a
// compile-all does. vs_matiec is matiec's CPU time over the build's (at least
// 1: as fast as matiec), vs_front_end the build's cost per POU over the front
// end's (the parse of the same bodies).
void BM_GenerationBesideMatiec(benchmark::State& state) {
  const int pous = static_cast<int>(state.range(0));
  const bench_st::ProjectForms forms = ShapeOf(state.range(1));
  const Matiec matiec = FindMatiec();
  BuildWorkshop w(pous, forms);
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  std::size_t lines = 0;
  for (TSTCode* body : w.project.bodies) lines += LinesOf(body->GetSourceText());

  double t0 = ProcessCpu();
  if (const std::string why = w.BuildC(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const double firstBuild = ProcessCpu() - t0;

  const std::string folder = w.installation_.Root() + "/matiec";
  const std::string source = folder + ".st";
  if (matiec.missing.empty())
    std::ofstream(source, std::ios::binary) << bench_st::IecSourceOf(w.project, forms, kRampBody);

  double build = 0, frontEnd = 0, peer = 0;
  int runs = 0;
  for (auto _ : state) {
    TLibsCache::DiscardCurrent();
    t0 = ProcessCpu();
    if (const std::string why = w.BuildC(); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    build += ProcessCpu() - t0;

    const double f0 = Clock::now();
    for (TSTCode* body : w.project.bodies) {
      stparser::ParserDriver driver(body->GetSourceText());
      benchmark::DoNotOptimize(driver.Parse());
    }
    frontEnd += Clock::now() - f0;

    if (matiec.missing.empty()) {
      const PeerRun run = RunMatiec(matiec, source, folder);
      if (!run.failure.empty()) {
        state.SkipWithError(run.failure.c_str());
        return;
      }
      peer += run.cpu;
    }
    ++runs;
  }
  const double n = static_cast<double>(pous) * runs;
  PeerFigure& figure = g_peerFigures[std::to_string(pous) + (forms.small ? " small" : " larger") + " POUs"];
  figure.oursPerPou = build / n;
  figure.frontEndPerPou = frontEnd / n;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["us_per_pou"] = 1e6 * build / n;
  state.counters["first_us_per_pou"] = 1e6 * firstBuild / pous;
  state.counters["front_end_us_per_pou"] = 1e6 * frontEnd / n;
  state.counters["vs_front_end"] = build / frontEnd;
  if (matiec.missing.empty()) {
    figure.matiecPerPou = peer / n;
    state.counters["matiec_us_per_pou"] = 1e6 * peer / n;
    state.counters["vs_matiec"] = peer / build;
    state.counters["first_vs_matiec"] = (peer / runs) / firstBuild;
  }
}
// matiec takes minutes and gigabytes over the 10,000 larger POUs: one run there.
BENCHMARK(BM_GenerationBesideMatiec)
    ->ArgNames({"pous", "larger"})
    ->Args({bench_smoke::Size(1000, 10), 0})
    ->Args({bench_smoke::Size(1000, 10), 1})
    ->Args({bench_smoke::Size(10000, 20), 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iterations(3));
BENCHMARK(BM_GenerationBesideMatiec)
    ->ArgNames({"pous", "larger"})
    ->Args({bench_smoke::Size(10000, 20), 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- the user's build beside matiec -----------------------------------------

double WallNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One core of those this process may run on, the last: a child started while
// this thread is bound to it runs there with every process it starts.
int OneCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return -1;
}

// The compile command's build stopped where its last unit's C is written,
// the times taken there; the compiles it began meanwhile are cut.
class UntilLastUnit : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  double cpu = -1, wall = -1;
  // A build whose compiles never began beside the generation (a tool's
  // input missing beside this program) times the generation alone.
  bool compilesBegun = false;

 protected:
  int CompileAndLink(int, AppImageHeader&, std::uint32_t&, std::vector<std::uint8_t>&) override {
    cpu = ProcessCpu();
    wall = WallNow();
    compilesBegun = m_compiles != nullptr;
    // ORV_KEEP_USER_BUILD names a folder that gets a copy of what the build
    // wrote, to hold one version's output against another's (cmp -r); the
    // working folder goes when the build ends. Beside it, the files of the
    // project's folder as the build's save left them (<folder>.project) and
    // the identity the build took (<folder>.identity), which a device's
    // image carries.
    if (const char* keep = std::getenv("ORV_KEEP_USER_BUILD"); keep && *keep) {
      namespace fs = std::filesystem;
      // The compiles begun beside the generation still run: a file one of
      // them makes and drops again (the precompiled header's stack notes)
      // may go between the listing and its copy, which then threw and failed
      // the run. What went is left out.
      const fs::path from{ToOsPath(BuildFolder())};
      std::error_code gone;
      fs::create_directories(keep);
      for (fs::recursive_directory_iterator it(from, gone), end; it != end; it.increment(gone)) {
        const fs::path to = fs::path(keep) / it->path().lexically_relative(from);
        if (it->is_directory(gone)) fs::create_directories(to, gone);
        else fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, gone);
      }
      const fs::path project = fs::path(ToOsPath(GetProjectFileManager()->ProjectFileName)).parent_path();
      fs::create_directories(std::string(keep) + ".project");
      for (const fs::directory_entry& e : fs::directory_iterator(project))
        if (e.is_regular_file())
          fs::copy_file(e.path(), std::string(keep) + ".project/" + e.path().filename().string(),
                        fs::copy_options::overwrite_existing);
      std::ofstream(std::string(keep) + ".identity") << (m_start_identity ? *m_start_identity : AnsiString()) << "\n";
    }
    return kMsgCompileFailRegistered;
  }
};

// The child's part of BM_UserBuildBesideMatiec, in a process of its own that
// has built nothing yet: the project of `pous` small POUs made (not timed),
// then, as MaCompileApp runs it, the project saved and the build run with
// the real cross tools started unit by unit, until the last unit's C.
// Writes "cpu wall" (seconds) to `result`; 0 when it did.
int UserBuildChild(int pous, const char* result) {
  namespace fs = std::filesystem;
  // As the program's start sets it.
  TuneHeap();
  SetMainThread();
  BuildWorkshop w(pous, ShapeOf(0));
  if (!w.failure.empty()) {
    std::fprintf(stderr, "%s\n", w.failure.c_str());
    return 1;
  }
  const std::string root = w.installation_.Root();
  fs::create_directories(root + "/data/cdef");
  for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
    fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, root + "/data/cdef/" + f);
  // A user's object cache that holds nothing of this project.
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  // The program's window makes its debug log as it starts, long before any
  // build: made here, its pool is not charged to the build.
  GetDebugLog();
  SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
  SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));

  const double cpu0 = ProcessCpu(), wall0 = WallNow();
  // The save the build asks of the window before it reads the project.
  if (GetProjectFileManager()->SaveProject(GetProjectFileManager()->ProjectFileName, -1) != 0) {
    std::fprintf(stderr, "the project was not saved\n");
    return 1;
  }
  TErrorMsgsMan::FreeInstance();
  const TLibsCache::TFailureHeld held;
  UntilLastUnit process(w.runInfo.get());
  process.m_reuse_unchanged = true;
  process.Run(0);
  if (process.cpu < 0 || TErrorMsgsMan::Instance()->GetErrorCount() != 0) {
    std::fprintf(stderr, "the build gave no C\n");
    return 1;
  }
  // On one core the compiles begin once the C is all written, where the
  // build is held.
  if (!process.compilesBegun && DefaultBuildJobs() > 1) {
    std::fprintf(stderr, "the build began no cross compile\n");
    return 1;
  }
  std::ofstream(result) << (process.cpu - cpu0) << " " << (process.wall - wall0) << "\n";
  return 0;
}

#ifdef ORV_ORVANTA_EXE
constexpr bool kProgramHere = true;
#else
// Without the program (a build without its window) its roads are not run.
constexpr bool kProgramHere = false;
#define ORV_ORVANTA_EXE ""
#endif
const std::vector<std::int64_t> kUserBuildRoads =
    kProgramHere ? std::vector<std::int64_t>{0, 1, 2} : std::vector<std::int64_t>{0};

// The program's own roads to the same build: the project made here is
// packed into a file the program opens, and the program (its window hidden)
// opens and builds it as a user's command list (`-X`) or a script such as
// the shipped road (`-S`: the open, the communication's setting, then the
// build) asks for it. Timed by the program's own step notes, from the
// compile command's start to its last unit's C, where the program is held
// and then ended; each road's answers before the build are read back.
enum class TRoad { Process = 0, CommandList = 1, Script = 2 };

const char* RoadName(TRoad road) {
  switch (road) {
    case TRoad::CommandList: return " by -X";
    case TRoad::Script: return " by -S";
    case TRoad::Process: break;
  }
  return "";
}

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The project of the workshop, packed as the program keeps a project: its
// file's name, or empty with `why`.
std::string PackWorkshopProject(const std::string& folder, std::string& why) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  // The program judges a project file by the name and version of the
  // program that wrote it.
  SetSavedFilesWriter(GetAppInfo());
  const std::string plain = folder + "/P.lsp";
  constexpr int kProjectClass = 8;
  if (const int r = GetProjectFileManager()->SaveLoadedFile(plain, kProjectClass, false, -1); r != 0) {
    why = "the project was not saved (" + std::to_string(r) + ")";
    return {};
  }
  if (const int r = GetAppSupport()->PackProject(plain, folder); r != 0) {
    why = "the project was not packed (" + std::to_string(r) + ")";
    return {};
  }
  fs::remove(plain);
  fs::remove(plain + "UPK");
  return folder + "/P.dpk";
}

// The step notes' "<step> <cpu> <wall>" lines: the last of `step`.
bool StepTime(const std::string& notes, const char* step, double& cpu, double& wall) {
  std::istringstream in(notes);
  std::string name;
  double c = 0, w = 0;
  bool found = false;
  while (in >> name >> c >> w)
    if (name == step) cpu = c, wall = w, found = true;
  return found;
}

// Whether process `pid` has a child: the build's first cross compile began.
bool HasChild(pid_t pid) {
  const std::string children = ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return children.find_first_not_of(" \n") != std::string::npos;
}

// The program started hidden with `args` in a home, XDG folders, temporary
// folder and ORVANTA_ROOT of its own below `base` (an empty object cache),
// `extra` added to its environment, its output in `output`, in a process
// group of its own, on `cores` when given: its process id, or 0.
pid_t SpawnProgram(std::vector<std::string> args, const std::string& base, const std::vector<std::string>& extra,
                   const std::string& output, const cpu_set_t* cores) {
  namespace fs = std::filesystem;
  const std::string home = base + "/home";
  for (const char* sub : {"/.config", "/.local/share", "/.cache", "/tmp", "/run"}) fs::create_directories(home + sub);
  fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const char* name : {"HOME=", "XDG_", "TMPDIR=", "ORVANTA_", "ORV_TEST_", "QT_QPA_PLATFORM=", "DISPLAY=",
                             "WAYLAND_DISPLAY="})
      replaced = replaced || entry.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (std::string entry : {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                            "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                            "XDG_RUNTIME_DIR=" + home + "/run", "TMPDIR=" + home + "/tmp",
                            "ORVANTA_ROOT=" + base + "/root", std::string("QT_QPA_PLATFORM=offscreen")})
    env.push_back(std::move(entry));
  env.insert(env.end(), extra.begin(), extra.end());
  args.insert(args.begin(), {ORV_ORVANTA_EXE, "-g"});
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that whatever the program started goes with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  if (cores) sched_setaffinity(0, sizeof *cores, cores);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, ORV_ORVANTA_EXE, &files, &attributes, argv.data(), envp.data());
  if (cores) sched_setaffinity(0, sizeof all, &all);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : 0;
}

// Ends the program `pid` unless it `ended`, as a user's signal does (a build
// under way is cut, its tools ended), then whatever is left of its group;
// `status` is its end.
void EndProgram(pid_t pid, bool& ended, int& status) {
  if (!ended) {
    kill(pid, SIGTERM);
    const double bound = WallNow() + 60;
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && WallNow() < bound) {
      const timespec pause{0, 10000000};
      nanosleep(&pause, nullptr);
    }
  }
  kill(-pid, SIGKILL);
  if (!ended) waitpid(pid, &status, 0);
  ended = true;
}

// The last `n` characters of a file, for a failure's reason.
std::string TailOf(const std::string& file, std::size_t n = 600) {
  const std::string text = ReadText(file);
  return text.size() > n ? text.substr(text.size() - n) : text;
}

// One run of the program on `road` over a copy of `project`, in folders of
// its own below `base`, on the core `one`: the build's CPU (the process's,
// every thread) and wall seconds, or `why` it has none.
bool ProgramBuild(TRoad road, const std::string& project, const std::string& base, const cpu_set_t& one,
                  double& cpu, double& wall, std::string& why) {
  namespace fs = std::filesystem;
  const std::string folder = base + "/project";
  fs::create_directories(folder);
  const std::string copy = folder + "/P.dpk";
  fs::copy_file(project, copy);
  const std::string notes = base + "/steps", held = base + "/held", answers = base + "/answers",
                    output = base + "/output", script = base + "/road.lua";
  std::vector<std::string> args;
  if (road == TRoad::CommandList) {
    args.push_back("-X");
    args.push_back("MaLoadProject:" + copy + ";MaCompileApp;MaCloseApp;");
  } else {
    // As the shipped road takes it; each answer before the build is noted.
    std::ofstream(script, std::ios::binary)
        << "local out = assert(io.open([==[" << answers << "]==], \"w\"))\n"
        << "local function answer(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() return r end\n"
        << "if answer(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", [==[" << copy << "]==])) == 0 then\n"
        << "  answer(\"MaEnvCommAlways\", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"))\n"
        << "  orv.getCommServerParms()\n"
        << "  orv.fireCommand(\"MaCompileApp\")\n"
        << "end\n";
    args.push_back("-S");
    args.push_back(script);
  }
  const pid_t pid = SpawnProgram(args, base,
                                 {"ORV_TEST_STEP_TIMES=" + notes, "ORV_TEST_HOLD_AT=c-written", "ORV_TEST_HOLD_FILE=" + held},
                                 output, &one);
  if (pid == 0) {
    why = "the program did not start";
    return false;
  }
  // Until the build's last unit's C, or the program's end without it.
  bool reached = false, ended = false, compiling = false;
  int status = 0;
  const double limit = WallNow() + 300;
  while (!reached && !ended && WallNow() < limit) {
    reached = ReadText(held).find("c-written\n") != std::string::npos;
    if (reached) compiling = HasChild(pid);
    else ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!reached && !ended) {
      const timespec pause{0, 5000000};
      nanosleep(&pause, nullptr);
    }
  }
  // The ending a user's signal gives: the build is cut, its tools ended.
  EndProgram(pid, ended, status);
  auto tail = [&] { return TailOf(output); };
  if (!reached) {
    why = std::string("the program") + RoadName(road) + " wrote no C (status " + std::to_string(status) + "): " + tail();
    return false;
  }
  if (road == TRoad::Script) {
    const std::string said = ReadText(answers);
    for (const char* line : {"MaLoadProject 0\n", "MaEnvCommAlways 0\n"})
      if (said.find(line) == std::string::npos) {
        why = "the script's commands failed: " + said;
        return false;
      }
  }
  // The program runs on the cores it was given: on one, its compiles begin
  // once the C is all written, where it is held.
  if (!compiling && CPU_COUNT(&one) > 1) {
    why = std::string("the build") + RoadName(road) + " began no cross compile";
    return false;
  }
  double c0 = 0, w0 = 0, c1 = 0, w1 = 0;
  const std::string times = ReadText(notes);
  if (!StepTime(times, "compile-command", c0, w0) || !StepTime(times, "c-written", c1, w1)) {
    why = "the program noted no build: " + times;
    return false;
  }
  cpu = c1 - c0;
  wall = w1 - w0;
  return true;
}

// The resident sizes, in KB, a script noted as "<name> <value>" lines.
std::map<std::string, long> NotedValues(const std::string& file) {
  std::map<std::string, long> values;
  std::istringstream in(ReadText(file));
  std::string name, value;
  while (in >> name >> value) {
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (end && *end == '\0') values[name] = v;
  }
  return values;
}

// A folder of the benchmark's own for its runs, gone with the benchmark;
// empty when none could be made.
struct TRunsFolder {
  std::string path;
  explicit TRunsFolder(const char* tag) : path(std::string(GetTempPath()) + "orv-" + tag + "-XXXXXX") {
    if (!mkdtemp(path.data())) path.clear();
  }
  ~TRunsFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TRunsFolder(const TRunsFolder&) = delete;
  TRunsFolder& operator=(const TRunsFolder&) = delete;
};

// What a closed project leaves of the program's memory, as a user's session
// meets it: the program (hidden) opens the packed project of N small POUs by
// a script, builds it to its end when range 1 says so, closes it and stays
// idle; the script notes the process's resident size before the open, a
// second after it (and after the build), and every 250 ms for 10 s after the
// close. Every command's answer is read: the open and the close 0, the build
// 0 or, where the project's image does not fit the device (10,000 small POUs
// do not), its refusal once every unit's C was written. Printed as
// `closed project memory`, in MB: before the open, open, 2 s and 10 s after
// the close; the close should give back what the open and the build took.
void BM_ClosedProjectMemory(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int pous = static_cast<int>(state.range(0));
  const bool built = state.range(1) != 0;
  if (!kProgramHere) {
    state.SkipWithError("the program is not built here");
    return;
  }
  const TRunsFolder made("closed");
  if (made.path.empty()) {
    state.SkipWithError("no folder for the program's runs");
    return;
  }
  const std::string& results = made.path;
  std::string project;
  {
    BuildWorkshop w(pous, ShapeOf(0));
    std::string why = w.failure;
    if (why.empty()) project = PackWorkshopProject(results + "/packed", why);
    if (project.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  // A smoke run looks a moment after the close, not for 10 s.
  const int looks = bench_smoke::Size(40, 2), pauseMs = bench_smoke::Size(1000, 50);
  const std::string early = "closed" + std::to_string(std::min(8, looks)), late = "closed" + std::to_string(looks);
  std::map<std::string, long> noted;
  for (auto _ : state) {
    const std::string base = results + "/run";
    fs::create_directories(base + "/project");
    const std::string copy = base + "/project/P.dpk", answers = base + "/answers", notes = base + "/steps",
                      output = base + "/output", script = base + "/closed.lua";
    fs::copy_file(project, copy, fs::copy_options::overwrite_existing);
    std::ofstream(script, std::ios::binary)
        << "local out = assert(io.open([==[" << answers << "]==], \"w\"))\n"
        << "local function note(name, v) out:write(name, \" \", tostring(v), \"\\n\") out:flush() end\n"
        << "local function rss()\n"
        << "  local f = assert(io.open(\"/proc/self/status\")) local t = f:read(\"a\") f:close()\n"
        << "  return tonumber(t:match(\"VmRSS:%s+(%d+)\"))\n"
        << "end\n"
        << "note(\"before\", rss())\n"
        << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", [==[" << copy << "]==]))\n"
        << (built ? "note(\"MaCompileApp\", orv.fireCommand(\"MaCompileApp\"))\n" : "")
        << "sleep(" << pauseMs << ")\n"
        << "note(\"open\", rss())\n"
        << "note(\"MaCloseProject\", orv.fireCommand(\"MaCloseProject\"))\n"
        << "for i = 1, " << looks << " do sleep(250) note(\"closed\" .. i, rss()) end\n"
        << "note(\"done\", 0)\n"
        << "orv.fireCommandInt(\"MaCloseApp\", 0)\n";
    const pid_t pid = SpawnProgram({"-S", script}, base, {"ORV_TEST_STEP_TIMES=" + notes}, output, nullptr);
    if (pid == 0) {
      state.SkipWithError("the program did not start");
      return;
    }
    bool ended = false;
    int status = 0;
    const double limit = WallNow() + 900;
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && WallNow() < limit) {
      const timespec pause{0, 50000000};
      nanosleep(&pause, nullptr);
    }
    EndProgram(pid, ended, status);
    noted = NotedValues(answers);
    const bool wroteC = ReadText(notes).find("c-written ") != std::string::npos;
    std::string why;
    if (!noted.count("done")) why = "the script did not end: " + ReadText(answers) + TailOf(output);
    else if (noted["MaLoadProject"] != 0) why = "the open failed: " + std::to_string(noted["MaLoadProject"]);
    else if (built && noted["MaCompileApp"] != 0 && !(noted["MaCompileApp"] != -1 && wroteC))
      why = "the build failed before its C was written: " + std::to_string(noted["MaCompileApp"]);
    else if (noted["MaCloseProject"] != 0) why = "the close failed: " + std::to_string(noted["MaCloseProject"]);
    std::error_code ignored;
    fs::remove_all(base, ignored);
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  const double mb = 1.0 / 1024;
  state.counters["before_mb"] = noted["before"] * mb;
  state.counters["open_mb"] = noted["open"] * mb;
  state.counters["closed_2s_mb"] = noted[early] * mb;
  state.counters["closed_10s_mb"] = noted[late] * mb;
  bench_report::Figure("closed project memory %d small POUs%s: %.0f MB before the open, %.0f open, %.0f 2 s after "
                       "the close, %.0f 10 s after\n",
                       pous, built ? " built" : "", noted["before"] * mb, noted["open"] * mb, noted[early] * mb,
                       noted[late] * mb);
}
BENCHMARK(BM_ClosedProjectMemory)
    ->ArgNames({"pous", "built"})
    ->ArgsProduct({{bench_smoke::Size(1000, 10), bench_smoke::Size(10000, 20)}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What a user's build of the same small programs spends beside matiec, both
// on one core (the last this process may use): a first build in a fresh
// process, which makes its symbol caches and libraries cache, saves the
// project and starts each unit's cross compile from the generating thread,
// timed from the compile command's start to its last unit's C, in CPU (its
// own process's) and wall time; matiec's CPU and wall time over its run,
// after each. Range 1 is the road: 0 the build in a process of its own (this
// program again, UserBuildChild, which can keep what it wrote:
// ORV_KEEP_USER_BUILD); 1 the program opening and building the project by
// its command list (-X); 2 by a script (-S), as the shipped road does.
// cpu_vs_matiec and wall_vs_matiec are matiec's over the build's (goal at
// least 6 and 3).
void BM_UserBuildBesideMatiec(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int pous = static_cast<int>(state.range(0));
  const auto road = static_cast<TRoad>(state.range(1));
  const Matiec matiec = FindMatiec();
  const int core = OneCore();
  cpu_set_t one, all;
  CPU_ZERO(&one);
  CPU_SET(core < 0 ? 0 : core, &one);
  sched_getaffinity(0, sizeof all, &all);

  const TRunsFolder made("userbuild");
  if (made.path.empty()) {
    state.SkipWithError("no folder for the user's build's times");
    return;
  }
  const std::string& results = made.path;
  std::string folder, source, project;
  std::unique_ptr<BuildWorkshop> w;
  if (matiec.missing.empty() || road != TRoad::Process) {
    w = std::make_unique<BuildWorkshop>(pous, ShapeOf(0));
    if (!w->failure.empty()) {
      state.SkipWithError(w->failure.c_str());
      return;
    }
    folder = w->installation_.Root() + "/matiec";
    source = folder + ".st";
    if (matiec.missing.empty())
      std::ofstream(source, std::ios::binary) << bench_st::IecSourceOf(w->project, ShapeOf(0), kRampBody);
    if (road != TRoad::Process) {
      std::string why;
      project = PackWorkshopProject(results + "/packed", why);
      if (project.empty()) {
        state.SkipWithError(why.c_str());
        return;
      }
    }
  }
  double cpu = 0, wall = 0, peerCpu = 0, peerWall = 0;
  int runs = 0;
  for (auto _ : state) {
    const std::string result = results + "/" + std::to_string(runs);
    double c = -1, wl = -1;
    if (road == TRoad::Process) {
      const std::string self = fs::read_symlink("/proc/self/exe").string(), count = std::to_string(pous);
      char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--user-build"),
                      const_cast<char*>(count.c_str()), const_cast<char*>(result.c_str()), nullptr};
      pid_t pid = 0;
      sched_setaffinity(0, sizeof one, &one);
      const int spawned = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
      sched_setaffinity(0, sizeof all, &all);
      int status = 0;
      if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError("the user's build in a process of its own failed");
        return;
      }
      std::ifstream(result) >> c >> wl;
    } else {
      std::string why;
      const bool built = ProgramBuild(road, project, result, one, c, wl, why);
      std::error_code ignored;
      fs::remove_all(result, ignored);
      if (!built) {
        state.SkipWithError(why.c_str());
        return;
      }
    }
    if (c < 0 || wl < 0) {
      state.SkipWithError("the user's build said no times");
      return;
    }
    cpu += c;
    wall += wl;
    if (matiec.missing.empty()) {
      const PeerRun run = RunMatiec(matiec, source, folder, core);
      if (!run.failure.empty()) {
        state.SkipWithError(run.failure.c_str());
        return;
      }
      peerCpu += run.cpu;
      peerWall += run.wall;
    }
    ++runs;
  }
  g_userBuildRan = true;
  const double n = static_cast<double>(pous) * runs;
  state.counters["cpu_us_per_pou"] = 1e6 * cpu / n;
  state.counters["wall_us_per_pou"] = 1e6 * wall / n;
  if (matiec.missing.empty()) {
    state.counters["matiec_cpu_us_per_pou"] = 1e6 * peerCpu / n;
    state.counters["matiec_wall_us_per_pou"] = 1e6 * peerWall / n;
    state.counters["cpu_vs_matiec"] = peerCpu / cpu;
    state.counters["wall_vs_matiec"] = peerWall / wall;
    bench_report::Figure(
        "user build%s vs matiec %d small POUs cpu %.2f wall %.2f (%.0f/%.0f us a POU against %.0f/%.0f)\n",
        RoadName(road), pous, peerCpu / cpu, peerWall / wall, 1e6 * cpu / n, 1e6 * wall / n, 1e6 * peerCpu / n,
        1e6 * peerWall / n);
  }
}
BENCHMARK(BM_UserBuildBesideMatiec)
    ->ArgNames({"pous", "road"})
    ->ArgsProduct({{bench_smoke::Size(1000, 10), bench_smoke::Size(10000, 20)}, kUserBuildRoads})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iterations(3));

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--user-build") == 0) return UserBuildChild(std::atoi(argv[2]), argv[3]);
  if (!bench_report::Initialize(&argc, argv)) return 1;
  // As the program's application names it at its start: unnamed, every
  // question of whether the build runs on the window's thread (each block
  // asks, to paint between them) is a system call, which the program never
  // makes.
  SetMainThread();
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  // From the smallest size to the largest, which both must have run.
  const int small = kCachePous[0], large = kCachePous[2];
  auto scaling = [&](std::map<int, double>& perPou) {
    return perPou.count(small) && perPou.count(large) && perPou[small] > 0 ? perPou[large] / perPou[small] : 0.0;
  };
  if (g_cacheSecondsPerPou.count(small) && g_cacheSecondsPerPou.count(large)) {
    bench_report::Figure("symbol-cache plain scaling %.2f\nsymbol-cache scaling %.2f\n", scaling(g_plainSecondsPerPou),
                scaling(g_cacheSecondsPerPou));
    std::fflush(stdout);
  } else {
    report.Missing("symbol-cache scaling", {"BM_SymbolCaches/pous:" + std::to_string(small),
                                            "BM_SymbolCaches/pous:" + std::to_string(large)});
  }
  // Each size and shape beside matiec: its speed over matiec's (at least 1
  // is the goal), and the build's cost per POU over the front end's.
  for (const auto& [name, f] : g_peerFigures) {
    if (f.matiecPerPou > 0)
      bench_report::Figure("generation vs matiec %s %.2f (%.0f us a POU against %.0f)\n", name.c_str(),
                           f.matiecPerPou / f.oursPerPou, 1e6 * f.oursPerPou, 1e6 * f.matiecPerPou);
    bench_report::Figure("generation vs front end a POU %s %.2f\n", name.c_str(), f.oursPerPou / f.frontEndPerPou);
  }
  // A ratio without its peer is said, never left out unsaid.
  const Matiec matiec = FindMatiec();
  if (!matiec.missing.empty()) {
    if (!g_peerFigures.empty()) std::fprintf(stderr, "skipped: generation vs matiec: %s\n", matiec.missing.c_str());
    if (g_userBuildRan) std::fprintf(stderr, "skipped: user build vs matiec: %s\n", matiec.missing.c_str());
  }
  benchmark::Shutdown();
  return report.ExitCode();
}
