// The seeded corpus of the front-end benchmark, checked by the real semantic
// check and generated against stub items that carry the checked ids.
#include "CodegenTestSupport.h"

#include "../../../bench/StBodyGenerator.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/ScopeBuilder.h"

#include <gtest/gtest.h>

#include <map>

using namespace cgtest;

namespace {

// Runs one generated ST body through parser, semantic check and C generator, and fails on a
// message id outside a fixed set. The declarations are built twice: as stub items in a
// StubProject, which the generator works from, and as a DeclarationNode tree, from which the
// symbol table for the check is made. The ids taken from the stubs tie the two together, so a
// change to a variable, a parameter or a type code has to be made on both sides. The types found
// by the check are then handed to the generator, which walks the same syntax tree.
struct CorpusVar {
  const char* name;
  TypeDescriptor type;
  std::int32_t code;
  // Array bounds as text for the stub; empty for a scalar. The number of ranges has to agree with
  // the dimension count in the descriptor: grid has 2 and "[0..9,1..8]".
  const char* dim;
};

std::unique_ptr<SymbolDetails> CorpusVarDetails(TypeDescriptor t) {
  return std::make_unique<VarDetails>(false, false, false, false, t, "", 0);
}

// The check has to accept the body without a single error, while the generator may report errors,
// but only of the ids listed near the end.
TEST(CodegenCorpus, GeneratedBodiesGenerateWithoutErrors) {
  StubProject p;
  StubPou* timer = p.AddPou("TON", kFunctionBlock, 0);
  p.Var(timer, "IN", scope::In, 1);
  p.Var(timer, "PT", scope::In, 12);
  p.Var(timer, "Q", scope::Out, 1);
  StubPou* limit = p.AddPou("LIMIT", kFunction, 3);
  for (const char* n : {"MN", "IN", "MX"}) p.Var(limit, n, scope::In, 3);
  // The structs and the resource exist only in the declaration tree, so their ids are made up
  // here; they must not meet an id taken from a stub.
  constexpr std::uint32_t kState = 900001, kMotorT = 900002, kCellT = 900003, kRes = 900004;
  const auto timerId = static_cast<std::uint32_t>(timer->Id);
  const auto limitId = static_cast<std::uint32_t>(limit->Id);
  const auto bodyId = static_cast<std::uint32_t>(p.self->Id);
  const auto bodyVarsId = static_cast<std::uint32_t>(p.self->Locals()->Id);
  const CorpusVar vars[] = {
      {"counter", TypeDescriptor::Iec(3), 3, ""},         {"Speed", TypeDescriptor::Iec(10), 10, ""},
      {"setPoint", TypeDescriptor::Iec(10), 10, ""},      {"bRun", TypeDescriptor::Iec(1), 1, ""},
      {"level_1", TypeDescriptor::Iec(3), 3, ""},         {"tDelay", TypeDescriptor::Iec(12), 12, ""},
      {"sName", TypeDescriptor::Iec(16), 16, ""},         {"i", TypeDescriptor::Iec(3), 3, ""},
      {"bDone", TypeDescriptor::Iec(1), 1, ""},           {"motor", TypeDescriptor::Custom({kMotorT, STRUCT}), 50, ""},
      {"buffer", TypeDescriptor::Iec(3, 1), 3, "[0..9]"}, {"grid", TypeDescriptor::Custom({kCellT, STRUCT}, 2), 50, "[0..9,1..8]"},
      {"timer1", TypeDescriptor::Custom({timerId, FB}), 50, ""},
  };
  using K = DeclarationKind;
  // The tree is built from the leaves up, since each node takes its children by move; a vector is
  // spent once it has been handed to its parent.
  std::vector<DeclarationNode> bodyVars, bodyLists, items;
  for (const CorpusVar& v : vars) {
    bodyVars.emplace_back(bodyVarsId, v.name, K::Variable, CorpusVarDetails(v.type));
    // Code 50 marks the rows with a Custom descriptor, and only these pass a type name to the
    // stub; timer1 gets "T", counter gets "".
    p.Var(p.self, v.name, scope::Local, v.code, v.code == 50 ? "T" : "", v.dim);
  }
  bodyLists.emplace_back(bodyVarsId, "Vars", K::VariableList, nullptr, std::move(bodyVars));
  items.emplace_back(bodyId, "Body", K::FunctionBlock, std::make_unique<FbDetails>(bodyId), std::move(bodyLists));
  std::vector<DeclarationNode> stateFields, motorFields, cellFields;
  stateFields.emplace_back(kState, "ready", K::Variable, CorpusVarDetails(TypeDescriptor::Iec(1)));
  motorFields.emplace_back(kMotorT, "speed", K::Variable, CorpusVarDetails(TypeDescriptor::Iec(3)));
  // A struct inside a struct: motor leads through kMotorT to state, and from there through kState
  // to ready.
  motorFields.emplace_back(kMotorT, "state", K::Variable, CorpusVarDetails(TypeDescriptor::Custom({kState, STRUCT})));
  cellFields.emplace_back(kCellT, "value", K::Variable, CorpusVarDetails(TypeDescriptor::Iec(3)));
  items.emplace_back(kState, "MotorState", K::Struct, std::make_unique<StructDetails>(kState), std::move(stateFields));
  items.emplace_back(kMotorT, "Motor_T", K::Struct, std::make_unique<StructDetails>(kMotorT), std::move(motorFields));
  items.emplace_back(kCellT, "Cell", K::Struct, std::make_unique<StructDetails>(kCellT), std::move(cellFields));
  const auto timerVarsId = static_cast<std::uint32_t>(timer->Locals()->Id);
  const auto limitVarsId = static_cast<std::uint32_t>(limit->Locals()->Id);
  std::vector<DeclarationNode> timerVars, limitVars, timerLists, limitLists;
  // The same names and codes as the stub's parameters, but In and Out are told only to the stub.
  for (auto [n, c] : {std::pair{"IN", 1}, std::pair{"PT", 12}, std::pair{"Q", 1}})
    timerVars.emplace_back(timerVarsId, n, K::Variable, CorpusVarDetails(TypeDescriptor::Iec(c)));
  for (const char* n : {"MN", "IN", "MX"})
    limitVars.emplace_back(limitVarsId, n, K::Variable, CorpusVarDetails(TypeDescriptor::Iec(3)));
  timerLists.emplace_back(timerVarsId, "Vars", K::VariableList, nullptr, std::move(timerVars));
  limitLists.emplace_back(limitVarsId, "Vars", K::VariableList, nullptr, std::move(limitVars));
  items.emplace_back(timerId, "TON", K::FunctionBlock, std::make_unique<FbDetails>(timerId), std::move(timerLists));
  items.emplace_back(limitId, "LIMIT", K::Function, std::make_unique<FunctionDetails>(limitId), std::move(limitLists));
  std::vector<DeclarationNode> resources;
  resources.emplace_back(kRes, "Resource", K::Resource, std::make_unique<NamespaceDetails>(kRes, ""), std::move(items));
  const DeclarationNode project(3, "Project", K::Other, nullptr, std::move(resources));
  // Left empty, so TON and LIMIT can come only from the project's own items.
  const DeclarationNode libraries(1, "Libraries", K::Other, nullptr);

  const std::string text = bench_st::StBodyGenerator().Generate(3000);
  stparser::ParserDriver driver(text);
  driver.Parse();
  // The context gets a bare pointer to the table, which therefore has to live until the check is
  // done.
  auto table = BuildSymbolTable({}, {&libraries, &project});
  SemanticContext context(true, 3, "Body", "Resource", 5, 9, 10, table.get(), bodyId);
  CheckResult checked = CheckPouBody(context, driver.Root());
  ASSERT_TRUE(checked.errors.empty()) << checked.errors.front().messageId;
  auto gen = p.Generator(std::move(checked.types));
  const auto code = gen->GeneratePouFunction(driver.Root());
  // The corpus writes EXIT wherever a statement may stand, and values of any
  // type into any place and any argument: outside a loop, between types of
  // other classes, literals their place has no such value of, durations
  // with numbers, conditions, selectors, indexes, loops and operands of any
  // type, single characters (no type of the product), those are the errors the
  // generator owes it (and narrowings the warnings).
  std::map<int, int> ids;
  for (const SemanticError& e : code->errors) ++ids[e.messageId];
  // Erasing an id that never came up does nothing, so the list permits these errors without
  // demanding them. With counts {38404: 12, 38272: 2}, 38272 is left and the test fails with
  // "38272 x2".
  for (const int owed : {38404, 38430, 38433, 38434, 38471, 38473, 38490, 38491, 38492, 38493, 38494, 38495, 41100, 42001, 42010})
    ids.erase(owed);
  // The message is evaluated only on failure, when ids has a first entry to read.
  EXPECT_TRUE(ids.empty()) << ids.begin()->first << " x" << ids.begin()->second;
  // A lower bound against output that is mostly missing: 10000 characters of ST need more than
  // 5000 of C.
  EXPECT_GT(code->code.size(), text.size() / 2);
}

}  // namespace
