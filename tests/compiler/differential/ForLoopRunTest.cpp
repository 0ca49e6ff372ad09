// FOR loops run on the host: a loop whose end lies at its type's limit ends
// after its passes without wrapping or overflowing (UBSan stops the run on a
// signed overflow), and the control variable holds what the generator
// promises after the loop. A start, end or step of a type of its own
// must widen to the control variable's type.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

struct WholeType {
  const char* name;
  int code;
  int bits;
  int kind;  // 0 signed, 1 unsigned, 2 bit string
};

constexpr WholeType kWhole[] = {
    {"SINT", 2, 8, 0},  {"INT", 3, 16, 0},   {"DINT", 4, 32, 0},   {"LINT", 5, 64, 0},
    {"USINT", 6, 8, 1}, {"UINT", 7, 16, 1},  {"UDINT", 8, 32, 1},  {"ULINT", 9, 64, 1},
    {"BYTE", 17, 8, 2}, {"WORD", 18, 16, 2}, {"DWORD", 19, 32, 2}, {"LWORD", 20, 64, 2},
};

// Whether `part` widens implicitly to `control`: within the signed or the
// unsigned integers, or an unsigned one to a wider signed one; a bit string
// is no integer's count, a BYTE no INT's as little as a UINT's.
bool Widens(const WholeType& part, const WholeType& control) {
  if (part.code == control.code) return true;
  if (control.kind == 2 || part.kind == 2) return false;
  if (part.kind == control.kind) return control.bits > part.bits;
  return part.kind != 0 && control.kind == 0 && control.bits > part.bits;
}

// Each integer control variable with a start, an end or a step of each
// whole-number type: a loop from 1 to 5 by 2, the one part a variable of
// that type. Where the part's type widens to the control variable's the
// loop runs its three passes (and leaves the variable at 7); else it is
// refused naming the part and both types. One program holds every loop of
// a control variable and a part that runs, another each that is refused.
TEST_F(ForLoops, EveryPartOfEveryTypeWidensToTheControlVariableOrIsRefused) {
  struct Loop {
    const WholeType* control;
    const char* part;
    std::vector<const WholeType*> types;
  };
  std::vector<Program> programs;
  std::vector<Loop> loops;
  std::vector<bool> refused;
  const char* const parts[] = {":=", "TO", "BY"};
  for (const WholeType& control : kWhole) {
    if (control.kind == 2) continue;
    for (int part = 0; part < 3; ++part)
      for (bool widening : {true, false}) {
        Program p;
        p.name = "P" + std::to_string(programs.size());
        p.vars.push_back({"V", control.code, false, 0, 0, {0}});
        Loop loop{&control, parts[part], {}};
        for (const WholeType& t : kWhole) {
          if (Widens(t, control) != widening) continue;
          const std::string n = std::to_string(loop.types.size());
          const std::uint64_t value = part == 0 ? 1 : part == 1 ? 5 : 2;
          p.vars.push_back({"X" + n, t.code, false, 0, 0, {value}});
          p.vars.push_back({"N" + n, 4, false, 0, 0, {0}});
          p.vars.push_back({"A" + n, control.code, false, 0, 0, {0}});
          const std::string x = "x" + n;
          p.body += std::string("FOR v := ") + (part == 0 ? x : "1") + " TO " + (part == 1 ? x : "5") + " BY " +
                    (part == 2 ? x : "2") + " DO n" + n + " := n" + n + " + 1; END_FOR; a" + n + " := v;\n";
          loop.types.push_back(&t);
        }
        if (loop.types.empty()) continue;
        programs.push_back(std::move(p));
        loops.push_back(std::move(loop));
        refused.push_back(!widening);
      }
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const Loop& loop = loops[k];
    const std::string what = std::string(loop.control->name) + " with '" + loop.part + "'";
    if (refused[k]) {
      // One message per loop, each on its own line, naming the part and both types.
      ASSERT_EQ(outcomes[k].messages.size(), loop.types.size()) << what;
      for (std::size_t i = 0; i < loop.types.size(); ++i) {
        const std::string& m = outcomes[k].messages[i];
        EXPECT_EQ(m.rfind("38546@" + std::to_string(i + 1) + ":", 0), 0u) << what << ": " << m;
        EXPECT_NE(m.find(std::string("after '") + loop.part + "' is of type '" + loop.types[i]->name +
                         "', which does not convert implicitly to '" + loop.control->name + "'"),
                  std::string::npos)
            << what << ": " << m;
      }
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[k], generated[k])) << what;
    EXPECT_TRUE(outcomes[k].warnings.empty()) << what << ": " << outcomes[k].warnings[0];
    for (std::size_t i = 0; i < loop.types.size(); ++i) {
      EXPECT_EQ(outcomes[k].cycles[0][2 + 3 * i], 3u) << what << " of " << loop.types[i]->name << "\n" << generated[k];
      EXPECT_EQ(outcomes[k].cycles[0][3 + 3 * i], 7u) << what << " of " << loop.types[i]->name;
    }
  }
}

