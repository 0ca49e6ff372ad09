#include "CodegenTestSupport.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

using namespace cgtest;

namespace {

class CodegenTrees : public ::testing::Test {
 protected:
  ast::location Pos(int line, int column) {
    ast::location l;
    l.initialize(nullptr, line, column);
    return l;
  }
  ast::Identifier* Name(const char* n) { return arena.Make<ast::Identifier>(Pos(1, 1), n); }
  ast::Integer* Int(std::int64_t v) { return arena.Make<ast::Integer>(Pos(1, 1), v, 0); }
  ast::NodeList* List(std::vector<ast::AstNode*> nodes) { return arena.Make<ast::NodeList>(Pos(1, 1), std::move(nodes)); }
  std::string Text(const ast::AstNode* node) { return gen->GenerateNodeC(node, errors, {}).text; }

  StubProject project;
  ast::NodeArena arena;
  std::unique_ptr<StCodeGenerator> gen = project.Generator(std::make_unique<NodeTypeMap>());
  SemanticErrorList errors;
};

TEST_F(CodegenTrees, LiteralsAtTheirBounds) {
  const auto loc = Pos(1, 1);
  const std::pair<ast::AstNode*, const char*> rows[] = {
      {arena.Make<ast::Integer>(loc, std::numeric_limits<std::int64_t>::min(), 0), "(-9223372036854775807LL-1)"},
      {arena.Make<ast::Integer>(loc, std::numeric_limits<std::uint64_t>::max(), false, 0), "18446744073709551615ULL"},
      {arena.Make<ast::Integer>(loc, std::uint64_t{1} << 63, false, 0), "9223372036854775808ULL"},
      {arena.Make<ast::Integer>(loc, std::int64_t{255}, 0), "255"},
      // Each side of the short form of one and two digits.
      {arena.Make<ast::Integer>(loc, std::int64_t{0}, 0), "0"},
      {arena.Make<ast::Integer>(loc, std::int64_t{9}, 0), "9"},
      {arena.Make<ast::Integer>(loc, std::int64_t{10}, 0), "10"},
      {arena.Make<ast::Integer>(loc, std::uint64_t{99}, true, 0), "99"},
      {arena.Make<ast::Integer>(loc, std::int64_t{100}, 0), "100"},
      {arena.Make<ast::Integer>(loc, std::int64_t{-7}, 0), "-7"},
      {arena.Make<ast::Real>(loc, 1.0), "1.0"},
      {arena.Make<ast::Real>(loc, 1e10), "10000000000.0"},
      {arena.Make<ast::Real>(loc, -0.0), "-0.0"},
      {arena.Make<ast::Real>(loc, 2.5), "2.5"},
      {arena.Make<ast::Real>(loc, 1.5e-7), "1.4999999999999999e-07"},
      {arena.Make<ast::Real>(loc, HUGE_VAL), "HUGE_VAL"},
      {arena.Make<ast::Real>(loc, -HUGE_VAL), "(-HUGE_VAL)"},
      {arena.Make<ast::Duration>(loc, std::int64_t{1000000}), "1000000LL"},
      {arena.Make<ast::DateTime>(loc, std::int64_t{-5000}, 12), "-5000LL"},
      {arena.Make<ast::Char>(loc, '\''), "'\\''"},
      {arena.Make<ast::Char>(loc, '\\'), "'\\\\'"},
      {arena.Make<ast::Char>(loc, '\n'), "'\\012'"},
      {arena.Make<ast::Char>(loc, 'A'), "'A'"},
      {arena.Make<ast::String>(loc, "a\"b\\c$L"), "\"a\\\"b\\\\c\\012\""},
      {arena.Make<ast::String>(loc, "$01$FF$\"x"), "\"\\001\\377\\\"x\""},
      {arena.Make<ast::String>(loc, ""), "\"\""},
      {arena.Make<ast::Comment>(loc, " a */ b /* c "), "/* a * / b / * c */"},
  };
  for (const auto& [node, c] : rows) EXPECT_EQ(Text(node), c);
  EXPECT_TRUE(errors.empty());
  // A broken escape is reported at the literal and gives a string C still accepts.
  EXPECT_EQ(Text(arena.Make<ast::String>(Pos(3, 4), "ab$")), "\"\"");
  ASSERT_EQ(Ids(errors), std::vector<int>{35217});
  EXPECT_EQ(errors[0].line, 3);
  // A zero would end the text on the device: refused, naming the literal.
  errors.clear();
  EXPECT_EQ(Text(arena.Make<ast::String>(Pos(3, 4), "a$00b")), "\"\"");
  ASSERT_EQ(Ids(errors), std::vector<int>{38730});
  EXPECT_EQ(errors[0].params, std::vector<AnsiString>{"'a$00b'"});
}

// A REAL literal is written as printf's %.17g writes it (with ".0" where that
// reads as an integer), whichever way the text is worked out.
TEST_F(CodegenTrees, RealLiteralsReadAsPrintfWritesThem) {
  std::vector<double> values = {0.0, 1.0, -1.0, 0.5, -0.5, 0.0625, 0.03125, 1.0 / 3, 0.1, 2.5e-3, 1e15, 1e17,
                                1099511627775.0, 1099511627776.0, -1099511627775.9375, 123456789.25, 1e-300,
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
  for (int i = -4000; i <= 4000; i += 7) values.push_back(i / 16.0);
  std::uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 2000; ++i) {
    bits = bits * 6364136223846793005ull + 1442695040888963407ull;
    values.push_back(static_cast<double>(static_cast<std::int64_t>(bits >> 20)) / (1 << (bits & 7)));
  }
  for (double v : values) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.17g", v);
    std::string text = expected;
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    EXPECT_EQ(Text(arena.Make<ast::Real>(Pos(1, 1), v)), text) << v;
  }
  EXPECT_TRUE(errors.empty());
}

