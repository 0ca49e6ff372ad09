// ST to C on the seeded body generator's corpus, in one run: the front end
// alone, the front end with the semantic check, and the whole way to C, each
// in lines per second on one core, with the generator's share of the last.
#include "StBodyGenerator.h"

#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/ScopeBuilder.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/st/ParserDriver.h"
#include "compiler/st/ast/AstNode.h"
#include "vars/LocalVariables.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

constexpr std::uint32_t kResource = 2, kBody = 100, kBodyVars = 101, kMotorState = 200, kMotor = 201, kCell = 202,
                        kTimer = 300, kTimerVars = 301, kLimit = 400, kLimitVars = 401;

struct BodyVar {
  const char* name;
  TypeDescriptor type;
  std::int32_t code;  // the variable record's type code
  const char* dim;
};

const std::vector<BodyVar>& BodyVars() {
  static const std::vector<BodyVar> vars = {
      {"counter", TypeDescriptor::Iec(3), 3, ""},        {"Speed", TypeDescriptor::Iec(10), 10, ""},
      {"setPoint", TypeDescriptor::Iec(10), 10, ""},     {"bRun", TypeDescriptor::Iec(1), 1, ""},
      {"level_1", TypeDescriptor::Iec(3), 3, ""},        {"tDelay", TypeDescriptor::Iec(12), 12, ""},
      {"sName", TypeDescriptor::Iec(16), 16, ""},        {"i", TypeDescriptor::Iec(3), 3, ""},
      {"bDone", TypeDescriptor::Iec(1), 1, ""},          {"motor", TypeDescriptor::Custom({kMotor, STRUCT}), 50, ""},
      {"buffer", TypeDescriptor::Iec(3, 1), 3, "[0..9]"}, {"grid", TypeDescriptor::Custom({kCell, STRUCT}, 2), 50, "[0..9,1..8]"},
      {"timer1", TypeDescriptor::Custom({kTimer, FB}), 50, ""},
  };
  return vars;
}

std::unique_ptr<SymbolDetails> Var(TypeDescriptor t) {
  return std::make_unique<VarDetails>(false, false, false, false, t, "", 0);
}

// The declarations the corpus names: the POU's variables, the structures and
// the timer block behind them, and LIMIT.
DeclarationNode ProjectDeclarations() {
  using K = DeclarationKind;
  std::vector<DeclarationNode> bodyVars;
  for (const BodyVar& v : BodyVars()) bodyVars.emplace_back(kBodyVars, v.name, K::Variable, Var(v.type));
  std::vector<DeclarationNode> bodyLists;
  bodyLists.emplace_back(kBodyVars, "Vars", K::VariableList, nullptr, std::move(bodyVars));
  std::vector<DeclarationNode> items;
  items.emplace_back(kBody, "Body", K::FunctionBlock, std::make_unique<FbDetails>(kBody), std::move(bodyLists));

  std::vector<DeclarationNode> stateFields, motorFields, cellFields;
  stateFields.emplace_back(kMotorState, "ready", K::Variable, Var(TypeDescriptor::Iec(1)));
  motorFields.emplace_back(kMotor, "speed", K::Variable, Var(TypeDescriptor::Iec(3)));
  motorFields.emplace_back(kMotor, "state", K::Variable, Var(TypeDescriptor::Custom({kMotorState, STRUCT})));
  cellFields.emplace_back(kCell, "value", K::Variable, Var(TypeDescriptor::Iec(3)));
  items.emplace_back(kMotorState, "MotorState", K::Struct, std::make_unique<StructDetails>(kMotorState), std::move(stateFields));
  items.emplace_back(kMotor, "Motor_T", K::Struct, std::make_unique<StructDetails>(kMotor), std::move(motorFields));
  items.emplace_back(kCell, "Cell", K::Struct, std::make_unique<StructDetails>(kCell), std::move(cellFields));

  std::vector<DeclarationNode> timerVars, limitVars, timerLists, limitLists;
  for (auto [n, c] : {std::pair{"IN", 1}, std::pair{"PT", 12}, std::pair{"Q", 1}})
    timerVars.emplace_back(kTimerVars, n, K::Variable, Var(TypeDescriptor::Iec(c)));
  for (const char* n : {"MN", "IN", "MX"}) limitVars.emplace_back(kLimitVars, n, K::Variable, Var(TypeDescriptor::Iec(3)));
  timerLists.emplace_back(kTimerVars, "Vars", K::VariableList, nullptr, std::move(timerVars));
  limitLists.emplace_back(kLimitVars, "Vars", K::VariableList, nullptr, std::move(limitVars));
  items.emplace_back(kTimer, "TON", K::FunctionBlock, std::make_unique<FbDetails>(kTimer), std::move(timerLists));
  items.emplace_back(kLimit, "LIMIT", K::Function, std::make_unique<FunctionDetails>(kLimit), std::move(limitLists));

  std::vector<DeclarationNode> resources;
  resources.emplace_back(kResource, "Resource", K::Resource, std::make_unique<NamespaceDetails>(kResource, ""),
                         std::move(items));
  return DeclarationNode(3, "Project", K::Other, nullptr, std::move(resources));
}

