#include "CodegenTestSupport.h"

#include <gtest/gtest.h>

using namespace cgtest;

namespace {

// Hand-built expressions over a stub project; `types` is what the resolver
// would have recorded, filled per test before the generator is made.
class CodegenNames : public ::testing::Test {
 protected:
  ast::location Here() {
    ast::location l;
    l.initialize(nullptr, 2, 6);
    return l;
  }
  ast::Identifier* Id(const char* n) { return arena.Make<ast::Identifier>(Here(), n); }
  ast::FieldAccess* Dot(ast::AstNode* base, const char* field) {
    return arena.Make<ast::FieldAccess>(Here(), base, Id(field));
  }
  void Record(const ast::AstNode* node, TypeDescriptor type, bool inOut = false) {
    // Once the generator holds the records, new ones go to its copy.
    NodeTypeMap& map = gen ? *gen->expressionInfo : *types;
    map.emplace(node, ExpressionType(std::make_unique<TypeDescriptor>(type), inOut));
  }
  void RecordNamespace(const ast::AstNode* node) { types->emplace(node, ExpressionType(std::uint32_t{1})); }
  TVarRecord* Constant(StubPou* pou, const char* name) {
    TVarRecord* rec = project.Var(pou, name, scope::Local, 3);
    rec->AttributeFlags |= VarAttr::Constant;
    return rec;
  }
  std::string Value(const ast::AstNode* node, bool function = false) {
    if (!gen) {
      gen = project.Generator(std::move(types));
      gen->isFunction = function;
    }
    return ValueText(gen->GenerateNodeC(node, errors, {}));
  }

