// Packing a project of about 10 MB into its packed file and unpacking it
// again, against a plain group-file write and read of the same three files
// in the same run: the packing adds the rewrite of each member in the other
// stored form, the copies and the read-back check.
#include "BenchSmoke.h"
#include "TransportRatios.h"

#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "items/ZLibInterface.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kTypeProject = 19100;
constexpr int kTypeFolder = 19101;
constexpr int kTypeProfile = 19110;

class TBenchItem : public TCustomXItem {
 public:
  using TCustomXItem::TCustomXItem;
  AnsiString Text;
  void ResetDefaults(int) override {}
  int SaveAttributes(_xmlNode* e, int) override {
    XmlWriteStringAttr(e, "text", Text);
    return 0;
  }
  int LoadAttributes(_xmlNode* e, int) override {
    XmlReadStringAttr(e, "text", Text);
    return 0;
  }
};

struct TBenchProject {
  std::string root;
  std::string source;  // the plain project, copied before each run
  std::string work;
  std::int64_t bytes = 0;

  TBenchProject() {
    std::string tmpl = std::string(GetTempPath()) + "orv-packbench-XXXXXX";
    root = mkdtemp(tmpl.data());
    source = root + "/source/";
    work = root + "/work/";
    fs::create_directories(source);
    fs::create_directories(work);
    setenv("TMPDIR", root.c_str(), 1);
    GetAppInfo()->EnvVersion = 19000;
    GetAppInfo()->AppNameTextId = 63041;
    TItemTypes& t = ItemTypes();
    t.Register(kTypeProject, 28055, "TBenchProject", itfProject | itfMainRoot, 0);
    t.Register(kTypeFolder, 28020, "TBenchFolder", itfProject, 0);
    t.Register(kTypeProfile, 31643, "TBenchProfile", 0, 0);
    t.AllowChildType(kTypeProject, kTypeFolder, 0);
    t.AllowChildType(kTypeProfile, kTypeFolder, 0);
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      if (name.empty() || !ItemTypes().Find(typeId)) return nullptr;
      return new TBenchItem(name, typeId, idClass == 0 ? 3 : idClass);
    });
    TFileClassTypes& c = FileClassTypes();
    c.Register(6, kTypeProject, 1000, 1000, ".dmf", "", 0x308, "");
    c.Register(7, 0, 1000, 1000, ".dpk", "", 0x120, "");
    c.Register(8, kTypeProject, 1300, 1300, ".lsp", "", 0x30B, "");
    c.Register(9, kTypeProfile, 1000, 1000, ".jpf", "", 0x308, "");
    GetProjectFileManager()->ProfileType = kTypeProfile;

    // Mostly the main file, as in a real project; texts vary so they do not compress away.
    Write(source + "P.lsp", 8, kTypeProject, bench_smoke::Size(2000, 50));
    Write(source + "P.dmf", 6, kTypeProject, 100);
    Write(source + "P.jpf", 9, kTypeProfile, 50);
    for (const auto& e : fs::directory_iterator(source)) bytes += static_cast<std::int64_t>(e.file_size());
  }
  ~TBenchProject() { fs::remove_all(root); }

  static void Write(const std::string& path, int classId, int type, int children) {
    TBenchItem item("Plant", type, 3);
    std::string text;
    for (int i = 0; i < children; ++i) {
      auto* child = static_cast<TBenchItem*>(item.AddNewChild(kTypeFolder, 0));
      text.clear();
      for (int k = 0; k < 400; ++k) text += "v" + std::to_string((i * 7919 + k * 104729) % 1000003) + " ";
      child->Text = text;
    }
    GetProjectFileManager()->SaveItemFile(path, classId, &item, false, -1);
  }

  void Fresh() {
    fs::remove_all(work);
    fs::create_directories(work);
    for (const char* name : {"P.lsp", "P.dmf", "P.jpf"}) fs::copy_file(source + name, work + name);
  }
};

TBenchProject& Project() {
  static TBenchProject project;
  return project;
}

void BM_PackAndUnpack(benchmark::State& state) {
  TBenchProject& p = Project();
  for (auto _ : state) {
    state.PauseTiming();
    p.Fresh();
    state.ResumeTiming();
    if (GetAppSupport()->PackProject(p.work + "P.lsp", p.work) != 0) state.SkipWithError("pack failed");
    if (GetAppSupport()->UnpackProject(p.work + "P.dpk") != 0) state.SkipWithError("unpack failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(BM_PackAndUnpack)->Unit(benchmark::kMillisecond)->Apply(transport_bench::Timing);

void BM_GroupWriteAndRead(benchmark::State& state) {
  TBenchProject& p = Project();
  for (auto _ : state) {
    state.PauseTiming();
    p.Fresh();
    fs::create_directories(p.work + "out");
    state.ResumeTiming();
    TZLibInterface zip;
    TStringList names;
    for (const char* name : {"P.dmf", "P.lsp", "P.jpf"}) names.Add(name);
    std::int32_t sum = 0;
    if (zip.CompressGroup(p.work, &names, "", p.work + "P.grp", sum, nullptr) != 0) state.SkipWithError("write");
    TStringList written;
    if (zip.UncompressGroup(p.work + "P.grp", p.work + "out/", &written, sum, 0) != 0) state.SkipWithError("read");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(BM_GroupWriteAndRead)->Unit(benchmark::kMillisecond)->Apply(transport_bench::Timing);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  transport_bench::RatioReporter reporter({
      {"pack + unpack", "BM_PackAndUnpack", "BM_GroupWriteAndRead", "group file write + read", 0.5},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ExitCode();
}
