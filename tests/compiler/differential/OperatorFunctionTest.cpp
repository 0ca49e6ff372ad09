// An operator and the standard function that computes it (** and EXPT, MOD,
// + and ADD...) are one operation: for every pair of operand types either
// both are refused or both give the same value. A whole number's power is
// computed in the base's type and wraps there; a real base's power is of the
// base's type whatever the exponent's. A generic call whose inputs share no
// implicit type is refused naming the function, the input and both types.
#include "DeviceRun.h"
#include "DirectTypeSupport.h"
#include "HostRun.h"

#include "compiler/iec/FunctionForms.h"
#include "compiler/iec/IECDataDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hostrun::Program;
using hostrun::Variable;

class OperatorFunction : public hostrun::HostRunTest {
 protected:
  hostrun::RunOptions Options() {
    hostrun::RunOptions options;
    options.cycles = 1;
    options.addItems = hostrun::AddSelection;
    return options;
  }
};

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

// The line of each message, "id@line:col text".
int MessageLine(const std::string& message) {
  const std::size_t at = message.find('@');
  return at == std::string::npos ? 0 : std::atoi(message.c_str() + at + 1);
}

TEST_F(OperatorFunction, AWholePowerIsTheBasesTypeAndWrapsThere) {
  struct Row {
    int type, xType, yType;  // of R, X and Y
    const char* body;        // assigns R
    std::uint64_t x, y, expected;
  };
  const auto v = [](std::int64_t n) { return static_cast<std::uint64_t>(n); };
  const Row rows[] = {
      {3, 3, 3, "r := (x ** y) / 2 * 2;", 3, 2, 8},
      {1, 3, 3, "r := (x ** y) / 2 = 4;", 3, 2, 1},
      {3, 3, 3, "r := EXPT(x, y) / 2 * 2;", 3, 2, 8},
      {4, 4, 4, "r := x ** y;", 100000, 2, 1410065408},
      {4, 4, 4, "r := EXPT(x, y);", 100000, 2, 1410065408},
      {2, 2, 2, "r := x ** 3;", v(-7), 0, v(-87)},
      {3, 3, 3, "r := x ** y;", 2, v(-1), 0},
      {3, 3, 3, "r := x ** y;", v(-1), v(-3), v(-1)},
      {3, 3, 3, "r := EXPT(x, y);", 0, v(-2), 0},
      {5, 5, 5, "r := x ** y;", 3, 40, v(-6289078614652622815LL)},
      {9, 9, 9, "r := x ** y;", 3, 40, 12157665459056928801ull},
      {17, 17, 17, "r := x ** y;", 0x81, 2, 1},
      {7, 7, 7, "r := (x ** y) MOD 5;", 3, 4, 1},
      {3, 3, 3, "CASE x ** 2 OF 9: r := 1; ELSE r := 2; END_CASE;", 3, 0, 1},
      // The exponent keeps its own type: a DINT exponent of an INT base.
      {3, 3, 4, "r := x ** y;", 2, 14, 16384},
      {3, 3, 4, "r := x ** (y + 1);", 2, 15, 0},
      // A literal base takes its place's type whatever the exponent's (the
      // widest signed integer without one), as literals alone do.
      {4, 3, 3, "r := 2 ** y;", 0, 15, 32768},
      {10, 3, 3, "r := 10 ** y;", 0, 5, RealBits(100000.0f)},
      {10, 3, 3, "r := EXPT(10, y);", 0, 5, RealBits(100000.0f)},
      {1, 3, 3, "r := 2 ** y > 1000;", 0, 15, 1},
      {1, 3, 3, "r := EXPT(2, y) > 1000;", 0, 15, 1},
      {3, 3, 3, "CASE 2 ** y OF 32768: r := 1; ELSE r := 2; END_CASE;", 0, 15, 1},
      {4, 4, 4, "r := 2 ** 20;", 0, 0, 1048576},
      {4, 4, 4, "r := EXPT(2, 20);", 0, 0, 1048576},
      // A real base's power is its own type's, a REAL's rounded to a REAL.
      {10, 10, 4, "r := x ** y;", RealBits(1.1f), 3, RealBits(static_cast<float>(1.1f * 1.1f * 1.1f))},
      {10, 10, 4, "r := EXPT(x, y);", RealBits(1.1f), 3, RealBits(static_cast<float>(1.1f * 1.1f * 1.1f))},
      // A real to a whole power is the exact power rounded once.
      {11, 11, 4, "r := x ** y;", LrealBits(0.1), 127, 0x2591544581b7dee4ull},
      {11, 11, 4, "r := EXPT(x, y);", LrealBits(1.0000001), 100000, 0x3ff0292a5d0cd567ull},
      {11, 11, 4, "r := x ** y;", LrealBits(0.7), v(-300), 0x4994b4a4c8851991ull},
      // A 64-bit whole exponent keeps its parity past 2^53, where the LREAL
      // nearest an odd one is even; an LREAL exponent there is even.
      {11, 11, 5, "r := x ** y;", LrealBits(-1.0), v(9007199254740993LL), LrealBits(-1.0)},
      {11, 11, 5, "r := EXPT(x, y);", LrealBits(-1.0), v(9007199254740993LL), LrealBits(-1.0)},
      {11, 11, 5, "r := x ** y;", LrealBits(-0.5), v(9007199254740993LL), LrealBits(-0.0)},
      {11, 11, 5, "r := EXPT(x, y);", LrealBits(-2.0), v(9007199254740993LL), LrealBits(-HUGE_VAL)},
      {11, 11, 5, "r := x ** y;", LrealBits(-0.5), v(-9007199254740993LL), LrealBits(-HUGE_VAL)},
      {11, 11, 5, "r := x ** y;", LrealBits(-1.0), v(9007199254740992LL), LrealBits(1.0)},
      {11, 11, 9, "r := x ** y;", LrealBits(-1.0), 9223372036854775809ull, LrealBits(-1.0)},
      {11, 11, 9, "r := EXPT(x, y);", LrealBits(-1.0), 9223372036854775809ull, LrealBits(-1.0)},
      {10, 10, 5, "r := x ** y;", RealBits(-1.0f), v(9007199254740993LL), RealBits(-1.0f)},
      {10, 10, 5, "r := EXPT(x, y);", RealBits(-1.0f), v(9007199254740993LL), RealBits(-1.0f)},
      {11, 11, 4, "r := x ** 9007199254740993;", LrealBits(-1.0), 0, LrealBits(-1.0)},
      {11, 11, 11, "r := x ** y;", LrealBits(-1.0), LrealBits(9007199254740993.0), LrealBits(1.0)},
      // A whole base under a real exponent widens to the real.
      {11, 4, 4, "r := x ** 0.5;", 16, 0, LrealBits(4.0)},
      {11, 4, 4, "r := EXPT(x, 0.5);", 16, 0, LrealBits(4.0)},
  };
  std::vector<Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"R", row.type, false, 0, 0, {0}},
                         {"X", row.xType, false, 0, 0, {row.x}},
                         {"Y", row.yType, false, 0, 0, {row.y}}},
                        row.body});
  const auto outcomes = Run(programs, Options());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(outcomes[i].cycles[0][0], rows[i].expected) << rows[i].body << "\n" << generated[i];
  }
}

