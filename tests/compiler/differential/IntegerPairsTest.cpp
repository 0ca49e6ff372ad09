// An operation of two integer or bit-string types computes in the smallest
// type both operands widen to, whichever of them stands on the left, and
// wraps there; a signed integer meets an unsigned one by value, in
// comparisons, conditions, selectors, subscripts, FOR bounds, calls and the
// interfaces of functions and blocks. Where no type holds both (LINT and
// ULINT) the operation is refused naming both. A whole number beside a real
// computes in the real both widen to, and a unary operator gives its
// operand's value one type, whatever stores it.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using hostrun::Program;
using hostrun::Variable;

struct IntegerType {
  const char* name;
  int code;
  int bits;
  bool isSigned;
};

constexpr IntegerType kTypes[] = {
    {"SINT", 2, 8, true},    {"INT", 3, 16, true},    {"DINT", 4, 32, true},    {"LINT", 5, 64, true},
    {"USINT", 6, 8, false},  {"UINT", 7, 16, false},  {"UDINT", 8, 32, false},  {"ULINT", 9, 64, false},
    {"BYTE", 17, 8, false},  {"WORD", 18, 16, false}, {"DWORD", 19, 32, false}, {"LWORD", 20, 64, false},
};
constexpr std::size_t kTypeCount = std::size(kTypes);

// The type an operation of the row's type and the column's computes in, as
// IEC's implicit conversions widen them (a bit string as the unsigned
// integer of its width, a bit string beside an unsigned integer the wider
// bit string); "" where no type holds both.
const char* const kJoin[kTypeCount][kTypeCount] = {
    //         SINT    INT     DINT    LINT    USINT    UINT     UDINT    ULINT    BYTE     WORD     DWORD    LWORD
    /* SINT  */ {"SINT", "INT", "DINT", "LINT", "INT", "DINT", "LINT", "", "INT", "DINT", "LINT", ""},
    /* INT   */ {"INT", "INT", "DINT", "LINT", "INT", "DINT", "LINT", "", "INT", "DINT", "LINT", ""},
    /* DINT  */ {"DINT", "DINT", "DINT", "LINT", "DINT", "DINT", "LINT", "", "DINT", "DINT", "LINT", ""},
    /* LINT  */ {"LINT", "LINT", "LINT", "LINT", "LINT", "LINT", "LINT", "", "LINT", "LINT", "LINT", ""},
    /* USINT */ {"INT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT", "BYTE", "WORD", "DWORD", "LWORD"},
    /* UINT  */ {"DINT", "DINT", "DINT", "LINT", "UINT", "UINT", "UDINT", "ULINT", "WORD", "WORD", "DWORD", "LWORD"},
    /* UDINT */ {"LINT", "LINT", "LINT", "LINT", "UDINT", "UDINT", "UDINT", "ULINT", "DWORD", "DWORD", "DWORD", "LWORD"},
    /* ULINT */ {"", "", "", "", "ULINT", "ULINT", "ULINT", "ULINT", "LWORD", "LWORD", "LWORD", "LWORD"},
    /* BYTE  */ {"INT", "INT", "DINT", "LINT", "BYTE", "WORD", "DWORD", "LWORD", "BYTE", "WORD", "DWORD", "LWORD"},
    /* WORD  */ {"DINT", "DINT", "DINT", "LINT", "WORD", "WORD", "DWORD", "LWORD", "WORD", "WORD", "DWORD", "LWORD"},
    /* DWORD */ {"LINT", "LINT", "LINT", "LINT", "DWORD", "DWORD", "DWORD", "LWORD", "DWORD", "DWORD", "DWORD", "LWORD"},
    /* LWORD */ {"", "", "", "", "LWORD", "LWORD", "LWORD", "LWORD", "LWORD", "LWORD", "LWORD", "LWORD"},
};

const IntegerType* TypeNamed(const std::string& name) {
  for (const IntegerType& t : kTypes)
    if (name == t.name) return &t;
  return nullptr;
}

__int128 Highest(const IntegerType& t) {
  return t.isSigned ? (static_cast<__int128>(1) << (t.bits - 1)) - 1 : (static_cast<__int128>(1) << t.bits) - 1;
}
__int128 Lowest(const IntegerType& t) { return t.isSigned ? -(static_cast<__int128>(1) << (t.bits - 1)) : 0; }

// `value` reduced to the type's values, as the type's arithmetic wraps.
__int128 Wrapped(__int128 value, const IntegerType& t) {
  const unsigned __int128 span = static_cast<unsigned __int128>(1) << t.bits;
  unsigned __int128 low = static_cast<unsigned __int128>(value) % span;
  __int128 v = static_cast<__int128>(low);
  if (t.isSigned && v > Highest(t)) v -= static_cast<__int128>(span);
  return v;
}

