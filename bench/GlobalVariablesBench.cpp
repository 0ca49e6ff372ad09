// Validation of a generated project with 10,000 addressed global variables and
// 1,000 function blocks (declarations per second, the address map and overlap
// check included); and the load and save of that project through the project
// file manager, beside the raw item document of the same size in the same run
// ("ratio": the project's MB/s over the document's).
#include "ItemDocumentGenerator.h"

#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "items/ItemToXml.h"
#include "items/LoadedItems.h"
#include "model/ErrorMsgsMan.h"
#include "project/Function.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/GlobalVariables.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

// Builds one large project on disk the first time a benchmark asks for it, then times validation,
// saving and loading against that same project. Space() creates the scratch folder, fills the
// project through Populate(), saves it, measures its bytes and generates a plain item tree of
// about that size. Both benchmarks check projectBytes before their loops, so set-up is neither
// timed nor repeated, and a failed set-up is reported rather than measured. The items live in the
// program's global item list, so the load benchmark replaces the project that the others see.
constexpr int kGlobals = 10000;
constexpr int kBlocks = 1000;
constexpr int kLocalsPerBlock = 3;

struct Workspace {
  std::string root, path;
  std::unique_ptr<TCustomXItem> document;  // the raw item document of the project's size
  // Stays 0 when set-up returns early, which is how the benchmarks recognise a failed workspace.
  std::uintmax_t projectBytes = 0;
};

// Removes the scratch tree at program exit. The error_code overload keeps a failed removal from
// throwing out of the destructor, and an empty root is skipped.
struct ScratchCleanup {
  std::string root;
  ~ScratchCleanup() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

// Looked up by id on every call instead of being cached, because closing and loading the project
// replaces its items.
TCustomXItem* ProjectRoot() { return FindItemById(LoadedItems().FindMainRootId()); }
TCustomXItem* Resource() {
  TCustomXItem* project = ProjectRoot();
  return project ? project->GetChild(0)->GetChild(0) : nullptr;
}

// Sums every regular file below the folder, so the project's size covers whatever the save wrote
// beside Plant.lsp.
std::uintmax_t FolderBytes(const std::string& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

// The resource is made current first, since the global list and the programs node are both fetched
// as the current ones.
void Populate(TCustomXItem* resource) {
  GetAppSupport()->SetCurrentResource(resource->Name);
  auto* globals = dynamic_cast<TGlobalVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  // Bits and words are numbered separately. The first four globals get %MX0, %MW0, %MD2 and %MVW4,
  // and the next four %MX1, %MW8, %MD10 and %MVW12, so each round of four uses eight words.
  int bit = 0, word = 0;
  for (int i = 0; i < kGlobals; ++i) {
    const AnsiString name = "G" + IntToStr(i);
    switch (i % 4) {
      case 0:
        globals->Vars->AddVar(name, "", "%MX" + IntToStr(bit++), 0, VarScope::Global, 1, "", "", "TRUE");
        break;
      case 1:
        globals->Vars->AddVar(name, "", "%MW" + IntToStr(word++), 0, VarScope::Global, 3, "", "", "7");
        break;
      case 2:
        // Rounds up to an even word for the double word: after %MW0 the counter is 1, becomes 2
        // here, and moves on to 4.
        word += word % 2;
        globals->Vars->AddVar(name, "", "%MD" + IntToStr(word), 0, VarScope::Global, 4, "", "", "");
        word += 2;
        break;
      default:
        globals->Vars->AddVar(name, "", "%MVW" + IntToStr(word), 0, VarScope::Global, 3, "", "[1..4]", "[1, 2]");
        // The array [1..4] takes four words, so the next %MW starts behind its last element.
        word += 4;
        break;
    }
  }
  TCustomXItem* pous = GetAppSupport()->GetCurrentPrograms();
  for (int i = 0; i < kBlocks; ++i) {
    auto* fb = new TFBlock("Block" + IntToStr(i), 11620, 3);
    pous->InsertChild(fb);
    auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
    fb->InsertChild(local);
    local->Vars->AddVar("count", "", "", 0, VarScope::Local, 3, "", "", "0");
    local->Vars->AddVar("enable", "", "", 0, VarScope::Input, 1, "", "", "FALSE");
    // Each block reaches its global as the global is declared.
    static const std::int32_t kGlobalCodes[] = {1, 3, 4, 3};
    // The type code and array range follow the same i % 4 cycle as the globals: Block2 declares G2
    // with code 4, Block3 declares G3 with code 3 and [1..4]. This needs kBlocks to be no larger
    // than kGlobals, or a block would name a global that was never added.
    local->Vars->AddVar("G" + IntToStr(i), "", "", 0, VarScope::External, kGlobalCodes[i % 4], "",
                        i % 4 == 3 ? "[1..4]" : "", "");
  }
}

// The static initialiser runs once, on the first call. A failure is therefore kept for the whole
// run and not retried.
Workspace& Space() {
  static Workspace w = [] {
    Workspace s;
    LoadedItems();
    RegisterItemTypes();
    bench_items::RegisterBenchItemTypes();
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      if (name.empty()) return nullptr;
      // Type ids in the bench range become TBenchItem, with class 0 replaced by 3; other ids go to
      // the program's own factory.
      if (typeId >= bench_items::kBenchRoot && typeId <= bench_items::kBenchVar)
        return new bench_items::TBenchItem(name, typeId, idClass == 0 ? 3 : idClass);
      return CreateItemByType(typeId, name, idClass);
    });
    std::string tmpl = std::string(GetTempPath()) + "orv-gvbench-XXXXXX";
    s.root = mkdtemp(tmpl.data());
    std::filesystem::create_directories(s.root + "/proj");
    setenv("ORVANTA_ROOT", s.root.c_str(), 1);
    // The project profile lands in the working folder; keep it in the scratch tree.
    std::filesystem::current_path(s.root);
    TAppInfo* info = GetAppInfo();
    info->InstallMode = 0;
    info->EnvVersion = 19000;
    info->AppNameTextId = 63041;
    info->DocRootTextId = 63015;
    info->PackedProjects = false;
    info->UseWorkFolder = false;
    s.path = s.root + "/proj/Plant.lsp";
    TProjectFileManager* mgr = GetProjectFileManager();
    mgr->ProfileType = 100110;
    if (mgr->NewProject(s.path) != 0 || !Resource()) return s;
    mgr->SetProjectOpen(true);
    Populate(Resource());
    if (mgr->SaveProject(s.path, -1) != 0) return s;
    // Measured only after the save, because the document generated next takes this size as its
    // target.
    s.projectBytes = FolderBytes(s.root + "/proj");
    s.document.reset(bench_items::GenerateItemTree(static_cast<std::size_t>(s.projectBytes)));
    return s;
  }();
  // Constructed after w, so it is destroyed before it; it holds its own copy of the path.
  static ScratchCleanup cleanup{w.root};
  return w;
}

