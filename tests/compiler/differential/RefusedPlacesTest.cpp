// What IEC does not let a body write or call is refused by the ST compiler,
// naming the construct and its line, before any C is compiled: a constant, a
// block's output from outside, the name of a FUNCTION without a result type
// and its value, a FUNCTION calling itself, a FUNCTION that declares a block
// instance, a constant bound to an in-out. What stored projects write where IEC would not (an input, a FOR
// loop's control variable inside the loop) is warned of and still runs.
#include "HostRun.h"

#include "core/AppSupport.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using hostrun::Program;

class RefusedPlaces : public hostrun::HostRunTest {
 protected:
  // Program variables i : INT, b : BOOL and fbi : BLK; the block BLK
  // (VAR_INPUT in1, VAR_OUTPUT q, VAR CONSTANT k := 10), the FUNCTION NORES
  // without a result type, FACT : DINT and INC : INT (which increments its
  // in-out v), and, with `withInstance`, the FUNCTION WITHFB that declares a
  // BLK. `~` before a name is the program's prefix; `blk` and `fact` are the
  // bodies of BLK and FACT.
  static Program Make(const std::string& name, const std::string& body, const std::string& blk = "q := in1;",
                      const std::string& fact = "IF n > 1 THEN ~FACT := n; ELSE ~FACT := 1; END_IF;",
                      bool withInstance = false) {
    Program p{name,
              {{"I", 3, false, 0, 0, {0}},
               {"B", 1, false, 0, 0, {0}},
               {"FBI", 0, false, 0, 0, {}, name + "_BLK", {{".IN1", 3, 0, false}, {".Q", 3, 0, false}}}},
              Named(name, body)};
    hostrun::Function block{name + "_BLK", 0, {{"IN1", 0x01, "INT"}, {"Q", 0x02, "INT"}}, Named(name, blk), true};
    block.vars.push_back({"K", 0x10, "INT", "", "10", 0x1});
    p.functions.push_back(block);
    p.functions.push_back({name + "_NORES", 0, {{"X", 0x01, "INT"}, {"L", 0x10, "INT"}}, "l := x;"});
    p.functions.push_back({name + "_FACT", 4, {{"N", 0x01, "DINT"}}, Named(name, fact)});
    p.functions.push_back({name + "_INC", 3, {{"V", 0x04, "INT"}}, Named(name, "v := v + 1;\n~INC := v;")});
    if (withInstance)
      p.functions.push_back({name + "_WITHFB", 3, {{"INST", 0x10, name + "_BLK"}}, Named(name, "~WITHFB := 1;")});
    return p;
  }
  static std::string Named(const std::string& name, std::string text) {
    for (std::size_t at = 0; (at = text.find('~', at)) != std::string::npos;) text.replace(at, 1, name + "_");
    return text;
  }
  // Each body a program of its own (Make's), run for one cycle.
  std::vector<hostrun::Outcome> RunBodies(const std::vector<const char*>& bodies,
                                          std::function<void(TCustomXItem*)> addItems = {}) {
    programs_.clear();
    for (const char* body : bodies) programs_.push_back(Make("P" + std::to_string(programs_.size()), body));
    hostrun::RunOptions options;
    options.cycles = 1;
    options.addItems = std::move(addItems);
    return Run(programs_, options);
  }
  // The body's one error, `error` with `~` as its program's prefix; or,
  // with no error, that it compiled and ran.
  testing::AssertionResult RefusedAsOrRan(const std::vector<hostrun::Outcome>& outcomes, std::size_t i,
                                          const char* error) const {
    const hostrun::Outcome& o = outcomes[i];
    if (!*error) return hostrun::CompiledAndRan(o, generated[i]);
    const std::string expected = Named(programs_[i].name, error);
    if (o.messages.size() == 1 && o.messages[0] == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << expected << ", got "
                                       << testing::PrintToString(o.messages) << " ran: " << o.ran;
  }

 private:
  std::vector<Program> programs_;
};

TEST_F(RefusedPlaces, EachIsRefusedAtItsLineOrWarnedOf) {
  struct Row {
    const char* body;
    const char* blk;
    const char* fact;
    bool withInstance;
    const char* error;    // the one error, "" for none
    const char* warning;  // the one warning, "" for none
  };
  const char* const kBlk = "q := in1;";
  const char* const kFact = "IF n > 1 THEN ~FACT := n; ELSE ~FACT := 1; END_IF;";
  const Row rows[] = {
      {"fbi(in1 := 1);", "k := 5;", kFact, false, "38474@1:1 'K' is a constant and cannot be written.", ""},
      {"i := 1;\n~NORES(x := i);", kBlk, kFact, false, "", ""},
      {"i := 1;\ni := ~NORES(x := i);", kBlk, kFact, false, "38470@2:6 Function '~NORES' has no result type: its name neither takes nor gives a value.", ""},
      {"IF ~NORES(x := 1) > 0 THEN i := 1; END_IF;", kBlk, kFact, false, "38470@1:4 Function '~NORES' has no result type: its name neither takes nor gives a value.", ""},
      {"i := 1;", kBlk, "~FACT := 1;\nIF n > 1 THEN ~FACT := n * ~FACT(n := n - 1); END_IF;", false,
       "38476@2:30 '~FACT' calls itself (~FACT -> ~FACT): recursion is not allowed.", ""},
      {"i := ~WITHFB();", kBlk, kFact, true,
       "38475@1:1 Function '~WITHFB' cannot declare the instance 'INST' of block '~BLK': a function keeps no state between calls.", ""},
      {"fbi(in1 := 1);\nfbi.q := 3;", kBlk, kFact, false, "38477@2:1 Output 'Q' of 'FBI' is written by its block alone.", ""},
      {"fbi.in1 := 4;\nfbi();\ni := fbi.q;", kBlk, kFact, false, "",
       "38479@1:1 Input 'IN1' of 'FBI' is written outside a call; IEC gives it in the call."},
      {"fbi(in1 := 4);\ni := fbi.q;", "in1 := in1 + 1;\nq := in1;", kFact, false, "",
       "38478@1:1 Input 'IN1' is written in its own POU's body; IEC leaves it to the caller alone."},
      {"FOR i := 1 TO 10 DO\n  i := i + 4;\nEND_FOR;", kBlk, kFact, false, "",
       "38480@2:3 FOR control variable 'I' is written inside its own loop."},
      // An in-out may be written by its callee: a constant is none.
      {"fbi(in1 := 1);", "q := ~INC(v := k);", kFact, false, "38474@1:19 'K' is a constant and cannot be written.", ""},
      // Nor is another block's output, which its block alone writes.
      {"fbi(in1 := 1);\ni := ~INC(v := fbi.q);", kBlk, kFact, false,
       "38477@2:19 Output 'Q' of 'FBI' is written by its block alone.", ""},
  };
  std::vector<Program> programs;
  for (const Row& row : rows)
    programs.push_back(Make("P" + std::to_string(programs.size()), row.body, row.blk, row.fact, row.withInstance));
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const std::string& name = programs[i].name;
    const hostrun::Outcome& o = outcomes[i];
    if (*rows[i].error) {
      ASSERT_EQ(o.messages.size(), 1u) << rows[i].body << " ran: " << o.ran;
      EXPECT_EQ(o.messages[0], Named(name, rows[i].error)) << rows[i].body;
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(o, generated[i])) << rows[i].body;
    if (*rows[i].warning) {
      ASSERT_EQ(o.warnings.size(), 1u) << rows[i].body;
      EXPECT_EQ(o.warnings[0], Named(name, rows[i].warning)) << rows[i].body;
    } else {
      EXPECT_TRUE(o.warnings.empty()) << rows[i].body << "\n" << o.warnings[0];
    }
  }
  // What the warned bodies compute: an input written before the call is
  // the block's, an input the block writes is its own, and the loop steps
  // past the values the body moved it to.
  EXPECT_EQ(static_cast<std::int16_t>(outcomes[7].cycles[0][0]), 4);
  EXPECT_EQ(static_cast<std::int16_t>(outcomes[8].cycles[0][0]), 5);
  EXPECT_EQ(static_cast<std::int16_t>(outcomes[9].cycles[0][0]), 11);
}