std::string Text(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  for (; m != 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  return negative ? "-" + digits : digits;
}

// The 64-bit pattern the driver reads back for a value of an integer type.
std::uint64_t Pattern(__int128 v) { return static_cast<std::uint64_t>(static_cast<unsigned __int128>(v)); }

class IntegerPairs : public hostrun::HostRunTest {};

// Each ordered pair of the twelve types, each operator, at each type's
// largest and smallest value (3 for an unsigned one): the stored result of
// the join's type holds the exact value wrapped to that type, the result
// equals that value where it is read again (computed no wider either), and
// a comparison compares the values.
TEST_F(IntegerPairs, EveryPairComputesInTheTypeBothWidenTo) {
  const char* const arithmetic[] = {"+", "-", "*", "/", "MOD"};
  const char* const comparisons[] = {"=", "<>", "<", ">", "<=", ">="};
  const char* const bitwise[] = {"AND", "OR", "XOR"};
  struct Check {
    std::size_t variable;  // its place among the program's values
    std::uint64_t expected;
    std::string what;
  };
  struct Pair {
    const IntegerType* left;
    const IntegerType* right;
    const IntegerType* join;  // null where no type holds both
    std::size_t operations = 0;
    std::vector<Check> checks;
  };
  std::vector<Program> programs;
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < kTypeCount; ++i)
    for (std::size_t j = 0; j < kTypeCount; ++j) {
      const IntegerType& a = kTypes[i];
      const IntegerType& b = kTypes[j];
      Pair pair{&a, &b, TypeNamed(kJoin[i][j])};
      Program p;
      p.name = "P" + std::to_string(programs.size());
      const __int128 as[] = {Highest(a), a.isSigned ? Lowest(a) : 3};
      const __int128 bs[] = {Highest(b), b.isSigned ? Lowest(b) : 3};
      for (int k = 0; k < 2; ++k) {
        p.vars.push_back({"A" + std::to_string(k), a.code, false, 0, 0, {Pattern(as[k])}});
        p.vars.push_back({"B" + std::to_string(k), b.code, false, 0, 0, {Pattern(bs[k])}});
      }
      const int resultCode = pair.join ? pair.join->code : 5;
      auto add = [&](const std::string& op, int x, int y, __int128 exact, bool isComparison) {
        const std::string operation = "A" + std::to_string(x) + " " + op + " B" + std::to_string(y);
        const std::string what = std::string(a.name) + " " + op + " " + b.name + " (" + Text(as[x]) + ", " +
                                 Text(bs[y]) + ")";
        const std::string r = "R" + std::to_string(p.vars.size());
        ++pair.operations;
        if (isComparison) {
          p.vars.push_back({r, 1, false, 0, 0, {0}});
          p.body += r + " := " + operation + ";\n";
          pair.checks.push_back({p.vars.size() - 1, exact != 0 ? 1u : 0u, what});
          return;
        }
        p.vars.push_back({r, resultCode, false, 0, 0, {0}});
        p.body += r + " := " + operation + ";\n";
        if (!pair.join) return;
        const __int128 wrapped = Wrapped(exact, *pair.join);
        pair.checks.push_back({p.vars.size() - 1, Pattern(wrapped), what});
        // Read again beside a literal of its own value: equal only in its type.
        const std::string e = "E" + std::to_string(p.vars.size());
        p.vars.push_back({e, 1, false, 0, 0, {0}});
        p.body += e + " := (" + operation + ") = " + Text(wrapped) + ";\n";
        ++pair.operations;
        pair.checks.push_back({p.vars.size() - 1, 1, what + " read again"});
      };
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
          const __int128 u = as[x], v = bs[y];
          for (const char* op : arithmetic) {
            const std::string o = op;
            // Products of 64-bit values leave 128 bits: only their low bits count.
            const __int128 exact =
                o == "+"   ? u + v
                : o == "-" ? u - v
                : o == "*" ? static_cast<__int128>(static_cast<unsigned __int128>(u) * static_cast<unsigned __int128>(v))
                : o == "/" ? u / v
                           : u % v;
            add(o, x, y, exact, false);
          }
          const __int128 truth[] = {u == v, u != v, u < v, u > v, u <= v, u >= v};
          for (std::size_t c = 0; c < std::size(comparisons); ++c) add(comparisons[c], x, y, truth[c], true);
          if (a.code >= 17 && b.code >= 17) {
            const __int128 bits[] = {u & v, u | v, u ^ v};
            for (std::size_t c = 0; c < std::size(bitwise); ++c) add(bitwise[c], x, y, bits[c], false);
          }
        }
      programs.push_back(std::move(p));
      pairs.push_back(std::move(pair));
    }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const Pair& pair = pairs[k];
    const std::string names = std::string(pair.left->name) + " with " + pair.right->name;
    if (!pair.join) {
      // Each operation refused, naming both types as written.
      ASSERT_EQ(outcomes[k].messages.size(), pair.operations) << names;
      const std::string both = "combines '" + std::string(pair.left->name) + "' with '" + pair.right->name + "'";
      for (const std::string& m : outcomes[k].messages) {
        EXPECT_EQ(m.rfind("38543@", 0), 0u) << names << ": " << m;
        EXPECT_NE(m.find(both), std::string::npos) << names << ": " << m;
      }
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[k], generated[k])) << names;
    // Stored into the join's type, nothing narrows.
    EXPECT_TRUE(outcomes[k].warnings.empty()) << names << ": " << outcomes[k].warnings[0];
    const auto& values = outcomes[k].cycles[0];
    for (const Check& c : pair.checks)
      EXPECT_EQ(values[c.variable], c.expected) << c.what << " in " << pair.join->name << "\n" << generated[k];
  }
}

