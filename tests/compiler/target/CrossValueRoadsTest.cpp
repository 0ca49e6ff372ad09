// A value reaches the generated C by many roads: a literal of a body, typed
// or not, a named constant of a program, a block, a function or the
// resource, a declaration's initial value, an array's or a structure's list,
// a data type's own initial value, a member's start value, a function
// input's declared value, an argument and a CASE label. Every type of the
// elementary type table, at the edges of its range, is taken by every road
// its class has, built for the device and run on its emulated 32-bit core:
// each road gives what a variable of the type holding the value gives, also
// in an operation at the type's edge, where a value C types otherwise
// computes in another width (a 32-bit `long`, a 64-bit constant).
#include "DeviceRunSupport.h"

#include "core/MessageTexts.h"
#include "stdlib/StdLibTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace buildtest;

namespace {

enum class Kind { Bool, Signed, Unsigned, Bits, Real, Time, Date, Tod, Dt, String, WString, Unknown };

// The class of a row of the type table, as its class mask and sizes give it.
Kind KindOf(const TIECElementaryType& row) {
  const std::string name = row.Name;
  switch (row.ClassMask) {
    case 0x04: return row.SizeLetter == 'X' ? Kind::Bool : Kind::Bits;
    case 0x10: return row.SignedTwin == row.Code ? Kind::Signed : Kind::Unsigned;
    case 0x08: return Kind::Real;
    case 0x20: return Kind::Time;
    case 0x01: return name == "DATE" ? Kind::Date : name == "TOD" ? Kind::Tod : name == "DT" ? Kind::Dt : Kind::Unknown;
    case 0x02: return row.ByteSize > 255 ? Kind::WString : Kind::String;
    default: return Kind::Unknown;
  }
}

bool Whole(Kind k) { return k == Kind::Signed || k == Kind::Unsigned || k == Kind::Bits; }
bool Text(Kind k) { return k == Kind::String || k == Kind::WString; }

// A value as the ST writes it and the bytes a variable of the type holds.
struct Value {
  std::string st;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> LittleEndian(std::uint64_t v, int size) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// Days from 2000-01-01, the device's first date, to y-m-d (proleptic Gregorian).
std::int64_t DaysFrom2000(int y, int m, int d) {
  auto civil = [](std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  };
  return civil(y, m, d) - civil(2000, 1, 1);
}
constexpr std::int64_t kUs = 1, kMsUs = 1000 * kUs, kSUs = 1000 * kMsUs, kMinUs = 60 * kSUs, kHUs = 60 * kMinUs,
                       kDayUs = 24 * kHUs;

// The values a test takes of a type: its range's ends, and for a type wider
// than 32 bits the ends of 32 bits inside it.
std::vector<Value> ValuesOf(const TIECElementaryType& row) {
  const int size = row.ByteSize;
  const int bits = 8 * size;
  std::vector<Value> out;
  auto integer = [&](__int128 v, bool hex) {
    const auto u = static_cast<std::uint64_t>(v);
    char text[48];
    if (hex)
      std::snprintf(text, sizeof text, "16#%llX", static_cast<unsigned long long>(u));
    else if (v < 0)
      std::snprintf(text, sizeof text, "-%llu", static_cast<unsigned long long>(-v));
    else
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(u));
    out.push_back({text, LittleEndian(u, size)});
  };
  auto temporal = [&](const std::string& st, std::int64_t us) {
    out.push_back({st, LittleEndian(static_cast<std::uint64_t>(us), 8)});
  };
  const __int128 one = 1;
  switch (KindOf(row)) {
    case Kind::Bool:
      out = {{"TRUE", {1}}, {"FALSE", {0}}};
      break;
    case Kind::Signed:
      integer(-(one << (bits - 1)), false);
      integer((one << (bits - 1)) - 1, false);
      if (bits > 32) {
        integer(-(one << 31) - 1, false);
        integer(one << 31, false);
      }
      break;
    case Kind::Unsigned:
    case Kind::Bits:
      integer((one << bits) - 1, KindOf(row) == Kind::Bits);
      integer(one << (bits - 1), KindOf(row) == Kind::Bits);
      if (bits > 32) {
        integer((one << 32) - 1, KindOf(row) == Kind::Bits);
        integer(one << 32, KindOf(row) == Kind::Bits);
      }
      break;
    case Kind::Real:
      for (const char* text : size == 4 ? std::vector<const char*>{"3.4028235E38", "-1.0E-40", "0.1"}
                                        : std::vector<const char*>{"1.7976931348623157E308", "1.0E300", "-2.5E-3"}) {
        std::uint64_t pattern = 0;
        if (size == 4) {
          const float f = std::strtof(text, nullptr);
          std::memcpy(&pattern, &f, 4);
        } else {
          const double d = std::strtod(text, nullptr);
          std::memcpy(&pattern, &d, 8);
        }
        out.push_back({text, LittleEndian(pattern, size)});
      }
      break;
    case Kind::Time:
      temporal("T#20m", 20 * kMinUs);
      temporal("T#-20m", -20 * kMinUs);
      temporal("T#106751d23h47m16s854ms775us", 106751 * kDayUs + 23 * kHUs + 47 * kMinUs + 16 * kSUs + 854 * kMsUs + 775);
      // TIME's own edge, past 32 bits in every unit it is written in.
      temporal("T#9223372036854s775807us", INT64_MAX);
      temporal("T#3000000000ms", 3000000000 * kMsUs);
      break;
    case Kind::Date:
      temporal("D#2000-01-01", 0);
      temporal("D#2024-02-29", DaysFrom2000(2024, 2, 29) * kDayUs);
      temporal("D#9999-12-31", DaysFrom2000(9999, 12, 31) * kDayUs);
      break;
    case Kind::Tod:
      temporal("TOD#00:20:00", 20 * kMinUs);
      temporal("TOD#23:59:59.999", kDayUs - kMsUs);
      break;
    case Kind::Dt:
      temporal("DT#2000-01-01-00:20:00", 20 * kMinUs);
      temporal("DT#2106-02-07-06:28:16", DaysFrom2000(2106, 2, 7) * kDayUs + 6 * kHUs + 28 * kMinUs + 16 * kSUs);
      break;
    case Kind::String:
      // A comma and a closing parenthesis of a text are none of a list's.
      out = {{"'abc$$'", {'a', 'b', 'c', '$', 0}},
             {"'$'$N$T$41'", {'\'', '\r', '\n', '\t', 'A', 0}},
             {"''", {0}},
             {"'x, y)'", {'x', ',', ' ', 'y', ')', 0}}};
      break;
    case Kind::WString:
      out = {{"\"ab$00E9\"", {'a', 0, 'b', 0, 0xE9, 0, 0, 0}}, {"\"\"", {0, 0}}, {"\"a, $0042\"", {'a', 0, ',', 0, ' ', 0, 'B', 0, 0, 0}}};
      break;
    case Kind::Unknown:
      break;
  }
  return out;
}

// The operations a class takes at its edge; @ stands for the road's value,
// `one` and `two` for variables of a whole type, `zero` for a TIME variable
// of 0, `span` for a TIME constant of 20 minutes: an operation of constants
// alone is judged as a constant.
std::vector<std::string> OperationsOf(Kind kind, int size) {
  switch (kind) {
    case Kind::Bool: return {"@", "NOT @", "@ XOR TRUE"};
    case Kind::Signed: return {"@", "@ + one", "(@ - one) / two", "-(@ * one)"};
    case Kind::Unsigned: return {"@", "@ + one", "(@ - one) / two"};
    case Kind::Bits: return {"@", "@ + one", "NOT @"};
    case Kind::Real:
      return size == 4 ? std::vector<std::string>{"@", "1.0E8 + @ - 1.0E8", "@ / 2", "-@"}
                       : std::vector<std::string>{"@", "1.0E17 + @ - 1.0E17", "@ / 2", "-@"};
    // Through a variable (`zero`): constants alone past TIME's range are
    // refused where they are written, a variable's value wraps.
    case Kind::Time: return {"@", "@ + zero + @", "(@ + zero) * 3", "-@ - zero - @", "@ + zero + span"};
    case Kind::Date: return {"@", "@ - D#2000-01-01"};
    case Kind::Tod: return {"@", "@ + span", "@ - TOD#00:00:00"};
    case Kind::Dt: return {"@", "@ + span", "@ - DT#2000-01-01-00:00:00"};
    default: return {"@"};
  }
}

std::string Applied(const std::string& operation, const std::string& value) {
  std::string out;
  for (const char c : operation) out += c == '@' ? "(" + value + ")" : std::string(1, c);
  return out;
}

class CrossValueRoads : public DeviceBuildTest, public testing::WithParamInterface<int> {};

TEST_P(CrossValueRoads, EveryRoadGivesTheValueOfAVariableOfItsTypeOnTheDevice) {
  const TIECElementaryType& row = TIECDataDef::ElementaryTypes[GetParam()];
  const Kind kind = KindOf(row);
  ASSERT_NE(kind, Kind::Unknown) << row.Name << ": a type of a class this test has no values and roads for";
  const std::string t = row.Name;
  const std::vector<Value> values = ValuesOf(row);
  ASSERT_FALSE(values.empty()) << t;
  const std::vector<std::string> operations = OperationsOf(kind, row.ByteSize);
  const bool typedForm = Whole(kind) || kind == Kind::Real || kind == Kind::Bool;
  const bool listed = !Text(kind);

  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  TVarsMan& main = VarsOf(mainProgram);
  // What each check of the program says, and the check.
  std::vector<std::pair<std::string, std::string>> checks;
  std::string body;
  auto each = [&](const std::string& what, const std::string& value, const std::string& ref, auto add) {
    for (const std::string& op : operations) add(what + ", " + Applied(op, value), Applied(op, value) + " = " + Applied(op, ref));
  };
  // The operations' operands, in each POU that computes them.
  auto operands = [&](TVarsMan& vars) {
    DeclareIn(vars, "span", VarScope::Local, "TIME", "T#20m", true);
    if (kind == Kind::Time) DeclareIn(vars, "zero", VarScope::Local, "TIME");
    if (!Whole(kind)) return;
    DeclareIn(vars, "one", VarScope::Local, t, "1");
    DeclareIn(vars, "two", VarScope::Local, t, "2");
  };
  operands(main);
  for (std::size_t j = 0; j < values.size(); ++j) {
    const std::string n = std::to_string(j), v = values[j].st, ref = "ref" + n;
    const std::string typed = t + "#" + v;
    auto inMain = [&](const std::string& what, const std::string& check) { checks.push_back({what, check}); };
    DeclareIn(globals, ref, VarScope::Global, t);
    DeclareIn(main, ref, VarScope::External, t);
    // The program's constants and initial values.
    DeclareIn(main, "k" + n, VarScope::Local, t, v, true);
    DeclareIn(main, "init" + n, VarScope::Local, t, v);
    if (typedForm) DeclareIn(main, "kTyped" + n, VarScope::Local, t, typed, true);
    if (listed) DeclareIn(main, "arr" + n, VarScope::Local, t, "[" + v + ", " + v + "]", false, "[0..1]");
    // The resource's constant and variable.
    DeclareIn(globals, "gk" + n, VarScope::Global, t, v, true);
    DeclareIn(globals, "gv" + n, VarScope::Global, t, v);
    DeclareIn(main, "gk" + n, VarScope::External, t, "", true);
    DeclareIn(main, "gv" + n, VarScope::External, t);
    // Data types' own initial values, a member's and a structure's list.
    TDataType* direct = AddDataType("Direct" + n, 0);
    direct->Def.dt_direct_iec = t;
    direct->Def.dt_direct_i_val = v;
    AddDataType("Rec" + n, 4)->Def.Members = {{"n", "INT", "", "", "", ""}, {"x", t, "", v, "", ""}, {"y", t, "", "", "", ""}};
    DeclareIn(main, "direct" + n, VarScope::Local, "Direct" + n);
    DeclareIn(main, "rec" + n, VarScope::Local, "Rec" + n);
    DeclareIn(main, "listed" + n, VarScope::Local, "Rec" + n, "[1, " + v + ", " + v + "]");
    // IEC's named form; a member it leaves out keeps its own start value.
    DeclareIn(main, "named" + n, VarScope::Local, "Rec" + n, "(y := " + v + ", n := 1)");
    if (listed) {
      TDataType* array = AddDataType("Row" + n, 3);
      array->Def.dt_array_type = t;
      array->Def.dt_array_dim = "[0..1]";
      array->Def.dt_array_i_val = "[" + v + ", " + v + "]";
      DeclareIn(main, "row" + n, VarScope::Local, "Row" + n);
    }
    // A block's constant and initial value, each checked in the block's own
    // body, an input's declared value and an output's initial value.
    std::string blockBody;
    TCustomXItem* block = AddPou("Blk" + n, kFunctionBlockType, "");
    DeclareIn(VarsOf(block), "r", VarScope::Input, t);
    operands(VarsOf(block));
    DeclareIn(VarsOf(block), "kb", VarScope::Local, t, v, true);
    DeclareIn(VarsOf(block), "vb", VarScope::Local, t, v);
    DeclareIn(VarsOf(block), "ib", VarScope::Input, t, v);
    DeclareIn(VarsOf(block), "ob", VarScope::Output, t, v);
    int q = 0;
    for (const char* place : {"kb", "vb"})
      each(std::string("a block's ") + place, place, "r", [&](const std::string& what, const std::string& check) {
        const std::string out = "q" + std::to_string(q++);
        DeclareIn(VarsOf(block), out, VarScope::Output, "BOOL");
        blockBody += out + " := " + check + ";\r\n";
        inMain(what, "blk" + n + "." + out);
      });
    SetBodyOf(block, blockBody);
    DeclareIn(main, "blk" + n, VarScope::Local, "Blk" + n);
    body += "blk" + n + "(r := " + ref + ");\r\n";
    // A function's constant and local initial value, checked in its body,
    // and an input's declared value.
    for (const char* place : {"kf", "vf"}) {
      std::string result = "TRUE";
      each("", place, "r", [&](const std::string&, const std::string& check) { result += " AND " + check; });
      const std::string name = std::string(place == std::string("kf") ? "FnK" : "FnV") + n;
      TCustomXItem* fn = AddPou(name, kFunctionType, name + " := " + result + ";\r\n", 1);
      DeclareIn(VarsOf(fn), "r", VarScope::Input, t);
      operands(VarsOf(fn));
      DeclareIn(VarsOf(fn), place, VarScope::Local, t, v, place == std::string("kf"));
      inMain(std::string("a function's ") + (place == std::string("kf") ? "constant" : "local initial value"),
             name + "(r := " + ref + ")");
    }
    TCustomXItem* fd = AddPou("FnD" + n, kFunctionType, "FnD" + n + " := x;\r\n", row.Code);
    DeclareIn(VarsOf(fd), "x", VarScope::Input, t, v);

    const std::vector<std::pair<std::string, std::string>> roads = {
        {"a literal", v},
        {"a typed literal", typedForm ? typed : ""},
        {"a program constant", "k" + n},
        {"a typed program constant", typedForm ? "kTyped" + n : ""},
        {"a program variable's initial value", "init" + n},
        {"an array's list", listed ? "arr" + n + "[1]" : ""},
        {"a global constant", "gk" + n},
        {"a global's initial value", "gv" + n},
        {"a direct type's initial value", "direct" + n},
        {"an array type's list", listed ? "row" + n + "[1]" : ""},
        {"a member's initial value", "rec" + n + ".x"},
        {"a structure's list", "listed" + n + ".y"},
        {"a structure's named value", "named" + n + ".y"},
        {"a member a named value leaves out", "named" + n + ".x"},
        {"a block input's declared value", "blk" + n + ".ib"},
        {"a block output's initial value", "blk" + n + ".ob"},
        {"an input's declared value", "FnD" + n + "()"},
        {"an argument", "FnD" + n + "(x := " + v + ")"},
    };
    for (const auto& [what, value] : roads)
      if (!value.empty()) each(what, value, ref, inMain);
    // A CASE label of the literal and of the constant, alone and as a range.
    if (Whole(kind))
      for (const std::string& label : {v, "k" + n, v + ".." + v, "gk" + n})
        inMain("a CASE label " + label, "CASE:" + ref + ":" + label);
  }
  // Each check into a global of its own.
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const std::string e = "e" + std::to_string(i);
    DeclareIn(globals, e, VarScope::Global, "BOOL");
    DeclareIn(main, e, VarScope::External, "BOOL");
    const std::string& check = checks[i].second;
    if (check.rfind("CASE:", 0) == 0) {
      const std::size_t colon = check.find(':', 5);
      body += e + " := FALSE;\r\nCASE " + check.substr(5, colon - 5) + " OF " + check.substr(colon + 1) + ": " + e +
              " := TRUE; END_CASE;\r\n";
    } else {
      body += e + " := " + check + ";\r\n";
    }
  }
  SetBody(body);

