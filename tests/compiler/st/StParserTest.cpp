#include "StFrontEndSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

using stfront::ParseText;

struct ParseCase {
  const char* text;
  int result;
  const char* tree;
  const char* errors;  // the driver's list, those recovery dropped with their construct included
};

TEST(StParser, BuildsTreesAndRecoversFromErrors) {
  const ParseCase cases[] = {
      {"", 0, "[]", ""},
      {"x := 1;", 0, "[(:= X 1)]", ""},
      {"x := 1", 0, "[(:= X 1)]", "38306d@1:1-1:7"},
      {"x := ) ; ) ;", 0, "[E38312]", "38313@1:6-1:7 38313@1:6-1:7 38312@1:1-1:11"},
      // The empty statement, which IEC's grammar has, leaves nothing.
      {"x := 1;;", 0, "[(:= X 1)]", ""},
      {";; x := 1; ; ;", 0, "[(:= X 1)]", ""},
      {"IF a THEN ; ELSIF b THEN ; ELSE; END_IF;", 0, "[(if A [] (if B [] []))]", ""},
      {"CASE x OF 1: ; ELSE ; END_CASE; WHILE c DO ; END_WHILE; REPEAT ; UNTIL c END_REPEAT; FOR i := 1 TO 2 DO ; END_FOR;",
       0, "[(case X [([1] []) (else [])]) (while C []) (repeat C []) (for (ctl I 1 2 -) [])]", ""},
      {"f(a, );", 0, "[(call F [E38313])]", "38313@1:3-1:7"},
      // A step is any expression: a variable step once was a syntax error.
      {"FOR i := 1 TO 10 BY n DO x := n; END_FOR;", 0, "[(for (ctl I 1 10 N) [(:= X N)])]", ""},
      {"FOR i := 1 TO 10 BY (b) DO END_FOR;", 0, "[(for (ctl I 1 10 B) [])]", ""},
      {"FOR i := 1 TO 10 BY b + 0 DO END_FOR;", 0, "[(for (ctl I 1 10 (+ B 0)) [])]", ""},
      {"FOR i := 10 TO 1 BY -1 DO END_FOR;", 0, "[(for (ctl I 10 1 -1) [])]", ""},
      {"FOR i := 10 TO 1 BY - f(2) DO END_FOR;", 0, "[(for (ctl I 10 1 (- (call F [2]))) [])]", ""},
      {"FOR i := 1 TO 10 BY DO END_FOR;", 0, "[(for (ctl I 1 10 E38313) [])]", "38313@1:21-1:23"},
      {"a := 1; b := 2; ) ; c := 3;", 0, "[(:= A 1) E38312 (:= C 3)]", "38312@1:9-1:18"},
      {"x := 1 + ) ) ;", 0, "[(:= X E38313)]", "38313@1:10-1:11 38313@1:6-1:11 38313@1:6-1:13"},
      {"x := -y ** 2;", 0, "[(:= X (** (- Y) 2))]", ""},
      {"x := 2 ** 3 ** 2;", 0, "[(:= X (** (** 2 3) 2))]", ""},
      {"x := a & b = c;", 0, "[(:= X (& A (= B C)))]", ""},
      {"x := NOT a AND b OR c XOR d;", 0, "[(:= X (OR (AND (NOT A) B) (XOR C D)))]", ""},
      {"x := a < b = c + 1 * 2 mod 3;", 0, "[(:= X (= (< A B) (+ C (MOD (* 1 2) 3))))]", ""},
      {"IF a THEN x := 1; END_IF", 0, "[(if A [(:= X 1)] E38306)]", "38306@1:19-1:25"},
      {"IF a THEN x := 1;", 0, "[(if A [(:= X 1)] E38307)]", "38307@1:18-1:18"},
      {"IF a THEN x := 1; ELSIF b THEN y := 2; ELSE z := 3; END_IF;", 0,
       "[(if A [(:= X 1)] (if B [(:= Y 2)] [(:= Z 3)]))]", ""},
      {"IF a THEN IF b THEN x := 1; ELSE y := 1; END_IF;", 0, "[(if A [(if B [(:= X 1)] [(:= Y 1)])] E38307)]",
       "38307@1:49-1:49"},
      {"CASE x OF 1: a := 1; 2, 3: b := 1; ELSE c := 1; END_CASE;", 0,
       "[(case X [([1] [(:= A 1)]) ([2 3] [(:= B 1)]) (else [(:= C 1)])])]", ""},
      {"CASE x OF 1..5, -3 .. -1: y := 1; END_CASE;", 0, "[(case X [([(.. 1 5) (.. -3 -1)] [(:= Y 1)])])]", ""},
      {"WHILE c DO x := 1; END_WHILE x := 2;", 0, "[(while C [(:= X 1)]) (:= X 2)]", "38306d@1:20-1:29"},
      {"REPEAT x := x + 1; UNTIL x > 3 END_REPEAT;", 0, "[(repeat (> X 3) [(:= X (+ X 1))])]", ""},
      {"WHILE c DO", 0, "[(while C [])]", "38308d@1:11-1:11"},
      {"x := (a + b;", 0, "[(:= X E38303)]", "38303@1:11-1:12"},
      {"f(a, b;", 0, "[(call F [A B])]", "38305d@1:6-1:7"},
      {"f();", 0, "[(call F [])]", ""},
      {"and(a, b); x := a AND (b);", 0, "[(call AND [A B]) (:= X (AND A B))]", ""},
      {"f(\nx := 1, y => z);", 0, "[(call F [(in X 1) (out Y Z)])]", ""},
      {"x := a.b[1, 2].c;", 0, "[(:= X (. (idx (. A B) [1 2]) C))]", ""},
      {"RETURN; CONTINUE; EXIT;", 0, "[RETURN CONTINUE EXIT]", ""},
      {"y := 2; x := a-1; z := 3;", 0, "[(:= Y 2) (:= X (- A 1)) (:= Z 3)]", ""},
      {"s := 'abc\n;", 0, "[(:= S E35217)]", ""},
      {";", 0, "[]", ""},
      // A name before ':' or ',' where a statement may begin labels a CASE element.
      {"CASE x OF 1: a := 1; y: b := 1; END_CASE;", 0, "[(case X [([1] [(:= A 1)]) ([Y] [(:= B 1)])])]", ""},
      {"CASE m OF Idle, Going: a := 1; Mode#Halted, 3: b := 1; END_CASE;", 0,
       "[(case M [([IDLE GOING] [(:= A 1)]) ([(. MODE HALTED) 3] [(:= B 1)])])]", ""},
      // A library's value by its namespace labels an element as a bare one
      // does, while a member before ':=' still begins a statement.
      {"CASE m OF Drv.Idle: a.b := 1; Drv.Mode#Going, drv.stop: b := 1; Drv.Idle .. Drv.Mode#Stop: c := 1; END_CASE;", 0,
       "[(case M [([(. DRV IDLE)] [(:= (. A B) 1)]) ([(. (. DRV MODE) GOING) (. DRV STOP)] [(:= B 1)]) "
       "([(.. (. DRV IDLE) (. (. DRV MODE) STOP))] [(:= C 1)])])]",
       ""},
      {"x := Drv.Mode#Idle; a.b := Drv.Idle = x;", 0, "[(:= X (. (. DRV MODE) IDLE)) (:= (. A B) (= (. DRV IDLE) X))]", ""},
      {"a, b := 1;", 0, "[E38312]", "38312@1:1-1:10"},
      {"IF a THEN x := 1; ELSE y := 2; END_IF", 0, "[(if A [(:= X 1)] [(:= Y 2) E38306])]", "38306@1:32-1:38"},
      {"REPEAT x := 1; UNTIL c", 0, "[(repeat C [(:= X 1)])]", "38309d@1:23-1:23"},
      {"f(a := 1, 2);", 0, "[(call F [(in A 1) 2])]", ""},
      {"x := 1 (* open", 0, "[(:= X 1)]", "38304d@1:15-1:16 38306d@1:1-1:7"},
      {"END_IF", 1, "-", "38312d@1:1-1:7"},
      {"1 2", 1, "-", "38312d@1:1-1:4"},
      {"CASE x OF y: a := 1; END_CASE;", 0, "[(case X [([Y] [(:= A 1)])])]", ""},
      // A label is a value of constants under the arithmetic operators, after
      // a statement too (a name and an operator begin no statement).
      {"CASE x OF k + 1: a := 1; b := 2; k-1 .. k + 2 * j, -k, (k + 1) * 2: c := 1; k * 3: d := 1; END_CASE;", 0,
       "[(case X [([(+ K 1)] [(:= A 1) (:= B 2)]) ([(.. (- K 1) (+ K (* 2 J))) (- K) (* (+ K 1) 2)] [(:= C 1)]) "
       "([(* K 3)] [(:= D 1)])])]",
       ""},
      // A standard function of constants labels an element as its operator
      // does, after a call statement too (its parentheses are looked past),
      // and MOD and ** there are the operators' too.
      {"CASE x OF 1: f(a := 5 (* ) *)); ADD(k, 1): g(); k ** 2, MOD(9, 5): h(); MOD(7, IN2 := 2): i(); END_CASE;", 0,
       "[(case X [([1] [(call F [(in A 5)])]) ([(call ADD [K 1])] [(call G [])]) ([(** K 2) (call MOD [9 5])] [(call H [])]) "
       "([(call MOD [7 (in IN2 2)])] [(call I [])])])]",
       ""},
  };
  for (const auto& c : cases) {
    const auto out = ParseText(c.text);
    EXPECT_EQ(out.result, c.result) << c.text;
    EXPECT_EQ(out.tree, c.tree) << c.text;
    EXPECT_EQ(out.errors, c.errors) << c.text;
  }
}