// Signed beside unsigned as the plant's code meets them: a counter against
// a limit, a loop over a list whose count may be 0, an offset index. `r`
// after one cycle; ud = 5, d = -1, udm = 4294967295, ud0 = 0, cnt = 0,
// cnt3 = 3, us = 200, si = -1, i = -300, ui = 40000, ul = 7, li = -2.
TEST_F(IntegerPairs, SignedAndUnsignedMeetByValue) {
  struct Row {
    const char* body;
    std::int64_t r;
    const char* refusal = "";  // the start of its one error, "" for a program that runs
  };
  const Row rows[] = {
      {"IF ud > d THEN r := 1; END_IF;", 1},
      {"IF ud < d THEN r := 1; ELSE r := 2; END_IF;", 2},
      {"IF udm = d THEN r := 1; ELSE r := 2; END_IF;", 2},
      {"IF ud0 + d > 0 THEN r := 1; ELSE r := 2; END_IF;", 2},
      {"IF ui > i AND us > si AND NOT (d >= ud) THEN r := 1; END_IF;", 1},
      {"WHILE ud > d AND r < 3 DO r := r + 1; END_WHILE;", 3},
      {"REPEAT r := r + 1; UNTIL ud0 > d OR r > 5 END_REPEAT;", 1},
      {"r := ud0 + d;", -1},
      {"r := ud * d + udm;", 4294967290},
      {"CASE ud0 + d OF -1: r := 1; ELSE r := 9; END_CASE;", 1},
      {"CASE us + si OF 199: r := 1; ELSE r := 9; END_CASE;", 1},
      {"a[ud0 + d + 1] := 7; r := a[0];", 7},
      {"r := MAX(ud, d) + MIN(ud, d);", 4},
      {"r := LIMIT(ud0, d, ud);", 0},
      {"r := SEL(TRUE, ud, d) + MUX(1, ud, d);", -2},
      {"IF GT(ud, d) AND LT(d, ud0) THEN r := 1; END_IF;", 1},
      {"IF EQ(IN1 := 3, IN2 := 3) AND NOT EQ(IN1 := 3, IN2 := 4) THEN r := 1; END_IF;", 1},
      // The loop over a list of cnt entries runs cnt passes, none for none.
      {"FOR k := 0 TO cnt - 1 DO r := r + 1; END_FOR;", 0},
      {"FOR k := 0 TO cnt3 - 1 DO r := r + 1; END_FOR;", 3},
      {"FOR li := 0 TO ud0 DO r := r + 1; END_FOR;", 1},
      {"FOR k := -5 TO 10 BY us DO r := r + 1; END_FOR;", 1},
      {"FOR li := d TO ud DO r := r + 1; END_FOR;", 7},
      // A bound or step that does not widen to the control variable's type
      // is refused: the loop would stop at the variable's own limit, or
      // step by the unsigned reading of a negative step.
      {"FOR ud := 0 TO cnt - 1 DO r := r + 1; END_FOR;", 0,
       "38546@1:16 The FOR's value after 'TO' is of type 'DINT', which does not convert implicitly to 'UDINT'"},
      {"FOR ud := 3 TO i DO r := r + 1; END_FOR;", 0, "38546@1:16 The FOR's value after 'TO' is of type 'INT'"},
      {"FOR k := d TO ud DO r := r + 1; END_FOR;", 0, "38546@1:15 The FOR's value after 'TO' is of type 'UDINT'"},
      {"FOR us := 0 TO si DO r := r + 1; END_FOR;", 0, "38546@1:16 The FOR's value after 'TO' is of type 'SINT'"},
      {"FOR si := 120 TO us DO r := r + 1; END_FOR;", 0, "38546@1:18 The FOR's value after 'TO' is of type 'USINT'"},
      {"FOR ud := 10 TO ud0 BY d DO r := r + 1; END_FOR;", 0, "38546@1:24 The FOR's value after 'BY' is of type 'DINT'"},
      {"FOR k := -5 TO 10 BY ud DO r := r + 1; END_FOR;", 0, "38546@1:22 The FOR's value after 'BY' is of type 'UDINT'"},
      {"FOR i := d TO 10 DO r := r + 1; END_FOR;", 0, "38546@1:10 The FOR's value after ':=' is of type 'DINT'"},
      {"IF ul > li THEN r := 1; END_IF;", 0, "38543@1:4 '>' combines 'ULINT' with 'LINT'"},
      {"r := ul + si;", 0, "38543@1:6 '+' combines 'ULINT' with 'SINT'"},
      {"r := MAX(ul, li);", 0, "41000@1:14 Input 'IN2' of 'MAX' is of type 'LINT', and no implicit type holds it together with 'ULINT'"},
      {"FOR ul := 0 TO cnt DO r := 1; END_FOR;", 0, "38546@1:16 The FOR's value after 'TO' is of type 'DINT'"},
      {"FOR k := -5 TO 10 BY ul DO r := 1; END_FOR;", 0, "38546@1:22 The FOR's value after 'BY' is of type 'ULINT'"},
      {"FOR ul := 0 TO 9 BY INT#1 DO r := 1; END_FOR;", 0, "38546@1:21 The FOR's value after 'BY' is of type 'INT'"},
      {"FOR ud := 5 TO 0 BY -1 DO r := 1; END_FOR;", 0, "38471@1:21 The literal '-1' is no value of type 'UDINT'."},
  };
  std::vector<Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"R", 4, false, 0, 0, {0}},
                         {"UD", 8, false, 0, 0, {5}},
                         {"D", 4, false, 0, 0, {static_cast<std::uint64_t>(-1)}},
                         {"UDM", 8, false, 0, 0, {4294967295u}},
                         {"UD0", 8, false, 0, 0, {0}},
                         {"CNT", 4, false, 0, 0, {0}},
                         {"CNT3", 4, false, 0, 0, {3}},
                         {"US", 6, false, 0, 0, {200}},
                         {"SI", 2, false, 0, 0, {static_cast<std::uint64_t>(-1)}},
                         {"I", 3, false, 0, 0, {static_cast<std::uint64_t>(-300)}},
                         {"UI", 7, false, 0, 0, {40000}},
                         {"UL", 9, false, 0, 0, {7}},
                         {"LI", 5, false, 0, 0, {static_cast<std::uint64_t>(-2)}},
                         {"K", 4, false, 0, 0, {0}},
                         {"A", 4, true, 0, 2, {0, 0, 0}}},
                        row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (*rows[i].refusal) {
      ASSERT_EQ(outcomes[i].messages.size(), 1u) << rows[i].body;
      EXPECT_EQ(outcomes[i].messages[0].rfind(rows[i].refusal, 0), 0u) << rows[i].body << ": " << outcomes[i].messages[0];
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int64_t>(static_cast<std::int32_t>(outcomes[i].cycles[0][0])),
              static_cast<std::int64_t>(static_cast<std::int32_t>(rows[i].r)))
        << rows[i].body << "\n" << generated[i];
  }
}

