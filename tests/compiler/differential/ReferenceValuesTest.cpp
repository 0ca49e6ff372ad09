// The differential test's reference, alone: values worked out by hand from
// IEC's rules, which a reference that followed the code generator's typing
// (the left operand's type, C's comparison of signed and unsigned, a time of
// day that leaves its day) would not give. A seed can only find a fault the
// reference does not share.
#include "StRandomProgram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// In the reference's own namespace: its names, not the host run's alike ones.
namespace stdiff {
namespace {

// A program of scalar variables, built statement by statement.
struct Built {
  Program p;
  int Add(const std::string& name, int type, __int128 value) {
    Var v;
    v.name = name;
    v.type = type;
    v.initial = {Wrap(type, value)};
    p.vars.push_back(v);
    return static_cast<int>(p.vars.size()) - 1;
  }
  ExprP Read(int var) const {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Variable;
    e->var = var;
    e->type = p.vars[static_cast<std::size_t>(var)].type;
    return e;
  }
  static ExprP Literal(const std::string& text) {
    auto e = std::make_shared<Expr>();
    e->text = text;
    return e;
  }
  static ExprP Op(const char* op, ExprP a, ExprP b) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Binary;
    e->text = op;
    e->a = std::move(a);
    e->b = std::move(b);
    return e;
  }
  static ExprP Call(const char* name, std::vector<ExprP> args) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Generic;
    e->text = name;
    e->args = std::move(args);
    return e;
  }
  static Stmt Assign(int var, ExprP value) {
    Stmt s;
    s.var = var;
    s.value = std::move(value);
    return s;
  }
};

struct Row {
  const char* what;
  int type;  // of the target
  std::function<ExprP(Built&)> value;
  __int128 expected;
};