// A subscript that is a power of literals is known at the build, and checked there.
TEST_F(OperatorFunction, ALiteralPowerSubscriptIsCheckedAtTheBuild) {
  const auto outcomes =
      Run({{"P0", {{"R", 4, false, 0, 0, {0}}, {"A", 4, true, 0, 5, {0, 0, 0, 0, 0, 0}}}, "a[2 ** 3] := 1; r := 1;"},
           {"P1", {{"R", 4, false, 0, 0, {0}}, {"A", 4, true, 0, 9, std::vector<std::uint64_t>(10, 0)}},
            "a[2 ** 3] := 7; r := a[8];"}},
          Options());
  ASSERT_FALSE(outcomes[0].messages.empty()) << generated[0];
  ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[1], generated[1]));
  EXPECT_EQ(outcomes[1].cycles[0][0], 7u);
}

// The numeric types beside each other: one variable of each, of a value that
// leaves most operations inside every type.
struct Typed {
  const char* name;
  int code;
  std::uint64_t value;
};
const Typed kNumeric[] = {
    {"SINT", 2, static_cast<std::uint64_t>(-7)}, {"INT", 3, 300}, {"DINT", 4, 100000},
    {"LINT", 5, static_cast<std::uint64_t>(-5)}, {"USINT", 6, 200}, {"UINT", 7, 3},
    {"UDINT", 8, 7}, {"ULINT", 9, 3}, {"BYTE", 17, 0x81}, {"WORD", 18, 3},
    {"DWORD", 19, 5}, {"LWORD", 20, 2}, {"REAL", 10, RealBits(1.5f)}, {"LREAL", 11, LrealBits(-2.5)},
};

struct Operation {
  const char* op;
  const char* function;
};

// Each operation of `operations`, over every pair of numeric types, against
// its function: both refused or both computing the same value, and at least
// `leastPairs` pairs computing. In two halves, each well within its time on a
// loaded machine.
class OperatorFunctionPairs : public OperatorFunction {
 protected:
  void CheckPairs(const std::vector<Operation>& operations, int leastPairs);
};

TEST_F(OperatorFunctionPairs, EveryArithmeticOperatorAndItsFunctionAgreeOnEveryPairOfTypes) {
  CheckPairs({{"+", "ADD"}, {"-", "SUB"}, {"*", "MUL"}, {"/", "DIV"}, {"MOD", "MOD"}, {"**", "EXPT"}}, 6 * 14 * 14 * 2);
}

TEST_F(OperatorFunctionPairs, EveryLogicalOperatorAndComparisonAndItsFunctionAgreeOnEveryPairOfTypes) {
  CheckPairs({{"AND", "AND"}, {"OR", "OR"}, {"XOR", "XOR"}, {"=", "EQ"}, {"<", "LT"}, {">", "GT"}, {"<=", "LE"},
              {">=", "GE"}},
             // The comparisons of every pair of numbers, the bit-wise
             // operations of most pairs of integers and bit strings.
             5 * 14 * 14 + 3 * 12 * 12);
}

void OperatorFunctionPairs::CheckPairs(const std::vector<Operation>& operations, int leastPairs) {
  auto comparison = [](const Operation& operation) { return std::string(operation.function).size() == 2; };
  // Every variable, and literals beside them: a real one (the widest
  // real's, rounded into a whole place) and a whole one.
  std::vector<std::string> operands;
  for (const Typed& t : kNumeric) operands.push_back(std::string("V") + t.name);
  for (const char* literal : {"7.5", "3"}) operands.push_back(literal);
  // Each numeric place, and two that take no number.
  std::vector<int> destinations;
  for (const Typed& t : kNumeric) destinations.push_back(t.code);
  for (const int code : {1, 12}) destinations.push_back(code);
  // One program per operation, destination and left operand: each pair on
  // two lines, the operator's and the function's, each storing into its
  // own variable.
  struct Line {
    std::size_t program, var;
    std::string text;
  };
  std::vector<Program> programs;
  std::vector<std::vector<Line>> lines;
  for (const Operation& operation : operations) {
    for (const int destination : destinations) {
      // A comparison's BOOL goes into a BOOL alone.
      if (comparison(operation) && destination != 1) continue;
      for (const std::string& a : operands) {
        Program program{"P" + std::to_string(programs.size()), {}, ""};
        for (const Typed& t : kNumeric)
          program.vars.push_back({std::string("V") + t.name, t.code, false, 0, 0, {t.value}});
        std::vector<Line> written;
        for (const std::string& b : operands) {
          for (const bool function : {false, true}) {
            const std::string target = "R" + std::to_string(program.vars.size());
            program.vars.push_back({target, destination, false, 0, 0, {0}});
            written.push_back({programs.size(), program.vars.size() - 1,
                               target + " := " +
                                   (function ? std::string(operation.function) + "(" + a + ", " + b + ")"
                                             : a + " " + operation.op + " " + b) +
                                   ";"});
          }
        }
        programs.push_back(program);
        lines.push_back(written);
      }
    }
  }
  // The lines the compiler refuses, then the others run.
  auto bodies = [&](const std::vector<std::set<int>>& refused) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      programs[p].body.clear();
      for (std::size_t l = 0; l < lines[p].size(); ++l)
        programs[p].body += (refused[p].count(static_cast<int>(l) + 1) ? "(* refused *)" : lines[p][l].text) + "\n";
    }
  };
  // A build lists a bounded number of messages: the programs that said
  // some are built again without those lines, until none is left.
  std::vector<std::set<int>> refused(programs.size());
  std::map<std::pair<std::size_t, int>, std::string> said;
  std::vector<hostrun::Outcome> outcomes(programs.size());
  std::vector<std::string> texts(programs.size());
  std::vector<std::size_t> pending(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p) pending[p] = p;
  while (!pending.empty()) {
    bodies(refused);
    std::vector<Program> round;
    for (const std::size_t p : pending) round.push_back(programs[p]);
    const auto ran = Run(round, Options());
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const std::size_t p = pending[i];
      outcomes[p] = ran[i];
      texts[p] = generated[i];
      bool more = false;
      for (const std::string& message : ran[i].messages) {
        said.emplace(std::make_pair(p, MessageLine(message)), message);
        more = refused[p].insert(MessageLine(message)).second || more;
      }
      if (more) again.push_back(p);
    }
    pending = again;
  }
  int pairs = 0;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[p], texts[p])) << programs[p].body;
    for (std::size_t l = 0; l + 1 < lines[p].size(); l += 2) {
      const int line = static_cast<int>(l) + 1;
      const bool opRefused = refused[p].count(line) != 0, fnRefused = refused[p].count(line + 1) != 0;
      EXPECT_EQ(opRefused, fnRefused) << lines[p][l].text << " / " << lines[p][l + 1].text << ": "
                                      << said[{p, opRefused ? line : line + 1}];
      if (opRefused || fnRefused) continue;
      ++pairs;
      EXPECT_EQ(outcomes[p].cycles[0][lines[p][l].var], outcomes[p].cycles[0][lines[p][l + 1].var])
          << lines[p][l].text << " / " << lines[p][l + 1].text;
    }
  }
  // Most pairs of numbers compute, and compare.
  EXPECT_GT(pairs, leastPairs);
}