// Through the interfaces of functions and blocks: an argument of a narrower
// or wider integer type than its parameter, a result read in a chain, a
// block's unsigned output beside a signed value. i3 = 3, d = 16777217,
// si = 100, li = 5000000000, ud = 4000000000, n = -1; `l` after one cycle.
TEST_F(IntegerPairs, FunctionAndBlockInterfacesKeepTheWiderType) {
  struct Row {
    const char* body;
    std::int64_t l;
  };
  const Row rows[] = {
      {"l := ~TWICE(i3 * d * 2);", 201326604},
      {"l := ~TWICE(si * i3 * 50) + li;", 5000030000},
      {"l := ~HALF(si) + li;", 5000000050},
      {"l := ~HALF(si) * d * 2;", 1677721700},
      {"l := ~TWICE(d) - ud;", -3966445566},
      {"fb(step := n); fb(step := n); l := fb.total + n;", 4294967293},
      {"fb(step := n); IF fb.total > n THEN l := 1; END_IF;", 1},
      {"fb(step := si); l := fb.total * i3 - li;", -4999999700},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    Program p;
    p.name = "P" + std::to_string(programs.size());
    const std::string prefix = p.name + "_";
    p.vars = {{"L", 5, false, 0, 0, {0}},
              {"I3", 3, false, 0, 0, {3}},
              {"D", 4, false, 0, 0, {16777217}},
              {"SI", 2, false, 0, 0, {100}},
              {"LI", 5, false, 0, 0, {5000000000}},
              {"UD", 8, false, 0, 0, {4000000000u}},
              {"N", 4, false, 0, 0, {static_cast<std::uint64_t>(-1)}},
              {"FB", 0, false, 0, 0, {}, prefix + "COUNT", {{".STEP", 3, 0, false}, {".TOTAL", 8, 0, false}}}};
    std::string body = row.body;
    for (std::size_t at; (at = body.find('~')) != std::string::npos;) body.replace(at, 1, prefix);
    p.body = body;
    p.functions.push_back({prefix + "TWICE", 4, {{"X", 0x01, "DINT"}}, prefix + "TWICE := x * 2;"});
    p.functions.push_back({prefix + "HALF", 3, {{"X", 0x01, "INT"}}, prefix + "HALF := x / 2;"});
    // A counter of signed steps kept in an unsigned total wraps as the total does.
    p.functions.push_back({prefix + "COUNT", 0, {{"STEP", 0x01, "INT"}, {"TOTAL", 0x02, "UDINT"}},
                           "total := total + step;", true});
    programs.push_back(std::move(p));
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int64_t>(outcomes[i].cycles[0][0]), rows[i].l) << rows[i].body << "\n" << generated[i];
  }
}