// A build parses its bodies in turn in one driver: each text parses as it
// would in a driver of its own, whatever the text before left (an open
// comment, an abandoned parse, a tree past the first block, a CASE label's
// mode), and the comments and errors are the text's own.
TEST(StParser, RestartedDriverParsesEachTextAsItsOwnWould) {
  std::string large;
  for (int i = 0; i < 4000; ++i) large += "x" + std::to_string(i) + " := a + b * (c - " + std::to_string(i) + ");\n";
  const std::string texts[] = {"x := 1 (* open",
                               "y := 2; // tail\n(* head *) z := 3;",
                               "END_IF",
                               "x := 1;",
                               "CASE x OF y: a := 1; END_CASE;",
                               "y: b := 1;",
                               large,
                               "s := 'abc\n;",
                               "x := 1 + ) ) ;",
                               "WHILE c DO",
                               "",
                               "(* a *)\r\n\r\n  q := -1;"};
  const auto same = [](const ast::location& a, const ast::location& b) { return a.begin == b.begin && a.end == b.end; };
  stparser::ParserDriver driver;
  for (const std::string& text : texts) {
    const auto own = ParseText(text);
    driver.Restart(text);
    EXPECT_EQ(driver.Parse(), own.result) << text.substr(0, 40);
    EXPECT_EQ(stfront::Dump(driver.Root()), own.tree) << text.substr(0, 40);
    EXPECT_EQ(stfront::ErrorList(driver.Errors()), own.errors) << text.substr(0, 40);
    ASSERT_EQ(driver.Comments().size(), own.driver->Comments().size()) << text.substr(0, 40);
    for (std::size_t i = 0; i < driver.Comments().size(); ++i) {
      EXPECT_EQ(driver.Comments()[i]->text, own.driver->Comments()[i]->text);
      EXPECT_TRUE(same(driver.Comments()[i]->location, own.driver->Comments()[i]->location));
    }
    if (own.driver->Root()) {
      EXPECT_TRUE(same(driver.Root()->location, own.driver->Root()->location)) << text.substr(0, 40);
    }
  }
  driver.DropTree();
  EXPECT_EQ(driver.Root(), nullptr);
  EXPECT_TRUE(driver.Errors().empty());
  EXPECT_TRUE(driver.Comments().empty());
}

