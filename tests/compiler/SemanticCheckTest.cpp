/*
 * Checks the semantic pass over small syntax trees built by hand, and the map in which that pass
 * keeps one type record per node. The Check fixture builds one symbol table and context, each test
 * joins raw node pointers into a body, and the walk returns error numbers in the order found plus
 * the type map, which the tests then read by node pointer. The expected numbers and parameters are
 * written out as tables, so a change in a message number, a parameter or the walk order shows up
 * here. The NodeTypeMapTest cases leave the walk out and fill the map directly, because lookups
 * must stay right when several maps share the same nodes.
 */
#include "compiler/DeclarationTreeSupport.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/ScopeBuilder.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/st/ast/AstNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orvtest::K;
using orvtest::List;
using orvtest::Node;
using orvtest::Var;

// A POU Motor (110) with locals of every shape, a structure Point (120), a
// function block Inner (130) with an in-out y, an enumeration Colour (140),
// a function Calc (150) and a library namespace lib (10).
class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables carry the id of the list that holds them (111 for all of Motor's locals) and
    // enumeration values that of their enumeration, so names, not ids, tell them apart. The second
    // argument of Iec and Custom is the number of array dimensions: m has two, v and sa one. The
    // flag given to Var marks in-out, as p shows. The local "lost" refers to id 0, which no node
    // here has, to reach the error for a type that cannot be found.
    DeclarationNode root = Node(
        1, "Project", K::Other, nullptr,
        List(Node(10, "MyLib", K::Library, std::make_unique<NamespaceDetails>(10, "lib"),
                  List(Node(11, "Vars", K::VariableList, nullptr,
                            List(Node(11, "LibVar", K::Variable, Var(TypeDescriptor::Iec(4))))),
                       Node(12, "LibF", K::Function, std::make_unique<FunctionDetails>(12)),
                       Node(13, "LibFb", K::FunctionBlock, std::make_unique<FbDetails>(13)),
                       Node(14, "Mode", K::Enum, std::make_unique<EnumDetails>(14, TypeDescriptor::Iec(3)),
                            List(Node(14, "FAST", K::EnumItem, std::make_unique<EnumItemDetails>("FAST", 14)))))),
             Node(110, "Motor", K::FunctionBlock, std::make_unique<FbDetails>(110),
                  List(Node(111, "Locals", K::VariableList, nullptr,
                            List(Node(111, "x", K::Variable, Var(TypeDescriptor::Iec(3))),
                                 Node(111, "m", K::Variable, Var(TypeDescriptor::Iec(3, 2))),
                                 Node(111, "v", K::Variable, Var(TypeDescriptor::Iec(3, 1))),
                                 Node(111, "s", K::Variable, Var(TypeDescriptor::Custom({120, STRUCT}))),
                                 Node(111, "sa", K::Variable, Var(TypeDescriptor::Custom({120, STRUCT}, 1))),
                                 Node(111, "fb", K::Variable, Var(TypeDescriptor::Custom({130, FB}))),
                                 Node(111, "e", K::Variable, Var(TypeDescriptor::Custom({140, ENUM}))),
                                 Node(111, "lost", K::Variable, Var(TypeDescriptor::Custom({0, OTHER}))),
                                 Node(111, "p", K::Variable, Var(TypeDescriptor::Iec(3), true)),
                                 Node(111, "position_1_setpoint", K::Variable, Var(TypeDescriptor::Iec(4))),
                                 Node(111, "position_2_setpoint", K::Variable, Var(TypeDescriptor::Iec(5))))))),
             Node(120, "Point", K::Struct, std::make_unique<StructDetails>(120),
                  List(Node(120, "px", K::Variable, Var(TypeDescriptor::Iec(10), true)))),
             Node(130, "Inner", K::FunctionBlock, std::make_unique<FbDetails>(130),
                  List(Node(131, "Vars", K::VariableList, nullptr,
                            List(Node(131, "y", K::Variable, Var(TypeDescriptor::Iec(3), true)),
                                 Node(131, "z", K::Variable, Var(TypeDescriptor::Iec(7))))))),
             Node(140, "Colour", K::Enum, std::make_unique<EnumDetails>(140, TypeDescriptor::Iec(3)),
                  List(Node(140, "RED", K::EnumItem, std::make_unique<EnumItemDetails>("RED", 140)))),
             Node(150, "Calc", K::Function, std::make_unique<FunctionDetails>(150))));
    // The tree is a local and is gone before a test body runs, so whatever the tests look up later
    // has to be reached through the table alone.
    table = BuildSymbolTable({}, {&root});
    // The last argument selects the scope: 110 is Motor's id, so bare names are looked up from
    // inside Motor. An id that is in no node, such as the 999 used further down, leaves the
    // context with a null scope.
    context = std::make_unique<SemanticContext>(true, 3, "Motor", "resource_name", 5, 9, 10, table.get(), 110);
  }

  // Only the beginning is set, which is the part the error positions in these tests are compared
  // with.
  ast::location At(unsigned line, unsigned column) {
    ast::location l;
    l.begin.line = line;
    l.begin.column = column;
    return l;
  }
  // The fixture owns each node in one flat vector and hands out raw pointers, which parents then
  // hold as children. Nodes therefore live until the test ends, longer than a CheckResult local to
  // the test, and one node can be used in several bodies. Freeing them needs no recursion either,
  // which matters for the very deep trees below.
  template <typename T, typename... A>
  T* Make(A&&... args) {
    auto node = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = node.get();
    nodes.push_back(std::move(node));
    return raw;
  }
  ast::Identifier* Id(const char* name, unsigned line = 1, unsigned column = 1) {
    return Make<ast::Identifier>(At(line, column), name);
  }
  ast::FieldAccess* Field(ast::AstNode* object, const char* member, unsigned line = 1, unsigned column = 1) {
    return Make<ast::FieldAccess>(At(line, column), object, Id(member));
  }
  ast::IndexAccess* Index(ast::AstNode* base, std::vector<ast::AstNode*> indexes, unsigned line = 1,
                          unsigned column = 1) {
    return Make<ast::IndexAccess>(At(line, column), base, Make<ast::NodeList>(At(line, column), indexes));
  }
  // A code of 0 stands for a literal without a type prefix, and the walk then types it as Iec(0);
  // another code becomes the type, so Int(5, 3) is typed Iec(3).
  ast::Integer* Int(std::int64_t v, int code = 0) { return Make<ast::Integer>(At(1, 1), v, code); }
  ast::NodeList* Body(std::vector<ast::AstNode*> statements) { return Make<ast::NodeList>(At(1, 1), statements); }

  // Checks one expression as the body; returns its errors and its type.
  CheckResult Run(ast::AstNode* root) { return CheckPouBody(*context, root); }

  // Members are destroyed in reverse order, so the context goes before the table whose raw pointer
  // it was given. Keep the table declared ahead of the context.
  std::vector<std::unique_ptr<ast::AstNode>> nodes;
  std::unique_ptr<ConcreteTable> table;
  std::unique_ptr<SemanticContext> context;
};

