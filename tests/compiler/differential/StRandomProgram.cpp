#include "StRandomProgram.h"

#include "compiler/iec/FunctionForms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string_view>

namespace stdiff {

// ---- types

bool IsIntType(int type) { return type >= 2 && type <= 9; }
bool IsSignedIntType(int type) { return type >= 2 && type <= 5; }
bool IsBitType(int type) { return type >= 17 && type <= 20; }
bool IsRealCode(int type) { return type == 10 || type == 11; }

namespace {

int WidthOf(int type) {
  switch (type) {
    case 1: return 1;
    case 2: case 6: case 17: return 8;
    case 3: case 7: case 18: return 16;
    case 4: case 8: case 10: case 19: return 32;
    default: return 64;
  }
}

// Durations and dates are signed 64-bit counts of microseconds.
bool IsSignedPattern(int type) { return IsSignedIntType(type) || (type >= 12 && type <= 15); }

std::string Decimal(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  while (u != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  return negative ? "-" + digits : digits;
}

std::string InBase(unsigned __int128 v, int base) {
  if (v == 0) return "0";
  std::string digits;
  while (v != 0) {
    digits.insert(digits.begin(), "0123456789ABCDEF"[static_cast<int>(v % base)]);
    v /= base;
  }
  return digits;
}

float AsFloat(Bits b) {
  const auto u = static_cast<std::uint32_t>(b);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

double AsDouble(Bits b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

Bits FloatBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

Bits DoubleBits(double d) {
  Bits u;
  std::memcpy(&u, &d, 8);
  return u;
}

}  // namespace

const char* TypeName(int type) {
  static const char* const names[] = {"",     "BOOL", "SINT",  "INT",  "DINT", "LINT", "USINT",
                                      "UINT", "UDINT", "ULINT", "REAL", "LREAL", "TIME", "DATE",
                                      "TOD",  "DT",   "STRING", "BYTE", "WORD", "DWORD", "LWORD"};
  return type >= 0 && type <= 20 ? names[type] : "?";
}

// The dates a program may reach: those of the 20th to the 22nd century.
const std::int64_t kEarliestDate = DaysFromEpoch(1900, 1, 1) * kDayUs;
const std::int64_t kLatestDate = DaysFromEpoch(2200, 1, 1) * kDayUs - 1;

__int128 MinOf(int type) {
  if (type == 12) return -(__int128{1} << 62);
  if (type == 13 || type == 15) return kEarliestDate;
  if (type == 14) return 0;
  if (!IsSignedIntType(type)) return 0;
  return -(__int128{1} << (WidthOf(type) - 1));
}

__int128 MaxOf(int type) {
  if (type == 12) return (__int128{1} << 62) - 1;
  if (type == 13 || type == 15) return kLatestDate;
  if (type == 14) return kDayUs - 1;
  if (IsSignedIntType(type)) return (__int128{1} << (WidthOf(type) - 1)) - 1;
  return (__int128{1} << WidthOf(type)) - 1;
}

Bits Wrap(int type, __int128 value) {
  const int width = WidthOf(type);
  auto u = static_cast<std::uint64_t>(static_cast<unsigned __int128>(value));
  if (width < 64) {
    u &= (std::uint64_t{1} << width) - 1;
    if (IsSignedPattern(type) && (u >> (width - 1)) != 0) u |= ~((std::uint64_t{1} << width) - 1);
  }
  return u;
}

__int128 Exact(int type, Bits pattern) {
  if (IsSignedPattern(type)) return static_cast<std::int64_t>(pattern);
  return pattern;
}

bool WidensTo(int from, int to) {
  if (from == to) return true;
  static const std::pair<int, int> steps[] = {{2, 3}, {3, 4},   {4, 5},   {6, 7},   {7, 8},   {8, 9},
                                              {6, 3}, {7, 4},   {8, 5},   {17, 18}, {18, 19}, {19, 20}};
  for (const auto& [a, b] : steps)
    if (a == from && WidensTo(b, to)) return true;
  return false;
}

int CommonType(int a, int b) {
  static const int kinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 17, 18, 19, 20};
  // The one both widen to that widens to every other they both widen to.
  for (int c : kinds) {
    if (!WidensTo(a, c) || !WidensTo(b, c)) continue;
    bool least = true;
    for (int other : kinds)
      if (WidensTo(a, other) && WidensTo(b, other) && !WidensTo(c, other)) least = false;
    if (least) return c;
  }
  return 0;
}

namespace {
bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
}  // namespace

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

std::int64_t DaysFromEpoch(int year, int month, int day) {
  std::int64_t days = day - 1;
  for (int y = 2000; y < year; ++y) days += LeapYear(y) ? 366 : 365;
  for (int y = year; y < 2000; ++y) days -= LeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days;
}

void DateOfDays(std::int64_t days, int& year, int& month, int& day) {
  year = 2000;
  while (days < 0) days += LeapYear(--year) ? 366 : 365;
  while (days >= (LeapYear(year) ? 366 : 365)) days -= LeapYear(year++) ? 366 : 365;
  month = 1;
  while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  day = static_cast<int>(days) + 1;
}

namespace {

std::string TwoDigits(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A date's literal text (2024-01-31) and a time of day's (23:59:59.250).
std::string DateText(std::int64_t days) {
  int y, m, d;
  DateOfDays(days, y, m, d);
  return std::to_string(y) + "-" + TwoDigits(m) + "-" + TwoDigits(d);
}

std::string ClockText(std::int64_t us) {
  const std::int64_t ms = us / 1000 % 1000;
  std::string text = TwoDigits(us / 3600000000LL) + ":" + TwoDigits(us / 60000000 % 60) + ":" + TwoDigits(us / 1000000 % 60);
  if (ms != 0) text += "." + std::string(ms < 100 ? ms < 10 ? "00" : "0" : "") + std::to_string(ms);
  return text;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

bool SameValue(int type, Bits a, Bits b) {
  if (type == 10) {
    const float x = AsFloat(a), y = AsFloat(b);
    return (std::isnan(x) && std::isnan(y)) || static_cast<std::uint32_t>(a) == static_cast<std::uint32_t>(b);
  }
  if (type == 11) return (std::isnan(AsDouble(a)) && std::isnan(AsDouble(b))) || a == b;
  return Wrap(type, static_cast<__int128>(a)) == Wrap(type, static_cast<__int128>(b));
}

std::string ValueText(int type, Bits v) {
  char text[64];
  if (type == 10) {
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(AsFloat(v)));
    return text;
  }
  if (type == 11) {
    std::snprintf(text, sizeof text, "%.17g", AsDouble(v));
    return text;
  }
  if (type == 1) return v & 1 ? "TRUE" : "FALSE";
  const auto us = static_cast<std::int64_t>(v);
  if (type == 13 || type == 15) {
    const std::int64_t days = FloorDiv(us, kDayUs);
    if (type == 13) return "D#" + DateText(days);
    return "DT#" + DateText(days) + "-" + ClockText(us - days * kDayUs);
  }
  if (type == 14) return us >= 0 && us < kDayUs ? "TOD#" + ClockText(us) : "TOD(" + std::to_string(us) + "us)";
  const __int128 x = Exact(type, Wrap(type, static_cast<__int128>(v)));
  if (IsBitType(type)) return "16#" + InBase(static_cast<unsigned __int128>(x), 16);
  if (type == 12) return "T#" + Decimal(x) + "us";
  return Decimal(x);
}

// ---- the generator

namespace {

enum class Class { Bool, Int, Real, Bits, Time, Enum, Date, Tod, Dt };

Class ClassOf(int type) {
  if (type == 1) return Class::Bool;
  if (IsIntType(type)) return Class::Int;
  if (IsRealCode(type)) return Class::Real;
  if (type == 12) return Class::Time;
  if (type == 13) return Class::Date;
  if (type == 14) return Class::Tod;
  if (type == 15) return Class::Dt;
  if (IsEnumCode(type)) return Class::Enum;
  return Class::Bits;
}

// Shift: a time of day or a date and time and a duration, by the operator
// or (ShiftCall) by its function; Difference: two of a kind, a duration;
// Combine: a date and a time of day, a date and time.
// Power: a base of the type and an exponent of any whole type in reach (a
// small literal now and then).
enum class Shape { Infix, Prefix, ByLiteral, PowerTwo, Power, Compare, TimeScale, Shift, ShiftCall, Difference, Combine };

struct Form {
  Class cls;
  const char* op;
  Shape shape;
  bool Features::*needs;
  int weight;
};

// Every form of expression the generator writes. A new operator, standard
// function or conversion is one more row (and its case in the reference).
const Form kForms[] = {
    {Class::Int, "+", Shape::Infix, nullptr, 3},
    {Class::Int, "-", Shape::Infix, nullptr, 3},
    {Class::Int, "*", Shape::Infix, nullptr, 2},
    {Class::Int, "/", Shape::ByLiteral, nullptr, 1},
    {Class::Int, "MOD", Shape::ByLiteral, nullptr, 1},
    {Class::Int, "/", Shape::Infix, nullptr, 1},
    {Class::Int, "MOD", Shape::Infix, nullptr, 1},
    {Class::Int, "-", Shape::Prefix, nullptr, 1},
    {Class::Int, "**", Shape::Power, &Features::operatorPairs, 1},
    {Class::Real, "+", Shape::Infix, nullptr, 3},
    {Class::Real, "-", Shape::Infix, nullptr, 2},
    {Class::Real, "*", Shape::Infix, nullptr, 2},
    {Class::Real, "/", Shape::Infix, nullptr, 1},
    {Class::Real, "-", Shape::Prefix, nullptr, 1},
    {Class::Real, "**", Shape::PowerTwo, &Features::power, 1},
    {Class::Real, "**", Shape::Power, &Features::operatorPairs, 1},
    {Class::Bits, "AND", Shape::Infix, nullptr, 3},
    {Class::Bits, "OR", Shape::Infix, nullptr, 3},
    {Class::Bits, "XOR", Shape::Infix, nullptr, 2},
    {Class::Bits, "&", Shape::Infix, nullptr, 1},
    {Class::Bits, "NOT", Shape::Prefix, nullptr, 2},
    {Class::Bits, "+", Shape::Infix, &Features::operatorPairs, 1},
    {Class::Bits, "*", Shape::Infix, &Features::operatorPairs, 1},
    {Class::Bits, "/", Shape::Infix, &Features::operatorPairs, 1},
    {Class::Bits, "MOD", Shape::Infix, &Features::operatorPairs, 1},
    {Class::Bits, "**", Shape::Power, &Features::operatorPairs, 1},
    {Class::Bool, "AND", Shape::Infix, nullptr, 2},
    {Class::Bool, "OR", Shape::Infix, nullptr, 2},
    {Class::Bool, "XOR", Shape::Infix, nullptr, 1},
    {Class::Bool, "&", Shape::Infix, nullptr, 1},
    {Class::Bool, "NOT", Shape::Prefix, nullptr, 1},
    {Class::Bool, "<", Shape::Compare, nullptr, 2},
    {Class::Bool, "<=", Shape::Compare, nullptr, 1},
    {Class::Bool, ">", Shape::Compare, nullptr, 2},
    {Class::Bool, ">=", Shape::Compare, nullptr, 1},
    {Class::Bool, "=", Shape::Compare, nullptr, 2},
    {Class::Bool, "<>", Shape::Compare, nullptr, 2},
    {Class::Time, "+", Shape::Infix, nullptr, 2},
    {Class::Time, "-", Shape::Infix, nullptr, 2},
    {Class::Time, "*", Shape::TimeScale, nullptr, 1},
    {Class::Time, "/", Shape::TimeScale, nullptr, 1},
    {Class::Time, "-", Shape::Difference, &Features::dates, 1},
    {Class::Tod, "+", Shape::Shift, nullptr, 3},
    {Class::Tod, "-", Shape::Shift, nullptr, 2},
    {Class::Tod, "ADD_TOD_TIME", Shape::ShiftCall, nullptr, 2},
    {Class::Tod, "SUB_TOD_TIME", Shape::ShiftCall, nullptr, 1},
    {Class::Dt, "+", Shape::Shift, nullptr, 3},
    {Class::Dt, "-", Shape::Shift, nullptr, 2},
    {Class::Dt, "ADD_DT_TIME", Shape::ShiftCall, nullptr, 2},
    {Class::Dt, "SUB_DT_TIME", Shape::ShiftCall, nullptr, 1},
    {Class::Dt, "CONCAT_DATE_TOD", Shape::Combine, nullptr, 1},
};

// The generic functions of the compiler's table of operators and their
// functions whose operators are among `ops`, and whether each takes as many
// inputs as a call gives.
std::vector<std::pair<std::string, bool>> TableFunctions(std::initializer_list<std::string_view> ops) {
  std::vector<std::pair<std::string, bool>> names;
  for (const FunctionForm& form : FunctionForms())
    if (form.name.find('_') == std::string_view::npos && std::find(ops.begin(), ops.end(), form.operatorText) != ops.end() &&
        (form.shape == FormShape::Binary || form.shape == FormShape::Chain))
      names.emplace_back(std::string(form.name), form.shape == FormShape::Chain);
  return names;
}

// Each comparison's function.

const char* ComparisonFunction(std::string_view op) {
  if (op == ">") return "GT";
  if (op == ">=") return "GE";
  if (op == "=") return "EQ";
  if (op == "<=") return "LE";
  return "LT";
}

const char* Prefix(int type) {
  if (IsEnumCode(type)) return "EN";
  switch (type) {
    case 1: return "X";
    case 2: return "SI";
    case 3: return "I";
    case 4: return "DI";
    case 5: return "LI";
    case 6: return "US";
    case 7: return "UI";
    case 8: return "UD";
    case 9: return "UL";
    case 10: return "R";
    case 11: return "LR";
    case 12: return "TM";
    case 13: return "DA";
    case 14: return "TD";
    case 15: return "DTV";
    case 17: return "BT";
    case 18: return "W";
    case 19: return "DW";
    default: return "LW";
  }
}

// A place a value can be read from or stored to: a variable (an element of
// it), or a member of a structure variable (of an element of it).
struct Place {
  int var;
  int member;  // -1 for the variable itself
};

class Generator {
 public:
  Generator(std::uint64_t seed, const Features& features) : rng_(seed), f_(features) {}

  Program Make() {
    prog_.style = rng_();
    wrongBudget_ = f_.wrongArguments && Chance(6) ? 1 : 0;
    std::vector<int> types = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    if (f_.bitStrings) types.insert(types.end(), {17, 18, 19, 20});
    if (f_.reals) types.insert(types.end(), {10, 11});
    if (f_.times) types.push_back(12);
    if (f_.dates) types.insert(types.end(), {13, 14, 15});
    if (f_.enumerations && Chance(60))
      for (int i = 1 + static_cast<int>(U(2)); i > 0; --i) AddEnum();
    if (f_.structures && Chance(60)) AddStruct();
    if (f_.userTypes && Chance(60)) AddUserTypes();
    if (f_.arrays && f_.namedArrayTypes && Chance(40)) AddArrayTypes();
    if (f_.functions && Chance(55))
      for (int i = 1 + static_cast<int>(U(2)); i > 0; --i) AddFunction();
    if (f_.libraries && Chance(35)) AddLibraries();
    AddVar(1);
    AddVar(4);
    const int count = 5 + static_cast<int>(U(9));
    for (int i = 0; i < count; ++i) AddVar(Pick(types));
    if (f_.arrays)
      for (int i = static_cast<int>(U(3)); i > 0; --i) {
        const int type = Pick(types);
        // Declarations have no signed bounds.
        const std::int64_t low = static_cast<std::int64_t>(U(6));
        AddVar(type, true, low, low + 1 + static_cast<std::int64_t>(U(5)));
      }
    for (std::size_t e = 0; e < prog_.enums.size(); ++e) {
      const int type = kEnumTypeBase + static_cast<int>(e);
      for (int i = 1 + static_cast<int>(U(2)); i > 0; --i) AddVar(type);
      if (f_.arrays && Chance(30)) AddVar(type, true, 0, 1 + static_cast<std::int64_t>(U(3)));
    }
    for (std::size_t t = 0; t < prog_.userTypes.size(); ++t) {
      AddUserVar(static_cast<int>(t), false, 0, 0);
      if (f_.arrays && Chance(40)) AddUserVar(static_cast<int>(t), true, 1, 2 + static_cast<std::int64_t>(U(3)));
    }
    for (std::size_t st = 0; st < prog_.structs.size(); ++st) {
      AddStructVar(static_cast<int>(st), false, 0, 0);
      const std::int64_t low = static_cast<std::int64_t>(U(3));
      AddStructVar(static_cast<int>(st), true, low, low + 1 + static_cast<std::int64_t>(U(3)));
    }
    for (std::size_t a = 0; a < prog_.arrayTypes.size(); ++a) AddArrayTypeVar(static_cast<int>(a));
    if (f_.functions && f_.wholeValueArguments && Chance(50))
      for (int i = 1 + static_cast<int>(U(2)); i > 0; --i) AddWholeValueFunction();
    if (f_.blocks && Chance(40)) AddBlock();
    AddLibraryBlocks();
    if (f_.userTypeGlobals && Chance(40)) MarkGlobals();
    const std::vector<std::pair<int, int>> copies = f_.sections ? AddSectionVars() : std::vector<std::pair<int, int>>{};
    prog_.body = MakeBlock(4 + static_cast<int>(U(12)));
    for (auto c = copies.rbegin(); c != copies.rend(); ++c)
      prog_.body.insert(prog_.body.begin(), ReadBack(c->first, c->second, prog_.vars));
    return prog_;
  }

 private:
  std::uint64_t U(std::uint64_t n) { return n ? rng_() % n : 0; }
  bool Chance(int percent) { return static_cast<int>(U(100)) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[U(v.size())];
  }

  // The variables of the body being written: the program's, or a function's.
  std::vector<Var>& Vars() { return function_ ? function_->vars : prog_.vars; }
  const Var& VarAt(int var) { return Vars()[static_cast<std::size_t>(var)]; }

  int AddVar(int type, bool isArray = false, std::int64_t low = 0, std::int64_t high = 0) {
    Var v;
    v.type = type;
    v.isArray = isArray;
    v.low = low;
    v.high = high;
    v.name = std::string(isArray ? "A" : "") + Prefix(type) + std::to_string(prog_.vars.size() + 1);
    for (std::size_t i = 0; i < v.Count(); ++i) v.initial.push_back(RandomValue(type));
    prog_.vars.push_back(v);
    locked_.push_back(false);
    return static_cast<int>(prog_.vars.size()) - 1;
  }

  void AddEnum() {
    static const char* const words[] = {"IDLE", "RUN", "STOP", "WAIT", "FAULT", "HOLD", "OPEN", "SHUT"};
    EnumType e;
    e.name = "E" + std::to_string(OwnCount(prog_.enums) + 1);
    e.library = library_;
    // A library's enumeration is named as the project's first ones are; its
    // values carry the namespace, so that a bare value names one type.
    const std::string stem =
        e.name + "_" + (library_ < 0 ? std::string() : prog_.libraries[static_cast<std::size_t>(library_)].ns + "_");
    const std::size_t first = U(8);
    for (std::size_t i = 0, n = 2 + U(4); i < n; ++i) e.items.push_back(stem + words[(first + i) % 8]);
    prog_.enums.push_back(e);
  }

  // The enumerations the items being made may name: a library's own, else any.
  std::vector<int> UsableEnums() const {
    std::vector<int> usable;
    for (std::size_t e = 0; e < prog_.enums.size(); ++e)
      if (library_ < 0 || prog_.enums[e].library == library_) usable.push_back(kEnumTypeBase + static_cast<int>(e));
    return usable;
  }

  // A member's start value, as its type's declaration gives it (or none: 0).
  Bits MemberStart(int type) {
    if (!Chance(60)) return 0;
    if (type == 1) return U(2);
    return Wrap(type, std::clamp<__int128>(static_cast<__int128>(U(41)) - 20, MinOf(type), MaxOf(type)));
  }

  void AddStruct() {
    static const std::vector<int> memberTypes = {1, 2, 3, 4, 6, 7, 8, 17, 18};
    StructType st;
    st.name = "S" + std::to_string(OwnCount(prog_.structs) + 1);
    st.library = library_;
    for (std::size_t i = 0, n = 2 + U(2); i < n; ++i) {
      Var m;
      m.name = "M" + std::to_string(i + 1);
      m.type = Pick(memberTypes);
      if (Chance(30)) {
        m.isArray = true;
        m.high = 1 + static_cast<std::int64_t>(U(3));
        m.initial.push_back(0);  // an array member takes no start value of its own
      } else {
        m.initial.push_back(MemberStart(m.type));
      }
      st.members.push_back(m);
    }
    if (f_.enumInitialValues && !UsableEnums().empty() && Chance(50)) AddEnumMember(st);
    prog_.structs.push_back(st);
  }

  void AddStructVar(int structure, bool isArray, std::int64_t low, std::int64_t high) {
    Var v;
    v.structure = structure;
    v.isArray = isArray;
    v.low = low;
    v.high = high;
    v.name = std::string(isArray ? "AST" : "ST") + std::to_string(prog_.vars.size() + 1);
    const StructType& st = prog_.structs[static_cast<std::size_t>(structure)];
    for (std::size_t e = 0; e < v.Count(); ++e)
      for (const Var& m : st.members)
        for (std::size_t i = 0; i < m.Count(); ++i) v.initial.push_back(m.initial[std::min(i, m.initial.size() - 1)]);
    prog_.vars.push_back(v);
    locked_.push_back(false);
  }

  // A variable of a named array type: of elementary or user-typed elements
  // now and then its own start value, else the type's (or its elements').
  Var ArrayTyped(const std::string& name, int arrayType) {
    const ArrayType& a = prog_.arrayTypes[static_cast<std::size_t>(arrayType)];
    Var v;
    v.name = name;
    v.arrayType = arrayType;
    v.isArray = true;
    v.low = a.low;
    v.high = a.high;
    v.type = a.userType >= 0 ? prog_.userTypes[static_cast<std::size_t>(a.userType)].base : a.element;
    v.userType = a.userType;
    v.structure = a.structure;
    if (a.inner >= 0) {
      const ArrayType& row = prog_.arrayTypes[static_cast<std::size_t>(a.inner)];
      v.rowLow = row.low;
      v.rowHigh = row.high;
      v.ownStart = false;
      for (std::size_t e = 0; e < v.Count(); ++e) v.initial.push_back(row.hasStart ? row.start[e % v.Rows()] : 0);
      return v;
    }
    if (a.structure >= 0) {
      v.ownStart = false;
      for (std::size_t e = 0; e < v.Count(); ++e)
        for (const Var& m : prog_.structs[static_cast<std::size_t>(a.structure)].members)
          for (std::size_t i = 0; i < m.Count(); ++i) v.initial.push_back(m.initial[std::min(i, m.initial.size() - 1)]);
      return v;
    }
    v.ownStart = Chance(50);
    for (std::size_t e = 0; e < v.Count(); ++e)
      v.initial.push_back(a.userType >= 0 ? (v.ownStart ? UserValue(a.userType) : UserTypeStart(prog_, a.userType))
                          : v.ownStart    ? RandomValue(a.element)
                          : a.hasStart    ? a.start[e]
                                          : 0);
    return v;
  }

  // A named array type of elements a function's or block's body takes, or -1.
  int ScalarArrayType() {
    std::vector<int> scalar;
    for (std::size_t a = 0; a < prog_.arrayTypes.size(); ++a)
      if (prog_.arrayTypes[a].structure < 0 && prog_.arrayTypes[a].library == library_) scalar.push_back(static_cast<int>(a));
    return scalar.empty() ? -1 : Pick(scalar);
  }

  // A value within a user type's bounds, or any of its base's.
  Bits UserValue(int userType) {
    const UserType& t = prog_.userTypes[static_cast<std::size_t>(userType)];
    if (!t.bounded) return RandomValue(t.base);
    return Wrap(t.base, t.low + static_cast<__int128>(U(static_cast<std::uint64_t>(t.high - t.low + 1))));
  }

  // A variable or member of a user type: its own start value now and then,
  // else the type's.
  Var UserTyped(const std::string& name, int userType, bool isArray, std::int64_t low, std::int64_t high) {
    Var v;
    v.name = name;
    v.userType = userType;
    v.type = prog_.userTypes[static_cast<std::size_t>(userType)].base;
    v.isArray = isArray;
    v.low = low;
    v.high = high;
    v.ownStart = Chance(50);
    for (std::size_t i = 0; i < v.Count(); ++i) v.initial.push_back(v.ownStart ? UserValue(userType) : UserTypeStart(prog_, userType));
    return v;
  }

  // The user types the items being made may name: a library's own, else any.
  std::vector<int> UsableUserTypes() const {
    std::vector<int> usable;
    for (std::size_t t = 0; t < prog_.userTypes.size(); ++t)
      if (library_ < 0 || prog_.userTypes[t].library == library_) usable.push_back(static_cast<int>(t));
    return usable;
  }
  int AnyUserType() { return Pick(UsableUserTypes()); }

  // How many of the items are of the library being made (the project's
  // outside one): its items are numbered on their own, so that their names
  // are those of the project's first items.
  template <class T>
  int OwnCount(const std::vector<T>& items) const {
    return static_cast<int>(std::count_if(items.begin(), items.end(), [&](const T& item) { return item.library == library_; }));
  }

  // A variable of a section of its own: of a user type (its own start value
  // or its type's) or of one of `types` (with a start value or its type's
  // default), in VAR_TEMP or VAR RETAIN.
  Var SectionVar(const std::string& name, const std::vector<int>& types, bool temp) {
    Var v;
    if (!UsableUserTypes().empty() && Chance(50)) {
      v = UserTyped(name, AnyUserType(), false, 0, 0);
    } else {
      v.name = name;
      v.type = Pick(types);
      v.ownStart = Chance(50);
      v.initial = {v.ownStart ? RandomValue(v.type) : 0};
    }
    (temp ? v.temp : v.retain) = true;
    return v;
  }

  // `copy` := `temp` as a body's first statements: what the temporary holds
  // when its body starts, kept where the test reads it.
  Stmt ReadBack(int copy, int temp, const std::vector<Var>& vars) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Variable;
    e->type = vars[static_cast<std::size_t>(temp)].type;
    e->var = temp;
    Stmt s;
    s.kind = Stmt::Assign;
    s.site = Site();
    s.var = copy;
    s.value = std::move(e);
    return s;
  }

  // The program's temporaries and retained variables; each temporary with a
  // copy of its shape that no other statement stores to: (copy, temporary).
  std::vector<std::pair<int, int>> AddSectionVars() {
    std::vector<int> types = {1, 2, 3, 4, 6, 7, 8};
    // A duration's start value is a literal's matter, not a section's.
    if (f_.bitStrings) types.insert(types.end(), {17, 18, 19});
    std::vector<std::pair<int, int>> copies;
    for (int i = 1 + static_cast<int>(U(3)); i > 0; --i) {
      const bool temp = Chance(60);
      prog_.vars.push_back(SectionVar((temp ? "T" : "R") + std::to_string(prog_.vars.size() + 1), types, temp));
      locked_.push_back(false);
      if (!temp) continue;
      const Var& t = prog_.vars.back();
      Var copy = t.userType >= 0 ? UserTyped("", t.userType, false, 0, 0) : t;
      copy.name = "C" + std::to_string(prog_.vars.size() + 1);
      copy.temp = false;
      copies.push_back({static_cast<int>(prog_.vars.size()), static_cast<int>(prog_.vars.size()) - 1});
      prog_.vars.push_back(copy);
      locked_.push_back(true);
    }
    return copies;
  }

  // Subranges near and away from their base's limits, direct types over
  // elementary types and over a subrange, each with and without a start
  // value, and a structure of members of them.
  void AddUserTypes() {
    static const std::vector<int> ints = {2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<int> directBases = {1, 2, 3, 4, 6, 7, 8};
    if (f_.bitStrings && f_.bitStringUserTypes) directBases.insert(directBases.end(), {17, 18});
    if (f_.reals && f_.realUserTypes) directBases.push_back(10);
    auto name = [&] { return "U" + std::to_string(OwnCount(prog_.userTypes) + 1); };
    for (int i = 1 + static_cast<int>(U(2)); i > 0; --i) {
      UserType t;
      t.name = name();
      t.library = library_;
      t.derivation = 1;
      t.base = Pick(ints);
      t.bounded = true;
      if (Chance(25)) {
        t.low = IsSignedIntType(t.base) ? MinOf(t.base) + static_cast<__int128>(U(3)) : static_cast<__int128>(U(3));
        t.high = t.low + 1 + static_cast<__int128>(U(40));
      } else {
        t.low = IsSignedIntType(t.base) ? static_cast<__int128>(U(61)) - 40 : static_cast<__int128>(1 + U(20));
        t.high = t.low + 1 + static_cast<__int128>(U(60));
      }
      if (Chance(20)) t.high = MaxOf(t.base) - static_cast<__int128>(U(2));
      prog_.userTypes.push_back(t);
      prog_.userTypes.back().hasStart = Chance(50);
      if (prog_.userTypes.back().hasStart) prog_.userTypes.back().start = UserValue(static_cast<int>(prog_.userTypes.size()) - 1);
    }
    for (int i = 1 + static_cast<int>(U(2)); i > 0; --i) {
      UserType t;
      t.name = name();
      t.library = library_;
      if (Chance(40)) {
        const int sub = AnyUserType();
        const UserType& s = prog_.userTypes[static_cast<std::size_t>(sub)];
        if (s.derivation != 1) continue;
        t.over = sub;
        t.base = s.base;
        t.bounded = true;
        t.low = s.low;
        t.high = s.high;
      } else {
        t.base = Pick(directBases);
      }
      prog_.userTypes.push_back(t);
      prog_.userTypes.back().hasStart = Chance(50);
      if (prog_.userTypes.back().hasStart) prog_.userTypes.back().start = UserValue(static_cast<int>(prog_.userTypes.size()) - 1);
    }
    if (!f_.structures) return;
    StructType st;
    st.name = "S" + std::to_string(OwnCount(prog_.structs) + 1);
    st.library = library_;
    for (std::size_t i = 0, n = 2 + U(3); i < n; ++i) {
      const int t = AnyUserType();
      st.members.push_back(UserTyped("M" + std::to_string(i + 1), t, false, 0, 0));
    }
    st.members.push_back(Var{"M" + std::to_string(st.members.size() + 1), 3, false, 0, 0, {MemberStart(3)}});
    prog_.structs.push_back(st);
  }

  // Named array types of an integer (now and then with a start list of the
  // type's own), a user type or a structure the items being made may name;
  // now and then one of rows of an integer one, and for the project a
  // structure with a member of an integer one.
  void AddArrayTypes() {
    static const std::vector<int> ints = {2, 3, 4, 6, 7, 8};
    std::vector<int> structs;
    for (std::size_t st = 0; st < prog_.structs.size(); ++st)
      if (library_ < 0 || prog_.structs[st].library == library_) structs.push_back(static_cast<int>(st));
    std::vector<int> integers;
    for (int i = 1 + static_cast<int>(U(2)); i > 0; --i) {
      ArrayType a;
      a.name = "A" + std::to_string(OwnCount(prog_.arrayTypes) + 1);
      a.library = library_;
      a.low = static_cast<std::int64_t>(U(3));
      a.high = a.low + 1 + static_cast<std::int64_t>(U(3));
      const int r = static_cast<int>(U(3));
      if (r == 1 && !UsableUserTypes().empty()) {
        a.userType = AnyUserType();
      } else if (r == 2 && !structs.empty()) {
        a.structure = Pick(structs);
      } else {
        a.element = Pick(ints);
        a.hasStart = Chance(50);
        for (std::int64_t e = a.low; a.hasStart && e <= a.high; ++e) a.start.push_back(RandomValue(a.element));
        integers.push_back(static_cast<int>(prog_.arrayTypes.size()));
      }
      prog_.arrayTypes.push_back(a);
    }
    if (integers.empty()) return;
    // Rows: each starts as its own type says.
    if (Chance(70)) {
      ArrayType a;
      a.name = "A" + std::to_string(OwnCount(prog_.arrayTypes) + 1);
      a.library = library_;
      a.low = static_cast<std::int64_t>(U(2));
      a.high = a.low + 1 + static_cast<std::int64_t>(U(2));
      a.inner = Pick(integers);
      a.element = prog_.arrayTypes[static_cast<std::size_t>(a.inner)].element;
      prog_.arrayTypes.push_back(a);
    }
    if (library_ >= 0 || !f_.structures) return;
    StructType st;
    st.name = "S" + std::to_string(OwnCount(prog_.structs) + 1);
    st.members.push_back(ArrayTyped("M1", integers.front()));
    // A member's elements start as its type says.
    const ArrayType& row = prog_.arrayTypes[static_cast<std::size_t>(integers.front())];
    st.members.back().ownStart = false;
    for (std::size_t e = 0; e < st.members.back().Count(); ++e) st.members.back().initial[e] = row.hasStart ? row.start[e] : 0;
    st.members.push_back(Var{"M2", 3, false, 0, 0, {MemberStart(3)}});
    prog_.structs.push_back(st);
  }

  // A program variable of a named array type.
  void AddArrayTypeVar(int arrayType) {
    prog_.vars.push_back(ArrayTyped("NA" + std::to_string(prog_.vars.size() + 1), arrayType));
    locked_.push_back(false);
  }

  void AddUserVar(int userType, bool isArray, std::int64_t low, std::int64_t high) {
    const UserType& t = prog_.userTypes[static_cast<std::size_t>(userType)];
    prog_.vars.push_back(UserTyped(std::string(isArray ? "A" : "") + Prefix(t.base) + "U" + std::to_string(prog_.vars.size() + 1),
                                   userType, isArray, low, high));
    locked_.push_back(false);
  }

  // A function over integers and BOOL: it names only its own variables, its
  // subscripts stay within their arrays, and its first statement sets its
  // result (read uninitialised otherwise).
  void AddFunction() {
    static const std::vector<int> ints = {2, 3, 4, 6, 7, 8};
    Function f;
    f.name = "F" + std::to_string(OwnCount(prog_.functions) + 1);
    f.library = library_;
    f.result = Pick(ints);
    auto add = [&](const std::string& name, int type, bool isArray, std::int64_t high) {
      Var v;
      v.name = name;
      v.type = type;
      v.isArray = isArray;
      v.high = high;
      for (std::size_t i = 0; i < v.Count(); ++i) v.initial.push_back(RandomValue(type));
      f.vars.push_back(v);
    };
    add(f.name, f.result, false, 0);
    f.inputs = 1 + static_cast<int>(U(2));
    for (int i = 0; i < f.inputs; ++i) add("IN" + std::to_string(i + 1), Pick(ints), false, 0);
    // An input of a user type, which every call gives its value.
    if (f_.userTypesInCalls && !UsableUserTypes().empty() && Chance(40)) {
      f.vars.push_back(UserTyped("IU" + std::to_string(f.vars.size()), AnyUserType(), false, 0, 0));
      f.vars.back().ownStart = false;
      f.vars.back().initial = {0};
      ++f.inputs;
    }
    if (f_.elementInOuts && Chance(50)) {
      add("IO" + std::to_string(f.vars.size()), Pick(ints), false, 0);
      f.vars.back().inOut = true;
      ++f.inputs;
    }
    for (int i = static_cast<int>(1 + U(3)); i > 0; --i) add("L" + std::to_string(f.vars.size()), Chance(20) ? 1 : Pick(ints), false, 0);
    if (f_.arrays && Chance(40)) add("LA" + std::to_string(f.vars.size()), Pick(ints), true, 2 + static_cast<std::int64_t>(U(3)));
    if (!UsableUserTypes().empty() && Chance(60)) f.vars.push_back(UserTyped("LU" + std::to_string(f.vars.size()), AnyUserType(), false, 0, 0));
    if (const int a = ScalarArrayType(); a >= 0 && Chance(60)) f.vars.push_back(ArrayTyped("LN" + std::to_string(f.vars.size()), a));
    // A library's function over its own enumeration, named bare there.
    if (library_ >= 0 && !UsableEnums().empty() && Chance(60)) add("LE" + std::to_string(f.vars.size()), Pick(UsableEnums()), false, 0);
    WriteFunction(f, f_.sections ? AddCalledSections(f, false) : std::vector<std::pair<int, int>>{});
  }

  // A block's or function's temporaries (and a block's retained locals),
  // over integers and BOOL as their bodies are, each temporary with a local
  // copy: (copy, temporary), as AddSectionVars.
  std::vector<std::pair<int, int>> AddCalledSections(Function& f, bool block) {
    static const std::vector<int> types = {1, 2, 3, 4, 6, 7, 8};
    std::vector<std::pair<int, int>> copies;
    for (int i = static_cast<int>(U(3)); i > 0; --i) {
      // A function keeps nothing between its calls: it has no RETAIN.
      const bool temp = !block || Chance(60);
      f.vars.push_back(SectionVar((temp ? "T" : "R") + std::to_string(f.vars.size() + 1), types, temp));
      if (!temp) continue;
      Var copy = f.vars.back();
      if (copy.userType >= 0) copy = UserTyped("", copy.userType, false, 0, 0);
      copy.name = "C" + std::to_string(f.vars.size() + 1);
      copy.temp = false;
      copies.push_back({static_cast<int>(f.vars.size()), static_cast<int>(f.vars.size()) - 1});
      f.vars.push_back(copy);
    }
    return copies;
  }

  // A function over one whole value of a program variable's shape: an
  // array, a structure or an enumerated value, as its input or, for an
  // array or a structure, its in-out. The body may store into an array or
  // structure parameter: an input's stores stay the callee's own.
  void AddWholeValueFunction() {
    static const std::vector<int> ints = {2, 3, 4, 6, 7, 8};
    std::vector<std::size_t> sources;
    for (std::size_t i = 0; i < prog_.vars.size(); ++i) {
      const Var& v = prog_.vars[i];
      if (v.userType < 0 && (v.structure >= 0 ? !v.isArray : v.isArray || IsEnumCode(v.type))) sources.push_back(i);
    }
    if (sources.empty()) return;
    Function f;
    f.name = "F" + std::to_string(OwnCount(prog_.functions) + 1);
    f.result = Pick(ints);
    Var result;
    result.name = f.name;
    result.type = f.result;
    result.initial = {RandomValue(f.result)};
    f.vars.push_back(result);
    Var param = prog_.vars[Pick(sources)];
    param.inOut = (param.isArray || param.structure >= 0) && Chance(50);
    param.name = param.inOut ? "IO1" : "IN1";
    f.vars.push_back(param);
    f.inputs = 1;
    for (int i = static_cast<int>(1 + U(2)); i > 0; --i) {
      Var v;
      v.name = "L" + std::to_string(f.vars.size());
      v.type = Pick(ints);
      v.initial = {RandomValue(v.type)};
      f.vars.push_back(v);
    }
    WriteFunction(f);
  }

  // A FUNCTION_BLOCK over integers, perhaps with an array input or an array
  // or structure in-out of a program variable's shape, and one or two
  // instances of it in the program.
  void AddBlock() {
    static const std::vector<int> ints = {2, 3, 4, 6, 7, 8};
    Function f;
    f.block = true;
    f.name = "FB" + std::to_string(OwnCount(prog_.functions) + 1);
    f.library = library_;
    auto add = [&](const std::string& name, int type, bool initial) {
      Var v;
      v.name = name;
      v.type = type;
      v.initial = {initial ? RandomValue(type) : 0};
      f.vars.push_back(v);
    };
    for (int i = static_cast<int>(1 + U(2)); i > 0; --i) {
      // Now and then with a start value, which the instance holds until a call gives the input.
      const bool start = f_.sections && Chance(50);
      add("IN" + std::to_string(f.vars.size() + 1), Pick(ints), start);
      f.vars.back().ownStart = start;
    }
    std::vector<int> bounded;
    for (const int t : UsableUserTypes())
      if (prog_.userTypes[static_cast<std::size_t>(t)].bounded) bounded.push_back(t);
    // A direct type over an elementary type is refused its base's values as an input.
    if (!bounded.empty() && Chance(60)) {
      const int t = Pick(bounded);
      Var in = UserTyped("IU" + std::to_string(f.vars.size() + 1), t, false, 0, 0);
      if (!f_.sections) {
        in.ownStart = false;
        in.initial = {UserTypeStart(prog_, t)};
      }
      f.vars.push_back(in);
    }
    std::vector<std::size_t> sources;
    for (std::size_t i = 0; i < prog_.vars.size(); ++i) {
      const Var& v = prog_.vars[i];
      // A library's block takes the shapes of its own structures alone.
      if (v.block < 0 && v.userType < 0 && (v.structure >= 0 ? !v.isArray : v.isArray && !IsEnumCode(v.type)) &&
          (library_ < 0 || v.structure < 0 || prog_.structs[static_cast<std::size_t>(v.structure)].library == library_) &&
          (library_ < 0 || v.arrayType < 0 || prog_.arrayTypes[static_cast<std::size_t>(v.arrayType)].library == library_))
        sources.push_back(i);
    }
    if (!sources.empty() && Chance(60)) {
      Var param = prog_.vars[Pick(sources)];
      // An input's values are the instance's own: kept to arrays of
      // elementary values, whose values the test reads one by one.
      param.inOut = param.structure >= 0 || Chance(50);
      param.name = param.inOut ? "IO" + std::to_string(f.vars.size() + 1) : "IA" + std::to_string(f.vars.size() + 1);
      // An input starts from its type's start value: a named array's own, else 0.
      if (!param.inOut) {
        const ArrayType* named = param.arrayType >= 0 ? &prog_.arrayTypes[static_cast<std::size_t>(param.arrayType)] : nullptr;
        // Rows start as their own type says.
        if (named && named->inner >= 0) named = &prog_.arrayTypes[static_cast<std::size_t>(named->inner)];
        for (std::size_t e = 0; e < param.initial.size(); ++e)
          param.initial[e] = named && named->hasStart ? named->start[e % named->start.size()] : 0;
        param.ownStart = false;
      }
      f.vars.push_back(param);
    }
    if (f_.elementInOuts && Chance(60))
      for (int i = static_cast<int>(1 + U(2)); i > 0; --i) {
        add("IO" + std::to_string(f.vars.size() + 1), Pick(ints), false);
        f.vars.back().inOut = true;
      }
    // An in-out of a user type: given a variable, an element or a member of
    // that very type, which the program holds of each.
    if (f_.sections && !UsableUserTypes().empty() && Chance(40)) {
      Var io = UserTyped("IOU" + std::to_string(f.vars.size() + 1), AnyUserType(), false, 0, 0);
      io.inOut = true;
      io.ownStart = false;
      f.vars.push_back(io);
    }
    f.inputs = static_cast<int>(f.vars.size());
    f.outputs = static_cast<int>(1 + U(2));
    for (int i = f.outputs; i > 0; --i) add("Q" + std::to_string(f.vars.size() + 1), Pick(ints), true);
    if (f_.sections && !UsableUserTypes().empty() && Chance(50)) {
      f.vars.push_back(UserTyped("QU" + std::to_string(f.vars.size() + 1), AnyUserType(), false, 0, 0));
      ++f.outputs;
    }
    for (int i = static_cast<int>(1 + U(2)); i > 0; --i) add("L" + std::to_string(f.vars.size() + 1), Pick(ints), true);
    if (!UsableUserTypes().empty() && Chance(60)) f.vars.push_back(UserTyped("LU" + std::to_string(f.vars.size() + 1), AnyUserType(), false, 0, 0));
    if (const int a = ScalarArrayType(); a >= 0 && Chance(60)) f.vars.push_back(ArrayTyped("LN" + std::to_string(f.vars.size() + 1), a));
    const std::vector<std::pair<int, int>> copies = f_.sections ? AddCalledSections(f, true) : std::vector<std::pair<int, int>>{};
    const int block = static_cast<int>(prog_.functions.size());
    WriteFunction(f, copies);
    for (int i = static_cast<int>(1 + U(2)); i > 0; --i) {
      Var v;
      v.block = block;
      v.name = "FBI" + std::to_string(prog_.vars.size() + 1);
      for (const Var& m : prog_.functions[static_cast<std::size_t>(block)].vars)
        if (!m.inOut && !m.temp) v.initial.insert(v.initial.end(), m.initial.begin(), m.initial.end());
      prog_.vars.push_back(v);
      locked_.push_back(true);  // never a target: its values change by its calls
    }
  }

  // The call of a block instance: every input and in-out given.
  void MakeBlockCall(Block& out) {
    std::vector<int> instances;
    for (std::size_t i = 0; i < prog_.vars.size(); ++i)
      if (prog_.vars[i].block >= 0) instances.push_back(static_cast<int>(i));
    if (function_ || instances.empty()) return MakeAssignment(out);
    Stmt s;
    s.kind = Stmt::Call;
    s.site = Site();
    s.var = Pick(instances);
    const Function& f = prog_.functions[static_cast<std::size_t>(prog_.vars[static_cast<std::size_t>(s.var)].block)];
    std::vector<int> taken;
    for (int i = 0; i < f.inputs; ++i) {
      ExprP arg = Argument(f.vars[static_cast<std::size_t>(i)], static_cast<int>(U(3)), -1, taken, s.args);
      if (!arg) return MakeAssignment(out);
      s.args.push_back(std::move(arg));
    }
    out.push_back(std::move(s));
  }

  // A read of an output of a block instance, null without one of `type`.
  ExprP OutputRead(int type) {
    if (function_) return nullptr;
    std::vector<std::pair<int, int>> outputs;
    for (std::size_t i = 0; i < prog_.vars.size(); ++i) {
      const Var& v = prog_.vars[i];
      if (v.block < 0) continue;
      const Function& f = prog_.functions[static_cast<std::size_t>(v.block)];
      for (int k = f.inputs; k < f.inputs + f.outputs; ++k)
        if (f.vars[static_cast<std::size_t>(k)].type == type && !(avoidUserPlaces_ && f.vars[static_cast<std::size_t>(k)].userType >= 0))
          outputs.push_back({static_cast<int>(i), k});
    }
    if (outputs.empty()) return nullptr;
    const auto [var, member] = Pick(outputs);
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Output;
    e->type = type;
    e->var = var;
    e->member = member;
    return e;
  }

  // A program variable of the parameter's very shape; for an in-out, one
  // neither held by a loop nor `besides`. Null without one.
  ExprP ShapedVariable(const Var& param, int besides, std::vector<int>& taken) {
    std::vector<int> shaped;
    for (std::size_t k = 0; k < prog_.vars.size(); ++k) {
      const Var& v = prog_.vars[k];
      if (v.block < 0 && v.userType == param.userType && v.type == param.type && v.structure == param.structure && v.isArray == param.isArray &&
          v.arrayType == param.arrayType &&
          v.low == param.low && v.high == param.high &&
          (!param.inOut || (!locked_[k] && static_cast<int>(k) != besides && !Taken(taken, static_cast<int>(k)))))
        shaped.push_back(static_cast<int>(k));
    }
    if (shaped.empty()) return nullptr;
    auto arg = std::make_shared<Expr>();
    arg->kind = Expr::Variable;
    arg->type = param.type;
    arg->var = Pick(shaped);
    if (param.inOut) taken.push_back(arg->var);
    return arg;
  }

  static bool Taken(const std::vector<int>& taken, int var) {
    return std::find(taken.begin(), taken.end(), var) != taken.end();
  }

  // The argument of one parameter of a call in the program's body; `given`
  // holds the arguments of the parameters before it. An in-out's variable
  // is neither `besides` (the variable the call's value is stored to) nor
  // one another in-out of the call was given (`taken`, which it joins): two
  // names of one place would leave it to the order of the write-backs.
  ExprP Argument(const Var& param, int depth, int besides, std::vector<int>& taken, const std::vector<ExprP>& given) {
    // An input of an elementary type is refused a value of a type derived
    // from its own (38430), and a generic one takes it for a derived value.
    const AvoidingUserPlaces avoiding(*this);
    if (wrongBudget_ > 0 && Chance(25))
      if (ExprP wrong = WrongArgument(param)) {
        --wrongBudget_;
        auto marked = std::make_shared<Expr>(*wrong);
        marked->wrong = true;
        return marked;
      }
    if (param.isArray || param.structure >= 0) return ShapedVariable(param, besides, taken);
    if (param.inOut && param.userType >= 0) return UserInOutPlace(param.userType, besides, taken);
    if (param.inOut) return InOutPlace(param.type, besides, taken, given);
    // A direct type over an elementary type is refused its base's values:
    // given a place of that very type.
    if (param.userType >= 0 && !prog_.userTypes[static_cast<std::size_t>(param.userType)].bounded)
      return UserInOutPlace(param.userType, besides, taken);
    // A subrange's input is refused a constant outside its bounds.
    if (param.userType >= 0) {
      const std::vector<Place> places = PlacesOfType(param.type, true, true);
      return StoredValue(param.type, depth, places.empty() ? nullptr : Read(Pick(places)));
    }
    return InputArgument(param.type, depth);
  }

  // An elementary input's argument: now and then of another numeric type
  // that the assignment to the input takes (an integer of another width or
  // sign, a real), led by a variable so that it has that type of its own.
  ExprP InputArgument(int type, int depth) {
    if (f_.realLiteralsBesideIntegers && IsIntType(type) && Chance(5))
      if (ExprP mixed = MixedReal(depth)) return mixed;
    if (f_.mixedArguments && IsIntType(type) && Chance(20)) {
      std::vector<int> others;
      for (int t = 2; t <= 11; ++t)
        if (t != type && (IsIntType(t) || f_.reals) && !PlacesOfType(t, true, true).empty()) others.push_back(t);
      if (!others.empty()) {
        const int other = Pick(others);
        return Expression(other, depth, true, IsRealCode(other) && !f_.realLiteralsInArithmetic);
      }
    }
    return Expression(type, depth);
  }

  // An elementary in-out's place: a variable, an element (its subscript
  // computed) or a member of one, held by no loop. Now and then, where an
  // earlier in-out's element is subscripted by a variable of this type, that
  // variable: the callee changes it, and the element stays the one the call
  // was given.
  ExprP InOutPlace(int type, int besides, std::vector<int>& taken, const std::vector<ExprP>& given) {
    for (const ExprP& earlier : given)
      for (const ExprP& index : {earlier->a, earlier->b})
        if (index && index->kind == Expr::Variable && index->type == type && !locked_[static_cast<std::size_t>(index->var)] &&
            VarAt(index->var).userType < 0 &&
            index->var != besides && !Taken(taken, index->var) && VarAt(index->var).structure < 0 && Chance(50)) {
          taken.push_back(index->var);
          return Variable(index->var);
        }
    // Elements and members, whose places are computed, more often than not.
    std::vector<Place> places, computed;
    for (const Place& p : PlacesOfType(type, true, true))
      if (!locked_[static_cast<std::size_t>(p.var)] && p.var != besides && !Taken(taken, p.var) && VarAt(p.var).block < 0 && !UserPlace(p))
        (p.member >= 0 || VarAt(p.var).isArray ? computed : places).push_back(p);
    if (!computed.empty() && (places.empty() || Chance(60))) places = computed;
    if (places.empty()) return nullptr;
    const Place p = Pick(places);
    taken.push_back(p.var);
    return Read(p);
  }

  // A user-typed in-out's place: a variable, an element or a member of that
  // very type, held by no loop; null without one.
  ExprP UserInOutPlace(int userType, int besides, std::vector<int>& taken) {
    std::vector<Place> places;
    for (std::size_t i = 0; i < Vars().size(); ++i) {
      const Var& v = Vars()[i];
      const int var = static_cast<int>(i);
      if (locked_[i] || var == besides || Taken(taken, var) || v.block >= 0) continue;
      if (v.structure < 0) {
        if (v.userType == userType) places.push_back({var, -1});
        continue;
      }
      for (std::size_t m = 0; m < StructOf(v).members.size(); ++m)
        if (StructOf(v).members[m].userType == userType) places.push_back({var, static_cast<int>(m)});
    }
    if (places.empty()) return nullptr;
    const Place p = Pick(places);
    taken.push_back(p.var);
    return Read(p);
  }

  // An argument its parameter cannot take, of the kinds whose refusal is
  // settled: a duration or a whole array for a number, an expression or a
  // number of another type for an in-out, a value of another shape for an
  // array, a structure or an enumerated value. Null where the program has
  // none to give.
  ExprP WrongArgument(const Var& param) {
    std::vector<ExprP> wrong;
    for (std::size_t k = 0; k < prog_.vars.size(); ++k) {
      const Var& v = prog_.vars[k];
      if (v.block >= 0) continue;
      const bool whole = v.isArray || v.structure >= 0;
      const bool paramWhole = param.isArray || param.structure >= 0;
      const bool sameShape = v.type == param.type && v.structure == param.structure && v.isArray == param.isArray &&
                             (!v.isArray || (v.low == param.low && v.high == param.high));
      // A named array type beside an array of that shape: left to the tests of assignment.
      if (sameShape && v.arrayType != param.arrayType) continue;
      bool fits = false;
      if (paramWhole) fits = !sameShape && (whole || !IsEnumCode(v.type));
      else if (IsEnumCode(param.type)) fits = IsEnumCode(v.type) && v.type != param.type && !whole;
      else if (param.inOut) fits = !whole && IsIntType(v.type) && v.type != param.type;
      else fits = whole || v.type == 12;
      if (!fits) continue;
      wrong.push_back(Variable(static_cast<int>(k)));
    }
    if (param.inOut && !param.isArray && param.structure < 0)
      for (const Place& p : PlacesOfType(param.type, true, true))
        wrong.push_back(Operation(param.type, "+", Read(p), IntLiteral(param.type, 1)));
    if (!param.isArray && param.structure < 0 && !param.inOut && IsIntType(param.type) && f_.times)
      wrong.push_back(RandomLiteral(12));
    return wrong.empty() ? nullptr : Pick(wrong);
  }

  // The function's body, added with the function to the program.
  // `copies`: (copy, temporary) pairs of ReadBack statements the body
  // starts with; no other statement stores to a copy.
  void WriteFunction(Function& f, const std::vector<std::pair<int, int>>& copies = {}) {
    // Written with the generator's state of the function's own.
    Function* saved = function_;
    std::vector<bool> savedLocked = std::move(locked_);
    std::vector<ActiveFor> savedFors = std::move(fors_);
    const int savedLoops = loops_, savedNesting = nesting_;
    function_ = &f;
    locked_.assign(f.vars.size(), false);
    for (int i = 1; i <= f.inputs; ++i) {
      const Var& v = f.vars[static_cast<std::size_t>(i)];
      locked_[static_cast<std::size_t>(i)] = !v.inOut && !v.isArray && v.structure < 0;
    }
    for (const auto& [copy, temp] : copies) locked_[static_cast<std::size_t>(copy)] = true;
    fors_.clear();
    loops_ = 0;
    nesting_ = 1;  // shallower than a program's body
    if (!f.block) {
      f.vars[0].initial.assign(1, 0);
      if (f_.partialResults && Chance(40))
        f.body.push_back(ResultOnSomePaths(f));
      else
        f.body.push_back(Assignment(Place{0, -1}, Expression(f.result, 1 + static_cast<int>(U(3)))));
    }
    for (Stmt& s : MakeBlock(1 + static_cast<int>(U(4)))) f.body.push_back(std::move(s));
    for (auto c = copies.rbegin(); c != copies.rend(); ++c) f.body.insert(f.body.begin(), ReadBack(c->first, c->second, f.vars));
    function_ = saved;
    locked_ = std::move(savedLocked);
    fors_ = std::move(savedFors);
    loops_ = savedLoops;
    nesting_ = savedNesting;
    prog_.functions.push_back(std::move(f));
  }

  // Mostly small values, some at the type's ends, a few anywhere.
  __int128 RandomInteger(int type) {
    const __int128 low = MinOf(type), high = MaxOf(type);
    const int r = static_cast<int>(U(100));
    __int128 v;
    if (r < 70) {
      v = static_cast<__int128>(U(41)) - 20;
    } else if (r < 85) {
      const __int128 ends[] = {low, high, low + 1, high - 1, 0};
      v = ends[U(5)];
    } else {
      v = Exact(type, Wrap(type, static_cast<__int128>(rng_())));
      if (type == 12) v = static_cast<__int128>(U(2000000000001ULL)) - 1000000000000LL;
    }
    return std::clamp(v, low, high);
  }

  // A date, month ends and leap days among them, of this century.
  std::int64_t RandomDays() {
    const int year = 2000 + static_cast<int>(U(100)), month = 1 + static_cast<int>(U(12));
    const int last = DaysInMonth(year, month);
    return DaysFromEpoch(year, month, Chance(35) ? last : 1 + static_cast<int>(U(static_cast<std::uint64_t>(last))));
  }

  // A time of day to the millisecond, often within an hour of midnight.
  std::int64_t RandomClock() {
    const int r = static_cast<int>(U(100));
    const auto hour = static_cast<std::int64_t>(U(3600000)) * 1000;
    if (r < 20) return kDayUs - 1000 - hour;
    if (r < 30) return hour;
    if (r < 60) return static_cast<std::int64_t>(U(86400)) * 1000000;
    return static_cast<std::int64_t>(U(86400000)) * 1000;
  }

  Bits RandomValue(int type) {
    if (type == 1) return U(2);
    if (type == 13) return static_cast<Bits>(RandomDays() * kDayUs);
    if (type == 14) return static_cast<Bits>(RandomClock());
    if (type == 15) return static_cast<Bits>(RandomDays() * kDayUs + RandomClock());
    if (IsEnumCode(type)) return U(prog_.enums[static_cast<std::size_t>(type - kEnumTypeBase)].items.size());
    if (type == 10) return FloatBits(static_cast<float>(static_cast<double>(static_cast<std::int64_t>(U(4001)) - 2000) / 8.0));
    if (type == 11) {
      const double mantissa = static_cast<double>(static_cast<std::int64_t>(U(2000001)) - 1000000);
      return DoubleBits(mantissa / std::pow(10.0, static_cast<double>(U(7))));
    }
    return Wrap(type, RandomInteger(type));
  }

  // ---- literals

  ExprP Literal(int type, Bits value, std::string text) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Literal;
    e->type = type;
    e->value = value;
    e->text = std::move(text);
    return e;
  }

  std::string Grouped(std::string digits) {
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), "_");
    return digits;
  }

  std::string IntegerText(int type, __int128 v) {
    const bool typed = f_.typedLiterals && Chance(12);
    const std::string prefix = typed ? std::string(TypeName(type)) + "#" : std::string();
    // Only a decimal literal takes a sign.
    if (v < 0) return prefix + Decimal(v);
    const auto u = static_cast<unsigned __int128>(v);
    const int r = static_cast<int>(U(100));
    const int hexShare = IsBitType(type) ? 55 : 12;
    if (r < hexShare) return prefix + "16#" + InBase(u, 16);
    if (r < hexShare + 6 && u < 65536) return prefix + "2#" + InBase(u, 2);
    if (r < hexShare + 12) return prefix + "8#" + InBase(u, 8);
    std::string digits = Decimal(v);
    if (digits.size() > 4 && Chance(30)) digits = Grouped(digits);
    return prefix + digits;
  }

  std::string TimeText(__int128 us) {
    static const std::pair<std::int64_t, const char*> units[] = {
        {86400000000LL, "d"}, {3600000000LL, "h"}, {60000000LL, "m"}, {1000000LL, "s"}, {1000LL, "ms"}, {1LL, "us"}};
    std::string text = Chance(20) ? "TIME#" : Chance(20) ? "t#" : "T#";
    if (us == 0) return text + "0s";
    if (us < 0) text += "-";
    auto rest = static_cast<std::int64_t>(us < 0 ? -us : us);
    for (const auto& [size, unit] : units)
      if (rest >= size) {
        text += std::to_string(rest / size) + unit;
        rest %= size;
      }
    return text;
  }

  ExprP RandomLiteral(int type) {
    switch (ClassOf(type)) {
      case Class::Bool: {
        if (f_.stringComparisons && Chance(15)) return TextComparison();
        const bool v = Chance(50);
        const bool typed = f_.typedLiterals && Chance(10);
        const char* text = v ? (typed ? (Chance(50) ? "BOOL#TRUE" : "BOOL#1") : Chance(20) ? "true" : "TRUE")
                             : (typed ? "BOOL#0" : Chance(20) ? "false" : "FALSE");
        return Literal(1, v, text);
      }
      case Class::Enum: {
        // Its text is the printer's: the names carry the program's prefix.
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Literal;
        e->type = type;
        e->value = RandomValue(type);
        e->qualified = Chance(30);
        return e;
      }
      case Class::Real: {
        if (type == 10) {
          // Values a float holds exactly, so that the text means one value in either width.
          const auto k = static_cast<std::int64_t>(U(2001)) - 1000;
          char text[64];
          std::snprintf(text, sizeof text, "%.3f", static_cast<double>(k) / 8.0);
          std::string t = text;
          while (t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
          return Literal(10, FloatBits(static_cast<float>(k) / 8.0f), t);
        }
        char text[64];
        const auto digits = static_cast<std::int64_t>(U(2000001)) - 1000000;
        if (Chance(25)) {
          std::snprintf(text, sizeof text, "%.5E", static_cast<double>(digits) / 1e5);
        } else {
          std::snprintf(text, sizeof text, "%.*f", static_cast<int>(U(5)) + 1,
                        static_cast<double>(digits) / std::pow(10.0, static_cast<double>(U(5))));
        }
        // The E form as ST writes it: no '+' and no leading zeros in the exponent.
        std::string t = text;
        if (auto e = t.find('E'); e != std::string::npos) {
          std::string exponent = t.substr(e + 1);
          const bool minus = exponent[0] == '-';
          if (exponent[0] == '+' || exponent[0] == '-') exponent.erase(0, 1);
          while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
          t = t.substr(0, e + 1) + (minus ? "-" : "") + exponent;
        }
        return Literal(11, DoubleBits(std::strtod(t.c_str(), nullptr)), t);
      }
      case Class::Time: {
        __int128 us = Chance(50) ? static_cast<__int128>(U(5000)) * 1000 : static_cast<__int128>(U(100000000000ULL));
        if (!f_.microsecondLiterals) us -= us % 1000;
        return Literal(12, Wrap(12, us), TimeText(us));
      }
      case Class::Date:
      case Class::Tod:
      case Class::Dt: {
        const Bits v = RandomValue(type);
        // The literal's own spelling, long or short; the value's text otherwise.
        std::string text = ValueText(type, v);
        if (Chance(20)) {
          const std::size_t hash = text.find('#');
          text = (type == 13 ? "DATE" : type == 14 ? "TIME_OF_DAY" : "DATE_AND_TIME") + text.substr(hash);
        }
        return Literal(type, v, text);
      }
      default: {
        __int128 v = static_cast<int>(U(100)) < 75 ? static_cast<__int128>(U(41)) - 20 : RandomInteger(type);
        v = std::clamp(v, MinOf(type), MaxOf(type));
        return Literal(type, Wrap(type, v), IntegerText(type, v));
      }
    }
  }

  ExprP IntLiteral(int type, __int128 v) { return Literal(type, Wrap(type, v), IntegerText(type, v)); }

  // ---- integer literals alone
  //
  // One constant of IEC's, its exact value the integers' (a quotient cut
  // toward 0, by 0 it is 0), wherever it stands: in an integer place each
  // literal and the value are the type's; in a real's place, and as a
  // duration's factor (a LINT), any integer's of 64 bits. On the way it
  // often leaves 32 bits, or the type, and comes back: only a quotient of
  // a step outside is refused, which the constants here never take.

  // The range of a constant's literals and value at a place of `type`.
  static void ConstantRange(int type, __int128& low, __int128& high) {
    if (IsRealCode(type)) {
      low = MinOf(5), high = MaxOf(9);
    } else if (type == 12) {
      low = MinOf(5), high = MaxOf(5);
    } else {
      low = MinOf(type), high = MaxOf(type);
    }
  }

  // An operation's operator and operands, of a function of two inputs
  // written for its operator too; false for any other expression.
  static bool OperationOf(const ExprP& e, std::string& op, ExprP& a, ExprP& b) {
    if (e->kind == Expr::Unary || e->kind == Expr::Binary) {
      op = e->text, a = e->a, b = e->b;
      return true;
    }
    if (e->kind != Expr::Generic || e->args.size() != 2) return false;
    std::string name = e->text;
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const FunctionForm* form = FunctionFormOf(name);
    if (!form || form->shape == FormShape::Same || form->shape == FormShape::Unary) return false;
    op = std::string(form->operatorText), a = e->args[0], b = e->args[1];
    return true;
  }

  // The exact value of a constant this writer wrote; false where a quotient
  // or remainder takes a step outside [low, high].
  static bool ConstantValue(const ExprP& e, __int128 low, __int128 high, __int128& value, bool& outside) {
    outside = false;
    if (e->kind == Expr::Literal) {
      value = Exact(e->type, e->value);
      return true;
    }
    std::string op;
    ExprP left, right;
    if (!OperationOf(e, op, left, right)) return false;
    __int128 a = 0, b = 0;
    bool aOutside = false, bOutside = false;
    if (!ConstantValue(left, low, high, a, aOutside)) return false;
    if (!right) {
      value = -a;
      outside = aOutside;
    } else {
      if (!ConstantValue(right, low, high, b, bOutside)) return false;
      const bool division = op == "/" || op == "MOD";
      if (division && (aOutside || bOutside)) return false;
      if (op == "+") value = a + b;
      else if (op == "-") value = a - b;
      else if (op == "*") {
        if (__builtin_mul_overflow(a, b, &value)) return false;
      } else {
        // By 0 a constant is refused.
        if (b == 0) return false;
        value = op == "/" ? a / b : a % b;
      }
      outside = aOutside || bOutside;
    }
    // A compiler holds a constant's steps within 65 bits: none goes past.
    const __int128 beyond = static_cast<__int128>(1) << 64;
    if (value >= beyond || value <= -beyond) return false;
    outside = outside || value < low || value > high;
    return true;
  }

  // An operator's node of `type`, put in parentheses `inParentheses` times in a hundred.
  ExprP OperatorNode(int type, const char* op, ExprP a, ExprP b, int inParentheses) {
    auto e = std::make_shared<Expr>();
    e->kind = b ? Expr::Binary : Expr::Unary;
    e->type = type;
    e->text = op;
    e->a = std::move(a);
    e->b = std::move(b);
    e->parenthesized = Chance(inParentheses);
    return e;
  }

  ExprP ConstantStep(int type, const char* op, ExprP a, ExprP b) {
    if (ExprP call = AsFunction(type, op, a, b, 10)) return call;
    return OperatorNode(type, op, std::move(a), std::move(b), 15);
  }

  // `op` of `a` and `b` as the standard function paired with it, `percent`
  // times in a hundred where one of the pairs' table takes the operands'
  // types (a function of declared types, ADD_TOD_TIME, theirs alone); null
  // otherwise. A prefix operator stays one: NOT(x) is the operator anyway.
  ExprP AsFunction(int type, const char* op, const ExprP& a, const ExprP& b, int percent) {
    if (!f_.functionForms || !b || !Chance(percent)) return nullptr;
    const std::string text = std::string(op) == "&" ? "AND" : op;
    auto declared = [](const std::string& name) {
      static const std::pair<const char*, int> kTypes[] = {{"TIME", 12}, {"DATE", 13}, {"TOD", 14}, {"DT", 15}};
      for (const auto& [n, code] : kTypes)
        if (name == n) return code;
      return 0;
    };
    std::vector<const FunctionForm*> fits;
    for (const FunctionForm& form : FunctionForms()) {
      if (form.operatorText != text || form.shape == FormShape::Unary || form.shape == FormShape::Same) continue;
      const std::string name(form.name);
      if (const std::size_t cut = name.find('_'); cut != std::string::npos) {
        const std::string rest = name.substr(cut + 1);
        const std::size_t second = rest.find('_');
        const int first = declared(rest.substr(0, second));
        const bool scale = text == "*" || text == "/";
        const int other = second != std::string::npos ? declared(rest.substr(second + 1)) : scale ? -1 : first;
        if (a->type != first) continue;
        if (other < 0 ? !(IsIntType(b->type) || IsRealCode(b->type)) : b->type != other) continue;
      } else {
        // A generic function of dates or of a duration and a number is
        // IEC's function of their types (ADD(tod, t) is ADD_TOD_TIME): those
        // are written by their names.
        const auto temporal = [](int t) { return t >= 12 && t <= 15; };
        if ((temporal(a->type) || temporal(b->type)) && !(a->type == 12 && b->type == 12)) continue;
      }
      fits.push_back(&form);
    }
    if (fits.empty()) return nullptr;
    auto call = std::make_shared<Expr>();
    call->kind = Expr::Generic;
    call->type = type;
    call->text = std::string(fits[U(fits.size())]->name);
    call->args = {a, b};
    return call;
  }

  // A literal of a constant: now and then small, mostly where 32-bit
  // arithmetic of a few of them leaves its range.
  ExprP ConstantLiteral(int literalType, __int128 high) {
    static const __int128 kWide[] = {65536, 46341, 100000, 1000000, 3000000, 60, 1000, 2147483647,
                                     2147483648LL, 4294967295LL, 4294967296LL, 3000000000LL, 1000000000};
    __int128 v = Chance(35) ? 1 + static_cast<__int128>(U(20)) : kWide[U(std::size(kWide))];
    if (v > high) v = 1 + static_cast<__int128>(U(20));
    return Literal(literalType, Wrap(literalType, v), Decimal(v));
  }

  // Integer literals alone of `type`'s place (see above) of 2 to 4 literals,
  // or, with `target`, whose value is `*target`: a constant and the
  // literal that brings it there. Null where none came out.
  ExprP LiteralConstant(int type, const __int128* target = nullptr) {
    __int128 low = 0, high = 0;
    ConstantRange(type, low, high);
    // The literals' and steps' type as the reference reads them: a real's
    // constant is integers' all the same.
    const int literalType = IsRealCode(type) ? 9 : type == 12 ? 5 : type;
    const int stepType = IsRealCode(type) ? type : type == 12 ? 5 : type;
    static const char* const ops[] = {"+", "-", "*", "*", "/", "MOD", "+", "-"};
    for (int attempt = 0; attempt < 4; ++attempt) {
      ExprP e = ConstantLiteral(literalType, high);
      for (int n = 1 + static_cast<int>(U(3)); n > 0; --n) {
        const char* op = ops[U(std::size(ops))];
        const bool division = op[0] == '/' || op[0] == 'M';
        ExprP literal = ConstantLiteral(literalType, high);
        e = division || Chance(60) ? ConstantStep(stepType, op, e, literal) : ConstantStep(stepType, op, literal, e);
      }
      if ((IsSignedIntType(type) || IsRealCode(type) || type == 12) && Chance(15)) e = ConstantStep(stepType, "-", e, nullptr);
      __int128 value = 0;
      bool outside = false;
      if (!ConstantValue(e, low, high, value, outside)) continue;
      if (target) {
        // The rest to the target, as one literal the place takes.
        const __int128 rest = value - *target;
        if (rest == 0) return e;
        const __int128 magnitude = rest < 0 ? -rest : rest;
        if (magnitude > high) continue;
        return ConstantStep(stepType, rest > 0 ? "-" : "+", e, Literal(literalType, Wrap(literalType, magnitude), Decimal(magnitude)));
      }
      if (!outside) return e;
    }
    return nullptr;
  }

  // ---- expressions

  ExprP Variable(int var) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Variable;
    e->type = VarAt(var).type;
    e->var = var;
    return e;
  }

  // An index of [low, high]: a literal within it, or the control variable
  // of an enclosing FOR loop that runs within it; in a program's body now and
  // then any integer (a fault where it leaves the range) or a literal outside
  // (a refusal).
  ExprP Index(std::int64_t low, std::int64_t high) {
    if (f_.outOfRangeIndexes && !function_) {
      const int r = static_cast<int>(U(1000));
      if (r < 1) {
        const std::int64_t at = low > 0 && Chance(50) ? low - 1 - static_cast<std::int64_t>(U(static_cast<std::uint64_t>(std::min<std::int64_t>(low, 3))))
                                                      : high + 1 + static_cast<std::int64_t>(U(3));
        return Literal(4, Wrap(4, at), std::to_string(at));
      }
      if (r < 38) {
        std::vector<int> ints;
        for (std::size_t i = 0; i < Vars().size(); ++i)
          if (Readable(i) && IsIntType(Vars()[i].type) && !Vars()[i].isArray && Vars()[i].structure < 0) ints.push_back(static_cast<int>(i));
        if (!ints.empty()) {
          const int var = Pick(ints), type = VarAt(var).type;
          if (Chance(50)) return Variable(var);
          const __int128 by = 1 + static_cast<__int128>(U(3));
          // Now and then by a literal of another integer type.
          std::vector<int> others;
          for (int t = 2; t <= 9; ++t)
            if (t != type && CommonType(t, type)) others.push_back(t);
          if (f_.integerPairs && Chance(30)) {
            const int other = Pick(others);
            return Operation(CommonType(type, other), Chance(50) ? "+" : "-", Variable(var), TypedLiteral(other, by));
          }
          return Operation(type, Chance(50) ? "+" : "-", Variable(var), IntLiteral(type, by));
        }
      }
    }
    std::vector<int> loops;
    for (const auto& loop : fors_)
      if (loop.low >= low && loop.high <= high) loops.push_back(loop.var);
    if (!loops.empty() && Chance(70)) return Variable(Pick(loops));
    const std::int64_t at = low + static_cast<std::int64_t>(U(static_cast<std::uint64_t>(high - low + 1)));
    if (f_.literalConstants && Chance(4)) {
      const __int128 target = at;
      if (ExprP constant = LiteralConstant(4, &target)) return constant;
    }
    return Literal(4, Wrap(4, at), std::to_string(at));
  }

  const StructType& StructOf(const Var& v) { return prog_.structs[static_cast<std::size_t>(v.structure)]; }

  // The value of a place: an element when the variable or member is an array.
  ExprP Read(const Place& place) {
    const Var& v = VarAt(place.var);
    auto e = std::make_shared<Expr>();
    e->var = place.var;
    if (place.member < 0) {
      if (!v.isArray) return Variable(place.var);
      e->kind = Expr::Element;
      e->type = v.type;
      e->a = Index(v.low, v.high);
      if (v.HasRows()) e->b = Index(v.rowLow, v.rowHigh);
      return e;
    }
    const Var& m = StructOf(v).members[static_cast<std::size_t>(place.member)];
    e->kind = Expr::Member;
    e->type = m.type;
    e->member = place.member;
    if (v.isArray) e->a = Index(v.low, v.high);
    if (m.isArray) e->b = Index(m.low, m.high);
    return e;
  }

  // Whether to write, here, the one literal of the program its place cannot
  // take: about one program in eight has one, so that most still compare
  // their values.
  bool RefuseOne(int percent) {
    if (!f_.refusedLiterals || function_) return false;
    if (refusalsLeft_ < 0) refusalsLeft_ = Chance(12) ? 1 : 0;
    if (refusalsLeft_ == 0 || !Chance(percent)) return false;
    --refusalsLeft_;
    return true;
  }

  // A variable's, an element's, a member's or a call's value somewhere in `e`.
  // A generic call of literals alone is one more expression of literals: a
  // real among them makes it a real.
  static bool ReadsAPlace(const ExprP& e) {
    if (!e) return false;
    if (e->kind == Expr::Generic) {
      for (const ExprP& arg : e->args)
        if (ReadsAPlace(arg)) return true;
      return false;
    }
    if (e->kind != Expr::Literal && e->kind != Expr::Unary && e->kind != Expr::Binary) return true;
    return ReadsAPlace(e->a) || ReadsAPlace(e->b);
  }

  // An untyped decimal literal of an integer type, as a real that rounds to
  // its value; anything else as it is.
  ExprP AsRealText(const ExprP& literal) {
    if (!literal || literal->kind != Expr::Literal || !IsIntType(literal->type) ||
        literal->text.find_first_not_of("-0123456789") != std::string::npos || literal->text.size() > 9)
      return literal;  // a real of more digits is no longer that integer exactly
    static const char* const fractions[] = {".0", ".25", ".4", ".1"};
    auto e = std::make_shared<Expr>(*literal);
    e->text = literal->text + fractions[U(std::size(fractions))];
    if (Chance(20)) e->text += "E0";
    return e;
  }

  // An integer its operation's type does not hold, in place of a literal.
  ExprP OutsideItsType(const ExprP& literal, int type) {
    if (!literal || literal->kind != Expr::Literal || type == 5 || type == 9) return literal;
    const __int128 v = Chance(50) ? MaxOf(type) + 1 + static_cast<__int128>(U(1000)) : MinOf(type) - 1 - static_cast<__int128>(U(1000));
    auto e = std::make_shared<Expr>(*literal);
    e->text = Decimal(v);
    e->refusal = 38471;
    return e;
  }

  ExprP Operation(int type, const char* op, ExprP a, ExprP b) {
    const std::string o = op;
    // Beside literals alone a literal is one more of them, of no type of its own.
    if (b && IsIntType(type) && (o == "+" || o == "-" || o == "*") && !LiteralsAlone(a) && RefuseOne(4))
      b = OutsideItsType(b, type);
    // Literals alone divided by literals alone are one constant: by 0 it is
    // refused (38697), which a program here only is where it means to be.
    if (b && (o == "/" || o == "MOD") && LiteralsAlone(a) && LiteralsAlone(b)) {
      const std::optional<long double> divisor = LiteralsValue(b);
      if (!divisor || *divisor == 0)
        b = IsRealCode(type) ? Literal(11, DoubleBits(2.0), "2.0") : IntLiteral(IsIntType(type) || IsBitType(type) ? type : 4, 1 + static_cast<__int128>(U(9)));
    }
    if (ExprP call = AsFunction(type, op, a, b, 6)) return call;
    return OperatorNode(type, op, std::move(a), std::move(b), 8);
  }

  // Whether `e` is literals alone under operators (an enumerated item and a
  // text comparison are none).
  static bool LiteralsAlone(const ExprP& e) {
    if (!e) return false;
    if (e->kind == Expr::Literal) return !IsEnumCode(e->type) && (e->text.empty() || e->text[0] != '(');
    std::string op;
    ExprP a, b;
    if (!OperationOf(e, op, a, b)) return false;
    return LiteralsAlone(a) && (!b || LiteralsAlone(b));
  }

  // The value of literals alone, roughly (exact for whole numbers of 64
  // bits); none where it divides by 0 on the way, or is no number.
  static std::optional<long double> LiteralsValue(const ExprP& e) {
    if (e->kind == Expr::Literal) {
      if (IsRealCode(e->type)) {
        // A typed real literal is written from its text, never 0 here.
        if (e->text.find('#') != std::string::npos) return 1.0L;
        double d = 0;
        std::memcpy(&d, &e->value, sizeof d);
        return static_cast<long double>(d);
      }
      if (e->type == 1 || IsEnumCode(e->type)) return std::nullopt;
      return static_cast<long double>(Exact(e->type, e->value));
    }
    std::string op;
    ExprP left, right;
    if (!OperationOf(e, op, left, right)) return std::nullopt;
    const std::optional<long double> a = LiteralsValue(left);
    if (!a) return std::nullopt;
    if (!right) return op == "-" ? -*a : *a;
    const std::optional<long double> b = LiteralsValue(right);
    if (!b) return std::nullopt;
    if (op == "+") return *a + *b;
    if (op == "-") return *a - *b;
    if (op == "*") return *a * *b;
    if (*b == 0) return std::nullopt;
    if (op == "/") return IsRealCode(e->type) ? *a / *b : std::trunc(*a / *b);
    if (op == "MOD") return std::fmod(*a, *b);
    return std::nullopt;
  }

  // Two texts compared: a BOOL whose value the generator knows, IEC's byte by
  // byte order of the texts' characters (unsigned), a prefix first.
  ExprP TextComparison() {
    static const char* const texts[] = {"", "a", "ab", "abc", "abd", "b", "B", "ba", "$E9", "a$27b"};
    static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    auto bytes = [](std::string text) {
      std::string out;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 2 < text.size()) {
          out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += text[i];
        }
      }
      return out;
    };
    const char* a = texts[U(std::size(texts))];
    const char* b = Chance(25) ? a : texts[U(std::size(texts))];
    const char* op = ops[U(std::size(ops))];
    const std::string x = bytes(a), y = bytes(b);
    const int order = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                   [](char l, char r) { return static_cast<unsigned char>(l) < static_cast<unsigned char>(r); })
                          ? -1
                          : x == y ? 0 : 1;
    const std::string o = op;
    const bool v = o == "=" ? order == 0 : o == "<>" ? order != 0 : o == "<" ? order < 0 : o == ">" ? order > 0
                 : o == "<=" ? order <= 0 : order >= 0;
    return Literal(1, v, "('" + std::string(a) + "' " + o + " '" + std::string(b) + "')");
  }