TEST(StParser, AcceptedRootCarriesErrorsAndComments) {
  auto out = ParseText("(* head *) x := 1 // tail\n");
  ASSERT_EQ(out.result, 0);
  ast::NodeList* root = out.driver->Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->errors, out.driver->Errors());
  ASSERT_EQ(root->comments.size(), 2u);
  EXPECT_EQ(root->comments[0]->text, " head ");
  EXPECT_EQ(root->comments[1]->text, "// tail");

  auto empty = ParseText("");
  const ast::location& at = empty.driver->Root()->location;
  EXPECT_EQ(at.begin.line, 1u);
  EXPECT_EQ(at.begin.column, 1u);
  EXPECT_EQ(at.begin.offset, 0u);
}

// Deep inputs must neither overflow the stack nor leak (LeakSanitizer checks
// the release of every node, those error recovery dropped included).
TEST(StParser, DeepNestingParsesAndReleases) {
  const int depth = 100000;
  const std::string parens = "x := " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";";
  std::string sum = "x := 1";
  for (int i = 0; i < depth; ++i) sum += " + 1";
  sum += ";";
  std::string nots = "x := ";
  for (int i = 0; i < depth; ++i) nots += "NOT ";
  nots += "a;";
  std::string ifs;
  for (int i = 0; i < 10000; ++i) ifs += "IF a THEN ";
  ifs += "x := 1;";
  for (int i = 0; i < 10000; ++i) ifs += " END_IF;";
  for (const std::string* text : std::vector<const std::string*>{&parens, &sum, &nots, &ifs}) {
    stparser::ParserDriver driver(*text);
    EXPECT_EQ(driver.Parse(), 0);
    EXPECT_TRUE(driver.Errors().empty());
  }
  stparser::ParserDriver broken(std::string(depth, '(') + " ; x := ) ; " + std::string(1000, '['));
  EXPECT_NO_THROW(broken.Parse());
  // Calls left open where statements begin: each is looked past only so
  // far for a label's ':' (read to the text's end, 20,000 of them took 2 s).
  std::string open;
  for (int i = 0; i < 20000; ++i) open += "IF a THEN f(x + ";
  stparser::ParserDriver opened(open);
  EXPECT_NO_THROW(opened.Parse());
}

