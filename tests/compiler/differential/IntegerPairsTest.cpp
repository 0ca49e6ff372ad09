// An operation of two integer or bit-string types computes in the smallest
// type both operands widen to, whichever of them stands on the left, and
// wraps there; a signed integer meets an unsigned one by value, in
// comparisons, conditions, selectors, subscripts, FOR bounds, calls and the
// interfaces of functions and blocks. Where no type holds both (LINT and
// ULINT) the operation is refused naming both.
#include "HostRun.h"

#include <gtest/gtest.h>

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
      {"a[ud0 + d] := 7; r := a[-1];", 7},
      {"r := MAX(ud, d) + MIN(ud, d);", 4},
      {"r := LIMIT(ud0, d, ud);", 0},
      {"r := SEL(TRUE, ud, d) + MUX(1, ud, d);", -2},
      {"IF GT(ud, d) AND LT(d, ud0) THEN r := 1; END_IF;", 1},
      {"IF EQ(IN1 := 3, IN2 := 3) AND NOT EQ(IN1 := 3, IN2 := 4) THEN r := 1; END_IF;", 1},
      // The loop over a list of cnt entries runs cnt passes, none for none.
      {"FOR ud := 0 TO cnt - 1 DO r := r + 1; END_FOR;", 0},
      {"FOR ud := 0 TO cnt3 - 1 DO r := r + 1; END_FOR;", 3},
      {"FOR ud := 3 TO i DO r := r + 1; END_FOR;", 0},
      {"FOR k := d TO ud DO r := r + 1; END_FOR;", 7},
      {"FOR us := 0 TO si DO r := r + 1; END_FOR;", 0},
      {"FOR k := 0 TO ud0 DO r := r + 1; END_FOR;", 1},
      // An end beyond the control variable's type ends the loop at its limit.
      {"FOR si := 120 TO us DO r := r + 1; END_FOR;", 8},
      {"FOR ud := 10 TO ud0 BY d DO r := r + 1; END_FOR;", 11},
      // An unsigned step of a signed control variable steps by its value.
      {"FOR k := -5 TO 10 BY ud DO r := r + 1; END_FOR;", 4},
      {"FOR i := -5 TO 10 BY ud DO r := r + 1; END_FOR;", 4},
      {"IF ul > li THEN r := 1; END_IF;", 0, "38543@1:4 '>' combines 'ULINT' with 'LINT'"},
      {"r := ul + si;", 0, "38543@1:6 '+' combines 'ULINT' with 'SINT'"},
      {"r := MAX(ul, li);", 0, "38543@1:14 'MAX' combines 'ULINT' with 'LINT'"},
      {"FOR ul := 0 TO cnt DO r := 1; END_FOR;", 0, "38543@1:16 'FOR' combines 'ULINT' with 'DINT'"},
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
                         {"A", 4, true, -1, 1, {0, 0, 0}}},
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

}  // namespace