// Keeps the order in which the walk reported, so comparing the result also checks the order of
// errors and not just which ones occurred.
std::vector<int> Ids(const CheckResult& r) {
  std::vector<int> ids;
  for (const auto& e : r.errors) ids.push_back(e.messageId);
  return ids;
}

// What the generator keeps per name it finds by the check's number of it: one
// number and one symbol for each name, a number but no symbol for a name
// that resolves to nothing, and no symbol at all once a second walk typed the
// same map (the numbers of two walks meet).
TEST_F(Check, NamesAreNumberedWithTheirSymbols) {
  ast::Identifier* first = Id("x");
  ast::Identifier* other = Id("s");
  ast::Identifier* again = Id("x");
  ast::Identifier* unknown = Id("nowhere");
  CheckResult r = Run(Body({first, other, again, unknown}));
  // Both uses of x and the one of s resolve, so the single error comes from "nowhere". The
  // assertion stops the test before the numbers are read if the fixture's names no longer resolve.
  ASSERT_EQ(Ids(r), std::vector<int>{38285});  // no such name
  const std::size_t x = r.types->at(first).nameNumber;
  const std::size_t s = r.types->at(other).nameNumber;
  EXPECT_NE(x, 0u);
  EXPECT_NE(s, x);
  EXPECT_EQ(r.types->at(again).nameNumber, x);
  ASSERT_NE(r.types->NamedSymbol(x), nullptr);
  EXPECT_EQ(r.types->NamedSymbol(x)->name, "x");
  ASSERT_NE(r.types->NamedSymbol(s), nullptr);
  EXPECT_EQ(r.types->NamedSymbol(s)->name, "s");
  // The unknown name and the number 0 both give null, so a caller of NamedSymbol cannot tell
  // "resolved to nothing" from "has no number" by the symbol alone.
  EXPECT_EQ(r.types->NamedSymbol(r.types->at(unknown).nameNumber), nullptr);
  EXPECT_EQ(r.types->NamedSymbol(0), nullptr);

  std::vector<SemanticError> errors;
  // Passing r.types in adds the second body to the existing map instead of making a new one. The
  // name fb may then share a number with x or s, and a symbol for such a number would be a guess,
  // so both numbers must stop giving one.
  AnnotateExpressionTypes(*context, Body({Id("fb")}), errors, r.types);
  EXPECT_EQ(r.types->NamedSymbol(x), nullptr);
  EXPECT_EQ(r.types->NamedSymbol(s), nullptr);
}