TEST(StParser, GeneratedTablesHaveTheirDesignedShape) {
  std::ifstream report(std::string(ORV_ST_GEN_DIR) + "/StGrammar.output");
  ASSERT_TRUE(report.good());
  std::stringstream all;
  all << report.rdbuf();
  const std::string text = all.str();
  std::size_t states = 0;
  for (std::size_t at = 0; (at = text.find("\nState ", at)) != std::string::npos; ++at)
    if (text.compare(at, 7, "\nState ") == 0 && text.find("conflicts", at) > text.find('\n', at + 1)) ++states;
  EXPECT_EQ(states, 258u);

  std::ifstream header(std::string(ORV_ST_GEN_DIR) + "/StGrammar.hpp");
  std::stringstream h;
  h << header.rdbuf();
  EXPECT_NE(h.str().find("yylast_ = 9060"), std::string::npos);
  EXPECT_NE(h.str().find("yyfinal_ = 66"), std::string::npos);

  // One state reduces by default: the accepting one.
  std::regex stateHead("\nState ([0-9]+)\n");
  int defaultReductions = 0, defaultState = -1;
  int errorShifts = 0, errorReductions = 0;
  std::map<std::string, int> errorTargets;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), stateHead); it != std::sregex_iterator(); ++it) {
    const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
    const std::size_t to = std::min(text.find("\nState ", from), text.size());
    const std::string body = text.substr(from, to - from);
    if (body.find("$default  reduce") != std::string::npos || body.find("$default  accept") != std::string::npos) {
      ++defaultReductions;
      defaultState = std::stoi((*it)[1]);
    }
    std::smatch m;
    if (std::regex_search(body, m, std::regex("\n    error +shift, and go to state ([0-9]+)"))) {
      ++errorShifts;
      ++errorTargets[m[1]];
    }
    if (std::regex_search(body, std::regex("\n    error +reduce using rule"))) ++errorReductions;
  }
  EXPECT_EQ(defaultReductions, 1);
  EXPECT_EQ(defaultState, 66);
  // The value after "=>" is an expression (the binding refuses what is no
  // variable, 38484): its state recovers from an error as the one after ":=".
  EXPECT_EQ(errorShifts, 45);
  EXPECT_EQ(errorReductions, 105);
  std::vector<int> counts;
  for (auto& [state, n] : errorTargets) counts.push_back(n);
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<int>{10, 35}));
}

