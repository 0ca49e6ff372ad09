// The data side of a build's C over a generated project of 500 POUs of 40
// variables, 200 data types and 2,000 global variables (500 at addresses):
// (1) the block generation run, (2) the header's declarations, data-type
// definitions, init functions and prototypes, in lines per second. The goal
// for (1) + (2) is under 100 ms on one core.
#include "code_items/STCode.h"
#include "code_items/Tasks.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppSupport.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/ErrorMsgsMan.h"
#include "model/PouElementInfo.h"
#include "project/POUElement.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

constexpr int kPous = 500;
constexpr int kVarsPerPou = 40;
constexpr int kTypes = 200;
constexpr int kGlobals = 2000;
// The first kAddressed globals get an address, so this must stay at or below kGlobals for the
// split to hold.
constexpr int kAddressed = 500;

TCustomXItem* Child(TCustomXItem* parent, int typeId, const AnsiString& name) {
  TCustomXItem* item = CreateXItem(typeId, name, 0);
  parent->InsertChild(item);
  return item;
}

// Built once: the project stays loaded for every iteration.
void MakeProject() {
  // The initializer of a function-local static runs on the first call only, so whichever benchmark
  // runs first builds the project and the other reuses it.
  static const bool made = [] {
    LoadedItems();
    RegisterItemTypes();
    TCustomXItem* project = CreateXItem(10000, "Bench", 0);
    // The default children are requested by the project's id, so the project is added to the
    // loaded items first.
    LoadedItems().Add(project->Id);
    LoadedItems().CreateDefaultChildren(project->Id, false, 0);
    TCustomXItem* resource = project->FindDescendantOfType(10600);
    // The current programs, data types, globals and task config are all asked for after this, once
    // a resource has been chosen.
    GetAppSupport()->SetCurrentResource(resource->Name);
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    while (programs->GetChildCount()) delete programs->GetChild(0);

    for (int t = 0; t < kTypes; ++t) {
      auto* type = dynamic_cast<TDataType*>(Child(types, 10410, "T" + std::to_string(t)));
      // Every fourth type (T0, T4, ...) gets derivation 2 and the other 150 get 4. Enum items and
      // members are filled in for both kinds.
      type->Def.dt_derivation = t % 4 == 0 ? 2 : 4;
      type->Def.dt_enum_iec = 3;
      // The type's number in the prefix keeps enumerator names distinct across types: T7 has E7_A,
      // E7_B and E7_C.
      const std::string e = "E" + std::to_string(t) + "_";
      type->Def.EnumItems = {{e + "A", "", ""}, {e + "B", "", ""}, {e + "C", "", ""}};
      for (int m = 0; m < 6; ++m)
        type->Def.Members.push_back({"m" + std::to_string(m), m == 0 ? "REAL" : "INT", "", "", "", ""});
    }
    TCustomXItem* first = nullptr;
    for (int p = 0; p < kPous; ++p) {
      // Gives 50 programs and 450 function blocks: Prg0, Fb1 to Fb9, Prg10 and so on. As p = 0 is
      // a program, first is always set after the loop.
      const bool program = p % 10 == 0;
      auto* pou = dynamic_cast<TPOUElement*>(
          Child(programs, program ? kProgramType : kFunctionBlockType, (program ? "Prg" : "Fb") + std::to_string(p)));
      if (!first && program) first = pou;
      Child(pou, kSTCodeType, "Code");
      auto* vars = dynamic_cast<TCustomVariables*>(Child(pou, kLocalVariablesType, "Vars"));
      for (int v = 0; v < kVarsPerPou; ++v) {
        const std::string n = "v" + std::to_string(v);
        // Eight kinds of variable in rotation, so 40 variables give each POU five of each kind.
        switch (v % 8) {
          case 0: vars->Vars->AddVar(n, "", "", 0, 0x01, 1, "", "", "TRUE"); break;
          case 1: vars->Vars->AddVar(n, "", "", 0x4, 0x02, 3, "", "", "16#10"); break;
          case 2: vars->Vars->AddVar(n, "", "", 0, 0x10, 16, "", ":40", "'text$N'"); break;
          // The initial value lists six values (four zeros, 1, 2) for sixteen elements.
          case 3: vars->Vars->AddVar(n, "", "", 0, 0x10, 18, "", "[0..15]", "[4(0), 1, 2]"); break;
          // Here v is 4, 12, 20, 28 or 36, so POU 0 uses T4, T12, T20, T28 and T36, and POU 199
          // wraps round to start at T3. As these v and kTypes are multiples of 4, all five types
          // in a POU share one derivation.
          case 4: vars->Vars->AddVar(n, "", "", 0, 0x10, 50, "T" + std::to_string((p + v) % kTypes), "", ""); break;
          case 5: vars->Vars->AddVar(n, "", "", 0x1, 0x10, 3, "", "", "100"); break;
          case 6: vars->Vars->AddVar(n, "", "", 0x2, 0x10, 11, "", "", "2.5"); break;
          default: vars->Vars->AddVar(n, "", "", 0, 0x20, 4, "", "", "7"); break;
        }
      }
    }
    auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    for (int g = 0; g < kGlobals; ++g) {
      // Even indexes only, from %MW0 to %MW998; later globals have an empty address.
      const std::string address = g < kAddressed ? "%MW" + std::to_string(g * 2) : std::string();
      globals->Vars->AddVar("g" + std::to_string(g), "", address, 0, 0x40, 18, "", "", "");
    }
    // One task runs the first program.
    TCustomXItem* config = GetAppSupport()->GetCurrentTaskConfig();
    TCustomXItem* task = config->GetChildCount() ? config->GetChild(0) : Child(config, kTaskType, "Task");
    while (task->GetChildCount()) delete task->GetChild(0);
    dynamic_cast<TCustomTaskInstance*>(Child(task, kTaskInstanceType, "I"))->task_prog = first->Id;
    // The generated project has no device, so the libraries cache cannot be
    // built; the resource's own types are found by folded name, as the
    // cache finds them.
    static std::unordered_map<AnsiString, TDataType*> byName;
    // emplace keeps the first entry if two names fold to the same key.
    for (int i = 0; i < types->GetChildCount(); ++i)
      if (auto* t = dynamic_cast<TDataType*>(types->GetChild(i))) byName.emplace(AnsiUpperCase(t->Name), t);
    // The lambda captures nothing and reaches byName because the map is static, so the finder
    // still works after this function returns. The map holds plain pointers and is not refreshed:
    // the types must stay loaded, and ones added later are not found.
    SetDataTypeFinder([](const AnsiString& name) -> TDataType* {
      const auto it = byName.find(AnsiUpperCase(name));
      return it == byName.end() ? nullptr : it->second;
    });
    return true;
  }();
  (void)made;
}