  const auto device = BuildForDevice();
  ASSERT_TRUE(device) << body;
  for (std::size_t j = 0; j < values.size(); ++j) {
    std::uint8_t* ref = device->Global("ref" + std::to_string(j), values[j].bytes.size());
    ASSERT_NE(ref, nullptr) << "ref" << j;
    std::memcpy(ref, values[j].bytes.data(), values[j].bytes.size());
  }
  ASSERT_TRUE(device->Cycle());
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const std::uint8_t* e = device->Global("e" + std::to_string(i), 1);
    ASSERT_NE(e, nullptr) << "e" << i;
    EXPECT_EQ(*e, 1) << t << ": " << checks[i].first << "  (" << checks[i].second << ")";
  }
}

class CrossValueForms : public DeviceBuildTest {};

// Literals in every form a value has, and labels a constant gives, are the
// values they write: a sign before a based literal, a real with an exponent
// and no point, a CASE label of a named constant beside a range.
TEST_F(CrossValueForms, EveryFormOfALiteralGivesItsValue) {
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "i", VarScope::Local, "INT");
  DeclareIn(main, "lr", VarScope::Local, "LREAL");
  DeclareIn(main, "kFive", VarScope::Local, "INT", "5", true);
  for (const auto& [name, value] : {std::pair{"kOne", "1"}, {"kTwo", "2"}, {"kSix", "6"}})
    DeclareIn(main, name, VarScope::Local, "INT", value, true);
  DeclareIn(main, "t", VarScope::Local, "TIME");
  DeclareIn(main, "kSpan", VarScope::Local, "TIME", "T#1d_2h", true);
  const std::vector<std::pair<std::string, std::string>> checks = {
      // A duration's units may stand apart by an underscore.
      {"t := TIME#25h_15m;", "t = T#25h15m AND t = T#90900s"},
      {"t := T#1d_2h_3m_4s_5ms;", "t = T#93784005ms AND kSpan = T#1d_2h"},
      {"i := -16#10;", "i = -16"},
      {"i := -16#7FFF - 1;", "i = -32768"},
      {"lr := LREAL#1E300;", "lr = 1.0E300"},
      {"lr := 25E-1;", "lr = 2.5"},
      {"i := 3;", "i > 2 AND 1E2 = 100.0"},
      {"i := 0; CASE 3 + i OF kFive: i := 2; 1..4: i := 1; END_CASE;", "i = 1"},
      // A range's ends may be named constants, in a label's first place or after a comma.
      {"i := 5; CASE i OF kTwo..kFive: i := 1; END_CASE;", "i = 1"},
      {"i := 6; CASE i OF 1, kFive..kSix: i := 1; END_CASE;", "i = 1"},
      {"i := 1; CASE i OF kTwo..kFive: i := 2; 0..kOne: i := 3; END_CASE;", "i = 3"},
      // A label is a value of constants under the arithmetic operators,
      // folded in the selector's type, in every place a label stands.
      {"i := 7; CASE i OF kFive + kTwo: i := 1; END_CASE;", "i = 1"},
      {"i := 10; CASE i OF kOne: i := 2; kFive * kTwo: i := 3; END_CASE;", "i = 3"},
      {"i := 11; CASE i OF kOne: i := 2; kSix + 1 .. kSix * 2: i := 3; END_CASE;", "i = 3"},
      {"i := -4; CASE i OF 0, (kOne - kFive): i := 1; END_CASE;", "i = 1"},
      {"i := -5; CASE i OF -kFive: i := 1; END_CASE;", "i = 1"},
      {"i := 2; CASE i OF kFive / kTwo: i := 1; kSix MOD kFive: i := 3; END_CASE;", "i = 1"},
  };
  ExpectChecksOnDevice(checks);
}

