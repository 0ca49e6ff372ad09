// The check of the stack frames that ends every build, over projects of
// 2,000 and 10,000 POUs: each body calls standard functions (names of no
// POU), a function written before it and, through a global instance, a
// function block. The check reads every POU's calls anew; the frames are
// those of a build whose compiler measured none, so the time is the calls'
// look-ups and the walk of the call graph. The run ends with the CPU time
// per POU at the larger size over that at the smaller ("stack-check scaling
// R"; 1.0 is linear, a walk of the POUs per call gives about 5) and fails
// past 2.5: the check runs the same instructions per POU at both sizes
// (callgrind: 15.3 k and 15.6 k), but 10,000 POUs' items outgrow the
// processor's caches, which costs up to about twice the time per POU.
#include "BenchProject.h"
#include "BenchSmoke.h"
#include "code_items/Hardware.h"
#include "code_items/STCode.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/StackFrames.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppSupport.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/Function.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

const int kSmall = bench_smoke::Size(2000, 200);
const int kLarge = bench_smoke::Size(10000, 1000);
constexpr double kScalingLimit = 2.5;

class TQuietServices : public IAppItemServices {
 public:
  void ReportText(const AnsiString&, bool) override {}
  void SetMessageParam(int, const AnsiString&, bool) override {}
};

TVarsMan& VarsOf(TCustomXItem* pou) {
  TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
  if (!list) list = pou->CreateChild("Vars", kLocalVariablesType, 0);
  return *dynamic_cast<TCustomVariables*>(list)->Vars;
}

// A project of `pous` POUs, every third a FUNCTION, a FUNCTION_BLOCK or a
// PROGRAM, each with an ST body, and one build's block per body.
void MakeProject(int pous) {
  static TQuietServices services;
  static const bool registered = [] {
    LoadedItems();
    RegisterItemTypes();
    SetAppItemServices(&services);
    return true;
  }();
  static_cast<void>(registered);
  LoadedItems().Clear();
  TLibsCache::DiscardCurrent();
  TCompBlockList::Release();
  TCustomXItem* resource = NewBenchProjectResource("P", "R1");
  auto* hardware = dynamic_cast<THardware*>(resource->FindDescendantOfType(10200));
  hardware->CurrentDevice = hardware->CreateChild("Dev", 10210, 0)->Id;
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  std::string lastFunction, lastBlock;
  for (int i = 0; i < pous; ++i) {
    const std::string name = "Pou" + std::to_string(i);
    const int kind = i % 3;
    TCustomXItem* pou = programs->CreateChild(name, kind == 0 ? kFunctionType : kind == 1 ? kFunctionBlockType
                                                                                          : kProgramType, 0);
    TVarsMan& vars = VarsOf(pou);
    vars.AddVar("x", "", "", 0, 0x01, 8, "", "", "");
    vars.AddVar("y", "", "", 0, 0x10, 8, "", "", "");
    std::string body = "y := LIMIT(0.0, x, 10.0);\r\ny := MAX(y, INT_TO_REAL(REAL_TO_INT(x)));\r\n";
    if (!lastFunction.empty()) body += "y := " + lastFunction + "(x := y);\r\n";
    if (kind == 0) {
      dynamic_cast<TCustomFunction*>(pou)->RetVal = 8;
      body += name + " := y;\r\n";
      lastFunction = name;
    } else if (kind == 1) {
      lastBlock = name;
      globals->Vars->AddVar(("g" + name).c_str(), "", "", 0, 0x40, 50, name.c_str(), "", "");
    } else if (!lastBlock.empty()) {
      vars.AddVar(("g" + lastBlock).c_str(), "", "", 0, 0x08, 50, lastBlock.c_str(), "", "");
      body += "g" + lastBlock + "(x := y);\r\n";
    }
    auto* code = dynamic_cast<TSTCode*>(pou->CreateChild("Code", kSTCodeType, 0));
    code->SetCodeText(body);
    TCompBlockList::Instance()->AddBlock(code->Id, 0);
  }
  TLibsCache::Build();
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::map<int, double> g_perPou;

void BM_StackCheck(benchmark::State& state) {
  const int pous = static_cast<int>(state.range(0));
  MakeProject(pous);
  const AnsiString folder = "/nonexistent-build-folder/";
  // The first check reads the bodies' calls, which a rebuild's finds read
  // already: not timed, at either size.
  CheckStackFrames(folder, {}, 4096, *TCompBlockList::Instance());
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    benchmark::DoNotOptimize(CheckStackFrames(folder, {}, 4096, *TCompBlockList::Instance()));
    cpu += ThreadSeconds() - start;
  }
  g_perPou[pous] = cpu / static_cast<double>(state.iterations()) / pous;
  state.SetItemsProcessed(state.iterations() * pous);
  if (g_perPou.size() == 2) {
    const double atSmall = g_perPou.begin()->second, atLarge = g_perPou.rbegin()->second;
    const double scaling = atLarge / atSmall;
    bench_report::Figure("stack-check scaling %.2f (%.2f us of CPU a POU at %d POUs, %.2f us at %d)\n", scaling, atSmall * 1e6,
                kSmall, atLarge * 1e6, kLarge);
    if (!bench_smoke::On() && scaling > kScalingLimit) state.SkipWithError("the stack check grows faster than the project");
  }
}
// Each size checks as many POUs in all.
BENCHMARK(BM_StackCheck)->Arg(kSmall)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(250));
BENCHMARK(BM_StackCheck)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(50));

}  // namespace

ORV_BENCHMARK_MAIN()
