// Paste and delete of 1,000 items through the main window on a generated
// project of 5,000 items: the edit operations take the project tree's
// selection, the items layer does the work, and the notices it sends reach the
// viewers (the tree adds and removes the nodes). The peer runs the same paste
// and deletion straight on the items layer, its notices delivered the same way;
// the operations are reported as a ratio of it.
//
// A selection made one Ctrl-click at a time and data types added one
// WM_ADD_ITEM at a time must cost each item the same however many there are:
// each runs at two sizes ten times apart and the run ends with the time per
// item at the larger over that at the smaller ("item-selection scaling R",
// "add-item scaling R"; 1.0 is linear). The time per item there is the main
// thread's CPU time, which all of the work runs on: on a shared machine the
// wall time swings with the load more than with the size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSmoke.h"
#include "MainFormBenchSupport.h"
#include "QtBenchMain.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/Forms.h"

namespace {

const int kProjectItems = bench_smoke::Size(5000, 600);
const int kPrograms = bench_smoke::Size(1000, 20);
const int kEdited = bench_smoke::Size(1000, 50);
const int kSelectSmall = bench_smoke::Size(100, 10);
const int kAddSmall = bench_smoke::Size(1000, 20);
constexpr int kDataTypesFolder = 10400;
constexpr int kDataTypeItem = 10410;
constexpr int kProgramsFolder = 11500;
constexpr int kProgramItem = 11510;

using mainform_bench::Deliver;

TCustomXItem* FindOfType(TCustomXItem* under, int typeId) {
  if (under->TypeId == typeId) return under;
  for (int i = 0; i < under->GetChildCount(); ++i)
    if (TCustomXItem* found = FindOfType(under->GetChild(i), typeId)) return found;
  return nullptr;
}

int CountItems(TCustomXItem* item) {
  int n = 1;
  for (int i = 0; i < item->GetChildCount(); ++i) n += CountItems(item->GetChild(i));
  return n;
}

struct EditFixture {
  EditFixture() {
    const auto started = std::chrono::steady_clock::now();
    // The deletion's question is answered Yes (its default) without a display.
    mainForm = mainform_bench::StartEditingWindow("itemedit", ui);
    root = mainForm->root;
    form = mainForm->form;
    Deliver();
    // Painting and scrolling the tree is the display's cost, not the edit's.
    form->ShowMainWindow(false);
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "Bench.dpk");
    Deliver();
    TCustomXItem* project = FindItemById(LoadedItems().FindMainRootId());
    dataTypes = FindOfType(project, kDataTypesFolder);
    TCustomXItem* programs = FindOfType(project, kProgramsFolder);
    // Programs bring their bodies along; data types fill up to the size.
    for (int i = 0; i < kPrograms; ++i) SendMessage(form->Handle(), WM_ADD_ITEM, programs->Id, kProgramItem);
    while (CountItems(project) < kProjectItems)
      SendMessage(form->Handle(), WM_ADD_ITEM, dataTypes->Id, kDataTypeItem);
    Deliver();
    projectItems = CountItems(project);
    const auto generated = std::chrono::steady_clock::now();
    for (int i = 0; i < kEdited; ++i) copied.push_back(dataTypes->GetChild(i)->Id);
    ShowTree();
    form->FProjectViewer->FormActivate(nullptr);
    for (const char* name : {"MaDelItem", "MaCopy", "MaPaste"}) {
      GetAppActionRegistry()->SetVisible(FindAppCommandId(name), true);
      GetAppActionRegistry()->SetEnabled(FindAppCommandId(name), true);
    }
    // The edited items on the clipboard, through the tree as the user copies them.
    Select(copied);
    form->CopyItems();
    std::fprintf(stderr, "set-up: %.1f s generating, %.1f s showing and copying\n",
                 std::chrono::duration<double>(generated - started).count(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - generated).count());
  }
  ~EditFixture() {
    mainForm.reset();
    SetModalFormHook(nullptr);
    SetUiServices(nullptr);
  }
  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }
  void ShowTree() {
    SendMessage(form->FProjectViewer->Handle(), WM_PROJECT_TREE_REFRESH, 0, static_cast<LPARAM>(dataTypes->Id));
    for (int tick = 0; tick < 100 && !Tree()->FindNodeRecord(dataTypes->Id); ++tick) {
      Tree()->FillTimerTick();
      Deliver();
    }
  }
  // One click at a time, each shown before the next, as the user selects.
  void Select(const std::vector<int>& ids) {
    bool first = true;
    for (int id : ids) {
      if (TreeNodeRecord* r = Tree()->FindNodeRecord(id))
        Tree()->Select(r->Node, first ? TShiftState(0) : TShiftState(ssCtrl));
      first = false;
      Deliver();
    }
  }
  // The children the last paste added, at the end of the folder.
  std::vector<int> LastChildren(int n) {
    std::vector<int> ids;
    for (int i = dataTypes->GetChildCount() - n; i < dataTypes->GetChildCount(); ++i)
      ids.push_back(dataTypes->GetChild(i)->Id);
    return ids;
  }

  // The user's selection is made before each operation and not counted.
  void SelectPasteTarget() { Select({dataTypes->Id}); }
  void SelectPasted() {
    Select(LastChildren(kEdited));
    form->FProjectViewer->FormActivate(nullptr);
  }
  void PasteThroughWindow() {
    form->PasteItems();
    Deliver();
  }
  void DeleteThroughWindow() {
    form->DeleteSelectedItems();
    Deliver();
  }
  void PasteOnItems() {
    LoadedItems().PasteInto(dataTypes->Id, -1);
    Deliver();
  }
  void DeleteOnItems() {
    const std::vector<int> ids = LastChildren(kEdited);
    LoadedItems().DeleteItems(&ids);
    Deliver();
  }

  std::unique_ptr<mainform_bench::TStartedMainForm> mainForm;
  std::string root;
  TScriptedUiServices ui;
  TfmMain* form = nullptr;
  TCustomXItem* dataTypes = nullptr;
  std::vector<int> copied;
  int projectItems = 0;
};