// Past the last number a name has none (0), and is still typed at every use;
// a namespace's name is numbered for no one (its record is the namespace's).
TEST_F(Check, NamesPastTheNumberedOnesAndNamespacesCarryNoNumber) {
  std::vector<ast::AstNode*> statements;
  // The names n0 to n65534 are all different and use up the numbers 1 to 65535. The x that follows
  // would need 65536, which does not fit in 16 bits; wrapping round would give it the number of
  // another name.
  for (int i = 0; i < UINT16_MAX; ++i) statements.push_back(Id(("n" + std::to_string(i)).c_str()));
  ast::Identifier* first = Id("x");
  ast::Identifier* again = Id("x");
  ast::Identifier* ns = Id("lib");
  statements.insert(statements.end(), {first, again, ns});
  CheckResult r = Run(Body(statements));
  // There is one error for each undeclared name and none for x or lib, so running out of numbers
  // is not itself an error.
  EXPECT_EQ(r.errors.size(), std::size_t{UINT16_MAX});
  EXPECT_EQ(r.types->at(statements[UINT16_MAX - 1]).nameNumber, UINT16_MAX);
  for (ast::Identifier* id : {first, again}) {
    const ExpressionType& t = r.types->at(id);
    EXPECT_EQ(t.nameNumber, 0u);
    ASSERT_NE(t.type, nullptr);
    EXPECT_EQ(*t.type, TypeDescriptor::Iec(3));
  }
  EXPECT_EQ(r.types->at(ns).nameNumber, 0u);
  EXPECT_EQ(r.types->at(ns).kind, 1);

  // Entries iterate in the order the walk typed them, here x, lib, x and then the list. The
  // expected numbers 1, 0, 1 show that lib gets none and that the second x takes up the number of
  // the first.
  CheckResult alone = Run(Body({Id("x"), Id("lib"), Id("x")}));
  EXPECT_EQ(alone.types->at(alone.types->begin()->first).nameNumber, 1u);
  EXPECT_EQ((++alone.types->begin())->second.nameNumber, 0u);
  EXPECT_EQ((++++alone.types->begin())->second.nameNumber, 1u);
}

TEST_F(Check, IdentifiersResolveToWhatTheyName) {
  struct Case {
    const char* name;
    bool typed;
    TypeDescriptor type;
    bool inOut;
    int kind;
  };
  // Spelling differs in case from the declarations on purpose ("X" for x, "red" for RED), since
  // lookup ignores case. Kind 1 marks names that only qualify others, such as lib and Colour, and
  // kind 3 the rest. Inner and Point resolve without error but have no type, because they name
  // types and not values.
  const Case cases[] = {
      {"X", true, TypeDescriptor::Iec(3), false, 3},
      {"p", true, TypeDescriptor::Iec(3), true, 3},
      {"m", true, TypeDescriptor::Iec(3, 2), false, 3},
      {"s", true, TypeDescriptor::Custom({120, STRUCT}), false, 3},
      {"red", true, TypeDescriptor::Custom({140, ENUM}), false, 3},
      {"calc", true, TypeDescriptor::Custom({150, FUNCTION}), false, 3},
      {"lib", false, {}, false, 1},
      {"Inner", false, {}, false, 3},
      {"Point", false, {}, false, 3},
      // An enumeration's name qualifies its values (Colour#red).
      {"Colour", false, {}, false, 1},
  };
  for (const auto& c : cases) {
    auto* id = Id(c.name);
    CheckResult r = Run(id);
    EXPECT_TRUE(r.errors.empty()) << c.name;
    const ExpressionType& t = r.types->at(id);
    EXPECT_EQ(t.type != nullptr, c.typed) << c.name;
    if (c.typed) {
      EXPECT_EQ(*t.type, c.type) << c.name;
    }
    EXPECT_EQ(t.isInOut, c.inOut) << c.name;
    EXPECT_EQ(t.kind, c.kind) << c.name;
  }
  CheckResult lib = Run(Id("LIB"));
  // The root is a lone identifier, so the first entry in the map is its own. The 10 is the id of
  // the MyLib node, found through its namespace name "lib" and not through the node name.
  EXPECT_EQ(*lib.types->begin()->second.namespaceId, 10);
  EXPECT_TRUE(TypeDescriptor::Custom({150, FUNCTION}).IsPou());

  CheckResult unknown = Run(Id("Undeclared", 4, 7));
  ASSERT_EQ(unknown.errors.size(), 1u);
  EXPECT_EQ(unknown.errors[0].messageId, 38285);
  // The name is reported as it was written, not in a form changed for the lookup that ignores
  // case.
  EXPECT_EQ(unknown.errors[0].params, std::vector<AnsiString>{"Undeclared"});
  EXPECT_EQ(unknown.errors[0].line, 4);
  EXPECT_EQ(unknown.errors[0].column, 7);
}

