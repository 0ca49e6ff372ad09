// Integer literals alone are one constant, computed exactly, wherever they
// stand: in a REAL, an LREAL, a duration's factor or an integer of any
// width, on every road a value takes there (a store, a comparison, a generic call's input, a function's argument, a block's
// input, a subscript, a CASE selector). On the device's 32-bit core C would
// compute them in int and wrap: 65536 * 65536 would be 0.0 in a REAL, and a
// TON's PT of T#1us * (1000000 * 60 * 40) negative, the timer done at once.
#include "DeviceRunSupport.h"
#include "stdlib/StdLibTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace buildtest;

namespace {

struct Constant {
  const char* st;
  __int128 value;  // IEC's: the integers' exact arithmetic, a quotient cut toward 0
};

const Constant kConstants[] = {
    {"2147483647 + 1", 2147483648LL},
    {"65536 * 65536", 4294967296LL},
    {"1000 * 3000000", 3000000000LL},
    {"-2147483647 - 2", -2147483649LL},
    {"1000000 * 60 * 40", 2400000000LL},
    // Sums that leave int on the way and come back, and a quotient of a
    // step past it.
    {"1000000000 * 4 - 2000000000 - 1999999999", 1},
    {"(2147483647 + 2147483647) / 2 + 1", 2147483648LL},
    {"7 / 2 * 2", 6},
};

std::string Decimal(__int128 v) {
  if (v < 0) return "-" + Decimal(-v);
  std::string digits;
  do digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
  while ((v /= 10) != 0);
  return digits;
}

// A type of the places, how a literal-only expression stands in it, and how
// the ST writes one of its values.
struct Place {
  const char* type;
  bool real = false, duration = false, isSigned = true;
  __int128 lowest = 0, highest = 0;
  std::string In(const std::string& constant) const { return duration ? "T#1us * (" + constant + ")" : constant; }
  std::string Value(__int128 v) const {
    if (real) return Decimal(v) + ".0";
    if (duration) return v < 0 ? "T#-" + Decimal(-v) + "us" : "T#" + Decimal(v) + "us";
    return Decimal(v);
  }
  bool Holds(__int128 v) const { return real || (v >= lowest && v <= highest); }
};

const __int128 kLintMax = INT64_MAX, kLintMin = INT64_MIN;
const Place kPlaces[] = {
    {"REAL", true, false, true},
    {"LREAL", true, false, true},
    {"TIME", false, true, true, kLintMin, kLintMax},
    {"LINT", false, false, true, kLintMin, kLintMax},
    {"ULINT", false, false, false, 0, static_cast<__int128>(UINT64_MAX)},
    {"UDINT", false, false, false, 0, UINT32_MAX},
    {"DINT", false, false, true, INT32_MIN, INT32_MAX},
};

class CrossLiteralConstants : public DeviceBuildTest {
 protected:
  void SetUp() override {
    DeviceBuildTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // SQRT, MOVE and TON are the standard library's.
    ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
    TLibsCache::DiscardCurrent();
  }
};

TEST_F(CrossLiteralConstants, ComputeTheirExactValueInEveryPlaceOnTheDevice) {
  TVarsMan& main = VarsOf(mainProgram);
  std::vector<std::pair<std::string, std::string>> checks;
  auto check = [&](const std::string& statements, const std::string& condition) {
    checks.push_back({statements, condition});
  };
  for (const Place& place : kPlaces) {
    const std::string t = place.type;
    const std::string x = "x" + t, z = "z" + t, v = "v" + t, pass = "Pass" + t, hold = "hold" + t;
    DeclareIn(main, x, VarScope::Local, t);
    DeclareIn(main, z, VarScope::Local, t);
    DeclareIn(main, v, VarScope::Local, t);
    TCustomXItem* fn = AddPou(pass, kFunctionType, pass + " := a;\r\n", TIECDataDef::TypeCode(t));
    DeclareIn(VarsOf(fn), "a", VarScope::Input, t);
    TCustomXItem* block = AddPou("Hold" + t, kFunctionBlockType, "y := a;\r\n");
    DeclareIn(VarsOf(block), "a", VarScope::Input, t);
    DeclareIn(VarsOf(block), "y", VarScope::Output, t);
    DeclareIn(main, hold, VarScope::Local, "Hold" + t);
    for (std::size_t k = 0; k < std::size(kConstants); ++k) {
      const __int128 value = kConstants[k].value;
      if (!place.Holds(value)) continue;
      const std::string e = place.In(kConstants[k].st), is = place.Value(value);
      check(x + " := " + e + ";", x + " = " + is);
      check(v + " := " + is + ";", v + " = " + e + " AND " + e + " = " + v + " AND NOT (" + v + " < " + e + ")");
      check(x + " := MAX(" + z + ", " + e + ");", x + " = " + place.Value(std::max<__int128>(value, 0)));
      check(x + " := MIN(" + e + ", " + z + ");", x + " = " + place.Value(std::min<__int128>(value, 0)));
      check(x + " := LIMIT(" + e + ", " + z + ", " + e + ");", x + " = " + is);
      check(x + " := SEL(TRUE, " + z + ", " + e + ");", x + " = " + is);
      check(x + " := MOVE(" + e + ");", x + " = " + is);
      if (place.isSigned && !place.duration)
        check(x + " := ABS(" + e + ");", x + " = " + place.Value(value < 0 ? -value : value));
      if (place.real && value >= 0) check(v + " := " + is + "; " + x + " := SQRT(" + e + ");", x + " = SQRT(" + v + ")");
      check(x + " := " + pass + "(a := " + e + ");", x + " = " + is);
      check(hold + "(a := " + e + ");", hold + ".y = " + is);
    }
  }
  // The places whose type is their own: a subscript DINT's, a CASE selector
  // and literals compared with literals the integer's that holds their value.
  DeclareIn(main, "arr", VarScope::Local, "INT", "[10, 11, 12, 13, 14, 15, 16, 17]", false, "[0..7]");
  DeclareIn(main, "hit", VarScope::Local, "BOOL");
  for (const Constant& c : kConstants) {
    if (c.value >= 0 && c.value <= 7) check("", "arr[" + std::string(c.st) + "] = " + Decimal(10 + c.value));
    check("hit := FALSE; CASE " + std::string(c.st) + " OF " + Decimal(c.value) + ": hit := TRUE; END_CASE;", "hit");
    check("", std::string(c.st) + " = " + Decimal(c.value) + " AND " + c.st + " > " + Decimal(c.value - 1));
  }
  // A named constant whose start value is literals alone is that one value,
  // in a constant it takes part in too.
  DeclareIn(main, "kWide", VarScope::Local, "LINT", "65536 * 65536", true);
  DeclareIn(main, "kMinutes", VarScope::Local, "DINT", "1000000 * 60", true);
  DeclareIn(main, "kReal", VarScope::Local, "LREAL", "2147483647 + 1", true);
  check("xLINT := kWide + 1;", "xLINT = 4294967297");
  check("xDINT := kMinutes - 1;", "xDINT = 59999999");
  check("xLREAL := kReal * 2.0;", "xLREAL = 4294967296.0");
  check("", "T#1us * kMinutes = T#1m");
  // A timer of 40 minutes is running after its first 10 ms.
  DeclareIn(main, "ton40", VarScope::Local, "TON");
  check("ton40(IN := TRUE, PT := T#1us * (1000000 * 60 * 40));", "NOT ton40.Q AND ton40.PT = T#40m");
  ExpectChecksOnDevice(checks);
}

// A direct type's value is its base type's to every operator and generic
// call: a bit string's logic is bitwise, a division by zero is the guarded
// one (0, the program runs on), an unsigned value negated widens first, and
// the generic functions take the value as they take the base type's.
TEST_F(CrossLiteralConstants, DirectTypesComputeAsTheirBaseTypeOnTheDevice) {
  TDataType* bits = AddDataType("B8", 0);
  bits->Def.dt_direct_iec = "BYTE";
  TDataType* whole = AddDataType("U4", 0);
  whole->Def.dt_direct_iec = "UDINT";
  whole->Def.dt_direct_i_val = "5";
  TDataType* over = AddDataType("U4b", 0);
  over->Def.dt_direct_iec = "U4";
  TVarsMan& main = VarsOf(mainProgram);
  for (const char* name : {"ba", "bb", "bx"}) DeclareIn(main, name, VarScope::Local, "B8");
  for (const char* name : {"ua", "uz", "ux"}) DeclareIn(main, name, VarScope::Local, "U4");
  DeclareIn(main, "uc", VarScope::Local, "U4b");
  DeclareIn(main, "li", VarScope::Local, "LINT");
  DeclareIn(main, "bz", VarScope::Local, "BYTE");
  DeclareIn(main, "ud", VarScope::Local, "UDINT");
  const std::string bytes = "ba := 16#11; bb := 16#05; ";
  ExpectChecksOnDevice({
      {bytes + "bx := ba OR bb;", "bx = 16#15"},
      {bytes + "bx := ba AND bb;", "bx = 16#01"},
      {bytes + "bx := ba XOR 16#FF;", "bx = 16#EE"},
      {bytes + "bx := NOT ba;", "bx = 16#EE"},
      {bytes + "bz := ba OR 16#80;", "bz = 16#91"},
      {"ua := 17; uz := 0; ux := ua / uz;", "ux = 0"},
      {"ua := 17; uz := 0; ux := ua MOD uz;", "ux = 0"},
      {"ua := 17; ux := ua / 5 + ua MOD 5;", "ux = 5"},
      {"ua := 1687366343; li := -ua;", "li = -1687366343"},
      {"li := -uc;", "li = -5"},
      {"ua := 9; ux := MAX(ua, 3);", "ux = 9"},
      {"ua := 9; ud := LIMIT(2, ua, 4);", "ud = 4"},
      {bytes + "bx := SEL(TRUE, ba, bb);", "bx = 16#05"},
      {bytes + "bz := MUX(1, ba, bb) OR ba;", "bz = 16#15"},
  });
}

// A direct type over REAL computes as a REAL: its power is the reals',
// integer literals alone stored to it are one exact constant, and a
// function's elementary input takes a direct type's value as its base
// type's.
TEST_F(CrossLiteralConstants, DirectTypesOverRealAndInCallsOnTheDevice) {
  TDataType* real = AddDataType("R4", 0);
  real->Def.dt_direct_iec = "REAL";
  TDataType* own = AddDataType("R4s", 0);
  own->Def.dt_direct_iec = "REAL";
  own->Def.dt_direct_i_val = "2.5";
  TDataType* whole = AddDataType("D4", 0);
  whole->Def.dt_direct_iec = "DINT";
  whole->Def.dt_direct_i_val = "9";
  TDataType* wide = AddDataType("L8", 0);
  wide->Def.dt_direct_iec = "LINT";
  TDataType* low = AddDataType("Low", 1);
  low->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
  low->Def.dt_sub_min_val = 2;
  low->Def.dt_sub_max_val = 100;
  TVarsMan& main = VarsOf(mainProgram);
  for (const char* name : {"ra", "rb", "rx"}) DeclareIn(main, name, VarScope::Local, "R4");
  DeclareIn(main, "rs", VarScope::Local, "R4s");
  DeclareIn(main, "da", VarScope::Local, "D4");
  DeclareIn(main, "lo", VarScope::Local, "Low");
  DeclareIn(main, "lx", VarScope::Local, "L8");
  DeclareIn(main, "ia", VarScope::Local, "INT");
  DeclareIn(main, "rr", VarScope::Local, "REAL");
  DeclareIn(main, "lr", VarScope::Local, "LREAL");
  DeclareIn(main, "di", VarScope::Local, "DINT");
  DeclareIn(main, "u", VarScope::Local, "UINT");
  DeclareIn(main, "us", VarScope::Local, "USINT");
  DeclareIn(main, "hit", VarScope::Local, "BOOL");
  TCustomXItem* realFn = AddPou("HalfOf", kFunctionType, "HalfOf := a / 2.0;\r\n", TIECDataDef::TypeCode("REAL"));
  DeclareIn(VarsOf(realFn), "a", VarScope::Input, "REAL");
  TCustomXItem* wholeFn = AddPou("NextOf", kFunctionType, "NextOf := a + 1;\r\n", TIECDataDef::TypeCode("DINT"));
  DeclareIn(VarsOf(wholeFn), "a", VarScope::Input, "DINT");
  TCustomXItem* intFn = AddPou("IntOf", kFunctionType, "IntOf := a * 2;\r\n", TIECDataDef::TypeCode("INT"));
  DeclareIn(VarsOf(intFn), "a", VarScope::Input, "INT");
  ExpectChecksOnDevice({
      {"rr := HalfOf(a := rs);", "rr = 1.25"},
      {"ra := 1.5; rb := 2.0; rx := ra ** rb;", "rx = 2.25"},
      {"rr := 1.5; rx := rr ** 2.0;", "rx = 2.25"},
      {"ra := 1.5; rr := ra ** 2.0;", "rr = 2.25"},
      {"ia := 7; rx := ia MOD 3;", "rx = 1.0"},
      {"rx := 7 MOD 3;", "rx = 1.0"},
      {"rx := 65536 * 65536;", "rx = 4294967296.0"},
      {"rx := 2147483647 + 1;", "rx = 2147483648.0"},
      {"lx := 65536 * 65536 + 1;", "lx = 4294967297"},
      {"rs := rs * 1024.0 + 65536 * 65536;", "rs = 4294969856.0"},
      {"ra := 3.0; rx := ra * 2 + 1000000 * 1000;", "rx = 1000000006.0"},
      {"ra := 9.0; rx := MAX(ra, 2) + SQRT(ra);", "rx = 12.0"},
      {"ra := 5.0; rr := HalfOf(a := ra);", "rr = 2.5"},
      {"di := NextOf(a := da);", "di = 10"},
      {"lo := 7; ia := IntOf(a := lo);", "ia = 14"},
      {"ra := 1.5; lr := ra ** 2.0;", "lr = 2.25"},
  });
}

// A generic call of literals alone beside a typed operand takes that
// operand's type where each literal is one of its values (MAX(2, 1) + u
// wraps as a UINT); where one is not, the two are computed in the type
// that holds both.
TEST_F(CrossLiteralConstants, LiteralCallsBesideTypedOperandsOnTheDevice) {
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "di", VarScope::Local, "DINT");
  DeclareIn(main, "u", VarScope::Local, "UINT");
  DeclareIn(main, "us", VarScope::Local, "USINT");
  DeclareIn(main, "hit", VarScope::Local, "BOOL");
  ExpectChecksOnDevice({
      {"u := 3; hit := LIMIT(20, 0 - 9, -20) < u;", "hit"},
      {"u := 3; hit := u > LIMIT(20, 0 - 9, -20);", "hit"},
      {"u := 3; hit := MAX(2, 1) < u;", "hit"},
      {"us := 200; di := MIN(300, 250) + us;", "di = 450"},
      {"u := 3; hit := SEL(TRUE, 70000, 5) > u;", "hit"},
      {"us := 200; hit := MUX(0, 300, 5) > us;", "hit"},
      {"us := 200; hit := MUX(1000, 1, 5) < us;", "hit"},
      {"u := 65535; di := MAX(2, 1) + u;", "di = 1"},
      {"u := 65535; di := MAX(-2, 1) + u;", "di = 65536"},
      {"u := 65535; di := u + ABS(0 - 9);", "di = 65544"},
      {"u := 65535; di := u + ABS(0 - 70000);", "di = 135535"},
  });
}

}  // namespace