// A named constant is judged as the literal it stands for: a constant
// expression of named constants whose value its type does not hold is
// refused, as one of literals is, and every step of it is judged in its own
// type. k1 = 30000, k2 = 100 (INT), kd = 100000 (DINT), ku = 4000000000
// (UDINT); `r` after one cycle.
TEST_F(IntegerPairs, NamedConstantsAreJudgedAsTheirValues) {
  struct Row {
    const char* body;
    std::int64_t r;
    const char* refusal = "";
  };
  const Row rows[] = {
      {"r := k1 + k2;", 30100},
      {"r := k1 + 2767;", 32767},
      {"r := kd * 3 + k1;", 330000},
      {"r := ku + ku - ku;", 4000000000},
      {"r := k1 + k1;", 0, "38487@1:6 The constant expression 'k1 + k1' gives 60000, which is no value of type 'INT'."},
      {"r := k1 + 2768;", 0, "38487@1:6 The constant expression 'k1 + 2768' gives 32768, which is no value of type 'INT'."},
      {"r := k1 * k2 + kd;", 0, "38487@1:6 The constant expression 'k1 * k2' gives 3000000, which is no value of type 'INT'."},
      {"r := ku + ku;", 0, "38487@1:6 The constant expression 'ku + ku' gives 8000000000, which is no value of type 'UDINT'."},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    Program p;
    p.name = "P" + std::to_string(programs.size());
    p.vars = {{"R", 5, false, 0, 0, {0}}};
    p.functions.push_back({p.name + "_F", 5,
                           {{"K1", 0x10, "INT", "", "30000", 0x1},
                            {"K2", 0x10, "INT", "", "100", 0x1},
                            {"KD", 0x10, "DINT", "", "100000", 0x1},
                            {"KU", 0x10, "UDINT", "", "4000000000", 0x1},
                            {"R", 0x10, "LINT"}},
                           std::string(row.body) + "\n" + p.name + "_F := r;"});
    p.body = "r := " + p.name + "_F();";
    programs.push_back(std::move(p));
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (*rows[i].refusal) {
      ASSERT_FALSE(outcomes[i].messages.empty()) << rows[i].body;
      EXPECT_EQ(outcomes[i].messages[0], rows[i].refusal) << rows[i].body;
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int64_t>(outcomes[i].cycles[0][0]), rows[i].r) << rows[i].body << "\n" << generated[i];
  }
}

// ---- reals beside every type, and the unary operators

struct NumericType {
  const char* name;
  int code;
  int bits;
  int kind;  // 0 signed, 1 unsigned, 2 bit string, 3 real
};

constexpr NumericType kNumeric[] = {
    {"SINT", 2, 8, 0},    {"INT", 3, 16, 0},     {"DINT", 4, 32, 0},    {"LINT", 5, 64, 0},    {"USINT", 6, 8, 1},
    {"UINT", 7, 16, 1},   {"UDINT", 8, 32, 1},   {"ULINT", 9, 64, 1},   {"BYTE", 17, 8, 2},    {"WORD", 18, 16, 2},
    {"DWORD", 19, 32, 2}, {"LWORD", 20, 64, 2},  {"REAL", 10, 24, 3},   {"LREAL", 11, 53, 3},
};

const NumericType& Numeric(int code) {
  for (const NumericType& t : kNumeric)
    if (t.code == code) return t;
  return kNumeric[0];
}

// The real an operation of a whole number and a real computes in, by the
// significant bits each can hold: REAL's 24 hold every value of 16 bits.
int RealJoin(const NumericType& a, const NumericType& b) {
  const NumericType& whole = a.kind == 3 ? b : a;
  const NumericType& real = a.kind == 3 ? a : b;
  if (real.code == 11 || (whole.kind == 3 && whole.code == 11)) return 11;
  return whole.kind == 3 || whole.bits <= 16 ? 10 : 11;
}

// An exact value in quarters (every value here is a multiple of 0.25).
using Quarters = __int128;

