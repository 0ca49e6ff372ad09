/*
 * Turns structured-text calls into C through a stub project and compares the C text, the error
 * ids, their positions and their parameters. A test first declares the parameters of F, G or a
 * function it adds, then passes a statement to Run, so what a call means depends on the
 * declarations above it. Some tests parse or build the tree themselves and drive the generator
 * directly, to reach its state or node types that no text would give. Arguments come out in
 * declaration order, inputs as values and in-outs as addresses, while generic inputs may go
 * through numbered descriptors that are filled just before the call.
 */
#include "CodegenTestSupport.h"

#include <gtest/gtest.h>

using namespace cgtest;

namespace {

// A function block calling functions F and G with the callers' variables.
class CodegenCall : public ::testing::Test {
 protected:
  // F and G start without parameters, and each test adds its own before it runs a body. P is an
  // in-out of the calling block, so the generated code reaches it through a pointer, as
  // *(__data->P), where the locals are read straight from __data.
  CodegenCall() {
    f = p.AddPou("F", kFunction, 3);
    g = p.AddPou("G", kFunction, 3);
    for (auto [name, scopeBits, type] : {std::tuple{"A", scope::Local, 3}, std::tuple{"B", scope::Local, 3},
                                         std::tuple{"X", scope::Local, 3}, std::tuple{"Y", scope::Local, 3},
                                         std::tuple{"N", scope::Local, 3}, std::tuple{"P", scope::InOut, 3},
                                         std::tuple{"T", scope::Local, 3}})
      p.Var(p.self, name, scopeBits, type);
    p.Var(p.self, "S", scope::Local, 50, "POINT");
    p.Var(p.self, "ARR", scope::Local, 3, "", "[1..3]");
    p.Var(p.self, "STR", scope::Local, 16, "", ":20");
  }
  PouCode Run(const std::string& text, const ITypeSupport* spec = nullptr) { return p.Generate(text, spec); }

