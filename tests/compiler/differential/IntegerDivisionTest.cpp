// Integer division and MOD by 0 and of the smallest value by -1: the
// operators give what the library's DIV and MOD give (0 by 0, a quotient
// that wraps within its type), and the C neither traps nor relies on
// undefined behaviour on the way.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

class IntegerDivision : public hostrun::HostRunTest {};

TEST_F(IntegerDivision, ByZeroAndMinusOneFollowTheLibrarysRule) {
  struct Row {
    int type;
    const char* body;
    std::int64_t dividend, divisor, expected;
    int divisorType = 0;  // the dividend's type unless given
  };
  const std::int64_t minDint = -2147483647LL - 1, minLint = INT64_MIN;
  const Row rows[] = {
      {3, "r := x / y;", 1234, 0, 0},
      {3, "r := x MOD y;", 1234, 0, 0},
      {3, "r := x / y;", -32768, -1, -32768},
      {4, "r := x / y;", minDint, -1, minDint},
      {4, "r := x MOD y;", minDint, -1, 0},
      {5, "r := x / y;", minLint, -1, minLint},
      {5, "r := x MOD y;", minLint, 0, 0},
      {8, "r := x / y;", 4000000000LL, 0, 0},
      {9, "r := x MOD y;", 77, 0, 0},
      // Literal divisors: 0 and -1 take the same way, others stay C's own.
      {4, "r := x / 0 + y;", 99, 5, 5},
      {4, "r := x / -1;", minDint, 0, minDint},
      {4, "r := x MOD 0;", 99, 0, 0},
      {4, "r := x / 7 + x MOD 7;", -100, 0, -16},
      // A duration divided by an integer variable or a literal 0.
      {12, "r := x / y;", 5000, 0, 0, 4},
      {12, "r := x / y;", 5000, -1, -5000, 4},
      {12, "r := x / y;", 5000, 2, 2500, 7},
      {12, "r := x / 0;", 5000, 0, 0, 4},
      {12, "r := x / y;", minLint, -1, minLint, 5},
  };
  std::vector<hostrun::Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"R", row.type, false, 0, 0, {0}},
                         {"X", row.type, false, 0, 0, {static_cast<std::uint64_t>(row.dividend)}},
                         {"Y", row.divisorType ? row.divisorType : row.type, false, 0, 0,
                          {static_cast<std::uint64_t>(row.divisor)}}},
                        row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  // Without -fwrapv, and trapping on what C leaves undefined.
  options.cflags = "-O1 -fsanitize=undefined -fno-sanitize-recover=all";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(outcomes[i].messages.empty()) << rows[i].body << "\n" << outcomes[i].messages[0];
    ASSERT_TRUE(outcomes[i].ran) << rows[i].body << "\n" << outcomes[i].failure << "\n" << generated[i];
    EXPECT_EQ(static_cast<std::int64_t>(outcomes[i].cycles[0][0]), rows[i].expected)
        << rows[i].body << " with " << rows[i].dividend << ", " << rows[i].divisor << "\n" << generated[i];
  }
}

}  // namespace