TEST_F(OperatorFunction, AGenericCallOfInputsThatShareNoTypeIsRefusedNamingBoth) {
  struct Row {
    const char* body;  // assigns R
    int rType;
    const char* refusedTypes;  // "" where the call computes
    std::uint64_t expected = 0;
    const char* message = nullptr;  // the refusal, where the operator's rule gives it
  };
  // b BOOL FALSE, i INT 300, ud UDINT 7, bt BYTE 16#80, r REAL 1.5, t TIME
  // 2 s, td TOD 10:00, dt1 DT, dd DATE, s STRING.
  const Row rows[] = {
      {"x := MAX(b, i);", 1, "BOOL INT"},
      {"x := OR(TRUE, bt);", 1, "BYTE BOOL"},
      {"x := OR(bt, b);", 17, "BOOL BYTE"},
      {"x := SEL(b, b, ud);", 1, "UDINT BOOL"},
      {"x := MAX(td, dt1);", 14, "DT TOD"},
      {"x := EQ(dt1, D#2024-01-01);", 1, "DATE DT"},
      {"x := MIN(i, t);", 3, "TIME INT"},
      {"x := LIMIT(i, r, s);", 10, "STRING REAL"},
      {"x := MUX(1, dd, td);", 13, "TOD DATE"},
      {"x := GT(t, td);", 1, "TOD TIME"},
      {"x := SEL(b, -LINT#-2, b);", 5, "LINT BOOL"},
      // Whatever type the first input gives, the place says nothing of it.
      {"x := MAX(i, b);", 1, "BOOL INT"},
      {"x := SEL(b, -LINT#2, b);", 1, "LINT BOOL"},
      {"x := MUX(1, -LINT#2, b);", 1, "LINT BOOL"},
      {"x := OR(-LWORD#2, b);", 1, "LWORD BOOL"},
      {"x := SEL(b, i, T#1s);", 12, "INT TIME"},
      // An operator's function is its operator: where its place takes none
      // of its values, it is refused as the operator is.
      {"x := EXPT(2.5, i);", 1, "", 0, "38471@1:11 The literal '2.5' is no value of type 'BOOL'."},
      {"x := ADD(5, 2);", 12, "", 0, "38487@1:6 The constant expression 'ADD(5, 2)' gives 7, which is no value of type 'TIME'."},
      {"x := ADD(bt, r);", 10, "", RealBits(129.5f)},
      {"x := MAX(i, ud);", 5, "", 300},
      {"x := MAX(bt, ud);", 19, "", 128},
      {"x := MUL(i, r);", 10, "", RealBits(450.0f)},
      {"x := MAX(i, r);", 10, "", RealBits(300.0f)},
      {"x := ADD(td, t);", 14, "", 36002000000ull},
      {"x := MUL(t, i);", 12, "", 600000000ull},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    Program program{"P" + std::to_string(programs.size()),
                    {{"X", row.rType, false, 0, 0, {0}},
                     {"B", 1, false, 0, 0, {0}},
                     {"I", 3, false, 0, 0, {300}},
                     {"UD", 8, false, 0, 0, {7}},
                     {"BT", 17, false, 0, 0, {0x80}},
                     {"R", 10, false, 0, 0, {RealBits(1.5f)}},
                     {"T", 12, false, 0, 0, {2000000}},
                     {"TD", 14, false, 0, 0, {36000000000ull}},
                     {"DT1", 15, false, 0, 0, {0}},
                     {"DD", 13, false, 0, 0, {0}},
                     {"S", 16, false, 0, 0, {}}},
                    row.body};
    programs.push_back(program);
  }
  const auto outcomes = Run(programs, Options());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Row& row = rows[i];
    if (row.message) {
      ASSERT_FALSE(outcomes[i].messages.empty()) << row.body << "\n" << generated[i];
      EXPECT_EQ(outcomes[i].messages[0], row.message) << row.body;
      continue;
    }
    if (*row.refusedTypes == 0) {
      ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << row.body;
      EXPECT_EQ(outcomes[i].cycles[0][0], row.expected) << row.body << "\n" << generated[i];
      continue;
    }
    ASSERT_FALSE(outcomes[i].messages.empty()) << row.body << "\n" << generated[i];
    const std::string& message = outcomes[i].messages[0];
    const std::string types = row.refusedTypes;
    const std::string first = types.substr(0, types.find(' ')), second = types.substr(types.find(' ') + 1);
    // 42010 where a number meets a duration or date, 42000 where the
    // inputs agree on a type the place does not take.
    EXPECT_TRUE(message.rfind("41000@", 0) == 0 || message.rfind("42010@", 0) == 0 ||
                message.rfind("42000@", 0) == 0)
        << row.body << ": " << message;
    const std::string body = row.body, function = body.substr(5, body.find('(') - 5);
    EXPECT_NE(message.find("'" + function + "'"), std::string::npos) << row.body << ": " << message;
    for (const std::string& other : outcomes[i].messages)
      EXPECT_NE(other.rfind("38433@", 0), 0u) << row.body << ": " << other;
    EXPECT_NE(message.find("'" + first + "'"), std::string::npos) << row.body << ": " << message;
    EXPECT_NE(message.find("'" + second + "'"), std::string::npos) << row.body << ": " << message;
  }
}