// A real divided by a whole number builds and gives the real quotient where
// gcc folds the divisor to 0 (x - x): it would see an integer division by
// zero, and the build refuse its warning.
TEST_F(CrossValueForms, ARealDividedByAWholeNumberFoldedToZeroBuilds) {
  TVarsMan& main = VarsOf(mainProgram);
  for (const auto& [name, type] : {std::pair{"u", "UINT"}, {"si", "SINT"}, {"d", "DINT"}, {"lr", "LREAL"}, {"r", "REAL"}})
    DeclareIn(main, name, VarScope::Local, type);
  const std::vector<std::pair<std::string, std::string>> checks = {
      {"u := 7; lr := 10.0 / (u - u);", "lr > 1.0E308"},
      {"si := 3; r := 0.4 / (si - si);", "r > 3.0E38"},
      {"d := 5; lr := 10.0 / (d - d + 4);", "lr = 2.5"},
      {"si := -2; r := 1.0 / (si - si + 4);", "r = 0.25"},
      {"d := 9; lr := r / (d - d);", "lr > 1.0E308"},
      {"u := 0; lr := 5.0 / u; r := 3.0 / (u * 2);", "lr > 1.0E308 AND r > 3.0E38"},
  };
  ExpectChecksOnDevice(checks);
}

// A value of a direct type over a real is that real wherever it is stored
// as an integer: rounded as a REAL is, by an assignment, a member, a block's
// input, a FUNCTION's input and a block's output, into an INT, a direct
// type over INT and a subrange. C's own conversion would cut the fraction,
// and a copy of the output's bytes would give the INT the REAL's bits.
TEST_F(CrossValueForms, ADirectTypeOverARealRoundsIntoEveryIntegerPlace) {
  AddDataType("Ur", 0)->Def.dt_direct_iec = "REAL";
  AddDataType("Mi", 0)->Def.dt_direct_iec = "INT";
  TDataType* sr = AddDataType("Sr", 1);
  sr->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
  sr->Def.dt_sub_min_val = -100;
  sr->Def.dt_sub_max_val = 100;
  AddDataType("Pt", 4)->Def.Members = {{"m", "Ur", "", "", "", ""}};
  TCustomXItem* block = AddPou("Half", kFunctionBlockType, "kq := k; q := 43.75; qr := -43.75;\r\n");
  DeclareIn(VarsOf(block), "k", VarScope::Input, "INT");
  DeclareIn(VarsOf(block), "kq", VarScope::Output, "INT");
  DeclareIn(VarsOf(block), "q", VarScope::Output, "Ur");
  DeclareIn(VarsOf(block), "qr", VarScope::Output, "REAL");
  TCustomXItem* pass = AddPou("Pass", kFunctionType, "Pass := a;\r\n", TIECDataDef::TypeCode("INT"));
  DeclareIn(VarsOf(pass), "a", VarScope::Input, "INT");
  TVarsMan& main = VarsOf(mainProgram);
  for (const auto& [name, type] : {std::pair{"u", "Ur"}, {"i", "INT"}, {"mi", "Mi"}, {"s", "Sr"}, {"p", "Pt"}, {"h", "Half"}})
    DeclareIn(main, name, VarScope::Local, type);
  ExpectChecksOnDevice({{"u := 43.75; i := u;", "i = 44"},
                        {"u := -43.75; mi := u; s := u;", "mi = -44 AND s = -44"},
                        {"p.m := 43.75; i := p.m;", "i = 44"},
                        {"u := 43.75; h(k := u);", "h.kq = 44"},
                        {"u := -43.75;", "Pass(u) = -44 AND Pass(a := u) = -44"},
                        {"h(q => i);", "i = 44"},
                        {"h(q => mi, qr => s);", "mi = 44 AND s = -44"},
                        {"h(qr => mi, q => s);", "mi = -44 AND s = 44"}});
}

