// A variable may carry the name of its own type (ps : Ps): each use of it is
// the variable, its members are the type's, and the body compiles.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;

class TypeNamedVariable : public hostrun::HostRunTest {};

TEST_F(TypeNamedVariable, UsesTheVariable) {
  struct Row {
    const char* body;  // assigns R
    std::int64_t expected;
  };
  const Row rows[] = {
      {"ps.x := 7; r := ps.x;", 7},
      {"ps.x := 3; ps.y := ps.x * 2; r := ps.y + ps.x;", 9},
      {"ps.x := 5; other := ps; r := other.x;", 5},
      {"ps.x := 4; IF ps.x > 3 THEN r := 1; ELSE r := 2; END_IF;", 1},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    // Named alike except for letter case: the names are one to ST.
    const std::string type = "P" + std::to_string(programs.size()) + "_PS";
    Program p{"P" + std::to_string(programs.size()),
              {{"R", 4, false, 0, 0, {0}},
               {type, 0, false, 0, 0, {}, type, {{".X", 4, 0, false}, {".Y", 4, 0, false}}},
               {"OTHER", 0, false, 0, 0, {}, type, {{".X", 4, 0, false}, {".Y", 4, 0, false}}}},
              ""};
    std::string body = row.body;
    for (std::size_t at; (at = body.find("ps")) != std::string::npos;) body.replace(at, 2, "p" + std::to_string(programs.size()) + "_Ps");
    p.body = body;
    p.types.push_back({type, false, {}, {{"X", 0x10, "DINT"}, {"Y", 0x10, "DINT"}}});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int64_t>(outcomes[i].cycles[0][0]), rows[i].expected) << rows[i].body;
  }
}

}  // namespace