// A typed CASE label is a value of the selector's type or refused as an
// untyped one is; the logical operators and their functions take bit
// strings and BOOL alone, an unsigned integer beside a bit string as little
// as a signed one, said with the class they take; a BOOL, however written,
// meets no other type in any
// operator; a call of no known POU says so.
TEST_F(OperatorFunction, TypedLabelsAndLogicalOperandsFollowOneRule) {
  struct Row {
    const char* body;
    int refusal;  // 0: it runs
    const char* said = "";  // what its text says
  };
  const Row rows[] = {
      {"CASE i OF DINT#70000: r := 1; END_CASE;", 38471},
      {"CASE ui OF SINT#-1: r := 1; END_CASE;", 38471},
      {"CASE bt OF SINT#-1: r := 1; END_CASE;", 38471},
      {"CASE i OF 1, DINT#700: r := 1; END_CASE;", 0},
      {"w := us OR w;", 42001, "'USINT'"},
      {"w := w AND us;", 42001, "'USINT'"},
      {"w := i XOR bt;", 42001, "'INT'"},
      {"w := i AND 16#FF;", 42001, "Operator 'AND' takes bit strings (ANY_BIT) or BOOL, not 'INT'"},
      {"w := NOT i;", 42001, "'INT'"},
      {"w := 16#F & (i + 1);", 42001, "Operator '&' takes bit strings (ANY_BIT) or BOOL, not 'INT'"},
      {"w := OR(us, w);", 42001, "Operator 'OR' takes bit strings (ANY_BIT) or BOOL, not 'USINT'"},
      {"w := w OR bt & 16#F;", 0},
      {"w := AND(w, 2.5);", 42001, "Operator 'AND' takes bit strings (ANY_BIT) or BOOL, not 'LREAL'"},
      {"r := i + TRUE;", 38473},
      {"r := i ** FALSE;", 38473},
      {"r := 2 ** (i > 0);", 38494},
      {"IF 1 ** i THEN r := 1; END_IF;", 38494},
      {"w := w AND MUX(1, 16#1, 16#0, i > 0);", 38473},
      {"IF w >= MAX(16#0, i > 0) THEN r := 1; END_IF;", 38473},
      {"IF (i > 0) = TRUE AND SEL(ui > 1, FALSE, TRUE) OR (bt AND 1) = 1 THEN r := SEL(i > 0, 1, 2) + 1; END_IF;", 0},
      // Literals with a real among them are a real wherever they stand,
      // as a selector and as a condition, by the operator and by its
      // function; and no real has an integers' remainder.
      {"CASE 7.5 / 2 OF 2: r := 1; END_CASE;", 38493},
      {"CASE DIV(7.5, 2) OF 2: r := 1; END_CASE;", 38493},
      {"IF EXPT(2.5, i) THEN r := 1; END_IF;", 38471, "'2.5'"},
      {"WHILE DIV(7.5, 2) DO r := 1; END_WHILE;", 38487, "'DIV(7.5, 2)'"},
      {"WHILE MOD(7.5, 2) DO r := 1; END_WHILE;", 38494, "'MOD'"},
      {"r := 7.5 MOD 2;", 38494, "'MOD'"},
      {"IF MAX(1, 2) THEN r := 1; END_IF;", 38471},
      // A call of a name that names nothing names an unknown function.
      {"r := FOO(1) + FOO(2);", 41001},
  };
  std::vector<Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"R", 4, false, 0, 0, {0}},
                         {"I", 3, false, 0, 0, {700}},
                         {"UI", 7, false, 0, 0, {3}},
                         {"US", 6, false, 0, 0, {3}},
                         {"BT", 17, false, 0, 0, {0x81}},
                         {"W", 18, false, 0, 0, {0x100}}},
                        row.body});
  const auto outcomes = Run(programs, Options());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (rows[i].refusal == 0) {
      EXPECT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
      continue;
    }
    ASSERT_FALSE(outcomes[i].messages.empty()) << rows[i].body << "\n" << generated[i];
    EXPECT_EQ(outcomes[i].messages[0].rfind(std::to_string(rows[i].refusal) + "@", 0), 0u)
        << rows[i].body << ": " << outcomes[i].messages[0];
    EXPECT_NE(outcomes[i].messages[0].find(rows[i].said), std::string::npos)
        << rows[i].body << ": " << outcomes[i].messages[0];
  }
}

}  // namespace

// ---- every function that is an operator, given constants, on the device

