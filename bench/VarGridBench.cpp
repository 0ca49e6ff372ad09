// The global variable grid over 50,000 addressed declarations: opening it
// (rows, cell texts and every cell checked) and one committed edit (the
// list rebuilt from the rows). Counters give seconds per step and rows per
// second, so that a load that grows faster than n log n shows at once.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>

#include "BenchProject.h"
#include "composition/ItemTypeRegistration.h"
#include "editors/grid/GlobalVarEditor.h"
#include "sys/SysUtils.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Forms.h"

namespace {

TVariables* Globals(int count) {
  static TVariables* globals = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_VarGridBench";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    LoadedItems();
    RegisterItemTypes();
    NewBenchProjectResource("P", "R1");
    return dynamic_cast<TVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  }();
  if (globals->Vars->Count() != count) {
    TVarsMan::Clear(&globals->Vars->Records);
    for (int i = 0; i < count; ++i)
      globals->Vars->AddVar("G" + IntToStr(i), "counter", "%MW" + IntToStr(i), VarAttr::Retain, VarScope::Global, 3,
                            "", "", "");
  }
  return globals;
}

void BM_OpenGlobalGrid(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TVariables* globals = Globals(rows);
  TForm* form = new TForm(nullptr);
  for (auto _ : state) {
    auto* grid = new TGlobalVarEditor(form, nullptr, globals->Id, nullptr);
    grid->Initialize();
    benchmark::DoNotOptimize(grid->RowCount);
    delete grid;
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  form->Free();
}

void BM_StoreGlobalGrid(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TVariables* globals = Globals(rows);
  TForm* form = new TForm(nullptr);
  auto* grid = new TGlobalVarEditor(form, nullptr, globals->Id, nullptr);
  grid->Initialize();
  for (auto _ : state) {
    grid->SetCellText(grid->ColDescription, grid->tvlGrid->GetFirst(), "edited");
    grid->UpdateVarDeclList();
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  form->Free();
}

}  // namespace

BENCHMARK(BM_OpenGlobalGrid)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreGlobalGrid)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