  // The result stored under a condition only: a call down the other path
  // returns the result's initial value (the function's result starts at
  // its type's initial value on every call).
  Stmt ResultOnSomePaths(const Function& f) {
    Stmt s;
    s.kind = Stmt::If;
    s.site = Site();
    s.conditions.push_back(Condition());
    s.blocks.push_back({Assignment(Place{0, -1}, Expression(f.result, 1 + static_cast<int>(U(3))))});
    return s;
  }

  // An enumerated member, started by its type's declaration at one of the
  // enumeration's items.
  void AddEnumMember(StructType& st) {
    Var m;
    m.name = "M" + std::to_string(st.members.size() + 1);
    m.type = Pick(UsableEnums());
    const int e = m.type - kEnumTypeBase;
    m.initial.push_back(U(prog_.enums[static_cast<std::size_t>(e)].items.size()));
    st.members.push_back(m);
  }

  // A function's result is only stored to: it holds nothing before its first store.
  bool Readable(std::size_t var) const { return !(function_ && !function_->block && var == 0); }

  // Every place of `type` that may be read: variables and members of
  // structure variables.
  std::vector<Place> PlacesOfType(int type, bool scalar, bool arrays) {
    std::vector<Place> out;
    for (std::size_t i = 0; i < Vars().size(); ++i) {
      const Var& v = Vars()[i];
      if (!Readable(i) || (avoidUserPlaces_ && v.userType >= 0)) continue;
      if (v.structure >= 0) {
        const StructType& st = StructOf(v);
        for (std::size_t m = 0; m < st.members.size(); ++m)
          if (st.members[m].type == type && arrays && !(avoidUserPlaces_ && st.members[m].userType >= 0)) out.push_back({static_cast<int>(i), static_cast<int>(m)});
        continue;
      }
      if (v.type == type && ((scalar && !v.isArray) || (arrays && v.isArray))) out.push_back({static_cast<int>(i), -1});
    }
    return out;
  }