  StubProject project;
  ast::NodeArena arena;
  std::unique_ptr<NodeTypeMap> types = std::make_unique<NodeTypeMap>();
  std::unique_ptr<StCodeGenerator> gen;
  SemanticErrorList errors;
};

TEST_F(CodegenNames, IdentifiersByDeclaration) {
  project.Var(project.self, "SPEED", scope::Local, 3);
  project.Var(project.self, "IN1", scope::In, 3);
  project.Var(project.self, "T", scope::Temp, 3);
  project.Var(project.self, "IO", scope::InOut, 3);
  Constant(project.self, "MAXSPEED");
  Constant(project.valve, "K");
  project.lookup.ids["K"] = project.valve->Locals()->Id;
  project.lookup.ids["MOTOR"] = project.motor->Id;
  auto* hyd = Id("HYD");
  RecordNamespace(hyd);
  auto* red = Id("RED");
  Record(red, TypeDescriptor::Custom({static_cast<std::uint32_t>(project.color->Id), ENUM}));
  const std::pair<ast::AstNode*, const char*> rows[] = {
      {Id("SPEED"), "__data->SPEED"}, {Id("IN1"), "__data->IN1"},       {Id("T"), "T"},
      {Id("IO"), "*(__data->IO)"},    {Id("MAXSPEED"), "__SELF__MAXSPEED"}, {Id("K"), "___Hyd_VALVE__K"},
      {hyd, "_HYD"},                  {red, "Color__RED"},                 {Id("MOTOR"), "MOTOR"},
      {Id("UNKNOWN"), "UNKNOWN"},
  };
  for (const auto& [node, c] : rows) EXPECT_EQ(Value(node), c);
  EXPECT_TRUE(errors.empty());
}

TEST_F(CodegenNames, FunctionsKeepPlainNames) {
  project.Var(project.self, "X", scope::In, 3);
  project.Var(project.self, "Y", scope::InOut, 3);
  Constant(project.self, "K");
  EXPECT_EQ(Value(Id("X"), true), "X");
  EXPECT_EQ(Value(Id("Y"), true), "*(Y)");
  EXPECT_EQ(Value(Id("K"), true), "__SELF__K");
}

TEST_F(CodegenNames, MissingItemsAreReportedNotDereferenced) {
  project.Var(project.self, "G", VarScope::External, 3);
  auto* lost = Id("RED");
  Record(lost, TypeDescriptor::Custom({999999, ENUM}));
  project.lookup.ids["GHOST"] = project.self->Locals()->Id;  // listed by the cache, not declared
  project.lookup.ids["GONE"] = 999998;                        // declaring item no longer exists
  // Without a current resource no external variable can be reached.
  for (ast::AstNode* node : std::initializer_list<ast::AstNode*>{Id("G"), lost, Id("GHOST"), Id("GONE")})
    EXPECT_EQ(Value(node), "");
  EXPECT_EQ(Ids(errors), (std::vector<int>{38403, 38408, 38285, 38285}));
  EXPECT_EQ(errors[0].params, std::vector<AnsiString>{"G"});
  EXPECT_EQ(errors[0].line, 2);
}

TEST_F(CodegenNames, FieldAccessForms) {
  project.Var(project.self, "S", scope::Local, 50, "POINT");
  project.Var(project.self, "IO", scope::InOut, 50, "POINT");
  const TypeDescriptor point = TypeDescriptor::Custom({1, STRUCT});
  auto* s = Id("S");
  auto* sx = Dot(s, "X");
  Record(s, point);
  Record(sx, TypeDescriptor::Iec(3));
  auto* io = Id("IO");
  auto* iox = Dot(io, "X");
  Record(io, point, true);
  Record(iox, TypeDescriptor::Iec(3));
  project.lookup.ids["HYD"] = project.lib->Id;
  auto* hyd1 = Id("HYD");
  auto* hydV = Dot(hyd1, "V");
  RecordNamespace(hyd1);
  Record(hydV, TypeDescriptor::Iec(3));
  // An enumeration of the library: its value is spelled as the type's
  // definition declares it, the namespace as the library writes it.
  auto* libColor = new StubItem("Color", kDataTypeType);
  project.lib->InsertChild(libColor);
  auto* hyd2 = Id("HYD");
  auto* hydRed = Dot(hyd2, "RED");
  RecordNamespace(hyd2);
  Record(hydRed, TypeDescriptor::Custom({static_cast<std::uint32_t>(libColor->Id), ENUM}));
  const std::pair<ast::AstNode*, const char*> rows[] = {
      {sx, "__data->S.X"}, {iox, "__data->IO->X"}, {hydV, "_HYD_V"}, {hydRed, "_Hyd_Color__RED"}};
  for (const auto& [node, c] : rows) EXPECT_EQ(Value(node), c);
  EXPECT_TRUE(errors.empty());
  // An unknown base is reported before anything else; a level the resolver
  // left untyped stops the walk before its base is generated.
  auto* unknown = Dot(Id("NOBODY"), "A");
  Record(unknown, TypeDescriptor::Iec(3));
  EXPECT_EQ(Value(unknown), "");
  EXPECT_EQ(Value(Dot(Dot(Id("NOBODY"), "A"), "B")), "");
  EXPECT_EQ(Ids(errors), (std::vector<int>{38285, 38272}));
  EXPECT_EQ(errors[0].params, std::vector<AnsiString>{"NOBODY"});
}

// Subscripts start at C's zero whatever the declared lower bound. A literal
// is folded, and refused outside its range; any other index of a known range
// is checked where it is used, at the width its type needs (an index of no
// known type as 64 bits).
TEST_F(CodegenNames, IndexesMoveToZeroBasedArraysAndAreChecked) {
  project.Var(project.self, "A", scope::Local, 3, "", "[0..2, 0..3, 0..4]");
  project.Var(project.self, "B", scope::Local, 3, "", "[1..10]");
  project.Var(project.self, "C", scope::Local, 3, "", "[-5..5]");
  project.Var(project.self, "D", scope::Local, 3, "", "[LOW..HIGH]");
  project.Var(project.self, "P", scope::InOut, 3, "", "[0..9]");
  project.Var(project.self, "I", scope::Local, 3);
  project.Var(project.self, "U", scope::Local, 9);
  project.Var(project.self, "W", scope::Local, 8);
  auto typed = [&](const char* name, std::int32_t code) {
    ast::Identifier* id = Id(name);
    Record(id, TypeDescriptor::Iec(code));
    return id;
  };
  auto index = [&](const char* base, std::vector<ast::AstNode*> indexes) {
    return arena.Make<ast::IndexAccess>(Here(), Id(base), arena.Make<ast::NodeList>(Here(), std::move(indexes)));
  };
  auto literal = [&](std::int64_t v) { return arena.Make<ast::Integer>(Here(), v, 0); };
  const std::pair<ast::AstNode*, const char*> rows[] = {
      {index("A", {typed("I", 3), Id("J"), Id("K")}),
       "__data->A[__INDEX(__data->I, 0, 3, 2)][__INDEX64(J, 0, 4, 2)][__INDEX64(K, 0, 5, 2)]"},
      {index("B", {typed("I", 3)}), "__data->B[__INDEX(__data->I, 1, 10, 2)]"},
      {index("B", {literal(5)}), "__data->B[4]"},
      {index("C", {typed("I", 3)}), "__data->C[__INDEX(__data->I, -5, 11, 2)]"},
      {index("C", {literal(5)}), "__data->C[10]"},
      {index("C", {literal(-5)}), "__data->C[0]"},
      // A UDINT below a negative bound wraps beyond 32 bits; a ULINT is never
      // below it, so it is compared from 0 and moved up.
      {index("C", {typed("W", 8)}), "__data->C[__INDEX64(__data->W, -5, 11, 2)]"},
      {index("C", {typed("U", 9)}), "__data->C[__INDEX64(__data->U, 0, 6, 2)+5]"},
      {index("D", {typed("I", 3)}), "__data->D[__data->I]"},
      {index("P", {typed("I", 3)}), "(*(__data->P))[__INDEX(__data->I, 0, 10, 2)]"},
  };
  for (const auto& [node, c] : rows) EXPECT_EQ(Value(node), c);
  EXPECT_TRUE(errors.empty());

  // A literal outside the range: the array, the index and the range named.
  for (auto [base, v] : {std::pair<const char*, std::int64_t>{"B", 0}, {"B", 11}, {"C", -6}, {"A", 3}}) {
    errors.clear();
    Value(index(base, {literal(v)}));
    ASSERT_EQ(Ids(errors), std::vector<int>{38413}) << base << v;
    const AnsiString range = *base == 'B' ? "1..10" : *base == 'C' ? "-5..5" : "0..2";
    EXPECT_EQ(errors[0].params, (std::vector<AnsiString>{base, std::to_string(v), range}));
  }
  // Only the dimension that is out of range is refused.
  errors.clear();
  Value(index("A", {literal(2), literal(3), literal(5)}));
  ASSERT_EQ(Ids(errors), std::vector<int>{38413});
  EXPECT_EQ(errors[0].params, (std::vector<AnsiString>{"A", "5", "0..4"}));

  // Without the checks, the index as written, moved to the zero base.
  errors.clear();
  StCodeGenerator::SetSubscriptChecks(false);
  EXPECT_EQ(Value(index("B", {typed("I", 3)})), "__data->B[(__data->I)-1]");
  EXPECT_EQ(Value(index("C", {typed("I", 3)})), "__data->C[(__data->I)+5]");
  StCodeGenerator::SetSubscriptChecks(true);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