void BM_ValidateGeneratedProject(benchmark::State& state) {
  Workspace& w = Space();
  if (!w.projectBytes) {
    state.SkipWithError("project set-up failed");
    return;
  }
  std::int64_t declarations = 0, messages = 0;
  for (auto _ : state) {
    // Drops the messages of the previous pass, so the count read below belongs to one validation
    // and does not grow with the iterations.
    TErrorMsgsMan::FreeInstance();
    TCustomXItem* resource = Resource();
    GetAppSupport()->SetCurrentResource(resource->Name);
    resource->PropagatePath("");
    messages = TErrorMsgsMan::Instance()->Messages ? TErrorMsgsMan::Instance()->Messages->Count() : 0;
    // Adds 10,000 globals plus 1,000 blocks of 3 locals, 13,000 declarations per pass.
    declarations += kGlobals + kBlocks * kLocalsPerBlock;
  }
  TErrorMsgsMan::FreeInstance();
  state.counters["declarations_per_s"] =
      benchmark::Counter(static_cast<double>(declarations), benchmark::Counter::kIsRate);
  // The generated device has no family or model: those few messages are the
  // hardware's, none comes from a variable list.
  state.counters["messages"] = static_cast<double>(messages);
}

// Returns the elapsed seconds, or -1 if the step reports failure, so callers test for a negative
// value.
double Seconds(const std::function<bool()>& step) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = step();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? s : -1;
}

// Each iteration saves (or loads) the project through the file manager, then
// the raw item document of the same size in memory.
void BM_ProjectFileVsItemDocument(benchmark::State& state) {
  const bool load = state.range(0) != 0;
  Workspace& w = Space();
  if (!w.projectBytes || !w.document) {
    state.SkipWithError("project set-up failed");
    return;
  }
  TProjectFileManager* mgr = GetProjectFileManager();
  TItemList documentItems{w.document.get()};
  int documentSize = 0;
  // Saved once outside the timing. The load runs read this block, and both directions use its size
  // for the document's rate.
  std::unique_ptr<char[]> documentBlock(
      TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&documentItems, documentSize, false, -1, false));
  double projectSeconds = 0, documentSeconds = 0;
  for (auto _ : state) {
    const double p = Seconds([&] {
      if (!load) return mgr->SaveProject(w.path, -1) == 0;
      // Closing is part of the timed load. The project is marked open again afterwards, so the
      // next iteration starts from an open project.
      if (mgr->CloseProject() != 0 || mgr->LoadProject(w.path, -1) != 0) return false;
      mgr->SetProjectOpen(true);
      return true;
    });
    const double d = Seconds([&] {
      if (!load) {
        int size = 0;
        std::unique_ptr<char[]> out(
            TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&documentItems, size, false, -1, false));
        benchmark::DoNotOptimize(out.get());
        return size > 0;
      }
      TItemList loaded;
      TItemToXML doc;
      if (doc.LoadFromMemory(documentBlock.get(), documentSize, &loaded, false, -1, 0) != 0) return false;
      // The list holds plain pointers, so the loaded items are deleted here; that cost counts
      // towards the document's time.
      for (TCustomXItem* i : loaded) delete i;
      return true;
    });
    if (p < 0 || d < 0) {
      state.SkipWithError("save or load failed");
      return;
    }
    projectSeconds += p;
    documentSeconds += d;
    // The reported iteration time is the sum of both sides; the rates below use the separate
    // totals instead.
    state.SetIterationTime(p + d);
  }
  const double n = static_cast<double>(state.iterations());
  // Megabytes here are 10^6 bytes. For example, 2,000,000 bytes saved 10 times in 1 second gives
  // 20 MB/s; if the document reaches 40 MB/s, the ratio is 0.5.
  const double projectRate = w.projectBytes * n / projectSeconds / 1e6;
  const double documentRate = documentSize * n / documentSeconds / 1e6;
  state.counters["project_MBps"] = projectRate;
  state.counters["document_MBps"] = documentRate;
  state.counters["ratio"] = projectRate / documentRate;
  state.counters["project_MB"] = w.projectBytes / 1e6;
  state.SetLabel(load ? "load" : "save");
}

}  // namespace

BENCHMARK(BM_ValidateGeneratedProject)->Unit(benchmark::kMillisecond);
// Argument 0 saves and 1 loads. UseManualTime makes the library take the time given to
// SetIterationTime.
BENCHMARK(BM_ProjectFileVsItemDocument)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
ORV_BENCHMARK_MAIN()