  std::vector<int> VarsOfType(int type, bool scalar, bool arrays) {
    std::vector<int> out;
    for (std::size_t i = 0; i < Vars().size(); ++i) {
      const Var& v = Vars()[i];
      if (Readable(i) && v.structure < 0 && v.type == type && !(avoidUserPlaces_ && v.userType >= 0) && ((scalar && !v.isArray) || (arrays && v.isArray)))
        out.push_back(static_cast<int>(i));
    }
    return out;
  }

  std::vector<int> TypesInUse() {
    std::set<int> types;
    for (const Var& v : Vars()) {
      if (v.block >= 0) continue;
      if (v.structure < 0) {
        types.insert(v.type);
        continue;
      }
      for (const Var& m : StructOf(v).members) types.insert(m.type);
    }
    return {types.begin(), types.end()};
  }

  // A call of a function of `type` with arguments of `depth`, null without one.
  // `inOuts`: only functions with an in-out, whose argument is not `besides`;
  // else only those without.
  ExprP Call(int type, int depth, bool inOuts = false, int besides = -1) {
    if (function_) return inOuts ? nullptr : SiblingCall(type, depth);
    std::vector<std::size_t> fits;
    for (std::size_t i = 0; i < prog_.functions.size(); ++i)
      if (!prog_.functions[i].block && prog_.functions[i].result == type && HasInOut(prog_.functions[i]) == inOuts)
        fits.push_back(i);
    if (fits.empty()) return nullptr;
    const std::size_t f = Pick(fits);
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Call;
    e->type = type;
    e->var = static_cast<int>(f);
    std::vector<int> taken;
    for (int i = 1; i <= prog_.functions[f].inputs; ++i) {
      // An in-out's variable is not the assignment's target.
      ExprP arg = Argument(prog_.functions[f].vars[static_cast<std::size_t>(i)], std::max(depth - 1, 0), besides, taken,
                           e->args);
      if (!arg) return nullptr;
      e->args.push_back(std::move(arg));
    }
    return e;
  }