TEST(ReferenceValues, OperationsOfTwoTypesAndDatesAreIecs) {
  constexpr std::int64_t kHour = 3600000000LL;
  // 2024-03-01 is day 8826 after 2000-01-01 (24 years, 6 of them leap, then 31 + 29 days).
  const __int128 march1st2024 = static_cast<__int128>(8826) * kDayUs;
  const Row rows[] = {
      {"i3 * d * 2", 4, [](Built& b) { return b.Op("*", b.Op("*", b.Read(0), b.Read(1)), b.Literal("2")); }, 100663302},
      {"i3 + d + 1", 4, [](Built& b) { return b.Op("+", b.Op("+", b.Read(0), b.Read(1)), b.Literal("1")); }, 16777221},
      {"i3 + li + 1", 5, [](Built& b) { return b.Op("+", b.Op("+", b.Read(0), b.Read(3)), b.Literal("1")); }, 5000000004LL},
      {"si * i3 * 50", 3, [](Built& b) { return b.Op("*", b.Op("*", b.Read(2), b.Read(0)), b.Literal("50")); }, 15000},
      {"ud > m1", 1, [](Built& b) { return b.Op(">", b.Read(4), b.Read(5)); }, 1},
      {"udmax = m1", 1, [](Built& b) { return b.Op("=", b.Read(6), b.Read(5)); }, 0},
      {"ud0 + m1 > 0", 1, [](Built& b) { return b.Op(">", b.Op("+", b.Read(7), b.Read(5)), b.Literal("0")); }, 0},
      {"MAX(ud, m1)", 5, [](Built& b) { return b.Call("MAX", {b.Read(4), b.Read(5)}); }, 5},
      {"ud - m1", 5, [](Built& b) { return b.Op("-", b.Read(4), b.Read(5)); }, 6},
      // One type: wraps there.
      {"si * si", 2, [](Built& b) { return b.Op("*", b.Read(2), b.Read(2)); }, 16},
      {"TOD#22:00:00 + T#8h", 14, [](Built& b) { return b.Op("+", b.Literal("TOD#22:00:00"), b.Literal("T#8h")); }, 6 * kHour},
      {"TOD#02:00:00 - T#3h", 14, [](Built& b) { return b.Op("-", b.Literal("TOD#02:00:00"), b.Literal("T#3h")); }, 23 * kHour},
      {"SUB_TOD_TIME(TOD#01:00:00, T#-2d1h)", 14,
       [](Built& b) { return b.Call("SUB_TOD_TIME", {b.Literal("TOD#01:00:00"), b.Literal("T#-2d1h")}); }, 2 * kHour},
      {"DT#2024-02-29-23:30:00 + T#1h", 15,
       [](Built& b) { return b.Op("+", b.Literal("DT#2024-02-29-23:30:00"), b.Literal("T#1h")); }, march1st2024 + kHour / 2},
      {"ADD_DT_TIME(DT#2024-01-31-12:00:00, T#29d12h)", 15,
       [](Built& b) { return b.Call("ADD_DT_TIME", {b.Literal("DT#2024-01-31-12:00:00"), b.Literal("T#29d12h")}); }, march1st2024},
      {"SUB_DT_TIME(DATE_AND_TIME#2024-03-01-00:00:00.5, T#1d)", 15,
       [](Built& b) { return b.Call("SUB_DT_TIME", {b.Literal("DATE_AND_TIME#2024-03-01-00:00:00.5"), b.Literal("T#1d")}); },
       march1st2024 - kDayUs + 500000},
      {"D#2024-03-01 - D#2023-03-01", 12, [](Built& b) { return b.Op("-", b.Literal("D#2024-03-01"), b.Literal("D#2023-03-01")); },
       static_cast<__int128>(366) * kDayUs},
      {"CONCAT_DATE_TOD(D#2024-03-01, TOD#00:00:01)", 15,
       [](Built& b) { return b.Call("CONCAT_DATE_TOD", {b.Literal("D#2024-03-01"), b.Literal("TOD#00:00:01")}); },
       march1st2024 + 1000000},
  };
  for (const Row& row : rows) {
    Built b;
    b.Add("I3", 3, 3);
    b.Add("D", 4, 16777217);
    b.Add("SI", 2, 100);
    b.Add("LI", 5, 5000000000LL);
    b.Add("UD", 8, 5);
    b.Add("M1", 4, -1);
    b.Add("UDMAX", 8, 4294967295LL);
    b.Add("UD0", 8, 0);
    const int target = b.Add("R", row.type, 0);
    b.p.body.push_back(Built::Assign(target, row.value(b)));
    const Reference r = Evaluate(b.p, 1);
    ASSERT_EQ(r.status, Reference::Defined) << row.what << ": " << r.why;
    const Bits got = r.cycles[0][static_cast<std::size_t>(target)];
    EXPECT_TRUE(SameValue(row.type, got, Wrap(row.type, row.expected)))
        << row.what << " gives " << ValueText(row.type, got) << ", IEC " << ValueText(row.type, Wrap(row.type, row.expected));
  }
}

// A real's power of a whole exponent, written as a real too, is the exact
// power rounded once, as the run-time library computes it: 949028 cubed lies
// halfway between two LREALs, where the C library's pow takes the odd one.
TEST(ReferenceValues, AWholePowerOfARealIsTheExactPowerRoundedOnce) {
  struct Case {
    const char *base, *exponent;
    double expected;
  };
  const Case cases[] = {
      {"949028.0", "3.0", 854746001716069888.0},
      {"949028.0", "3", 854746001716069888.0},
      {"2.0", "0.5", 1.4142135623730951},
  };
  for (const Case& c : cases) {
    Built b;
    const int target = b.Add("R", 11, 0);
    b.p.body.push_back(Built::Assign(target, Built::Op("**", Built::Literal(c.base), Built::Literal(c.exponent))));
    const Reference r = Evaluate(b.p, 1);
    ASSERT_EQ(r.status, Reference::Defined) << c.base << " ** " << c.exponent << ": " << r.why;
    Bits expected = 0;
    std::memcpy(&expected, &c.expected, sizeof expected);
    EXPECT_EQ(ValueText(11, r.cycles[0][static_cast<std::size_t>(target)]), ValueText(11, expected))
        << c.base << " ** " << c.exponent;
  }
}