// Every byte value, written as an escape and as the raw byte where ST allows
// it, must come out of the compiled C exactly as it went in; the zero, which
// ends a text, is refused (above).
TEST_F(CodegenTrees, EveryByteRoundTripsThroughCompiledC) {
  std::string escaped;
  std::string expected;
  for (int b = 1; b < 256; ++b) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "$%02X", b);
    escaped += hex;
    expected += static_cast<char>(b);
  }
  // Raw bytes with a meaning to C, trigraph starts included.
  escaped += "\"\\?\?=?\?/*/\\x41";
  expected += "\"\\?\?=?\?/*/\\x41";
  const std::string literal = Text(arena.Make<ast::String>(Pos(1, 1), escaped));
  ASSERT_TRUE(errors.empty());

  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orv_bytes_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bytes.c") << "#include <stdio.h>\nstatic const char s[] = " << literal
                                 << ";\nint main(void) { fwrite(s, 1, sizeof(s) - 1, stdout); return 0; }\n";
  using orvtest::ShellWord;
  const std::string build = "gcc -std=c99 -fwrapv -Wall -Werror -o " + ShellWord((dir / "bytes").string()) + " " +
                            ShellWord((dir / "bytes.c").string()) + " >" + ShellWord((dir / "cc.log").string()) + " 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << literal;
  ASSERT_EQ(std::system((ShellWord((dir / "bytes").string()) + " >" + ShellWord((dir / "out.bin").string())).c_str()), 0);
  std::ifstream in(dir / "out.bin", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), expected);
  fs::remove_all(dir);
}

TEST_F(CodegenTrees, ForStepsOfEveryKind) {
  auto header = [&](ast::AstNode* step) {
    return Text(arena.Make<ast::LoopControl>(Pos(1, 1), Name("I"), Int(1), Int(10), step));
  };
  EXPECT_EQ(header(nullptr), "I = 1;I <= 10;I += 1");
  EXPECT_EQ(header(arena.Make<ast::Real>(Pos(1, 1), 0.5)), "I = 1;I <= 10;I += 0.5");
  EXPECT_EQ(header(arena.Make<ast::Operation>(Pos(1, 1), "-", Int(1), nullptr)), "I = 1;I >= 10;I += (-1)");
  EXPECT_EQ(header(arena.Make<ast::Operation>(Pos(1, 1), "-", Int(-2), nullptr)), "I = 1;I <= 10;I += (- -2)");
  EXPECT_EQ(header(Name("N")), "I = 1;(N) > 0 ? I <= 10 : I >= 10;I += N");
  EXPECT_EQ(header(arena.Make<ast::Operation>(Pos(1, 1), "+", Name("N"), Int(1))),
            "I = 1;((N+1)) > 0 ? I <= 10 : I >= 10;I += (N+1)");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(header(arena.Make<ast::Integer>(Pos(2, 9), std::int64_t{0}, 0)), "");
  EXPECT_EQ(header(arena.Make<ast::Real>(Pos(2, 9), -0.0)), "");
  ASSERT_EQ(Ids(errors), (std::vector<int>{38406, 38406}));
  EXPECT_EQ(errors[0].column, 9);
}