namespace {

using hostrun::Function;

// The constants a function form is given, and the types of the places its
// value goes to.
struct FormRow {
  std::vector<std::string> inputs;
  std::vector<std::string> places;
};

// Drawn from the form's operator and the types its function declares; a
// form without rows here fails the test.
std::vector<FormRow> RowsOf(const FunctionForm& form) {
  const std::string name(form.name), op(form.operatorText);
  const bool chain = form.shape == FormShape::Chain || form.shape == FormShape::Comparison;
  std::vector<FormRow> rows;
  const std::vector<std::string> numbers = {"INT", "REAL", "USINT"};
  if (name.find('_') != std::string::npos) {
    if (name == "MUL_TIME" || name == "DIV_TIME")
      return {{{"T#1ms", "9223372036854776"}, {"TIME"}}, {{"T#1s", "2.5"}, {"TIME"}}, {{"T#106751991d", "2.0"}, {"TIME"}},
              {{"T#1d", "0.5"}, {"TIME"}},           {{"T#1s", "0"}, {"TIME"}},   {{"T#1d", "1.0E10"}, {"TIME"}}};
    if (name == "ADD_TIME" || name == "SUB_TIME")
      return {{{"T#9223372036854775807us", "T#1us"}, {"TIME"}}, {{"T#1s", "T#2s"}, {"TIME"}},
              {{"T#106751991d", "T#106751991d"}, {"TIME"}}, {{"T#-9223372036854775807us", "T#2us"}, {"TIME"}}};
    if (name.find("TOD_TIME") != std::string::npos)
      return {{{"TOD#22:00:00", "T#8h"}, {"TOD"}}, {{"TOD#23:00:00", "T#106751991d"}, {"TOD"}}};
    if (name.find("DT_TIME") != std::string::npos)
      return {{{"DT#2024-01-31-23:00:00", "T#2h"}, {"DT"}}, {{"DT#2024-01-31-23:00:00", "T#106751991d"}, {"DT"}}};
    if (name == "SUB_DATE_DATE") return {{{"D#2024-03-01", "D#2024-02-28"}, {"TIME"}}};
    if (name == "SUB_TOD_TOD") return {{{"TOD#12:00:00", "TOD#11:59:00"}, {"TIME"}}};
    if (name == "SUB_DT_DT") return {{{"DT#2024-03-01-00:00:00", "DT#2024-02-28-12:00:00"}, {"TIME"}}};
    return {};
  }
  if (form.shape == FormShape::Same) return {{{"1 + 1"}, {"INT"}}, {{"70000"}, {"INT"}}, {{"2.5"}, {"INT", "REAL"}}};
  if (form.shape == FormShape::Unary) return {{{"TRUE"}, {"BOOL"}}, {{"WORD#16#F0F0"}, {"WORD"}}};
  if (op == "AND" || op == "OR" || op == "XOR")
    return {{{"TRUE", "FALSE"}, {"BOOL"}}, {{"WORD#16#F0F0", "WORD#16#FF00"}, {"WORD"}}};
  if (form.shape == FormShape::Comparison || op == "<>") {
    rows = {{{"3", "5"}, {"BOOL"}}, {{"70000", "-1"}, {"BOOL"}}, {{"T#1s", "T#2s"}, {"BOOL"}}, {{"2.5", "2"}, {"BOOL"}}};
    if (chain) rows.push_back({{"5", "3", "3"}, {"BOOL"}});
    return rows;
  }
  if (op == "**") return {{{"10", "5"}, numbers}, {{"2", "31"}, numbers}, {{"2.5", "2"}, numbers}};
  rows = {{{"30000", "30000"}, numbers}, {{"200", "200"}, numbers}, {{"-7", "2"}, numbers},
          {{"7", "0"}, numbers},         {{"3", "16777217"}, numbers}, {{"65536", "65536"}, numbers},
          {{"T#106751991d", "T#106751991d"}, {"TIME"}}};
  if (chain) rows.push_back({{"100", "100", "100"}, numbers});
  // A duration times or divided by a number: the generic function is the
  // typed one the call binds to, MUL_TIME's and DIV_TIME's.
  if (name == "MUL" || name == "DIV")
    for (const char* factor : {"9223372036854776", "0", "0.5", "2.0"}) rows.push_back({{"T#106751991d", factor}, {"TIME"}});
  return rows;
}

// The type of a named constant of that literal's value.
std::string ConstantType(const std::string& literal) {
  const std::string head = literal.substr(0, literal.find('#'));
  if (literal.find('#') != std::string::npos) {
    if (head == "T") return "TIME";
    if (head == "D") return "DATE";
    return head;
  }
  if (literal == "TRUE" || literal == "FALSE") return "BOOL";
  if (literal.find_first_of(".E") != std::string::npos) return "LREAL";
  const __int128 v = std::stoll(literal.size() > 18 ? "9000000000000000000" : literal);
  return v >= -32768 && v <= 32767 ? "INT" : v >= INT32_MIN && v <= INT32_MAX ? "DINT" : "LINT";
}

bool WholeLiteral(const std::string& text) {
  return !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-') &&
         text.find_first_of(".E#") == std::string::npos;
}

// The operator's text of a form given `in` (parenthesised), and the call's.
std::pair<std::string, std::string> FormTexts(const FunctionForm& form, const std::vector<std::string>& in) {
  std::string call = std::string(form.name) + "(", operation;
  for (std::size_t i = 0; i < in.size(); ++i) call += (i ? ", " : "") + in[i];
  call += ")";
  if (form.shape == FormShape::Same) operation = in[0];
  else if (form.shape == FormShape::Unary) operation = std::string(form.operatorText) + " " + in[0];
  else if (form.shape == FormShape::Comparison && in.size() > 2)
    operation = in[0] + " " + std::string(form.operatorText) + " " + in[1] + " AND " + in[1] + " " +
                std::string(form.operatorText) + " " + in[2];
  else
    for (std::size_t i = 0; i < in.size(); ++i) operation += (i ? " " + std::string(form.operatorText) + " " : "") + in[i];
  return {"(" + operation + ")", call};
}

class FunctionFormsOnDevice : public hostrun::DeviceRunTest {};

// The forms' table in quarters, every fourth form in each: as one test it
// took over half its time limit on two loaded cores.
constexpr int kFormQuarters = 4;
class FunctionFormQuarters : public FunctionFormsOnDevice, public ::testing::WithParamInterface<int> {};

// Each standard function that is an operator, given constants of each kind
// (literals, typed literals, named constants) in each place a value stands
// (a store, a FUNCTION's and a block's input, a subscript, a FOR loop's end,
// MUX's selector, a CASE label), is refused as its operator is, with the
// same message, or computes the same value on the device.
TEST_P(FunctionFormQuarters, EachFunctionIsRefusedOrComputesAsItsOperator) {
  std::vector<Program> programs;
  std::vector<std::vector<std::string>> bodies;  // each program's lines
  int formAt = 0;
  for (const FunctionForm& form : FunctionForms()) {
    if (formAt++ % kFormQuarters != GetParam()) continue;
    const std::vector<FormRow> rows = RowsOf(form);
    ASSERT_FALSE(rows.empty()) << form.name << " has no rows";
    for (const FormRow& row : rows)
      for (int kind = 0; kind < 3; ++kind) {
        if (kind == 1 && std::none_of(row.inputs.begin(), row.inputs.end(), WholeLiteral)) continue;
        for (const std::string& place : row.places) {
          const std::string name = "P" + std::to_string(programs.size());
          Program p{name, {}, ""};
          const int code = TIECDataDef::TypeCode(place.c_str());
          std::vector<std::string> in;
          for (std::size_t i = 0; i < row.inputs.size(); ++i) {
            const std::string& literal = row.inputs[i];
            if (kind == 0) {
              in.push_back(literal);
            } else if (kind == 1) {
              in.push_back(WholeLiteral(literal) ? ConstantType(literal) + "#" + literal : literal);
            } else {
              hostrun::Variable k{"K" + std::to_string(i), TIECDataDef::TypeCode(ConstantType(literal).c_str())};
              k.declaredInitial = literal;
              k.attributes = 0x1;
              p.vars.push_back(k);
              in.push_back(k.name);
            }
          }
          const auto [operation, call] = FormTexts(form, in);
          p.functions.push_back({name + "_F", code, {{"X", 0x01, place}}, name + "_F := x;"});
          Function block{name + "_B", 0, {{"A", 0x01, place}, {"Q", 0x02, place}}, "q := a;"};
          block.block = true;
          p.functions.push_back(block);
          std::vector<std::string> places = {"%R := $;", "%R := @F(x := $);", "%B(a := $); %R := %B.q;"};
          if (place == "INT")
            places.insert(places.end(), {"%R := ARR[$];", "N := 0; FOR I := 0 TO $ BY 10000 DO N := N + 1; END_FOR; %R := N;",
                                         "%R := MUX($, 11, 22, 33);",
                                         "FOR I := -8 TO 130 DO CASE I OF 1000, $: %R := I; END_CASE; END_FOR;"});
          // The results first, one a line, read back in that order.
          std::vector<hostrun::Variable> results, instances;
          std::vector<std::string> lines;
          for (std::size_t at = 0; at < places.size(); ++at)
            for (const std::string& value : {operation, call}) {
              const std::string r = "R" + std::to_string(lines.size()), fb = "FB" + std::to_string(lines.size());
              std::string text = places[at];
              for (std::size_t k; (k = text.find("%R")) != std::string::npos;) text.replace(k, 2, r);
              for (std::size_t k; (k = text.find("%B")) != std::string::npos;) text.replace(k, 2, fb);
              text.replace(text.find('$'), 1, value);
              if (const std::size_t k = text.find('@'); k != std::string::npos) text.replace(k, 1, name + "_");
              results.push_back({r, code, false, 0, 0, {0}});
              hostrun::Variable instance{fb, 0};
              instance.userType = name + "_B";
              instances.push_back(instance);
              lines.push_back(text);
            }
          p.vars.insert(p.vars.begin(), results.begin(), results.end());
          p.vars.insert(p.vars.end(), instances.begin(), instances.end());
          p.vars.push_back({"N", 3, false, 0, 0, {0}});
          p.vars.push_back({"I", 3, false, 0, 0, {0}});
          p.vars.push_back({"ARR", 3, true, 0, 9, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}});
          programs.push_back(p);
          bodies.push_back(lines);
        }
      }
  }
  // First every line, each program's refused lines said; then the others run.
  auto write = [&](const std::vector<std::set<int>>& refused) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      programs[p].body.clear();
      for (std::size_t l = 0; l < bodies[p].size(); ++l)
        programs[p].body += (refused[p].count(static_cast<int>(l) + 1) ? "(* refused *)" : bodies[p][l]) + "\n";
    }
  };
  std::vector<std::set<int>> refused(programs.size());
  std::vector<std::map<int, std::string>> said(programs.size());
  write(refused);
  const auto first = Run(programs, directtype::OneCycle());
  for (std::size_t p = 0; p < programs.size(); ++p)
    for (const std::string& m : first[p].messages) {
      const int line = MessageLine(m);
      refused[p].insert(line);
      if (!said[p].count(line)) said[p][line] = m;
    }
  // The programs that said something run again without those lines.
  write(refused);
  std::vector<Program> again;
  std::vector<std::size_t> at;
  for (std::size_t p = 0; p < programs.size(); ++p)
    if (!refused[p].empty()) {
      at.push_back(p);
      again.push_back(programs[p]);
    }
  std::vector<hostrun::Outcome> outcomes = first;
  std::vector<std::string> texts = generated;
  const auto rerun = Run(again, directtype::OneCycle());
  for (std::size_t i = 0; i < at.size(); ++i) {
    outcomes[at[i]] = rerun[i];
    texts[at[i]] = generated[i];
  }
  int computed = 0, alike = 0;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[p], texts[p])) << programs[p].body;
    for (std::size_t l = 0; l + 1 < bodies[p].size(); l += 2) {
      const int line = static_cast<int>(l) + 1;
      const std::string op = said[p][line], fn = said[p][line + 1];
      // Refused alike: the same message, at the value the line gives.
      EXPECT_EQ(op.substr(0, op.find('@')), fn.substr(0, fn.find('@')))
          << bodies[p][l] << "\n  " << op << "\n" << bodies[p][l + 1] << "\n  " << fn;
      if (!op.empty()) {
        ++alike;
        continue;
      }
      ++computed;
      // R<l> and R<l+1> are the pair's values.
      ASSERT_FALSE(outcomes[p].cycles.empty());
      ASSERT_GT(outcomes[p].cycles[0].size(), l + 1);
      EXPECT_EQ(outcomes[p].cycles[0][l], outcomes[p].cycles[0][l + 1]) << bodies[p][l] << " / " << bodies[p][l + 1];
    }
  }
  // Most pairs compute, and refusals come of them, in every quarter.
  EXPECT_GT(computed, 200);
  EXPECT_GT(alike, 40);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, FunctionFormQuarters, ::testing::Range(0, kFormQuarters));

}  // namespace