TEST_F(Check, FieldAccesses) {
  struct Case {
    ast::AstNode* expr;
    std::vector<int> ids;
    std::vector<AnsiString> params;  // of the last error
    bool typed;
    TypeDescriptor type;
    bool inOut;
  };
  // Rules worth knowing before changing a row: sa.px is accepted without an index although sa is
  // an array; s.px is not in-out although px is declared with the same flag as Inner's y, whose
  // flag does come through in fb.y. The access s.x does not fall back to Motor's local x, while
  // s.calc does find the function Calc. Functions reached as members are expected with FB, where
  // the bare name calc has FUNCTION. An object without a type gives 38293 on top of its own error,
  // as in u.x.
  std::vector<Case> cases = {
      {Field(Id("s"), "PX"), {}, {}, true, TypeDescriptor::Iec(10), false},
      {Field(Id("fb"), "y"), {}, {}, true, TypeDescriptor::Iec(3), true},
      {Field(Id("fb"), "z"), {}, {}, true, TypeDescriptor::Iec(7), false},
      {Field(Id("sa"), "px"), {}, {}, true, TypeDescriptor::Iec(10), false},
      {Field(Index(Id("sa"), {Int(1)}), "px"), {}, {}, true, TypeDescriptor::Iec(10), false},
      {Field(Id("lib"), "libvar"), {}, {}, true, TypeDescriptor::Iec(4), false},
      {Field(Id("lib"), "LibF"), {}, {}, true, TypeDescriptor::Custom({12, FB}), false},
      {Field(Id("lib"), "fast"), {}, {}, true, TypeDescriptor::Custom({14, ENUM}), false},
      {Field(Id("s"), "calc"), {}, {}, true, TypeDescriptor::Custom({150, FB}), false},
      {Field(Id("Colour"), "red"), {}, {}, true, TypeDescriptor::Custom({140, ENUM}), false},
      {Field(Id("Colour"), "mauve"), {38296}, {"mauve", "Colour"}, false, {}, false},
      {Field(Id("x"), "y"), {38291}, {"3 - standard"}, false, {}, false},
      {Field(Id("v"), "y"), {38291}, {"3 - standard"}, false, {}, false},
      {Field(Id("s"), "q"), {38296}, {"q", "120 - user_defined"}, false, {}, false},
      {Field(Id("s"), "x"), {38296}, {"x", "120 - user_defined"}, false, {}, false},
      {Field(Id("lib"), "nothing"), {38296}, {"nothing", "lib"}, false, {}, false},
      {Field(Id("lib"), "LibFb"), {38294}, {}, false, {}, false},
      {Field(Id("e"), "x"), {38294}, {"140 - user_defined"}, false, {}, false},
      {Field(Id("calc"), "x"), {38292}, {"150 - user_defined"}, false, {}, false},
      {Field(Id("lost"), "x"), {38298}, {"0 - user_defined"}, false, {}, false},
      {Field(Id("Point"), "px"), {38293}, {}, false, {}, false},
      {Field(Id("u"), "x"), {38285, 38293}, {}, false, {}, false},
      {Field(Field(Id("s"), "q"), "r"), {38296, 38293}, {}, false, {}, false},
      {Field(Make<ast::Call>(At(1, 1), Id("calc"), Make<ast::ParameterList>(At(1, 1), std::vector<ast::AstNode*>{Int(1)})),
             "x"),
       {38293}, {}, false, {}, false},
  };
  for (auto& c : cases) {
    CheckResult r = Run(c.expr);
    EXPECT_EQ(Ids(r), c.ids);
    if (!r.errors.empty()) {
      // Only the last error's parameters are compared, and an empty list in the table requires
      // that this error has none. For s.q.r that is the outer 38293, not the 38296 of the inner
      // access.
      EXPECT_EQ(r.errors.back().params, c.params);
    }
    const ExpressionType& t = r.types->at(c.expr);
    ASSERT_EQ(t.type != nullptr, c.typed);
    if (c.typed) {
      EXPECT_EQ(*t.type, c.type);
    }
    EXPECT_EQ(t.isInOut, c.inOut);
    // The member name is never resolved on its own.
    EXPECT_EQ(r.types->count(c.expr->children[1]), 0u);
  }
}

