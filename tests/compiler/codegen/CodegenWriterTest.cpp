/*
 * Checks the generator beyond single statement forms: how a function's result is declared and
 * returned, which C store each kind of target gets, how names are looked up and reported, and what
 * broken input leaves behind. Most tests declare variables on a stub project, generate a short
 * body and compare C text and error numbers; others build syntax nodes by hand or hold the
 * generator itself to reach its look-ups and lifetime. Declarations must precede generation,
 * because identifiers are typed from the project's table at that moment.
 */
#include "CodegenTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace cgtest;

namespace {

TEST(CodegenWriter, FunctionResultAndReturn) {
  StubProject p(kFunction, 3);
  // Renaming after construction leaves the project's tables under the old name, so ADD2 is in
  // neither of them. The generator has to recognise the name of its own POU and write
  // __return_value for it.
  p.self->Name = "ADD2";
  p.Var(p.self, "A", scope::In, 3);
  p.Var(p.self, "B", scope::In, 3);
  const PouCode out = p.Generate("ADD2 := A + B;");
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(out.code, "\t__DECLARE_VAR(INT, __return_value);\n\tmemset(&__return_value, 0, sizeof(__return_value));\n"
            "\t__return_value = (A+B);\n\treturn __return_value;");
}

TEST(CodegenWriter, PouKindsWithoutReturnValue) {
  // Return code 0 means no result, so neither a declaration nor a return is written, even for a
  // function. The kinds differ only in where variables live: plain names in a function, members of
  // __data in the other two.
  for (auto [type, ret] : {std::pair{kFunction, 0}, std::pair{kFunctionBlock, 0}, std::pair{kProgram, 0}}) {
    StubProject p(type, ret);
    p.Var(p.self, "X", scope::Local, 3);
    const PouCode out = p.Generate("x := 1;");
    EXPECT_TRUE(out.errors.empty()) << type;
    EXPECT_EQ(out.code, type == kFunction ? "X = 1;" : "__data->X = 1;") << type;
  }
}

TEST(CodegenWriter, ReturnTypeWithoutElementaryNameIsReported) {
  StubProject p(kFunction, 50);
  p.Var(p.self, "X", scope::Local, 3);
  const PouCode out = p.Generate("x := 1;");
  ASSERT_EQ(Ids(out.errors), std::vector<int>{38432});
  EXPECT_EQ(out.errors[0].line, 1);
  EXPECT_EQ(out.code, "X = 1;");
}

TEST(CodegenWriter, DetachedErrorsOfTheRootFollowTheBody) {
  StubProject p;
  ast::NodeArena arena;
  ast::location at;
  at.initialize(nullptr, 2, 4);
  // One error sits in the tree as a child, two hang on the root's own list. The child is reported
  // first; of the detached two, only the one made with true follows, and 38312 is dropped.
  auto* root = arena.Make<ast::NodeList>(at, std::vector<ast::AstNode*>{arena.Make<ast::Error>(at, 38315, false)});
  root->errors = {arena.Make<ast::Error>(at, 38308, true), arena.Make<ast::Error>(at, 38312, false)};
  auto gen = p.Generator(std::make_unique<NodeTypeMap>());
  const auto out = gen->GeneratePouFunction(root);
  EXPECT_EQ(Ids(out->errors), (std::vector<int>{38315, 38308}));
  EXPECT_EQ(out->errors[1].line, 2);
  EXPECT_EQ(out->errors[1].column, 4);
}

TEST(CodegenWriter, GeneratorObject) {
  StubProject p(kFunction, 0);
  auto map = std::make_unique<NodeTypeMap>();
  const NodeTypeMap* raw = map.get();
  StCodeGenerator gen(p.self, 7, std::move(map), nullptr, nullptr, nullptr);
  // The same address shows that the generator took over the caller's map rather than copying it.
  EXPECT_EQ(gen.expressionInfo.get(), raw);
  EXPECT_TRUE(gen.isFunction);
  EXPECT_FALSE(gen.hasReturnValue);
  EXPECT_EQ(gen.pouName, "Self");
  EXPECT_EQ(gen.driverValue, 7);
  // No current resource: no global list to name, and no crash.
  EXPECT_EQ(gen.GlobalsName(), "");
  // A null POU is accepted and counts as no function.
  StCodeGenerator none(nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(none.isFunction);
}

// The bodies of a build are generated one after another on one thread, and
// declarations change between builds; each body must come out as if it were
// the thread's first, whatever the generators before it left behind.
TEST(CodegenWriter, EachGeneratorStartsAfreshOnItsThread) {
  // The CASE, the array accesses and the several statements draw on labels, declared bounds and
  // line marks, so leftovers in any of these would change the text.
  const std::string body = "CASE X OF\n1: ARR[2] := X;\n2..3: X := ARR[X];\nEND_CASE;\nY := X;";
  StubProject p;
  p.Var(p.self, "X", scope::Local, 3);
  p.Var(p.self, "Y", scope::Local, 3);
  TVarRecord* arr = p.Var(p.self, "ARR", scope::Local, 3, "", "[1..3]");
  auto text = [](const PouCode& out) {
    std::string all = out.code;
    for (const TSourceLineMark& m : out.lines)
      all += " " + std::to_string(m.outputLine) + ":" + std::to_string(m.line) + "." + std::to_string(m.column);
    for (int id : Ids(out.errors)) all += " #" + std::to_string(id);
    return all;
  };
  auto generate = [&](const AnsiString& bounds) {
    arr->SetDimension(bounds);
    return text(p.Generate(body));
  };
  std::string first, second;
  // A new thread has no earlier generators, which makes its result the reference. Each is joined
  // at once, so the shared project is never used by two threads together.
  std::thread([&] { first = generate("[1..3]"); }).join();
  std::thread([&] { second = generate("[0..3]"); }).join();
  // The bounds must show in the output; otherwise the rounds below could not notice a generator
  // still working with the previous declaration.
  ASSERT_NE(first, second);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(generate("[1..3]"), first);
    EXPECT_EQ(generate("[0..3]"), second);
  }

  // Generators that do not end in the reverse order of their start.
  arr->SetDimension("[1..3]");
  stparser::ParserDriver driver(body);
  ASSERT_EQ(driver.Parse(), 0);
  // All three generators share one parsed tree, but each owns its map. The maps are keyed by node
  // address, so they fit only this driver's tree.
  auto a = p.Generator(p.Annotate(driver.Root()));
  auto b = p.Generator(p.Annotate(driver.Root()));
  // The oldest goes first and c starts while b is alive, so state restored in strict stack order
  // would be mixed up here. The last call also runs c a second time and expects the same text.
  a.reset();
  auto c = p.Generator(p.Annotate(driver.Root()));
  EXPECT_EQ(text(*b->GeneratePouFunction(driver.Root())), first);
  EXPECT_EQ(text(*c->GeneratePouFunction(driver.Root())), first);
  b.reset();
  EXPECT_EQ(text(*c->GeneratePouFunction(driver.Root())), first);
}

// Targets of every kind, in a function block, through the resolver's table.
TEST(CodegenAssignment, StoreFormsByTargetType) {
  StubProject p;
  p.Var(p.self, "X", scope::Local, 3);
  p.Var(p.self, "Y", scope::Local, 3);
  p.Var(p.self, "P", scope::InOut, 3);
  p.Var(p.self, "Q", scope::InOut, 3);
  p.Var(p.self, "S", scope::Local, 16);
  p.Var(p.self, "T", scope::Local, 16);
  p.Var(p.self, "PS", scope::InOut, 50, "POINT");
  p.Var(p.self, "V", scope::Local, 50, "POINT");
  p.Var(p.self, "ARR", scope::Local, 3, "", "[1..3]");
  p.Var(p.self, "BRR", scope::Local, 3, "", "[1..3]");
  p.Var(p.self, "SARR", scope::Local, 16, "", "[1..3]");
  p.Var(p.self, "TARR", scope::Local, 16, "", "[1..3]");
  // The target decides the form. Arrays and structures are copied with memcpy, since C cannot
  // assign an array, and an array of strings is copied whole rather than string by string. An
  // in-out structure is already a pointer: it is passed without & and measured as sizeof(*(...)),
  // because sizeof of the pointer would give only the pointer's size.
  const std::pair<const char*, const char*> rows[] = {
      {"x := y;", "__data->X = __data->Y;"},
      {"x := q;", "__data->X = *(__data->Q);"},
      {"p := y;", "if (__data->P) { *(__data->P) = __data->Y; };"},
      {"s := t;", "__SAFE_COPY_STRING(&(__data->S), &(__data->T));"},
      {"ps := v;", "if (__data->PS) { memcpy(__data->PS, &(__data->V), sizeof(*(__data->PS))); };"},
      {"arr := brr;", "memcpy(&(__data->ARR), &(__data->BRR), sizeof(__data->ARR));"},
      {"sarr := tarr;", "memcpy(&(__data->SARR), &(__data->TARR), sizeof(__data->SARR));"},
  };
  for (const auto& [st, c] : rows) {
    const PouCode out = p.Generate(st);
    EXPECT_TRUE(out.errors.empty()) << st;
    EXPECT_EQ(out.code, c) << st;
  }
}

TEST(CodegenAssignment, FunctionResultOfStringType) {
  StubProject p(kFunction, 16);
  p.self->Name = "F";
  p.Var(p.self, "S", scope::In, 16);
  // The tab inside the first &( ) is part of the result's target text, the same one that indents a
  // plain result assignment, so it travels into the macro call.
  const PouCode out = p.Generate("f := s;");
  EXPECT_TRUE(out.errors.empty());
  // C returns no array: the text goes to the place the caller lends.
  EXPECT_EQ(out.code,
            "\t__DECLARE_VAR(STRING, __return_value);\n\tmemset(&__return_value, 0, sizeof(__return_value));\n"
            "__SAFE_COPY_STRING(&(\t__return_value), &(S));\n"
            "\tmemcpy(__result, &(__return_value), sizeof(__return_value));\n\treturn __result;");
}

TEST(CodegenAssignment, TargetWithoutTypeIsRefusedAndValueSkipped) {
  StubProject p;
  p.Var(p.self, "X", scope::Local, 3);
  // Only the type is removed; the look-up still knows X. The refusal therefore concerns the
  // missing type, not an unknown name.
  p.names.erase("X");
  // The value holds an error node of its own; it is never generated.
  const PouCode out = p.Generate("\n  x := 99999999999999999999999;");
  ASSERT_EQ(Ids(out.errors), std::vector<int>{38272});
  EXPECT_EQ(out.errors[0].line, 2);
  EXPECT_EQ(out.errors[0].column, 3);
  // The refused assignment leaves no C, but the statement's terminator stays.
  EXPECT_EQ(out.code, ";");
}

TEST(CodegenAssignment, ValueThatStoresItselfIsTheStatement) {
  // The call's text already passes T as the place to write, so it comes back unchanged and still
  // marked as writing its target.
  const GenResult call("F(&(T), x)", true, false);
  EXPECT_EQ(EmitValueCopy(true, true, "T", false, call).text, "F(&(T), x)");
  EXPECT_TRUE(EmitValueCopy(true, true, "T", false, call).writesTarget);
}

TEST(CodegenLookups, VariablesAndNamespaces) {
  StubProject p;
  p.Var(p.self, "SPEED", scope::Local, 3);
  auto gen = p.Generator(std::make_unique<NodeTypeMap>());
  ast::NodeArena arena;
  ast::location at;
  at.initialize(nullptr, 3, 8);
  auto* lower = arena.Make<ast::Identifier>(at, "speed");
  SemanticErrorList errors;
  // Found although the declaration is in capitals: names are matched without regard to case.
  EXPECT_NE(gen->FindVarDefinition(lower, errors), nullptr);
  EXPECT_NE(gen->FindVarRecord(lower), nullptr);
  EXPECT_TRUE(errors.empty());

  // A name declared by no list (a POU), by a deleted item, or with no cache.
  auto* motor = arena.Make<ast::Identifier>(at, "Motor");
  EXPECT_EQ(gen->FindVarDefinition(motor, errors), nullptr);
  p.lookup.ids["GONE"] = 999999;
  EXPECT_EQ(gen->FindVarDefinition(arena.Make<ast::Identifier>(at, "gone"), errors), nullptr);
  // The list that the cache names lacks the variable.
  p.lookup.ids["GHOST"] = p.self->Locals()->Id;
  auto* ghost = arena.Make<ast::Identifier>(at, "ghost");
  // Asked twice on purpose of the count below: a failed look-up reports again each time, while
  // FindVarRecord takes no error list and adds nothing. That makes two records of 38283, carrying
  // the name as the source spells it.
  EXPECT_EQ(gen->FindVarDefinition(ghost, errors), nullptr);
  EXPECT_EQ(gen->FindVarDefinition(ghost, errors), nullptr);
  EXPECT_EQ(gen->FindVarRecord(ghost), nullptr);
  ASSERT_EQ(Ids(errors), (std::vector<int>{38271, 38271, 38283, 38283}));
  EXPECT_EQ(errors[2].params, std::vector<AnsiString>{"ghost"});
  EXPECT_EQ(errors[2].line, 3);
  EXPECT_EQ(errors[2].column, 8);

  StCodeGenerator blind(p.self, 0, nullptr, nullptr, nullptr, nullptr);
  errors.clear();
  EXPECT_EQ(blind.FindVarDefinition(lower, errors), nullptr);
  EXPECT_EQ(Ids(errors), std::vector<int>{38271});

  // The namespace comes from the library an item lies in. Motor lies outside any, and the library
  // itself is not its own container, so both give an empty name.
  EXPECT_EQ(StCodeGenerator::GetLibraryNamespace(p.valve), "Hyd");
  EXPECT_EQ(StCodeGenerator::GetLibraryNamespace(p.motor), "");
  EXPECT_EQ(StCodeGenerator::GetLibraryNamespace(p.lib), "");
  // Read at the time of the call: clearing it now changes the answer for a POU inserted long
  // before.
  p.lib->Attributes().lib_namespace.clear();
  EXPECT_EQ(StCodeGenerator::GetLibraryNamespace(p.valve), "");
}

}  // namespace