// A global reaches a POU through its External row: without one, every use
// of it is refused at its line, naming it as the global list declares it,
// before any C is compiled.
TEST_F(RefusedPlaces, AGlobalWithoutItsExternalRowIsRefusedAtItsLine) {
  struct Row {
    const char* body;
    const char* error;
  };
  const Row rows[] = {
      {"i := 1;\ni := GCOUNT + 1;", "38485@2:6 Global variable 'gCount' is not declared in this POU: declare it as External."},
      {"GCOUNT := i;", "38485@1:1 Global variable 'gCount' is not declared in this POU: declare it as External."},
      {"i := GARR[2];", "38485@1:6 Global variable 'gArr' is not declared in this POU: declare it as External."},
      {"GARR[i] := 1;", "38485@1:1 Global variable 'gArr' is not declared in this POU: declare it as External."},
      {"i := ~INC(v := GCOUNT);", "38485@1:18 Global variable 'gCount' is not declared in this POU: declare it as External."},
      {"GFB(in1 := 1);", "38485@1:1 Global variable 'gFb' is not declared in this POU: declare it as External."},
      {"i := GFB.q;", "38485@1:6 Global variable 'gFb' is not declared in this POU: declare it as External."},
  };
  std::vector<const char*> bodies;
  for (const Row& row : rows) bodies.push_back(row.body);
  const auto outcomes = RunBodies(bodies, [](TCustomXItem*) {
    TVarsMan* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    globals->AddVar("gCount", "", "", 0, 0x40, 3, "", "", "");
    globals->AddVar("gArr", "", "", 0, 0x40, 3, "", "[1..3]", "");
    globals->AddVar("gFb", "", "", 0, 0x40, 50, "P0_BLK", "", "");
  });
  for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_TRUE(RefusedAsOrRan(outcomes, i, rows[i].error)) << rows[i].body;
}