// Loops as a library writes them. u = 5 (UINT), sm = -1 (SINT), cnt = 0 and
// one = 1 (UDINT), len = 40000 (DINT); `n` counts the passes.
TEST_F(ForLoops, CountsAndStepsOfTheirOwnTypes) {
  struct Row {
    const char* body;
    std::int64_t n;
    const char* message = "";  // the start of its one error, or with `warned` of its one warning
    bool warned = false;
  };
  const Row rows[] = {
      // A list's length read as a DINT: every entry, not the INT's 32767.
      {"FOR k := 0 TO len - 1 DO n := n + 1; END_FOR;", 40000},
      {"FOR i := 0 TO len - 1 DO n := n + 1; END_FOR;", 0,
       "38546@1:15 The FOR's value after 'TO' is of type 'DINT', which does not convert implicitly to 'INT'"},
      // Counting down an unsigned variable: the step must be of a signed type
      // that holds it, which none does, as a literal -1 is no UINT.
      {"FOR u := 5 TO 0 BY sm DO n := n + 1; END_FOR;", 0, "38546@1:20 The FOR's value after 'BY' is of type 'SINT'"},
      {"FOR u := 5 TO 0 BY -1 DO n := n + 1; END_FOR;", 0, "38471@1:20 The literal '-1' is no value of type 'UINT'."},
      {"FOR k := u TO 0 BY sm DO n := n + 1; END_FOR;", 6},
      // An unsigned count less one wraps where the list is empty: said at the build.
      {"FOR l := 0 TO one - 1 DO n := n + 1; END_FOR;", 1,
       "38547@1:15 The FOR's end 'one - 1' is computed in the unsigned type 'UDINT'", true},
      {"FOR l := 0 TO cnt DO n := n + 1; END_FOR;", 1},
  };
  std::vector<Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"N", 4, false, 0, 0, {0}},
                         {"K", 4, false, 0, 0, {0}},
                         {"I", 3, false, 0, 0, {0}},
                         {"L", 5, false, 0, 0, {0}},
                         {"U", 7, false, 0, 0, {5}},
                         {"SM", 2, false, 0, 0, {static_cast<std::uint64_t>(-1)}},
                         {"CNT", 8, false, 0, 0, {0}},
                         {"ONE", 8, false, 0, 0, {1}},
                         {"LEN", 4, false, 0, 0, {40000}}},
                        row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Row& row = rows[i];
    if (*row.message && !row.warned) {
      ASSERT_EQ(outcomes[i].messages.size(), 1u) << row.body;
      EXPECT_EQ(outcomes[i].messages[0].rfind(row.message, 0), 0u) << row.body << ": " << outcomes[i].messages[0];
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << row.body;
    if (row.warned) {
      ASSERT_EQ(outcomes[i].warnings.size(), 1u) << row.body;
      EXPECT_EQ(outcomes[i].warnings[0].rfind(row.message, 0), 0u) << row.body << ": " << outcomes[i].warnings[0];
    } else {
      EXPECT_TRUE(outcomes[i].warnings.empty()) << row.body << ": " << outcomes[i].warnings[0];
    }
    EXPECT_EQ(static_cast<std::int64_t>(static_cast<std::int32_t>(outcomes[i].cycles[0][0])), row.n)
        << row.body << "\n" << generated[i];
  }
}

}  // namespace