namespace {

// The exact values and refusals of constants written either way: integers
// unbounded (a quotient cut toward zero), a real the one nearest the exact
// value in its place's type, a duration within its 64 bits; judged where
// they stand as the one literal of that value would be.
TEST_F(FunctionFormsOnDevice, ConstantsAreTheirExactValueWhereverTheyStand) {
  struct Row {
    const char* type;  // of R
    const char* body;
    std::uint64_t expected;  // R's bits where it runs
    const char* refusal = "";  // the first message's id where it is refused
  };
  const auto f = [](float v) { return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v)); };
  const auto d = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  const Row rows[] = {
      {"INT", "r := ADD(30000, 30000);", 0, "38487"},
      {"INT", "r := 30000 + 30000;", 0, "38487"},
      {"DINT", "r := ADD(30000, 30000);", 60000},
      {"INT", "r := MUL(200, 200);", 0, "38487"},
      {"INT", "r := EXPT(10, 5);", 0, "38487"},
      {"USINT", "r := SUB(0, 1);", 0, "38487"},
      {"INT", "r := MUL(100, 100, 100);", 0, "38487"},
      {"INT", "r := ar[MUL(65536, 65536)];", 0, "38413"},
      {"INT", "FOR i := 0 TO MUL(200, 200) BY 10000 DO r := r + 1; END_FOR;", 0, "38487"},
      {"REAL", "r := MUL(3, 16777217);", f(50331652.0f)},
      {"REAL", "r := 3 * 16777217;", f(50331652.0f)},
      {"REAL", "r := DIV(-7, 2);", f(-3.0f)},
      {"LREAL", "r := -7 / 2;", d(-3.0)},
      {"INT", "r := (30000 + 30000) / 2;", 30000},
      {"INT", "r := DIV(7, 0);", 0, "38697"},
      {"REAL", "r := 1.0 / 0.0;", 0, "38697"},
      {"REAL", "r := 1.0E30 * 1.0E30;", 0, "38487"},
      {"LREAL", "r := 1.0E30 * 1.0E30;", d(1.0E30 * 1.0E30)},
      // IEEE's signed zero, in each real's steps.
      {"LREAL", "r := 1000000000 / 3000000000 / -75.5;", d(-0.0)},
      {"REAL", "r := MUL(-0.0, 2.5);", f(-0.0f)},
      {"REAL", "r := 0.0 - 0.0;", f(0.0f)},
      {"INT", "r := k + k;", 0, "38487"},
      {"INT", "r := ADD(k, k);", 0, "38487"},
      {"INT", "r := k + k - k;", 30000},
      // Bit strings are the unsigned integers of their widths, typed constants of them too.
      {"DINT", "r := BYTE#16#FF + 1;", 0, "38487"},
      {"DINT", "r := ADD(BYTE#16#FF, 1);", 0, "38487"},
      {"DINT", "r := SUB(BYTE#1, 2);", 0, "38487"},
      {"DINT", "r := MUL(WORD#2, 3, 16#3000);", 0, "38487"},
      {"DINT", "r := BYTE#7 MOD 0;", 0, "38697"},
      {"DINT", "r := BYTE#200 - 100 + WORD#16#FF00;", 65380},
      {"TIME", "r := MUL_TIME(T#1ms, 9223372036854776);", 0, "38606"},
      {"TIME", "r := T#1ms * 9223372036854776;", 0, "38606"},
      {"TIME", "r := ADD_TIME(T#9223372036854775807us, T#1us);", 0, "38606"},
      {"TIME", "r := ADD(T#106751991d, T#106751991d);", 0, "38606"},
      {"TIME", "r := SUB_TIME(T#-9223372036854775807us, T#2us);", 0, "38606"},
      {"TIME", "r := T#106751991d * 2.0;", 0, "38606"},
      {"TIME", "r := DIV_TIME(T#106751991d, 0.5);", 0, "38606"},
      {"TIME", "r := T#1d * 1.0E10;", 0, "38606"},
      {"TIME", "r := T#1s * 2.5 + T#1ms;", 2501000},
      {"TIME", "ton1(IN := TRUE, PT := MUL_TIME(T#1h, 2)); r := ton1.PT;", 7200000000ull},
      {"TOD", "r := ADD_TOD_TIME(TOD#22:00:00, T#8h);", 21600000000ull},
      // A function of declared types takes those alone, where its operator takes more.
      {"TIME", "r := ADD_TIME(TOD#10:00:00, T#1s);", 0, "38430"},
      {"TIME", "r := ADD_TIME(5, T#1s);", 0, "38471"},
      {"TIME", "r := ADD_TIME(T#1s, T#2s, T#3s);", 6000000},
      // A generic call of a duration is the typed function it binds to, judged as its operator.
      {"TIME", "r := MUL(T#1ms, 9223372036854776);", 0, "38606"},
      {"TIME", "r := MUL(T#106751991d, 2.0);", 0, "38606"},
      {"TIME", "r := DIV(T#1s, 0);", 0, "38697"},
      {"TIME", "r := DIV(T#1s, 0.0);", 0, "38697"},
      {"TIME", "r := DIV(T#-9223372036854775807us - T#1us, -1);", 0, "38606"},
      {"TIME", "r := MUL(T#1s, 2.5);", 2500000},
      {"TOD", "r := SUB(TOD#01:00:00, T#2h);", 82800000000ull},
      // Into an enumeration, a date, a text and a subrange, as the one literal of the value would be.
      {"INT", "c := 1 + 1;", 0, "38487"},
      {"INT", "c := MOVE(1 + 1);", 0, "38487"},
      {"INT", "dd := dd + (1 + 1);", 0, "38473"},
      {"INT", "t := t + 7 / 2;", 0, "38473"},
      {"INT", "t := T#1s + 2 * 3;", 0, "38473"},
      {"INT", "s := 1 + 1;", 0, "38487"},
      {"INT", "sr := ADD(5, 10);", 0, "43562"},
      {"INT", "sr := 5 + 10;", 0, "43562"},
      {"INT", "sr := ADD(5, 4); r := sr;", 9},
      // A FOR loop's bounds are values its subrange variable takes, however written.
      {"INT", "FOR sr := 2 TO 11 DO r := r + 1; END_FOR;", 0, "43562"},
      {"INT", "FOR sr := 2 TO ADD(5, 6) DO r := r + 1; END_FOR;", 0, "43562"},
      {"INT", "FOR sr := 10 TO 1 BY -1 DO r := r + 1; END_FOR;", 0, "43562"},
      {"INT", "FOR sr := 2 TO 10 BY 3 DO r := r + 1; END_FOR;", 3},
      // A selection by magnitude of constants alone is the one value it selects.
      {"INT", "sr := LIMIT(0, 50, 100);", 0, "43562"},
      {"INT", "sr := MAX(50, 1);", 0, "43562"},
      {"INT", "sr := MIN(IN1 := 1, IN2 := 50);", 0, "43562"},
      {"INT", "sr := LIMIT(MX := 100, IN := 0, MN := 4); r := sr;", 4},
      // MOVE is its input, an expression's too.
      {"INT", "i := 4; r := MOVE(i + 1);", 5},
      {"INT", "r := MOVE(MOVE(2) * 3);", 6},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "Q" + std::to_string(programs.size());
    Program p{name, {{"R", TIECDataDef::TypeCode(row.type), false, 0, 0, {0}}}, row.body};
    p.types.push_back({name + "_COL", true, {name + "_cRed", name + "_cGreen", name + "_cBlue"}});
    p.types.push_back(directtype::Subrange(name + "_SR", 3, 2, 10));
    p.vars.push_back(directtype::OfType("C", name + "_COL", 0));
    p.vars.push_back(directtype::OfType("SR", name + "_SR", 0));
    hostrun::Variable k{"K", 3};
    k.declaredInitial = "30000";
    k.attributes = 0x1;
    p.vars.push_back(k);
    p.vars.push_back({"I", 3, false, 0, 0, {0}});
    p.vars.push_back({"AR", 3, true, 0, 3, {0, 0, 0, 0}});
    p.vars.push_back({"DD", 13, false, 0, 0, {0}});
    p.vars.push_back({"T", 12, false, 0, 0, {0}});
    hostrun::Variable s{"S", 16};
    p.vars.push_back(s);
    p.vars.push_back(directtype::OfType("TON1", "TON", 0));
    for (std::size_t at; (at = p.body.find("c :=")) != std::string::npos;) p.body.replace(at, 1, "C");
    programs.push_back(p);
  }
  const auto outcomes = Run(programs, directtype::OneCycle());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::string all;
    for (const auto& m : outcomes[i].messages) all += "\n  " + m;
    if (*rows[i].refusal) {
      ASSERT_FALSE(outcomes[i].messages.empty()) << rows[i].body;
      EXPECT_EQ(outcomes[i].messages[0].substr(0, 5), rows[i].refusal) << rows[i].body << all;
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(outcomes[i].cycles[0][0], rows[i].expected) << rows[i].body << "\n" << generated[i];
  }
}

