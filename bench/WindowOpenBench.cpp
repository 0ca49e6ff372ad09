// Opening a project with the main window: the file read, the window's phases
// and the project tree's fill, for generated projects of 1,000 and 10,000
// POUs. What must hold is that the cost per POU does not grow with the
// project, so the figure is the cost per POU at 10,000 over that at 1,000
// ("window-open scaling R"). Beside it, the same open through the project
// file manager alone at each size, the window's share as a ratio of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "BenchSmoke.h"
#include "MainFormBenchSupport.h"
#include "QtBenchMain.h"
#include "StProjectGenerator.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"

namespace {

using mainform_bench::Deliver;

const int kSmall = bench_smoke::Size(1000, 20);
const int kLarge = bench_smoke::Size(10000, 200);

struct OpenFixture {
  OpenFixture() {
    mainForm = mainform_bench::StartEditingWindow("windowopen", ui);
    form = mainForm->form;
    Deliver();
  }
  ~OpenFixture() {
    mainForm.reset();
    SetUiServices(nullptr);
  }

  // A project of `pous` generated POUs (each with its variables, its body of
  // a few lines and two data types), saved and closed.
  std::string Make(int pous) {
    const auto started = std::chrono::steady_clock::now();
    const std::string file = mainForm->root + "Pous" + std::to_string(pous) + ".dpk";
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, file);
    Deliver();
    bench_st::ProjectForms forms;
    forms.inlineStructArrays = false;
    bench_st::GeneratedProject generated;
    bench_st::AddGeneratedPous(GetAppSupport()->GetCurrentDataTypes(), GetAppSupport()->GetCurrentPrograms(), pous,
                               4, forms, 20261229, generated);
    Deliver();
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    Close();
    std::fprintf(stderr, "%d POUs: made and saved in %.1f s\n", pous,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return file;
  }
  // The project of `pous` POUs, made when a run first needs it: a size the
  // filter leaves out costs nothing.
  const std::string& File(int pous) {
    auto it = files.find(pous);
    if (it == files.end()) it = files.emplace(pous, Make(pous)).first;
    return it->second;
  }
  void Close() {
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    Deliver();
  }
  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }
  // The open a user makes, up to the filled tree: the tree fills on a timer,
  // whose ticks are run here as the event loop would.
  bool OpenWithWindow(const std::string& file) {
    TModelHandlers::SendProjectPath(form->Handle(), WM_OPEN_PROJECT_FILE, 0, file);
    Deliver();
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    if (!programs) return false;
    for (int tick = 0; tick < 100 && (Tree()->FillPending() || !Tree()->FindNodeRecord(programs->Id)); ++tick) {
      Tree()->FillTimerTick();
      Deliver();
    }
    return Tree()->FindNodeRecord(programs->Id) != nullptr;
  }
  // The peer: the project file manager reads the same file, no window.
  bool OpenWithManager(const std::string& file) {
    TProjectFileManager* mgr = GetProjectFileManager();
    const bool read = mgr->LoadProject(file, -1) == 0;
    mgr->CloseProject();
    return read;
  }

  TScriptedUiServices ui;
  std::unique_ptr<mainform_bench::TStartedMainForm> mainForm;
  TfmMain* form = nullptr;
  std::map<int, std::string> files;
};

OpenFixture& Fixture() { return qt_bench::Shared<OpenFixture>(); }

// Seconds per POU, by size, of the window's opens and the manager's.
std::map<int, double> windowPerPou, managerPerPou;

void BM_OpenWithWindow(benchmark::State& state) {
  OpenFixture& f = Fixture();
  const int pous = static_cast<int>(state.range(0));
  const std::string& file = f.File(pous);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!f.OpenWithWindow(file)) state.SkipWithError("the project did not open with its tree");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    f.Close();
    f.ui.Clear();
    state.ResumeTiming();
  }
  windowPerPou[pous] = total / static_cast<double>(state.iterations()) / pous;
  state.counters["pous"] = pous;
  state.counters["us_per_pou"] = windowPerPou[pous] * 1e6;
}
BENCHMARK(BM_OpenWithWindow)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(
    bench_smoke::Iterations(3));

void BM_OpenWithManagerAlone(benchmark::State& state) {
  OpenFixture& f = Fixture();
  const int pous = static_cast<int>(state.range(0));
  const std::string& file = f.File(pous);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!f.OpenWithManager(file)) state.SkipWithError("the project did not open");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    Deliver();
    state.ResumeTiming();
  }
  managerPerPou[pous] = total / static_cast<double>(state.iterations()) / pous;
  state.counters["pous"] = pous;
  state.counters["us_per_pou"] = managerPerPou[pous] * 1e6;
}
BENCHMARK(BM_OpenWithManagerAlone)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(
    bench_smoke::Iterations(3));

const bool kSummary = [] {
  qt_bench::Summaries().push_back([](bench_report::TFailureReporter& report) {
    if (windowPerPou.count(kSmall) && windowPerPou.count(kLarge) && windowPerPou[kSmall] > 0)
      bench_report::Figure("window-open scaling R (per POU at %d over at %d): %.2f\n", kLarge, kSmall,
                  windowPerPou[kLarge] / windowPerPou[kSmall]);
    else
      report.Missing("window-open scaling", bench_report::RunsOf("BM_OpenWithWindow", {kSmall, kLarge}));
    if (managerPerPou.count(kSmall) && managerPerPou.count(kLarge) && managerPerPou[kSmall] > 0)
      bench_report::Figure("manager-open scaling (the same without the window): %.2f\n", managerPerPou[kLarge] / managerPerPou[kSmall]);
    else
      report.Missing("manager-open scaling", bench_report::RunsOf("BM_OpenWithManagerAlone", {kSmall, kLarge}));
    for (int pous : {kSmall, kLarge})
      if (windowPerPou.count(pous) && managerPerPou.count(pous) && managerPerPou[pous] > 0)
        bench_report::Figure("open with the window / manager alone at %d POUs: %.2f\n", pous,
                    windowPerPou[pous] / managerPerPou[pous]);
  });
  return true;
}();

}  // namespace

ORV_QT_BENCHMARK_MAIN()