// A constant expression that computed in its type does not give its value
// is refused as a literal outside its type is, naming it, its value and the
// type: its value is outside the type, or a division takes a step of a typed
// one that is. Untyped literals compute exactly, whatever their place. The
// others keep IEC's value.
TEST_F(RefusedPlaces, AConstantExpressionOutsideItsTypeIsRefused) {
  std::string longChain = "i := 30000 + 10000 - 10000";
  for (int k = 0; k < 70; ++k) longChain += " + 0";
  longChain += ';';
  struct Row {
    const char* body;
    const char* error;  // "" for none
    std::int64_t i;     // i after the run, where it runs
  };
  const Row rows[] = {
      {"i := (INT#605 / 10) * INT#617;",
       "38487@1:6 The constant expression '(INT#605 / 10) * INT#617' gives 37020, which is no value of type 'INT'.", 0},
      {"i := INT#200 * INT#200 / INT#100;",
       "38487@1:6 The constant expression 'INT#200 * INT#200' gives 40000, which is no value of type 'INT'.", 0},
      {"i := 300 * 200;", "38487@1:6 The constant expression '300 * 200' gives 60000, which is no value of type 'INT'.", 0},
      // Sums, differences and products wrapped on the way end where exact
      // ones do; a quotient of a wrapped value does not.
      {"i := -(INT#16384 * 2);", "", -32768},
      {"i := 1000 * 1000 / 1000;", "", 1000},
      {"i := INT#1000 * 1000 / 1000;",
       "38487@1:6 The constant expression 'INT#1000 * 1000' gives 1000000, which is no value of type 'INT'.", 0},
      {"i := 100 * 300 / 7;", "", 30000 / 7},
      {"i := -INT#16384 * 2;", "", -32768},
      {"i := (INT#605 / 10) * INT#5 MOD 7;", "", 300 % 7},
      // However long, the one constant of its exact value.
      {longChain.c_str(), "", 30000},
  };
  std::vector<const char*> bodies;
  for (const Row& row : rows) bodies.push_back(row.body);
  const auto outcomes = RunBodies(bodies);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_TRUE(RefusedAsOrRan(outcomes, i, rows[i].error)) << rows[i].body;
    if (!*rows[i].error) {
      EXPECT_EQ(static_cast<std::int16_t>(outcomes[i].cycles[0][0]), rows[i].i) << rows[i].body;
    }
  }
}

}  // namespace

namespace {

// A global's declaration the build refuses is said as the refusal, by its
// message, for the programs that declare such a global; the other programs
// of the unit run.
TEST_F(RefusedPlaces, ARefusedGlobalDeclarationIsSaidForItsProgram) {
  std::vector<Program> programs;
  for (const char* initial : {"40000", "7"}) {
    Program p = Make("P" + std::to_string(programs.size()), "i := g;");
    p.vars.push_back({"G", 3, false, 0, 0, {}});
    p.vars.back().external = true;
    p.globals.push_back({"G" + std::to_string(programs.size()), 0x40, "INT", "", initial});
    p.vars.back().name = p.globals.back().name;
    p.body = "i := " + p.globals.back().name + ";";
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  ASSERT_EQ(outcomes[0].messages.size(), 1u) << outcomes[0].failure;
  EXPECT_NE(outcomes[0].messages[0].find("G0"), std::string::npos) << outcomes[0].messages[0];
  EXPECT_FALSE(outcomes[0].ran);
  EXPECT_TRUE(outcomes[1].messages.empty()) << outcomes[1].messages[0];
  ASSERT_TRUE(outcomes[1].ran) << outcomes[1].failure;
  EXPECT_EQ(outcomes[1].cycles[0][0], 7u);
}

}  // namespace