TEST_F(Check, IndexAccesses) {
  struct Case {
    ast::AstNode* expr;
    std::vector<int> ids;
    std::vector<AnsiString> params;
    bool typed;
    TypeDescriptor type;
  };
  // Indexing takes away all dimensions at once, so m[1, 2] is a plain Iec(3) and m[1] is an error
  // with the declared count first and the given count second, "2" and "1". What the index is does
  // not matter: v[s] passes with a structure as index. In 38300 the base is written out as text,
  // with an indexed base shortened to "v[]". A base without a type gives 38299, so m[1][2] reports
  // 38301 for the inner access and 38299 for the outer.
  std::vector<Case> cases = {
      {Index(Id("m"), {Int(1), Int(2)}), {}, {}, true, TypeDescriptor::Iec(3)},
      {Index(Id("v"), {Make<ast::Identifier>(At(1, 1), "s")}), {}, {}, true, TypeDescriptor::Iec(3)},
      {Index(Id("sa"), {Int(1)}), {}, {}, true, TypeDescriptor::Custom({120, STRUCT})},
      {Index(Id("m"), {Int(1)}), {38301}, {"2", "1"}, false, {}},
      {Index(Id("m"), {Int(1), Int(2), Int(3)}), {38301}, {"2", "3"}, false, {}},
      {Index(Id("x"), {Int(1)}), {38300}, {"x"}, false, {}},
      {Index(Id("s"), {Int(1)}), {38300}, {"s"}, false, {}},
      {Index(Field(Id("s"), "px"), {Int(1)}), {38300}, {"s.px"}, false, {}},
      {Index(Index(Id("v"), {Int(1)}), {Int(2)}), {38300}, {"v[]"}, false, {}},
      {Index(Index(Id("m"), {Int(1)}), {Int(2)}), {38301, 38299}, {}, false, {}},
      {Index(Id("u"), {Int(1)}), {38285, 38299}, {}, false, {}},
      {Index(Id("lib"), {Int(1)}), {38299}, {}, false, {}},
  };
  for (auto& c : cases) {
    CheckResult r = Run(c.expr);
    EXPECT_EQ(Ids(r), c.ids);
    // An empty parameter list in this table means "not compared", unlike in the field test, so
    // rows ending in 38299 do not pin down its parameters.
    if (!c.params.empty()) {
      EXPECT_EQ(r.errors.back().params, c.params);
    }
    const ExpressionType& t = r.types->at(c.expr);
    ASSERT_EQ(t.type != nullptr, c.typed);
    if (c.typed) {
      EXPECT_EQ(*t.type, c.type);
    }
  }
  CheckResult typed = Run(Int(5, 3));
  EXPECT_EQ(*typed.types->begin()->second.type, TypeDescriptor::Iec(3));
  CheckResult plain = Run(Int(5));
  EXPECT_EQ(*plain.types->begin()->second.type, TypeDescriptor::Iec(0));
}

TEST_F(Check, ErrorsComeInPostOrderWithTheirPositions) {
  // x := u.f;  x[1] := 2;  F(IN1 := w);
  auto* first = Make<ast::Attribution>(At(1, 1), Id("x"), Make<ast::FieldAccess>(At(1, 6), Id("u", 1, 6), Id("f")));
  auto* second = Make<ast::Attribution>(At(2, 1), Index(Id("x"), {Int(1)}, 2, 1), Int(2));
  auto* param = Make<ast::ParameterAssign>(At(3, 3), Id("IN1"), Id("w", 3, 10));
  auto* call = Make<ast::Call>(At(3, 1), Id("calc"), Make<ast::ParameterList>(At(3, 2), std::vector<ast::AstNode*>{param}));
  // The null statement stands between real ones to show that the walk steps over it and still
  // reports what comes after.
  auto* body = Body({first, nullptr, second, call});
  CheckResult r = Run(body);
  // Children come before their parent and statements in order: u is unknown (38285), so u.f has no
  // object type (38293), then x is no array (38300), then w is unknown (38285). IN1 adds nothing,
  // although no such name is declared.
  EXPECT_EQ(Ids(r), (std::vector<int>{38285, 38293, 38300, 38285}));
  EXPECT_EQ(r.errors[1].line, 1);
  EXPECT_EQ(r.errors[1].column, 6);
  EXPECT_EQ(r.errors[2].line, 2);
  EXPECT_EQ(r.errors[3].params, std::vector<AnsiString>{"w"});
  EXPECT_EQ(r.types->count(param->children[0]), 0u);  // parameter names are not resolved
  EXPECT_EQ(r.types->count(param->children[1]), 1u);
  // An assignment gets an entry in the map but no type, so code reading the map has to test the
  // type pointer even for a node that is present.
  EXPECT_EQ(r.types->at(first).type, nullptr);
  EXPECT_EQ(r.types->at(body).kind, 3);

  CheckResult empty = Run(Body({}));
  EXPECT_TRUE(empty.errors.empty());
  // The one entry is the empty list itself.
  EXPECT_EQ(empty.types->size(), 1u);
}