  // In a library's function or block, a call of an earlier FUNCTION of the
  // library by its bare name, its inputs all elementary: the library's own
  // function, whatever the project holds of that name. Null elsewhere.
  ExprP SiblingCall(int type, int depth) {
    if (!function_ || function_->library < 0) return nullptr;
    std::vector<std::size_t> fits;
    for (std::size_t i = 0; i < prog_.functions.size(); ++i) {
      const Function& f = prog_.functions[i];
      bool elementary = !f.block && f.library == function_->library && f.result == type;
      for (int k = 1; elementary && k <= f.inputs; ++k) {
        const Var& in = f.vars[static_cast<std::size_t>(k)];
        elementary = !in.inOut && !in.isArray && in.structure < 0 && in.userType < 0;
      }
      if (elementary) fits.push_back(i);
    }
    if (fits.empty()) return nullptr;
    const AvoidingUserPlaces avoiding(*this);
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Call;
    e->type = type;
    e->var = static_cast<int>(Pick(fits));
    const Function& f = prog_.functions[static_cast<std::size_t>(e->var)];
    for (int k = 1; k <= f.inputs; ++k) e->args.push_back(InputArgument(f.vars[static_cast<std::size_t>(k)].type, std::max(depth - 1, 0)));
    return e;
  }

  // One or two libraries, each of user types, perhaps a structure of
  // elementary members, and FUNCTIONs; their blocks come with the program's.
  void AddLibraries() {
    for (int n = 1 + static_cast<int>(U(2)); n > 0; --n) {
      library_ = static_cast<int>(prog_.libraries.size());
      const std::string number = std::to_string(library_ + 1);
      prog_.libraries.push_back({"LIB" + number, "L" + number});
      if (f_.enumerations && Chance(50)) AddEnum();
      if (f_.userTypes && Chance(75)) AddUserTypes();
      if (f_.structures && Chance(40)) AddStruct();
      if (f_.arrays && f_.namedArrayTypes && Chance(60)) AddArrayTypes();
      if (f_.functions)
        for (int i = 1 + static_cast<int>(U(3)); i > 0; --i) AddFunction();
      library_ = -1;
    }
  }