class NameTable : public ISymbolLookup {
 public:
  std::int32_t FindSymbol(const AnsiString& name) const override {
    auto it = ids.find(AsciiUpper(name));
    return it == ids.end() ? 0 : it->second;
  }
  std::map<AnsiString, std::int32_t> ids;
};

void BM_StToC(benchmark::State& state) {
  const std::string text = bench_st::StBodyGenerator().Generate(100000);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  const DeclarationNode libraries(1, "Libraries", DeclarationKind::Other, nullptr);
  const DeclarationNode project = ProjectDeclarations();

  // The POU's variable list as the generator's look-ups find it in the project.
  TLocalVariables locals("Vars", kLocalVariablesType, 0);
  NameTable names;
  for (const BodyVar& v : BodyVars()) {
    locals.Vars->AddVar(v.name, "", "", 0, 0x10, v.code, v.code == 50 ? "T" : "", v.dim, "");
    names.ids[AsciiUpper(v.name)] = locals.Id;
  }

  // One untimed run first, so that the timed ones see the steady state of a
  // compiler that has run before: the tree's and the type map's kept blocks,
  // pages the allocator already holds.
  {
    stparser::ParserDriver driver(text);
    driver.Parse();
    auto table = BuildSymbolTable({}, {&libraries, &project});
    SemanticContext context(true, 3, "Body", "Resource", 5, 9, 10, table.get(), kBody);
    CheckResult checked = CheckPouBody(context, driver.Root());
    StCodeGenerator generator(nullptr, 0, std::move(checked.types), nullptr, &names, nullptr);
    benchmark::DoNotOptimize(generator.GeneratePouFunction(driver.Root()));
  }

  double parse = 0, check = 0, generate = 0;
  std::size_t checkErrors = 0, genErrors = 0, bytes = 0, digest = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    stparser::ParserDriver driver(text);
    driver.Parse();
    parse += Seconds(t0);

    t0 = Clock::now();
    auto table = BuildSymbolTable({}, {&libraries, &project});
    SemanticContext context(true, 3, "Body", "Resource", 5, 9, 10, table.get(), kBody);
    CheckResult checked = CheckPouBody(context, driver.Root());
    check += Seconds(t0);
    checkErrors = checked.errors.size();

    t0 = Clock::now();
    StCodeGenerator generator(nullptr, 0, std::move(checked.types), nullptr, &names, nullptr);
    auto code = generator.GeneratePouFunction(driver.Root());
    generate += Seconds(t0);
    genErrors = code->errors.size();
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
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["check_errors"] = static_cast<double>(checkErrors);
  state.counters["generator_errors"] = static_cast<double>(genErrors);
  state.counters["c_bytes"] = static_cast<double>(bytes);
  // A speed change must leave the C text as it was: compare this across versions.
  state.counters["c_digest"] = static_cast<double>(digest % 1000000007);
}
BENCHMARK(BM_StToC)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
