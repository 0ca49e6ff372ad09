/*
 * The generator's building blocks are checked one by one: copy and prefix helpers, the operator
 * table, the node dispatcher, the depth limit and the case labels. Trees are built by hand in an
 * arena, with positions chosen so that a reported line tells which node was refused. The fixture's
 * generator starts with an empty type map, so names come out as written. Calls to GenerateNodeC
 * collect errors in the fixture's list, while GeneratePouFunction returns its errors together with
 * the code.
 */
#include "CodegenTestSupport.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

using namespace cgtest;

namespace {

// Without memory the copy is an assignment and a pointer side is dereferenced; with memory it is a
// call and a side that is no pointer has its address taken. The string flag matters only together
// with memory: the second row sets it alone and still gets an assignment. The size is always the
// target's, and for a pointer target it is sizeof(*(T)), since sizeof(T) would measure the
// pointer.
TEST(CodegenValueCopy, EveryStoreForm) {
  struct Row {
    // The flag writes marks a value whose text already stores into the target; such a text passes
    // through unchanged, as the last row shows.
    bool memory, string, targetPtr, valuePtr, writes;
    const char* expected;
  };
  const Row rows[] = {
      {false, false, false, false, false, "T = V"},
      {false, true, false, true, false, "T = *(V)"},
      {false, false, true, false, false, "*(T) = V"},
      {false, false, true, true, false, "*(T) = *(V)"},
      {true, true, false, false, false, "__SAFE_COPY_STRING(&(T), &(V))"},
      {true, true, false, true, false, "__SAFE_COPY_STRING(&(T), V)"},
      {true, true, true, false, false, "__SAFE_COPY_STRING(T, &(V))"},
      {true, true, true, true, false, "__SAFE_COPY_STRING(T, V)"},
      {true, false, false, false, false, "memcpy(&(T), &(V), sizeof(T))"},
      {true, false, false, true, false, "memcpy(&(T), V, sizeof(T))"},
      {true, false, true, false, false, "memcpy(T, &(V), sizeof(*(T)))"},
      {true, false, true, true, false, "memcpy(T, V, sizeof(*(T)))"},
      {true, true, true, true, true, "V"},
  };
  for (const Row& r : rows) {
    // GenResult takes writesTarget before isAddress, the reverse of what a reader of the
    // text-then-pointer rows may expect.
    const GenResult out = EmitValueCopy(r.memory, r.string, "T", r.targetPtr, GenResult("V", r.writes, r.valuePtr));
    EXPECT_EQ(out.text, r.expected);
    EXPECT_EQ(out.writesTarget, r.writes) << r.expected;
    // A finished copy is no address, even when its value was one; only the passed-through text
    // keeps the flag.
    EXPECT_EQ(out.isAddress, r.writes && r.valuePtr) << r.expected;
  }
}

// Each string code listed here is also a by-reference code, but not the other way round: 50 and
// 0x180 go by reference without being strings.
TEST(CodegenValueCopy, TypePredicatesAndJoins) {
  for (int code : {16, 21, 0x102, 0x13F, 0x1BF}) EXPECT_TRUE(IsStringType(code)) << code;
  for (int code : {0, 50, 3, 0x180, 0x118}) EXPECT_FALSE(IsStringType(code)) << code;
  for (int code : {50, 0x180, 0x1BF, 16, 21, 0x102, 0x13F}) EXPECT_TRUE(IsByReferenceType(code)) << code;
  for (int code : {0, 1, 3, 11, 15, 0x101, 0x104, 0x108, 0x110, 0x118, 0x120, 0x138})
    EXPECT_FALSE(IsByReferenceType(code)) << code;

  // A prefix consumes the value: the address is dereferenced and both flags are dropped. A suffix
  // only appends text, so there the flags survive and nothing is dereferenced.
  const GenResult p = PrefixedValue("switch (", GenResult("p", true, true));
  EXPECT_EQ(p.text, "switch (*(p)");
  EXPECT_FALSE(p.writesTarget);
  EXPECT_FALSE(p.isAddress);
  const GenResult s = SuffixedFragment(GenResult("x", true, true), "; }");
  EXPECT_EQ(s.text, "x; }");
  EXPECT_TRUE(s.writesTarget);
  EXPECT_TRUE(s.isAddress);
  // The dereference depends on the flag alone, so even an empty text is wrapped. PlainText ignores
  // the flag.
  EXPECT_EQ(ValueText(GenResult("", false, true)), "*()");
  EXPECT_EQ(PlainText(GenResult("q", false, true)), "q");
}

// The lookup is exact and case-sensitive: "and" and "NOTX" find nothing. ** and XOR have no C
// operator in the table because they are written as pow and as a conditional.
TEST(CodegenOperators, TableLookups) {
  const std::pair<const char*, const char*> rows[] = {
      {"=", "=="},  {"<>", "!="}, {"MOD", "%"}, {"NOT", "!"}, {"&", "&&"}, {"AND", "&&"}, {"OR", "||"},
      {"+", "+"},   {"-", "-"},   {"*", "*"},   {"/", "/"},   {"<", "<"},  {"<=", "<="}, {">", ">"},
      {">=", ">="}, {"**", ""},   {"XOR", ""},  {"and", ""},  {"", ""},    {"NOTX", ""}};
  for (const auto& [st, c] : rows) EXPECT_EQ(COperator(st), c) << st;
}

class CodegenNodes : public ::testing::Test {
 protected:
  StubProject project;
  ast::NodeArena arena;
  ast::location At(int line, int column) {
    ast::location l;
    l.initialize(nullptr, line, column);
    return l;
  }
  // This initializer uses project, which therefore has to be declared above it.
  std::unique_ptr<StCodeGenerator> gen = project.Generator(std::make_unique<NodeTypeMap>());
  SemanticErrorList errors;
};

// A null node, a parameter assignment and a subrange have no C text of their own, so each gives
// empty text and an error instead of a crash or a guess.
TEST_F(CodegenNodes, DispatcherRefusalsAndLists) {
  EXPECT_EQ(gen->GenerateNodeC(nullptr, errors, {}).text, "");
  auto* one = arena.Make<ast::Integer>(At(4, 7), std::int64_t{1}, 0);
  auto* two = arena.Make<ast::Integer>(At(4, 9), std::int64_t{-2}, 0);
  EXPECT_EQ(gen->GenerateNodeC(arena.Make<ast::ParameterAssign>(At(3, 3), one, two), errors, {}).text, "");
  EXPECT_EQ(gen->GenerateNodeC(arena.Make<ast::Subrange>(At(3, 3), one, two), errors, {}).text, "");
  ASSERT_EQ(errors.size(), 3u);
  // All three reports stand at 1:1, although two of the nodes were placed at 3:3.
  for (const SemanticError& e : errors) {
    EXPECT_EQ(e.messageId, 38272);
    EXPECT_EQ(e.line, 1);
    EXPECT_EQ(e.column, 1);
    EXPECT_TRUE(e.params.empty());
  }
  errors.clear();
  auto* params = arena.Make<ast::ParameterList>(At(1, 1), std::vector<ast::AstNode*>{one, two});
  // Parameters are joined by commas with nothing at the end, whereas statements each end in a
  // semicolon and are joined by line breaks, with none after the last.
  EXPECT_EQ(gen->GenerateNodeC(params, errors, {}).text, "1, -2");
  auto* stmts = arena.Make<ast::NodeList>(At(1, 1), std::vector<ast::AstNode*>{one, arena.Make<ast::Boolean>(At(1, 1), true)});
  EXPECT_EQ(gen->GenerateNodeC(stmts, errors, {}).text, "1;\nTRUE;");
  EXPECT_EQ(gen->GenerateNodeC(arena.Make<ast::NodeList>(At(1, 1)), errors, {}).text, "");
  EXPECT_TRUE(errors.empty());
  // A node kind whose emitter is not built is reported where it stands.
  EXPECT_EQ(gen->GenerateNodeC(arena.Make<ast::FieldAccess>(At(6, 2), one, two), errors, {}).text, "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 6);
}

// An error node does not stop the walk: both are reported in list order, each with its own id,
// position and parameters.
TEST_F(CodegenNodes, ErrorNodesReportTheirOwnRecord) {
  auto* e1 = arena.Make<ast::Error>(At(2, 5), 38316, false, std::vector<AnsiString>{"99999999999999999999"});
  auto* e2 = arena.Make<ast::Error>(At(3, 1), 38306, false);
  auto* list = arena.Make<ast::NodeList>(At(1, 1), std::vector<ast::AstNode*>{e1, e2});
  gen->GenerateNodeC(list, errors, {});
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].messageId, 38316);
  EXPECT_EQ(errors[0].line, 2);
  EXPECT_EQ(errors[0].column, 5);
  EXPECT_EQ(errors[0].params, std::vector<AnsiString>{"99999999999999999999"});
  EXPECT_EQ(errors[1].messageId, 38306);
  EXPECT_TRUE(errors[1].params.empty());
}

