// Library code as a project writes it: scaling, rounding and counting
// FUNCTIONs whose bodies mix typed values with integer and real literals,
// powers with a literal base and operators beside their functions, called
// from a program and compared with values worked out by hand.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace scaling_functions {
namespace {

using hostrun::Declared;
using hostrun::Function;
using hostrun::Program;

class ScalingFunctions : public hostrun::HostRunTest {};

std::uint64_t RealBits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
std::uint64_t LrealBits(double d) {
  std::uint64_t u = 0;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

constexpr std::uint8_t kIn = 0x01, kLocal = 0x10;

std::vector<Function> Library() {
  return {
      // An analog input's raw count to its engineering range.
      {"SCALE_R", 10,
       {{"X", kIn, "REAL"}, {"I_LO", kIn, "REAL"}, {"I_HI", kIn, "REAL"}, {"O_LO", kIn, "REAL"}, {"O_HI", kIn, "REAL"}},
       "IF I_HI = I_LO THEN SCALE_R := O_LO;\n"
       "ELSE SCALE_R := O_LO + (X - I_LO) * (O_HI - O_LO) / (I_HI - I_LO); END_IF;"},
      // A raw count as a percentage, in whole numbers: DINT products, an INT result.
      {"PERCENT", 3, {{"PART", kIn, "DINT"}, {"WHOLE", kIn, "DINT"}}, "PERCENT := part * 100 / whole;"},
      // Rounded to n decimals: 10 to the n-th as a real, the whole number
      // nearest the scaled value (a half away from zero, as a real stored
      // into an integer rounds).
      {"ROUND_R", 10, {{"X", kIn, "REAL"}, {"N", kIn, "INT"}, {"F", kLocal, "REAL"}, {"K", kLocal, "DINT"}},
       "f := 10 ** n;\nk := x * f;\nROUND_R := k / f;"},
      {"ROUND_E", 10, {{"X", kIn, "REAL"}, {"N", kIn, "INT"}, {"F", kLocal, "REAL"}, {"K", kLocal, "DINT"}},
       "f := EXPT(10, n);\nk := MUL(x, f);\nROUND_E := DIV(k, f);"},
      // A line through a point: a * x + b.
      {"F_LIN", 11, {{"X", kIn, "LREAL"}, {"A", kIn, "LREAL"}, {"B", kIn, "LREAL"}}, "F_LIN := a * x + b;"},
      // Halves rounded away from zero, by the operator and by its function.
      {"HALF_OP", 3, {{"X", kIn, "INT"}}, "HALF_OP := x * 0.5;"},
      {"HALF_FN", 3, {{"X", kIn, "INT"}}, "HALF_FN := MUL(x, 0.5);"},
      // A constant power of a real literal into a whole result.
      {"AREA_OP", 3, {}, "AREA_OP := 2.5 ** 2 * 4;"},
      {"AREA_FN", 3, {}, "AREA_FN := EXPT(2.5, 2) * 4;"},
      {"SQUARE_FN", 3, {}, "SQUARE_FN := EXPT(2.5, 2);"},
      {"CUBE", 4, {{"X", kIn, "DINT"}}, "CUBE := x ** 3;"},
      // The set bits of a double word, by halving it.
      {"BIT_COUNT", 3, {{"X", kIn, "DWORD"}, {"V", kLocal, "DWORD"}},
       "v := x;\nWHILE v <> 0 DO\n  IF (v AND 1) = 1 THEN BIT_COUNT := BIT_COUNT + 1; END_IF;\n"
       "  v := v / 2;\nEND_WHILE;"},
      // A reading held inside its range whatever the literals' types.
      {"CLAMP_R", 10, {{"X", kIn, "REAL"}}, "CLAMP_R := LIMIT(0, x, 100.0);"},
  };
}

TEST_F(ScalingFunctions, LibraryFunctionsComputeTheValuesWorkedOutByHand) {
  struct Row {
    int type;
    const char* call;
    std::uint64_t expected;
  };
  const Row rows[] = {
      {10, "SCALE_R(13824.0, 0.0, 27648.0, 0.0, 100.0)", RealBits(50.0f)},
      {10, "SCALE_R(1.0, 4.0, 4.0, -1.5, 9.0)", RealBits(-1.5f)},
      {10, "SCALE_R(X := 6912.0, I_LO := 0.0, I_HI := 27648.0, O_LO := 4.0, O_HI := 20.0)", RealBits(8.0f)},
      {3, "PERCENT(13824, 27648)", 50},
      {3, "PERCENT(WHOLE := 3, PART := 2)", 66},
      {10, "ROUND_R(2.375, 2)", RealBits(238.0f / 100.0f)},
      {10, "ROUND_E(2.375, 2)", RealBits(238.0f / 100.0f)},
      {10, "ROUND_R(-0.75, 0)", RealBits(-1.0f)},
      {10, "ROUND_E(-0.25, 0)", RealBits(0.0f)},
      {11, "F_LIN(3.0, 0.5, -1.25)", LrealBits(0.25)},
      {3, "HALF_OP(5)", 3},
      {3, "HALF_FN(5)", 3},
      {3, "HALF_OP(-5)", static_cast<std::uint64_t>(-3)},
      {3, "HALF_FN(-5)", static_cast<std::uint64_t>(-3)},
      {3, "AREA_OP()", 25},
      {3, "AREA_FN()", 25},
      {3, "SQUARE_FN()", 6},
      // A quotient of literals given to a whole input, rounded there.
      {3, "PERCENT(DIV(7.5, 2), 1)", 400},
      {3, "PERCENT(7.5 / 2, 1)", 400},
      {4, "CUBE(1290)", 2146689000},
      {4, "CUBE(-1291)", static_cast<std::uint64_t>(static_cast<std::int64_t>(-2151685171LL + 4294967296LL))},
      {3, "BIT_COUNT(16#F0F0)", 8},
      {3, "BIT_COUNT(16#FFFFFFFF)", 32},
      {10, "CLAMP_R(250.5)", RealBits(100.0f)},
      {10, "CLAMP_R(-3.0)", RealBits(0.0f)},
  };
  Program program{"P0", {}, ""};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    program.vars.push_back({"R" + std::to_string(i), rows[i].type, false, 0, 0, {0}});
    program.body += "R" + std::to_string(i) + " := " + rows[i].call + ";\n";
  }
  program.functions = Library();
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run({program}, options);
  ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[0], generated[0]));
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(outcomes[0].cycles[0][i], rows[i].expected) << rows[i].call << "\n" << generated[0];
}

}  // namespace
}  // namespace scaling_functions