namespace {

// Broken and unusual bodies go through whole: records, never a fault.
TEST(CodegenWriter, OddBodiesGenerateWithoutFault) {
  StubProject p;
  StubPou* f = p.AddPou("F", kFunction, 3);
  // Var enters only Self's variables into the tables, so F's parameters exist in F's own list
  // alone. Having one input, one in-out and one output lets the calls below omit, repeat or
  // misplace each kind.
  p.Var(f, "IA", scope::In, 0x1BF);
  p.Var(f, "IO", scope::InOut, 3);
  p.Var(f, "Q", scope::Out, 3);
  p.Var(p.self, "X", scope::Local, 3);
  // Among the cases: label 2 already lies within 1..3, 70000 exceeds an INT's 32767, and a
  // positional argument follows a named one.
  const char* bodies[] = {
      "",
      "x := ;",
      "x := F(;",
      "x := F(x, x, x, x, x);",
      "x := F(IA := F(IA := 1, IO := x), IO := x);",
      "F(IO := x, IA := 'text', Q => x);",
      "x := F(IA := T#1s, IO := x) + F(IA := 2.5, IO := x);",
      "CASE x OF 1..3, 2: x := 1; ELSE x := F(); END_CASE;",
      "IF x THEN x := 1; ELSIF F() THEN x := 2; END_IF;",
      "x := 99999999999999999999999 + INT#70000;",
      "motor(IN := 1, 2);",
      "x.y.z := nobody(1)[2];",
  };
  for (const char* body : bodies) {
    const PouCode out = p.Generate(body);
    // Neither C text nor particular errors are expected; whatever is recorded must have a real
    // number and a source line of at least 1.
    for (const SemanticError& e : out.errors) {
      EXPECT_GT(e.messageId, 0) << body;
      EXPECT_GE(e.line, 1) << body;
    }
  }
}

}  // namespace
