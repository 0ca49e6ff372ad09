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
      {Id("IO"), "*(__data->IO)"},    {Id("MAXSPEED"), "__SELF_MAXSPEED"}, {Id("K"), "___Hyd_VALVE_K"},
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
  EXPECT_EQ(Value(Id("K"), true), "__SELF_K");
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

TEST_F(CodegenNames, IndexesMoveToZeroBasedArrays) {
  project.Var(project.self, "A", scope::Local, 3, "", "[0..2, 0..3, 0..4]");
  project.Var(project.self, "B", scope::Local, 3, "", "[1..10]");
  project.Var(project.self, "C", scope::Local, 3, "", "[-5..5]");
  project.Var(project.self, "D", scope::Local, 3, "", "[LOW..HIGH]");
  project.Var(project.self, "P", scope::InOut, 3, "", "[0..9]");
  project.Var(project.self, "I", scope::Local, 3);
  auto index = [&](const char* base, std::vector<ast::AstNode*> indexes) {
    return arena.Make<ast::IndexAccess>(Here(), Id(base), arena.Make<ast::NodeList>(Here(), std::move(indexes)));
  };
  auto five = [&] { return arena.Make<ast::Integer>(Here(), std::int64_t{5}, 0); };
  const std::pair<ast::AstNode*, const char*> rows[] = {
      {index("A", {Id("I"), Id("J"), Id("K")}), "__data->A[__data->I][J][K]"},
      {index("B", {Id("I")}), "__data->B[(__data->I)-1]"},
      {index("B", {five()}), "__data->B[4]"},
      {index("C", {Id("I")}), "__data->C[(__data->I)+5]"},
      {index("C", {five()}), "__data->C[10]"},
      {index("D", {Id("I")}), "__data->D[__data->I]"},
      {index("P", {Id("I")}), "(*(__data->P))[__data->I]"},
  };
  for (const auto& [node, c] : rows) EXPECT_EQ(Value(node), c);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