  void AddLibraryBlocks() {
    if (!f_.blocks) return;
    for (std::size_t l = 0; l < prog_.libraries.size(); ++l) {
      library_ = static_cast<int>(l);
      if (Chance(60)) AddBlock();
      library_ = -1;
    }
  }

  // Some of the program's variables of user types (subranges, direct types,
  // enumerations, structures, arrays of them) made the project's globals.
  void MarkGlobals() {
    for (Var& v : prog_.vars)
      if (v.block < 0 && (v.userType >= 0 || v.structure >= 0 || v.arrayType >= 0 || IsEnumCode(v.type)) && Chance(50))
        v.global = true;
  }

  static bool HasInOut(const Function& f) {
    for (int i = 1; i <= f.inputs; ++i)
      if (f.vars[static_cast<std::size_t>(i)].inOut) return true;
    return false;
  }

  ExprP Leaf(int type, bool needVar, bool noLiteral, int depth) {
    if (!needVar && !noLiteral && Chance(25))
      if (ExprP call = Call(type, depth)) return call;
    if (f_.literalConstants && !needVar && !noLiteral && (IsIntType(type) || IsRealCode(type)) && Chance(6)) {
      // Now and then one that leaves the type on the way and comes back.
      const __int128 target = RandomInteger(type);
      if (ExprP constant = LiteralConstant(type, IsIntType(type) && Chance(50) ? &target : nullptr)) return constant;
    }
    if (!noLiteral && Chance(15))
      if (ExprP output = OutputRead(type)) return output;
    const std::vector<Place> places = PlacesOfType(type, true, true);
    if (!places.empty() && (needVar || noLiteral || Chance(60))) return Read(Pick(places));
    return RandomLiteral(type);
  }

  // An expression of `type`. `needVar`: its leftmost operand is a variable, so
  // that a comparison never stands between literals alone (their type would
  // be anyone's guess). `noLiteral`: REAL arithmetic without literals.
  // A call of a standard generic function of `type`, its leftmost value
  // argument a variable's where `needVar` asks for one.
  ExprP GenericCall(int type, int depth, bool needVar) {
    const AvoidingUserPlaces avoiding(*this, !f_.userTypeOperations);
    static const char* const names[] = {"MAX", "MIN", "LIMIT", "SEL", "MUX"};
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Generic;
    e->type = type;
    e->text = names[U(std::size(names))];
    // The operators' functions of the type's class, now and then: ADD and
    // MUL of integers (ADD of durations too), AND, OR and XOR of bit
    // strings; ABS is ANY_NUM's, of signed integers (a duration's is refused
    // apart).
    // The operators' functions come from the compiler's table of pairs.
    static const auto bitFunctions = TableFunctions({"AND", "OR", "XOR"});
    static const auto sums = TableFunctions({"+", "*"});
    static const auto others = TableFunctions({"+", "-", "*", "/", "MOD"});
    if (Chance(40)) {
      if (IsBitType(type)) e->text = bitFunctions[U(bitFunctions.size())].first;
      else if (type == 12) e->text = "ADD";
      else e->text = IsSignedIntType(type) && Chance(30) ? "ABS" : sums[U(sums.size())].first;
      // The other operators' functions, which take what their operators take.
      if (f_.operatorPairs && type != 12 && Chance(40)) {
        e->text = others[U(others.size())].first;
        // MOD is an integers' remainder: a real has none.
        if (IsRealCode(type) && e->text == "MOD") e->text = "DIV";
      }
    }
    if (f_.operatorPairs && type != 12 && !PlacesOfType(type, true, true).empty() && Chance(8)) {
      // EXPT: the power operator's function, of the base's type.
      e->text = "EXPT";
      e->args.push_back(Expression(type, 0, true));
      std::vector<int> exponents;
      for (int t : TypesInUse())
        if ((IsIntType(t) || IsBitType(t)) && !PlacesOfType(t, true, true).empty()) exponents.push_back(t);
      if (exponents.empty() || Chance(40)) e->args.push_back(IntLiteral(4, static_cast<__int128>(U(6))));
      else e->args.push_back(Expression(Pick(exponents), 0, true));
      return e;
    }
    const std::string name = e->text;
    // MAX, MIN, MUX and the operators' functions are extensible: now and
    // then more inputs than declared.
    const bool twoInputs = std::any_of(others.begin(), others.end(), [&](const auto& f) { return f.first == name && !f.second; });
    int values = name == "LIMIT" || name == "MUX" ? 3 : name == "ABS" ? 1 : 2;
    if (name != "LIMIT" && name != "SEL" && name != "ABS" && !twoInputs &&
        Chance(name == "MAX" || name == "MIN" || name == "MUX" ? 30 : 60))
      values = 2 + static_cast<int>(U(4));
    if (name == "SEL") {
      e->args.push_back(Expression(1, depth - 1));
    } else if (name == "MUX") {
      // Now and then a K past the inputs: the type's default value.
      e->args.push_back(IntLiteral(4, static_cast<__int128>(Chance(10) ? values : U(static_cast<std::uint64_t>(values)))));
    }
    // Now and then arguments of narrower types, one of them of the call's
    // own, so that the type they all widen to is the call's.
    std::vector<int> narrower;
    if (f_.integerPairs && name != "ABS" && !PlacesOfType(type, true, true).empty() && Chance(25))
      for (int t : TypesWithPlaces(IsBitType(type)))
        if (t != type && WidensTo(t, type)) narrower.push_back(t);
    const auto own = static_cast<int>(U(static_cast<std::uint64_t>(values)));
    for (int i = 0; i < values; ++i) {
      const int argType = i != own && !narrower.empty() && Chance(60) ? Pick(narrower) : type;
      e->args.push_back(Expression(argType, depth - 1, (needVar && i == 0) || !narrower.empty()));
    }
    // Now and then an input of a type no implicit conversion joins to the
    // others' (a BOOL beside a number, a duration beside a date): refused.
    // Never the first input: a duration or date there would choose one of
    // IEC's functions of its own (MUL_TIME).
    if (f_.operatorPairs && values >= 2 && type != 12 && RefuseOne(20)) {
      std::vector<int> strangers;
      for (int t : TypesInUse())
        if (!PlacesOfType(t, true, true).empty() && Strangers(t, type)) strangers.push_back(t);
      if (!strangers.empty()) {
        const std::size_t at = e->args.size() - static_cast<std::size_t>(values) + 1 +
                               U(static_cast<std::uint64_t>(values - 1));
        e->args[at] = Expression(Pick(strangers), 0, true);
      }
    }
    return e;
  }

  // Two types that no implicit conversion joins: a BOOL and anything else,
  // a number or bit string and a duration or date, two kinds of date.
  static bool Strangers(int a, int b) {
    if (IsEnumCode(a) || IsEnumCode(b) || a == b) return false;
    auto numeric = [](int t) { return IsIntType(t) || IsBitType(t) || IsRealCode(t); };
    if (a == 1 || b == 1) return true;
    if (numeric(a) && numeric(b)) return false;
    return true;
  }