// A direct type over STRING holds what a STRING holds, as a variable, an
// element of an array type over STRING, a member, a block's input and
// output and a FUNCTION's input; as a block's in-out it is the caller's own
// variable, cut to that variable's length. A text too long for a STRING (two
// of 200 characters joined) shows the length each place keeps.
TEST_F(CrossValueForms, ADirectTypeOverAStringHoldsWhatAStringHolds) {
  // CONCAT and LEN are the standard library's.
  stdlibtest::RepositoryWithStandardLibrary();
  AddDataType("Txt", 0)->Def.dt_direct_iec = "STRING";
  TDataType* texts = AddDataType("Txts", 3);
  texts->Def.dt_array_type = "STRING";
  texts->Def.dt_array_dim = "[0..1]";
  AddDataType("Rec", 4)->Def.Members = {{"t", "Txt", "", "", "", ""}, {"b", "BYTE", "", "", "", ""}};
  TCustomXItem* fill = AddPou("Fill", kFunctionBlockType, "io := 'abcdefghijkl'; n := LEN(io); o := i;\r\n");
  DeclareIn(VarsOf(fill), "io", VarScope::InOut, "Txt");
  DeclareIn(VarsOf(fill), "n", VarScope::Output, "INT");
  DeclareIn(VarsOf(fill), "i", VarScope::Input, "Txt");
  DeclareIn(VarsOf(fill), "o", VarScope::Output, "Txt");
  for (const auto& [name, type] : {std::pair{"LenS", "STRING"}, {"LenT", "Txt"}}) {
    TCustomXItem* f = AddPou(name, kFunctionType, std::string(name) + " := LEN(x);\r\n", TIECDataDef::TypeCode("INT"));
    DeclareIn(VarsOf(f), "x", VarScope::Input, type);
  }
  TVarsMan& main = VarsOf(mainProgram);
  const std::string half = "'" + std::string(200, 'x') + "'";
  for (const char* name : {"a", "s"}) DeclareIn(main, name, VarScope::Local, "STRING", half);
  DeclareIn(main, "s4", VarScope::Local, "STRING", "", false, ":4");
  for (const auto& [name, type] : {std::pair{"t", "Txt"}, {"x", "Txts"}, {"r", "Rec"}, {"f", "Fill"}})
    DeclareIn(main, name, VarScope::Local, type);
  ExpectChecksOnDevice({{"s := CONCAT(a, s); t := CONCAT(a, a);", "LEN(s) = 246 AND LEN(t) = 246"},
                        {"x[0] := CONCAT(a, a); r.t := CONCAT(a, a); r.b := 7;",
                         "LEN(x[0]) = 246 AND LEN(r.t) = 246 AND r.b = 7"},
                        {"f(io := s4);", "f.n = 4 AND s4 = 'abcd'"},
                        {"f(io := t);", "f.n = 12 AND t = 'abcdefghijkl'"},
                        {"", "LenT(CONCAT(a, a)) = LenS(CONCAT(a, a))"},
                        {"f(io := s4, i := CONCAT(a, a)); s := f.o;", "LEN(f.i) = 246 AND LEN(f.o) = 246 AND s = f.o"}});
}

