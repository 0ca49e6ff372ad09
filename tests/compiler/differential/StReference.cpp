// The reference interpreter of the differential test: the program's own tree,
// evaluated with IEC 61131-3 semantics, written without a look at the code
// generator. Each expression is typed here from its operands by IEC's rules
// (variables by their declarations, literals by their texts), never by the
// type the generator meant it to have. Integers are computed exactly and
// compared by value (a signed integer beside an unsigned one too). An
// operation of one integer type wraps to it where it is computed, whatever
// reads it (a store, a comparison, a division, MOD, CASE or a subscript); an
// operation that meets two integer types, or is built on one that did, must
// give a value inside the type both widen to, or the program is set aside:
// what it computes then needs no reading of which type that is. Two types no
// type holds (ULINT beside a signed integer) are refused. REAL is IEEE
// single, LREAL IEEE double; bit strings are bitwise, BOOL logical; dates and
// times of day move by the calendar and the clock (see Shifted).
//
// FOR: the end and the step are read before each test, by value whatever
// their types; a positive step counts up while the variable is at most the
// end, any other step down while it is at least the end. A step that would
// leave the control variable's type ends the loop with the variable at its
// last value; otherwise the variable ends one step past the last value that
// ran.
//
// A subscript outside its array stops the cycle where it is read, before
// anything of its statement is stored, as it stops the application on the
// device; a literal one is refused before the program runs, and so is a
// call with an argument its parameter cannot take. A call starts its
// function's variables from their declared values; an input takes its
// argument's value as the assignment to it would (an integer of another
// type wrapped to the input's, a real rounded to the nearest integer, half
// away from zero, and held at the integer type's ends, NaN giving 0); an
// in-out is the place its argument names when the call starts.
#include "StRandomProgram.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace stdiff {