  // A call of one of the functions of dates and times of day.
  ExprP TemporalCall(int type, const char* name, std::vector<ExprP> args) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Generic;
    e->type = type;
    e->text = name;
    e->args = std::move(args);
    return e;
  }

  // A literal only a real is a value of; `scale`: one to multiply or divide
  // a duration by, now and then typed (REAL#0.5) or 0.0 (DIV_TIME gives 0).
  ExprP RealLiteralBeside(bool scale) {
    static const std::pair<double, const char*> plain[] = {
        {0.5, "0.5"},   {0.25, "0.25"}, {2.5, "2.5"},   {1.5, "1.5"},     {0.1, "0.1"},   {4.6, "4.6"},
        {3.4, "3.4"},   {0.4, "0.4"},   {10.0, "1.0E1"}, {2.0, "2.0"},    {7.75, "7.75"}, {0.01, "1.0E-2"},
        {-0.5, "-0.5"}, {-2.25, "-2.25"}, {12.5, "12.5"}, {0.3, "3.0E-1"},
    };
    static const char* const typed[] = {"REAL#0.5", "REAL#2.5", "LREAL#0.25", "REAL#4.0", "LREAL#1.5"};
    if (scale && Chance(15)) return Literal(11, 0, typed[U(std::size(typed))]);
    if (Chance(2)) return Literal(11, 0, "0.0");
    const auto& [value, text] = plain[U(std::size(plain))];
    return Literal(11, DoubleBits(value), text);
  }

  // An integer operand beside a real literal: a real's operation (IEC's
  // LREAL), which its destination takes as it takes any real. Now and then
  // further integer operands around it, or a generic call of them. Null
  // without an integer place in reach.
  ExprP MixedReal(int depth) {
    const AvoidingUserPlaces avoiding(*this, !f_.userTypeOperations);
    // Literals alone with a real among them, by an operator or by its
    // function: the widest real's value, which a whole place takes rounded.
    if (f_.operatorPairs && Chance(6)) {
      static const std::pair<const char*, const char*> pairs[] = {
          {"+", "ADD"}, {"-", "SUB"}, {"*", "MUL"}, {"/", "DIV"}, {"**", "EXPT"}};
      const auto& [op, function] = pairs[U(std::size(pairs))];
      ExprP real = RealLiteralBeside(false);
      ExprP whole = IntLiteral(4, 1 + static_cast<__int128>(U(4)));
      if (Chance(50)) return Operation(11, op, real, whole);
      auto call = std::make_shared<Expr>();
      call->kind = Expr::Generic;
      call->type = 11;
      call->text = function;
      call->args = {real, whole};
      return call;
    }
    std::vector<int> ints;
    for (int t : TypesInUse())
      if (IsIntType(t) && !PlacesOfType(t, true, true).empty()) ints.push_back(t);
    if (ints.empty()) return nullptr;
    const int type = Pick(ints);
    static const char* const ops[] = {"+", "-", "*", "/"};
    ExprP integer = Expression(type, std::max(depth - 1, 0), true);
    ExprP real = RealLiteralBeside(false);
    if (Chance(20)) {
      // A generic call whose arguments are an integer and a real literal.
      auto call = std::make_shared<Expr>();
      call->kind = Expr::Generic;
      call->type = 11;
      static const char* const names[] = {"MAX", "MIN", "ADD", "MUL"};
      call->text = names[U(std::size(names))];
      call->args = {integer, real};
      if (Chance(40)) call->args.push_back(Expression(type, 0));
      integer = call;
      real = RealLiteralBeside(false);
    }
    ExprP mixed = Chance(30) ? Operation(11, ops[U(4)], real, integer) : Operation(11, ops[U(4)], integer, real);
    if (Chance(25)) mixed = Operation(11, ops[U(4)], mixed, Expression(type, 0, true));
    return mixed;
  }

  // A duration to move a time of day or a date and time by: mostly a
  // literal of hours, days (past a month's end) or milliseconds (past
  // midnight), now and then negative, or any duration's expression.
  ExprP ShiftDuration(int depth) {
    if (Chance(25)) return Expression(12, depth);
    const int r = static_cast<int>(U(100));
    __int128 us;
    if (r < 40) us = (1 + static_cast<__int128>(U(23))) * 3600000000LL + static_cast<__int128>(U(60)) * 60000000LL;
    else if (r < 55) us = static_cast<__int128>(U(40)) * kDayUs + static_cast<__int128>(U(24)) * 3600000000LL;
    else if (r < 75) us = static_cast<__int128>(1 + U(2000)) * 1000;
    else us = static_cast<__int128>(U(1440)) * 60000000LL;
    if (Chance(20)) us = -us;
    return Literal(12, Wrap(12, us), TimeText(us));
  }

  // The integer types, or the bit-string ones, of the places in reach.
  std::vector<int> TypesWithPlaces(bool bits) {
    std::vector<int> out;
    for (int t : TypesInUse())
      if ((bits ? IsBitType(t) : IsIntType(t)) && !PlacesOfType(t, true, true).empty()) out.push_back(t);
    return out;
  }

  // UDINT beside a signed integer of at most 32 bits: the one pair of
  // accepted types whose values C's own conversions would compare as
  // unsigned (narrower unsigned ones become int). Chosen more often.
  static bool UnsignedInC(int a, int b) { return (a == 8 && b >= 2 && b <= 4) || (b == 8 && a >= 2 && a <= 4); }

  template <class T, class Key>
  T PickFavouring(const std::vector<T>& v, const Key& favoured) {
    std::vector<T> those;
    for (const T& x : v)
      if (favoured(x)) those.push_back(x);
    return !those.empty() && Chance(40) ? Pick(those) : Pick(v);
  }

  // The other types `type` meets in a comparison or a loop's bound: each
  // with a type that holds both, or now and then (a refusal) one without.
  std::vector<int> Partners(int type, int percentRefused) {
    std::vector<int> held, unheld;
    for (int t : TypesWithPlaces(IsBitType(type)))
      if (t != type) (CommonType(t, type) ? held : unheld).push_back(t);
    if (!unheld.empty() && RefuseOne(percentRefused)) return unheld;
    return held;
  }

  // A literal of `type`, written with its type, that `other` has no such
  // value of where `type` has some: past the narrower type's end, so that a
  // computation in the narrower type shows.
  ExprP BeyondLiteral(int type, int other) {
    std::vector<__int128> beyond;
    if (MaxOf(type) > MaxOf(other)) beyond.push_back(std::min(MaxOf(other) + 1 + static_cast<__int128>(U(1000)), MaxOf(type)));
    if (MinOf(type) < MinOf(other)) beyond.push_back(std::max(MinOf(other) - 1 - static_cast<__int128>(U(1000)), MinOf(type)));
    return TypedLiteral(type, beyond.empty() ? RandomInteger(type) : Pick(beyond));
  }

  // An operation of two integer types (or bit-string widths) whose common
  // type is `type`, each operand led by a place of its own type, in either
  // order; now and then a pair no type holds. Null without such places.
  ExprP TwoTypes(int type, int depth) {
    const bool bits = IsBitType(type);
    const std::vector<int> inReach = TypesWithPlaces(bits);
    std::vector<std::pair<int, int>> pairs, refused;
    for (int a : inReach)
      for (int b : inReach) {
        if (a == b) continue;
        if (CommonType(a, b) == type) pairs.push_back({a, b});
        if (!bits && CommonType(a, b) == 0) refused.push_back({a, b});
      }
    if (!refused.empty() && RefuseOne(4)) pairs = refused;
    if (pairs.empty()) return nullptr;
    const auto [a, b] = PickFavouring(pairs, [](const std::pair<int, int>& p) { return UnsignedInC(p.first, p.second); });
    static const char* const integerOps[] = {"+", "+", "-", "-", "*", "*", "/", "MOD"};
    static const char* const bitOps[] = {"AND", "OR", "XOR", "&"};
    const char* op = bits ? bitOps[U(std::size(bitOps))] : integerOps[U(std::size(integerOps))];
    return Operation(type, op, Expression(a, depth - 1, true),
                     Chance(35) ? BeyondLiteral(b, a) : Expression(b, depth - 1, true));
  }

  // An operation of a real and an integer or bit string that computes in
  // `type`: REAL of a REAL and a whole number of up to 16 bits, LREAL of a
  // REAL and a wider one or of an LREAL and any; each operand led by a
  // place of its own type, in either order. Null without such places.
  ExprP RealBesideWhole(int type, int depth) {
    std::vector<std::pair<int, int>> pairs;
    for (int real : {10, 11}) {
      if (PlacesOfType(real, true, true).empty()) continue;
      for (int whole : TypesInUse()) {
        if ((!IsIntType(whole) && !IsBitType(whole)) || PlacesOfType(whole, true, true).empty()) continue;
        const int computed = real == 11 || WidthOf(whole) > 16 ? 11 : 10;
        if (computed == type) pairs.push_back({real, whole});
      }
    }
    if (pairs.empty()) return nullptr;
    const auto [real, whole] = Pick(pairs);
    static const char* const ops[] = {"+", "-", "*", "/"};
    const char* op = ops[U(std::size(ops))];
    ExprP a = Expression(real, depth - 1, true), b = Expression(whole, depth - 1, true);
    if (Chance(50)) std::swap(a, b);
    return Operation(type, op, std::move(a), std::move(b));
  }

  // The negation of another type's value that is one of `type`: of an
  // unsigned integer, a value of the signed type of twice its width (-us
  // an INT). Now and then one of a ULINT or a bit string, which no signed
  // type holds or which is no number: refused. Null without such places.
  ExprP NegatedOther(int type, int depth) {
    int operand = 0;
    if (type == 3 || type == 4 || type == 5) operand = type + 3;
    if ((type == 9 || IsBitType(type)) && RefuseOne(20)) operand = type;
    if (operand == 0 || PlacesOfType(operand, true, true).empty()) return nullptr;
    ExprP value = Expression(operand, depth - 1, true);
    if (value->kind == Expr::Literal) return nullptr;
    return Operation(type, "-", std::move(value), nullptr);
  }

  // An expression of `type`. Without `userTypesInCalls`, one that gives a
  // place of a user type to a generic call, or reads one in a real's MOD,
  // is written again, at last with no such place.
  ExprP Expression(int type, int depth, bool needVar = false, bool noLiteral = false) {
    const bool users = !f_.userTypesInCalls && !prog_.userTypes.empty();
    if (expressions_ > 0 || (!users && f_.literalCallsBesideTypedOperands)) return NestedExpression(type, depth, needVar, noLiteral);
    for (int attempt = 0;; ++attempt) {
      const bool last = attempt == 4;
      avoidUserPlaces_ += last;
      ExprP e = NestedExpression(type, depth, needVar, noLiteral);
      avoidUserPlaces_ -= last;
      if (last || !((users && UserPlaceInCall(e, false)) || (!f_.literalCallsBesideTypedOperands && LiteralCallBesideTyped(e))))
        return e;
    }
  }

  // Whether an operand has a type of its own: it reads a place or holds a
  // typed literal (UDINT#12).
  static bool OfItsOwnType(const ExprP& e) {
    if (!e) return false;
    if (ReadsAPlace(e) || (e->kind == Expr::Literal && e->text.find('#') != std::string::npos)) return true;
    for (const ExprP& arg : e->args)
      if (OfItsOwnType(arg)) return true;
    return OfItsOwnType(e->a) || OfItsOwnType(e->b);
  }

  // A generic call of literals alone beside an operand of a type of its own.
  static bool LiteralCallBesideTyped(const ExprP& e) {
    if (!e) return false;
    if (e->kind == Expr::Binary) {
      // SEL's and MUX's first input chooses: the others give the value.
      auto literalCall = [](const ExprP& x) {
        if (x->kind != Expr::Generic) return false;
        for (std::size_t i = x->text == "SEL" || x->text == "MUX" ? 1 : 0; i < x->args.size(); ++i)
          if (ReadsAPlace(x->args[i])) return false;
        return true;
      };
      if ((literalCall(e->a) && OfItsOwnType(e->b)) || (literalCall(e->b) && OfItsOwnType(e->a))) return true;
    }
    for (const ExprP& arg : e->args)
      if (LiteralCallBesideTyped(arg)) return true;
    return LiteralCallBesideTyped(e->a) || LiteralCallBesideTyped(e->b);
  }

  ExprP NestedExpression(int type, int depth, bool needVar, bool noLiteral) {
    ++expressions_;
    ExprP e = AnyExpression(type, depth, needVar, noLiteral);
    --expressions_;
    return e;
  }

  bool IsUserRead(const ExprP& e) {
    if (e->kind != Expr::Variable && e->kind != Expr::Element && e->kind != Expr::Member) return false;
    const Var& v = VarAt(e->var);
    return (e->kind == Expr::Member ? StructOf(v).members[static_cast<std::size_t>(e->member)] : v).userType >= 0;
  }

  bool UserPlaceInCall(const ExprP& e, bool anywhere) {
    if (!e) return false;
    if (anywhere && IsUserRead(e)) return true;
    // A derived type's value stays of that type through arithmetic.
    if (e->kind == Expr::Generic && !f_.userTypeOperations)
      for (const ExprP& arg : e->args)
        if (UserPlaceInCall(arg, true)) return true;
    if (e->kind == Expr::Call) return false;  // its arguments are read in the caller, through a typed input
    // An operation the compiler writes as its generic function: a power, a
    // division or MOD (guarded against a zero divisor), or one of two types
    // (a real literal beside an integer).
    const bool operations = !f_.userTypeOperations;
    if (operations && e->kind == Expr::Unary && e->text == "NOT" && IsBitType(e->type) && UserPlaceInCall(e->a, true))
      return true;
    if (operations && e->kind == Expr::Unary && e->text == "-" && !IsSignedIntType(e->a->type) &&
        UserPlaceInCall(e->a, true))
      return true;
    if (operations && e->kind == Expr::Binary && (e->text == "**" || e->text == "/" || e->text == "MOD" || e->a->type != e->b->type) &&
        (UserPlaceInCall(e->a, true) || UserPlaceInCall(e->b, true)))
      return true;
    anywhere = anywhere || (e->kind == Expr::Binary && e->text == "MOD" && IsRealCode(e->type));
    if (UserPlaceInCall(e->a, anywhere) || UserPlaceInCall(e->b, anywhere)) return true;
    for (const ExprP& arg : e->args)
      if (UserPlaceInCall(arg, anywhere)) return true;
    return false;
  }

  // A generic call of integer literals alone compared with a place of an
  // integer type, the literals now and then negative beside an unsigned
  // one or past a narrow one's values: each takes the place's type where
  // it is one of its values, and the comparison is computed in the type
  // that holds both where one is not. Null without such a place.
  ExprP LiteralCallBesidePlace() {
    std::vector<int> types;
    for (int t : TypesWithPlaces(false))
      if (t != 9) types.push_back(t);
    if (types.empty()) return nullptr;
    const int placeType = Pick(types);
    static const char* const names[] = {"MAX", "MIN", "LIMIT", "SEL"};
    auto call = std::make_shared<Expr>();
    call->kind = Expr::Generic;
    call->type = 5;
    call->text = names[U(std::size(names))];
    if (call->text == "SEL") call->args.push_back(Expression(1, 0));
    const int values = call->text == "LIMIT" ? 3 : call->text == "SEL" ? 2 : 2 + static_cast<int>(U(2));
    for (int i = 0; i < values; ++i) {
      __int128 v = static_cast<__int128>(U(21));
      if (Chance(40)) v = -1 - static_cast<__int128>(U(40));
      else if (Chance(30) && MaxOf(placeType) < INT32_MAX) v = MaxOf(placeType) + 1 + static_cast<__int128>(U(100));
      // Now and then the value as a difference of literals.
      if (v < 0 && Chance(30)) call->args.push_back(ConstantStep(5, "-", IntLiteral(5, 0), IntLiteral(5, -v)));
      else call->args.push_back(IntLiteral(5, v));
    }
    static const char* const ops[] = {"<", ">", "<=", ">=", "=", "<>"};
    ExprP place = Read(Pick(PlacesOfType(placeType, true, true)));
    const bool callFirst = Chance(50);
    return OperatorNode(1, ops[U(std::size(ops))], callFirst ? call : place, callFirst ? place : call, 20);
  }

  ExprP AnyExpression(int type, int depth, bool needVar, bool noLiteral) {
    if (type == 1 && depth > 0 && f_.genericCalls && f_.literalCallsBesideTypedOperands && Chance(4))
      if (ExprP compared = LiteralCallBesidePlace()) return compared;
    // A date and a duration: no function of IEC's adds them.
    if (type == 13 && depth > 0 && RefuseOne(5))
      return Operation(13, Chance(50) ? "+" : "-", Expression(13, depth - 1, needVar), ShiftDuration(depth - 1));
    if (depth <= 0 || Chance(25) || IsEnumCode(type) || type == 13) return Leaf(type, needVar, noLiteral, depth);
    if (f_.integerPairs && (IsIntType(type) || IsBitType(type)) && Chance(10))
      if (ExprP pair = TwoTypes(type, depth)) return pair;
    if (f_.integerPairs && IsRealCode(type) && Chance(12))
      if (ExprP pair = RealBesideWhole(type, depth)) return pair;
    if (f_.integerPairs && Chance(5))
      if (ExprP negated = NegatedOther(type, depth)) return negated;
    if (f_.genericCalls && (IsIntType(type) || IsBitType(type) || type == 12) && Chance(6)) {
      if (type == 12 && RefuseOne(10)) {
        // No numeric function takes a duration, whatever the argument's form.
        auto abs = std::make_shared<Expr>();
        abs->kind = Expr::Generic;
        abs->type = type;
        abs->text = "ABS";
        abs->args.push_back(Expression(type, depth - 1, needVar));
        abs->refusal = 38412;
        return abs;
      }
      return GenericCall(type, depth, needVar);
    }
    if (f_.longChains && IsIntType(type) && chainsLeft_ != 0 && Chance(3)) {
      if (chainsLeft_ < 0) chainsLeft_ = Chance(10) ? 1 : 0;
      if (chainsLeft_ > 0) {
        // A sum of more terms than the emitters nest: written level by level.
        --chainsLeft_;
        ExprP chain = Expression(type, 1, needVar);
        for (int terms = 65 + static_cast<int>(U(40)); terms > 0; --terms)
          chain = Operation(type, Chance(60) ? "+" : "-", chain, Leaf(type, false, false, 0));
        return chain;
      }
    }
    const Class cls = ClassOf(type);
    std::vector<const Form*> forms;
    int total = 0;
    for (const Form& form : kForms) {
      if (form.cls != cls || (form.needs && !(f_.*form.needs))) continue;
      if (cls == Class::Int && form.shape == Shape::Prefix && !IsSignedIntType(type)) continue;
      if (form.shape == Shape::PowerTwo && type == 10 && !f_.realLiteralsInArithmetic) continue;
      forms.push_back(&form);
      total += form.weight;
    }
    auto pick = static_cast<int>(U(static_cast<std::uint64_t>(total)));
    const Form* form = forms.front();
    for (const Form* candidate : forms) {
      if (pick < candidate->weight) {
        form = candidate;
        break;
      }
      pick -= candidate->weight;
    }
    const bool realOperands = cls == Class::Real && !f_.realLiteralsInArithmetic;
    switch (form->shape) {
      case Shape::Infix: {
        // A bit string's arithmetic reads places on both sides: literals
        // alone there would be numbers, not bit strings.
        const bool places = cls == Class::Bits && std::string_view(form->op) != "AND" &&
                            std::string_view(form->op) != "OR" && std::string_view(form->op) != "XOR" &&
                            std::string_view(form->op) != "&";
        return Operation(type, form->op, Expression(type, depth - 1, needVar || places, realOperands),
                         Expression(type, depth - 1, places, realOperands));
      }
      case Shape::Prefix:
        return Operation(type, form->op, Expression(type, depth - 1, needVar, realOperands), nullptr);
      case Shape::ByLiteral: {
        // Now and then 0 and -1: the generated C must neither trap nor wrap wrongly there.
        __int128 divisor = Chance(5) ? 0 : 2 + static_cast<__int128>(U(15));
        if (IsSignedIntType(type) && Chance(30)) divisor = Chance(20) ? -1 : -divisor;
        return Operation(type, form->op, Expression(type, depth - 1, needVar), IntLiteral(type, divisor));
      }
      case Shape::PowerTwo:
        return Operation(type, form->op, Expression(type, depth - 1, needVar, realOperands),
                         Literal(type, type == 10 ? FloatBits(2.0f) : DoubleBits(2.0), "2.0"));
      case Shape::Power: {
        // The exponent's own type, whatever the base's: a place's, or a
        // small literal (negative ones too for a whole base).
        // A place leads the base: a literal one would take the exponent's type.
        if (PlacesOfType(type, true, true).empty()) return Expression(type, depth - 1, needVar, realOperands);
        ExprP base = Chance(50) ? Expression(type, 0, true) : Operation(type, "+", Expression(type, 0, true),
                                                                         Expression(type, depth - 1, false, realOperands));
        std::vector<int> exponents;
        for (int t : TypesInUse())
          if ((IsIntType(t) || IsBitType(t)) && !PlacesOfType(t, true, true).empty())
            exponents.push_back(t);
        if (exponents.empty() || Chance(40)) {
          const __int128 n = static_cast<__int128>(U(IsRealCode(type) ? 5 : 7));
          return Operation(type, form->op, std::move(base), IntLiteral(4, n));
        }
        return Operation(type, form->op, std::move(base), Expression(Pick(exponents), 0, true));
      }
      case Shape::Shift:
        return Operation(type, form->op, Expression(type, depth - 1, needVar), ShiftDuration(depth - 1));
      case Shape::ShiftCall:
        return TemporalCall(type, form->op, {Expression(type, depth - 1, needVar), ShiftDuration(depth - 1)});
      case Shape::Combine:
        return TemporalCall(type, form->op, {Expression(13, depth - 1, needVar), Expression(14, depth - 1)});
      case Shape::Difference: {
        // Two of a kind: the kinds in reach, else any (of literals).
        std::vector<int> kinds;
        for (int t : {13, 14, 15})
          if (!PlacesOfType(t, true, true).empty()) kinds.push_back(t);
        if (kinds.empty()) kinds = {13, 14, 15};
        const int kind = Pick(kinds);
        ExprP a = Expression(kind, depth - 1, needVar), b = Expression(kind, depth - 1);
        if (Chance(35)) return TemporalCall(12, kind == 13 ? "SUB_DATE_DATE" : kind == 14 ? "SUB_TOD_TOD" : "SUB_DT_DT", {a, b});
        return Operation(type, "-", a, b);
      }
      case Shape::TimeScale: {
        ExprP duration = Expression(type, depth - 1, needVar);
        if (f_.realLiteralsBesideIntegers && Chance(35)) {
          // By a real: a literal (typed or not) now and then an integer beside one.
          // A literal may lead a product (IEC's MUL_TIME takes the duration first).
          if (form->op[0] == '*' && !needVar && Chance(30)) return Operation(type, form->op, RealLiteralBeside(true), duration);
          ExprP factor = RealLiteralBeside(true);
          if (Chance(15))
            if (ExprP mixed = MixedReal(0)) factor = mixed;
          return Operation(type, form->op, duration, factor);
        }
        if (f_.literalConstants && Chance(20)) {
          // A factor of literals alone, a LINT's, now and then past 32 bits.
          const __int128 target = 1 + static_cast<__int128>(U(1000));
          if (ExprP constant = LiteralConstant(12, Chance(60) ? &target : nullptr)) {
            if (form->op[0] == '*' && !needVar && Chance(30)) return Operation(type, form->op, constant, duration);
            return Operation(type, form->op, duration, constant);
          }
        }
        return Operation(type, form->op, duration, Literal(4, static_cast<Bits>(1 + U(9)), ""));
      }
      case Shape::Compare: {
        // Enumerated values and BOOL are compared for equality only. Of
        // types a variable in reach has: its read leads the comparison.
        std::vector<int> types;
        for (int t : TypesInUse())
          if (((t != 1 && !IsEnumCode(t)) || form->op[0] == '=' || form->op[1] == '>') &&
              !PlacesOfType(t, true, true).empty())
            types.push_back(t);
        if (types.empty()) return Leaf(type, needVar, noLiteral, depth);
        const int operand = Pick(types);
        // Now and then another integer type, or bit-string width, on the right.
        int other = operand;
        if (f_.integerPairs && (IsIntType(operand) || IsBitType(operand)) && Chance(30))
          if (const std::vector<int> partners = Partners(operand, 10); !partners.empty())
            other = PickFavouring(partners, [&](int t) { return UnsignedInC(t, operand); });
        ExprP left = Expression(operand, depth - 1, true);
        ExprP right = other != operand && Chance(30) ? BeyondLiteral(other, operand) : Expression(other, depth - 1, other != operand);
        if (f_.integerPairs && (IsIntType(operand) || IsBitType(operand)) && Chance(10)) {
          // Compared with a REAL or LREAL place: in the real both widen to.
          std::vector<int> reals;
          for (int real : {10, 11})
            if (!PlacesOfType(real, true, true).empty()) reals.push_back(real);
          if (!reals.empty()) {
            right = Expression(Pick(reals), depth - 1, true);
            if (Chance(40)) std::swap(left, right);
          }
        }
        if (f_.realLiteralsBesideIntegers && IsIntType(operand) && Chance(12)) {
          // Compared with a real: the comparison compares reals.
          right = Chance(70) ? RealLiteralBeside(false) : MixedReal(depth - 1);
          if (!right) right = RealLiteralBeside(false);
          if (Chance(25)) std::swap(left, right);
        }
        if (operand == 12 && RefuseOne(30)) {
          // A number would be read as microseconds: IEC compares durations alone.
          auto number = std::make_shared<Expr>(*IntLiteral(4, static_cast<__int128>(U(5000))));
          number->refusal = 38473;
          right = number;
        } else if (f_.genericCalls && std::string_view(form->op) != "<>" &&
                   (IsIntType(operand) || IsRealCode(operand) || IsBitType(operand) || operand == 12) && Chance(15)) {
          // The comparison's function, extensible: each input against the
          // next, all of them in the type they agree on. Each input reads a
          // variable, so that no literals alone meet a real.
          auto call = std::make_shared<Expr>();
          call->kind = Expr::Generic;
          call->type = 1;
          call->text = ComparisonFunction(form->op);
          call->args = {std::move(left), std::move(right)};
          for (int more = static_cast<int>(U(4)); more > 0; --more)
            call->args.push_back(Expression(Chance(50) ? operand : other, depth - 1, true));
          return call;
        }
        return Operation(1, form->op, std::move(left), std::move(right));
      }
    }
    return Leaf(type, needVar, noLiteral, depth);
  }

  // ---- statements

  std::vector<Place> Assignable(bool arrays, bool userPlaces = false) {
    std::vector<Place> out;
    for (std::size_t i = 0; i < Vars().size(); ++i) {
      const Var& v = Vars()[i];
      if (locked_[i] || (!arrays && (v.isArray || v.structure >= 0))) continue;
      if (v.structure < 0) {
        if (userPlaces || v.userType < 0) out.push_back({static_cast<int>(i), -1});
        continue;
      }
      for (std::size_t m = 0; m < StructOf(v).members.size(); ++m)
        if (userPlaces || StructOf(v).members[m].userType < 0) out.push_back({static_cast<int>(i), static_cast<int>(m)});
    }
    return out;
  }

  // A place of a user type: stored to by its own assignments only, so that
  // no literal outside a subrange's bounds is written into it.
  bool UserPlace(const Place& p) {
    const Var& v = VarAt(p.var);
    return (p.member < 0 ? v : StructOf(v).members[static_cast<std::size_t>(p.member)]).userType >= 0;
  }

  // A store into a place of a user type of a value that reads a variable,
  // often outside a subrange's bounds; read back by the rest of the body.
  bool MakeUserStore(Block& out) {
    std::vector<Place> targets;
    for (const Place& p : Assignable(true, true))
      if (UserPlace(p)) targets.push_back(p);
    if (targets.empty()) return false;
    const Place place = Pick(targets);
    if (ExprP wrong = RefusedByDirectBase(place)) {
      out.push_back(Assignment(place, std::move(wrong)));
      return true;
    }
    if (ExprP constant = DirectTypeConstant(place)) {
      out.push_back(Assignment(place, std::move(constant)));
      return true;
    }
    out.push_back(Assignment(place, StoredValue(TypeOf(place), 1 + static_cast<int>(U(3)), Read(place))));
    return true;
  }

  // Now and then, as the program's one refusal, a literal stored to a place
  // of a direct type that its base type refuses: an integer past the base's
  // range, or a duration given to a number. Null otherwise.
  ExprP RefusedByDirectBase(const Place& place) {
    const Var& v = VarAt(place.var);
    const int userType = (place.member < 0 ? v : StructOf(v).members[static_cast<std::size_t>(place.member)]).userType;
    if (userType < 0) return nullptr;
    const UserType& t = prog_.userTypes[static_cast<std::size_t>(userType)];
    if (t.bounded || t.derivation != 0 || !(IsIntType(t.base) || IsRealCode(t.base)) || !RefuseOne(80)) return nullptr;
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Literal;
    e->type = t.base;
    if (IsIntType(t.base) && t.base != 5 && t.base != 9 && Chance(50)) {
      e->text = Decimal(MaxOf(t.base) + 1 + static_cast<__int128>(U(1000)));
      e->refusal = 38471;
    } else {
      e->type = 12;
      e->text = "T#" + std::to_string(1 + U(9)) + "s";
      e->refusal = 38433;
    }
    return e;
  }

  // Now and then integer literals alone stored to a place of a direct type
  // without bounds: one constant in its base type, past 32 bits where the
  // base is a real's. Null otherwise.
  ExprP DirectTypeConstant(const Place& place) {
    const Var& v = VarAt(place.var);
    const int userType = (place.member < 0 ? v : StructOf(v).members[static_cast<std::size_t>(place.member)]).userType;
    if (userType < 0 || !f_.literalConstants || !Chance(25)) return nullptr;
    const UserType& t = prog_.userTypes[static_cast<std::size_t>(userType)];
    if (t.bounded || t.derivation != 0 || !(IsIntType(t.base) || IsRealCode(t.base))) return nullptr;
    return LiteralConstant(t.base);
  }

  static bool HasGeneric(const ExprP& e) {
    if (!e) return false;
    if (e->kind == Expr::Generic) return true;
    for (const ExprP& arg : e->args)
      if (HasGeneric(arg)) return true;
    return HasGeneric(e->a) || HasGeneric(e->b);
  }

  // A value stored to a place of a user type: one that reads a place, for
  // literals alone are judged against a subrange's bounds where they are
  // written, and calls no generic function, whose literals alone the
  // compiler types apart from the place's base there. `fallback` where a
  // few tries find none.
  ExprP StoredValue(int type, int depth, ExprP fallback) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      ExprP value = Expression(type, depth, true, true);
      if (ReadsAPlace(value) && !HasGeneric(value)) return value;
    }
    return fallback;
  }

  int TypeOf(const Place& p) {
    const Var& v = VarAt(p.var);
    return p.member < 0 ? v.type : StructOf(v).members[static_cast<std::size_t>(p.member)].type;
  }

  Stmt Assignment(const Place& place, ExprP value) {
    Stmt s;
    s.kind = Stmt::Assign;
    s.site = Site();
    s.var = place.var;
    s.member = place.member;
    const Var& v = VarAt(place.var);
    if (v.isArray) s.index = Index(v.low, v.high);
    if (v.HasRows()) s.memberIndex = Index(v.rowLow, v.rowHigh);
    if (place.member >= 0) {
      const Var& m = StructOf(v).members[static_cast<std::size_t>(place.member)];
      if (m.isArray) s.memberIndex = Index(m.low, m.high);
    }
    s.value = std::move(value);
    return s;
  }

  void MakeAssignment(Block& out) {
    if (Chance(30) && MakeUserStore(out)) return;
    const std::vector<Place> targets = Assignable(true);
    if (targets.empty()) return;
    const Place place = Pick(targets);
    // A call with an in-out is the whole value of a store into a scalar:
    // no index or operand is read around it.
    if (!function_ && place.member < 0 && !VarAt(place.var).isArray && VarAt(place.var).structure < 0 && Chance(30))
      if (ExprP call = Call(TypeOf(place), 2, true, place.var)) {
        out.push_back(Assignment(place, std::move(call)));
        return;
      }
    const int type = TypeOf(place);
    if (f_.realLiteralsBesideIntegers && (IsIntType(type) || IsRealCode(type)) && Chance(IsRealCode(type) ? 30 : 6))
      if (ExprP mixed = MixedReal(static_cast<int>(U(3)))) {
        out.push_back(Assignment(place, std::move(mixed)));
        return;
      }
    out.push_back(Assignment(place, Expression(type, static_cast<int>(U(4)))));
  }

  int Site() { return function_ ? -1 : site_++; }

  ExprP Condition() { return Expression(1, 1 + static_cast<int>(U(3))); }

  void MakeIf(Block& out) {
    Stmt s;
    s.kind = Stmt::If;
    s.site = Site();
    const int branches = 1 + static_cast<int>(U(3));
    ++nesting_;
    for (int i = 0; i < branches; ++i) {
      s.conditions.push_back(Condition());
      s.blocks.push_back(MakeBlock(1 + static_cast<int>(U(3))));
    }
    if (Chance(50)) {
      s.hasElse = true;
      s.blocks.push_back(MakeBlock(1 + static_cast<int>(U(3))));
    }
    --nesting_;
    out.push_back(std::move(s));
  }

  void MakeCase(Block& out) {
    std::vector<int> selectors, enums;
    for (int type : TypesInUse()) {
      if (VarsOfType(type, true, false).empty()) continue;
      if (IsIntType(type)) selectors.push_back(type);
      if (IsEnumCode(type)) enums.push_back(type);
    }
    if (!enums.empty() && (selectors.empty() || Chance(45))) return MakeEnumCase(out, Pick(enums));
    if (selectors.empty()) return MakeAssignment(out);
    const int type = Pick(selectors);
    Stmt s;
    s.kind = Stmt::Case;
    s.site = Site();
    s.selector = Chance(70) ? Variable(Pick(VarsOfType(type, true, false))) : Expression(type, 1, true);
    std::set<std::int64_t> used;
    const std::int64_t floor = IsSignedIntType(type) ? -6 : 0;
    const int arms = 1 + static_cast<int>(U(4));
    ++nesting_;
    for (int arm = 0; arm < arms; ++arm) {
      std::vector<CaseLabel> labels;
      for (int n = 1 + static_cast<int>(U(3)); n > 0; --n) {
        const std::int64_t low = floor + static_cast<std::int64_t>(U(18));
        const std::int64_t high = Chance(30) ? low + static_cast<std::int64_t>(U(5)) : low;
        bool clash = false;
        for (std::int64_t v = low; v <= high; ++v) clash = clash || used.count(v) != 0;
        if (clash) continue;
        for (std::int64_t v = low; v <= high; ++v) used.insert(v);
        labels.push_back({low, high});
      }
      if (labels.empty()) continue;
      if (RefuseOne(15)) {
        // A label of another type than the selector's, or outside its type.
        static const char* const others[] = {"TRUE", "BOOL#1", "T#1s", "1.5", "FALSE"};
        CaseLabel wrong;
        if (type != 5 && type != 9 && Chance(40)) {
          wrong.refusedText = Decimal(MaxOf(type) + 1 + static_cast<__int128>(U(100)));
          wrong.refusal = 38471;
        } else {
          wrong.refusedText = others[U(std::size(others))];
          wrong.refusal = 38415;
        }
        labels.push_back(wrong);
      }
      s.labels.push_back(labels);
      s.blocks.push_back(MakeBlock(1 + static_cast<int>(U(3))));
    }
    // Now and then literals alone, of the integer's that holds their value:
    // their labels are then judged by no type, so none is refused.
    bool refusedLabel = false;
    for (const auto& arm : s.labels)
      for (const CaseLabel& l : arm) refusedLabel = refusedLabel || l.refusal != 0;
    if (f_.literalConstants && !refusedLabel && Chance(12)) {
      const __int128 target = floor + static_cast<__int128>(U(18));
      if (ExprP constant = LiteralConstant(5, &target)) s.selector = constant;
    }
    EndCase(s, out);
  }

  // A CASE's ELSE now and then; the statement, when it has a branch.
  void EndCase(Stmt& s, Block& out) {
    if (Chance(50)) {
      s.hasElse = true;
      s.blocks.push_back(MakeBlock(1 + static_cast<int>(U(2))));
    }
    --nesting_;
    if (!s.labels.empty() || s.hasElse) out.push_back(std::move(s));
  }

  // CASE over an enumerated variable: each arm one or two of its values,
  // each value in one arm at most, alone or as Type#Value.
  void MakeEnumCase(Block& out, int type) {
    Stmt s;
    s.kind = Stmt::Case;
    s.site = Site();
    s.selector = Variable(Pick(VarsOfType(type, true, false)));
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < prog_.enums[static_cast<std::size_t>(type - kEnumTypeBase)].items.size(); ++i)
      values.push_back(static_cast<std::int64_t>(i));
    for (std::size_t i = values.size(); i > 1; --i) std::swap(values[i - 1], values[U(i)]);
    ++nesting_;
    std::size_t next = 0;
    for (int arms = 1 + static_cast<int>(U(3)); arms > 0 && next < values.size(); --arms) {
      std::vector<CaseLabel> labels;
      for (int n = 1 + static_cast<int>(U(2)); n > 0 && next < values.size(); --n, ++next)
        labels.push_back({values[next], values[next], Chance(35)});
      s.labels.push_back(labels);
      s.blocks.push_back(MakeBlock(1 + static_cast<int>(U(3))));
    }
    EndCase(s, out);
  }

  static void VarsIn(const ExprP& e, std::vector<int>& out) {
    if (!e) return;
    if (e->var >= 0 && e->kind != Expr::Call) out.push_back(e->var);
    VarsIn(e->a, out);
    VarsIn(e->b, out);
    for (const ExprP& arg : e->args) VarsIn(arg, out);
  }

  void MakeFor(Block& out) {
    std::vector<int> controls;
    for (const Place& p : Assignable(false))
      if (p.member < 0 && IsIntType(VarAt(p.var).type) && Readable(static_cast<std::size_t>(p.var)) && !UserPlace(p)) controls.push_back(p.var);
    if (controls.empty()) return MakeAssignment(out);
    const int var = Pick(controls);
    const int type = VarAt(var).type;
    const bool signedType = IsSignedIntType(type);
    const __int128 low = MinOf(type), high = MaxOf(type);
    Stmt s;
    s.kind = Stmt::For;
    s.site = Site();
    s.var = var;
    __int128 from = 0, to = 0, step = 1;
    bool indexes = false;
    // The ranges a loop may index: the arrays' and the array members'.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const Var& v : Vars()) {
      if (v.isArray) ranges.push_back({v.low, v.high});
      if (v.structure >= 0)
        for (const Var& m : StructOf(v).members)
          if (m.isArray) ranges.push_back({m.low, m.high});
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> fitting;
    for (const auto& r : ranges)
      if (r.first >= low && r.second <= high) fitting.push_back(r);
    const int kind = static_cast<int>(U(100));
    if (kind < 25 && !fitting.empty()) {
      const auto range = Pick(fitting);
      from = range.first;
      to = range.second;
      if (signedType && Chance(30)) {
        std::swap(from, to);
        step = -1;
      }
      indexes = true;
    } else if (kind < 50 && f_.limitLoops) {
      step = 1 + static_cast<__int128>(U(3));
      if (signedType && Chance(40)) {
        to = low + static_cast<__int128>(U(3));
        from = to + static_cast<__int128>(U(8));
        step = -step;
      } else {
        to = high - static_cast<__int128>(U(3));
        from = to - static_cast<__int128>(U(8));
      }
    } else {
      from = std::clamp<__int128>(static_cast<__int128>(U(10)) - 3, low, high);
      to = std::clamp<__int128>(from + static_cast<__int128>(U(12)) - 2, low, high);
      if (Chance(40)) step = 2 + static_cast<__int128>(U(2));
      if (signedType && Chance(25)) {
        std::swap(from, to);
        step = -step;
      }
    }
    s.from = IntLiteral(type, from);
    if (kind >= 90) {
      // An end computed at run time from a variable the body leaves alone.
      std::vector<int> ends;
      for (int other : VarsOfType(type, true, false))
        if (other != var) ends.push_back(other);
      if (!ends.empty()) s.to = Variable(Pick(ends));
    }
    if (!s.to) s.to = IntLiteral(type, to);
    if (step != 1 || Chance(20)) {
      const int form = f_.variableSteps ? static_cast<int>(U(100)) : 0;
      std::vector<int> stepVars;
      for (const Place& p : Assignable(false))
        if (p.member < 0 && p.var != var && VarAt(p.var).type == type && Readable(static_cast<std::size_t>(p.var)))
          stepVars.push_back(p.var);
      if (form >= 75 && !stepVars.empty()) {
        // A variable step, set just before the loop.
        const int stepVar = Pick(stepVars);
        out.push_back(Assignment(Place{stepVar, -1}, IntLiteral(type, step)));
        s.by = Variable(stepVar);
      } else if (form >= 55) {
        // An expression step: its direction is known only when the loop runs.
        s.by = step > 0 ? Operation(type, "+", IntLiteral(type, step - 1), IntLiteral(type, 1))
                        : Operation(type, "-", IntLiteral(type, 0), IntLiteral(type, -step));
      } else {
        s.by = IntLiteral(type, step);
      }
    }
    if (f_.integerPairs && !indexes && Chance(30)) OtherTypedBound(s, out, from, to, step);
    if (f_.realLiteralsInIntegerPlaces && Chance(10)) {
      // Bounds and a step written as reals: the integers they round to.
      s.from = AsRealText(s.from);
      s.to = AsRealText(s.to);
      s.by = AsRealText(s.by);
    }
    std::vector<int> held{var};
    VarsIn(s.to, held);
    VarsIn(s.by, held);
    std::vector<bool> before;
    for (int v : held) before.push_back(locked_[static_cast<std::size_t>(v)]);
    for (int v : held) locked_[static_cast<std::size_t>(v)] = true;
    if (indexes) fors_.push_back({var, static_cast<std::int64_t>(std::min(from, to)), static_cast<std::int64_t>(std::max(from, to))});
    ++loops_;
    ++nesting_;
    s.blocks.push_back(MakeBlock(1 + static_cast<int>(U(3))));
    --nesting_;
    --loops_;
    if (indexes) fors_.pop_back();
    for (std::size_t i = held.size(); i-- > 0;) locked_[static_cast<std::size_t>(held[i])] = before[i];
    out.push_back(std::move(s));
  }

  // The scalar integer variables a statement before a loop may set, of
  // another type than `type`, but `besides`.
  std::vector<int> OtherIntegerVars(int type, int besides) {
    std::vector<int> out;
    for (const Place& p : Assignable(false))
      if (p.member < 0 && p.var != besides && IsIntType(VarAt(p.var).type) && VarAt(p.var).type != type && !UserPlace(p) &&
          Readable(static_cast<std::size_t>(p.var)))
        out.push_back(p.var);
    return out;
  }

  // A literal of its type written with it (USINT#3).
  ExprP TypedLiteral(int type, __int128 v) { return Literal(type, Wrap(type, v), std::string(TypeName(type)) + "#" + Decimal(v)); }

  // A FOR loop's end, step or start of another integer type than its
  // control variable's: a variable of that type, mostly set just before the
  // loop (an end below an unsigned control variable's range, or past a
  // narrow one's, or a count less one), or a typed literal. Now and then an
  // end or step of a type no type holds with the control variable's, which
  // must be refused.
  void OtherTypedBound(Stmt& s, Block& out, __int128 from, __int128 to, __int128 step) {
    const int control = s.var, type = VarAt(control).type;
    auto fits = [](int t, __int128 v) { return v >= MinOf(t) && v <= MaxOf(t); };
    // The variables of the types that may stand there, those of no type
    // holding both apart (a refusal).
    auto split = [&](const std::vector<int>& vars, const std::function<bool(int)>& takes) {
      std::vector<int> held, unheld;
      for (int v : vars)
        if (takes(VarAt(v).type)) (WidensTo(VarAt(v).type, type) ? held : unheld).push_back(v);
      return !unheld.empty() && RefuseOne(15) ? unheld : held;
    };
    const int part = static_cast<int>(U(3));
    if (part == 0) {
      const std::vector<int> ends = split(OtherIntegerVars(type, control), [](int) { return true; });
      if (ends.empty()) return;
      const int end = PickFavouring(ends, [&](int v) { return UnsignedInC(VarAt(v).type, type); });
      const int endType = VarAt(end).type;
      __int128 value = std::clamp(to, MinOf(endType), MaxOf(endType));
      const int r = static_cast<int>(U(100));
      if (!IsSignedIntType(type) && IsSignedIntType(endType) && r < 40) {
        value = -1 - static_cast<__int128>(U(3));  // no pass
      } else if (MaxOf(endType) > MaxOf(type) && MaxOf(type) <= 255 && step > 0 && r < 60) {
        // Past the control variable's range: the loop ends at its limit.
        value = std::min(MaxOf(type) + 1 + static_cast<__int128>(U(200)), MaxOf(endType));
        s.from = IntLiteral(type, MaxOf(type) - static_cast<__int128>(U(8)));
      }
      const int form = static_cast<int>(U(4));
      if (form == 0) {
        s.to = Variable(end);  // whatever it holds
      } else if (form == 1 && value < MaxOf(endType)) {
        out.push_back(Assignment(Place{end, -1}, IntLiteral(endType, value + 1)));
        s.to = Operation(endType, "-", Variable(end), IntLiteral(endType, 1));
      } else {
        out.push_back(Assignment(Place{end, -1}, IntLiteral(endType, value)));
        s.to = Variable(end);
      }
      return;
    }
    if (part == 1) {
      // Below an unsigned control variable, a signed step may count down.
      const bool down = step > 0 && !IsSignedIntType(type) && s.to && s.to->kind == Expr::Literal && from < to && Chance(30);
      const __int128 by = down ? -step : step;
      std::vector<int> types, unheld;
      for (int t = 2; t <= 9; ++t)
        if (t != type && fits(t, by) && (!down || IsSignedIntType(t))) (WidensTo(t, type) ? types : unheld).push_back(t);
      if (!unheld.empty() && RefuseOne(15)) types = unheld;
      if (types.empty()) return;
      const int stepType = Pick(types);
      if (down) {
        s.from = IntLiteral(type, to);
        s.to = IntLiteral(type, from);
      }
      std::vector<int> vars;
      for (int v : OtherIntegerVars(type, control))
        if (VarAt(v).type == stepType && !(s.to && s.to->var == v)) vars.push_back(v);
      if (!vars.empty() && Chance(50)) {
        const int v = Pick(vars);
        out.push_back(Assignment(Place{v, -1}, IntLiteral(stepType, by)));
        s.by = Variable(v);
      } else {
        s.by = TypedLiteral(stepType, by);
      }
      return;
    }
    // The start, converted as an assignment converts it.
    std::vector<int> types, unheld;
    for (int t = 2; t <= 9; ++t)
      if (t != type && fits(t, from)) (WidensTo(t, type) ? types : unheld).push_back(t);
    if (!unheld.empty() && RefuseOne(15)) types = unheld;
    if (types.empty()) return;
    const int startType = Pick(types);
    std::vector<int> vars;
    for (int v : OtherIntegerVars(type, control))
      if (VarAt(v).type == startType) vars.push_back(v);
    if (!vars.empty() && Chance(50)) {
      const int v = Pick(vars);
      out.push_back(Assignment(Place{v, -1}, IntLiteral(startType, from)));
      s.from = Variable(v);
    } else {
      s.from = TypedLiteral(startType, from);
    }
  }

  // WHILE and REPEAT count their passes in a variable of their own, so that
  // they end; the count is taken first, so that CONTINUE cannot skip it.
  void MakeCountedLoop(Block& out, bool repeat) {
    if (function_) return MakeAssignment(out);  // a function declares no counters
    const int counter = AddVar(3);
    const int passes = 1 + static_cast<int>(U(6));
    out.push_back(Assignment(Place{counter, -1}, IntLiteral(3, 0)));
    Stmt s;
    s.kind = repeat ? Stmt::Repeat : Stmt::While;
    s.site = Site();
    ExprP count = repeat ? Operation(1, ">=", Variable(counter), IntLiteral(3, passes))
                         : Operation(1, "<", Variable(counter), IntLiteral(3, passes));
    if (Chance(50)) count = Operation(1, repeat ? "OR" : "AND", count, Condition());
    s.conditions.push_back(count);
    locked_[static_cast<std::size_t>(counter)] = true;
    ++loops_;
    ++nesting_;
    Block body;
    body.push_back(Assignment(Place{counter, -1}, Operation(3, "+", Variable(counter), IntLiteral(3, 1))));
    for (Stmt& st : MakeBlock(1 + static_cast<int>(U(3)))) body.push_back(std::move(st));
    s.blocks.push_back(std::move(body));
    --nesting_;
    --loops_;
    locked_[static_cast<std::size_t>(counter)] = false;
    out.push_back(std::move(s));
  }

  void MakeJump(Block& out) {
    Stmt jump;
    jump.kind = Chance(50) ? Stmt::Exit : Stmt::Continue;
    jump.site = Site();
    if (Chance(20)) {
      out.push_back(jump);
      return;
    }
    Stmt s;
    s.kind = Stmt::If;
    s.site = Site();
    s.conditions.push_back(Condition());
    s.blocks.push_back({jump});
    out.push_back(std::move(s));
  }

  Block MakeBlock(int count) {
    Block out;
    for (int i = 0; i < count; ++i) {
      const int r = static_cast<int>(U(100));
      const bool deeper = nesting_ < 3;
      if (r < 50 || !deeper) {
        MakeAssignment(out);
      } else if (r < 63) {
        MakeIf(out);
      } else if (r < 71 && f_.caseStatements) {
        MakeCase(out);
      } else if (r < 80 && f_.loops && loops_ < 2) {
        MakeFor(out);
      } else if (r < 85 && f_.loops && loops_ < 2) {
        MakeCountedLoop(out, false);
      } else if (r < 90 && f_.loops && loops_ < 2) {
        MakeCountedLoop(out, true);
      } else if (r < 96 && f_.exitAndContinue && loops_ > 0) {
        MakeJump(out);
      } else if (r < 99 && f_.blocks) {
        MakeBlockCall(out);
      } else {
        MakeAssignment(out);
      }
    }
    return out;
  }

  struct ActiveFor {
    int var;
    std::int64_t low, high;
  };

  std::mt19937_64 rng_;
  Features f_;
  Program prog_;
  Function* function_ = nullptr;  // the function whose body is being written
  int library_ = -1;              // the library whose items are being made, -1 for the project's
  int refusalsLeft_ = -1;          // RefuseOne's: unset, then 1 or 0
  int chainsLeft_ = -1;            // long sums still to write: unset, then 1 or 0
  std::vector<bool> locked_;
  int expressions_ = 0;  // the depth of expressions being written
  int avoidUserPlaces_ = 0;  // no place of a user type is read while above 0

  // Where no place of a user type is read, unless `userTypesInCalls`.
  struct AvoidingUserPlaces {
    AvoidingUserPlaces(Generator& g, bool avoid = true) : g_(g), on_(avoid && !g.f_.userTypesInCalls) {
      g_.avoidUserPlaces_ += on_;
    }
    ~AvoidingUserPlaces() { g_.avoidUserPlaces_ -= on_; }
    Generator& g_;
    bool on_;
  };
  std::vector<ActiveFor> fors_;
  int loops_ = 0;
  int nesting_ = 0;
  int site_ = 0;
  int wrongBudget_ = 0;  // the arguments its parameter cannot take still to write
};