namespace {

// A duration or date constant past the 64 bits of microseconds its type
// holds is refused by its value and the type's range on every road it
// takes, where C would wrap it (a TON given such a PT done at once); one
// within them is kept.
TEST_F(CrossLiteralConstants, DurationsAndDatesPastTheirRangeAreRefusedNamingIt) {
  const std::string range = "T#-9223372036854775808us..T#9223372036854775807us";
  struct Row {
    const char* body;
    const char* type;      // x's
    const char* initial;   // x's start value, or empty
    const char* refused;   // the constant said, or null where none is refused
    const char* gives;
  };
  const Row rows[] = {
      {"x := T#1ms * 9223372036854776;", "TIME", "", "T#1ms * 9223372036854776", "T#9223372036854776000us"},
      {"x := T#1ms * (4611686018427387 * 3);", "TIME", "", "T#1ms * (4611686018427387 * 3)", "T#13835058055282161000us"},
      {"x := T#1ms * 1000 * 1000 * 1000 * 1000 * 1000 * 1000;", "TIME", "",
       "T#1ms * 1000 * 1000 * 1000 * 1000 * 1000 * 1000", "T#1000000000000000000000us"},
      {"x := 9223372036854776 * T#1ms;", "TIME", "", "9223372036854776 * T#1ms", "T#9223372036854776000us"},
      {"t(IN := TRUE, PT := T#1ms * 9223372036854776);", "TIME", "", "T#1ms * 9223372036854776",
       "T#9223372036854776000us"},
      {"x := T#106751991d + T#106751991d;", "TIME", "", "T#106751991d + T#106751991d", "T#18446744044800000000us"},
      {"x := -T#106751991d - T#1d;", "TIME", "", "-T#106751991d - T#1d", "T#-9223372108800000000us"},
      // A step past the range that a later one brings back is refused too: C would wrap it.
      {"x := T#106751991d * 2 / 4;", "TIME", "", "T#106751991d * 2", "T#18446744044800000000us"},
      {"x := kt * 2;", "TIME", "", "kt * 2", "T#18446744044800000000us"},
      {"x := T#1ms * k;", "TIME", "", "T#1ms * k", "T#9223372036854776000us"},
      {"x := DT#2000-01-01-00:00:00 + kt + kt;", "DT", "", "DT#2000-01-01-00:00:00 + kt + kt",
       "DT#2000-01-01-00:00:00 + T#18446744044800000000us"},
      {"x := TOD#23:00:00 + kt;", "TOD", "", "TOD#23:00:00 + kt", "TOD#00:00:00 + T#9223372105200000000us"},
      // The step said is of its own type: a duration inside a date's sum.
      {"x := DT#2000-01-01-00:00:00 + T#1d * 106751992;", "TIME", "", "T#1d * 106751992",
       "T#9223372108800000000us"},
      // Within the range, and at its edges.
      {"x := kt / 2 * 2 - T#1d;", "TIME", "", nullptr, ""},
      {"x := T#1us * 9223372036854775807;", "TIME", "", nullptr, ""},
      {"x := T#-1us * 9223372036854775807 - T#1us;", "TIME", "", nullptr, ""},
      {"x := DT#2000-01-01-00:00:00 + T#106751991d;", "DT", "", nullptr, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    TErrorMsgsMan::FreeInstance();
    TVarsMan& main = VarsOf(mainProgram);
    TVarsMan::Clear(&main.Records);
    DeclareIn(main, "x", VarScope::Local, row.type, row.initial);
    DeclareIn(main, "t", VarScope::Local, "TON");
    DeclareIn(main, "k", VarScope::Local, "LINT", "9223372036854776", true);
    DeclareIn(main, "kt", VarScope::Local, "TIME", "T#106751991d", true);
    SetBody(row.body);
    GenerateC();
    const std::string said = AllMessages() + CompileMessageTexts();
    if (!row.refused) {
      EXPECT_EQ(said.find("38606"), std::string::npos) << said;
      continue;
    }
    EXPECT_NE(said.find(MessageTextWith(38606, {row.refused, row.gives, row.type, range})), std::string::npos)
        << said;
  }
  // A start value past the range is said with it, a literal as a product.
  for (const char* initial : {"T#1ms * 9223372036854776", "T#106751992d", "T#-106751992d", "9223372036854776 * T#1ms"}) {
    SCOPED_TRACE(initial);
    TErrorMsgsMan::FreeInstance();
    TVarsMan& main = VarsOf(mainProgram);
    TVarsMan::Clear(&main.Records);
    DeclareIn(main, "x", VarScope::Local, "TIME", initial);
    SetBody("x := x;");
    GenerateC();
    const std::string said = AllMessages() + CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(38568, {initial, "x", "TIME", range})), std::string::npos) << said;
  }
}

}  // namespace

namespace {

// A duration of whole amounts is its exact count of microseconds on every
// road, where amounts past 2^53 were read as doubles: they lost their low
// digits, and TIME's last microseconds were refused as beyond it.
TEST_F(CrossLiteralConstants, LargeWholeDurationsAreExactOnTheDevice) {
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "x", VarScope::Local, "TIME");
  DeclareIn(main, "y", VarScope::Local, "TIME", "T#9007199254740993us");
  DeclareIn(main, "kt", VarScope::Local, "TIME", "TIME#9_007_199_254_740_993us", true);
  DeclareIn(main, "kd", VarScope::Local, "TIME", "T#106751991d_4h_0m_54s_775ms807us", true);
  ExpectChecksOnDevice({{"x := T#9007199254740993us;", "x - T#9007199254740992us = T#1us"},
                        {"", "y - T#9007199254740992us = T#1us AND kt = y"},
                        {"x := T#9223372036854775807us;", "x - T#9223372036854775806us = T#1us AND x = kd"},
                        {"x := T#-9223372036854775807us;", "x + T#9223372036854775806us = T#-1us"}});
}

}  // namespace