  StubProject p;
  StubPou* f = nullptr;
  StubPou* g = nullptr;
};

TEST_F(CodegenCall, CalleeParameterLists) {
  // Parameters are the In, Out and InOut variables in declaration order; T1 and L1 have other
  // scopes and drop out without leaving a gap in the places.
  p.Var(f, "IN1", scope::In, 3);
  p.Var(f, "OUT1", scope::Out, 3);
  p.Var(f, "IO1", scope::InOut, 3);
  p.Var(f, "T1", scope::Temp, 3);
  p.Var(f, "L1", scope::Local, 3);
  p.Var(f, "x", scope::In, 3);
  // This X differs from the input x in case alone. Both keep a place in params, 3 and 4, but the
  // folded name index has room for one, and the later declaration takes it.
  TVarRecord* later = p.Var(f, "X", scope::Out, 3);
  CalleeSignature callee;
  ASSERT_TRUE(StCodeGenerator::SetUpCallee(f, callee));
  std::vector<AnsiString> params, inputs, keys;
  for (auto* r : callee.params) params.push_back(r->GetName());
  for (auto* r : callee.inputs) inputs.push_back(r->GetName());
  for (auto& [k, place] : callee.byName) keys.push_back(k);
  EXPECT_EQ(params, (std::vector<AnsiString>{"IN1", "OUT1", "IO1", "x", "X"}));
  EXPECT_EQ(inputs, (std::vector<AnsiString>{"IN1", "IO1", "x"}));
  // These are indexes into params, not into inputs. OUT1 at 1 and X at 4 are outputs and are
  // skipped, while the in-out at 2 counts as an input.
  EXPECT_EQ(callee.inputPlaces, (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(keys, (std::vector<AnsiString>{"IN1", "IO1", "OUT1", "X"}));
  ASSERT_EQ(callee.Find("X"), 4);
  EXPECT_EQ(callee.params[4], later);
  EXPECT_EQ(callee.Find("NONE"), -1);
  EXPECT_TRUE(callee.isFunction);

  CalleeSignature bare;
  ASSERT_TRUE(StCodeGenerator::SetUpCallee(p.motor, bare));  // no local list: no parameters
  EXPECT_FALSE(bare.isFunction);
  EXPECT_TRUE(bare.params.empty());
  // A null POU is reported by the return value, whereas a POU without parameters succeeds with an
  // empty list.
  EXPECT_FALSE(StCodeGenerator::SetUpCallee(nullptr, bare));
}

// One refused statement with the single error it must give. Line and column count from 1, and
// params are the message's parameters in order.
struct Refusal {
  const char* st;
  int id;
  int line, column;
  std::vector<AnsiString> params;
};

TEST_F(CodegenCall, FrontChecks) {
  // Two inputs and an output for F, one in-out for G and one input for the block: the argument
  // counts and names in the rows below follow from these.
  p.Var(f, "IN1", scope::In, 3);
  p.Var(f, "IN2", scope::In, 3);
  p.Var(f, "OUT1", scope::Out, 3);
  p.Var(g, "IO1", scope::InOut, 3);
  p.Var(p.motor, "IN1", scope::In, 3);
  // The column shows which part is blamed. Mixing positional and named arguments marks the first
  // argument, an unknown name marks that name, and a value for OUT1 marks the value at 36, not the
  // name at 28. G() has no argument, so the closing bracket is marked. F(1, Q := 2) mixes both
  // forms as well, but the unknown Q is what gets reported. F(a, b) gives 3 expected against 2
  // written, because the output counts in a positional call.
  const Refusal rows[] = {
      {"x := n(1);", 38302, 1, 6, {"N"}},
      {"x := F(a,\n IN2 := b);", 38277, 1, 8, {}},
      {"x := F(IN1 := a, b);", 38277, 1, 8, {}},
      {"x := F(1, Q := 2);", 38276, 1, 11, {"Q", "F"}},
      {"x := F(a, b);", 38278, 1, 8, {"3", "2"}},
      {"x := F(in9 := a);", 38276, 1, 8, {"IN9", "F"}},
      {"x := G();", 38279, 1, 8, {"IO1"}},
      {"x := F(IN1 := a, IN2 := b, OUT1 := x);", 38410, 1, 36, {"OUT1"}},
      {"x := F(a, b, x);", 38410, 1, 14, {"OUT1"}},
      {"motor(1, 2);", 38400, 1, 7, {"Motor", "1", "2"}},
  };
  for (const Refusal& r : rows) {
    const PouCode out = Run(r.st);
    // The list must hold exactly this id, so one mistake may not bring further errors along. The
    // ASSERT also stops the test before errors[0] is read from an empty list.
    ASSERT_EQ(Ids(out.errors), std::vector<int>{r.id}) << r.st;
    EXPECT_EQ(out.errors[0].line, r.line) << r.st << " " << out.errors[0].column;
    EXPECT_EQ(out.errors[0].column, r.column) << r.st;
    EXPECT_EQ(out.errors[0].params, r.params) << r.st;
  }
}

// A variable named as a POU hides it from the body's calls: each is said
// naming the variable and its owner, in any letter case, where a variable
// named as no POU is no POU.
TEST_F(CodegenCall, AVariableNamedAsAPouIsSaidAtEachCall) {
  p.Var(p.self, "g", scope::Local, 3);
  const PouCode out = Run("x := G(1);\nx := g(2);\nx := n(3);");
  ASSERT_EQ(Ids(out.errors), (std::vector<int>{38792, 38792, 38302}));
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(out.errors[k].line, k + 1);
    ASSERT_EQ(out.errors[k].params.size(), 3u);
    // The called name comes back in upper case, the variable in its declared spelling and the
    // owner by its POU name. The third call names variable n, which matches no POU, and so keeps
    // the plain error 38302.
    EXPECT_EQ(out.errors[k].params[0], "G");
    EXPECT_EQ(out.errors[k].params[1], "g");
    EXPECT_EQ(out.errors[k].params[2], p.self->Name);
  }
}

TEST_F(CodegenCall, CalleesThatAreNoPou) {
  // The tree is made by hand so that callees can be given types directly. The type map is keyed by
  // node address, so the arena holding the nodes is declared before the generator and outlives it.
  ast::NodeArena arena;
  ast::location at;
  at.initialize(nullptr, 2, 3);
  auto* field = arena.Make<ast::FieldAccess>(at, arena.Make<ast::Identifier>(at, "S"),
                                             arena.Make<ast::Identifier>(at, "F"));
  auto* call = arena.Make<ast::Call>(at, field, arena.Make<ast::ParameterList>(at));
  auto map = std::make_unique<NodeTypeMap>();
  // The callee S.F is given elementary type 3, so the generator meets a typed expression that is
  // no POU, although F alone would name a function.
  map->emplace(field, ExpressionType(std::make_unique<TypeDescriptor>(TypeDescriptor::Iec(3)), false));
  auto gen = p.Generator(std::move(map));
  SemanticErrorList errors;
  EXPECT_EQ(gen->GenerateNodeC(call, errors, {}).text, "");
  ASSERT_EQ(Ids(errors), std::vector<int>{38302});
  EXPECT_EQ(errors[0].params, std::vector<AnsiString>{""});

  // No entry for the callee, and a POU type whose item is gone.
  auto* unknown = arena.Make<ast::Call>(at, arena.Make<ast::Identifier>(at, "Q"), nullptr);
  auto* gone = arena.Make<ast::Call>(at, arena.Make<ast::Identifier>(at, "Z"), nullptr);
  // The map was moved into the generator, so later entries have to go in through its own member. Z
  // claims to be function 999999, which the project does not hold; Q gets no entry and fails with
  // a different id.
  gen->expressionInfo->emplace(
      gone->callee, ExpressionType(std::make_unique<TypeDescriptor>(TypeDescriptor::Custom({999999, FUNCTION})), false));
  errors.clear();
  gen->GenerateNodeC(unknown, errors, {});
  gen->GenerateNodeC(gone, errors, {});
  EXPECT_EQ(Ids(errors), (std::vector<int>{38272, 38302}));
  EXPECT_EQ(errors[1].params, std::vector<AnsiString>{"Z"});
}

TEST_F(CodegenCall, MissingInputsTakeTheirInitialisers) {
  p.Var(f, "I1", scope::In, 3);
  p.Var(f, "I2", scope::In, 3, "", "", "5");
  p.Var(f, "I3", scope::In, 11, "", "", "2.5");
  p.Var(f, "Q", scope::Out, 3);
  const PouCode out = Run("x := F();");
  EXPECT_TRUE(out.errors.empty());
  // I1 has no initialiser and takes the default of its type, __INIT_INT, while I2 and I3 take
  // their declared texts. The output Q gets no argument.
  EXPECT_EQ(out.code, "__data->X = F(__INIT_INT, 5, " + TVarsMan::CInitText(f->Locals()->Vars->GetVar(2)) + ");");
  // The expected code above is built from this same text, so an empty one could match an equally
  // empty argument. This check rules that out.
  EXPECT_FALSE(TVarsMan::CInitText(f->Locals()->Vars->GetVar(2)).empty());

  // A WSTRING's declared text goes as its units.
  StubPou* w = p.AddPou("HW", kFunction, 3);
  p.Var(w, "IN", scope::In, 21, "", "", "\"w\"");
  const PouCode wide = Run("x := HW();");
  EXPECT_TRUE(wide.errors.empty());
  // The unit 119 is the letter w, and the 0 after it ends the text.
  EXPECT_EQ(wide.code, "__data->X = HW(((const uint16_t[]){119, 0}));");

  // Neither a structure nor a generic input can be left out; for the generic one an initialiser of
  // 1 does not help. The error names the input that is missing.
  for (auto [type, user, init] : {std::tuple{50, "POINT", ""}, std::tuple{0x1BF, "", "1"}}) {
    StubPou* h = p.AddPou(AnsiString("H") + std::to_string(type), kFunction, 3);
    p.Var(h, "IN", scope::In, type, user, "", init);
    const PouCode refused = Run("x := H" + std::to_string(type) + "();");
    ASSERT_EQ(Ids(refused.errors), std::vector<int>{38280}) << type;
    EXPECT_EQ(refused.errors[0].params, std::vector<AnsiString>{"IN"});
  }
}

TEST_F(CodegenCall, ArgumentsByScopeAndDescriptors) {
  p.Var(f, "IA", scope::In, 3);
  p.Var(f, "IC", scope::InOut, 3);
  p.Var(g, "D1", scope::In, 0x1BF);
  p.Var(g, "D2", scope::In, 0x118);
  // IC is written first but comes out second, as declared. P is already a pointer in the caller,
  // so it is dereferenced and its address taken again. For an array or a structure the descriptor
  // receives address and size in a comma expression that ends with the call, so the whole still
  // has the call's value. The elements of ARR give the suffix _INT, and the structure S gives
  // none.
  const std::pair<const char*, const char*> rows[] = {
      {"x := F(IC := Y, IA := X);", "__data->X = F(__data->X, &(__data->Y));"},
      {"x := F(a, p);", "__data->X = F(__data->A, &(*(__data->P)));"},
      {"x := G(D2 := 1, D1 := arr);",
       "__data->X = (__generic_parameter_0.p_ref = &(__data->ARR),__generic_parameter_0.p_size = "
       "sizeof(__data->ARR),G_INT(&(__generic_parameter_0), 1));"},
      {"x := G(D2 := 1, D1 := s);",
       "__data->X = (__generic_parameter_0.p_ref = &(__data->S),__generic_parameter_0.p_size = "
       "sizeof(__data->S),G(&(__generic_parameter_0), 1));"},
      // Literals alone take the type of the place the result goes to.
      {"x := G(5, 7);", "__data->X = G_INT(5, 7);"},
  };
  for (const auto& [st, c] : rows) {
    const PouCode out = Run(st);
    EXPECT_TRUE(out.errors.empty()) << st << " " << (out.errors.empty() ? 0 : out.errors[0].messageId);
    // Descriptor declarations come before the statement in the output, so the comparison starts at
    // the assignment.
    EXPECT_EQ(out.code.substr(out.code.find("__data->X =")), c) << st;
  }
  // An array or a text for an elementary input is no value of its type.
  EXPECT_EQ(Ids(Run("x := F(arr, y);").errors), std::vector<int>{38430});
  EXPECT_EQ(Ids(Run("x := F(str, y);").errors), std::vector<int>{38430});
}

TEST_F(CodegenCall, DerivedParameters) {
  // This input takes the structure s but neither the literal 5 nor the elementary a, and those two
  // are refused with different ids.
  p.Var(f, "D", scope::In, 0x180);
  // A generic in-out's variant takes the caller's place as any in-out does.
  p.Var(g, "IO", scope::InOut, 0x110);
  // K is marked constant, so lending it to an in-out is refused with an id of its own, 38474,
  // though it is a variable like Y.
  p.Var(p.self, "K", scope::Local, 3, "", "", "4")->AttributeFlags |= VarAttr::Constant;
  // An input's descriptor is only read through: (s) lends s as s does.
  EXPECT_TRUE(Run("x := F((s));").errors.empty());
  EXPECT_EQ(Run("x := F((s));").code, Run("x := F(s);").code);
  EXPECT_EQ(Run("x := G(IO := y);").code, "__data->X = G_INT(&(__data->Y));");
  // An in-out needs a variable it can write back to. A bracketed variable does not count as one
  // here, although a descriptor input accepts (s); the error at column 15 points at the y inside
  // the brackets.
  const Refusal rows[] = {{"x := F(5);", 38401, 1, 8, {}},
                          {"x := F(a);", 38409, 1, 8, {}},
                          {"x := G(IO := (y));", 38450, 1, 15, {"IO"}},
                          {"x := G(IO := y + 1);", 38450, 1, 14, {"IO"}},
                          {"x := G(5);", 38450, 1, 8, {"IO"}},
                          {"x := G(IO := k);", 38474, 1, 14, {"K"}}};
  for (const Refusal& r : rows) {
    const PouCode out = Run(r.st);
    ASSERT_EQ(Ids(out.errors), std::vector<int>{r.id}) << r.st;
    EXPECT_EQ(out.errors[0].column, r.column) << r.st;
    EXPECT_EQ(out.errors[0].params, r.params) << r.st;
  }
}

// Any expression may be given to a generic parameter; the variant follows
// its type, and literals joined by operators count as literals. Only a value
// whose type nothing gives (a result of another generic class than its
// literal arguments', with no place to type it) is refused.
TEST_F(CodegenCall, ExpressionArgumentsOfGenericParameters) {
  p.Var(f, "D", scope::In, 0x1BF);
  p.Var(g, "V", scope::In, 3);
  p.Var(p.self, "R", scope::Local, 10);
  // ARR is declared [1..3], so arr[1] becomes index 1 - 1 = 0. Literal sums are computed first and
  // typed by their result: with no target, 1 + 300 = 301 is too large for SINT and takes INT,
  // while (1 + 2) * 3 = 9 fits SINT. With x as target, the same 9 takes INT from x. Operations on
  // REAL are written without the cast back that INT ones receive.
  const std::pair<const char*, const char*> rows[] = {
      {"x := F(a + 1);", "__data->X = F_INT(((INT)(__data->A+1)));"},
      {"x := F(r * 2);", "__data->X = F_REAL((__data->R*2));"},
      {"x := F(arr[1]);", "__data->X = F_INT(__data->ARR[0]);"},
      {"x := F(G(x));", "__data->X = F_INT(G(__data->X));"},
      {"x := F(a < 1);", "__data->X = F_BOOL((__data->A<1));"},
      {"x := F(1 + 2);", "__data->X = F_INT(3);"},
      {"F(1 + 300);", "F_INT(301);"},
      // Nested operations: each level from its operands', a comparison BOOL
      // whatever it compares, a sign its operand's; a sum or product of INT
      // cast back to INT where it is read, one of literals alone computed.
      {"x := F((a + 1) * r);", "__data->X = F_REAL((((INT)(__data->A+1))*__data->R));"},
      {"x := F(-a);", "__data->X = F_INT(((INT)(-__data->A)));"},
      {"x := F((a + 1) < (r * 2));", "__data->X = F_BOOL((((INT)(__data->A+1))<(__data->R*2)));"},
      {"x := F((1 + 2) * 3);", "__data->X = F_INT(9);"},
      {"F((1 + 2) * 3);", "F_SINT(9);"},
      {"x := F(G(a + 1) - 2);", "__data->X = F_INT(((INT)(G(((INT)(__data->A+1)))-2)));"},
      // Two calls of bodies of their own, which may change what the other
      // reads: the left one taken first, as written.
      {"x := F(G(V := a) * F(G(x)));",
       "__data->X = F_INT(({ __auto_type __opd_0 = G(__data->A); ((INT)(__opd_0*F_INT(G(__data->X)))); }));"},
  };
  for (const auto& [st, c] : rows) {
    const PouCode out = Run(st);
    EXPECT_TRUE(out.errors.empty()) << st << " " << (out.errors.empty() ? 0 : out.errors[0].messageId);
    EXPECT_EQ(out.code, c) << st;
  }
  StubPou* h = p.AddPou("H", kFunction, 0x110);
  p.Var(h, "IN", scope::In, 0x108);
  const PouCode untyped = Run("F(H(2.5));");
  // F is called here as a statement, so there is no target to lend a type, and the error marks F's
  // argument at column 3.
  ASSERT_EQ(Ids(untyped.errors), std::vector<int>{38289});
  EXPECT_EQ(untyped.errors[0].column, 3);
  EXPECT_EQ(untyped.errors[0].params, std::vector<AnsiString>{"F"});
  const PouCode undeclared = Run("x := F(nobody);");
  // An undeclared name gives its own error and not the one for an untyped value, and nothing is
  // reported on top of it.
  ASSERT_EQ(Ids(undeclared.errors), std::vector<int>{38271});
  EXPECT_EQ(undeclared.errors[0].params, std::vector<AnsiString>{"NOBODY"});
}

TEST_F(CodegenCall, LiteralTypesOnThreeTargets) {
  // noUlint leaves out type 9, and small has types 2 and 3 alone. A result of 0 in the table means
  // that no type in the set can hold the literal.
  const TypeSet noUlint({1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 15, 16});
  const TypeSet small({2, 3});
  struct Row {
    const char* literal;
    int all, without, narrow;
  };
  // An untyped integer takes the smallest supported type that holds it,
  // signed ones first.
  const Row rows[] = {
      {"TRUE", 1, 1, 1},        {"INT#-5", 3, 3, 3},      {"5", 2, 2, 2},
      {"-5", 2, 2, 2},          {"- 5", 2, 2, 2},         {"-128", 2, 2, 2},
      {"-129", 3, 3, 3},        {"300", 3, 3, 3},         {"3000000000", 5, 5, 0},
      {"18446744073709551615", 9, 0, 0},                  {"2.5", 11, 11, 0},
      {"'a'", 16, 16, 16},      {"T#1s", 12, 12, 12},
      {"DT#2020-01-02-03:04:05", 15, 15, 15},
  };
  for (const Row& r : rows) {
    stparser::ParserDriver driver(std::string("F(") + r.literal + ");");
    ASSERT_EQ(driver.Parse(), 0) << r.literal;
    auto* call = dynamic_cast<const ast::Call*>(driver.Root()->children.at(0));
    ASSERT_NE(call, nullptr);
    const ast::AstNode* lit = call->arguments->children.at(0);
    EXPECT_EQ(GenericLiteralType(lit, nullptr), r.all) << r.literal;
    EXPECT_EQ(GenericLiteralType(lit, &noUlint), r.without) << r.literal;
    EXPECT_EQ(GenericLiteralType(lit, &small), r.narrow) << r.literal;
  }
  // A target without a type that holds the literal refuses the call where
  // nothing else types it.
  p.Var(f, "D", scope::In, 0x1BF);
  const TypeSet noIntegers({1, 10, 11});
  const PouCode out = Run("F(5);", &noIntegers);
  ASSERT_EQ(Ids(out.errors), std::vector<int>{38272});
  EXPECT_EQ(out.errors[0].column, 3);
  // With x as target the literal takes the type of x, so the search for a type that holds 5 is not
  // needed and the same set of types does no harm.
  EXPECT_TRUE(Run("x := F(5);", &noIntegers).errors.empty());
}

TEST_F(CodegenCall, FirstGenericArgumentIsRecorded) {
  p.Var(f, "D1", scope::In, 0x1BF);
  p.Var(f, "D2", scope::In, 0x118);
  // D2 is written first, but D1 is the one recorded, because it is declared first. Its argument a
  // supplies type 3 and the suffix _INT, and being a variable rather than a literal it sets the
  // flag. The mask 0xBF is D1's 0x1BF without the 0x100 bit.
  stparser::ParserDriver driver("F(D2 := 2, D1 := a);");
  ASSERT_EQ(driver.Parse(), 0);
  auto gen = p.Generator(p.Annotate(driver.Root()));
  SemanticErrorList errors;
  // The state is passed in by the caller, so it can still be read after GenerateCall has returned.
  CallState state;
  gen->GenerateCall(dynamic_cast<const ast::Call*>(driver.Root()->children.at(0)), errors, {}, state);
  EXPECT_TRUE(errors.empty()) << errors.at(0).messageId;
  EXPECT_EQ(state.FirstGenericMask, 0xBFu);
  EXPECT_EQ(state.FirstGenericSuffix, "_INT");
  EXPECT_EQ(state.FirstGenericType, 3);
  EXPECT_TRUE(state.FirstGenericIsVariable);
}

TEST_F(CodegenCall, TemporariesAreUniqueWithinAStatement) {
  p.Var(f, "V", scope::In, 3);
  p.Var(f, "D", scope::In, 0x1BF);
  p.Var(g, "D", scope::In, 0x1BF);
  p.Var(g, "E", scope::In, 0x1BF);
  // F's descriptor for s is filled before the nested G runs as F's first argument. With a shared
  // number G would overwrite it before F reads it.
  const PouCode nested = Run("x := F(G(s, s), s);");
  EXPECT_TRUE(nested.errors.empty());
  // F's own descriptor is 0; G's two follow, so G cannot overwrite F's.
  EXPECT_NE(nested.code.find("F((__generic_parameter_1.p_ref"), std::string::npos) << nested.code;
  EXPECT_NE(nested.code.find("(__generic_parameter_0.p_ref = &(__data->S)"), std::string::npos) << nested.code;
  // Three descriptors are in use at once, 0 for F and 1 and 2 for G, so number 2 must be declared
  // as well.
  EXPECT_NE(nested.code.find("\t__DECLARE_ANY_VAR(__generic_parameter_2);\n"), std::string::npos) << nested.code;

  // Descriptors follow the declaration order, not the order written.
  StubPou* two = p.AddPou("TWO", kFunction, 3);
  p.Var(two, "D1", scope::In, 0x1BF);
  p.Var(two, "D2", scope::In, 0x1BF);
  // D2 is given first, yet ARR for D1 takes descriptor 0 and S takes 1. The suffix _INT comes from
  // ARR for the same reason.
  const PouCode reversed = Run("x := TWO(D2 := s, D1 := arr);");
  EXPECT_TRUE(reversed.errors.empty());
  EXPECT_NE(reversed.code.find("(__generic_parameter_0.p_ref = &(__data->ARR),__generic_parameter_0.p_size = "
                               "sizeof(__data->ARR),__generic_parameter_1.p_ref = &(__data->S),"
                               "__generic_parameter_1.p_size = sizeof(__data->S),TWO_INT(&(__generic_parameter_0), "
                               "&(__generic_parameter_1)))"),
            std::string::npos)
      << reversed.code;

  // Separate statements start again at 0; the writer declares the most used.
  const PouCode separate = Run("x := G(s, s);\nx := F(1, s);");
  EXPECT_TRUE(separate.errors.empty());
  EXPECT_EQ(separate.code.find("\t__DECLARE_ANY_VAR(__generic_parameter_0);\n\t__DECLARE_ANY_VAR(__generic_parameter_1);\n__data->X"),
            0u)
      << separate.code;
  EXPECT_NE(separate.code.find("X = (__generic_parameter_0.p_ref = &(__data->S),__generic_parameter_0.p_size = "
                               "sizeof(__data->S),F(1, &(__generic_parameter_0)))"),
            std::string::npos)
      << separate.code;

  // Three and then two in separate statements: exactly three declarations.
  StubPou* three = p.AddPou("THREE", kFunction, 3);
  for (const char* n : {"D1", "D2", "D3"}) p.Var(three, n, scope::In, 0x1BF);
  stparser::ParserDriver driver("x := THREE(s, s, s);\nx := G(s, s);");
  ASSERT_EQ(driver.Parse(), 0);
  // The generator is made here instead of through Run because its counter maxGenericTemps is read
  // afterwards.
  auto gen = p.Generator(p.Annotate(driver.Root()));
  const auto code = gen->GeneratePouFunction(driver.Root());
  EXPECT_EQ(gen->maxGenericTemps, 3u);
  // The match must start at position 0 and run straight into the statement, so a fourth
  // declaration before or after these three would fail it.
  EXPECT_EQ(code->code.find("\t__DECLARE_ANY_VAR(__generic_parameter_0);\n\t__DECLARE_ANY_VAR(__generic_parameter_1);\n"
                            "\t__DECLARE_ANY_VAR(__generic_parameter_2);\n__data->X"),
            0u)
      << code->code;
}

TEST_F(CodegenCall, DeeplyNestedCallsStopWithOneRecord) {
  p.Var(f, "IA", scope::In, 3);
  ast::NodeArena arena;
  ast::location at;
  auto map = std::make_unique<NodeTypeMap>();
  // The innermost argument is the integer 1, and the loop wraps one more call of F around it on
  // each pass.
  ast::AstNode* call = arena.Make<ast::Integer>(at, std::int64_t{1}, 0);
  for (int i = 0; i < 100000; ++i) {
    auto* callee = arena.Make<ast::Identifier>(at, "F");
    // Each call has a callee node of its own, and each needs its own entry, because types are
    // looked up by node and nothing annotates this tree.
    map->emplace(callee, ExpressionType(std::make_unique<TypeDescriptor>(p.names.at("F").type), false));
    call = arena.Make<ast::Call>(at, callee, arena.Make<ast::ParameterList>(at, std::vector<ast::AstNode*>{call}));
  }
  auto gen = p.Generator(std::move(map));
  const auto out = gen->GeneratePouFunction(arena.Make<ast::NodeList>(at, std::vector<ast::AstNode*>{call}));
  // The nesting must be cut off with a single error and not one for each of the 100000 levels, and
  // it must not exhaust the stack.
  EXPECT_EQ(Ids(out->errors), std::vector<int>{38411});
  // Every level that was entered has to be left again when generation stops early, or the next
  // body would start with part of its depth already used.
  EXPECT_EQ(gen->depth, 0u);
}

TEST_F(CodegenCall, ResultStoredByTheCallForStringTargets) {
  StubPou* h = p.AddPou("H", kFunction, 16);
  p.Var(h, "IN", scope::In, 3);
  p.Var(p.self, "W", scope::Local, 16);
  const PouCode out = Run("w := H(1);");
  EXPECT_TRUE(out.errors.empty());
  // A function with a text result writes it straight into the target, which is passed ahead of the
  // declared inputs, so no assignment is generated.
  EXPECT_EQ(out.code, "H(__data->W, 1);");
}

}  // namespace