// Every form carries its own outer parentheses, so its text can stand inside a larger expression
// whatever C's precedence. XOR repeats the text of B, but the conditional evaluates only one of
// the two copies.
TEST_F(CodegenNodes, OperationsAreParenthesised) {
  auto* a = arena.Make<ast::Identifier>(At(1, 1), "A");
  auto* b = arena.Make<ast::Identifier>(At(1, 1), "B");
  const std::pair<ast::AstNode*, const char*> rows[] = {
      {arena.Make<ast::Operation>(At(1, 1), "+", a, b), "(A+B)"},
      {arena.Make<ast::Operation>(At(1, 1), "NOT", a, nullptr), "(!A)"},
      {arena.Make<ast::Operation>(At(1, 1), "**", a, b), "(pow(A, B))"},
      {arena.Make<ast::Operation>(At(1, 1), "XOR", a, b), "((A ? !(B) : B))"},
      {arena.Make<ast::Operation>(At(1, 1), "MOD", a, b), "(A%B)"},
  };
  for (const auto& [node, text] : rows) EXPECT_EQ(gen->GenerateNodeC(node, errors, {}).text, text);
  EXPECT_TRUE(errors.empty());
}

// Runs `work` on a thread of a 512 MiB stack and waits for it.
void OnLargeStack(const std::function<void()>& work) {
  // A failed assertion returns from here before work has run; it does not end the calling test by
  // itself.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{512} << 20), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create wants, so work
  // travels through the void pointer. Passing its address is sound because the join below keeps
  // this frame alive until the thread ends.
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  const int created = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work));
  // The attributes are no longer needed once the thread exists, and releasing them before the
  // check covers a failed creation too.
  pthread_attr_destroy(&attr);
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);
}

