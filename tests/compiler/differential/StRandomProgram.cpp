#include "StRandomProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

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

bool IsSignedPattern(int type) { return IsSignedIntType(type) || type == 12; }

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

__int128 MinOf(int type) {
  if (type == 12) return -(__int128{1} << 62);
  if (!IsSignedIntType(type)) return 0;
  return -(__int128{1} << (WidthOf(type) - 1));
}

__int128 MaxOf(int type) {
  if (type == 12) return (__int128{1} << 62) - 1;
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
  const __int128 x = Exact(type, Wrap(type, static_cast<__int128>(v)));
  if (IsBitType(type)) return "16#" + InBase(static_cast<unsigned __int128>(x), 16);
  if (type == 12) return "T#" + Decimal(x) + "us";
  return Decimal(x);
}

// ---- the generator

namespace {

enum class Class { Bool, Int, Real, Bits, Time };

Class ClassOf(int type) {
  if (type == 1) return Class::Bool;
  if (IsIntType(type)) return Class::Int;
  if (IsRealCode(type)) return Class::Real;
  if (type == 12) return Class::Time;
  return Class::Bits;
}

enum class Shape { Infix, Prefix, ByLiteral, PowerTwo, Compare, TimeScale };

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
    {Class::Real, "+", Shape::Infix, nullptr, 3},
    {Class::Real, "-", Shape::Infix, nullptr, 2},
    {Class::Real, "*", Shape::Infix, nullptr, 2},
    {Class::Real, "/", Shape::Infix, nullptr, 1},
    {Class::Real, "-", Shape::Prefix, nullptr, 1},
    {Class::Real, "**", Shape::PowerTwo, &Features::power, 1},
    {Class::Bits, "AND", Shape::Infix, nullptr, 3},
    {Class::Bits, "OR", Shape::Infix, nullptr, 3},
    {Class::Bits, "XOR", Shape::Infix, nullptr, 2},
    {Class::Bits, "&", Shape::Infix, nullptr, 1},
    {Class::Bits, "NOT", Shape::Prefix, nullptr, 2},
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
};

const char* Prefix(int type) {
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
    case 17: return "BT";
    case 18: return "W";
    case 19: return "DW";
    default: return "LW";
  }
}

class Generator {
 public:
  Generator(std::uint64_t seed, const Features& features) : rng_(seed), f_(features) {}

  Program Make() {
    prog_.style = rng_();
    std::vector<int> types = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    if (f_.bitStrings) types.insert(types.end(), {17, 18, 19, 20});
    if (f_.reals) types.insert(types.end(), {10, 11});
    if (f_.times) types.push_back(12);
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
    prog_.body = MakeBlock(4 + static_cast<int>(U(12)));
    return prog_;
  }

 private:
  std::uint64_t U(std::uint64_t n) { return n ? rng_() % n : 0; }
  bool Chance(int percent) { return static_cast<int>(U(100)) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[U(v.size())];
  }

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