// ---- the printer

class Printer {
 public:
  // `function` is the function whose body it prints, -1 for the program's.
  Printer(const Program& p, const std::vector<Var>& vars, std::string prefix, std::uint64_t style, int function = -1)
      : p_(p), vars_(vars), prefix_(std::move(prefix)), rng_(style), function_(function) {
    const int r = static_cast<int>(rng_() % 100);
    keywordCase_ = r < 75 ? 0 : r < 90 ? 1 : 2;
  }

  std::string Body(const Block& block, std::vector<std::pair<int, int>>* lines) {
    lines_ = lines;
    std::string out;
    Statements(block, 0, out);
    return out;
  }

 private:
  bool Chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }

  std::string Keyword(const std::string& word) {
    std::string w = word;
    if (keywordCase_ == 1) std::transform(w.begin(), w.end(), w.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    if (keywordCase_ == 2)
      std::transform(w.begin() + 1, w.end(), w.begin() + 1, [](char c) { return static_cast<char>(std::tolower(c)); });
    return w;
  }

  std::string AnyCase(std::string name) {
    if (Chance(20)) std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return name;
  }

  // A function's result is named as the function is.
  std::string Name(int var) {
    if (function_ >= 0 && !p_.functions[static_cast<std::size_t>(function_)].block && var == 0)
      return AnyCase(FunctionName(p_, static_cast<std::size_t>(function_), prefix_, Library()));
    return AnyCase(vars_[static_cast<std::size_t>(var)].name);
  }

  // The library whose body is printed, -1 outside every library.
  int Library() const { return function_ >= 0 ? p_.functions[static_cast<std::size_t>(function_)].library : -1; }

  std::string EnumValue(int type, Bits value, bool qualified) {
    const int e = type - kEnumTypeBase;
    const std::string item = AnyCase(ItemName(p_, e, static_cast<std::size_t>(value), prefix_));
    // Outside its library a library's type is Ns.Type, its value Ns.Value.
    if (qualified) return AnyCase(EnumTypeName(p_, e, prefix_, Library())) + "#" + item;
    if (ItemNeedsType(p_, e, Library()))
      return AnyCase(LibraryNamespace(p_, p_.enums[static_cast<std::size_t>(e)].library, prefix_)) + "." + item;
    return item;
  }

  static int Precedence(const Expr& e) {
    if (e.kind == Expr::Unary) return 9;
    if (e.kind != Expr::Binary) return 10;
    const std::string& op = e.text;
    if (op == "OR") return 1;
    if (op == "XOR") return 2;
    if (op == "AND" || op == "&") return 3;
    if (op == "=" || op == "<>") return 4;
    if (op == "<" || op == ">" || op == "<=" || op == ">=") return 5;
    if (op == "+" || op == "-") return 6;
    if (op == "**") return 8;
    return 7;
  }

  // A place's text: a variable, an element, a member of either.
  std::string PlaceText(int var, const ExprP& index, int member, const ExprP& memberIndex) {
    std::string text = Name(var);
    if (index) text += "[" + Expression(index) + "]";
    if (member < 0 && memberIndex) text += "[" + Expression(memberIndex) + "]";
    if (member >= 0) {
      const Var& v = vars_[static_cast<std::size_t>(var)];
      text += "." + AnyCase(p_.structs[static_cast<std::size_t>(v.structure)].members[static_cast<std::size_t>(member)].name);
      if (memberIndex) text += "[" + Expression(memberIndex) + "]";
    }
    return text;
  }

  std::string Expression(const ExprP& e, int outer = 0, bool right = false) {
    switch (e->kind) {
      case Expr::Literal:
        if (IsEnumCode(e->type)) return EnumValue(e->type, e->value, e->qualified);
        // A scale factor of a TIME is written as a plain integer.
        return e->text.empty() ? std::to_string(e->value) : e->text;
      case Expr::Variable:
        return Name(e->var);
      case Expr::Element:
        return PlaceText(e->var, e->a, -1, e->b);
      case Expr::Member:
        return PlaceText(e->var, e->a, e->member, e->b);
      case Expr::Output:
        return Name(e->var) + "." +
               AnyCase(p_.functions[static_cast<std::size_t>(vars_[static_cast<std::size_t>(e->var)].block)]
                           .vars[static_cast<std::size_t>(e->member)]
                           .name);
      case Expr::Generic: {
        std::string text = AnyCase(e->text) + "(";
        for (std::size_t i = 0; i < e->args.size(); ++i) text += (i ? ", " : "") + Expression(e->args[i]);
        return text + ")";
      }
      case Expr::Call: {
        std::string text = AnyCase(FunctionName(p_, static_cast<std::size_t>(e->var), prefix_, Library())) + "(";
        for (std::size_t i = 0; i < e->args.size(); ++i) text += (i ? ", " : "") + Expression(e->args[i]);
        return text + ")";
      }
      default:
        break;
    }
    const int own = Precedence(*e);
    std::string text;
    if (e->kind == Expr::Unary) {
      const std::string operand = Expression(e->a, own, true);
      // A sign written against a based or typed literal would be read as part of it.
      const bool apart = operand[0] == '-' || operand.find('#') != std::string::npos;
      text = e->text == "NOT" ? Keyword("NOT") + " " + operand : std::string("-") + (apart ? " " : "") + operand;
    } else {
      std::string left = Expression(e->a, own, false), rightText = Expression(e->b, own, true);
      // IEC binds ** tighter than a sign; keep a signed operand of ** in parentheses.
      if (e->text == "**") {
        if (e->a->kind == Expr::Unary || left[0] == '-') left = "(" + left + ")";
        if (e->b->kind == Expr::Unary || rightText[0] == '-') rightText = "(" + rightText + ")";
      }
      const bool word = std::isalpha(static_cast<unsigned char>(e->text[0])) != 0;
      text = left + " " + (word ? Keyword(e->text) : e->text) + " " + rightText;
    }
    if (own < outer || (own == outer && right) || e->parenthesized) return "(" + text + ")";
    return text;
  }

  // One line; the place (FaultPlace) it is the line of, when it may be named.
  void Line(int indent, const std::string& text, std::string& out, int place = -1) {
    ++line_;
    if (place >= 0 && lines_) lines_->push_back({place, line_});
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
    out += text;
    out += '\n';
  }

  std::string Label(const CaseLabel& l, int selectorType) {
    if (!l.refusedText.empty()) return l.refusedText;
    if (IsEnumCode(selectorType)) return EnumValue(selectorType, static_cast<Bits>(l.low), l.qualified);
    return l.low == l.high ? std::to_string(l.low) : std::to_string(l.low) + ".." + std::to_string(l.high);
  }

  void Statements(const Block& block, int indent, std::string& out) {
    for (const Stmt& s : block) {
      if (Chance(3)) Line(indent, "(* step *)", out);
      Statement(s, indent, out);
    }
  }

  void Statement(const Stmt& s, int indent, std::string& out) {
    const int head = s.site >= 0 ? FaultPlace(s.site, 0) : -1;
    switch (s.kind) {
      case Stmt::Assign:
        Line(indent, PlaceText(s.var, s.index, s.member, s.memberIndex) + " := " + Expression(s.value) + ";", out, head);
        return;
      case Stmt::If: {
        const std::size_t branches = s.conditions.size();
        for (std::size_t i = 0; i < branches; ++i) {
          Line(indent, Keyword(i == 0 ? "IF" : "ELSIF") + " " + Expression(s.conditions[i]) + " " + Keyword("THEN"), out,
               s.site >= 0 ? FaultPlace(s.site, static_cast<int>(i)) : -1);
          Statements(s.blocks[i], indent + 1, out);
        }
        if (s.hasElse) {
          Line(indent, Keyword("ELSE"), out);
          Statements(s.blocks.back(), indent + 1, out);
        }
        Line(indent, Keyword("END_IF") + ";", out);
        return;
      }
      case Stmt::Case: {
        Line(indent, Keyword("CASE") + " " + Expression(s.selector) + " " + Keyword("OF"), out, head);
        for (std::size_t arm = 0; arm < s.labels.size(); ++arm) {
          std::string labels;
          for (const CaseLabel& l : s.labels[arm]) labels += (labels.empty() ? "" : ", ") + Label(l, s.selector->type);
          Line(indent + 1, labels + ":", out);
          Statements(s.blocks[arm], indent + 2, out);
        }
        if (s.hasElse) {
          Line(indent + 1, Keyword("ELSE"), out);
          Statements(s.blocks.back(), indent + 2, out);
        }
        Line(indent, Keyword("END_CASE") + ";", out);
        return;
      }
      case Stmt::For: {
        std::string text = Keyword("FOR") + " " + Name(s.var) + " := " + Expression(s.from) + " " + Keyword("TO") + " " +
                           Expression(s.to);
        if (s.by) text += " " + Keyword("BY") + " " + Expression(s.by);
        Line(indent, text + " " + Keyword("DO"), out, head);
        Statements(s.blocks[0], indent + 1, out);
        Line(indent, Keyword("END_FOR") + ";", out);
        return;
      }
      case Stmt::While:
        Line(indent, Keyword("WHILE") + " " + Expression(s.conditions[0]) + " " + Keyword("DO"), out, head);
        Statements(s.blocks[0], indent + 1, out);
        Line(indent, Keyword("END_WHILE") + ";", out);
        return;
      case Stmt::Repeat:
        Line(indent, Keyword("REPEAT"), out);
        Statements(s.blocks[0], indent + 1, out);
        Line(indent, Keyword("UNTIL") + " " + Expression(s.conditions[0]), out, s.site >= 0 ? FaultPlace(s.site, kUntil) : -1);
        Line(indent, Keyword("END_REPEAT") + ";", out);
        return;
      case Stmt::Exit:
        Line(indent, Keyword("EXIT") + ";", out);
        return;
      case Stmt::Continue:
        Line(indent, Keyword("CONTINUE") + ";", out);
        return;
      case Stmt::Call: {
        const Function& f = p_.functions[static_cast<std::size_t>(vars_[static_cast<std::size_t>(s.var)].block)];
        std::string text = Name(s.var) + "(";
        for (std::size_t i = 0; i < s.args.size(); ++i)
          text += (i ? ", " : "") + AnyCase(f.vars[i].name) + " := " + Expression(s.args[i]);
        Line(indent, text + ");", out, head);
        return;
      }
    }
  }

  const Program& p_;
  const std::vector<Var>& vars_;
  std::string prefix_;
  std::mt19937_64 rng_;
  int keywordCase_ = 0;
  int function_;
  int line_ = 0;
  std::vector<std::pair<int, int>>* lines_ = nullptr;
};

}  // namespace