// An enumeration is stored as wide as its base type, which the watch reads:
// its items' values fill the base's bytes and no more, whatever narrower
// integer would hold them.
TEST_F(CrossValueForms, AnEnumerationIsAsWideAsItsBaseType) {
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  TVarsMan& main = VarsOf(mainProgram);
  struct Row {
    std::string name;
    int size;
    std::uint64_t top;
  };
  std::vector<Row> rows;
  std::string body;
  for (const TIECElementaryType& type : TIECDataDef::ElementaryTypes) {
    const Kind kind = KindOf(type);
    if (kind != Kind::Signed && kind != Kind::Unsigned) continue;
    // A value a narrower integer holds: C's packed enumeration would take
    // that one's width.
    const int bits = 8 * type.ByteSize;
    const std::uint64_t top = bits == 8 ? 100 : bits == 16 ? 200 : 0x7FFFFFFF;
    const std::string e = std::string("E") + type.Name;
    TDataType* enumeration = AddDataType(e, 2);
    enumeration->Def.dt_enum_iec = type.Code;
    enumeration->Def.EnumItems = {{"low", "0", ""}, {"top", std::to_string(top), ""}};
    const std::string g = "g" + e;
    DeclareIn(globals, g, VarScope::Global, e);
    DeclareIn(globals, g + "After", VarScope::Global, "USINT", "90");
    DeclareIn(main, g, VarScope::External, e);
    body += g + " := " + e + "#top;\r\n";
    rows.push_back({g, type.ByteSize, top});
  }
  ASSERT_FALSE(rows.empty());
  SetBody(body);
  const auto device = BuildForDevice();
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Cycle());
  for (const Row& row : rows) {
    const std::uint8_t* bytes = device->Global(row.name, static_cast<std::size_t>(row.size));
    const std::uint8_t* after = device->Global(row.name + "After", 1);
    ASSERT_TRUE(bytes && after) << row.name;
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, static_cast<std::size_t>(row.size));
    EXPECT_EQ(value, row.top) << row.name;
    EXPECT_EQ(*after, 90) << row.name << ": the item's bytes reach the variable after it";
  }
}