std::uint64_t RealPattern(Quarters q, int code) {
  // Exactly representable by construction: the division by 4 is exact.
  const long double v = static_cast<long double>(q) / 4;
  if (code == 10) {
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
  const double d = static_cast<double>(v);
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// Whether the type of `code` holds the value exactly: a real by the bits of
// its significand, an integer by its range.
bool Holds(int code, Quarters q) {
  if (code == 10 || code == 11) {
    if (q == 0) return true;
    unsigned __int128 m = static_cast<unsigned __int128>(q < 0 ? -q : q);
    while (m % 2 == 0) m /= 2;
    int bits = 0;
    for (; m != 0; m /= 2) ++bits;
    return bits <= (code == 10 ? 24 : 53);
  }
  return q % 4 == 0;
}

std::string QuarterText(Quarters q) {
  const bool negative = q < 0;
  const Quarters m = negative ? -q : q;
  static const char* const fractions[] = {".0", ".25", ".5", ".75"};
  return (negative ? "-" : "") + Text(m / 4) + fractions[static_cast<int>(m % 4)];
}

// Each of the twelve whole-number types beside a REAL and an LREAL, and the
// reals beside each other, in either order: every arithmetic operator and
// comparison, and the operators' functions, give the exact value of the
// operands in the real both widen to (DINT with REAL: LREAL, 16777217.5, not
// float's 16777216), stored without a word into a place of that real, and
// read again equal to a literal of it. The whole value holds more bits than
// a float for the types wider than 16 bits, and each result is exact in the
// join, so that a narrower real tells.
TEST_F(IntegerPairs, AWholeNumberBesideARealComputesInTheRealBothWidenTo) {
  struct Check {
    std::size_t variable;
    std::uint64_t expected;
    std::string what;
  };
  struct Case {
    std::string names;
    std::vector<Check> checks;
  };
  // Each type's operand in quarters: a whole one past a float's 24 bits
  // where the type has them, a real one 0.5.
  auto operand = [](const NumericType& t) -> Quarters {
    switch (t.code) {
      case 2: return -100 * 4;
      case 3: return -30001 * 4;
      case 6: case 17: return 200 * 4;
      case 7: case 18: return 60001 * 4;
      case 10: case 11: return 2;
      default: return 16777217 * 4;
    }
  };
  // IEEE arithmetic of operands the join holds exactly: the exact result
  // rounded once to the join.
  auto computed = [](int join, Quarters x, Quarters y, char op) -> std::uint64_t {
    const long double a = static_cast<long double>(x) / 4, b = static_cast<long double>(y) / 4;
    if (join == 10) {
      const float fa = static_cast<float>(a), fb = static_cast<float>(b);
      const float r = op == '+' ? fa + fb : op == '-' ? fa - fb : op == '*' ? fa * fb : fa / fb;
      std::uint32_t bits;
      std::memcpy(&bits, &r, sizeof bits);
      return bits;
    }
    const double da = static_cast<double>(a), db = static_cast<double>(b);
    const double r = op == '+' ? da + db : op == '-' ? da - db : op == '*' ? da * db : da / db;
    std::uint64_t bits;
    std::memcpy(&bits, &r, sizeof bits);
    return bits;
  };
  std::vector<Program> programs;
  std::vector<Case> cases;
  for (const NumericType& real : {Numeric(10), Numeric(11)})
    for (const NumericType& other : kNumeric)
      for (int order = 0; order < 2; ++order) {
        const NumericType& a = order == 0 ? other : real;
        const NumericType& b = order == 0 ? real : other;
        const int join = RealJoin(a, b);
        const Quarters av = operand(a), bv = operand(b);
        ASSERT_TRUE(Holds(join, av) && Holds(join, bv)) << a.name << " with " << b.name;
        Program p;
        p.name = "P" + std::to_string(programs.size());
        Case c{std::string(a.name) + " with " + b.name, {}};
        auto pattern = [](const NumericType& t, Quarters q) {
          return t.kind == 3 ? RealPattern(q, t.code) : Pattern(q / 4);
        };
        p.vars.push_back({"A", a.code, false, 0, 0, {pattern(a, av)}});
        p.vars.push_back({"B", b.code, false, 0, 0, {pattern(b, bv)}});
        // E, of the real's type, is compared with the other operand: its
        // value as far as the real holds it (16777216.0 for 16777217 in a REAL).
        const Quarters ov = operand(other);
        const Quarters ev = Holds(real.code, ov) ? ov : 16777216 * 4;
        p.vars.push_back({"E", real.code, false, 0, 0, {RealPattern(ev, real.code)}});
        auto result = [&](const std::string& text, int code, std::uint64_t expected, const std::string& what) {
          const std::string r = "R" + std::to_string(p.vars.size());
          p.vars.push_back({r, code, false, 0, 0, {0}});
          p.body += r + " := " + text + ";\n";
          c.checks.push_back({p.vars.size() - 1, expected, what});
        };
        const Quarters exact[] = {av + bv, av - bv, av * bv / 4};
        const char ops[] = {'+', '-', '*', '/'};
        for (int k = 0; k < 4; ++k) {
          const std::string op = std::string("a ") + ops[k] + " b";
          const std::uint64_t value = computed(join, av, bv, ops[k]);
          result(op, join, value, op);
          // Read again beside a literal of its exact value: equal in the join alone.
          if (k < 3 && Holds(join, exact[k]))
            result("(" + op + ") = " + QuarterText(exact[k]), 1, 1, op + " read again");
        }
        // The functions take numbers alone.
        if (a.kind != 2 && b.kind != 2) {
          result("ADD(a, b)", join, computed(join, av, bv, '+'), "ADD");
          result("MUL(a, b)", join, computed(join, av, bv, '*'), "MUL");
        }
        const std::string o = order == 0 ? "a" : "b";
        const bool truth[] = {ov == ev, ov != ev, ov < ev, ov > ev, ov <= ev, ov >= ev};
        const char* const comparisons[] = {"=", "<>", "<", ">", "<=", ">="};
        const char* const functions[] = {"EQ", "", "LT", "GT", "LE", "GE"};
        for (int k = 0; k < 6; ++k) {
          const std::string cmp = o + " " + comparisons[k] + " e";
          result(cmp, 1, truth[k], cmp);
          if (*functions[k] && other.kind != 2)
            result(std::string(functions[k]) + "(" + o + ", e)", 1, truth[k], functions[k]);
          // As a condition, too.
          const std::string r = "R" + std::to_string(p.vars.size());
          p.vars.push_back({r, 1, false, 0, 0, {0}});
          p.body += "IF " + cmp + " THEN " + r + " := TRUE; END_IF;\n";
          c.checks.push_back({p.vars.size() - 1, truth[k] ? 1u : 0u, "IF " + cmp});
        }
        programs.push_back(std::move(p));
        cases.push_back(std::move(c));
      }
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t k = 0; k < programs.size(); ++k) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[k], generated[k])) << cases[k].names;
    EXPECT_TRUE(outcomes[k].warnings.empty()) << cases[k].names << ": " << outcomes[k].warnings[0];
    for (const Check& check : cases[k].checks)
      EXPECT_EQ(outcomes[k].cycles[0][check.variable], check.expected)
          << cases[k].names << ": " << check.what << "\n" << programs[k].body << generated[k];
  }
}