// MOVE(v) is v's value, as MOVE's operator form (the assignment) reads it:
// a copy, which no in-out or output may take for its place, on either road a
// place is asked for; v itself is one.
TEST_F(FunctionFormsOnDevice, MoveOfAVariableIsItsValueAndNoPlace) {
  struct Row {
    const char* body;
    std::int64_t v;            // V after the cycle, where it runs
    const char* refusal = "";  // the first message's id where it is refused
  };
  const Row rows[] = {
      {"fb1(IO := MOVE(v));", 0, "38450"},
      {"r := @F(IO := MOVE(v));", 0, "38450"},
      {"r := @F(MOVE(v));", 0, "38450"},
      {"fb1(IO := MOVE(MOVE(v)));", 0, "38450"},
      {"fb1(IO := v, Q => MOVE(v));", 0, "38484"},
      {"fb1(IO := v, Q => r); v := MOVE(v) + r;", 14},
      {"r := @F(IO := v); v := v + MOVE(r);", 10},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "M" + std::to_string(programs.size());
    const auto named = [&](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, name + "_");
      return text;
    };
    Program p{name, {{"V", 3, false, 0, 0, {0}}, {"R", 3, false, 0, 0, {0}}}, named(row.body)};
    p.vars.push_back(directtype::OfType("FB1", name + "_B", 0));
    hostrun::Function block{name + "_B", 0, {{"IO", 0x04, "INT"}, {"Q", 0x02, "INT"}}, "IO := 7; Q := 7;"};
    block.block = true;
    p.functions = {block, {name + "_F", 3, {{"IO", 0x04, "INT"}}, named("IO := 5; @F := 5;")}};
    programs.push_back(p);
  }
  const auto outcomes = Run(programs, directtype::OneCycle());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (*rows[i].refusal) {
      ASSERT_FALSE(outcomes[i].messages.empty()) << rows[i].body;
      EXPECT_EQ(outcomes[i].messages[0].substr(0, 5), rows[i].refusal) << rows[i].body << "\n" << outcomes[i].messages[0];
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int16_t>(outcomes[i].cycles[0][0]), rows[i].v) << rows[i].body << "\n" << generated[i];
  }
}

