// A FUNCTION's result starts every call at its type's initial value: a
// path that does not assign it returns that value, never the previous
// call's, and a body that reads it before assigning reads that value.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using hostrun::Program;

class FunctionResultStart : public hostrun::HostRunTest {};

TEST_F(FunctionResultStart, UnassignedPathsGiveTheInitialValue) {
  struct Row {
    int type;
    const char* assign;  // the value the assigning path gives, as ST
  };
  const Row rows[] = {
      {1, "TRUE"},   {2, "-7"},     {3, "1234"},         {4, "-100000"},    {5, "LINT#5000000000"},
      {8, "4000000000"}, {10, "2.5"}, {11, "1.25"},        {12, "T#1500ms"},  {13, "D#2020-05-17"},
      {18, "16#BEEF"}, {20, "16#0123456789ABCDEF"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "P" + std::to_string(programs.size());
    const std::string type = hostrun::CTypeOf(row.type);
    Program p{name,
              {{"R1", row.type, false, 0, 0, {0}}, {"R2", row.type, false, 0, 0, {0}}, {"R3", row.type, false, 0, 0, {0}}},
              // The unassigning call comes right after an assigning one, whose
              // value is what the stack would still hold.
              "r1 := " + name + "_F(n := 1);\nr2 := " + name + "_F(n := 0);\nr3 := " + name + "_G(n := 1);\n"};
    p.functions.push_back({name + "_F", row.type, {{"N", 0x01, "INT"}},
                           "IF n > 0 THEN " + name + "_F := " + row.assign + "; END_IF;"});
    // Reads its result before any assignment on the path that assigns it.
    p.functions.push_back({name + "_G", row.type, {{"N", 0x01, "INT"}},
                           "IF n > 5 THEN " + name + "_G := " + row.assign + "; END_IF;\n"
                           "IF " + name + "_G = " + name + "_G THEN RETURN; END_IF;\n" + name + "_G := " + row.assign + ";"});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 2;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(outcomes[i].messages.empty()) << rows[i].assign << "\n" << outcomes[i].messages[0];
    ASSERT_TRUE(outcomes[i].ran) << rows[i].assign << "\n" << outcomes[i].failure << "\n" << generated[i];
    for (const auto& cycle : outcomes[i].cycles) {
      EXPECT_NE(cycle[0], 0u) << rows[i].assign;
      EXPECT_EQ(cycle[1], 0u) << rows[i].assign << "\n" << generated[i];
      EXPECT_EQ(cycle[2], 0u) << rows[i].assign << "\n" << generated[i];
    }
  }
}

}  // namespace