EditFixture& Fixture() { return qt_bench::Shared<EditFixture>(); }

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The thread's CPU seconds of one run of `work`.
template <class Work>
double CpuSeconds(Work work) {
  const double start = ThreadSeconds();
  work();
  return ThreadSeconds() - start;
}

// CPU seconds per item by size, for the scaling lines.
std::map<int, double> g_selectPerItem, g_addPerItem;

void PrintScaling(bench_report::TFailureReporter& report, const char* name, const char* benchmark, int small10,
                  const std::map<int, double>& perItem) {
  if (perItem.size() < 2 || perItem.begin()->second <= 0)
    return report.Missing(std::string(name) + " scaling", bench_report::RunsOf(benchmark, {small10, small10 * 10}));
  const auto& [small, atSmall] = *perItem.begin();
  const auto& [large, atLarge] = *perItem.rbegin();
  bench_report::Figure("%s scaling %.2f (%.1f us of CPU an item at %d items, %.1f us at %d)\n", name, atLarge / atSmall,
              atSmall * 1e6, small, atLarge * 1e6, large);
}

[[maybe_unused]] const bool g_scalingPrinted = [] {
  qt_bench::Summaries().push_back([](bench_report::TFailureReporter& report) {
    PrintScaling(report, "item-selection", "BM_SelectOneClickAtATime", kSelectSmall, g_selectPerItem);
    PrintScaling(report, "add-item", "BM_AddDataTypes", kAddSmall, g_addPerItem);
  });
  return true;
}();