// Each unary operator of each type, stored into each numeric type: the
// operator's value is one type's, whatever stores it (-us of a USINT 3 is
// the INT -3, so 253 only where a USINT stores it, and then with a word).
// `-` of an unsigned computes in the signed type of twice its width, of a
// signed or real type in its own; no signed type holds every negated ULINT
// and a bit string is no number: refused naming the type. NOT of a bit
// string keeps its width.
TEST_F(IntegerPairs, UnaryOperatorsGiveOneValueWhateverStoresIt) {
  // The type whose values the operation gives, 0 where it is refused.
  auto negated = [](const NumericType& t) -> int {
    if (t.kind == 0 || t.kind == 3) return t.code;
    if (t.kind == 2) return 0;
    for (int wider : {3, 4, 5})
      if (Numeric(wider).bits > t.bits) return wider;
    return 0;
  };
  // Whether a value of `from` is stored into `to` with no word.
  auto implicit = [](const NumericType& from, const NumericType& to) {
    if (from.code == to.code) return true;
    // A real holds the whole numbers its significand holds: a 64-bit one
    // loses its low bits even in an LREAL, and a bit string is no number.
    if (to.kind == 3) return from.kind != 2 && (from.kind == 3 ? to.code == 11 : from.bits <= (to.code == 11 ? 32 : 16));
    if (from.kind == 3) return false;
    if (from.kind == to.kind) return to.bits > from.bits;
    return from.kind == 1 && to.kind == 0 && to.bits > from.bits;
  };
  struct Row {
    std::string op;
    const NumericType* type;
    int resultCode;  // 0: refused
  };
  std::vector<Row> rows;
  for (const NumericType& t : kNumeric) {
    rows.push_back({"-", &t, negated(t)});
    rows.push_back({"+", &t, t.code});
    if (t.kind == 2) rows.push_back({"NOT", &t, t.code});
  }
  std::vector<Program> programs;
  std::vector<std::vector<std::pair<std::size_t, std::uint64_t>>> expected;
  std::vector<std::vector<bool>> quiet;  // per destination: stored with no word
  for (const Row& row : rows) {
    const NumericType& t = *row.type;
    Program p;
    p.name = "P" + std::to_string(programs.size());
    // 3 for a whole type, 2.5 for a real (its negation rounds away from zero into an integer).
    const bool real = t.kind == 3;
    std::uint64_t initial = 3;
    if (real) initial = RealPattern(10, t.code);
    p.vars.push_back({"X", t.code, false, 0, 0, {initial}});
    std::vector<std::pair<std::size_t, std::uint64_t>> checks;
    for (const NumericType& d : kNumeric) {
      const std::string v = std::string("D_") + d.name;
      p.vars.push_back({v, d.code, false, 0, 0, {0}});
      p.body += v + " := " + row.op + " x;\n";
      if (row.resultCode == 0) continue;
      // The exact value in quarters, then as the destination takes it.
      Quarters q = real ? 10 : 12;
      if (row.op == "-") q = -q;
      std::uint64_t want = 0;
      if (row.op == "NOT") {
        const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << t.bits) - 1;
        const unsigned __int128 bits = ~static_cast<unsigned __int128>(3) & mask;
        want = d.kind == 3 ? RealPattern(static_cast<Quarters>(bits) * 4, d.code) : Pattern(Wrapped(static_cast<__int128>(bits), {d.name, d.code, d.bits, d.kind == 0}));
      } else if (d.kind == 3) {
        want = RealPattern(q, d.code);
      } else if (real) {
        // A real into an integer: the nearest, a tie away from zero (-2.5
        // is -3), held at the integer type's ends.
        const IntegerType to{d.name, d.code, d.bits, d.kind == 0};
        const Quarters whole = q >= 0 ? (q + 2) / 4 : -((-q + 2) / 4);
        want = Pattern(std::min(std::max(whole, Lowest(to)), Highest(to)));
      } else {
        want = Pattern(Wrapped(q / 4, {d.name, d.code, d.bits, d.kind == 0}));
      }
      checks.push_back({p.vars.size() - 1, want});
    }
    if (row.resultCode != 0) {
      // Compared where it stands: in its own type, by value.
      p.vars.push_back({"LESS", 1, false, 0, 0, {0}});
      p.body += "less := " + row.op + " x < x;\n";
      checks.push_back({p.vars.size() - 1, row.op == "-" ? 1u : 0u});
    }
    programs.push_back(std::move(p));
    expected.push_back(std::move(checks));
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const Row& row = rows[k];
    const std::string what = row.op + " of " + row.type->name;
    if (row.resultCode == 0) {
      ASSERT_FALSE(outcomes[k].messages.empty()) << what;
      for (const std::string& m : outcomes[k].messages)
        EXPECT_NE(m.find("38494@"), std::string::npos) << what << ": " << m;
      EXPECT_NE(outcomes[k].messages[0].find(std::string("Operator '-' does not take '") + row.type->name + "'"),
                std::string::npos)
          << what << ": " << outcomes[k].messages[0];
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[k], generated[k])) << what;
    const NumericType& result = Numeric(row.resultCode);
    for (const auto& [variable, want] : expected[k]) {
      if (variable - 1 >= std::size(kNumeric)) {
        EXPECT_EQ(outcomes[k].cycles[0][variable], want) << what << " < x\n" << generated[k];
        continue;
      }
      const NumericType& d = kNumeric[variable - 1];
      EXPECT_EQ(outcomes[k].cycles[0][variable], want) << what << " into " << d.name << "\n" << generated[k];
      // Stored with no word exactly where the result's type widens to the
      // destination's; a signed value into an unsigned place at least as
      // wide loses its sign alone, which is no narrowing.
      const bool signLost = result.kind == 0 && (d.kind == 1 || d.kind == 2) && d.bits >= result.bits;
      bool warned = false;  // each destination's store is the line of its place
      for (const std::string& w : outcomes[k].warnings)
        if (w.rfind((signLost ? "43563@" : "38434@") + std::to_string(variable) + ":", 0) == 0) warned = true;
      if (implicit(result, d)) {
        EXPECT_FALSE(warned) << what << " into " << d.name;
      } else if (d.kind != 2 && result.kind != 2) {
        EXPECT_TRUE(warned) << what << " into " << d.name;
      }
    }
  }
}

