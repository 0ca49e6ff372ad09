// A variable starts at the value its declaration gives, in every form IEC
// writes one: a list for a variable of a named array type (the elements not
// listed at the type's start value), and typed literals in any base.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;
using hostrun::Variable;

class DeclaredStartValue : public hostrun::HostRunTest {};

// Read as the init function leaves it: the driver sets none of these.
Variable Declared(const char* name, int type, const char* initial, const char* userType = "", int elements = 0) {
  Variable v{name, type, elements > 0 && !*userType, 0, elements - 1, {0}};
  v.declaredInitial = initial;
  v.userType = userType;
  for (int i = 0; i < elements; ++i) v.leaves.push_back({"[" + std::to_string(i) + "]", 3, 0, false});
  if (elements == 0) v.leaves.push_back({"", type, 0, false});
  return v;
}

TEST_F(DeclaredStartValue, NamedArrayListsAndTypedLiterals) {
  Program p{"P0",
            {Declared("AN", 0, "[4, 5, 6]", "P0_A3", 3),
             Declared("PART", 0, "[7]", "P0_A3", 3),
             Declared("ALL", 0, "9", "P0_A3", 3),
             Declared("REP", 0, "[2(8)]", "P0_A3", 3),
             Declared("X", 3, "INT#16#7FFF"),
             Declared("W", 18, "WORD#16#FF"),
             Declared("Y", 4, "DINT#-5"),
             Declared("BITS", 6, "USINT#2#1010"),
             Declared("OCT", 8, "UDINT#8#777"),
             Declared("AR", 3, "[INT#1, 16#2, INT#2#11]", "", 3),
             {"S", 0, false, 0, 0, {}, "P0_REC", {{".M", 3, 0, false}}},
             {"F", 4}},
            "f := P0_F(n := 1);"};
  hostrun::DataType a3{"P0_A3"};
  a3.arrayType = "INT";
  a3.arrayDimension = "[0..2]";
  p.types.push_back(a3);
  p.types.push_back({"P0_REC", false, {}, {{"M", 0x10, "INT", "", "INT#16#10"}}});
  p.functions.push_back({"P0_F", 4, {{"N", 0x01, "INT"}, {"K", 0x10, "DINT", "", "DINT#16#100"}}, "P0_F := k + n;"});
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run({p}, options);
  const auto& o = outcomes[0];
  ASSERT_TRUE(o.messages.empty()) << o.messages[0];
  ASSERT_TRUE(o.ran) << o.failure << "\n" << generated[0];
  const std::vector<std::uint64_t> expected = {
      4, 5, 6, 7, 0, 0, 9, 9, 9, 8, 8, 0,  // AN, PART, ALL, REP
      0x7FFF, 0xFF, static_cast<std::uint64_t>(-5), 10, 0777, 1, 2, 3,  // X, W, Y, BITS, OCT, AR
      0x10,  // S.M
      0x101,  // F
  };
  ASSERT_EQ(o.cycles[0].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(o.cycles[0][i], expected[i]) << "value " << i;
}

}  // namespace