template <class Work>
double MeanSeconds(Work work, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_PasteThousandItems(benchmark::State& state) {
  EditFixture& f = Fixture();
  const int before = f.dataTypes->GetChildCount();
  for (auto _ : state) {
    state.PauseTiming();
    f.SelectPasteTarget();
    state.ResumeTiming();
    f.PasteThroughWindow();
    state.PauseTiming();
    f.DeleteOnItems();
    f.ui.Clear();
    state.ResumeTiming();
  }
  if (f.dataTypes->GetChildCount() != before) state.SkipWithError("the paste did not leave the project as it was");
  state.SetItemsProcessed(state.iterations() * kEdited);
  state.counters["project_items"] = f.projectItems;
  double window = 0, items = 0;
  for (int i = 0; i < 3; ++i) {
    f.SelectPasteTarget();
    window += MeanSeconds([&] { f.PasteThroughWindow(); }, 1);
    f.DeleteOnItems();
    items += MeanSeconds([&] { f.PasteOnItems(); }, 1);
    f.DeleteOnItems();
  }
  state.counters["x_items_layer"] = items > 0 ? window / items : 0;
}
BENCHMARK(BM_PasteThousandItems)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(5));

void BM_DeleteThousandItems(benchmark::State& state) {
  EditFixture& f = Fixture();
  const int before = f.dataTypes->GetChildCount();
  for (auto _ : state) {
    state.PauseTiming();
    f.PasteOnItems();
    f.SelectPasted();
    state.ResumeTiming();
    f.DeleteThroughWindow();
    state.PauseTiming();
    f.ui.Clear();
    state.ResumeTiming();
  }
  if (f.dataTypes->GetChildCount() != before) state.SkipWithError("the deletion did not leave the project as it was");
  state.SetItemsProcessed(state.iterations() * kEdited);
  double window = 0, items = 0;
  for (int i = 0; i < 3; ++i) {
    f.PasteOnItems();
    f.SelectPasted();
    window += MeanSeconds([&] { f.DeleteThroughWindow(); }, 1);
    f.PasteOnItems();
    items += MeanSeconds([&] { f.DeleteOnItems(); }, 1);
  }
  state.counters["x_items_layer"] = items > 0 ? window / items : 0;
}
BENCHMARK(BM_DeleteThousandItems)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(5));

// The first N data types selected one Ctrl-click at a time, each click shown
// before the next, from a single selection of the folder.
void BM_SelectOneClickAtATime(benchmark::State& state) {
  EditFixture& f = Fixture();
  const int n = static_cast<int>(state.range(0));
  std::vector<int> ids;
  for (int i = 0; i < n && i < f.dataTypes->GetChildCount(); ++i) ids.push_back(f.dataTypes->GetChild(i)->Id);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.SelectPasteTarget();
    state.ResumeTiming();
    seconds += CpuSeconds([&] { f.Select(ids); });
  }
  if (f.Tree()->SelectionCount() != n) state.SkipWithError("the clicks did not select every item");
  g_selectPerItem[n] = seconds / static_cast<double>(state.iterations()) / n;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SelectOneClickAtATime)
    ->Arg(kSelectSmall)
    ->Arg(kSelectSmall * 10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iterations(3));

// N data types added to the folder through the main window, one WM_ADD_ITEM
// each as a script sends them; the tree shows each as it comes.
void BM_AddDataTypes(benchmark::State& state) {
  EditFixture& f = Fixture();
  const int n = static_cast<int>(state.range(0));
  const int before = f.dataTypes->GetChildCount();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.SelectPasteTarget();
    state.ResumeTiming();
    seconds += CpuSeconds([&] {
      for (int i = 0; i < n; ++i) SendMessage(f.form->Handle(), WM_ADD_ITEM, f.dataTypes->Id, kDataTypeItem);
      Deliver();
    });
    state.PauseTiming();
    const int added = f.dataTypes->GetChildCount() - before;
    if (added != n) state.SkipWithError("not every data type was added");
    const std::vector<int> ids = f.LastChildren(added);
    LoadedItems().DeleteItems(&ids);
    Deliver();
    f.ui.Clear();
    state.ResumeTiming();
  }
  g_addPerItem[n] = seconds / static_cast<double>(state.iterations()) / n;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddDataTypes)->Arg(kAddSmall)->Arg(kAddSmall * 10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

ORV_QT_BENCHMARK_MAIN()