namespace {

struct Value {
  int type = 0;
  Bits bits = 0;
  bool wrapped = false;  // an integer result that left its type and wrapped to it
};

struct NoAnswer {
  Reference::Status status;
  std::string why;
};

float F(Bits b) {
  const auto u = static_cast<std::uint32_t>(b);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

double D(Bits b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

Bits OfFloat(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

Bits OfDouble(double d) {
  Bits u;
  std::memcpy(&u, &d, 8);
  return u;
}

bool IsIntegral(int type) { return IsIntType(type) || type == 12; }

// A real to a whole power as the exact value rounded once: the products in
// 113 bits, whose error stays far below half a unit of a double.
double WholePower(double x, __int128 n) {
  __float128 result = 1, base = x;
  for (auto k = static_cast<unsigned __int128>(n < 0 ? -n : n); k != 0; k >>= 1) {
    if (k & 1) result *= base;
    base *= base;
  }
  if (n < 0) result = 1 / result;
  return static_cast<double>(result);
}

// x ** y as the run-time library computes it: a whole exponent, written as
// a real too (LREAL ** 3.0), gives the exact power rounded once, where the C
// library's pow may be a unit in the last place off, at a tie too
// (-949028.0 ** 3 lies halfway between two LREALs).
template <class T>
T Power(T x, T y) {
  const double whole = static_cast<double>(y);
  if (std::isfinite(whole) && whole == std::trunc(whole) && std::fabs(whole) < 0x1p63)
    return static_cast<T>(WholePower(static_cast<double>(x), static_cast<__int128>(whole)));
  return static_cast<T>(std::pow(static_cast<double>(x), whole));
}

// A subscript outside its array: the cycle stops there.
struct Fault {
  int place;
};

class Interpreter {
 public:
  explicit Interpreter(const Program& p) : p_(p), vars_(&p.vars) {
    for (const Var& v : p.vars) program_.push_back(v.initial);
    memory_ = &program_;
  }

  Reference Run(int cycles) {
    Reference r;
    if (LiteralOutside(p_.body)) {
      r.status = Reference::Refused;
      r.why = "a literal subscript outside its array";
      r.refusals.push_back(38413);
    }
    if (WrongArgument(p_.body)) {
      r.status = Reference::Refused;
      r.why = r.refusals.empty() ? "an argument its parameter cannot take" : r.why + " and an argument its parameter cannot take";
      r.refusals.insert(r.refusals.end(), {38430, 38450});
    }
    if (const std::vector<int> ids = RefusedLiterals(p_.body); !ids.empty()) {
      r.why = r.status == Reference::Refused ? r.why + " and a literal its place cannot take"
                                              : "a literal its place cannot take";
      r.status = Reference::Refused;
      r.refusals.insert(r.refusals.end(), ids.begin(), ids.end());
      if (std::find(ids.begin(), ids.end(), 38543) != ids.end()) r.alongside.insert(r.alongside.end(), {38471, 38487});
    }
    // The functions are compiled with the program: a constant of theirs refuses it too.
    std::vector<int> constants;
    const auto judgeConstants = [&](const Block& body) {
      AnyExpression(body, [&](const ExprP& e) {
        ConstantRefusals(e, constants);
        return false;
      });
      PlacedRefusals(body, constants);
    };
    judgeConstants(p_.body);
    const std::vector<bool> compiled = CompiledFunctions(p_);
    for (std::size_t n = 0; n < p_.functions.size(); ++n) {
      if (!compiled[n]) continue;
      vars_ = &p_.functions[n].vars;
      judgeConstants(p_.functions[n].body);
    }
    vars_ = &p_.vars;
    if (!constants.empty()) {
      r.why = r.status == Reference::Refused ? r.why + " and a constant its type cannot hold"
                                              : "a constant its type cannot hold";
      r.status = Reference::Refused;
      for (const int id : constants)
        if (std::find(r.refusals.begin(), r.refusals.end(), id) == r.refusals.end()) r.refusals.push_back(id);
      // A constant refused is said where it stands; what it would have fed says nothing more.
      r.alongside.insert(r.alongside.end(), {38471, 38487});
    }
    if (const std::vector<int> ids = TypeRefusals(); !ids.empty()) {
      r.why = r.status == Reference::Refused ? r.why + " and operands no type or function takes together"
                                              : "operands no type or function takes together";
      r.status = Reference::Refused;
      // The store of a call refused for its inputs may be refused with it,
      // never alone. Such a call is its BOOL's or its date's, which a literal
      // beside it may not fit either (XOR(0, x) AND 12 for a BOOL x).
      for (const int id : ids) {
        if (id == kStoreRefused) {
          r.refusals.push_back(38433);
          r.alongside.insert(r.alongside.end(), {42000, 38471});
        }
        else (id == 38433 ? r.alongside : r.refusals).push_back(id);
      }
      // A refused call or operation still gives a type (its first input's),
      // which the literals beside it, an expression of literals alone
      // (38487) or the labels under it may then fit no more: said with it,
      // never alone.
      for (const int id : {38543, 41000, 38412})
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) r.alongside.insert(r.alongside.end(), {38471, 38487});
      // A refused generic call's type (its first typed input's: a date's in
      // -LIMIT(4, d, i)) may be one an operator around it does not take.
      for (const int id : {41000, 42010, 38412})
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) r.alongside.push_back(38494);
    }
    if (r.status == Reference::Refused) return r;
    try {
      for (int c = 0; c < cycles; ++c) {
        // A temporary starts from its start value in every cycle.
        for (std::size_t i = 0; i < p_.vars.size(); ++i)
          if (p_.vars[i].temp) program_[i] = p_.vars[i].initial;
        if (Statements(p_.body) != Flow::Normal) throw NoAnswer{Reference::Undefined, "EXIT or CONTINUE outside a loop"};
        r.cycles.push_back(Values());
      }
    } catch (const NoAnswer& e) {
      r.status = e.status;
      r.why = e.why;
      r.cycles.clear();
    } catch (const Fault& f) {
      r.faulted = true;
      r.faultPlace = f.place;
      r.faultValues = Values();
    }
    r.readsWrapped = readsWrapped_;
    return r;
  }

 private:
  enum class Flow { Normal, Exit, Continue };

  std::vector<Bits> Values() const {
    std::vector<Bits> values;
    for (std::size_t i = 0; i < program_.size(); ++i)
      if (!p_.vars[i].temp) values.insert(values.end(), program_[i].begin(), program_[i].end());
    return values;
  }

  const Var& VarAt(int var) const { return (*vars_)[static_cast<std::size_t>(var)]; }

  // ---- the static look for a literal subscript outside its range

  static bool LiteralOutsideRange(const ExprP& index, std::int64_t low, std::int64_t high) {
    if (!index || index->kind != Expr::Literal) return false;
    const __int128 v = Exact(index->type, index->value);
    return v < low || v > high;
  }

  bool LiteralOutside(const ExprP& e) {
    if (!e) return false;
    if (e->kind == Expr::Element || e->kind == Expr::Member) {
      const Var& v = VarAt(e->var);
      if (v.isArray && LiteralOutsideRange(e->a, v.low, v.high)) return true;
      if (e->kind == Expr::Element && v.HasRows() && LiteralOutsideRange(e->b, v.rowLow, v.rowHigh)) return true;
      if (e->kind == Expr::Member) {
        const Var& m = p_.structs[static_cast<std::size_t>(v.structure)].members[static_cast<std::size_t>(e->member)];
        if (m.isArray && LiteralOutsideRange(e->b, m.low, m.high)) return true;
      }
    }
    if (LiteralOutside(e->a) || LiteralOutside(e->b)) return true;
    for (const ExprP& arg : e->args)
      if (LiteralOutside(arg)) return true;
    return false;
  }

  // Whether `test` holds for one of the block's expressions (an assignment's
  // target, values, conditions, bounds and arguments), in nested blocks too.
  template <class Test>
  static bool AnyExpression(const Block& block, const Test& test) {
    for (const Stmt& s : block) {
      if (s.kind == Stmt::Assign) {
        Expr target;
        target.kind = s.member >= 0 ? Expr::Member : Expr::Element;
        target.var = s.var;
        target.member = s.member;
        target.a = s.index;
        target.b = s.memberIndex;
        if (test(std::make_shared<Expr>(target))) return true;
      }
      for (const ExprP& e : {s.value, s.selector, s.from, s.to, s.by})
        if (test(e)) return true;
      for (const ExprP& e : s.conditions)
        if (test(e)) return true;
      for (const ExprP& e : s.args)
        if (test(e)) return true;
      for (const Block& inner : s.blocks)
        if (AnyExpression(inner, test)) return true;
    }
    return false;
  }

  bool LiteralOutside(const Block& block) {
    return AnyExpression(block, [this](const ExprP& e) { return LiteralOutside(e); });
  }

  static bool WrongArgument(const ExprP& e) {
    if (!e) return false;
    if (e->wrong || WrongArgument(e->a) || WrongArgument(e->b)) return true;
    for (const ExprP& arg : e->args)
      if (WrongArgument(arg)) return true;
    return false;
  }

  // The messages that refuse the literals of `e` their places cannot take.
  static void RefusedLiterals(const ExprP& e, std::vector<int>& ids) {
    if (!e) return;
    if (e->refusal && std::find(ids.begin(), ids.end(), e->refusal) == ids.end()) ids.push_back(e->refusal);
    RefusedLiterals(e->a, ids);
    RefusedLiterals(e->b, ids);
    for (const ExprP& arg : e->args) RefusedLiterals(arg, ids);
  }

  // CASE labels of a block and of the blocks in it.
  static void RefusedLabels(const Block& block, std::vector<int>& ids) {
    for (const Stmt& s : block) {
      for (const auto& arm : s.labels)
        for (const CaseLabel& l : arm)
          if (l.refusal && std::find(ids.begin(), ids.end(), l.refusal) == ids.end()) ids.push_back(l.refusal);
      for (const Block& inner : s.blocks) RefusedLabels(inner, ids);
    }
  }

  static std::vector<int> RefusedLiterals(const Block& block) {
    std::vector<int> ids;
    AnyExpression(block, [&ids](const ExprP& e) {
      RefusedLiterals(e, ids);
      return false;
    });
    RefusedLabels(block, ids);
    return ids;
  }

  // ---- the operators written as calls

 public:
  // The program with each call of a standard function that is an operator
  // written as that operator (ADD(a, b, c) as a + b + c, GT(a, b, c) as
  // a > b AND b > c), where the call's inputs meet as its operator's
  // operands do; a call of inputs of no common type stays the call, which
  // refuses them by name.
  Program WithOperators() {
    Program normal = p_;
    vars_ = &p_.vars;
    normal.body = OperatorsIn(p_.body);
    for (std::size_t n = 0; n < p_.functions.size(); ++n) {
      vars_ = &p_.functions[n].vars;
      normal.functions[n].body = OperatorsIn(p_.functions[n].body);
    }
    vars_ = &p_.vars;
    return normal;
  }

 private:
  struct OperatorFunction {
    const char* name;
    const char* op;
    bool repeats;     // an input repeated: a chain (a comparison: each input with the next)
    int first, second;  // the declared inputs' types of a function of durations and dates, else 0
  };
  static const OperatorFunction* OperatorFunctionNamed(const std::string& name) {
    static const OperatorFunction kFunctions[] = {
        {"ADD", "+", true, 0, 0},          {"SUB", "-", false, 0, 0},         {"MUL", "*", true, 0, 0},
        {"DIV", "/", false, 0, 0},         {"MOD", "MOD", false, 0, 0},       {"EXPT", "**", false, 0, 0},
        {"AND", "AND", true, 0, 0},        {"OR", "OR", true, 0, 0},          {"XOR", "XOR", true, 0, 0},
        {"GT", ">", true, 0, 0},           {"GE", ">=", true, 0, 0},          {"EQ", "=", true, 0, 0},
        {"LE", "<=", true, 0, 0},          {"LT", "<", true, 0, 0},           {"NE", "<>", false, 0, 0},
        {"ADD_TOD_TIME", "+", false, 14, 12}, {"SUB_TOD_TIME", "-", false, 14, 12}, {"ADD_DT_TIME", "+", false, 15, 12},
        {"SUB_DT_TIME", "-", false, 15, 12},  {"SUB_DATE_DATE", "-", false, 13, 13}, {"SUB_TOD_TOD", "-", false, 14, 14},
        {"SUB_DT_DT", "-", false, 15, 15},    {"ADD_TIME", "+", true, 12, 12},     {"SUB_TIME", "-", false, 12, 12},
        {"MUL_TIME", "*", false, 12, -1},     {"DIV_TIME", "/", false, 12, -1},
    };
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    for (const OperatorFunction& f : kFunctions)
      if (upper == f.name) return &f;
    return nullptr;
  }

  static bool CallsFunction(const ExprP& e) {
    if (!e) return false;
    if (e->kind == Expr::Call || CallsFunction(e->a) || CallsFunction(e->b)) return true;
    return std::any_of(e->args.begin(), e->args.end(), CallsFunction);
  }

  // Whether the call's inputs meet as its operator's operands do.
  bool InputsMeet(const Expr& call, const OperatorFunction& f) {
    const std::size_t n = call.args.size();
    if (n < 2 || (!f.repeats && n != 2)) return false;
    if (f.first != 0) {
      for (std::size_t i = 0; i < n; ++i) {
        const int want = i == 0 ? f.first : f.second, own = TypeOf(*call.args[i]).code;
        if (want > 0 ? own != want : !(IsWhole(own) || IsRealCode(own) || own == 0))
          return false;
      }
      return true;
    }
    // A power's base and exponent are of classes of their own.
    if (std::string(f.op) == "**") return true;
    Kind k;
    for (const ExprP& arg : call.args) k = Unified(k, TypeOf(*arg));
    if (k.none) return false;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const int a = TypeOf(*call.args[i]).code, b = TypeOf(*call.args[j]).code;
        if (i == j) continue;
        if (NoImplicitType(a, b) || (IsWhole(a) && IsWhole(b) && CommonType(a, b) == 0)) return false;
        // A number without a type meets no duration, date or BOOL among them.
        if (a == 0 && (b == 1 || (b >= 12 && b <= 15))) return false;
        // An enumeration's items meet its own alone.
        if ((IsEnumCode(a) || IsEnumCode(b)) && a != b) return false;
      }
    if (ComparisonOperator(call.text))
      for (std::size_t i = 1; i + 1 < n; ++i)
        if (CallsFunction(call.args[i])) return false;
    return true;
  }

  ExprP OperatorsIn(const ExprP& e) {
    if (!e) return e;
    ExprP a = OperatorsIn(e->a), b = OperatorsIn(e->b);
    bool changed = a != e->a || b != e->b;
    std::vector<ExprP> args;
    for (const ExprP& arg : e->args) {
      args.push_back(OperatorsIn(arg));
      changed = changed || args.back() != arg;
    }
    ExprP self = e;
    if (changed) {
      auto copy = std::make_shared<Expr>(*e);
      copy->a = a;
      copy->b = b;
      copy->args = args;
      self = copy;
    }
    const OperatorFunction* f = self->kind == Expr::Generic ? OperatorFunctionNamed(self->text) : nullptr;
    if (!f || !InputsMeet(*self, *f)) return self;
    auto operation = [&](const char* op, ExprP l, ExprP r, int type) -> ExprP {
      auto x = std::make_shared<Expr>();
      x->kind = Expr::Binary;
      x->type = type;
      x->text = op;
      x->a = std::move(l);
      x->b = std::move(r);
      return x;
    };
    const std::vector<ExprP>& in = self->args;
    ExprP top;
    if (ComparisonOperator(self->text) || std::string(f->op) == "<>") {
      top = operation(f->op, in[0], in[1], 1);
      for (std::size_t i = 2; i < in.size(); ++i) top = operation("AND", top, operation(f->op, in[i - 1], in[i], 1), 1);
    } else {
      top = in[0];
      for (std::size_t i = 1; i < in.size(); ++i) top = operation(f->op, top, in[i], self->type);
    }
    // What the call was meant for stays the operation's: an argument its
    // parameter cannot take, a literal its place cannot.
    auto marked = std::make_shared<Expr>(*top);
    marked->wrong = self->wrong;
    marked->refusal = self->refusal;
    return marked;
  }

  Block OperatorsIn(const Block& block) {
    Block out = block;
    for (Stmt& s : out) {
      for (ExprP* e : {&s.index, &s.value, &s.memberIndex, &s.selector, &s.from, &s.to, &s.by}) *e = OperatorsIn(*e);
      for (ExprP& e : s.conditions) e = OperatorsIn(e);
      for (ExprP& e : s.args) e = OperatorsIn(e);
      for (Block& inner : s.blocks) inner = OperatorsIn(inner);
    }
    return out;
  }

  // ---- constants: an operation of literals alone is one constant of its
  // exact value, wherever it stands, which its place then takes or refuses
  // as it would the one literal of that value

  struct Constant {
    enum Kind { Whole, Real, Bool, Time, Date };
    Kind kind = Whole;
    int code = 0;         // the type; 0 for numbers without one of their own
    __int128 whole = 0;   // Whole, Bool, Time and Date (microseconds)
    double real = 0;
  };
  // A whole number past every type's values stands as this bound.
  static constexpr __int128 kBeyond = static_cast<__int128>(1) << 120;
  static __int128 Held(__int128 v) { return std::clamp(v, -kBeyond, kBeyond); }
  static __int128 Times(__int128 a, __int128 b) {
    __int128 v = 0;
    if (__builtin_mul_overflow(a, b, &v)) return (a < 0) != (b < 0) ? -kBeyond : kBeyond;
    return Held(v);
  }
  static bool Within(int type, __int128 v) { return v >= MinOf(type) && v <= MaxOf(type); }
  // A typed whole number outside its type: a sum, difference, product or
  // power of its type goes on exactly, as its wrapped steps end alike.
  static bool Stray(const Constant& c) { return c.kind == Constant::Whole && c.code != 0 && !Within(c.code, c.whole); }

  // A duration's microseconds times or divided by a real, to the nearest
  // (a tie away from zero), exactly: a double is a whole number of powers of two.
  static bool ScaledTime(__int128 t, double r, bool divide, __int128& out) {
    if (!std::isfinite(r) || (divide && r == 0)) return false;
    if (r == 0) return out = 0, true;
    int e = 0;
    const double m = std::frexp(r, &e);
    auto digits = static_cast<__int128>(std::ldexp(m, 53));
    e -= 53;
    while (digits % 2 == 0) digits /= 2, ++e;
    // t * digits * 2^e, or t / (digits * 2^e) = t * 2^-e / digits.
    __int128 num = 0, den = 1;
    const int shift = divide ? -e : e;
    if (divide) {
      num = t;
      den = digits;
    } else {
      num = Times(t, digits);
    }
    if (shift > 0) {
      for (int i = 0; i < shift; ++i) num = Times(num, 2);
    } else {
      for (int i = 0; i < -shift && den < kBeyond; ++i) den = Times(den, 2);
    }
    if (num >= kBeyond || num <= -kBeyond) return out = num, true;
    if (den < 0) num = -num, den = -den;
    __int128 q = num / den;
    const __int128 r2 = (num % den) * 2;
    if (r2 >= den || r2 <= -den) q += num < 0 ? -1 : 1;
    out = q;
    return true;
  }

  // The constant `e` is (false for an expression of anything but literals,
  // or an operation no constant comes of: the program computes it where it
  // runs); each refusal found on the way goes into `ids`.
  bool ConstantOf(const Expr& e, Constant& c, std::vector<int>& ids) {
    if (e.kind == Expr::Literal) {
      // A duration's scale factor is written from its value, a plain integer.
      if (e.text.empty() && !IsEnumCode(e.type)) {
        c = {Constant::Whole, 0, static_cast<__int128>(e.value)};
        return true;
      }
      if (e.text.empty() || e.text[0] == '(' || IsEnumCode(e.type)) return false;
      const LiteralValue v = ReadLiteral(e);
      c.code = v.code;
      if (v.code == 1) c.kind = Constant::Bool;
      else if (v.code == 12) c.kind = Constant::Time;
      else if (v.code >= 13 && v.code <= 15) c.kind = Constant::Date;
      else if (v.real) c.kind = Constant::Real;
      else c.kind = Constant::Whole;
      c.whole = v.integer;
      c.real = v.number;
      return true;
    }
    if (e.kind == Expr::Generic) {
      // An operator's function of constants is its operator's chain, as the
      // compiler folds it: `MUL(a, b, c)` is `(a * b) * c`; a comparison's
      // chain means each input with the next, no chain of operators.
      const OperatorFunction* f = OperatorFunctionNamed(e.text);
      if (!f || e.args.size() < 2 || (!f->repeats && e.args.size() != 2)) return false;
      const std::string op = f->op;
      if (op == ">" || op == ">=" || op == "=" || op == "<=" || op == "<" || op == "<>") return false;
      ExprP chain = e.args[0];
      for (std::size_t i = 1; i < e.args.size(); ++i) {
        auto step = std::make_shared<Expr>();
        step->kind = Expr::Binary;
        step->type = e.type;
        step->text = op;
        step->a = chain;
        step->b = e.args[i];
        chain = step;
      }
      return ConstantOf(*chain, c, ids);
    }
    if ((e.kind != Expr::Unary && e.kind != Expr::Binary) || !e.a) return false;
    Constant a, b;
    if (!ConstantOf(*e.a, a, ids) || (e.kind == Expr::Binary && !ConstantOf(*e.b, b, ids))) return false;
    const std::string& op = e.text;
    // A whole number without a type beyond every integer type's values goes
    // on only into the arithmetic of such numbers.
    const bool arithmetic = op == "+" || op == "-" || op == "*" || op == "/" || op == "MOD" || op == "**";
    for (const Constant* x : {&a, &b}) {
      if (x == &b && e.kind == Expr::Unary) break;
      const Constant& other = x == &a ? b : a;
      if (x->kind == Constant::Whole && x->code == 0 && (x->whole < __int128{INT64_MIN} || x->whole > __int128{UINT64_MAX}) &&
          !(arithmetic && (e.kind == Expr::Unary || (other.kind == Constant::Whole && other.code == 0)))) {
        ids.push_back(38487);
        return false;
      }
    }
    const auto temporalRange = [&](Constant r) {
      if (!Within(5, r.whole)) {
        ids.push_back(38606);
        return false;
      }
      c = r;
      return true;
    };
    if (e.kind == Expr::Unary) {
      if (op == "NOT") {
        if (a.kind == Constant::Bool) return c = a, c.whole = !a.whole, true;
        if (a.kind != Constant::Whole || !IsBitType(a.code)) return false;
        c = a;
        c.whole = Exact(a.code, Wrap(a.code, ~a.whole));
        return true;
      }
      if (op != "-" && op != "+") return false;
      if (a.kind == Constant::Time) return temporalRange({Constant::Time, 12, op == "-" ? -a.whole : a.whole});
      if (a.kind == Constant::Real) return c = a, c.real = op == "-" ? -a.real : a.real, true;
      if (a.kind != Constant::Whole || IsBitType(a.code) || (a.code != 0 && !IsSignedIntType(a.code))) return false;
      c = a;
      c.whole = op == "-" ? -a.whole : a.whole;
      return true;
    }
    // Comparisons of two of a kind.
    if (IsComparison(op)) {
      int order = 0;
      if ((a.kind == Constant::Bool && b.kind == Constant::Bool) || (a.kind == Constant::Time && b.kind == Constant::Time) ||
          (a.kind == Constant::Date && b.kind == Constant::Date && a.code == b.code)) {
        order = a.whole < b.whole ? -1 : a.whole > b.whole ? 1 : 0;
      } else if (a.kind == Constant::Whole && b.kind == Constant::Whole) {
        for (const Constant* x : {&a, &b})
          if (Stray(*x)) {
            ids.push_back(38487);
            return false;
          }
        if (a.code != 0 && b.code != 0 && CommonType(a.code, b.code) == 0) return false;
        if ((a.code == 0 && b.code != 0 && !Within(b.code, a.whole)) || (b.code == 0 && a.code != 0 && !Within(a.code, b.whole)))
          return false;
        order = a.whole < b.whole ? -1 : a.whole > b.whole ? 1 : 0;
      } else {
        return false;
      }
      c = {Constant::Bool, 1, Compare(op, order) ? 1 : 0};
      return true;
    }
    if (op == "AND" || op == "&" || op == "OR" || op == "XOR") {
      if (a.kind == Constant::Bool && b.kind == Constant::Bool) {
        const bool x = a.whole != 0, y = b.whole != 0;
        c = {Constant::Bool, 1, (op == "OR" ? x || y : op == "XOR" ? x != y : x && y) ? 1 : 0};
        return true;
      }
      if (a.kind != Constant::Whole || b.kind != Constant::Whole || !(IsBitType(a.code) || IsBitType(b.code)) ||
          IsIntType(a.code) || IsIntType(b.code))
        return false;
      const int type = a.code == 0 ? b.code : b.code == 0 ? a.code : CommonType(a.code, b.code);
      if (type == 0 || !Within(type, a.whole) || !Within(type, b.whole)) return false;
      const auto x = static_cast<std::uint64_t>(a.whole), y = static_cast<std::uint64_t>(b.whole);
      c = {Constant::Whole, type, static_cast<__int128>(op == "OR" ? x | y : op == "XOR" ? x ^ y : x & y)};
      return true;
    }
    // Durations and dates.
    if (a.kind == Constant::Time || a.kind == Constant::Date || b.kind == Constant::Time || b.kind == Constant::Date) {
      if (op == "+" || op == "-") {
        const bool minus = op == "-";
        if (a.kind == Constant::Time && b.kind == Constant::Time)
          return temporalRange({Constant::Time, 12, minus ? a.whole - b.whole : a.whole + b.whole});
        if (a.kind == Constant::Date && b.kind == Constant::Time && a.code != 13) {
          Constant r{Constant::Date, a.code, minus ? a.whole - b.whole : a.whole + b.whole};
          if (!temporalRange(r)) return false;
          if (a.code == 14) c.whole = ((c.whole % kDayUs) + kDayUs) % kDayUs;
          return true;
        }
        if (minus && a.kind == Constant::Date && b.kind == Constant::Date && a.code == b.code)
          return temporalRange({Constant::Time, 12, a.whole - b.whole});
        return false;
      }
      const bool divide = op == "/";
      if (!divide && op != "*") return false;
      const Constant* factor = a.kind == Constant::Time ? &b : divide ? nullptr : &a;
      const Constant& time = factor == &b ? a : b;
      if (!factor || time.kind != Constant::Time || (factor->kind != Constant::Whole && factor->kind != Constant::Real) ||
          IsBitType(factor->code))
        return false;
      if (factor->kind == Constant::Whole) {
        if (divide && factor->whole == 0) {
          ids.push_back(38697);
          return false;
        }
        return temporalRange({Constant::Time, 12, divide ? time.whole / factor->whole : Times(time.whole, factor->whole)});
      }
      if (divide && factor->real == 0) {
        ids.push_back(38697);
        return false;
      }
      __int128 scaled = 0;
      if (!ScaledTime(time.whole, factor->real, divide, scaled)) return false;
      return temporalRange({Constant::Time, 12, scaled});
    }
    if (a.kind == Constant::Bool || b.kind == Constant::Bool) return false;
    // Bit strings are the unsigned integers of their widths beside one
    // another or an untyped number; as a power, beside a real or an integer
    // type they are computed where they run.
    if ((IsBitType(a.code) || IsBitType(b.code)) && (op == "**" || a.kind != Constant::Whole || b.kind != Constant::Whole ||
                                                     IsIntType(a.code) || IsIntType(b.code)))
      return false;
    if (op == "**") {
      if (b.kind != Constant::Whole) return false;
      if (a.kind == Constant::Real) {
        if (a.real == 0 && b.whole < 0) {
          ids.push_back(38697);
          return false;
        }
        c = a;
        c.real = static_cast<double>(WholePower(a.real, b.whole));
        return true;
      }
      if (Stray(b)) {
        ids.push_back(38487);
        return false;
      }
      if (b.whole < 0) return false;
      __int128 power = 1;
      for (__int128 n = 0; n < b.whole && power != 0; ++n) {
        power = Times(power, a.whole);
        if (power == kBeyond || power == -kBeyond || a.whole == 1) break;
        if (a.whole == -1) {
          power = (b.whole % 2) ? -1 : 1;
          break;
        }
      }
      c = {Constant::Whole, a.code, power};
      return true;
    }
    if (a.kind == Constant::Real || b.kind == Constant::Real) {
      if (op == "MOD") return false;
      const double y = b.kind == Constant::Real ? b.real : static_cast<double>(b.whole);
      if (op == "/" && y == 0) {
        ids.push_back(38697);
        return false;
      }
      const double x = a.kind == Constant::Real ? a.real : static_cast<double>(a.whole);
      c = {Constant::Real, a.kind == Constant::Real ? a.code : b.code, 0, op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y};
      return true;
    }
    // Whole numbers: of one type, of the typed one's (an untyped one a value of it), or of both's common one.
    int type = a.code == 0 ? b.code : b.code == 0 ? a.code : CommonType(a.code, b.code);
    if (a.code != 0 && b.code != 0 && type == 0) return false;
    if ((a.code == 0 && b.code != 0 && !Within(b.code, a.whole)) || (b.code == 0 && a.code != 0 && !Within(a.code, b.whole)))
      return false;
    const bool ring = op == "+" || op == "-" || op == "*";
    for (const Constant* x : {&a, &b})
      if (Stray(*x) && !(ring && x->code == type)) {
        ids.push_back(38487);
        return false;
      }
    __int128 v = 0;
    if (op == "+") v = Held(a.whole + b.whole);
    else if (op == "-") v = Held(a.whole - b.whole);
    else if (op == "*") v = Times(a.whole, b.whole);
    else if (op == "/" || op == "MOD") {
      if (b.whole == 0) {
        ids.push_back(38697);
        return false;
      }
      if (a.whole == kBeyond || a.whole == -kBeyond) return false;
      v = op == "/" ? a.whole / b.whole : a.whole % b.whole;
      if (type != 0 && !Within(type, v)) {
        ids.push_back(38487);
        return false;
      }
    } else {
      return false;
    }
    c = {Constant::Whole, type, v};
    return true;
  }

  // The refusals of the constants of `e` (`judged`: the type a constant is
  // computed in where its place gives another than the generator meant: a
  // literal call's, widened beside a typed operand), judged where each
  // stands: a whole number its type or place has no such value of.
  void ConstantRefusals(const ExprP& e, std::vector<int>& ids, int judged = 0) {
    if (!e) return;
    const int type = judged ? judged : e->type;
    if (e->kind == Expr::Unary || e->kind == Expr::Binary) {
      Constant c;
      const std::size_t before = ids.size();
      if (ConstantOf(*e, c, ids)) {
        if (c.kind == Constant::Whole) {
          const bool outside = c.code != 0 ? !Within(c.code, c.whole)
                               : IsRealCode(type) || type == 12 || type == 0
                                   ? c.whole < __int128{INT64_MIN} || c.whole > __int128{UINT64_MAX}
                                   : (IsIntType(type) || IsBitType(type)) && !Within(type, c.whole);
          if (outside) ids.push_back(38487);
        }
        return;
      }
      // A refused step's operands are judged where they stand all the same.
      (void)before;
    }
    const Expr* call = nullptr;
    int widened = 0;
    if (e->kind == Expr::Binary && e->a && e->b) {
      const Kind plain = Unified(TypeOf(*e->a), TypeOf(*e->b));
      if (const Kind k = BesideLiteralCall(*e->a, *e->b, plain); k.code != plain.code) {
        widened = k.code;
        call = TypeOf(*e->a).code == 0 ? e->a.get() : e->b.get();
      }
    }
    for (const ExprP& side : {e->a, e->b}) {
      if (!side || side.get() != call) {
        ConstantRefusals(side, ids);
        continue;
      }
      for (std::size_t i = 0; i < side->args.size(); ++i)
        ConstantRefusals(side->args[i], ids, i < FirstValueArgument(*side) ? 0 : widened);
    }
    for (const ExprP& arg : e->args) ConstantRefusals(arg, ids);
  }

  // A constant where a place takes it: a real one in a whole number's
  // place is the integer it rounds to (a tie away from zero), which the
  // place must hold, as it holds a single literal; a store into a subrange
  // within its bounds (43562). The place of an operand is its operation's.
  void PlacedRefusals(const ExprP& e, int place, std::vector<int>& ids, const Var* leaf = nullptr) {
    if (!e) return;
    if (e->kind == Expr::Unary || e->kind == Expr::Binary) {
      Constant c;
      std::vector<int> unsaid;
      if (ConstantOf(*e, c, unsaid)) {
        if ((c.kind != Constant::Whole && c.kind != Constant::Real) || !IsWhole(place)) return;
        __int128 value = c.whole;
        if (c.kind == Constant::Real) {
          const double r = std::round(c.real);
          if (!(r >= static_cast<double>(MinOf(place)) && r <= static_cast<double>(MaxOf(place)))) {
            ids.push_back(38487);
            return;
          }
          value = static_cast<__int128>(r);
        }
        if (leaf && leaf->userType >= 0) {
          const UserType& t = p_.userTypes[static_cast<std::size_t>(leaf->userType)];
          if (t.bounded && (value < t.low || value > t.high)) ids.push_back(43562);
        }
        return;
      }
    }
    switch (e->kind) {
      case Expr::Unary:
        PlacedRefusals(e->a, ComputedType(*e, place), ids);
        return;
      case Expr::Binary: {
        // No place of their own for the operands: the calls within still
        // judge their inputs by their parameters.
        if (DurationScale(*e) || TemporalResult(*e) || e->text == "**") {
          PlacedRefusals(e->a, 0, ids);
          PlacedRefusals(e->b, 0, ids);
          return;
        }
        const int type = IsComparison(e->text) ? ComparedType(*e->a, *e->b) : ComputedType(*e, place);
        PlacedRefusals(e->a, type, ids);
        PlacedRefusals(e->b, type, ids);
        return;
      }
      case Expr::Generic: {
        if (TemporalFunction(e->text) || e->text == "EXPT" || ComparisonOperator(e->text)) return;
        const int type = ComputedType(*e, place);
        for (std::size_t i = FirstValueArgument(*e); i < e->args.size(); ++i) PlacedRefusals(e->args[i], type, ids);
        return;
      }
      case Expr::Call: {
        const Function& f = p_.functions[static_cast<std::size_t>(e->var)];
        for (std::size_t i = 0; i < e->args.size() && i + 1 < f.vars.size(); ++i)
          if (!f.vars[i + 1].inOut && !f.vars[i + 1].isArray && f.vars[i + 1].structure < 0)
            PlacedRefusals(e->args[i], f.vars[i + 1].type, ids, &f.vars[i + 1]);
        return;
      }
      default:
        return;
    }
  }

  void PlacedRefusals(const Block& block, std::vector<int>& ids) {
    for (const Stmt& s : block) {
      for (const Block& inner : s.blocks) PlacedRefusals(inner, ids);
      if (s.kind == Stmt::Assign && s.value) {
        const Var& target = VarAt(s.var);
        if (target.structure >= 0 && s.member < 0) continue;
        const Var& leaf = s.member >= 0 ? p_.structs[static_cast<std::size_t>(target.structure)].members[static_cast<std::size_t>(s.member)] : target;
        PlacedRefusals(s.value, leaf.type, ids, &leaf);
      } else if (s.kind == Stmt::For) {
        for (const ExprP& bound : {s.from, s.to, s.by}) PlacedRefusals(bound, VarAt(s.var).type, ids);
      } else if (s.kind == Stmt::Call) {
        const Function& f = p_.functions[static_cast<std::size_t>(VarAt(s.var).block)];
        for (std::size_t i = 0; i < s.args.size() && i < f.vars.size(); ++i)
          if (!f.vars[i].inOut && !f.vars[i].isArray && f.vars[i].structure < 0) PlacedRefusals(s.args[i], f.vars[i].type, ids, &f.vars[i]);
      }
      for (const ExprP& c : s.conditions) PlacedRefusals(c, 1, ids);
    }
  }

  // The constant an operation of literals alone is, computed exactly; null
  // for any other expression.
  const Constant* ConstantOfOperation(const Expr& e) {
    if (e.kind != Expr::Unary && e.kind != Expr::Binary) return nullptr;
    auto known = constants_.find(&e);
    if (known == constants_.end()) {
      Constant c;
      std::vector<int> unsaid;
      const bool constant = ConstantOf(e, c, unsaid);
      known = constants_.emplace(&e, std::pair{constant, c}).first;
    }
    return known->second.first ? &known->second.second : nullptr;
  }

  // The whole value of an operation of literals alone, computed exactly.
  bool WholeConstant(const Expr& e, __int128& value) {
    const Constant* c = ConstantOfOperation(e);
    if (!c || c->kind != Constant::Whole) return false;
    value = c->whole;
    return true;
  }

  // The duration an operation of literals alone is (a duration scaled by a
  // real too, exactly, not in a double's steps).
  bool DurationConstant(const Expr& e, __int128& value) {
    const Constant* c = ConstantOfOperation(e);
    if (!c || c->kind != Constant::Time) return false;
    value = c->whole;
    return true;
  }

  // ---- the static look for operands no type or function takes together

  static void Add(std::vector<int>& ids, int id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }

  static bool OperatorFunctionRefuses(const std::string& name, int code) {
    if (code == 0 || IsEnumCode(code)) return false;
    const bool number = IsWhole(code) || IsRealCode(code);
    if (name == "AND" || name == "OR" || name == "XOR") return !(code == 1 || IsBitType(code));
    if (name == "ADD" || name == "SUB") return !(number || code == 12);
    if (name == "MUL" || name == "DIV" || name == "MOD") return !number;
    return false;
  }

  // A store refused for the type of its value alone (38433 among the ids
  // otherwise only comes along with another refusal).
  static constexpr int kStoreRefused = -38433;

  // Two typed values of which IEC widens neither to the other's kind.
  static bool NoImplicitType(int a, int b) {
    if (a == 0 || b == 0 || a == b || IsEnumCode(a) || IsEnumCode(b)) return false;
    const bool numberA = IsWhole(a) || IsRealCode(a), numberB = IsWhole(b) || IsRealCode(b);
    return a == 1 || b == 1 || !numberA || !numberB;
  }

  // Two integer types no type holds both of (38543), and a sum or
  // difference of a date's kind no function defines (38473), in `e`.
  void JudgeTypes(const ExprP& e, std::vector<int>& ids) {
    if (!e) return;
    JudgeTypes(e->a, ids);
    JudgeTypes(e->b, ids);
    for (const ExprP& arg : e->args) JudgeTypes(arg, ids);
    if (e->kind == Expr::Unary && e->text == "-" && e->a->kind != Expr::Literal) {
      const int code = TypeOf(*e->a).code;
      if (code != 0 && (IsWhole(code) || IsRealCode(code)) && NegatedType(code) == 0) Add(ids, 38494);
      // A BOOL has no opposite.
      if (code == 1) Add(ids, 38494);
    }
    // NOT takes a BOOL or a bit string alone, and says so.
    if (e->kind == Expr::Unary && e->text == "NOT") {
      const int code = TypeOf(*e->a).code;
      if (code != 0 && code != 1 && !IsBitType(code) && !IsEnumCode(code)) {
        Add(ids, 38494);
        Add(ids, 42001);
      }
    }
    if (e->kind == Expr::Binary && !DurationScale(*e)) {
      const int temporal = TemporalResult(*e);
      if (temporal < 0) {
        Add(ids, 38473);
        Add(ids, 38433);
      }
      // A date, a time of day or a date and time is only added to or taken
      // from; a duration has no remainder or power.
      const int left = TypeOf(*e->a).code, right = TypeOf(*e->b).code;
      const bool dated = (left >= 13 && left <= 15) || (right >= 13 && right <= 15);
      const bool timed = left == 12 || right == 12;
      if ((dated && e->text != "+" && e->text != "-" && !IsComparison(e->text)) ||
          (timed && (e->text == "MOD" || e->text == "**"))) {
        Add(ids, 38473);
        Add(ids, 38494);
      }
      // A logical operator says the class it takes (ANY_BIT) of a duration
      // or date beside it.
      if ((dated || timed) && (e->text == "AND" || e->text == "OR" || e->text == "XOR" || e->text == "&"))
        Add(ids, 42001);
      // A BOOL is no number: no arithmetic takes it.
      if (!IsComparison(e->text) && e->text != "AND" && e->text != "OR" && e->text != "XOR" && e->text != "&" &&
          (TypeOf(*e->a).code == 1 || TypeOf(*e->b).code == 1)) {
        Add(ids, 38473);
        Add(ids, 38494);
      }
      // Nor does a comparison take a number beside a duration or a date
      // (a generic call of a duration's input is the duration's).
      const bool numberLeft = IsWhole(left) || IsRealCode(left), numberRight = IsWhole(right) || IsRealCode(right);
      const bool timedLeft = left >= 12 && left <= 15, timedRight = right >= 12 && right <= 15;
      if (IsComparison(e->text) && ((timedLeft && numberRight) || (numberLeft && timedRight))) Add(ids, 38473);
      // Nor does a comparison or a logical operator take a BOOL beside
      // another type, however either is written (a call's, a comparison's).
      if ((left == 1) != (right == 1) && left != 0 && right != 0 && !IsEnumCode(left) && !IsEnumCode(right))
        Add(ids, 38473);
      // A power's exponent meets no type of its base's.
      const Kind k = e->text == "**" ? PowerKind(TypeOf(*e->a), TypeOf(*e->b)) : Unified(TypeOf(*e->a), TypeOf(*e->b));
      if (temporal == 0 && k.none) Add(ids, 38543);
    } else if (e->kind == Expr::Generic && e->text == "EXPT") {
      if (PowerKind(TypeOf(*e->args[0]), TypeOf(*e->args[1])).none) Add(ids, 38543);
    } else if (e->kind == Expr::Generic && !TemporalFunction(e->text)) {
      Kind k;
      const std::size_t first = ComparisonOperator(e->text) ? 0 : FirstValueArgument(*e);
      for (std::size_t i = first; i < e->args.size(); ++i) k = Unified(k, TypeOf(*e->args[i]));
      // Said of the input, as any other pair no type holds.
      if (k.none) Add(ids, 41000);
      // Inputs of types no implicit conversion joins (a BOOL beside a
      // number, a duration beside a date or a number): refused, by the
      // class its parameter or its operator takes (38412), by the number
      // met with microseconds (42010) or by the pair itself (41000).
      // A literal number beside a duration or date is one too (42010, or
      // said of the number written without a type, 42011, or of those
      // beside the duration, 42012), and beside a BOOL a value of it, 0 or
      // 1, or refused (38471).
      for (std::size_t i = first; i < e->args.size(); ++i)
        for (std::size_t j = first; j < e->args.size(); ++j) {
          const Expr& literal = *e->args[j];
          const int typed = TypeOf(*e->args[i]).code;
          // Literals alone, or an expression of them.
          if (i == j || TypeOf(literal).code != 0) continue;
          const LiteralValue v = literal.kind == Expr::Literal ? ReadLiteral(literal) : LiteralValue{0, true, 0, 0};
          // The literal then gives the call no other type: the call is the
          // BOOL's, the duration's or the date's, which its place may refuse
          // (38433, 38430 for an argument) on its own, as may the operator
          // it is an operand of (38473). The refusal names the literal as
          // written, alone (42011) or with the call's others (42012).
          if (typed >= 12 && typed <= 15) {
            Add(ids, 42010);
            Add(ids, 42011);
            Add(ids, 42012);
            Add(ids, 38473);
            Add(ids, kStoreRefused);
            Add(ids, 38430);
          }
          if (typed == 1) {
            if (v.real || (v.integer != 0 && v.integer != 1)) Add(ids, 38471);
            // An operation of literals takes the BOOL, which its operator
            // refuses, or is folded and judged as a BOOL's constant.
            if (literal.kind != Expr::Literal) {
              Add(ids, 38494);
              Add(ids, 38487);
            }
            Add(ids, kStoreRefused);
            Add(ids, 38430);
          }
        }
      for (std::size_t i = first; i < e->args.size(); ++i)
        for (std::size_t j = first; j < i; ++j)
          if (NoImplicitType(TypeOf(*e->args[i]).code, TypeOf(*e->args[j]).code)) {
            Add(ids, 41000);
            Add(ids, 42010);
            Add(ids, 38412);
            // The call's value then has no type its place takes either.
            Add(ids, 38433);
          }
      // The operators' functions take what IEC's operators take: numbers
      // (and bit strings) for arithmetic, durations for ADD and SUB too; BOOL
      // and bit strings for the logical ones.
      for (std::size_t i = first; i < e->args.size(); ++i)
        if (OperatorFunctionRefuses(e->text, TypeOf(*e->args[i]).code)) {
          Add(ids, 38412);
          Add(ids, 38433);
          // Judged as its operator is.
          Add(ids, 38494);
        }
      // Every two whole inputs must share a type, whatever real stands
      // beside them: GT(ul, r, d) meets ULINT with DINT.
      for (std::size_t i = first; i < e->args.size(); ++i)
        for (std::size_t j = first; j < i; ++j) {
          const int a = TypeOf(*e->args[i]).code, b = TypeOf(*e->args[j]).code;
          if (IsWhole(a) && IsWhole(b) && CommonType(a, b) == 0) Add(ids, 41000);
        }
    }
  }

  // A FOR loop's start, end or step of a type of its own that does not
  // widen to its control variable's.
  void JudgeLoops(const Block& block, std::vector<int>& ids) {
    for (const Stmt& s : block) {
      if (s.kind == Stmt::For)
        for (const ExprP& bound : {s.from, s.to, s.by}) {
          const int code = bound ? TypeOf(*bound).code : 0;
          if (code != 0 && !WidensTo(code, VarAt(s.var).type)) Add(ids, 38546);
        }
      for (const Block& inner : s.blocks) JudgeLoops(inner, ids);
    }
  }

  // The functions are compiled with the program: their bodies refuse it too.
  std::vector<int> TypeRefusals() {
    std::vector<int> ids;
    auto judge = [&](const Block& body) {
      AnyExpression(body, [&](const ExprP& e) {
        JudgeTypes(e, ids);
        return false;
      });
      JudgeLoops(body, ids);
    };
    judge(p_.body);
    const std::vector<bool> compiled = CompiledFunctions(p_);
    for (std::size_t n = 0; n < p_.functions.size(); ++n) {
      if (!compiled[n]) continue;
      vars_ = &p_.functions[n].vars;
      judge(p_.functions[n].body);
    }
    vars_ = &p_.vars;
    return ids;
  }

  static bool WrongArgument(const Block& block) {
    return AnyExpression(block, [](const ExprP& e) { return WrongArgument(e); });
  }

  [[noreturn]] static void Undefined(const std::string& why) { throw NoAnswer{Reference::Undefined, why}; }

  // A value as an input of `type` takes it.
  static Bits Converted(int type, const Value& v) {
    if (v.type == type) return v.bits;
    if (IsRealCode(v.type)) {
      const double x = v.type == 10 ? static_cast<double>(F(v.bits)) : D(v.bits);
      if (IsRealCode(type)) return type == 10 ? OfFloat(static_cast<float>(x)) : OfDouble(x);
      if (std::isnan(x)) return 0;
      const double low = static_cast<double>(MinOf(type)), high = static_cast<double>(MaxOf(type));
      if (x <= low) return Wrap(type, MinOf(type));
      if (x >= high) return Wrap(type, MaxOf(type));
      const double r = std::round(x);
      if (r <= low) return Wrap(type, MinOf(type));
      if (r >= high) return Wrap(type, MaxOf(type));
      return Wrap(type, static_cast<__int128>(r));
    }
    const __int128 exact = Exact(v.type, v.bits);
    if (type == 10) return OfFloat(exact < 0 ? static_cast<float>(static_cast<std::int64_t>(exact))
                                             : static_cast<float>(static_cast<std::uint64_t>(exact)));
    if (type == 11) return OfDouble(exact < 0 ? static_cast<double>(static_cast<std::int64_t>(exact))
                                              : static_cast<double>(static_cast<std::uint64_t>(exact)));
    return Wrap(type, exact);
  }

  // The value a store into `target` keeps: a subrange's (or a direct type's
  // over one) is the value taken whole, not first cut to the base type,
  // and kept within the bounds.
  Value Stored(const Var& target, const Expr& e, int type) {
    if (target.userType < 0 || !p_.userTypes[static_cast<std::size_t>(target.userType)].bounded) return EvaluateAs(e, type);
    const UserType& t = p_.userTypes[static_cast<std::size_t>(target.userType)];
    __int128 whole = 0;
    const bool exact = ExactlyStored(e, whole);
    if (!exact) {
      const Value v = Evaluate(e, type);
      whole = IsRealCode(v.type) ? Exact(type, Converted(type, v)) : Exact(v.type, v.bits);
    }
    if (!exact && whole > INT64_MAX && IsSignedIntType(type))
      Undefined("an unsigned value beyond LINT stored into a signed subrange");
    return {type, Wrap(type, std::clamp(whole, t.low, t.high)), false};
  }

  // A sum, difference or product of integers, which the setter takes as
  // computed from its operands on (each of its sums, differences and
  // products too): its exact value, as held below.
  bool ExactlyStored(const Expr& e, __int128& exact) {
    if (e.kind != Expr::Binary || (e.text != "+" && e.text != "-" && e.text != "*")) return false;
    const int type = TypeOf(e).code;
    if (type < 2 || type > 9) return false;
    __int128 a = 0, b = 0;
    if (!ExactlyStored(*e.a, a)) {
      const Value v = EvaluateAs(*e.a, type);
      a = Exact(v.type, v.bits);
    }
    if (!ExactlyStored(*e.b, b)) {
      const Value v = EvaluateAs(*e.b, type);
      b = Exact(v.type, v.bits);
    }
    // Up to 32 bits each step is held to LINT's range, as the setter's LINT
    // computation holds it; a LINT's or a ULINT's is carried whole (128
    // bits), held to +-2^120 past that, as the library's __orv_wide is.
    constexpr __int128 kWideLimit = static_cast<__int128>(1) << 120;
    __int128 whole = 0;
    if (e.text == "*" && __builtin_mul_overflow(a, b, &whole))
      whole = (a < 0) != (b < 0) ? -kWideLimit : kWideLimit;
    else if (e.text != "*")
      whole = e.text == "+" ? a + b : a - b;
    exact = type == 5 || type == 9 ? std::clamp<__int128>(whole, -kWideLimit, kWideLimit)
                                   : std::clamp<__int128>(whole, INT64_MIN, INT64_MAX);
    return true;
  }

  // The value an elementary in-out's argument names.
  Bits& PlaceOf(const Expr& e) {
    if (e.kind == Expr::Element) return Slot(e.var, e.a, -1, e.b);
    if (e.kind == Expr::Member) return Slot(e.var, e.a, e.member, e.b);
    return (*memory_)[static_cast<std::size_t>(e.var)][0];
  }

  void Count() {
    if (++steps_ > 200000) throw NoAnswer{Reference::TooLong, "more than 200,000 steps"};
  }

  // An integer operand's value, as a comparison, a division, MOD, CASE, a
  // subscript or a FOR loop reads it.
  __int128 Exactly(const Value& v) {
    readsWrapped_ = readsWrapped_ || v.wrapped;
    return Exact(v.type, v.bits);
  }

  // An integer result, wrapped to its type.
  static Value Integer(int type, __int128 exact) {
    return {type, Wrap(type, exact), exact < MinOf(type) || exact > MaxOf(type)};
  }

  // An operation's integer result; `exact`: one of two integer types (or
  // beside one), whose value must lie within the type both widen to. Its
  // value then does not hang on which type a compiler computes it in, as
  // long as that type holds it: a program that leaves the type is set
  // aside rather than wrapped by this interpreter's own reading of IEC's
  // types. Operations of one type wrap to it, which no reading disputes.
  // Both operands lie within 64 bits: a sum, difference or quotient lies
  // within 65 and a product of signed values within 127; a product of two
  // unsigned 64-bit values past 127 bits reads as negative, outside too.
  static Value Result(int type, __int128 exact, bool mixed) {
    if (mixed && (exact < MinOf(type) || exact > MaxOf(type)))
      throw NoAnswer{Reference::Undefined, "an operation of two integer types leaves the type both widen to"};
    return Integer(type, exact);
  }

  // The offset of an index from its range's start; outside the range the
  // cycle stops.
  std::size_t Offset(const ExprP& index, std::int64_t low, std::int64_t high) {
    // A literal subscript is a DINT; any other keeps its own type's value.
    const __int128 i = Exactly(Evaluate(*index, 4));
    if (i < low || i > high) throw Fault{place_};
    return static_cast<std::size_t>(i - low);
  }

  // Where a variable's, element's or member's value is kept.
  Bits& Slot(int var, const ExprP& index, int member, const ExprP& memberIndex) {
    const Var& v = VarAt(var);
    std::size_t at = v.isArray ? Offset(index, v.low, v.high) : 0;
    if (member < 0 && v.HasRows()) at = at * v.Rows() + Offset(memberIndex, v.rowLow, v.rowHigh);
    if (member >= 0) {
      const StructType& st = p_.structs[static_cast<std::size_t>(v.structure)];
      at *= st.Width();
      for (int m = 0; m < member; ++m) at += st.members[static_cast<std::size_t>(m)].Count();
      const Var& mv = st.members[static_cast<std::size_t>(member)];
      if (mv.isArray) at += Offset(memberIndex, mv.low, mv.high);
    }
    return (*memory_)[static_cast<std::size_t>(var)][at];
  }

  // Where a block variable's first value lies in its instance's values: the
  // instance holds every variable of the block but the in-outs, in order.
  std::size_t InstanceOffset(int instance, int member) const {
    const Function& f = p_.functions[static_cast<std::size_t>(VarAt(instance).block)];
    std::size_t at = 0;
    for (int k = 0; k < member; ++k)
      if (!f.vars[static_cast<std::size_t>(k)].inOut) at += p_.Values(f.vars[static_cast<std::size_t>(k)]);
    return at;
  }

  // A block call: its inputs take the arguments' values, its in-outs are the
  // arguments' variables, and what its body leaves stays with the instance.
  void BlockCall(const Stmt& s) {
    const Function& f = p_.functions[static_cast<std::size_t>(VarAt(s.var).block)];
    std::vector<Bits>& instance = (*memory_)[static_cast<std::size_t>(s.var)];
    // The inputs are stored and the in-outs' places taken in their order,
    // each as it is found: a fault in a later one leaves the earlier inputs
    // stored.
    std::vector<Bits*> places(s.args.size(), nullptr);
    for (std::size_t i = 0; i < s.args.size(); ++i) {
      const Var& param = f.vars[i];
      const bool whole = param.isArray || param.structure >= 0;
      if (param.inOut) {
        if (!whole) places[i] = &PlaceOf(*s.args[i]);
        continue;
      }
      const std::size_t to = InstanceOffset(s.var, static_cast<int>(i));
      if (whole) {
        const std::vector<Bits>& from = (*memory_)[static_cast<std::size_t>(s.args[i]->var)];
        std::copy(from.begin(), from.end(), instance.begin() + static_cast<std::ptrdiff_t>(to));
      } else {
        instance[to] = Stored(param, *s.args[i], param.type).bits;
      }
    }
    std::vector<std::vector<Bits>> frame;
    std::size_t at = 0;
    for (const Var& v : f.vars) {
      if (v.inOut) {
        frame.emplace_back();
        continue;
      }
      // A temporary starts again at every call, and is none of the instance's.
      if (v.temp) {
        frame.push_back(v.initial);
        continue;
      }
      const std::size_t n = p_.Values(v);
      frame.emplace_back(instance.begin() + static_cast<std::ptrdiff_t>(at), instance.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
    for (std::size_t i = 0; i < s.args.size(); ++i)
      if (f.vars[i].inOut) frame[i] = places[i] ? std::vector<Bits>{*places[i]} : (*memory_)[static_cast<std::size_t>(s.args[i]->var)];
    RunCalled(frame, f.vars, f.body);
    at = 0;
    for (std::size_t k = 0; k < f.vars.size(); ++k) {
      if (f.vars[k].inOut) {
        if (places[k]) *places[k] = frame[k][0];
        else (*memory_)[static_cast<std::size_t>(s.args[k]->var)] = frame[k];
        continue;
      }
      if (f.vars[k].temp) continue;
      std::copy(frame[k].begin(), frame[k].end(), instance.begin() + static_cast<std::ptrdiff_t>(at));
      at += frame[k].size();
    }
  }

  // A called body runs on its own frame and variables; the caller's come back
  // after it, and so do its place and loop depth.
  void RunCalled(std::vector<std::vector<Bits>>& frame, const std::vector<Var>& vars, const Block& body) {
    std::vector<std::vector<Bits>>* savedMemory = memory_;
    const std::vector<Var>* savedVars = vars_;
    const int savedPlace = place_;
    const int savedLoops = loops_;
    memory_ = &frame;
    vars_ = &vars;
    loops_ = 0;
    const Flow flow = Statements(body);
    memory_ = savedMemory;
    vars_ = savedVars;
    place_ = savedPlace;
    loops_ = savedLoops;
    if (flow != Flow::Normal) Undefined("EXIT or CONTINUE outside a loop");
  }

  // A call: its inputs take the arguments' values (stored, so wrapped to
  // their types), its result and locals start from their declared values.
  Value Call(const Expr& e) {
    const Function& f = p_.functions[static_cast<std::size_t>(e.var)];
    std::vector<std::vector<Bits>> frame;
    for (const Var& v : f.vars) frame.push_back(v.initial);
    // An array or structure parameter takes its variable's every value.
    auto whole = [&](std::size_t i) {
      const Var& param = f.vars[i + 1];
      return param.isArray || param.structure >= 0;
    };
    std::vector<Bits*> places(e.args.size(), nullptr);
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      if (whole(i)) {
        frame[i + 1] = (*memory_)[static_cast<std::size_t>(e.args[i]->var)];
      } else if (f.vars[i + 1].inOut) {
        places[i] = &PlaceOf(*e.args[i]);
        frame[i + 1][0] = *places[i];
      } else {
        frame[i + 1][0] = Stored(f.vars[i + 1], *e.args[i], f.vars[i + 1].type).bits;
      }
    }
    RunCalled(frame, f.vars, f.body);
    // An in-out is the caller's variable: what the body stored stays.
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      if (!f.vars[i + 1].inOut) continue;
      if (places[i]) *places[i] = frame[i + 1][0];
      else (*memory_)[static_cast<std::size_t>(e.args[i]->var)] = frame[i + 1];
    }
    return {f.result, frame[0][0], false};
  }

  // ---- types, as IEC 61131-3 gives them from the operands
  //
  // A literal without a type of its own (5, 16#FF, 2.5) takes its place's
  // type: the other operand's, the target's, the parameter's. A real literal
  // is no value of an integer: beside one it makes the operation a real's,
  // LREAL (the widest real; IEC converts the integer implicitly). Literals
  // alone are computed in their place's type, a real among them in LREAL,
  // which an integer place then takes as REAL_TO_<type> converts it. An
  // operation of typed operands has their type; a comparison compares in
  // the type its operands agree on. A duration times or divided by a number
  // is a duration (MUL_TIME, DIV_TIME).

  // An operand's type: its IEC code, 0 for literals alone (`real`: a real
  // among them). `mixed`: an operation in it met two integer types (or
  // bit-string widths), so that its type is the one both widen to; `none`:
  // one met two no type holds.
  struct Kind {
    int code = 0;
    bool real = false;
    bool mixed = false;
    bool none = false;
  };

  // A literal as its text writes it: its type (0 untyped), whether it is a
  // real, and its value (an integer's exactly, a real's as a double).
  struct LiteralValue {
    int code = 0;
    bool real = false;
    __int128 integer = 0;
    double number = 0;
  };

  static int TypeCodeNamed(const std::string& name) {
    for (int code = 1; code <= 20; ++code)
      if (name == TypeName(code)) return code;
    return 0;
  }

  static __int128 ReadInteger(std::string text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
      negative = text[0] == '-';
      text.erase(0, 1);
    }
    int base = 10;
    if (const std::size_t hash = text.find('#'); hash != std::string::npos) {
      base = std::stoi(text.substr(0, hash));
      text = text.substr(hash + 1);
    }
    __int128 v = 0;
    for (const char c : text) {
      if (c == '_') continue;
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - 'a' + 10;
      v = v * base + digit;
    }
    return negative ? -v : v;
  }