// Where no type holds both operands the program is refused; where an
// operation of two types leaves the type both widen to, or a date leaves the
// years kept, the program has no answer to compare; a date beside a
// duration is no function's.
TEST(ReferenceValues, RefusalsAndProgramsSetAside) {
  struct Case {
    const char* what;
    std::function<ExprP(Built&)> value;
    Reference::Status status;
    int refusal;
  };
  const Case cases[] = {
      {"ul + si", [](Built& b) { return b.Op("+", b.Read(0), b.Read(1)); }, Reference::Refused, 38543},
      {"ul < si", [](Built& b) { return b.Op("<", b.Read(0), b.Read(1)); }, Reference::Refused, 38543},
      {"MIN(si, ul)", [](Built& b) { return b.Call("MIN", {b.Read(1), b.Read(0)}); }, Reference::Refused, 41000},
      {"D#2024-03-01 + T#1h", [](Built& b) { return b.Op("+", b.Literal("D#2024-03-01"), b.Literal("T#1h")); }, Reference::Refused, 38473},
      {"i * dmax", [](Built& b) { return b.Op("*", b.Read(2), b.Read(3)); }, Reference::Undefined, 0},
      {"DT#2199-12-31-23:00:00 + T#2h",
       [](Built& b) { return b.Op("+", b.Literal("DT#2199-12-31-23:00:00"), b.Literal("T#2h")); }, Reference::Undefined, 0},
  };
  for (const Case& c : cases) {
    Built b;
    b.Add("UL", 9, 1);
    b.Add("SI", 2, -1);
    b.Add("I", 3, 3);
    b.Add("DMAX", 4, 2147483647);
    const int target = b.Add("R", 11, 0);
    b.p.body.push_back(Built::Assign(target, c.value(b)));
    const Reference r = Evaluate(b.p, 1);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.why;
    if (c.refusal) {
      EXPECT_EQ(r.refusals, std::vector<int>{c.refusal}) << c.what;
    }
  }
}

// FOR compares its end with the control variable by value, whatever their
// types: an unsigned loop up to a count less one runs no pass for no count.
TEST(ReferenceValues, LoopBoundsOfOtherTypesMeetByValue) {
  struct Case {
    int control, endType;
    __int128 from, end;
    __int128 passes;  // -1: refused, the end not widening to the control variable's type
  };
  const Case cases[] = {
      {4, 7, -1, 5, 7},      // FOR k := d TO u5, d = -1
      {3, 6, 250, 255, 6},   // an INT up to a USINT's limit
      {5, 8, -2, 2, 5},
      {8, 4, 0, -1, -1},     // FOR ud := 0 TO cnt - 1, cnt = 0
      {6, 3, 250, 1000, -1}, // a USINT up to an INT past its range
  };
  for (const Case& c : cases) {
    Built b;
    const int control = b.Add("K", c.control, 0), end = b.Add("E", c.endType, c.end), passes = b.Add("N", 3, 0);
    Stmt loop;
    loop.kind = Stmt::For;
    loop.var = control;
    loop.from = Built::Literal(std::to_string(static_cast<long long>(c.from)));
    loop.to = b.Read(end);
    loop.blocks.push_back({Built::Assign(passes, Built::Op("+", b.Read(passes), Built::Literal("1")))});
    b.p.body.push_back(loop);
    const Reference r = Evaluate(b.p, 1);
    const std::string what = TypeName(c.control) + std::string(" from ") + std::to_string(static_cast<long long>(c.from)) +
                             " to a " + TypeName(c.endType);
    if (c.passes < 0) {
      ASSERT_EQ(r.status, Reference::Refused) << what;
      EXPECT_EQ(r.refusals, std::vector<int>{38546}) << what;
      continue;
    }
    ASSERT_EQ(r.status, Reference::Defined) << r.why;
    EXPECT_EQ(Exact(3, r.cycles[0][static_cast<std::size_t>(passes)]), c.passes) << what;
  }
}

}  // namespace
}  // namespace stdiff