// Names and literals are written without a level of the walk of their own:
// the limit still falls on them, at the node itself, whatever its kind.
TEST_F(CodegenNodes, TheDepthLimitFallsOnANameOrLiteralAtTheLimit) {
  // The innermost C is put together from c, text and a closing parenthesis: "(!" and "5" give
  // "(!5)".
  struct Leaf {
    ast::AstNode* node;
    const char* text;
    const char* prefix;  // the operator above it (NOT takes no duration) and its C
    const char* c;
  };
  const Leaf leaves[] = {
      {arena.Make<ast::Integer>(At(7, 3), std::int64_t{5}, 0), "5", "NOT", "(!"},
      {arena.Make<ast::Real>(At(7, 3), 2.5), "2.5", "NOT", "(!"},
      {arena.Make<ast::Boolean>(At(7, 3), true), "TRUE", "NOT", "(!"},
      {arena.Make<ast::Duration>(At(7, 3), std::int64_t{9}), "9LL", "-", "(-"},
      {arena.Make<ast::Identifier>(At(7, 3), "X"), "X", "NOT", "(!"},
  };
  // The body's list is the first level and each prefix operator one more:
  // the leaf under 4094 of them is the 4096th level, the last one refused.
  // The walk runs on a stack that holds every level even with a sanitizer's
  // larger frames, so that the count, not the stack's end, is what refuses it.
  OnLargeStack([&] {
    for (const auto& [leaf, text, prefix, c] : leaves) {
      // Under 4093 operators the leaf is level 1 + 4093 + 1 = 4095 and is still written; one
      // operator more refuses it.
      for (const int nots : {4093, 4094}) {
        ast::AstNode* node = leaf;
        // Operators stand at 9:9 and the leaf at 7:3, so the reported position proves that the
        // leaf itself was refused.
        for (int i = 0; i < nots; ++i) node = arena.Make<ast::Operation>(At(9, 9), prefix, node, nullptr);
        auto g = project.Generator(std::make_unique<NodeTypeMap>());
        auto code = g->GeneratePouFunction(arena.Make<ast::NodeList>(At(1, 1), std::vector<ast::AstNode*>{node}));
        // The count must return to zero on the refused path too, or the next walk would start with
        // fewer levels left.
        EXPECT_EQ(g->depth, 0u);
        // Signs and NOTs over a BOOL or a duration are a constant: the
        // body's normal form writes their value, which nests nothing.
        if (leaf->nodeKind == ast::NodeKind::Boolean || leaf->nodeKind == ast::NodeKind::Duration) {
          // (The statement itself is no value: its operator stays.)
          EXPECT_TRUE(code->errors.empty()) << text;
          // This is the parity of the operators below the outermost one, which is the one that
          // stays. With 4094 there are 4093 below it, so TRUE becomes FALSE and the text is
          // (!FALSE). For a duration the blank in "- -9LL" keeps C from reading a decrement.
          const bool odd = nots % 2 == 0;
          const std::string value = leaf->nodeKind == ast::NodeKind::Boolean ? (odd ? "(!FALSE)" : "(!TRUE)")
                                                                           : (odd ? "(- -9LL)" : "(-9LL)");
          EXPECT_NE(code->code.find(value + ";"), std::string::npos) << text << "\n" << code->code;
          continue;
        }
        if (nots == 4093) {
          EXPECT_TRUE(code->errors.empty()) << text;
          EXPECT_NE(code->code.find(std::string(c) + text + ")"), std::string::npos) << text;
          continue;
        }
        ASSERT_EQ(code->errors.size(), 1u) << text;
        EXPECT_EQ(code->errors[0].messageId, 38411);
        EXPECT_EQ(code->errors[0].line, 7) << text;
        EXPECT_EQ(code->errors[0].column, 3) << text;
      }
    }
  });
}

