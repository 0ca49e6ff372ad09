// An integer result has its operation's type wherever it is read, not only
// where it is stored: a comparison, a division, MOD, CASE, a subscript and a
// wider target all see the value wrapped to that type, as a stored one is.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

class WrappedIntermediates : public hostrun::HostRunTest {};

TEST_F(WrappedIntermediates, EveryReaderSeesTheOperationsType) {
  struct Row {
    int type;  // of x and y
    const char* body;
    std::int64_t x, y;
    std::int64_t expected;  // r : DINT afterwards
  };
  const Row rows[] = {
      // The elapsed-tick idiom: now - last across the counter's wrap.
      {7, "IF x - y >= 100 THEN r := 1; END_IF;", 100, 65500, 1},
      {7, "r := x - y;", 100, 65500, 136},
      {3, "IF x + 1 > x THEN r := 1; ELSE r := 2; END_IF;", 32767, 0, 2},
      {3, "r := (x + x) / 2;", 32767, 0, -1},
      {3, "r := x * y MOD 1000;", 300, 300, 24464 % 1000},
      {7, "r := (x + 10) MOD 7;", 65530, 0, 4},
      {2, "r := -x;", -128, 0, -128},
      {2, "IF -x < 0 THEN r := 1; END_IF;", -128, 0, 1},
      {6, "CASE x + 1 OF 0: r := 1; ELSE r := 2; END_CASE;", 255, 0, 1},
      {6, "a[x + 2] := 9; r := a[1];", 255, 0, 9},
      // A bit string's sum cut back as well, under a bitwise operation too.
      {18, "IF ((x + y) AND 16#FFFF) = 0 THEN r := 1; END_IF;", 65535, 1, 1},
      {18, "r := (x + y) OR 0;", 65535, 1, 0},
      // INT operands, a DINT operand beside their sum: the sum wraps first.
      {3, "r := x + y + r;", 32767, 1, -32768},
      {3, "r := r + (x + y);", 32767, 1, -32768},
      // DINT arithmetic with a literal and a value at the ends of its range,
      // and UDINT with a literal beyond int's.
      {4, "IF -7 + x > 9 THEN r := 1; END_IF;", INT32_MIN, 0, 1},
      {4, "IF x - -2147483648 < 0 THEN r := 1; END_IF;", 1, 0, 1},
      {8, "IF (4294967295 - x) + 1 = 0 THEN r := 1; END_IF;", 0, 0, 1},
      // Based literals without a type are integers, not bit strings: their
      // difference is negative.
      {3, "IF - (8#15 - 2#101) > 12 THEN r := 1; ELSE r := 2; END_IF;", 0, 0, 2},
      {3, "r := 8#15 - 2#101 - 16#10;", 0, 0, -8},
      {3, "r := -(16#1 - 2#11) * x;", 3, 0, 6},
      {3, "IF -5 > 3 THEN r := 1; ELSE r := 2; END_IF;", 0, 0, 2},
      {3, "IF 100 + 100 > 150 THEN r := 1; ELSE r := 2; END_IF;", 0, 0, 1},
      {3, "IF (16#F0 OR 16#0F) = 255 THEN r := 1; ELSE r := 2; END_IF;", 0, 0, 1},
  };
  std::vector<hostrun::Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"R", 4, false, 0, 0, {0}},
                         {"X", row.type, false, 0, 0, {static_cast<std::uint64_t>(row.x)}},
                         {"Y", row.type, false, 0, 0, {static_cast<std::uint64_t>(row.y)}},
                         {"A", 3, true, 0, 3, {0, 0, 0, 0}}},
                        row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int64_t>(static_cast<std::int32_t>(outcomes[i].cycles[0][0])), rows[i].expected)
        << rows[i].body << " with " << rows[i].x << ", " << rows[i].y << "\n" << generated[i];
  }
}

}  // namespace