void BM_GenerateBlocks(benchmark::State& state) {
  MakeProject();
  for (auto _ : state) {
    // Any result other than 0 ends the run as an error, with the first logged message, if there is
    // one, added to the reason.
    const int r = TCompBlockList::Instance()->GenerateBlocks(7);
    if (r != 0) {
      std::string why = "GenerateBlocks failed " + std::to_string(r);
      if (TErrorMsgsMan::Instance()->Messages->Count()) why += " " + TErrorMsgsMan::Instance()->Messages->Strings(0);
      state.SkipWithError(why.c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  // Read after the loop, so the counts are those left by the last generation.
  state.counters["blocks"] = TCompBlockList::Instance()->Count();
  state.counters["types"] = TCompDataTypes::Count();
}
BENCHMARK(BM_GenerateBlocks)->Unit(benchmark::kMillisecond);

void BM_HeaderText(benchmark::State& state) {
  MakeProject();
  TCompBlockList* list = TCompBlockList::Instance();
  // Generated once outside the timed loop, so the iterations below measure only the writing of
  // text from these blocks.
  if (list->GenerateBlocks(7) != 0) {
    state.SkipWithError("GenerateBlocks failed");
    return;
  }
  std::int64_t lines = 0;
  for (auto _ : state) {
    // Starts each iteration with empty text; otherwise the output would pile up and the line count
    // below would include earlier iterations.
    list->ClearText();
    int error = 0;
    // Type definitions go out before the block structures that can have members of those types, as
    // C needs a complete type there.
    for (int i = 0; i < TCompDataTypes::Count(); ++i) list->WriteText(TCompDataTypes::GetItem(i)->GetDefinition(error));
    for (int i = 0; i < list->Count(); ++i) list->WriteText(list->GetBlock(i)->WriteDataStructure(error));
    WriteGlobalVarsBase();
    // The prototype comes without its semicolon, which is added here.
    for (int i = 0; i < list->Count(); ++i) list->WriteText(list->GetBlock(i)->GetCPrototype() + ";");
    for (int i = 0; i < list->Count(); ++i) list->WriteText(list->GetBlock(i)->WriteInitFunction(error));
    lines += list->LineCounter() - 1;
    benchmark::DoNotOptimize(error);
  }
  TErrorMsgsMan::FreeInstance();
  // kIsRate divides the total over all iterations by the measured time.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  // Average lines per iteration; the max avoids a division by zero when no iteration ran.
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_HeaderText)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