// A start value is read as the body reads a constant: each function that is
// an operator, of the constants its rows give, is refused as its operator
// is there or starts its variable at the same value; and those a start
// value takes compute exactly, a division by zero refused.
TEST_F(FunctionFormsOnDevice, AStartValueTakesEachFunctionAsItsOperator) {
  std::vector<Program> programs;
  std::vector<std::string> texts;
  for (const FunctionForm& form : FunctionForms())
    for (const FormRow& row : RowsOf(form))
      for (const std::string& place : row.places) {
        const auto [operation, call] = FormTexts(form, row.inputs);
        for (const std::string& value : {operation, call}) {
          Program p{"S" + std::to_string(programs.size())};
          hostrun::Variable v{"V", TIECDataDef::TypeCode(place.c_str())};
          v.declaredInitial = value;
          v.leaves = {{"", v.type, 0, false}};
          p.vars = {v};
          p.body = ";";
          programs.push_back(p);
          texts.push_back(place + " := " + value);
        }
      }
  struct Row {
    const char* type;
    const char* value;
    std::uint64_t expected;
    const char* said = "";  // a refusal's words
  };
  const Row rows[] = {
      {"INT", "ADD(MUL(200, 200), -39000)", 1000},
      {"INT", "add(1, Mul(2, 3), MOVE(4))", 11},
      {"REAL", "MUL(3, 16777217)", std::bit_cast<std::uint32_t>(50331652.0f)},
      {"INT", "ADD(MUL(200, 200), 1)", 0, "-32768..32767"},
      {"INT", "DIV(7, 0)", 0, "divides by zero"},
      {"INT", "7 MOD 0", 0, "divides by zero"},
      {"UDINT", "SUB(0, 1)", 0, "0..4294967295"},
      {"TIME", "MUL_TIME(T#1s, 3)", 3000000},
      {"TIME", "DIV(T#7s, 2)", 3500000},
      {"TIME", "T#7s / 0", 0, "divides by zero"},
      {"TIME", "DIV_TIME(T#7s, 0)", 0, "divides by zero"},
  };
  const std::size_t drawn = programs.size();
  for (const Row& row : rows) {
    Program p{"S" + std::to_string(programs.size())};
    hostrun::Variable v{"V", TIECDataDef::TypeCode(row.type)};
    v.declaredInitial = row.value;
    v.leaves = {{"", v.type, 0, false}};
    p.vars = {v};
    p.body = ";";
    programs.push_back(p);
  }
  // An element of a start list, a member's and a block input's start value alike.
  Program list{"S" + std::to_string(programs.size())};
  hostrun::Variable a{"A", 3, true, 0, 1, {0, 0}};
  a.declaredInitial = "[ADD(1, 1), MUL(2, 3) - 1]";
  a.leaves = {{"[0]", 3, 0, false}, {"[1]", 3, 0, false}};
  list.vars = {a};
  list.body = ";";
  programs.push_back(list);
  const auto outcomes = Run(programs, directtype::OneCycle());
  int alike = 0, computed = 0;
  for (std::size_t i = 0; i + 1 < drawn; i += 2) {
    const auto &op = outcomes[i], &fn = outcomes[i + 1];
    const std::string said = op.messages.empty() ? "" : op.messages[0].substr(0, op.messages[0].find('@'));
    const std::string fnSaid = fn.messages.empty() ? "" : fn.messages[0].substr(0, fn.messages[0].find('@'));
    EXPECT_EQ(said, fnSaid) << texts[i] << "\n" << texts[i + 1] << "\n  " << (fn.messages.empty() ? op.messages[0] : fn.messages[0]);
    if (!said.empty() || !fnSaid.empty()) {
      ++alike;
      continue;
    }
    ++computed;
    ASSERT_TRUE(hostrun::CompiledAndRan(op, generated[i])) << texts[i];
    ASSERT_TRUE(hostrun::CompiledAndRan(fn, generated[i + 1])) << texts[i + 1];
    EXPECT_EQ(op.cycles[0][0], fn.cycles[0][0]) << texts[i] << " / " << texts[i + 1];
  }
  EXPECT_GT(computed, 50);
  EXPECT_GT(alike, 50);
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    const hostrun::Outcome& o = outcomes[drawn + r];
    if (*rows[r].said) {
      ASSERT_FALSE(o.messages.empty()) << rows[r].value;
      EXPECT_NE(o.messages[0].find(rows[r].said), std::string::npos) << rows[r].value << "\n  " << o.messages[0];
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(o, generated[drawn + r])) << rows[r].value;
    EXPECT_EQ(o.cycles[0][0], rows[r].expected) << rows[r].value;
  }
  const hostrun::Outcome& o = outcomes.back();
  ASSERT_TRUE(hostrun::CompiledAndRan(o, generated.back()));
  EXPECT_EQ(o.cycles[0], (std::vector<std::uint64_t>{2, 5}));
}

}  // namespace