  Bits RandomValue(int type) {
    if (type == 1) return U(2);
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
    auto rest = static_cast<std::int64_t>(us);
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
        const bool v = Chance(50);
        const char* text = v ? (f_.typedLiterals && Chance(10) ? "BOOL#TRUE" : Chance(20) ? "true" : "TRUE")
                             : (Chance(20) ? "false" : "FALSE");
        return Literal(1, v, text);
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
      default: {
        __int128 v = static_cast<int>(U(100)) < 75 ? static_cast<__int128>(U(41)) - 20 : RandomInteger(type);
        v = std::clamp(v, MinOf(type), MaxOf(type));
        return Literal(type, Wrap(type, v), IntegerText(type, v));
      }
    }
  }

  ExprP IntLiteral(int type, __int128 v) { return Literal(type, Wrap(type, v), IntegerText(type, v)); }

  // ---- expressions

  ExprP Variable(int var) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Variable;
    e->type = prog_.vars[static_cast<std::size_t>(var)].type;
    e->var = var;
    return e;
  }

  // An index that stays within the array: a literal, or the control variable
  // of an enclosing FOR loop that runs within the array's bounds.
  ExprP Index(const Var& array) {
    std::vector<int> loops;
    for (const auto& loop : fors_)
      if (loop.low >= array.low && loop.high <= array.high) loops.push_back(loop.var);
    if (!loops.empty() && Chance(70)) return Variable(Pick(loops));
    const std::int64_t at = array.low + static_cast<std::int64_t>(U(static_cast<std::uint64_t>(array.high - array.low + 1)));
    return Literal(4, Wrap(4, at), std::to_string(at));
  }

  ExprP Element(int var) {
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Element;
    e->type = prog_.vars[static_cast<std::size_t>(var)].type;
    e->var = var;
    e->a = Index(prog_.vars[static_cast<std::size_t>(var)]);
    return e;
  }

  ExprP Operation(int type, const char* op, ExprP a, ExprP b) {
    auto e = std::make_shared<Expr>();
    e->kind = b ? Expr::Binary : Expr::Unary;
    e->type = type;
    e->text = op;
    e->a = std::move(a);
    e->b = std::move(b);
    e->parenthesized = Chance(8);
    return e;
  }

  std::vector<int> VarsOfType(int type, bool scalar, bool arrays) {
    std::vector<int> out;
    for (std::size_t i = 0; i < prog_.vars.size(); ++i) {
      const Var& v = prog_.vars[i];
      if (v.type == type && ((scalar && !v.isArray) || (arrays && v.isArray))) out.push_back(static_cast<int>(i));
    }
    return out;
  }

  std::vector<int> TypesInUse() {
    std::set<int> types;
    for (const Var& v : prog_.vars) types.insert(v.type);
    return {types.begin(), types.end()};
  }

  ExprP Leaf(int type, bool needVar, bool noLiteral) {
    const std::vector<int> vars = VarsOfType(type, true, true);
    if (!vars.empty() && (needVar || noLiteral || Chance(60))) {
      const int var = Pick(vars);
      return prog_.vars[static_cast<std::size_t>(var)].isArray ? Element(var) : Variable(var);
    }
    return RandomLiteral(type);
  }

  // An expression of `type`. `needVar`: its leftmost operand is a variable, so
  // that a comparison never stands between literals alone (their type would
  // be anyone's guess). `noLiteral`: REAL arithmetic without literals.
  ExprP Expression(int type, int depth, bool needVar = false, bool noLiteral = false) {
    if (depth <= 0 || Chance(25)) return Leaf(type, needVar, noLiteral);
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
      case Shape::Infix:
        return Operation(type, form->op, Expression(type, depth - 1, needVar, realOperands),
                         Expression(type, depth - 1, false, realOperands));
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
      case Shape::TimeScale:
        return Operation(type, form->op, Expression(type, depth - 1, needVar),
                         Literal(4, static_cast<Bits>(1 + U(9)), ""));
      case Shape::Compare: {
        std::vector<int> types;
        for (int t : TypesInUse())
          if (t != 1 || form->op[0] == '=' || form->op[1] == '>') types.push_back(t);
        const int operand = Pick(types);
        return Operation(1, form->op, Expression(operand, depth - 1, true), Expression(operand, depth - 1));
      }
    }
    return Leaf(type, needVar, noLiteral);
  }

  // ---- statements

  std::vector<int> Assignable(bool arrays) {
    std::vector<int> out;
    for (std::size_t i = 0; i < prog_.vars.size(); ++i)
      if (!locked_[i] && (arrays || !prog_.vars[i].isArray)) out.push_back(static_cast<int>(i));
    return out;
  }

  Stmt Assignment(int var, ExprP value) {
    Stmt s;
    s.kind = Stmt::Assign;
    s.var = var;
    if (prog_.vars[static_cast<std::size_t>(var)].isArray) s.index = Index(prog_.vars[static_cast<std::size_t>(var)]);
    s.value = std::move(value);
    return s;
  }

  void MakeAssignment(Block& out) {
    const std::vector<int> targets = Assignable(true);
    if (targets.empty()) return;
    const int var = Pick(targets);
    out.push_back(Assignment(var, Expression(prog_.vars[static_cast<std::size_t>(var)].type, static_cast<int>(U(4)))));
  }

  ExprP Condition() { return Expression(1, 1 + static_cast<int>(U(3))); }

  void MakeIf(Block& out) {
    Stmt s;
    s.kind = Stmt::If;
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
    std::vector<int> selectors;
    for (int type : TypesInUse())
      if (IsIntType(type) && !VarsOfType(type, true, false).empty()) selectors.push_back(type);
    const int type = Pick(selectors);
    Stmt s;
    s.kind = Stmt::Case;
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
      s.labels.push_back(labels);
      s.blocks.push_back(MakeBlock(1 + static_cast<int>(U(3))));
    }
    if (Chance(50)) {
      s.hasElse = true;
      s.blocks.push_back(MakeBlock(1 + static_cast<int>(U(2))));
    }
    --nesting_;
    if (!s.labels.empty() || s.hasElse) out.push_back(std::move(s));
  }

  static void VarsIn(const ExprP& e, std::vector<int>& out) {
    if (!e) return;
    if (e->var >= 0) out.push_back(e->var);
    VarsIn(e->a, out);
    VarsIn(e->b, out);
  }

  void MakeFor(Block& out) {
    std::vector<int> controls;
    for (int var : Assignable(false))
      if (IsIntType(prog_.vars[static_cast<std::size_t>(var)].type)) controls.push_back(var);
    if (controls.empty()) return MakeAssignment(out);
    const int var = Pick(controls);
    const int type = prog_.vars[static_cast<std::size_t>(var)].type;
    const bool signedType = IsSignedIntType(type);
    const __int128 low = MinOf(type), high = MaxOf(type);
    Stmt s;
    s.kind = Stmt::For;
    s.var = var;
    __int128 from = 0, to = 0, step = 1;
    bool indexes = false;
    std::vector<int> arrays;
    for (std::size_t i = 0; i < prog_.vars.size(); ++i)
      if (prog_.vars[i].isArray && prog_.vars[i].low >= low && prog_.vars[i].high <= high) arrays.push_back(static_cast<int>(i));
    const int kind = static_cast<int>(U(100));
    if (kind < 25 && !arrays.empty()) {
      const Var& array = prog_.vars[static_cast<std::size_t>(Pick(arrays))];
      from = array.low;
      to = array.high;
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
      for (int other : Assignable(false))
        if (other != var && prog_.vars[static_cast<std::size_t>(other)].type == type) stepVars.push_back(other);
      if (form >= 75 && !stepVars.empty()) {
        // A variable step, set just before the loop.
        const int stepVar = Pick(stepVars);
        out.push_back(Assignment(stepVar, IntLiteral(type, step)));
        s.by = Variable(stepVar);
      } else if (form >= 55) {
        // An expression step: its direction is known only when the loop runs.
        s.by = step > 0 ? Operation(type, "+", IntLiteral(type, step - 1), IntLiteral(type, 1))
                        : Operation(type, "-", IntLiteral(type, 0), IntLiteral(type, -step));
      } else {
        s.by = IntLiteral(type, step);
      }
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

  // WHILE and REPEAT count their passes in a variable of their own, so that
  // they end; the count is taken first, so that CONTINUE cannot skip it.
  void MakeCountedLoop(Block& out, bool repeat) {
    const int counter = AddVar(3);
    const int passes = 1 + static_cast<int>(U(6));
    out.push_back(Assignment(counter, IntLiteral(3, 0)));
    Stmt s;
    s.kind = repeat ? Stmt::Repeat : Stmt::While;
    ExprP count = repeat ? Operation(1, ">=", Variable(counter), IntLiteral(3, passes))
                         : Operation(1, "<", Variable(counter), IntLiteral(3, passes));
    if (Chance(50)) count = Operation(1, repeat ? "OR" : "AND", count, Condition());
    s.conditions.push_back(count);
    locked_[static_cast<std::size_t>(counter)] = true;
    ++loops_;
    ++nesting_;
    Block body;
    body.push_back(Assignment(counter, Operation(3, "+", Variable(counter), IntLiteral(3, 1))));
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
    if (Chance(20)) {
      out.push_back(jump);
      return;
    }
    Stmt s;
    s.kind = Stmt::If;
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
  std::vector<bool> locked_;
  std::vector<ActiveFor> fors_;
  int loops_ = 0;
  int nesting_ = 0;
};

// ---- the printer

class Printer {
 public:
  explicit Printer(const Program& p) : p_(p), rng_(p.style) {
    const int r = static_cast<int>(rng_() % 100);
    keywordCase_ = r < 75 ? 0 : r < 90 ? 1 : 2;
  }

  std::string Body() {
    std::string out;
    Statements(p_.body, 0, out);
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

  std::string Name(int var) {
    std::string name = p_.vars[static_cast<std::size_t>(var)].name;
    if (Chance(20)) std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return name;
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

  std::string Expression(const ExprP& e, int outer = 0, bool right = false) {
    switch (e->kind) {
      case Expr::Literal:
        // A scale factor of a TIME is written as a plain integer.
        return e->text.empty() ? std::to_string(e->value) : e->text;
      case Expr::Variable:
        return Name(e->var);
      case Expr::Element:
        return Name(e->var) + "[" + Expression(e->a) + "]";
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

  void Line(int indent, const std::string& text, std::string& out) {
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
    out += text;
    out += '\n';
  }

  static std::string Label(const CaseLabel& l) {
    return l.low == l.high ? std::to_string(l.low) : std::to_string(l.low) + ".." + std::to_string(l.high);
  }

  void Statements(const Block& block, int indent, std::string& out) {
    for (const Stmt& s : block) {
      if (Chance(3)) Line(indent, "(* step *)", out);
      Statement(s, indent, out);
    }
  }

  void Statement(const Stmt& s, int indent, std::string& out) {
    switch (s.kind) {
      case Stmt::Assign: {
        std::string target = Name(s.var);
        if (s.index) target += "[" + Expression(s.index) + "]";
        Line(indent, target + " := " + Expression(s.value) + ";", out);
        return;
      }
      case Stmt::If: {
        const std::size_t branches = s.conditions.size();
        for (std::size_t i = 0; i < branches; ++i) {
          Line(indent, Keyword(i == 0 ? "IF" : "ELSIF") + " " + Expression(s.conditions[i]) + " " + Keyword("THEN"), out);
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
        Line(indent, Keyword("CASE") + " " + Expression(s.selector) + " " + Keyword("OF"), out);
        for (std::size_t arm = 0; arm < s.labels.size(); ++arm) {
          std::string labels;
          for (const CaseLabel& l : s.labels[arm]) labels += (labels.empty() ? "" : ", ") + Label(l);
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
        std::string head = Keyword("FOR") + " " + Name(s.var) + " := " + Expression(s.from) + " " + Keyword("TO") + " " +
                           Expression(s.to);
        if (s.by) head += " " + Keyword("BY") + " " + Expression(s.by);
        Line(indent, head + " " + Keyword("DO"), out);
        Statements(s.blocks[0], indent + 1, out);
        Line(indent, Keyword("END_FOR") + ";", out);
        return;
      }
      case Stmt::While:
        Line(indent, Keyword("WHILE") + " " + Expression(s.conditions[0]) + " " + Keyword("DO"), out);
        Statements(s.blocks[0], indent + 1, out);
        Line(indent, Keyword("END_WHILE") + ";", out);
        return;
      case Stmt::Repeat:
        Line(indent, Keyword("REPEAT"), out);
        Statements(s.blocks[0], indent + 1, out);
        Line(indent, Keyword("UNTIL") + " " + Expression(s.conditions[0]), out);
        Line(indent, Keyword("END_REPEAT") + ";", out);
        return;
      case Stmt::Exit:
        Line(indent, Keyword("EXIT") + ";", out);
        return;
      case Stmt::Continue:
        Line(indent, Keyword("CONTINUE") + ";", out);
        return;
    }
  }

  const Program& p_;
  std::mt19937_64 rng_;
  int keywordCase_ = 0;
};

}  // namespace

Program GenerateProgram(std::uint64_t seed, const Features& features) { return Generator(seed, features).Make(); }

std::string PrintBody(const Program& program) { return Printer(program).Body(); }

namespace {

void MarkUsed(const ExprP& e, std::vector<bool>& used) {
  if (!e) return;
  if (e->var >= 0) used[static_cast<std::size_t>(e->var)] = true;
  MarkUsed(e->a, used);
  MarkUsed(e->b, used);
}

void MarkUsed(const Block& block, std::vector<bool>& used) {
  for (const Stmt& s : block) {
    if (s.var >= 0) used[static_cast<std::size_t>(s.var)] = true;
    for (const ExprP& e : {s.index, s.value, s.selector, s.from, s.to, s.by}) MarkUsed(e, used);
    for (const ExprP& e : s.conditions) MarkUsed(e, used);
    for (const Block& inner : s.blocks) MarkUsed(inner, used);
  }
}

}  // namespace

std::string PrintDeclarations(const Program& program) {
  std::vector<bool> used(program.vars.size(), false);
  MarkUsed(program.body, used);
  std::string out = "VAR\n";
  for (std::size_t i = 0; i < program.vars.size(); ++i) {
    const Var& v = program.vars[i];
    if (!used[i]) continue;
    out += "  " + v.name + " : ";
    if (v.isArray) out += "ARRAY[" + std::to_string(v.low) + ".." + std::to_string(v.high) + "] OF ";
    out += TypeName(v.type);
    out += " := ";
    if (v.isArray) out += "[";
    for (std::size_t i = 0; i < v.initial.size(); ++i) out += (i ? ", " : "") + ValueText(v.type, v.initial[i]);
    if (v.isArray) out += "]";
    out += ";\n";
  }
  return out + "END_VAR\n";
}

}  // namespace stdiff
