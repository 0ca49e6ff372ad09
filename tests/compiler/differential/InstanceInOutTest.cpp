// Block instances as in-outs: a FUNCTION or a block takes a user block's
// instance by its in-out and calls it there, as it takes a standard one; and
// a block's own in-out, the place its calls bind, is refused by name where
// it is reached from outside the block.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;

class InstanceInOut : public hostrun::HostRunTest {
 protected:
  // A block "@Counter" (mixed case, as users write it) counting its calls in
  // its output N; a block "@Holder" with an in-out A that it raises by one.
  static Program Make(const std::string& name, const std::string& body, std::vector<hostrun::Function> more = {}) {
    Program p{name,
              {{"R", 3, false, 0, 0, {0}},
               {"V", 3, false, 0, 0, {3}},
               {"B", 1, false, 0, 0, {0}},
               {"CNT", 0, false, 0, 0, {}, name + "_Counter", {{".N", 3, 0, false}}},
               {"H", 0, false, 0, 0, {}, name + "_Holder", {{".K", 3, 0, false}}}},
              body};
    p.functions.push_back({name + "_Counter", 0, {{"N", 0x02, "INT"}}, "n := n + 1;", true});
    p.functions.push_back({name + "_Holder", 0, {{"A", 0x04, "INT"}, {"K", 0x02, "INT"}}, "a := a + 1; k := a;", true});
    for (auto& f : more) p.functions.push_back(f);
    for (std::size_t at = 0; (at = p.body.find('@', at)) != std::string::npos;) p.body.replace(at, 1, name + "_");
    return p;
  }
};

TEST_F(InstanceInOut, UserBlockInstancesPassAsInOuts) {
  std::vector<Program> programs;
  // A FUNCTION calling the instance it is given, and a block doing the same.
  programs.push_back(Make("U0", "r := @Bump(c := cnt);",
                          {{"U0_Bump", 3, {{"C", 0x04, "U0_Counter"}}, "c(); U0_Bump := c.n;"}}));
  programs.push_back(Make("U1", "r := @Bump(cnt);", {{"U1_Bump", 3, {{"C", 0x04, "U1_Counter"}}, "c(); U1_Bump := c.n;"}}));
  programs.push_back(Make("U2", "w(c := cnt); r := cnt.n;",
                          {{"U2_Wrap", 0, {{"C", 0x04, "U2_Counter"}, {"K", 0x02, "INT"}}, "c();", true}}));
  programs[2].vars.push_back({"W", 0, false, 0, 0, {}, "U2_Wrap", {{".K", 3, 0, false}}});
  hostrun::RunOptions options;
  options.cflags += " -fsanitize=address,undefined -fno-sanitize-recover=undefined";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const hostrun::Outcome& o = outcomes[i];
    ASSERT_TRUE(hostrun::CompiledAndRan(o, generated[i])) << programs[i].body;
    // Each cycle calls the caller's own instance once more.
    for (std::size_t cycle = 0; cycle < o.cycles.size(); ++cycle)
      EXPECT_EQ(o.cycles[cycle][0], cycle + 1) << programs[i].body << " cycle " << cycle;
  }
}

TEST_F(InstanceInOut, AnInstancesInOutIsRefusedOutsideItsBlock) {
  const char* const rows[] = {
      "h(a := v); r := h.a;",
      "h(a := v); b := h.a > 100;",
      "h(a := v); r := @Twice(x := h.a);",
      "h(a := v); h.a := 5;",
      "h(a := v); r := h.a + h.k;",
  };
  std::vector<Program> programs;
  for (const char* row : rows) {
    const std::string name = "O" + std::to_string(programs.size());
    programs.push_back(Make(name, row, {{name + "_Twice", 3, {{"X", 0x01, "INT"}}, name + "_Twice := x * 2;"}}));
  }
  // The bound variable itself is what the caller reads.
  programs.push_back(Make("O" + std::to_string(programs.size()), "h(a := v); r := v + h.k;"));
  const auto outcomes = Run(programs);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const hostrun::Outcome& o = outcomes[i];
    ASSERT_FALSE(o.messages.empty()) << rows[i] << (o.ran ? " ran" : "");
    EXPECT_EQ(o.messages[0].rfind("38489@1:", 0), 0u) << rows[i] << "\n" << o.messages[0];
    EXPECT_NE(o.messages[0].find("The in-out 'A' of 'H' is reached only inside its block"), std::string::npos)
        << o.messages[0];
  }
  const hostrun::Outcome& read = outcomes.back();
  ASSERT_TRUE(hostrun::CompiledAndRan(read, generated.back()));
  EXPECT_EQ(read.cycles[0][0], 8u);  // v = 4 after the call, h.k = 4
}

}  // namespace