// One walk answers a repeated name or member from what it resolved before:
// names alike in length and ends, and one member name on two types, must
// still each resolve on their own.
TEST_F(Check, RepeatedNamesInOneBodyResolveEachOnTheirOwn) {
  struct Case {
    ast::AstNode* expr;
    int error;  // 0 for none
    TypeDescriptor type;
    bool inOut;
  };
  // The order of the rows matters, since each one relies on what earlier rows left behind. The two
  // declared setpoints have types 4 and 5 and differ in one middle character; a shortcut comparing
  // only length and ends would give 4 for both. The unknown third one must not spoil the repeat of
  // the first. In the same way fb.px comes after s.px, and remembering members by name alone would
  // give it Iec(10) instead of 38296.
  const Case cases[] = {
      {Id("position_1_setpoint"), 0, TypeDescriptor::Iec(4), false},
      {Id("position_2_setpoint"), 0, TypeDescriptor::Iec(5), false},
      {Id("position_3_setpoint"), 38285, {}, false},
      {Id("position_1_setpoint"), 0, TypeDescriptor::Iec(4), false},
      {Id("P"), 0, TypeDescriptor::Iec(3), true},
      {Id("v"), 0, TypeDescriptor::Iec(3, 1), false},
      {Id("x"), 0, TypeDescriptor::Iec(3), false},
      {Id("X"), 0, TypeDescriptor::Iec(3), false},
      {Field(Id("fb"), "y"), 0, TypeDescriptor::Iec(3), true},
      {Field(Id("s"), "px"), 0, TypeDescriptor::Iec(10), false},
      {Field(Id("fb"), "px"), 38296, {}, false},
      {Field(Id("s"), "px"), 0, TypeDescriptor::Iec(10), false},
      {Field(Id("fb"), "y"), 0, TypeDescriptor::Iec(3), true},
      {Field(Id("fb"), "Y"), 0, TypeDescriptor::Iec(3), true},
  };
  // All rows go into one body, because a separate Run for each would start a new walk with nothing
  // remembered.
  std::vector<ast::AstNode*> statements;
  std::vector<int> expectedErrors;
  for (const Case& c : cases) {
    statements.push_back(c.expr);
    if (c.error) expectedErrors.push_back(c.error);
  }
  CheckResult r = Run(Body(statements));
  EXPECT_EQ(Ids(r), expectedErrors);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ExpressionType& t = r.types->at(cases[i].expr);
    ASSERT_EQ(t.type != nullptr, cases[i].error == 0) << i;
    if (t.type) {
      EXPECT_EQ(*t.type, cases[i].type) << i;
    }
    EXPECT_EQ(t.isInOut, cases[i].inOut) << i;
  }
}

// Checking a body again while the first result lives gives a second map over
// the same nodes: each must still hold exactly its own, equal entries.
TEST_F(Check, ABodyCheckedAgainWhileTheFirstResultLives) {
  auto* body = Body({Make<ast::Attribution>(At(1, 1), Id("x"), Field(Id("s"), "px")), Index(Id("m"), {Int(1)}),
                     Field(Id("lib"), "libvar"), Id("nowhere")});
  const CheckResult first = Run(body);
  const CheckResult second = Run(body);
  // The errors come from m[1], which has one index for two dimensions, and from "nowhere". The
  // body thus covers typed, untyped and namespace entries, and the comparison below meets null
  // pointers as well as set ones.
  ASSERT_EQ(Ids(first), (std::vector<int>{38301, 38285}));
  EXPECT_EQ(Ids(second), Ids(first));
  ASSERT_EQ(second.types->size(), first.types->size());
  // Types and namespace ids are held by pointer, so the pointers are first compared for being null
  // and then by what they point to. Comparing the addresses would say nothing about equal content.
  auto same = [](const ExpressionType& a, const ExpressionType& b) {
    return (a.type == nullptr) == (b.type == nullptr) && (a.type == nullptr || *a.type == *b.type) &&
           a.isInOut == b.isInOut && a.kind == b.kind &&
           (a.namespaceId == nullptr) == (b.namespaceId == nullptr) &&
           (a.namespaceId == nullptr || *a.namespaceId == *b.namespaceId);
  };
  for (const auto& [node, type] : *first.types) {
    EXPECT_TRUE(same(type, second.types->at(node)));
    // Looking a node up in the first map must give the very entry being iterated, not the equal
    // one in the second map, which typed the same nodes later.
    EXPECT_EQ(&first.types->at(node), &type);
  }
}

// A walk that fails part way leaves the caller's map with the nodes typed
// before the failure, and none half typed.
TEST_F(Check, AFailedWalkLeavesOnlyTheNodesItTyped) {
  auto* typed = Id("x");
  // The access has no object, so it fails when the type of that object is needed. It comes after x
  // in the body, which leaves exactly one node typed before the exception.
  auto* broken = Make<ast::FieldAccess>(At(2, 2), nullptr, Id("y"));
  std::vector<SemanticError> errors;
  std::unique_ptr<NodeTypeMap> types;
  EXPECT_THROW(AnnotateExpressionTypes(*context, Body({typed, broken}), errors, types), std::out_of_range);
  // The pointer was null at the call, so the walk has to hand over the map it creates before it
  // can fail; returning it only at the end would lose the entry for x.
  ASSERT_NE(types, nullptr);
  // The enclosing list is missing too, because a list gets its entry after its children and the
  // walk never got back to it.
  EXPECT_EQ(types->size(), 1u);
  EXPECT_EQ(*types->at(typed).type, TypeDescriptor::Iec(3));
  EXPECT_EQ(types->count(broken), 0u);
}