// Both trees are 100000 operators deep, yet the body yields a single report that names the limit.
// One nests through the left operand of a sum, the other through a prefix operator, and they share
// the same innermost literal.
TEST_F(CodegenNodes, DeepTreesStopAtTheDepthLimit) {
  ast::AstNode* sum = arena.Make<ast::Integer>(At(1, 1), std::int64_t{1}, 0);
  ast::AstNode* negation = sum;
  for (int i = 0; i < 100000; ++i) {
    sum = arena.Make<ast::Operation>(At(1, 1), "+", sum, arena.Make<ast::Integer>(At(1, 1), std::int64_t{1}, 0));
    negation = arena.Make<ast::Operation>(At(9, 9), "NOT", negation, nullptr);
  }
  auto* body = arena.Make<ast::NodeList>(At(1, 1), std::vector<ast::AstNode*>{sum, negation});
  auto code = gen->GeneratePouFunction(body);
  ASSERT_EQ(code->errors.size(), 1u);
  EXPECT_EQ(code->errors[0].messageId, 38411);
  EXPECT_EQ(code->errors[0].params, std::vector<AnsiString>{"4096"});
  EXPECT_EQ(gen->depth, 0u);
}

TEST_F(CodegenNodes, ExpectedTypeCopiesStayWithTheirEmitter) {
  // The call emitter hands its expected type to every argument; a sibling
  // sees the caller's values, not what an earlier emitter did with its copy.
  ExpectedType expected(true, 16, "D");
  auto* a = arena.Make<ast::Identifier>(At(1, 1), "A");
  auto* list = arena.Make<ast::ParameterList>(At(1, 1), std::vector<ast::AstNode*>{a, a});
  EXPECT_EQ(gen->GenerateNodeC(list, errors, expected).text, "A, A");
  // The caller's object must come back untouched, since the second argument is generated from it
  // as well.
  EXPECT_EQ(expected.destinationText, "D");
  EXPECT_EQ(expected.typeCode, 16);
}