// A type over an enumeration (TYPE D : Colour) holds the enumeration's
// items: its values meet them in comparisons and as CASE labels (every item
// named and no ELSE), and one of the enumeration itself, as its own do.
TEST_F(CrossValueForms, ATypeOverAnEnumerationTakesItsItems) {
  TDataType* colour = AddDataType("Col", 2);
  colour->Def.EnumItems = {{"cRed", "5", ""}, {"cBlue", "-7", ""}};
  TDataType* over = AddDataType("OwnCol", 0);
  over->Def.dt_direct_iec = "Col";
  over->Def.dt_direct_i_val = "cBlue";
  AddDataType("OverOwn", 0)->Def.dt_direct_iec = "OwnCol";
  TCustomXItem* pick = AddPou("Pick", kFunctionType, "IF k = cRed THEN Pick := 1; ELSE Pick := 2; END_IF;", 3);
  DeclareIn(VarsOf(pick), "k", VarScope::Input, "OwnCol");
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "c", VarScope::Local, "Col");
  DeclareIn(main, "d", VarScope::Local, "OwnCol");
  DeclareIn(main, "dd", VarScope::Local, "OverOwn");
  DeclareIn(main, "i", VarScope::Local, "INT");
  ExpectChecksOnDevice({
      {"", "d = cBlue AND dd = Col#cBlue AND cRed <> d"},
      {"d := cRed; c := d;", "c = d AND d = c AND c = cRed"},
      {"dd := cRed; d := dd;", "d = dd AND dd = cRed"},
      {"d := cBlue; CASE d OF cRed: i := 1; cBlue: i := 2; END_CASE;", "i = 2"},
      {"dd := cRed; CASE dd OF Col#cBlue: i := 1; cRed: i := 3; END_CASE;", "i = 3"},
      {"", "Pick(k := cRed) = 1 AND Pick(cBlue) = 2"},
  });
}

// An enumeration's value is a scalar to the standard functions that take any
// value: each gives what its operator form (or the value itself) gives, for a
// variable, a bare item, a typed item and a type over the enumeration.
TEST_F(CrossValueForms, EnumerationsGoThroughTheStandardFunctions) {
  ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
  TDataType* colour = AddDataType("Col", 2);
  colour->Def.EnumItems = {{"cRed", "5", ""}, {"cBlue", "-7", ""}, {"cGreen", "", ""}};
  TDataType* over = AddDataType("OwnCol", 0);
  over->Def.dt_direct_iec = "Col";
  over->Def.dt_direct_i_val = "cBlue";
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "c", VarScope::Local, "Col", "cRed");
  DeclareIn(main, "e", VarScope::Local, "Col");
  DeclareIn(main, "d", VarScope::Local, "OwnCol");
  DeclareIn(main, "k", VarScope::Local, "INT", "2");
  DeclareIn(main, "g", VarScope::Local, "BOOL", "TRUE");
  ExpectChecksOnDevice({
      {"", "EQ(c, cRed) AND NOT EQ(c, cBlue) AND NE(c, Col#cBlue) AND NOT NE(cRed, c)"},
      {"", "EQ(d, cBlue) AND EQ(IN1 := Col#cBlue, IN2 := d) AND NE(d, c) AND EQ(c, c, cRed)"},
      {"e := SEL(TRUE, cBlue, cRed);", "e = cRed AND SEL(FALSE, d, c) = cBlue AND SEL(g, d, c) = c"},
      {"e := SEL(G := FALSE, IN0 := Col#cGreen, IN1 := c);", "e = cGreen"},
      {"e := MOVE(cBlue); d := MOVE(c);", "e = cBlue AND d = cRed AND MOVE(Col#cGreen) = cGreen"},
      {"e := MUX(k, cRed, cBlue, Col#cGreen, c);", "e = cGreen AND MUX(0, Col#cBlue, c) = cBlue AND MUX(k - 1, c, d) = d"},
      {"d := SEL(g, c, cGreen); e := MOVE(d);", "e = cGreen AND EQ(MOVE(d), e)"},
      // Ordered by the items' values, as the operators order them.
      {"", "GT(c, cBlue) = (c > cBlue) AND LE(cRed, Col#cBlue) = (cRed <= cBlue) AND GE(c, c, cBlue)"},
  });
}

// A number or another enumeration's item beside an enumeration's value, and
// its value into a number, are refused by name as the operators refuse them:
// C would compute the items as numbers.
TEST_F(CrossValueForms, EnumerationsMeetOnlyTheirOwnItemsInTheStandardFunctions) {
  ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
  AddDataType("Col", 2)->Def.EnumItems = {{"cRed", "5", ""}, {"cBlue", "-7", ""}};
  AddDataType("Hue", 2)->Def.EnumItems = {{"hRed", "", ""}, {"hBlue", "", ""}};
  AddDataType("OwnCol", 0)->Def.dt_direct_iec = "Col";
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "c", VarScope::Local, "Col");
  DeclareIn(main, "d", VarScope::Local, "OwnCol");
  DeclareIn(main, "h", VarScope::Local, "Hue");
  DeclareIn(main, "b", VarScope::Local, "BOOL");
  DeclareIn(main, "i", VarScope::Local, "INT");
  struct Row {
    const char* body;
    int id;
    std::vector<AnsiString> named;
  };
  const Row rows[] = {
      {"b := EQ(c, 5);", 42010, {"EQ", "Col", "SINT", "IN2"}},
      {"b := NE(i, d);", 42010, {"NE", "OwnCol", "INT", "IN1"}},
      {"b := EQ(c, hRed);", 42010, {"EQ", "Col", "Hue", "IN2"}},
      {"c := SEL(TRUE, c, 5);", 42010, {"SEL", "Col", "SINT", "IN1"}},
      {"c := MUX(0, cRed, h);", 42010, {"MUX", "Col", "Hue", "IN1"}},
      {"b := GT(MOVE(c), hBlue);", 42010, {"GT", "Col", "Hue", "IN2"}},
      {"i := MOVE(c);", 38433, {"INT", "Col"}},
      // The selections by magnitude take no enumeration's items, which have
      // an order of declaration, not a magnitude.
      {"i := MAX(d, cRed) + 1;", 38412, {"OwnCol", "MAX.IN1"}},
      {"c := MAX(cBlue, c, cRed);", 38412, {"Col", "MAX.IN1"}},
      {"d := MIN(Col#cRed, d);", 38412, {"Col", "MIN.IN1"}},
      {"c := LIMIT(cBlue, c, cRed);", 38412, {"Col", "LIMIT.IN"}},
      {"h := MOVE(c);", 38433, {"Hue", "Col"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    TErrorMsgsMan::FreeInstance();
    SetBody(row.body);
    GenerateC();
    const std::string said = CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(row.id, row.named)), std::string::npos) << said;
  }
}