TEST_F(Check, TypeTexts) {
  EXPECT_EQ(TypeDescriptorText(TypeDescriptor::Iec(3)), "3 - standard");
  // The text leaves out the dimensions, so an array and its element read the same in messages;
  // this is why v.y and x.y above both report "3 - standard".
  EXPECT_EQ(TypeDescriptorText(TypeDescriptor::Iec(3, 2)), "3 - standard");
  EXPECT_EQ(TypeDescriptorText(TypeDescriptor::Custom({1234, STRUCT})), "1234 - user_defined");
  ExpressionType ns(42u);
  EXPECT_EQ(ns.kind, 1);
  ExpressionType moved(std::move(ns));
  // Moving hands over the id and leaves null behind, so a moved-from record no longer names a
  // namespace.
  EXPECT_EQ(ns.namespaceId, nullptr);
  EXPECT_EQ(*moved.namespaceId, 42);
}

// Internal failures (an operand missing where a resolver needs its type, no
// scope for the POU) end in the one unknown-error report instead of a crash.
TEST_F(Check, InternalFailuresBecomeOneUnknownError) {
  auto* broken = Make<ast::FieldAccess>(At(5, 5), nullptr, Id("x"));
  EXPECT_THROW(Run(broken), std::out_of_range);
  // A missing object, a missing base with its index list, and a missing right-hand side each have
  // to end the same way.
  for (ast::AstNode* root : std::vector<ast::AstNode*>{broken, Make<ast::IndexAccess>(At(2, 2), nullptr, nullptr),
                                                       Make<ast::Attribution>(At(2, 2), Id("x"), nullptr)}) {
    CheckResult r = CheckPouBodyReported(*context, root);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].messageId, 38283);
    EXPECT_EQ(r.errors[0].line, 1);
    EXPECT_EQ(r.errors[0].column, 1);
  }
  SemanticContext noScope(true, 3, "Ghost", "resource_name", 5, 9, 10, table.get(), 999);
  EXPECT_EQ(noScope.scope, nullptr);
  EXPECT_EQ(Ids(CheckPouBodyReported(noScope, Id("x"))), std::vector<int>{38283});
  // A null scope matters only once a name has to be looked up: the literal checks without error
  // where x failed. A null root counts as a body with nothing in it.
  EXPECT_TRUE(CheckPouBody(noScope, Int(1)).errors.empty());
  EXPECT_TRUE(CheckPouBody(*context, nullptr).errors.empty());
}

TEST_F(Check, DeepBodiesDoNotExhaustTheStack) {
  ast::AstNode* expr = Id("x");
  // Nests x in 100000 lists. A walk that called itself for each level would need as many stack
  // frames.
  for (int i = 0; i < 100000; ++i) expr = Make<ast::NodeList>(At(1, 1), std::vector<ast::AstNode*>{expr});
  ast::AstNode* chain = Id("u");
  // Grows to the left, u.f.f and so on, so the unknown u lies at the bottom and each access above
  // it has an object without a type.
  for (int i = 0; i < 100000; ++i) chain = Field(chain, "f");
  CheckResult r = Run(Body({expr, chain}));
  // One error for u and one for each of the 100000 accesses above it.
  EXPECT_EQ(r.errors.size(), 100001u);
  // The count is 100000 lists, 100000 accesses, x, u and the body. The member names f are left out
  // because they get no entry.
  EXPECT_EQ(r.types->size(), 2u * 100000 + 3);
}

}  // namespace