TEST_F(CodegenTrees, JumpsKnowTheirConstruct) {
  auto word = [&](int kind) { return arena.Make<ast::WordStatement>(Pos(5, 3), kind); };
  // Outside every loop, also inside a CASE, EXIT and CONTINUE have nowhere to go.
  auto* branch = arena.Make<ast::Case>(Pos(1, 1), List({Int(1)}), List({word(2), word(1)}));
  EXPECT_EQ(Text(List({word(2), word(1), arena.Make<ast::Switch>(Pos(1, 1), Name("N"), List({branch}))})),
            ";\n;\nswitch (N) {\n\tcase 1:\n;\n;\nbreak;\n};");
  EXPECT_EQ(Ids(errors), (std::vector<int>{38404, 38405, 38404, 38405}));
  errors.clear();
  // Each loop left from a CASE gets its own label; a CASE in a CASE still jumps.
  auto* inner = arena.Make<ast::Switch>(
      Pos(1, 1), Name("M"), List({arena.Make<ast::Case>(Pos(1, 1), nullptr, List({word(2)}))}));
  auto* outer = arena.Make<ast::Switch>(
      Pos(1, 1), Name("N"), List({arena.Make<ast::Case>(Pos(1, 1), List({Int(2)}), List({inner, word(1)}))}));
  auto* loop1 = arena.Make<ast::Loop>(Pos(1, 1), Name("B"), List({outer}), true);
  auto* loop2 = arena.Make<ast::Loop>(Pos(1, 1), Name("B"), List({loop1, outer}), false);
  const std::string text = Text(List({loop2}));
  EXPECT_TRUE(errors.empty());
  EXPECT_NE(text.find("goto __exit_1;"), std::string::npos) << text;
  EXPECT_NE(text.find("goto __exit_2;"), std::string::npos) << text;
  EXPECT_NE(text.find("}\n__exit_1:;\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 25), "}while (!(B));\n__exit_2:;") << text;
  EXPECT_EQ(text.find("\nbreak;\nbreak;"), std::string::npos) << "EXIT inside a CASE must not use break: " << text;
}

TEST_F(CodegenTrees, CaseFramesAndRefusedRanges) {
  auto* empty = arena.Make<ast::Switch>(Pos(1, 1), Name("N"), List({}));
  EXPECT_EQ(Text(empty), "switch (N) {\n\t\n}");
  auto* elseOnly = arena.Make<ast::Switch>(Pos(1, 1), Name("N"), List({arena.Make<ast::Case>(Pos(1, 1), nullptr, List({}))}));
  EXPECT_EQ(Text(elseOnly), "switch (N) {\n\tdefault:\n\nbreak;\n}");
  EXPECT_TRUE(errors.empty());
  for (auto [low, high] : {std::pair<ast::AstNode*, ast::AstNode*>{Int(7), Int(5)}, {Int(1), Int(100000)},
                           {Name("A"), Name("B")}, {Int(-2147483648LL), Int(2147483647)}}) {
    auto* range = arena.Make<ast::Subrange>(Pos(4, 2), low, high);
    EXPECT_EQ(Text(arena.Make<ast::Case>(Pos(1, 1), List({range}), List({}))), "\nbreak;");
  }
  EXPECT_EQ(Ids(errors), (std::vector<int>{38407, 38407, 38407, 38407}));
  EXPECT_EQ(errors[2].params, std::vector<AnsiString>{"A..B"});
  errors.clear();
  // A value labelled by two branches would be a duplicate case in C; a nested
  // CASE has values of its own.
  auto* inner = arena.Make<ast::Switch>(Pos(1, 1), Name("M"),
                                        List({arena.Make<ast::Case>(Pos(1, 1), List({Int(1)}), List({}))}));
  auto* twice = arena.Make<ast::Switch>(
      Pos(1, 1), Name("N"),
      List({arena.Make<ast::Case>(Pos(1, 1), List({Int(1)}), List({inner})),
            arena.Make<ast::Case>(Pos(1, 1), List({arena.Make<ast::Subrange>(Pos(6, 3), Int(0), Int(2))}), List({}))}));
  Text(twice);
  ASSERT_EQ(Ids(errors), std::vector<int>{38414});
  EXPECT_EQ(errors[0].line, 6);
}

TEST_F(CodegenTrees, OperatorsOutsideTheTableAreRefused) {
  EXPECT_EQ(Text(arena.Make<ast::Operation>(Pos(2, 2), "<<", Name("A"), Name("B"))), "");
  EXPECT_EQ(Text(arena.Make<ast::Operation>(Pos(2, 2), "*", Name("A"), nullptr)), "");
  EXPECT_EQ(Ids(errors), (std::vector<int>{38272, 38272}));
  errors.clear();
  EXPECT_EQ(Text(arena.Make<ast::Operation>(Pos(1, 1), "-", Int(-1), nullptr)), "(- -1)");
  EXPECT_EQ(Text(arena.Make<ast::Operation>(Pos(1, 1), "NOT", arena.Make<ast::Operation>(Pos(1, 1), "NOT", Name("X"), nullptr), nullptr)),
            "(!(!X))");
  EXPECT_TRUE(errors.empty());
}

TEST_F(CodegenTrees, LongElsifChainsCostNoDepth) {
  // Each ELSIF is the else part of the branch before it.
  ast::Conditional* tail = arena.Make<ast::Conditional>(Pos(1, 1), Name("B"), List({}), nullptr);
  for (int i = 0; i < 10000; ++i) tail = arena.Make<ast::Conditional>(Pos(1, 1), Name("B"), List({}), tail);
  const std::string text = Text(tail);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(text.substr(text.size() - 6), "}\n}\n}\n");
}

// A sum of many terms nests its left operands one per term; that is no depth
// of the text, and its C is what the nested writing would give.
TEST_F(CodegenTrees, LongLeftChainsCostNoDepth) {
  auto op = [&](const char* o, ast::AstNode* l, ast::AstNode* r) { return arena.Make<ast::Operation>(Pos(1, 1), o, l, r); };
  ast::AstNode* sum = Int(1);
  std::string expected = "1";
  for (int i = 1; i < 5000; ++i) {
    sum = op("+", sum, Int(1));
    expected = "(" + expected + "+1)";
  }
  EXPECT_EQ(Text(sum), expected);
  EXPECT_TRUE(errors.empty());

  // Mixed operators, a negative right operand glued apart from its minus,
  // forms of their own (XOR, **) and a parenthesised right operand.
  const char* ops[] = {"-", "XOR", "*", "**", "+"};
  ast::AstNode* chain = Name("A");
  expected = "A";
  for (int i = 0; i < 500; ++i) {
    const char* o = ops[i % 5];
    if (o == std::string("-")) {
      chain = op(o, chain, Int(-1));
      expected = "(" + expected + "- -1)";
    } else if (o == std::string("XOR")) {
      chain = op(o, chain, Name("B"));
      expected = "((" + expected + " ? !(B) : B))";
    } else if (o == std::string("**")) {
      chain = op(o, chain, Int(2));
      expected = "(pow(" + expected + ", 2))";
    } else {
      auto* inner = op("-", Name("C"), Name("D"));
      inner->inParentheses = true;
      chain = op(o, chain, inner);
      expected = "(" + expected + o + "(C-D))";
    }
  }
  EXPECT_EQ(Text(chain), expected);
  EXPECT_TRUE(errors.empty());

  // Parentheses around the left operands are nesting the text has (of a
  // variable: literals alone are one constant).
  ast::AstNode* nested = Name("X");
  for (int i = 0; i < 5000; ++i) {
    auto* level = op("+", nested, Int(1));
    level->inParentheses = true;
    nested = level;
  }
  auto out = project.Generator(std::make_unique<NodeTypeMap>())->GeneratePouFunction(List({nested}));
  EXPECT_EQ(Ids(out->errors), std::vector<int>{38411});
}

}  // namespace