// A named constant beside a variable of every other whole type computes as
// a variable of its own type and value does there: each pair of the type
// table's integers and bit strings, the constant at its type's edge. The
// pairs the language refuses (no common type) are left out as the build
// refuses them.
TEST_F(CrossValueForms, ConstantsBesideEveryOtherTypeComputeAsVariablesDo) {
  TVarsMan& main = VarsOf(mainProgram);
  std::vector<const TIECElementaryType*> whole;
  for (const TIECElementaryType& type : TIECDataDef::ElementaryTypes)
    if (Whole(KindOf(type))) whole.push_back(&type);
  for (const TIECElementaryType* type : whole) {
    // Its edge: the least value of a signed type, the largest of another.
    const std::string edge = ValuesOf(*type)[0].st, n = type->Name;
    DeclareIn(main, "k" + n, VarScope::Local, n, edge, true);
    DeclareIn(main, "v" + n, VarScope::Local, n, edge);
    DeclareIn(main, "one" + n, VarScope::Local, n, "1");
  }
  std::vector<std::string> checks;
  for (const TIECElementaryType* a : whole)
    for (const TIECElementaryType* b : whole) {
      const std::string x = a->Name, y = b->Name;
      checks.push_back("k" + x + " + one" + y + " = v" + x + " + one" + y);
      checks.push_back("one" + y + " - k" + x + " = one" + y + " - v" + x);
      checks.push_back("(k" + x + " > one" + y + ") = (v" + x + " > one" + y + ")");
    }
  // The lines the language refuses, as the build says them.
  DeclareIn(main, "b", VarScope::Local, "BOOL");
  std::string lines;
  for (const std::string& check : checks) lines += "b := " + check + ";\r\n";
  SetBody(lines);
  GenerateC();
  std::vector<bool> refused(checks.size(), false);
  for (const Registered& r : Messages()) {
    const int line = std::atoi(r.first.c_str());
    if (line >= 1 && static_cast<std::size_t>(line) <= checks.size()) refused[static_cast<std::size_t>(line) - 1] = true;
  }
  std::vector<std::pair<std::string, std::string>> kept;
  for (std::size_t i = 0; i < checks.size(); ++i)
    if (!refused[i]) kept.push_back({"", checks[i]});
  ASSERT_GT(kept.size(), checks.size() / 2);
  ExpectChecksOnDevice(kept);
}

// What the device cannot hold as written is refused, saying why and naming
// the value, by every road it takes: a text holding a zero, a date before
// the device's first, and a CASE label that another label gives already.
class ValueRefusals : public HostBuildTest {};