Program GenerateProgram(std::uint64_t seed, const Features& features) { return Generator(seed, features).Make(); }

namespace {
// A library's item is named by its namespace outside the library.
std::string Scoped(const Program& program, int library, const std::string& name, const std::string& prefix, int from) {
  return library < 0 || library == from ? prefix + name : LibraryNamespace(program, library, prefix) + "." + prefix + name;
}
}  // namespace

std::string EnumTypeName(const Program& program, int enumeration, const std::string& prefix, int from) {
  const EnumType& e = program.enums[static_cast<std::size_t>(enumeration)];
  return Scoped(program, e.library, e.name, prefix, from);
}

namespace {
void CallsIn(const ExprP& e, std::vector<int>& calls) {
  if (!e) return;
  if (e->kind == Expr::Call) calls.push_back(e->var);
  CallsIn(e->a, calls);
  CallsIn(e->b, calls);
  for (const ExprP& arg : e->args) CallsIn(arg, calls);
}

void CallsIn(const Block& block, std::vector<int>& calls) {
  for (const Stmt& s : block) {
    for (const ExprP& e : {s.index, s.value, s.memberIndex, s.selector, s.from, s.to, s.by}) CallsIn(e, calls);
    for (const ExprP& e : s.conditions) CallsIn(e, calls);
    for (const ExprP& e : s.args) CallsIn(e, calls);
    for (const Block& inner : s.blocks) CallsIn(inner, calls);
  }
}

// What a body and its variables reach: the functions it calls and the blocks
// of its instances.
std::vector<int> Reached(const Block& body, const std::vector<Var>& vars) {
  std::vector<int> out;
  CallsIn(body, out);
  for (const Var& v : vars)
    if (v.block >= 0) out.push_back(v.block);
  return out;
}
}  // namespace

std::vector<bool> CompiledFunctions(const Program& program) {
  std::vector<bool> compiled(program.functions.size(), false);
  std::vector<int> todo;
  const auto reach = [&](int f) {
    if (f < 0 || static_cast<std::size_t>(f) >= compiled.size() || compiled[static_cast<std::size_t>(f)]) return;
    compiled[static_cast<std::size_t>(f)] = true;
    todo.push_back(f);
  };
  for (std::size_t f = 0; f < program.functions.size(); ++f)
    if (program.functions[f].library < 0) reach(static_cast<int>(f));
  for (int f : Reached(program.body, program.vars)) reach(f);
  while (!todo.empty()) {
    const Function& fn = program.functions[static_cast<std::size_t>(todo.back())];
    todo.pop_back();
    for (int f : Reached(fn.body, fn.vars)) reach(f);
  }
  return compiled;
}

std::string LibraryNamespace(const Program& program, int library, const std::string& prefix) {
  return prefix + program.libraries[static_cast<std::size_t>(library)].ns;
}

std::string StructTypeName(const Program& program, int structure, const std::string& prefix, int from) {
  const StructType& st = program.structs[static_cast<std::size_t>(structure)];
  return Scoped(program, st.library, st.name, prefix, from);
}

std::string ItemName(const Program& program, int enumeration, std::size_t item, const std::string& prefix) {
  return prefix + program.enums[static_cast<std::size_t>(enumeration)].items[item];
}

bool ItemNeedsType(const Program& program, int enumeration, int from) {
  const int library = program.enums[static_cast<std::size_t>(enumeration)].library;
  return library >= 0 && library != from;
}

std::string FunctionName(const Program& program, std::size_t function, const std::string& prefix, int from) {
  const Function& f = program.functions[function];
  return Scoped(program, f.library, f.name, prefix, from);
}

std::string ArrayTypeName(const Program& program, int arrayType, const std::string& prefix, int from) {
  const ArrayType& a = program.arrayTypes[static_cast<std::size_t>(arrayType)];
  return Scoped(program, a.library, a.name, prefix, from);
}

std::string ElementAccess(const Var& v, std::size_t i) {
  if (!v.HasRows()) return "[" + std::to_string(i) + "]";
  return "[" + std::to_string(i / v.Rows()) + "][" + std::to_string(i % v.Rows()) + "]";
}

std::string DeclaredDimension(const Var& v) {
  return v.isArray && v.arrayType < 0 ? "[" + std::to_string(v.low) + ".." + std::to_string(v.high) + "]" : std::string();
}

std::string UserTypeName(const Program& program, int userType, const std::string& prefix, int from) {
  const UserType& t = program.userTypes[static_cast<std::size_t>(userType)];
  return Scoped(program, t.library, t.name, prefix, from);
}

std::string DeclaredType(const Program& program, const Var& v, const std::string& prefix, int from) {
  if (v.arrayType >= 0) return ArrayTypeName(program, v.arrayType, prefix, from);
  if (v.userType >= 0) return UserTypeName(program, v.userType, prefix, from);
  if (v.structure >= 0) return StructTypeName(program, v.structure, prefix, from);
  if (IsEnumCode(v.type)) return EnumTypeName(program, v.type - kEnumTypeBase, prefix, from);
  return TypeName(v.type);
}

Bits UserTypeStart(const Program& program, int userType) {
  const UserType& t = program.userTypes[static_cast<std::size_t>(userType)];
  if (t.hasStart) return t.start;
  if (t.over >= 0) return UserTypeStart(program, t.over);
  return t.bounded ? Wrap(t.base, t.low) : 0;
}

std::vector<int> GeneratedDerivations() { return {0, 1, 2, 3, 4}; }

namespace {
// The variable lists' scope bits.
constexpr std::uint8_t kInputScope = 0x1, kOutputScope = 0x2, kInOutScope = 0x4, kExternalScope = 0x8, kLocalScope = 0x10,
                       kTempScope = 0x20;
}  // namespace

std::vector<Section> GeneratedSections() {
  return {{'P', kLocalScope, false}, {'P', kTempScope, false},  {'P', kLocalScope, true}, {'P', kExternalScope, false},
          {'B', kInputScope, false}, {'B', kOutputScope, false}, {'B', kInOutScope, false},
          {'B', kLocalScope, false}, {'B', kTempScope, false},  {'B', kLocalScope, true},
          {'F', kInputScope, false}, {'F', kInOutScope, false},  {'F', kLocalScope, false},
          {'F', kTempScope, false}};
}

bool DeclaresStart(const Function* f, const Var& v, std::size_t position) {
  if (v.block >= 0 || v.structure >= 0 || v.inOut) return false;
  if (!f) return v.ownStart && !v.global && (v.userType >= 0 || v.temp || v.retain);
  // A function's input is given by every call.
  if (!f->block && position >= 1 && position < 1 + static_cast<std::size_t>(f->inputs)) return false;
  return v.ownStart;
}

Section SectionOf(const Function* f, const Var& v, std::size_t position) {
  const char pou = !f ? 'P' : f->block ? 'B' : 'F';
  if (v.temp) return {pou, kTempScope, false};
  if (!f && v.global) return {pou, kExternalScope, false};
  if (f) {
    const std::size_t first = f->block ? 0 : 1;
    const std::size_t inputs = static_cast<std::size_t>(f->inputs), outputs = static_cast<std::size_t>(f->outputs);
    if (position >= first && position < first + inputs) return {pou, v.inOut ? kInOutScope : kInputScope, false};
    if (position >= first + inputs && position < first + inputs + outputs) return {pou, kOutputScope, false};
  }
  return {pou, kLocalScope, v.retain};
}

std::vector<int> GeneratedLibraryPous() { return {11610, 11620}; }
std::vector<int> GeneratedLibraryDerivations() { return {0, 1, 2, 3, 4}; }

std::string PrintBody(const Program& program, const std::string& prefix, std::vector<std::pair<int, int>>* lines) {
  if (lines) lines->clear();
  return Printer(program, program.vars, prefix, program.style).Body(program.body, lines);
}

std::string PrintFunctionBody(const Program& program, std::size_t function, const std::string& prefix) {
  const Function& f = program.functions[function];
  return Printer(program, f.vars, prefix, program.style + function + 1, static_cast<int>(function)).Body(f.body, nullptr);
}

std::string MemberInitialText(const Program& program, const Var& member, const std::string& prefix, int from) {
  if (!IsEnumCode(member.type)) return StartValueText(member.type, member.initial[0]);
  return EnumStartText(program, member.type - kEnumTypeBase, static_cast<std::size_t>(member.initial[0]), prefix, from,
                       member.name.size());
}

std::string EnumStartText(const Program& program, int enumeration, std::size_t item, const std::string& prefix,
                          int from, std::size_t salt) {
  const std::string bare = ItemName(program, enumeration, item, prefix);
  switch ((item + salt) % 3) {
    case 0: return bare;
    case 1: break;
    default:
      if (ItemNeedsType(program, enumeration, from))
        return LibraryNamespace(program, program.enums[static_cast<std::size_t>(enumeration)].library, prefix) + "." + bare;
  }
  return EnumTypeName(program, enumeration, prefix, from) + "#" + bare;
}

bool HasMemberStart(const Var& member) {
  return member.userType >= 0 ? member.ownStart : !member.isArray && member.initial[0] != 0;
}

std::string StartText(const Var& v) {
  std::string out;
  for (std::size_t k = 0; k < v.initial.size(); ++k) out += (k ? ", " : "") + StartValueText(v.type, v.initial[k]);
  return v.isArray ? "[" + out + "]" : out;
}

namespace {

// About one start value in eight of an integer, a bit string or a real of a
// whole value, chosen by the value, as integer literals alone: the value
// and 2^32 summed and taken again, a step past 32 bits. Empty for the others.
std::string ConstantStartText(int type, Bits value) {
  if ((((value + static_cast<Bits>(type)) * 0x9E3779B97F4A7C15ull) >> 61) != 0) return {};
  __int128 whole = 0;
  if (IsRealCode(type)) {
    const double real = type == 10 ? static_cast<double>(AsFloat(value)) : AsDouble(value);
    if (!(std::fabs(real) < 9.0e18) || real != std::trunc(real)) return {};
    whole = static_cast<__int128>(real);
  } else if (IsIntType(type) || IsBitType(type)) {
    whole = Exact(type, Wrap(type, static_cast<__int128>(value)));
  } else {
    return {};
  }
  const __int128 step = static_cast<__int128>(1) << 32;
  if (whole + step <= static_cast<__int128>(UINT64_MAX)) return "(" + Decimal(whole + step) + " - " + Decimal(step) + ")";
  return Decimal(whole - step) + " + " + Decimal(step);
}

}  // namespace

std::string StartValueText(int type, Bits value) {
  if (std::string constant = ConstantStartText(type, value); !constant.empty()) return constant;
  return IsRealCode(type) ? ValueText(type, value) : InitialText(type, value);
}

std::string InitialText(int type, Bits value) {
  if (type == 1) return value & 1 ? "TRUE" : "FALSE";
  return Decimal(Exact(type, Wrap(type, static_cast<__int128>(value))));
}

namespace {

void MarkUsed(const ExprP& e, std::vector<bool>& used) {
  if (!e) return;
  if (e->var >= 0 && e->kind != Expr::Call) used[static_cast<std::size_t>(e->var)] = true;
  MarkUsed(e->a, used);
  MarkUsed(e->b, used);
  for (const ExprP& arg : e->args) MarkUsed(arg, used);
}

void MarkUsed(const Block& block, std::vector<bool>& used) {
  for (const Stmt& s : block) {
    if (s.var >= 0) used[static_cast<std::size_t>(s.var)] = true;
    for (const ExprP& e : {s.index, s.value, s.memberIndex, s.selector, s.from, s.to, s.by}) MarkUsed(e, used);
    for (const ExprP& e : s.conditions) MarkUsed(e, used);
    for (const ExprP& e : s.args) MarkUsed(e, used);
    for (const Block& inner : s.blocks) MarkUsed(inner, used);
  }
}

std::string Dimension(const Var& v) {
  return v.isArray && v.arrayType < 0 ? "ARRAY[" + std::to_string(v.low) + ".." + std::to_string(v.high) + "] OF " : std::string();
}

}  // namespace

std::string PrintDeclarations(const Program& program) {
  std::string out;
  // A library's items are marked with its namespace; they name each other bare.
  const auto in = [&](int library) {
    return library < 0 ? std::string() : "(* in library " + LibraryNamespace(program, library, "") + " *) ";
  };
  for (std::size_t e = 0; e < program.enums.size(); ++e) {
    out += in(program.enums[e].library) + "TYPE " + program.enums[e].name + " : (";
    for (std::size_t i = 0; i < program.enums[e].items.size(); ++i) out += (i ? ", " : "") + program.enums[e].items[i];
    out += "); END_TYPE\n";
  }
  for (std::size_t t = 0; t < program.userTypes.size(); ++t) {
    const UserType& u = program.userTypes[t];
    out += in(u.library) + "TYPE " + u.name + " : " +
           (u.derivation == 1 ? std::string(TypeName(u.base)) + " (" + Decimal(u.low) + ".." + Decimal(u.high) + ")"
            : u.over >= 0     ? UserTypeName(program, u.over, "", u.library)
                              : std::string(TypeName(u.base))) +
           (u.hasStart ? " := " + StartValueText(u.base, u.start) : std::string()) + "; END_TYPE\n";
  }
  for (const StructType& st : program.structs) {
    out += in(st.library) + "TYPE " + st.name + " : STRUCT\n";
    for (const Var& m : st.members)
      out += "  " + m.name + " : " + Dimension(m) + DeclaredType(program, m, "", st.library) +
             (HasMemberStart(m) ? " := " + MemberInitialText(program, m, "", st.library) : std::string()) + ";\n";
    out += "END_STRUCT; END_TYPE\n";
  }
  for (const ArrayType& a : program.arrayTypes) {
    out += in(a.library) + "TYPE " + a.name + " : ARRAY[" + std::to_string(a.low) + ".." + std::to_string(a.high) + "] OF " +
           (a.userType >= 0    ? UserTypeName(program, a.userType, "", a.library)
            : a.structure >= 0 ? StructTypeName(program, a.structure, "", a.library)
            : a.inner >= 0     ? ArrayTypeName(program, a.inner, "", a.library)
                               : std::string(TypeName(a.element)));
    // Never a named array of rows: each row starts as its type says.
    for (std::size_t e = 0; e < a.start.size(); ++e) out += (e ? ", " : " := [") + StartValueText(a.element, a.start[e]);
    out += std::string(a.start.empty() ? "" : "]") + "; END_TYPE\n";
  }
  for (std::size_t f = 0; f < program.functions.size(); ++f) {
    const Function& fn = program.functions[f];
    const int first = fn.block ? 0 : 1;
    out += in(fn.library) + (fn.block ? "FUNCTION_BLOCK " + fn.name + "\n" : "FUNCTION " + fn.name + " : " + TypeName(fn.result) + "\n");
    for (int i = first; i < first + fn.inputs + fn.outputs; ++i) {
      const Var& v = fn.vars[static_cast<std::size_t>(i)];
      out += std::string(v.inOut ? "VAR_IN_OUT " : i >= first + fn.inputs ? "VAR_OUTPUT " : "VAR_INPUT ") + v.name + " : " + Dimension(v) +
             DeclaredType(program, v, "", fn.library) + "; END_VAR\n";
    }
    for (std::size_t i = static_cast<std::size_t>(first + fn.inputs + fn.outputs); i < fn.vars.size(); ++i) {
      const Var& v = fn.vars[i];
      out += std::string(v.temp ? "VAR_TEMP" : v.retain ? "VAR RETAIN" : "VAR") + "\n  " + v.name + " : " + Dimension(v) +
             DeclaredType(program, v, "", fn.library) + (v.ownStart ? " := " : "");
      if (v.ownStart)
        out += IsEnumCode(v.type) ? EnumStartText(program, v.type - kEnumTypeBase, static_cast<std::size_t>(v.initial[0]), "", fn.library, i)
                                  : StartText(v);
      out += ";\nEND_VAR\n";
    }
    out += PrintFunctionBody(program, f) + (fn.block ? "END_FUNCTION_BLOCK\n" : "END_FUNCTION\n");
  }
  std::vector<bool> used(program.vars.size(), false);
  MarkUsed(program.body, used);
  std::string locals, globals, externals, temps, retains;
  for (std::size_t i = 0; i < program.vars.size(); ++i) {
    const Var& v = program.vars[i];
    if (!used[i]) continue;
    std::string text = "  " + v.name + " : " + Dimension(v);
    if (v.block >= 0) {
      locals += text + FunctionName(program, static_cast<std::size_t>(v.block), "") + ";\n";
      continue;
    }
    text += DeclaredType(program, v, "");
    if (v.global) externals += text + ";\n";
    if (v.structure >= 0 || !v.ownStart) {
      (v.global ? globals : v.temp ? temps : v.retain ? retains : locals) += text + ";\n";
      continue;
    }
    text += " := ";
    if (v.isArray) text += "[";
    for (std::size_t k = 0; k < v.initial.size(); ++k)
      text += (k ? ", " : "") +
              (IsEnumCode(v.type) ? (v.global ? EnumStartText(program, v.type - kEnumTypeBase,
                                                              static_cast<std::size_t>(v.initial[k]), "", -1, k + v.name.size())
                                              : ItemName(program, v.type - kEnumTypeBase, static_cast<std::size_t>(v.initial[k]), ""))
                                  : ValueText(v.type, v.initial[k]));
    if (v.isArray) text += "]";
    (v.global ? globals : v.temp ? temps : v.retain ? retains : locals) += text + ";\n";
  }
  if (!globals.empty()) out = "VAR_GLOBAL\n" + globals + "END_VAR\n" + out + "VAR_EXTERNAL\n" + externals + "END_VAR\n";
  if (!temps.empty()) locals += "END_VAR\nVAR_TEMP\n" + temps;
  if (!retains.empty()) locals += "END_VAR\nVAR RETAIN\n" + retains;
  return out + "VAR\n" + locals + "END_VAR\n";
}

}  // namespace stdiff