namespace {

// The type map is read as a map by the generator and the tests: entries stay
// where they are while more are added (the walk holds references), lookups of
// absent nodes throw, and the first entry for a node wins.
TEST(NodeTypeMapTest, KeepsEntriesAndReferencesWhileGrowing) {
  ast::NodeArena arena;
  std::vector<const ast::AstNode*> nodes;
  for (int i = 0; i < 5000; ++i) nodes.push_back(arena.Make<ast::Integer>(ast::location(), std::int64_t{i}, 3));
  NodeTypeMap map;
  auto first = map.emplace(nodes[0], ExpressionType(TypeDescriptor::Iec(3), false));
  ASSERT_TRUE(first.second);
  // Taken while the map holds one entry and compared after 5000, so storage that moves its entries
  // when it grows would fail here.
  const ExpressionType* early = &first.first->second;
  for (std::size_t i = 1; i < nodes.size(); ++i)
    map.emplace(nodes[i], ExpressionType(TypeDescriptor::Iec(static_cast<int>(i % 20) + 1), i % 2 == 0));
  EXPECT_EQ(map.size(), nodes.size());
  EXPECT_EQ(&map.at(nodes[0]), early);
  EXPECT_EQ(*early->type, TypeDescriptor::Iec(3));

  // Node 7 was added with (7 % 20) + 1 = 8. The empty record offered now must be turned down and
  // the old type kept.
  const auto again = map.emplace(nodes[7], ExpressionType());
  EXPECT_FALSE(again.second);
  EXPECT_EQ(*again.first->second.type, TypeDescriptor::Iec(8));

  for (std::size_t i = 0; i < nodes.size(); i += 499) {
    ASSERT_EQ(map.count(nodes[i]), 1u);
    EXPECT_EQ(map.find(nodes[i])->first, nodes[i]);
  }
  // Lives outside the arena and is never added, so no map has an entry for it. Unlike count and
  // find, which report its absence, at throws, for a null pointer as well.
  const ast::Boolean stranger(ast::location(), true);
  EXPECT_EQ(map.count(&stranger), 0u);
  EXPECT_TRUE(map.find(&stranger) == map.end());
  EXPECT_THROW((void)map.at(&stranger), std::out_of_range);
  EXPECT_THROW((void)map.at(nullptr), std::out_of_range);

  // Iteration gives every entry once, in the order they were added.
  std::size_t i = 0;
  for (const auto& [node, type] : map) EXPECT_EQ(node, nodes[i++]);
  EXPECT_EQ(i, nodes.size());
}

// Nodes note their entry for the map that typed them last; maps over the same
// nodes (made one after the other, side by side, or one while the other is
// being read) must each still find exactly their own entries.
TEST(NodeTypeMapTest, MapsOverTheSameNodesFindTheirOwnEntries) {
  ast::NodeArena arena;
  std::vector<const ast::AstNode*> nodes;
  for (int i = 0; i < 600; ++i) nodes.push_back(arena.Make<ast::Integer>(ast::location(), std::int64_t{i}, 3));
  auto fill = [&](NodeTypeMap& map, std::size_t from, std::size_t step, int code) {
    // Each emplace must be a new entry, so fill also fails if the map takes a node noted by
    // another map for one of its own.
    for (std::size_t i = from; i < nodes.size(); i += step)
      ASSERT_TRUE(map.emplace(nodes[i], ExpressionType(TypeDescriptor::Iec(code), false)).second);
  };
  auto expectOwn = [&](const NodeTypeMap& map, std::size_t from, std::size_t step, int code) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // The test for i >= from has to come first, because the subtraction is unsigned: with from 5
      // and i 4 it would wrap round to a huge number whose remainder means nothing.
      const bool own = i >= from && (i - from) % step == 0;
      ASSERT_EQ(map.count(nodes[i]), own ? 1u : 0u) << i;
      if (own) {
        EXPECT_EQ(*map.at(nodes[i]).type, TypeDescriptor::Iec(code)) << i;
      }
    }
  };
  {
    NodeTypeMap before;
    // Leaves all 600 nodes with notes from a map that is then destroyed. The next map takes only
    // the even nodes and must not find the odd ones through those old notes.
    fill(before, 0, 1, 3);
  }
  NodeTypeMap first;  // made alone, after the one above has gone
  fill(first, 0, 2, 4);
  expectOwn(first, 0, 2, 4);
  {
    NodeTypeMap second;  // side by side: it notes the shared nodes last
    fill(second, 0, 3, 5);
    expectOwn(second, 0, 3, 5);
    expectOwn(first, 0, 2, 4);
    // Node 6 is in both maps (a multiple of 2 and of 3) and was noted last by the second. The
    // first must still see that it has it, or it would hold the node twice.
    EXPECT_FALSE(first.emplace(nodes[6], ExpressionType()).second);
  }
  // Gone again; the first still knows its nodes and adds to them.
  expectOwn(first, 0, 2, 4);
  // Adds the odd nodes, among them 3 and 9, which the destroyed second map had noted. They must
  // count as new here, and the first map then covers all 600 nodes with codes 4 and 6.
  fill(first, 1, 2, 6);
  for (std::size_t i = 0; i < nodes.size(); ++i)
    EXPECT_EQ(*first.at(nodes[i]).type, TypeDescriptor::Iec(i % 2 == 0 ? 4 : 6)) << i;
  NodeTypeMap third;  // made while the first lives
  fill(third, 5, 7, 7);
  expectOwn(third, 5, 7, 7);
  // The third map shares nodes such as 5 and 12 with the first; filling it must neither add
  // entries to the first nor take them away.
  EXPECT_EQ(first.size(), nodes.size());
  const std::pair<const ast::AstNode* const, ExpressionType>* entry = &*first.find(nodes[599]);
  EXPECT_EQ(entry->first, nodes[599]);
}

}  // namespace