TEST(StParser, TokenNumbersTranslateAsDesigned) {
  struct Case {
    int external;
    int internal;
  } cases[] = {{-1, 0}, {0, 0}, {1, 3}, {100, 2}, {256, 1}, {257, 2}, {258, 4}, {329, 75}, {330, 76}, {331, 77}, {332, 2}};
  for (const auto& c : cases) {
    const stparser::Parser::symbol_type token(c.external, ast::location());
    EXPECT_EQ(static_cast<int>(token.kind()), c.internal) << c.external;
  }
}

}  // namespace

#include "../../../bench/StBodyGenerator.h"

namespace {

// The benchmark's corpus uses every statement and literal form; it must parse
// clean, or the benchmark would time error recovery.
TEST(StParser, BenchmarkCorpusParsesWithoutError) {
  const std::string text = bench_st::StBodyGenerator().Generate(100000);
  stparser::ParserDriver driver(text);
  EXPECT_EQ(driver.Parse(), 0);
  EXPECT_EQ(stfront::ErrorList(driver.Errors()), "");
  ASSERT_NE(driver.Root(), nullptr);
  EXPECT_GT(driver.Root()->children.size(), 5000u);
}

}  // namespace

// Operands live in the node until a list outgrows them; copies and moves keep
// their order, and lists reverse in place as the CASE rules need.
TEST(StNodes, ChildrenGrowMoveAndReverse) {
  ast::NodeArena arena;
  auto* list = arena.Make<ast::NodeList>(ast::location());
  std::vector<ast::AstNode*> made;
  for (int i = 0; i < 1000; ++i) {
    made.push_back(arena.Make<ast::Integer>(ast::location(), std::int64_t{i}, 0));
    list->Append(made.back());
  }
  ASSERT_EQ(list->children.size(), made.size());
  EXPECT_TRUE(std::equal(list->children.begin(), list->children.end(), made.begin()));
  ast::NodeChildren copy = list->children;
  ast::NodeChildren moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  std::reverse(moved.begin(), moved.end());
  EXPECT_EQ(moved.front(), made.back());
  EXPECT_EQ(list->children.front(), made.front());
  EXPECT_THROW((void)moved.at(1000), std::out_of_range);

  ast::NodeChildren small{made[0], made[1]};
  ast::NodeChildren takenSmall = std::move(small);
  ASSERT_EQ(takenSmall.size(), 2u);
  EXPECT_EQ(takenSmall[1], made[1]);
  takenSmall = moved;
  EXPECT_EQ(takenSmall.size(), 1000u);
  EXPECT_EQ(takenSmall.back(), made.front());
}
