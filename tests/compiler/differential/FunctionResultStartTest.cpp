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

// Inside a FUNCTION its name is its result: a variable of any kind named like
// it, in any letter case, is refused as the build's check of the lists
// refuses it, before the body is compiled; the name elsewhere builds.
TEST_F(FunctionResultStart, AVariableNamedLikeItsFunctionIsRefused) {
  struct Row {
    std::uint8_t scope;
    const char* name;  // "" for a working variable of another name
  };
  const Row rows[] = {
      {0x10, "ACC"}, {0x10, "acc"}, {0x20, "Acc"}, {0x01, "aCC"}, {0x04, "ACC"}, {0x10, ""},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "P" + std::to_string(programs.size());
    const std::string function = name + "_ACC";
    const std::string variable = *row.name ? name + "_" + row.name : "other";
    Program p{name, {{"R", 4, false, 0, 0, {0}}, {"V", 4, false, 0, 0, {40}}},
              row.scope == 0x04 ? "r := " + function + "(in1 := 5, " + variable + " := v);"
              : row.scope == 0x01 ? "r := " + function + "(in1 := 5, " + variable + " := 1);"
                                  : "r := " + function + "(in1 := 5);"};
    p.functions.push_back({function, 4, {{"IN1", 0x01, "DINT"}, {variable, row.scope, "DINT"}},
                           function + " := 0; " + function + " := " + function + " + in1;"});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (!*rows[i].name) {
      ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].name;
      EXPECT_EQ(outcomes[i].cycles[0][0], 5u);
      continue;
    }
    ASSERT_FALSE(outcomes[i].messages.empty()) << rows[i].name;
    const std::string& m = outcomes[i].messages[0];
    EXPECT_EQ(m.rfind("38558@", 0), 0u) << m;
    EXPECT_NE(m.find("P" + std::to_string(i) + "_ACC (FUNCTION)"), std::string::npos) << m;
    EXPECT_NE(m.find("P" + std::to_string(i) + "_" + rows[i].name + "'"), std::string::npos) << m;
  }
}

}  // namespace
