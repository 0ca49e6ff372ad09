// FOR loops run on the host: a loop whose end lies at its type's limit ends
// after its passes without wrapping or overflowing (UBSan stops the run on a
// signed overflow), and the control variable holds what the generator
// promises after the loop.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;

class ForLoops : public hostrun::HostRunTest {};

TEST_F(ForLoops, EndWithinTheirPassesAtEveryLimit) {
  struct Row {
    int controlType;
    const char* loop;  // counts its passes in N; every body leaves by EXIT after 1,000 passes
    std::uint64_t passes;
    std::uint64_t after;  // the control variable after the loop
  };
  // S holds the variable step, 3; Z holds 0.
  const Row rows[] = {
      {6, "FOR v := 250 TO 255 DO", 6, 255},
      {3, "FOR v := 32760 TO 32767 DO", 8, 32767},
      {3, "FOR v := -32767 TO -32768 BY -1 DO", 2, static_cast<std::uint64_t>(-32768)},
      {2, "FOR v := 120 TO 127 BY s DO", 3, 126},
      {4, "FOR v := 2147483640 TO 2147483647 BY s DO", 3, 2147483646},
      {4, "FOR v := -2147483647 TO -2147483647 - 1 BY -s DO", 1, static_cast<std::uint64_t>(-2147483647)},
      {5, "FOR v := 9223372036854775806 TO 9223372036854775807 DO", 2, 9223372036854775807ULL},
      {9, "FOR v := 18446744073709551610 TO 18446744073709551615 BY 5 DO", 2, 18446744073709551615ULL},
      {8, "FOR v := 4294967290 TO e DO", 6, 4294967295ULL},
      {6, "FOR v := 0 TO 255 DO", 256, 255},
      {7, "FOR v := 65530 TO 65535 BY s + 0 DO", 2, 65533},
      // Clear of the limits: the plain loop, which ends one step past the end.
      {3, "FOR v := 1 TO 10 DO", 10, 11},
      {3, "FOR v := 10 TO 1 BY -3 DO", 4, static_cast<std::uint64_t>(-2)},
      {3, "FOR v := 5 TO 1 DO", 0, 5},
      {3, "FOR v := 1 TO 10 BY s DO", 4, 13},
      // A step of 0 is tested as a step down: no pass when the start lies
      // below the end, passes until EXIT otherwise.
      {3, "FOR v := 1 TO 10 BY z DO", 0, 1},
      {3, "FOR v := 10 TO 1 BY z DO", 1000, 10},
      {6, "FOR v := 250 TO 255 BY z DO", 0, 250},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    Program p;
    p.name = "P" + std::to_string(programs.size());
    p.vars = {{"V", row.controlType, false, 0, 0, {0}},
              {"N", 4, false, 0, 0, {0}},
              {"S", row.controlType, false, 0, 0, {3}},
              {"Z", row.controlType, false, 0, 0, {0}},
              {"E", row.controlType, false, 0, 0, {4294967295ULL}}};
    p.body = std::string(row.loop) + " N := N + 1; IF N >= 1000 THEN EXIT; END_IF; CONTINUE; END_FOR;";
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  // Without -fwrapv: a step that overflows a signed type stops the run.
  options.cflags = "-O1 -fsanitize=undefined -fno-sanitize-recover=all";
  options.programSeconds = 10;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const auto& o = outcomes[i];
    ASSERT_TRUE(o.messages.empty()) << rows[i].loop << "\n" << o.messages[0];
    ASSERT_TRUE(o.ran) << rows[i].loop << "\n" << o.failure << "\n" << generated[i];
    const std::uint64_t width = hostrun::BitWidth(rows[i].controlType);
    const std::uint64_t mask = width == 64 ? ~0ULL : (1ULL << width) - 1;
    EXPECT_EQ(o.cycles[0][1], rows[i].passes) << rows[i].loop << "\n" << generated[i];
    EXPECT_EQ(o.cycles[0][0] & mask, rows[i].after & mask) << rows[i].loop << "\n" << generated[i];
  }
}

// A step of the literal 0 can never end a loop: it is refused where it stands.
TEST_F(ForLoops, LiteralZeroStepIsRefused) {
  Program p{"P0", {{"V", 3, false, 0, 0, {0}}}, "FOR v := 1 TO 10 BY 0 DO END_FOR;"};
  const auto outcomes = Run({p});
  ASSERT_EQ(outcomes[0].messages.size(), 1u);
  EXPECT_EQ(outcomes[0].messages[0].rfind("38406@1:21", 0), 0u) << outcomes[0].messages[0];
}

}  // namespace
