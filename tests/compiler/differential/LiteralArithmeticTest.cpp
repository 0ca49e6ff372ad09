// Arithmetic of literals alone takes the type of its place, as IEC types it,
// also where C would compute the literals as int and overflow on the way.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

class LiteralArithmetic : public hostrun::HostRunTest {};

TEST_F(LiteralArithmetic, ComputesInThePlacesType) {
  struct Row {
    int type;
    const char* body;
    std::uint64_t expected;
  };
  const Row rows[] = {
      {8, "r := 600764179 * 6 / 9;", 400509452},
      {8, "r := 3 - 5 + 4;", 2},
      {5, "r := 2000000000 * 3;", 6000000000ULL},
      {5, "r := 2147483647 + 1 - r2;", 2147483648ULL},
      {9, "r := 4000000000 * 4000000000 / 16;", 1000000000000000000ULL},
      {4, "r := 70000 * 3 / 7;", 30000},
      // In a real's place, and as a duration's factor, the integers' value,
      // never int's: these the random programs found.
      {10, "r := 3000000 * 2147483647;", std::bit_cast<std::uint32_t>(6442450941000000.0f)},
      {10, "r := 2147483647 + 3000000 - r2;", std::bit_cast<std::uint32_t>(2150483647.0f)},
      {11, "r := (1000000000 - 46341) * 17;", std::bit_cast<std::uint64_t>(16999212203.0)},
      {11, "r := 7 / 2 * 2 + 2147483647 * 2;", std::bit_cast<std::uint64_t>(4294967300.0)},
      {12, "r := T#1ms * (1000 * 3000000);", 3000000000000ULL},
      {12, "r := (65536 * 65536 - 4294966296) * T#1s;", 1000000000ULL},
  };
  std::vector<hostrun::Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"R", row.type, false, 0, 0, {0}}, {"R2", row.type, false, 0, 0, {0}}},
                        row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  // Without -fwrapv: a signed overflow on the way stops the run.
  options.cflags = "-O1 -fsanitize=undefined -fno-sanitize-recover=all";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(outcomes[i].cycles[0][0], rows[i].expected) << rows[i].body << "\n" << generated[i];
  }
}

// A duration's fraction of a millisecond is microseconds of the TIME, not cut.
TEST_F(LiteralArithmetic, DurationsKeepTheirMicroseconds) {
  struct Row {
    const char* body;
    std::int64_t expected;
  };
  const Row rows[] = {
      {"r := T#1.5ms;", 1500}, {"r := T#2.0005s - t#0.25MS;", 2000250}, {"r := T#-1.5ms;", -1500},
      {"r := T#1ms500us + T#0.001ms;", 1501}, {"r := TIME#1.25ms * 2;", 2500},
  };
  std::vector<hostrun::Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()), {{"R", 12, false, 0, 0, {0}}}, row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int64_t>(outcomes[i].cycles[0][0]), rows[i].expected) << rows[i].body;
  }
}

// BOOL#1 and BOOL#0 are TRUE and FALSE wherever a BOOL literal may stand.
TEST_F(LiteralArithmetic, BooleanDigitsAreTrueAndFalse) {
  struct Row {
    const char* body;
    bool expected;
  };
  const Row rows[] = {
      {"r := BOOL#1;", true},
      {"r := bool#0;", false},
      {"r := BOOL#1 AND NOT BOOL#0;", true},
      {"IF x = BOOL#0 THEN r := TRUE; END_IF;", true},
      {"r := BOOL#TRUE XOR BOOL#1;", false},
  };
  std::vector<hostrun::Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()), {{"R", 1, false, 0, 0, {0}}, {"X", 1, false, 0, 0, {0}}},
                        row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(outcomes[i].cycles[0][0], rows[i].expected ? 1u : 0u) << rows[i].body;
  }
}

}  // namespace