TEST_F(CodegenNodes, CaseLabels) {
  auto integer = [&](std::int64_t v) { return arena.Make<ast::Integer>(At(5, 3), v, 0); };
  auto range = [&](ast::AstNode* l, ast::AstNode* h) { return arena.Make<ast::Subrange>(At(5, 3), l, h); };
  // Values above the signed range of a DINT use the constructor that takes an unsigned value and a
  // separate sign flag.
  auto big = [&](std::uint64_t v) { return arena.Make<ast::Integer>(At(5, 3), v, false, 0); };
  // A refused range writes no line at all and is named as "low..high", while a repeated value
  // keeps its first line and is named alone.
  struct Row {
    std::vector<ast::AstNode*> labels;
    std::vector<std::string> texts;
    std::vector<AnsiString> refused;
    int id = 38407;  // a range no label list holds; 38414 for a value given twice
  };
  const std::vector<Row> rows = {
      {{integer(1), range(integer(3), integer(5))}, {"1", "3", "4", "5"}, {}},
      {{range(integer(7), integer(7))}, {"7"}, {}},
      {{range(integer(-2), integer(1))}, {"-2", "-1", "0", "1"}, {}},
      {{range(integer(5), integer(3))}, {}, {"5..3"}},
      {{range(integer(1), integer(100000))}, {}, {"1..100000"}},
      {{range(arena.Make<ast::Identifier>(At(5, 3), "A"), integer(5))}, {}, {"A..5"}},
      // Beyond DINT, as a UDINT selector's labels lie.
      {{range(big(2147483648u), big(2147483649u))}, {"2147483648LL", "2147483649LL"}, {}},
      {{integer(3), integer(3), integer(4)}, {"3", "4"}, {"3"}, 38414},
      {{range(integer(1), integer(3)), integer(2)}, {"1", "2", "3"}, {"2"}, 38414},
  };
  for (const Row& row : rows) {
    CodeText lines;
    // The list of seen values is shared by all labels of a row, which is how 2 is found again
    // after the range 1..3.
    std::vector<std::int64_t> seen;
    errors.clear();
    for (ast::AstNode* label : row.labels) gen->CollectCaseLabels(label, errors, {}, lines, seen);
    std::string expectedLines;
    for (const std::string& text : row.texts) expectedLines += StCodeGenerator::CaseLabelLine(text);
    EXPECT_EQ(lines.str(), expectedLines);
    // The sizes must match before the loop, because it indexes refused by the error's position.
    ASSERT_EQ(errors.size(), row.refused.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(errors[i].messageId, row.id);
      EXPECT_EQ(errors[i].params, std::vector<AnsiString>{row.refused[i]});
      EXPECT_EQ(errors[i].line, 5);
    }
  }
  std::string lines;
  for (const char* l : {"1", "3", "4", "5"}) lines += StCodeGenerator::CaseLabelLine(l);
  EXPECT_EQ(lines, "case 1:\ncase 3:\ncase 4:\ncase 5:\n");
  // An empty label text stands for the ELSE branch and gives default.
  EXPECT_EQ(StCodeGenerator::CaseLabelLine(""), "default:\n");
}

}  // namespace
