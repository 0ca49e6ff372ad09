// Opening, saving and closing a packed project of about 10 MB with its backup,
// open marker and working copy: the file work the main window does around a
// project, without the window.
#include "BenchSmoke.h"
#include "ItemDocumentGenerator.h"

#include "core/AppInfo.h"
#include "core/ProjectFileManager.h"
#include "core/ProjectOpenFiles.h"
#include "items/FileClassTypes.h"
#include "items/LoadedItems.h"
#include "sys/FileUtils.h"
#include "sys/UiServices.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kProfileType = 19010;

struct ProjectFiles {
  std::string root, project;
};

// A packed project whose main item file holds a generated tree of about 10 MB of XML.
const ProjectFiles& BenchProject() {
  static ProjectFiles files = [] {
    ProjectFiles f;
    std::string tmpl = std::string(GetTempPath()) + "orv-prjbench-XXXXXX";
    f.root = mkdtemp(tmpl.data());
    std::filesystem::create_directories(f.root + "/tmp");
    setenv("TMPDIR", (f.root + "/tmp").c_str(), 1);
    bench_items::RegisterBenchItemTypes();
    ItemTypes().Register(kProfileType, 0, "TBenchProfile", 0, 0);
    ItemTypes().AllowChildType(kProfileType, bench_items::kBenchRoot, 0);
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      if (name.empty() || (typeId != kProfileType && (typeId < bench_items::kBenchRoot || typeId > bench_items::kBenchVar)))
        return nullptr;
      return new bench_items::TBenchItem(name, typeId, idClass == 0 ? 3 : idClass);
    });
    TFileClassTypes& c = FileClassTypes();
    c.Register(7, 0, 1000, 1000, ".dpk", "Packed project", 0x120, "");
    c.Register(8, bench_items::kBenchRoot, 1300, 1300, ".lsp", "Project main file", 0x30B, "");
    c.Register(9, kProfileType, 1000, 1000, ".jpf", "Project profile", 0x308, "");
    TAppInfo* info = GetAppInfo();
    info->InstallMode = 0;
    info->EnvVersion = 19000;
    info->AppNameTextId = 63041;
    info->PackedProjects = true;
    info->UseWorkFolder = true;
    TProjectFileManager* mgr = GetProjectFileManager();
    mgr->ProfileType = kProfileType;
    f.project = f.root + "/Plant.dpk";
    mgr->NewProject(f.project);
    mgr->CloseProject();
    // Fill the project with the generated tree and save it packed.
    mgr->LoadProject(f.project, -1);
    TCustomXItem* main = FindItemById(LoadedItems().FindRootIdOfType(bench_items::kBenchRoot));
    TCustomXItem* tree = bench_items::GenerateItemTree(bench_smoke::Size(10 << 20, 256 << 10));
    while (tree->GetChildCount() > 0) {
      TCustomXItem* child = tree->GetChild(0);
      tree->RemoveChild(child);
      main->InsertChild(child);
    }
    delete tree;
    mgr->SaveProject(f.project, -1);
    mgr->CloseProject();
    return f;
  }();
  return files;
}

void BM_OpenSaveCloseWithBackup(benchmark::State& state) {
  const ProjectFiles& f = BenchProject();
  TScriptedUiServices ui;
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  for (auto _ : state) {
    if (OpenProjectWithRecovery(f.project, -1) != 0) state.SkipWithError("open failed");
    if (SaveProjectFileCopy(f.project, -1) != 0) state.SkipWithError("save failed");
    if (CloseProjectAndDeleteBackup() != 0) state.SkipWithError("close failed");
  }
  state.counters["packed_MB"] = static_cast<double>(std::filesystem::file_size(f.project)) / (1 << 20);
  SetUiServices(nullptr);
}
BENCHMARK(BM_OpenSaveCloseWithBackup)->Unit(benchmark::kMillisecond);

// The same round trip through the manager alone: what the three extra files cost.
void BM_OpenSaveCloseManagerOnly(benchmark::State& state) {
  const ProjectFiles& f = BenchProject();
  TProjectFileManager* mgr = GetProjectFileManager();
  for (auto _ : state) {
    if (mgr->LoadProject(f.project, -1) != 0) state.SkipWithError("open failed");
    if (mgr->SaveProject(f.project, -1) != 0) state.SkipWithError("save failed");
    if (mgr->CloseProject() != 0) state.SkipWithError("close failed");
  }
}
BENCHMARK(BM_OpenSaveCloseManagerOnly)->Unit(benchmark::kMillisecond);

// Recovery after a run that ended without closing: the working copy comes back.
void BM_RecoverUnclosedProject(benchmark::State& state) {
  const ProjectFiles& f = BenchProject();
  TScriptedUiServices ui;
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  TProjectFileManager* mgr = GetProjectFileManager();
  for (auto _ : state) {
    state.PauseTiming();
    OpenProjectWithRecovery(f.project, -1);
    mgr->WriteWorkingCopy(-1);
    FreeLoadedItems();
    mgr->ProjectOpen = false;
    mgr->ProjectFileName.clear();
    mgr->FileName.clear();
    mgr->WorkFolder.clear();
    ui.QueueAnswer(IDYES);
    state.ResumeTiming();
    if (OpenProjectWithRecovery(f.project, -1) != 0) state.SkipWithError("recovery failed");
    state.PauseTiming();
    CloseProjectAndDeleteBackup();
    state.ResumeTiming();
  }
  SetUiServices(nullptr);
}
BENCHMARK(BM_RecoverUnclosedProject)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  std::filesystem::remove_all(BenchProject().root);
  return report.ExitCode();
}