// Reals beside whole numbers and negations as a library writes them, each
// value worked out by hand. d = 16777217 (DINT), h = 0.5, rf = 16777216.0,
// factor = 0.5, a = 1.0E8 (REAL), ud = 3 (UDINT), us = 3 (USINT), a count
// cnt = 0 that steps down by step = 1 to wrap at mx = 9 (UINT).
TEST_F(IntegerPairs, RealsAndNegationsAsALibraryWritesThem) {
  enum Place { LR, R, B, I, CNT };
  struct Row {
    const char* body;
    Place in;
    double value;
    const char* warned = "";  // the start of its one warning
  };
  const Row rows[] = {
      {"lr := d + h;", LR, 16777217.5},
      {"lr := (d + h) * 2;", LR, 33554435},
      {"lr := d - rf;", LR, 1},
      {"b := d = rf;", B, 0},
      {"b := EQ(d, rf);", B, 0},
      {"b := d > rf;", B, 1},
      {"IF d <> rf THEN b := TRUE; END_IF;", B, 1},
      // A totaliser in DINT scaled by a REAL factor keeps its low bits.
      {"FOR k := 1 TO 3 DO total := total + d; END_FOR; lr := total * factor;", LR, 25165825.5},
      // Stored into a REAL, the LREAL is narrowed, and says so.
      {"r := d + h;", R, 16777218, "38434@1:1 Implicit narrowing conversion: 'REAL' takes a value of type 'LREAL'."},
      {"i := -us;", I, -3},
      {"r := -us;", R, -3},
      {"lr := -ud + 0.5;", LR, -2.5},
      {"b := -ud < ud;", B, 1},
      {"IF -step + cnt < 0 THEN cnt := mx; ELSE cnt := cnt - step; END_IF;", CNT, 9},
      // A real literal is of the type of the operation it stands in.
      {"r := 0.1; b := r = 0.1;", B, 1},
      {"r := a + 1.0 - a;", R, 0},
      {"r := REAL#1.0E8 + REAL#1.0 - REAL#1.0E8;", R, 0},
      {"lr := REAL#0.1;", LR, static_cast<double>(0.1f)},
      {"i := REAL#10.0;", I, 10, "38434@1:1 Implicit narrowing conversion: 'INT' takes a value of type 'REAL'."},
  };
  auto real = [](float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return std::uint64_t{bits};
  };
  std::vector<Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"LR", 11, false, 0, 0, {0}},
                         {"R", 10, false, 0, 0, {0}},
                         {"B", 1, false, 0, 0, {0}},
                         {"I", 3, false, 0, 0, {0}},
                         {"CNT", 7, false, 0, 0, {0}},
                         {"STEP", 7, false, 0, 0, {1}},
                         {"MX", 7, false, 0, 0, {9}},
                         {"D", 4, false, 0, 0, {16777217}},
                         {"H", 10, false, 0, 0, {real(0.5f)}},
                         {"RF", 10, false, 0, 0, {real(16777216.0f)}},
                         {"FACTOR", 10, false, 0, 0, {real(0.5f)}},
                         {"A", 10, false, 0, 0, {real(1.0e8f)}},
                         {"UD", 8, false, 0, 0, {3}},
                         {"US", 6, false, 0, 0, {3}},
                         {"TOTAL", 4, false, 0, 0, {0}},
                         {"K", 4, false, 0, 0, {0}}},
                        row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Row& row = rows[i];
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << row.body;
    if (*row.warned) {
      ASSERT_EQ(outcomes[i].warnings.size(), 1u) << row.body;
      EXPECT_EQ(outcomes[i].warnings[0].rfind(row.warned, 0), 0u) << row.body << ": " << outcomes[i].warnings[0];
    } else {
      EXPECT_TRUE(outcomes[i].warnings.empty()) << row.body << ": " << outcomes[i].warnings[0];
    }
    const std::uint64_t bits = outcomes[i].cycles[0][row.in];
    double got = 0;
    if (row.in == LR) {
      std::memcpy(&got, &bits, sizeof got);
    } else if (row.in == R) {
      float f;
      const auto low = static_cast<std::uint32_t>(bits);
      std::memcpy(&f, &low, sizeof f);
      got = f;
    } else if (row.in == I) {
      got = static_cast<std::int16_t>(bits);
    } else {
      got = static_cast<double>(bits);
    }
    EXPECT_EQ(got, row.value) << row.body << "\n" << generated[i];
  }
}

}  // namespace