  // Microseconds of a duration's text after its prefix (1d2h3m4s5ms6us, -3h).
  static __int128 ReadDuration(const std::string& text) {
    if (!text.empty() && text[0] == '-') return -ReadDuration(text.substr(1));
    static const std::pair<const char*, std::int64_t> units[] = {
        {"ms", 1000LL}, {"us", 1LL}, {"d", 86400000000LL}, {"h", 3600000000LL}, {"m", 60000000LL}, {"s", 1000000LL}};
    __int128 us = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = at;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      const __int128 count = ReadInteger(text.substr(at, end - at));
      for (const auto& [unit, size] : units) {
        const std::size_t n = std::strlen(unit);
        if (text.compare(end, n, unit) == 0) {
          us += count * size;
          end += n;
          break;
        }
      }
      at = end;
    }
    return us;
  }

  // A date's text (2024-02-29) as days since 2000-01-01, counted through
  // the calendar; `at` moves past it.
  static std::int64_t ReadDate(const std::string& text, std::size_t& at) {
    auto number = [&](std::size_t digits) {
      const int v = std::stoi(text.substr(at, digits));
      at += digits + 1;  // and the separator after it
      return v;
    };
    const int year = number(4), month = number(2), day = number(2);
    return DaysFromEpoch(year, month, day);
  }

  // A time of day's text (23:59:59, 12:00:00.5) as microseconds since midnight.
  static std::int64_t ReadClock(const std::string& text, std::size_t at) {
    const std::int64_t h = std::stoi(text.substr(at, 2)), m = std::stoi(text.substr(at + 3, 2)),
                       sec = std::stoi(text.substr(at + 6, 2));
    std::int64_t us = ((h * 60 + m) * 60 + sec) * 1000000;
    if (at + 8 < text.size() && text[at + 8] == '.') {
      std::int64_t scale = 100000;
      for (std::size_t i = at + 9; i < text.size() && scale > 0; ++i, scale /= 10) us += (text[i] - '0') * scale;
    }
    return us;
  }

  LiteralValue ReadLiteral(const Expr& e) const {
    LiteralValue v;
    const std::string& text = e.text;
    // Enumerated items and a duration's plain factor are written from the value.
    if (text.empty()) {
      v.code = IsEnumCode(e.type) ? e.type : 0;
      v.integer = static_cast<__int128>(static_cast<std::int64_t>(e.value));
      return v;
    }
    // A comparison of two texts is a BOOL the generator worked out by IEC's order.
    if (text[0] == '(') {
      v.code = 1;
      v.integer = static_cast<__int128>(e.value & 1);
      return v;
    }
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "TRUE" || upper == "FALSE") {
      v.code = 1;
      v.integer = upper == "TRUE";
      return v;
    }
    std::string body = upper;
    if (const std::size_t hash = upper.find('#'); hash != std::string::npos) {
      const std::string prefix = upper.substr(0, hash);
      if (prefix == "T" || prefix == "TIME") {
        v.code = 12;
        v.integer = ReadDuration(text.substr(hash + 1));
        return v;
      }
      std::size_t at = hash + 1;
      if (prefix == "D" || prefix == "DATE") {
        v.code = 13;
        v.integer = static_cast<__int128>(ReadDate(upper, at)) * kDayUs;
        return v;
      }
      if (prefix == "TOD" || prefix == "TIME_OF_DAY") {
        v.code = 14;
        v.integer = ReadClock(upper, at);
        return v;
      }
      if (prefix == "DT" || prefix == "DATE_AND_TIME") {
        v.code = 15;
        const std::int64_t days = ReadDate(upper, at);
        v.integer = static_cast<__int128>(days) * kDayUs + ReadClock(upper, at);
        return v;
      }
      if (const int code = TypeCodeNamed(prefix)) {
        v.code = code;
        body = upper.substr(hash + 1);
      }
    }
    if (v.code == 1) {
      v.integer = body == "TRUE" || body == "1";
      return v;
    }
    const bool based = body.find('#') != std::string::npos;
    v.real = !based && (body.find('.') != std::string::npos || body.find('E') != std::string::npos);
    if (v.real) {
      v.number = std::strtod(body.c_str(), nullptr);
      // A typed real is a value of its type.
      if (v.code == 10) v.number = static_cast<double>(static_cast<float>(v.number));
    } else {
      v.integer = ReadInteger(body);
    }
    return v;
  }

  static bool IsWhole(int code) { return IsIntType(code) || IsBitType(code); }

  // The real a whole number meets a real in: a float's 24 bits hold every
  // value of 16 bits but not of 32, so a wider one goes to LREAL.
  static int RealFor(int real, int whole) { return real == 11 || MaxOf(whole) > 65535 ? 11 : 10; }

  // The signed type that holds the negation of every value of an unsigned
  // one (twice its width), 0 for none; a signed one's own.
  static int NegatedType(int code) {
    if (IsSignedIntType(code) || IsRealCode(code)) return code;
    if (!IsIntType(code)) return 0;  // a bit string is no number
    const __int128 highest = MaxOf(code);
    for (int wider : {3, 4, 5})
      if (MinOf(wider) <= -highest && MaxOf(wider) >= highest && MaxOf(wider) > highest) return wider;
    return 0;
  }

  // Two operands' type as IEC widens them: an integer beside an integer of
  // another type, or a bit string beside a wider one, is a value of the
  // smallest type both widen to (CommonType), whichever stands on the left.
  static Kind Unified(Kind x, Kind y) {
    const bool mixed = x.mixed || y.mixed, none = x.none || y.none;
    if (x.code == 0 && y.code == 0) return {0, x.real || y.real, mixed, none};
    if (x.code == 0 || y.code == 0) {
      const Kind typed = x.code ? x : y;
      const Kind literal = x.code ? y : x;
      return IsWhole(typed.code) && literal.real ? Kind{11, false, false, none} : Kind{typed.code, false, mixed, none};
    }
    if (IsRealCode(x.code) && IsRealCode(y.code)) return {x.code == 11 || y.code == 11 ? 11 : 10, false, false, none};
    if (IsRealCode(y.code) && IsWhole(x.code)) return {RealFor(y.code, x.code), false, false, none};
    if (IsRealCode(x.code) && IsWhole(y.code)) return {RealFor(x.code, y.code), false, false, none};
    if (IsWhole(x.code) && IsWhole(y.code) && x.code != y.code) {
      const int common = CommonType(x.code, y.code);
      return {common ? common : x.code, false, true, none || common == 0};
    }
    return {x.code, false, mixed, none};
  }

  // The type of a place a variable, an element or a member is.
  int PlaceType(const Expr& e) const {
    const Var& v = VarAt(e.var);
    if (e.kind == Expr::Member) return p_.structs[static_cast<std::size_t>(v.structure)].members[static_cast<std::size_t>(e.member)].type;
    if (e.kind == Expr::Output)
      return p_.functions[static_cast<std::size_t>(v.block)].vars[static_cast<std::size_t>(e.member)].type;
    return v.type;
  }

  // The value arguments of a generic call (SEL's G and MUX's K apart).
  static std::size_t FirstValueArgument(const Expr& e) { return e.text == "SEL" || e.text == "MUX" ? 1 : 0; }

  // A duration's product or quotient: the number's operand, else null.
  const Expr* DurationScale(const Expr& e) {
    if (e.kind != Expr::Binary || (e.text != "*" && e.text != "/")) return nullptr;
    if (TypeOf(*e.a).code == 12) return e.b.get();
    if (e.text == "*" && TypeOf(*e.b).code == 12) return e.a.get();
    return nullptr;
  }

  // The operator a comparison's function applies to each input and the
  // next (GT: >), else null.
  static const char* ComparisonOperator(const std::string& name) {
    if (name == "GT") return ">";
    if (name == "GE") return ">=";
    if (name == "EQ") return "=";
    if (name == "LE") return "<=";
    if (name == "LT") return "<";
    return nullptr;
  }

  // The operator an extensible arithmetic or logical function applies
  // from its first input to its last (ADD: +), else null.
  // A power's type is its base's, whatever its exponent's: IN1's of EXPT.
  // A whole base under a real exponent is a real's power (both widen); a
  // literal base is of its place's type, as literals alone are.
  static Kind PowerKind(const Kind& base, const Kind& exponent) {
    const bool realExponent = IsRealCode(exponent.code) || (exponent.code == 0 && exponent.real);
    if (base.code != 0 && !(IsWhole(base.code) && realExponent)) return {base.code, false, false, base.none};
    if (base.code == 0 && !realExponent) return {0, base.real, false, base.none};
    return Unified(base, exponent);
  }

  // x to the n-th power in 64 bits, as the repeated products wrap there.
  static __int128 WrappedPower(__int128 x, __int128 n) {
    if (n < 0) return x == 1 ? 1 : x == -1 ? ((n & 1) ? -1 : 1) : 0;
    std::uint64_t result = 1, base = static_cast<std::uint64_t>(x);
    for (auto k = static_cast<std::uint64_t>(n); k != 0; k >>= 1) {
      if (k & 1) result *= base;
      base *= base;
    }
    return static_cast<__int128>(result);
  }

  // A power of the base `a` and the exponent `b` in `type`. A whole
  // exponent is read as a LINT (an unsigned one above LINT's values as the
  // LINT of its bits); a real base's power is the C library's, of doubles,
  // rounded once to a REAL.
  Value PowerOf(const Expr& a, const Expr& b, int type) {
    const Value base = EvaluateAs(a, type);
    const Kind k = TypeOf(b);
    const Value exponent = EvaluateAs(b, k.code ? k.code : k.real || IsRealCode(type) ? 11 : 5);
    if (IsRealCode(type)) {
      // A whole exponent of a real base is its value, whatever its type:
      // past 2^53 too, where the LREAL nearest an odd one is even.
      const __int128 n = IsRealCode(exponent.type) ? 0 : Exact(exponent.type, exponent.bits);
      const bool whole = !IsRealCode(exponent.type);
      const double y = IsRealCode(exponent.type) ? AsReal(exponent) : static_cast<double>(n);
      const double x = type == 10 ? static_cast<double>(F(base.bits)) : D(base.bits);
      RealFits<double>("**", x, y);
      const double v = whole ? WholePower(x, n) : Power(x, y);
      if (type == 10) {
        if (std::isfinite(x) && std::fabs(v) > std::numeric_limits<float>::max())
          throw NoAnswer{Reference::Undefined, "a real operation beyond its type's range"};
        return {10, OfFloat(static_cast<float>(v))};
      }
      return {11, OfDouble(v)};
    }
    const auto n = static_cast<std::int64_t>(Wrap(5, Exact(exponent.type, exponent.bits)));
    return {type, Wrap(type, WrappedPower(Exact(base.type, base.bits), n))};
  }

  static const char* FoldedOperator(const std::string& name) {
    if (name == "ADD") return "+";
    if (name == "MUL") return "*";
    if (name == "SUB") return "-";
    if (name == "DIV") return "/";
    if (name == "MOD") return "MOD";
    if (name == "AND" || name == "OR" || name == "XOR") return name.c_str();
    return nullptr;
  }

  // ---- dates and times of day
  //
  // A time of day plus or minus a duration is the time the clock shows
  // then (ADD_TOD_TIME, SUB_TOD_TIME: the day wraps); a date and time plus
  // or minus one is the moment the calendar reaches, its date carried
  // across the months' ends (ADD_DT_TIME, SUB_DT_TIME); two of a kind less
  // each other are the duration between them (SUB_DATE_DATE, SUB_TOD_TOD,
  // SUB_DT_DT); CONCAT_DATE_TOD is the date's moment at that time of day.
  // A date beside a duration, or any other sum of them, has no function of
  // IEC's: refused (38473). A moment outside the years 1900 to 2199, or a
  // duration outside its type, has no answer here.

  // The result type of a date function, 0 for another name.
  static int TemporalFunction(const std::string& name) {
    static const std::pair<const char*, int> functions[] = {
        {"ADD_TOD_TIME", 14}, {"SUB_TOD_TIME", 14}, {"ADD_DT_TIME", 15}, {"SUB_DT_TIME", 15}, {"CONCAT_DATE_TOD", 15},
        {"SUB_DATE_DATE", 12}, {"SUB_TOD_TOD", 12},  {"SUB_DT_DT", 12}};
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    for (const auto& [n, result] : functions)
      if (upper == n) return result;
    return 0;
  }

  static bool IsTemporal(int code) { return code >= 13 && code <= 15; }

  // A sum or difference with a date, a time of day or a date and time in
  // it: its result type, -1 where no function defines it, 0 for none.
  int TemporalResult(const Expr& e) {
    if (e.kind != Expr::Binary || (e.text != "+" && e.text != "-")) return 0;
    const int l = TypeOf(*e.a).code, r = TypeOf(*e.b).code;
    if (!IsTemporal(l) && !IsTemporal(r)) return 0;
    if ((l == 14 || l == 15) && r == 12) return l;
    if (e.text == "-" && l == r) return 12;
    return -1;
  }

  // A duration's value, which must lie within its type.
  static __int128 Duration(const Value& v) {
    const __int128 t = Exact(12, v.bits);
    if (t < MinOf(12) || t > MaxOf(12)) throw NoAnswer{Reference::Undefined, "a date moved by a duration outside its type"};
    return t;
  }

  static __int128 FloorDiv(__int128 a, __int128 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

  // A time of day (14) or a date and time (15) moved by `by` microseconds.
  static Value Shifted(int kind, __int128 at, __int128 by) {
    const __int128 days = FloorDiv(at, kDayUs);
    __int128 clock = at - days * kDayUs + by;
    const __int128 carry = FloorDiv(clock, kDayUs);
    clock -= carry * kDayUs;
    if (kind == 14) return {14, static_cast<Bits>(static_cast<std::int64_t>(clock))};
    const __int128 farthest = static_cast<__int128>(400) * 366;
    if (carry > farthest || carry < -farthest) throw NoAnswer{Reference::Undefined, "a date and time beyond the years 1900 to 2199"};
    // The calendar: whole days forward or back, month by month.
    int year, month, day;
    DateOfDays(static_cast<std::int64_t>(days), year, month, day);
    int d = day + static_cast<int>(carry);
    while (d > DaysInMonth(year, month)) {
      d -= DaysInMonth(year, month);
      if (++month > 12) month = 1, ++year;
    }
    while (d < 1) {
      if (--month < 1) month = 12, --year;
      d += DaysInMonth(year, month);
    }
    if (year < 1900 || year > 2199) throw NoAnswer{Reference::Undefined, "a date and time beyond the years 1900 to 2199"};
    const __int128 moment = static_cast<__int128>(DaysFromEpoch(year, month, d)) * kDayUs + clock;
    return {15, static_cast<Bits>(static_cast<std::int64_t>(moment))};
  }

  static Value Between(const Value& a, const Value& b) {
    return {12, Wrap(12, Exact(a.type, a.bits) - Exact(b.type, b.bits))};
  }

  // A sum or difference of a date's kind (TemporalResult `result`).
  Value Temporal(const Expr& e, int result) {
    const Value a = Evaluate(*e.a, 0);
    const Value b = RightOperand(e, a, TypeOf(*e.b).code);
    if (result == 12) return Between(a, b);
    const __int128 by = Duration(b);
    return Shifted(result, Exact(a.type, a.bits), e.text == "-" ? -by : by);
  }

  Value TemporalCall(const Expr& e) {
    std::string name = e.text;
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const Value a = Evaluate(*e.args[0], 0), b = Evaluate(*e.args[1], 0);
    if (name.rfind("SUB_", 0) == 0 && b.type != 12) return Between(a, b);
    if (name == "CONCAT_DATE_TOD")
      return {15, static_cast<Bits>(static_cast<std::int64_t>(FloorDiv(Exact(13, a.bits), kDayUs) * kDayUs + Exact(14, b.bits)))};
    const __int128 by = Duration(b);
    return Shifted(TemporalFunction(name), Exact(a.type, a.bits), name.rfind("SUB_", 0) == 0 ? -by : by);
  }

  // The type two operands are compared in: the one they agree on.
  // A generic call of integer literals alone beside an operand of an
  // integer type: each literal takes that type where it is one of its
  // values; one that is not keeps its own, the smallest signed integer that
  // holds it, and the operation is computed in the type that holds both.
  Kind BesideLiteralCall(const Expr& a, const Expr& b, Kind k) {
    const Kind ka = TypeOf(a), kb = TypeOf(b);
    if ((ka.code == 0) == (kb.code == 0) || k.none) return k;
    const Expr& call = ka.code == 0 ? a : b;
    const int typed = ka.code == 0 ? kb.code : ka.code;
    if (call.kind != Expr::Generic || ComparisonOperator(call.text) || TemporalFunction(call.text) ||
        call.text == "EXPT" || (ka.code == 0 ? ka : kb).real || !IsIntType(typed) || k.code != typed)
      return k;
    int widened = typed;
    for (std::size_t i = FirstValueArgument(call); i < call.args.size(); ++i) {
      __int128 v = 0;
      if (!IntegersAlone(*call.args[i], v)) return k;
      if (v >= MinOf(typed) && v <= MaxOf(typed)) continue;
      int own = 9;
      for (const int signedType : {2, 3, 4, 5})
        if (v >= MinOf(signedType) && v <= MaxOf(signedType)) {
          own = signedType;
          break;
        }
      widened = CommonType(widened, own);
      if (widened == 0) return k;
    }
    if (widened != typed) k = {widened, false, true, false};
    return k;
  }

  int ComparedType(const Expr& a, const Expr& b) {
    const Kind k = BesideLiteralCall(a, b, Unified(TypeOf(a), TypeOf(b)));
    return k.code ? k.code : k.real ? 11 : 5;
  }

  static bool IsComparison(const std::string& op) {
    return op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=";
  }

  Kind TypeOf(const Expr& e) {
    if (const auto known = kinds_.find(&e); known != kinds_.end()) return known->second;
    Kind k;
    switch (e.kind) {
      case Expr::Literal: {
        const LiteralValue v = ReadLiteral(e);
        k = {v.code, v.real};
        break;
      }
      case Expr::Variable:
      case Expr::Element:
      case Expr::Member:
      case Expr::Output:
        k = {PlaceType(e), false};
        break;
      case Expr::Call:
        k = {p_.functions[static_cast<std::size_t>(e.var)].result, false};
        break;
      case Expr::Generic:
        if (ComparisonOperator(e.text)) {
          k = {1, false};
          break;
        }
        if (const int result = TemporalFunction(e.text)) {
          k = {result, false};
          break;
        }
        if (e.text == "EXPT") {
          k = PowerKind(TypeOf(*e.args[0]), TypeOf(*e.args[1]));
          break;
        }
        for (std::size_t i = FirstValueArgument(e); i < e.args.size(); ++i) k = Unified(k, TypeOf(*e.args[i]));
        break;
      case Expr::Unary:
        k = TypeOf(*e.a);
        if (e.text == "-" && k.code != 0 && NegatedType(k.code) != 0) k.code = NegatedType(k.code);
        break;
      case Expr::Binary:
        if (IsComparison(e.text)) k = {1, false};
        else if (DurationScale(e)) k = {12, false};
        else if (const int result = TemporalResult(e)) k = {result > 0 ? result : 12, false};
        else if (e.text == "**") k = PowerKind(TypeOf(*e.a), TypeOf(*e.b));
        else k = BesideLiteralCall(*e.a, *e.b, Unified(TypeOf(*e.a), TypeOf(*e.b)));
        break;
    }
    kinds_[&e] = k;
    return k;
  }

  // The type an expression is computed in at a place of type `place`: its
  // own, or for literals alone the place's (LREAL with a real among them).
  int ComputedType(const Expr& e, int place) {
    const Kind k = TypeOf(e);
    if (k.code != 0) return k.code;
    if (k.real) return IsRealCode(place) ? place : 11;
    return place != 0 ? place : 5;
  }

  // The value of `e` as a place of type `place` takes it: converted as an
  // assignment converts it (a real into an integer to the nearest).
  Value EvaluateAs(const Expr& e, int place) {
    const Value v = Evaluate(e, place);
    if (v.type == place || place == 0 || IsEnumCode(place)) return v;
    return {place, Converted(place, v), v.wrapped};
  }

  // The value of `e`, of the type it is computed in (ComputedType).
  Value Evaluate(const Expr& e, int place) {
    switch (e.kind) {
      case Expr::Literal:
        return LiteralIn(e, ComputedType(e, place));
      case Expr::Variable:
        return {PlaceType(e), (*memory_)[static_cast<std::size_t>(e.var)][0]};
      case Expr::Element:
        return {PlaceType(e), Slot(e.var, e.a, -1, e.b)};
      case Expr::Member:
        return {PlaceType(e), Slot(e.var, e.a, e.member, e.b)};
      case Expr::Call:
        return Call(e);
      case Expr::Generic:
        return Generic(e, ComputedType(e, place));
      case Expr::Output:
        return {PlaceType(e), (*memory_)[static_cast<std::size_t>(e.var)][InstanceOffset(e.var, e.member)]};
      case Expr::Unary:
      case Expr::Binary:
        if (__int128 exact = 0; IsRealCode(place) && IntegersAlone(e, exact)) {
          // One constant of the integers' arithmetic, the real nearest its value.
          if (place == 10) return {10, OfFloat(static_cast<float>(exact))};
          return {11, OfDouble(static_cast<double>(exact))};
        }
        // Literals alone are the one constant of their exact value, of
        // their own type or their place's.
        if (__int128 exact = 0; WholeConstant(e, exact)) return Integer(ComputedType(e, place), exact);
        if (__int128 us = 0; DurationConstant(e, us)) return {12, Wrap(12, us)};
        return e.kind == Expr::Unary ? Unary(e, ComputedType(e, place)) : Binary(e, place);
    }
    return {};
  }

  // Untyped integer literals under +, -, *, / and MOD and signs are one
  // constant whose value is the integers' exactly (a quotient cut toward 0,
  // by 0 it is 0), also where a real takes it: `exact`. False for any other
  // expression, or one whose steps leave 64 bits.
  bool IntegersAlone(const Expr& e, __int128& exact) const {
    if (e.kind == Expr::Literal) {
      if (e.text.empty() || e.text[0] == '(') return false;
      const LiteralValue v = ReadLiteral(e);
      if (v.code != 0 || v.real) return false;
      exact = v.integer;
      return true;
    }
    if ((e.kind != Expr::Unary && e.kind != Expr::Binary) || !e.a) return false;
    __int128 a = 0, b = 0;
    if (!IntegersAlone(*e.a, a)) return false;
    if (e.kind == Expr::Unary) {
      if (e.text != "-" && e.text != "+") return false;
      exact = e.text == "-" ? -a : a;
      return true;
    }
    if (!IntegersAlone(*e.b, b)) return false;
    if (e.text == "+") exact = a + b;
    else if (e.text == "-") exact = a - b;
    else if (e.text == "*") {
      if (__builtin_mul_overflow(a, b, &exact)) return false;
    } else if (e.text == "/" || e.text == "MOD") {
      exact = b == 0 ? 0 : e.text == "/" ? a / b : a % b;
    } else {
      return false;
    }
    const __int128 beyond = static_cast<__int128>(1) << 64;
    return exact > -beyond && exact < beyond;
  }

  // IntegersAlone's walk, with every step judged against the widest
  // integers' values (a LINT's lowest to a ULINT's highest): `leaves` when
  // one is beyond them.
  bool IntegerSteps(const Expr& e, __int128& exact, bool& leaves) const {
    const __int128 beyond = static_cast<__int128>(1) << 65;
    if (e.kind == Expr::Literal) return IntegersAlone(e, exact);
    if ((e.kind != Expr::Unary && e.kind != Expr::Binary) || !e.a) return false;
    __int128 a = 0, b = 0;
    if (!IntegerSteps(*e.a, a, leaves)) return false;
    if (e.kind == Expr::Unary) {
      if (e.text != "-" && e.text != "+") return false;
      exact = e.text == "-" ? -a : a;
    } else {
      if (!IntegerSteps(*e.b, b, leaves)) return false;
      if (e.text == "+") exact = a + b;
      else if (e.text == "-") exact = a - b;
      else if (e.text == "*") {
        if (__builtin_mul_overflow(a, b, &exact)) exact = (a < 0) != (b < 0) ? -beyond : beyond;
      } else if (e.text == "/" || e.text == "MOD") {
        exact = b == 0 ? 0 : e.text == "/" ? a / b : a % b;
      } else {
        return false;
      }
    }
    if (exact < __int128{INT64_MIN} || exact > __int128{UINT64_MAX}) leaves = true;
    exact = std::clamp(exact, -beyond, beyond);
    return true;
  }

  Value LiteralIn(const Expr& e, int type) const {
    const LiteralValue v = ReadLiteral(e);
    if (v.code != 0 && !v.real) return {v.code, Wrap(v.code, v.integer)};
    if (v.real) {
      const Value real{11, OfDouble(v.number)};
      return type == 11 ? real : Value{type, Converted(type, real)};
    }
    // The real nearest the literal's exact value.
    if (type == 10) return {10, OfFloat(static_cast<float>(v.integer))};
    if (type == 11) return {11, OfDouble(static_cast<double>(v.integer))};
    return {type, Wrap(type, v.integer)};
  }

  // The run-time library's MAX, MIN, LIMIT, SEL, MUX and ABS: every argument
  // is computed, in the type the values agree on, then one is chosen. The
  // operators' functions apply their operator from the first input on; a
  // comparison's compares each input with the next, all in the type every
  // input agrees on.
  Value Generic(const Expr& e, int type) {
    if (TemporalFunction(e.text)) return TemporalCall(e);
    if (const char* op = ComparisonOperator(e.text)) {
      Kind k;
      for (const ExprP& arg : e.args) k = Unified(k, TypeOf(*arg));
      const int compared = k.code ? k.code : k.real ? 11 : 5;
      std::vector<Value> v;
      for (const ExprP& arg : e.args) v.push_back(EvaluateAs(*arg, compared));
      bool all = true;
      for (std::size_t i = 0; i + 1 < v.size(); ++i) all = all && Compared(op, compared, v[i], v[i + 1]);
      return {1, all ? 1u : 0u};
    }
    if (e.text == "EXPT") return PowerOf(*e.args[0], *e.args[1], type);
    const bool mixed = TypeOf(e).mixed;
    if (const char* op = FoldedOperator(e.text)) {
      Value sum = EvaluateAs(*e.args[0], type);
      for (std::size_t i = 1; i < e.args.size(); ++i) sum = Applied(op, type, sum, EvaluateAs(*e.args[i], type), mixed);
      return sum;
    }
    std::vector<Value> v;
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      const int place = i < FirstValueArgument(e) ? (e.text == "SEL" ? 1 : 4) : type;
      v.push_back(EvaluateAs(*e.args[i], place));
    }
    auto exact = [&](std::size_t i) { return Exact(v[i].type, v[i].bits); };
    auto less = [&](std::size_t i, std::size_t j) {
      if (type == 10) return F(v[i].bits) < F(v[j].bits);
      if (type == 11) return D(v[i].bits) < D(v[j].bits);
      return exact(i) < exact(j);
    };
    auto pick = [&](std::size_t i) { return Value{type, v[i].bits}; };
    const std::string& name = e.text;
    if (name == "MAX" || name == "MIN") {
      std::size_t best = 0;
      for (std::size_t i = 1; i < v.size(); ++i)
        if (name == "MAX" ? less(best, i) : less(i, best)) best = i;
      return pick(best);
    }
    // MIN(MAX(IN, MN), MX) as IEC writes it: MX where it lies below MN too.
    if (name == "LIMIT") {
      const std::size_t above = less(1, 0) ? 0 : 1;
      return pick(less(2, above) ? 2 : above);
    }
    if (name == "ABS") {
      if (type == 10) return {10, OfFloat(std::fabs(F(v[0].bits)))};
      if (type == 11) return {11, OfDouble(std::fabs(D(v[0].bits)))};
      // The smallest value has no opposite in its type: it wraps to itself.
      const __int128 x = exact(0);
      return x < 0 ? Result(type, -x, mixed) : pick(0);
    }
    if (name == "SEL") return pick((v[0].bits & 1) ? 2 : 1);
    const __int128 k = exact(0);
    if (k >= 0 && k < static_cast<__int128>(v.size()) - 1) return pick(static_cast<std::size_t>(k) + 1);
    // Past its inputs: the start value of their type, a user type's where
    // an input names one of that base (a direct type before a subrange).
    int named = -1;
    for (std::size_t i = 1; i < e.args.size(); ++i) {
      const int t = UserTypeOfPlace(*e.args[i]);
      if (t < 0 || p_.userTypes[static_cast<std::size_t>(t)].base != type) continue;
      if (named < 0 || (p_.userTypes[static_cast<std::size_t>(named)].derivation != 0 &&
                        p_.userTypes[static_cast<std::size_t>(t)].derivation == 0))
        named = t;
    }
    return {type, named >= 0 ? UserTypeStart(p_, named) : 0};
  }

  // The user type a place is declared of, -1 for any other expression.
  int UserTypeOfPlace(const Expr& e) const {
    if (e.kind != Expr::Variable && e.kind != Expr::Element && e.kind != Expr::Member && e.kind != Expr::Output) return -1;
    const Var& v = VarAt(e.var);
    if (e.kind == Expr::Member)
      return p_.structs[static_cast<std::size_t>(v.structure)].members[static_cast<std::size_t>(e.member)].userType;
    if (e.kind == Expr::Output)
      return p_.functions[static_cast<std::size_t>(v.block)].vars[static_cast<std::size_t>(e.member)].userType;
    return v.userType;
  }

  Value Unary(const Expr& e, int type) {
    // A sign written before a literal is the literal's.
    if (e.text == "-" && e.a->kind == Expr::Literal) {
      LiteralValue v = ReadLiteral(*e.a);
      if (v.real) {
        const Value real{11, OfDouble(-v.number)};
        return type == 11 ? real : Value{type, Converted(type, real)};
      }
    }
    const Value a = EvaluateAs(*e.a, type);
    if (e.text == "NOT") {
      if (type == 1) return {1, (a.bits & 1) ^ 1};
      return {type, Wrap(type, static_cast<__int128>(~a.bits))};
    }
    if (type == 10) return {10, OfFloat(-F(a.bits))};
    if (type == 11) return {11, OfDouble(-D(a.bits))};
    return Result(type, -Exact(a.type, a.bits), TypeOf(e).mixed);
  }
  static bool Compare(const std::string& op, int order) {
    if (op == "=") return order == 0;
    if (op == "<>") return order != 0;
    if (op == "<") return order < 0;
    if (op == "<=") return order <= 0;
    if (op == ">") return order > 0;
    return order >= 0;
  }

  template <class T>
  static bool CompareReal(const std::string& op, T x, T y) {
    if (op == "=") return x == y;
    if (op == "<>") return x != y;
    if (op == "<") return x < y;
    if (op == "<=") return x <= y;
    if (op == ">") return x > y;
    return x >= y;
  }

  // The right operand of a binary operation whose left one is `a`.
  Value RightOperand(const Expr& e, const Value& a, int type) {
    try {
      return EvaluateAs(*e.b, type);
    } catch (const Fault&) {
      // C reads a BOOL AND or OR's right operand only where the left one
      // leaves the result open: a fault there is no one answer.
      const std::string& op = e.text;
      const bool decided = type == 1 && (((op == "AND" || op == "&") && !(a.bits & 1)) || (op == "OR" && (a.bits & 1)));
      if (decided) Undefined("a fault in an operand the result does not need");
      throw;
    }
  }

  static double AsReal(const Value& v) { return v.type == 10 ? static_cast<double>(F(v.bits)) : D(v.bits); }

  Value Binary(const Expr& e, int place) {
    const std::string& op = e.text;
    if (IsComparison(op)) {
      // Compared in the type both operands agree on.
      const int type = ComparedType(*e.a, *e.b);
      const Value a = EvaluateAs(*e.a, type);
      const Value b = RightOperand(e, a, type);
      return {1, Compared(op, type, a, b) ? 1u : 0u};
    }
    if (const Expr* scale = DurationScale(e)) {
      // MUL_TIME and DIV_TIME: by a real as a real, rounded to the nearest
      // microsecond (a tie away from zero) within LINT; by an integer as an
      // integer; by 0 the duration 0.
      const Expr& duration = scale == e.b.get() ? *e.a : *e.b;
      const Value t = EvaluateAs(duration, 12);
      const Kind k = TypeOf(*scale);
      if (IsRealCode(k.code) || (k.code == 0 && k.real)) {
        const Value n = EvaluateAs(*scale, k.code ? k.code : 11);
        const double x = static_cast<double>(static_cast<std::int64_t>(t.bits)), y = AsReal(n);
        if (op == "/" && y == 0) return {12, 0};
        const Value r{11, OfDouble(op == "*" ? x * y : x / y)};
        return {12, Wrap(12, Exact(5, Converted(5, r)))};
      }
      const Value n = EvaluateAs(*scale, k.code ? k.code : 5);
      const __int128 x = Exact(12, t.bits);
      if (op == "*") return Integer(12, static_cast<__int128>(static_cast<unsigned __int128>(x) * static_cast<unsigned __int128>(Exact(n.type, n.bits))));
      const __int128 y = Exactly(n);
      return Integer(12, y == 0 ? 0 : Exactly(t) / y);
    }
    if (const int result = TemporalResult(e)) return Temporal(e, result);
    if (op == "**" && !IsRealCode(TypeOf(*e.b).code) && !(TypeOf(*e.b).code == 0 && TypeOf(*e.b).real))
      return PowerOf(*e.a, *e.b, ComputedType(e, place));
    const int type = ComputedType(e, place);
    const Value a = EvaluateAs(*e.a, type);
    const Value b = RightOperand(e, a, type);
    return Applied(op, type, a, b, TypeOf(e).mixed);
  }

  bool Compared(const std::string& op, int type, const Value& a, const Value& b) {
    if (type == 10) return CompareReal(op, F(a.bits), F(b.bits));
    if (type == 11) return CompareReal(op, D(a.bits), D(b.bits));
    const __int128 x = Exactly(a), y = Exactly(b);
    return Compare(op, x < y ? -1 : x > y ? 1 : 0);
  }

  // A real operation of finite operands whose value, worked out in long
  // double, lies beyond the type's finite range has no answer here: a
  // computation in a wider type would carry it on where the type's is
  // infinite. (Each operation is IEEE's in its type: rounded once there.) A
  // division by 0 is IEEE's infinity, as the product documents.
  template <class T>
  static void RealFits(const std::string& op, T x, T y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const long double a = x, b = y;
    long double v = 0;
    if (op == "+") v = a + b;
    else if (op == "-") v = a - b;
    else if (op == "*") v = a * b;
    else if (op == "/" && b != 0) v = a / b;
    else if (op == "**") v = y == T(2) ? a * a : std::pow(a, b);
    if (std::fabs(v) > static_cast<long double>(std::numeric_limits<T>::max()))
      throw NoAnswer{Reference::Undefined, "a real operation beyond its type's range"};
  }

  // `op` of two values of the type the operation is computed in; `exact`:
  // an integer result must lie within that type.
  Value Applied(const std::string& op, int type, const Value& a, const Value& b, bool exact = false) {
    if (op == "AND" || op == "&") return {type, a.bits & b.bits};
    if (op == "OR") return {type, a.bits | b.bits};
    if (op == "XOR") return {type, a.bits ^ b.bits};
    if (type == 10) {
      const float x = F(a.bits), y = F(b.bits);
      RealFits<float>(op, x, y);
      if (op == "+") return {10, OfFloat(x + y)};
      if (op == "-") return {10, OfFloat(x - y)};
      if (op == "*") return {10, OfFloat(x * y)};
      if (op == "/") return {10, OfFloat(x / y)};
      if (op == "**") return {10, OfFloat(Power(x, y))};
      if (op == "MOD") return {10, OfFloat(static_cast<float>(std::fmod(static_cast<double>(x), static_cast<double>(y))))};
    }
    if (type == 11) {
      const double x = D(a.bits), y = D(b.bits);
      RealFits<double>(op, x, y);
      if (op == "+") return {11, OfDouble(x + y)};
      if (op == "-") return {11, OfDouble(x - y)};
      if (op == "*") return {11, OfDouble(x * y)};
      if (op == "/") return {11, OfDouble(x / y)};
      if (op == "**") return {11, OfDouble(Power(x, y))};
      if (op == "MOD") return {11, OfDouble(std::fmod(x, y))};
    }
    // A bit string's arithmetic is its unsigned integer's.
    if (IsIntegral(type) || IsBitType(type)) {
      const bool reads = op == "/" || op == "MOD";
      const __int128 x = reads ? Exactly(a) : Exact(a.type, a.bits), y = reads ? Exactly(b) : Exact(b.type, b.bits);
      // Both operands lie within 64 bits: a sum or product lies within 128,
      // and keeps every bit the type's width takes.
      if (op == "+") return Result(type, x + y, exact);
      if (op == "-") return Result(type, x - y, exact);
      if (op == "*") return Result(type, static_cast<__int128>(static_cast<unsigned __int128>(x) * static_cast<unsigned __int128>(y)), exact);
      // By 0 both give 0; the smallest value by -1 wraps within the type.
      if (op == "/") return Result(type, y == 0 ? 0 : x / y, exact);
      if (op == "MOD") return Result(type, y == 0 ? 0 : x % y, exact);
    }
    // Only a shrunk program reaches here (its parts rebuilt of other types).
    throw NoAnswer{Reference::Undefined, "no reference for operator " + op + " on " + TypeName(type)};
  }

  bool Condition(const ExprP& e) { return (EvaluateAs(*e, 1).bits & 1) != 0; }

  Flow Statements(const Block& block) {
    for (const Stmt& s : block) {
      const Flow f = Statement(s);
      if (f != Flow::Normal) return f;
    }
    return Flow::Normal;
  }

  Flow Loop(const Block& body) {
    ++loops_;
    const Flow f = Statements(body);
    --loops_;
    return f;
  }

  // Faults name the place being evaluated; a function's statements have none.
  void At(const Stmt& s, int part) {
    if (s.site >= 0) place_ = FaultPlace(s.site, part);
  }

  Flow Statement(const Stmt& s) {
    Count();
    At(s, 0);
    switch (s.kind) {
      case Stmt::Call:
        BlockCall(s);
        return Flow::Normal;
      case Stmt::Assign: {
        // The value is found before it is stored: a fault while either is
        // worked out stores nothing.
        Bits* slot = &Slot(s.var, s.index, s.member, s.memberIndex);
        const Var& target = VarAt(s.var);
        const int type = s.member >= 0
                             ? p_.structs[static_cast<std::size_t>(target.structure)].members[static_cast<std::size_t>(s.member)].type
                             : target.type;
        const Var& leaf = s.member >= 0 ? p_.structs[static_cast<std::size_t>(target.structure)].members[static_cast<std::size_t>(s.member)] : target;
        // Whole values (an array, a structure, a call over one) are stored as they are.
        const Value v = target.structure >= 0 && s.member < 0 ? Evaluate(*s.value, 0) : Stored(leaf, *s.value, type);
        // The value's evaluation may call a function, which moves no slot.
        *slot = v.bits;
        return Flow::Normal;
      }
      case Stmt::If:
        for (std::size_t i = 0; i < s.conditions.size(); ++i) {
          At(s, static_cast<int>(i));
          if (Condition(s.conditions[i])) return Statements(s.blocks[i]);
        }
        return s.hasElse ? Statements(s.blocks.back()) : Flow::Normal;
      case Stmt::Case: {
        const __int128 selector = Exactly(Evaluate(*s.selector, 0));
        for (std::size_t arm = 0; arm < s.labels.size(); ++arm)
          for (const CaseLabel& l : s.labels[arm])
            if (selector >= l.low && selector <= l.high) return Statements(s.blocks[arm]);
        return s.hasElse ? Statements(s.blocks.back()) : Flow::Normal;
      }
      case Stmt::For:
        return For(s);
      case Stmt::While:
        while (true) {
          Count();
          At(s, 0);
          if (!Condition(s.conditions[0])) break;
          if (Loop(s.blocks[0]) == Flow::Exit) break;
        }
        return Flow::Normal;
      case Stmt::Repeat:
        while (true) {
          Count();
          if (Loop(s.blocks[0]) == Flow::Exit) break;
          At(s, kUntil);
          if (Condition(s.conditions[0])) break;
        }
        return Flow::Normal;
      case Stmt::Exit:
        if (loops_ == 0) Undefined("EXIT outside a loop");
        return Flow::Exit;
      case Stmt::Continue:
        if (loops_ == 0) Undefined("CONTINUE outside a loop");
        return Flow::Continue;
    }
    return Flow::Normal;
  }

  // A FOR loop's end or step: an integer as it is (a wider one narrows
  // nothing), a real the integer of the control variable's type it rounds to.
  Value Bound(const Expr& e, int type) {
    const Value v = Evaluate(e, type);
    return IsRealCode(v.type) ? Value{type, Converted(type, v), false} : v;
  }

  Flow For(const Stmt& s) {
    const int type = VarAt(s.var).type;
    auto& slot = (*memory_)[static_cast<std::size_t>(s.var)][0];
    // The bounds and the step are values of the control variable's type.
    slot = EvaluateAs(*s.from, type).bits;
    while (true) {
      Count();
      At(s, 0);
      const __int128 step = s.by ? Exactly(Bound(*s.by, type)) : 1;
      // A step of another type steps by its value: a signed one gives the
      // direction, below an unsigned control variable too; a step up past
      // the control variable's type is set aside (its conversion to that
      // type would step otherwise).
      if (step > MaxOf(type)) throw NoAnswer{Reference::Undefined, "a FOR step beyond its control variable's type"};
      const __int128 end = Exactly(Bound(*s.to, type));
      const __int128 v = Exact(type, slot);
      if (step > 0 ? v > end : v < end) break;
      if (Loop(s.blocks[0]) == Flow::Exit) break;
      const __int128 now = Exact(type, slot);
      const __int128 next = now + step;
      if (next < MinOf(type) || next > MaxOf(type)) break;
      slot = Wrap(type, next);
    }
    return Flow::Normal;
  }

  const Program& p_;
  const std::vector<Var>* vars_;
  std::vector<std::vector<Bits>> program_;
  std::vector<std::vector<Bits>>* memory_;
  long steps_ = 0;
  bool readsWrapped_ = false;
  int loops_ = 0;
  int place_ = -1;
  std::unordered_map<const Expr*, Kind> kinds_;
  std::unordered_map<const Expr*, std::pair<bool, Constant>> constants_;
};

}  // namespace

Reference Evaluate(const Program& program, int cycles) {
  const Program normal = Interpreter(program).WithOperators();
  return Interpreter(normal).Run(cycles);
}

}  // namespace stdiff