TEST_F(ValueRefusals, EachIsSaidForWhatItIs) {
  struct Local {
    const char* name;
    const char* type;
    const char* initial = "";
    bool constant = false;
    const char* dimension = "";
    bool global = false;  // the resource's, named by an External row
  };
  struct Row {
    const char* what;
    std::vector<Local> locals;
    const char* body;
    int id;
    std::vector<AnsiString> named;  // what the message names
    std::function<void()> types = {};  // the data types the locals name
  };
  auto record = [] {
    AddDataType("Rec", 4)->Def.Members = {{"n", "INT", "", "", "", ""}, {"s", "STRING", "", "", "", ""}};
  };
  auto direct = [](const char* name, const char* base, const char* initial) {
    return [=] {
      TDataType* t = AddDataType(name, 0);
      t->Def.dt_direct_iec = base;
      t->Def.dt_direct_i_val = initial;
    };
  };
  const std::string pastText = "'" + std::string(247, 'x') + "'", pastRoom = "(s := " + pastText + ")";
  const Row rows[] = {
      {"a literal", {{"s", "STRING"}}, "s := 'a$00b';", 38730, {"'a$00b'"}},
      {"a comparison", {{"s", "STRING"}, {"b", "BOOL"}}, "b := s = 'x$00y';", 38730, {"'x$00y'"}},
      {"a WSTRING literal", {{"w", "WSTRING"}}, "w := \"a$0000b\";", 38730, {"\"a$0000b\""}},
      {"an initial value", {{"s", "STRING", "'a$00'"}}, "s := s;", 38730, {"'a$00'"}},
      {"a WSTRING's initial value", {{"w", "WSTRING", "\"$0000\""}}, "w := w;", 38730, {"\"$0000\""}},
      {"a constant", {{"k", "STRING", "'$00'", true}, {"s", "STRING"}}, "s := k;", 38730, {"'$00'"}},
      // A duration TIME's 64 bits of microseconds do not hold.
      {"a duration literal", {{"t", "TIME"}}, "t := T#200000000d;", 38471, {"T#200000000d", "TIME"}},
      {"a duration constant", {{"k", "TIME", "T#9223372036854s775808us", true}, {"t", "TIME"}}, "t := k;", 38568,
       {"T#9223372036854s775808us", "k", "TIME", "T#-9223372036854775808us..T#9223372036854775807us"}},
      {"a global duration constant", {{"gT", "TIME", "T#1E30d", true, "", true}, {"t", "TIME"}}, "t := gT;", 38568,
       {"T#1E30d", "gT", "TIME", "T#-9223372036854775808us..T#9223372036854775807us"}},
      {"a date literal", {{"d", "DATE"}}, "d := D#1999-12-31;", 38731, {"D#1999-12-31"}},
      {"a date's initial value", {{"d", "DATE", "D#1970-01-01"}}, "d := d;", 38731, {"D#1970-01-01"}},
      {"a DT literal", {{"d", "DT"}}, "d := DT#1999-12-31-23:59:59;", 38731, {"DT#1999-12-31-23:59:59"}},
      {"a label a range holds", {{"i", "INT"}, {"kThree", "INT", "3", true}},
       "CASE i OF 1..5: i := 1; kThree: i := 2; END_CASE;", 38414, {"KTHREE"}},
      {"a range over a label", {{"i", "INT"}, {"kThree", "INT", "3", true}},
       "CASE i OF kThree: i := 1; 2..4: i := 2; END_CASE;", 38414, {"2..4"}},
      {"a range of named constants over a label", {{"i", "INT"}, {"kTwo", "INT", "2", true}, {"kFour", "INT", "4", true}},
       "CASE i OF 3: i := 1; kTwo..kFour: i := 2; END_CASE;", 38414, {"KTWO..KFOUR"}},
      {"a range to a variable", {{"i", "INT"}, {"kTwo", "INT", "2", true}}, "CASE i OF kTwo..i: i := 2; END_CASE;",
       38407, {"KTWO..I"}},
      {"an operation's value a literal label gives", {{"i", "INT"}, {"kThree", "INT", "3", true}},
       "CASE i OF kThree * 2: i := 1; 6: i := 2; END_CASE;", 38414, {"6"}},
      {"a label's operation outside the selector's type", {{"c", "SINT"}, {"kBig", "INT", "100", true}},
       "CASE c OF kBig * 2: c := 1; END_CASE;", 38487, {"kBig * 2", "200", "SINT"}},
      {"a range's end outside the selector's type", {{"c", "SINT"}, {"kBig", "INT", "100", true}},
       "CASE c OF 1: c := 2; kBig..kBig + 50: c := 1; END_CASE;", 38487, {"kBig + 50", "150", "SINT"}},
      {"a variable in a label's operation", {{"i", "INT"}, {"kTwo", "INT", "2", true}},
       "CASE i OF kTwo + i: i := 2; END_CASE;", 38491, {"KTWO+I"}},
      {"a global constant a literal label gives", {{"i", "DINT"}, {"gEight", "DINT", "8", true, "", true}},
       "CASE i OF 8: i := 1; gEight: i := 2; END_CASE;", 38414, {"GEIGHT"}},
      {"a member's start value", {{"r", "Rec"}}, "r := r;", 38730, {"'a$00'"},
       [] { AddDataType("Rec", 4)->Def.Members = {{"s", "STRING", "", "'a$00'", "", ""}}; }},
      {"a structure's named value", {{"r", "Rec", "(s := 'x$00')"}}, "r := r;", 38730, {"'x$00'"}, record},
      {"a text type's start value", {{"t", "Txt"}}, "t := t;", 38730, {"'a$00'"}, direct("Txt", "STRING", "'a$00'")},
      {"a date type's start value", {{"t", "Day"}}, "t := t;", 38731, {"D#1999-01-01"},
       direct("Day", "DATE", "D#1999-01-01")},
      // A type over an enumeration holds its items, no number.
      {"a number beside a type over an enumeration", {{"d", "OwnCol"}, {"b", "BOOL"}}, "b := d = 5;", 38473,
       {"=", "OwnCol", "SINT"},
       [] {
         AddDataType("Col", 2)->Def.EnumItems = {{"cRed", "", ""}, {"cBlue", "", ""}};
         AddDataType("OwnCol", 0)->Def.dt_direct_iec = "Col";
       }},
      {"a bound below 0", {{"a", "INT", "", false, "[-2..2]"}}, "a[0] := 1;", 38732, {"a", "-2"}},
      {"a WSTRING's length", {{"w", "WSTRING", "", false, ":3"}}, "w := w;", 38733, {"w", "3"}},
      // A text constant holds its type's length, as a variable's start value does.
      {"a text constant past its length", {{"k", "STRING", "'abcdef'", true, ":3"}, {"s", "STRING"}}, "s := k;", 43950,
       {"'abcdef'", "k", "STRING[3]", "6", "3"}},
      {"a global text constant past its length", {{"gk", "STRING", "'abcd'", true, ":3", true}, {"s", "STRING"}},
       "s := gk;", 43950, {"'abcd'", "gk", "STRING[3]", "4", "3"}},
      // ... as does a member's, in a structure variable's start value: its
      // own length, or a STRING's room where it gives none.
      {"a member text past its length", {{"p", "Lbl", "(t := 'abcdef')"}}, "p := p;", 43950,
       {"'abcdef'", "p.t", "STRING[4]", "6", "4"},
       [] { AddDataType("Lbl", 4)->Def.Members = {{"t", "STRING", ":4", "", "", ""}}; }},
      {"a member text past a STRING's room", {{"p", "Rec", pastRoom.c_str()}}, "p := p;", 43950,
       {pastText.c_str(), "p.s", "STRING", "247", "246"}, record},
      // A byte's escape followed by a character no hex digit, which reading
      // it with the escape would lose.
      {"a one-digit escape", {{"s", "STRING"}}, "s := '$4g';", 35217, {}},
      {"a one-digit escape's start value", {{"s", "STRING", "'$4g'"}}, "s := s;", 38569, {"'$4g'", "s", "STRING"}},
      {"a one-digit escape of a constant", {{"k", "STRING", "'a$f z'", true}, {"s", "STRING"}}, "s := k;", 38569,
       {"'a$f z'", "k", "STRING"}},
      {"a one-digit escape in a WSTRING", {{"w", "WSTRING"}}, "w := '$4g';", 35217, {}},
      // Last: the function stays in the project.
      {"a WSTRING function input's declared value", {{"w", "WSTRING"}}, "w := FW();", 38730, {"\"$0000\""},
       [this] {
         TCustomXItem* f = AddPou("FW", kFunctionType, "FW := x;", 21);
         DeclareIn(VarsOf(f), "x", VarScope::Input, "WSTRING", "\"$0000\"");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TErrorMsgsMan::FreeInstance();
    TVarsMan& main = VarsOf(mainProgram);
    TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    TVarsMan::Clear(&main.Records);
    TVarsMan::Clear(&globals.Records);
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    while (types->GetChildCount()) types->DeleteChild(types->GetChild(0));
    TLibsCache::DiscardCurrent();
    if (row.types) row.types();
    for (const Local& l : row.locals) {
      DeclareIn(l.global ? globals : main, l.name, l.global ? VarScope::Global : VarScope::Local, l.type, l.initial,
                l.constant, l.dimension);
      if (l.global) DeclareIn(main, l.name, VarScope::External, l.type, "", l.constant, l.dimension);
    }
    SetBody(row.body);
    GenerateC();
    // Said in the words of the reason, whichever check of the road says it.
    const std::string said = CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(row.id, row.named)), std::string::npos) << said;
  }
}

std::string TypeName(const testing::TestParamInfo<int>& info) {
  return TIECDataDef::ElementaryTypes[info.param].Name;
}

INSTANTIATE_TEST_SUITE_P(TypeTable, CrossValueRoads, testing::Range(0, TIECDataDef::ElementaryTypeCount), TypeName);

}  // namespace
