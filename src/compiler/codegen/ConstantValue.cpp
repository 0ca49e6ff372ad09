#include "compiler/codegen/ConstantValue.h"

#include "core/NumberTexts.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace constant {

namespace {

using boost::multiprecision::msb;

// Past this many bits a whole number stands for every value beyond all
// types, and a fraction is left to be computed where it runs: no constant
// someone writes needs more, and the numbers' work grows with their size.
constexpr unsigned kWholeBits = 4096;
constexpr unsigned kFractionBits = 16384;

bool IsInteger(std::int32_t c) { return c >= 2 && c <= 9; }
bool IsBits(std::int32_t c) { return c >= 17 && c <= 20; }
bool IsRealType(std::int32_t c) { return c == 10 || c == 11; }
bool IsNumber(const Value& v) { return v.kind == Value::Number || v.kind == Value::Real; }

unsigned Bits(const Whole& w) { return w == 0 ? 0 : static_cast<unsigned>(msb(abs(w))) + 1; }

Whole OfInt128(__int128 v) {
  const bool negative = v < 0;
  const auto magnitude = static_cast<unsigned __int128>(negative ? -(v + 1) : v) + (negative ? 1u : 0u);
  Whole w = static_cast<std::uint64_t>(magnitude >> 64);
  w <<= 64;
  w += static_cast<std::uint64_t>(magnitude);
  return negative ? Whole(-w) : w;
}

// A whole number past every type's values stands as the bound itself.
Whole Bounded(Whole w) {
  if (Bits(w) <= kWholeBits) return w;
  Whole bound = 1;
  bound <<= kWholeBits;
  return w < 0 ? Whole(-bound) : bound;
}

Value Number(Whole w, std::int32_t code) {
  Value v;
  v.kind = Value::Number;
  v.code = code;
  v.whole = Bounded(std::move(w));
  return v;
}

Value RealValue(Fraction f, std::int32_t code) {
  Value v;
  v.kind = Value::Real;
  v.code = code;
  v.single = f;
  v.real = std::move(f);
  return v;
}

Value Of(Value::Kind kind, Whole w, std::int32_t code) {
  Value v;
  v.kind = kind;
  v.code = code;
  v.whole = std::move(w);
  return v;
}

Value BoolValue(bool b) { return Of(Value::Bool, b ? 1 : 0, 1); }

Result Folded(Value v) { return {Outcome::Folded, std::move(v)}; }
Result Left() { return {}; }
// `operand`: -1 for the step itself.
Result Refused(Outcome why, std::int32_t type = 0, int operand = -1, Value v = {}) {
  Result r;
  r.outcome = why;
  r.type = type;
  r.operand = operand;
  r.value = std::move(v);
  return r;
}

bool TooLarge(const Fraction& f) {
  return Bits(numerator(f)) > kFractionBits || Bits(denominator(f)) > kFractionBits;
}

// A value rounded to the real type; false beyond it.
bool RoundedTo(std::int32_t type, Fraction& f) {
  double d = 0;
  if (!Nearest(f, type, d)) return false;
  f = OfDouble(d);
  return true;
}

// A number's value as an operand of the real type `type`: a whole number's
// nearest, a typed real's own (converted to a wider one exactly), an
// untyped one's computed in that type's steps. False beyond the type.
// `negativeZero`: it is -0.0.
bool InType(const Value& v, std::int32_t type, Fraction& f, bool& negativeZero) {
  negativeZero = false;
  if (v.kind == Value::Number) {
    f = Fraction(v.whole);
    return RoundedTo(type, f);
  }
  if (v.code != 0) {
    f = v.real;
    negativeZero = v.negativeZero;
    return type == 11 || v.code == 10 || RoundedTo(type, f);
  }
  if (type == 10 && v.beyondSingle) return false;
  f = type == 10 ? v.single : v.real;
  negativeZero = type == 10 ? v.singleNegativeZero : v.negativeZero;
  return true;
}
bool InType(const Value& v, std::int32_t type, Fraction& f) {
  bool negativeZero = false;
  return InType(v, type, f, negativeZero);
}

// Whether a step of `type` whose rounded value is 0 gives IEEE's -0.0: the
// operation of the operands' values in that type tells (a product's or
// quotient's sign, a sum's of two negative zeros, an underflow's).
bool NegativeZero(StOperator op, std::int32_t type, const Fraction& x, bool xZero, const Fraction& y, bool yZero) {
  double a = 0, b = 0;
  Nearest(x, 11, a);
  Nearest(y, 11, b);
  if (a == 0 && xZero) a = -0.0;
  if (b == 0 && yZero) b = -0.0;
  if (type == 10) {
    const auto fa = static_cast<float>(a), fb = static_cast<float>(b);
    const float r = op == StOperator::Plus ? fa + fb : op == StOperator::Minus ? fa - fb : op == StOperator::Multiply ? fa * fb : fa / fb;
    return std::signbit(r);
  }
  const double r = op == StOperator::Plus ? a + b : op == StOperator::Minus ? a - b : op == StOperator::Multiply ? a * b : a / b;
  return std::signbit(r);
}

Fraction Computed(StOperator op, const Fraction& x, const Fraction& y) {
  switch (op) {
    case StOperator::Plus: return x + y;
    case StOperator::Minus: return x - y;
    case StOperator::Multiply: return x * y;
    default: return x / y;
  }
}

// The exact power of a fraction to a whole exponent, false where it would
// be too large to compute.
bool Power(const Fraction& base, const Whole& exponent, Fraction& power) {
  if (abs(exponent) > kWholeBits) return false;
  const auto n = static_cast<unsigned>(abs(exponent));
  const Whole num = numerator(base), den = denominator(base);
  if (static_cast<std::uint64_t>(std::max(Bits(num), Bits(den))) * n > kFractionBits) return false;
  power = Fraction(pow(num, n), pow(den, n));
  if (exponent < 0) power = 1 / power;
  return true;
}

// The whole number a duration's product or quotient by a fraction gives:
// the nearest, a tie away from zero, as the run-time library rounds it.
Whole RoundedAway(const Fraction& f) {
  const Whole n = numerator(f), d = denominator(f);
  Whole q = n / d, r = n % d;
  if (2 * abs(r) >= d) q += n < 0 ? -1 : 1;
  return q;
}

bool InTemporalRange(const Whole& w) { return w >= INT64_MIN && w <= INT64_MAX; }

constexpr std::int64_t kDayUs = 86400000000LL;

// The type two whole operands compute in: a typed one's, the common one of
// two typed ones, none of two untyped ones; false where no type holds both
// or an untyped operand is no value of the typed one (`outside` then).
bool WholeType(const Value& a, const Value& b, std::int32_t& type, std::optional<int>& outside) {
  if (a.code == 0 && b.code == 0) return type = 0, true;
  if (a.code == 0 || b.code == 0) {
    type = a.code ? a.code : b.code;
    const Value& untyped = a.code ? b : a;
    if (!Holds(type, untyped.whole)) outside = a.code ? 1 : 0;
    return true;
  }
  type = CommonElementaryType(a.code, b.code);
  return type != 0;
}

// The real type of an operation of numbers with a real among them: a typed
// real's (the wider of two; the one a typed whole number beside it widens it
// to), none of untyped ones; 0 where it takes its place's.
std::int32_t RealType(const Value& a, const Value& b) {
  std::int32_t real = 0, whole = 0;
  for (const Value* v : {&a, &b}) {
    if (v->kind == Value::Real && v->code != 0) real = std::max(real, v->code);
    if (v->kind == Value::Number && v->code != 0) whole = v->code;
  }
  if (real != 0 && whole != 0) real = RealBesideWholeNumber(real, whole);
  return real;
}

Result Arithmetic(StOperator op, const Value& a, const Value& b) {
  const bool real = a.kind == Value::Real || b.kind == Value::Real;
  // Bit strings count as the unsigned integers of their widths: a sum,
  // difference, product, quotient or remainder of them (an untyped number
  // beside one its value) is theirs exactly, as an integer type's is. Beside
  // an integer type, a real, or as a power they are the emitters' to judge.
  if (IsBits(a.code) || IsBits(b.code)) {
    const auto bitsOrNone = [](const Value& v) { return v.kind == Value::Number && (v.code == 0 || IsBits(v.code)); };
    if (real || op == StOperator::Power || !bitsOrNone(a) || !bitsOrNone(b)) return Left();
  }
  if (op == StOperator::Mod && real) return Left();
  if (op == StOperator::Power) {
    // A whole exponent: a real base's exact power, a whole base's of a
    // non-negative one (a negative one gives a whole place's 0, a real's a
    // fraction: its place decides).
    if (b.kind != Value::Number) return Left();
    const bool odd = (b.whole & 1) != 0;
    if (a.kind == Value::Number) {
      if (b.whole < 0) return Left();
      Whole power;
      if (abs(a.whole) <= 1) {
        power = a.whole == 0 ? Whole(b.whole == 0 ? 1 : 0) : a.whole == 1 || !odd ? Whole(1) : Whole(-1);
      } else if (static_cast<std::uint64_t>(Bits(a.whole)) * static_cast<std::uint64_t>(std::min<Whole>(b.whole, kWholeBits)) >
                 kWholeBits) {
        power = Bounded(Whole(a.whole < 0 && odd ? -1 : 1) << (kWholeBits + 1));
      } else {
        power = pow(a.whole, static_cast<unsigned>(b.whole));
      }
      Value v = Number(std::move(power), a.code);
      return Folded(std::move(v));
    }
    if (a.real == 0 && b.whole < 0) return Refused(Outcome::DivisionByZero);
    // The power of the base's value, rounded once to the type it is computed in.
    Fraction power;
    if (!Power(a.real, b.whole, power)) return Left();
    Value v = RealValue(power, a.code);
    // Zero of an odd power of a negative base (or of -0.0) is -0.0.
    const bool negative = odd && (a.real < 0 || (a.real == 0 && a.negativeZero));
    const bool singleNegative = odd && (a.single < 0 || (a.single == 0 && a.singleNegativeZero));
    if (IsRealType(v.code)) {
      if (!RoundedTo(v.code, v.real)) return Refused(Outcome::Outside, v.code, -1, v);
      v.single = v.real;
      v.negativeZero = v.singleNegativeZero = v.real == 0 && negative;
      return Folded(std::move(v));
    }
    if (!RoundedTo(11, v.real)) return Refused(Outcome::Outside, 11, -1, v);
    v.negativeZero = v.real == 0 && negative;
    Fraction single;
    v.beyondSingle = a.beyondSingle || (a.single == 0 && b.whole < 0) || !Power(a.single, b.whole, single) ||
                     !RoundedTo(10, single);
    v.single = v.beyondSingle ? v.real : single;
    v.singleNegativeZero = !v.beyondSingle && v.single == 0 && singleNegative;
    return Folded(std::move(v));
  }
  if (!real) {
    std::int32_t type = 0;
    std::optional<int> outside;
    if (!WholeType(a, b, type, outside)) return Left();
    if (outside) return Refused(Outcome::OperandOutside, type, *outside);
    if ((op == StOperator::Divide || op == StOperator::Mod) && b.whole == 0) return Refused(Outcome::DivisionByZero);
    Whole w;
    switch (op) {
      case StOperator::Plus: w = a.whole + b.whole; break;
      case StOperator::Minus: w = a.whole - b.whole; break;
      case StOperator::Multiply: w = a.whole * b.whole; break;
      // IEC's quotient is cut toward zero, its remainder of the dividend's sign.
      case StOperator::Divide: w = a.whole / b.whole; break;
      default: w = a.whole % b.whole; break;
    }
    Value v = Number(std::move(w), type);
    // A quotient or a remainder is no ring's: its step must be a value of its type.
    if ((op == StOperator::Divide || op == StOperator::Mod) && type != 0 && !Holds(type, v.whole))
      return Refused(Outcome::Outside, type, -1, v);
    return Folded(std::move(v));
  }
  const std::int32_t type = RealType(a, b);
  Fraction x, y;
  bool xZero = false, yZero = false;
  if (type != 0) {
    // In the typed real's steps, an untyped operand one of its values.
    if (!InType(a, type, x, xZero)) return Refused(Outcome::OperandOutside, type, 0);
    if (!InType(b, type, y, yZero)) return Refused(Outcome::OperandOutside, type, 1);
    if (op == StOperator::Divide && y == 0) return Refused(Outcome::DivisionByZero);
    Value v = RealValue(Computed(op, x, y), type);
    if (TooLarge(v.real)) return Left();
    if (!RoundedTo(type, v.real)) return Refused(Outcome::Outside, type, -1, v);
    v.single = v.real;
    v.negativeZero = v.singleNegativeZero = v.real == 0 && NegativeZero(op, type, x, xZero, y, yZero);
    return Folded(std::move(v));
  }
  // Untyped: in LREAL's steps and in REAL's, as the place will have it. A
  // typed whole number beside a real literal makes the widest real of both,
  // which a REAL's place narrows once.
  const bool widest = (a.kind == Value::Number && a.code != 0) || (b.kind == Value::Number && b.code != 0);
  if (!InType(a, 11, x, xZero) || !InType(b, 11, y, yZero)) return Left();
  if (op == StOperator::Divide && y == 0) return Refused(Outcome::DivisionByZero);
  Value v = RealValue(Computed(op, x, y), 0);
  if (TooLarge(v.real)) return Left();
  const bool below = v.real < 0;
  if (!RoundedTo(11, v.real)) return Refused(Outcome::Outside, 11, -1, v);
  v.negativeZero = v.real == 0 && NegativeZero(op, 11, x, xZero, y, yZero);
  Fraction xs, ys;
  bool xsZero = false, ysZero = false;
  if (widest) {
    v.single = v.real;
    v.beyondSingle = !RoundedTo(10, v.single);
    v.singleNegativeZero = v.single == 0 && (v.negativeZero || below);
  } else if (!InType(a, 10, xs, xsZero) || !InType(b, 10, ys, ysZero) || (op == StOperator::Divide && ys == 0)) {
    v.beyondSingle = true;
  } else {
    v.single = Computed(op, xs, ys);
    v.beyondSingle = TooLarge(v.single) || !RoundedTo(10, v.single);
    v.singleNegativeZero = !v.beyondSingle && v.single == 0 && NegativeZero(op, 10, xs, xsZero, ys, ysZero);
  }
  if (v.beyondSingle) v.single = v.real;
  return Folded(std::move(v));
}

Result Comparison(StOperator op, const Value& a, const Value& b) {
  int order = 0;
  if (a.kind == Value::Bool && b.kind == Value::Bool) {
    order = a.whole.compare(b.whole);
  } else if ((a.kind == Value::Duration && b.kind == Value::Duration) ||
             (a.kind == Value::Date && b.kind == Value::Date && a.code == b.code)) {
    order = a.whole.compare(b.whole);
  } else if (IsNumber(a) && IsNumber(b)) {
    if (a.kind == Value::Number && b.kind == Value::Number) {
      std::int32_t type = 0;
      std::optional<int> outside;
      if (!WholeType(a, b, type, outside) || outside) return Left();
      order = a.whole.compare(b.whole);
    } else {
      // Compared as the reals they meet in: a typed real's, else the widest.
      std::int32_t type = RealType(a, b);
      if (type == 0) type = 11;
      Fraction x, y;
      if (!InType(a, type, x) || !InType(b, type, y)) return Left();
      order = x.compare(y);
    }
  } else {
    return Left();
  }
  bool holds = false;
  switch (op) {
    case StOperator::Equal: holds = order == 0; break;
    case StOperator::NotEqual: holds = order != 0; break;
    case StOperator::Less: holds = order < 0; break;
    case StOperator::Greater: holds = order > 0; break;
    case StOperator::LessEqual: holds = order <= 0; break;
    default: holds = order >= 0; break;
  }
  return Folded(BoolValue(holds));
}

Result Logical(StOperator op, const Value& a, const Value* b) {
  if (!b) {
    if (a.kind == Value::Bool) return Folded(BoolValue(a.whole == 0));
    if (a.kind != Value::Number || !IsBits(a.code)) return Left();
    const unsigned width = a.code == 17 ? 8 : a.code == 18 ? 16 : a.code == 19 ? 32 : 64;
    const Whole mask = (Whole(1) << width) - 1;
    return Folded(Number(mask ^ a.whole, a.code));
  }
  if (a.kind == Value::Bool && b->kind == Value::Bool) {
    const bool x = a.whole != 0, y = b->whole != 0;
    return Folded(BoolValue(op == StOperator::And ? x && y : op == StOperator::Or ? x || y : x != y));
  }
  // Bit strings, an untyped operand of the typed one's values beside one.
  if (a.kind != Value::Number || b->kind != Value::Number) return Left();
  if (!(IsBits(a.code) || IsBits(b->code)) || IsInteger(a.code) || IsInteger(b->code)) return Left();
  std::int32_t type = 0;
  std::optional<int> outside;
  if (!WholeType(a, *b, type, outside)) return Left();
  if (outside) return Refused(Outcome::OperandOutside, type, *outside);
  const Whole w = op == StOperator::And ? Whole(a.whole & b->whole)
                  : op == StOperator::Or ? Whole(a.whole | b->whole)
                                         : Whole(a.whole ^ b->whole);
  return Folded(Number(w, type));
}

Result Temporal(StOperator op, const Value& a, const Value* b) {
  const auto within = [](Value v) {
    if (!InTemporalRange(v.whole)) return Refused(Outcome::TemporalOutside, v.code, -1, v);
    return Folded(std::move(v));
  };
  if (!b) {
    if (a.kind != Value::Duration || (op != StOperator::Minus && op != StOperator::Plus)) return Left();
    return within(Of(Value::Duration, op == StOperator::Minus ? Whole(-a.whole) : a.whole, 12));
  }
  const bool aTime = a.kind == Value::Duration, bTime = b->kind == Value::Duration;
  if (op == StOperator::Plus || op == StOperator::Minus) {
    const bool minus = op == StOperator::Minus;
    if (aTime && bTime) return within(Of(Value::Duration, minus ? a.whole - b->whole : a.whole + b->whole, 12));
    if (a.kind == Value::Date && bTime) {
      if (a.code == 13) return Left();  // a date and a duration is no date
      Whole w = minus ? a.whole - b->whole : a.whole + b->whole;
      if (!InTemporalRange(w)) return Refused(Outcome::TemporalOutside, a.code, -1, Of(Value::Date, w, a.code));
      // A time of day turns at midnight.
      if (a.code == 14) {
        w %= kDayUs;
        if (w < 0) w += kDayUs;
      }
      return within(Of(Value::Date, std::move(w), a.code));
    }
    if (minus && a.kind == Value::Date && b->kind == Value::Date && a.code == b->code)
      return within(Of(Value::Duration, a.whole - b->whole, 12));
    return Left();
  }
  // A duration times a number on either side, or divided by one.
  if (op != StOperator::Multiply && op != StOperator::Divide) return Left();
  const Value* factor = aTime && IsNumber(*b) ? b : bTime && IsNumber(a) && op == StOperator::Multiply ? &a : nullptr;
  if (!factor || (factor->kind == Value::Number && IsBits(factor->code))) return Left();
  const Value& duration = factor == b ? a : *b;
  if (factor->kind == Value::Number) {
    if (op == StOperator::Multiply) return within(Of(Value::Duration, duration.whole * factor->whole, 12));
    if (factor->whole == 0) return Refused(Outcome::DivisionByZero);
    return within(Of(Value::Duration, duration.whole / factor->whole, 12));
  }
  if (op == StOperator::Divide && factor->real == 0) return Refused(Outcome::DivisionByZero);
  Fraction f = op == StOperator::Multiply ? Fraction(duration.whole) * factor->real : Fraction(duration.whole) / factor->real;
  if (TooLarge(f)) return Refused(Outcome::TemporalOutside, 12, 0, Of(Value::Duration, Bounded(numerator(f) / denominator(f)), 12));
  return within(Of(Value::Duration, RoundedAway(f), 12));
}

// A typed whole number outside its type: a sum, difference, product,
// power or negation of its type computed it exactly, as they wrap alike.
bool Stray(const Value& v) { return v.kind == Value::Number && v.code != 0 && !Holds(v.code, v.whole); }

}  // namespace

// A whole number without a type that no integer type holds: it goes on
// only into the arithmetic of whole numbers without a type.
bool Typeless(const Value& v) {
  return v.kind == Value::Number && v.code == 0 && (v.whole < INT64_MIN || v.whole > UINT64_MAX);
}

Result Apply(StOperator op, const Value& left, const Value* right) {
  const bool arithmetic = op == StOperator::Plus || op == StOperator::Minus || op == StOperator::Multiply ||
                          op == StOperator::Divide || op == StOperator::Mod || op == StOperator::Power;
  for (int side = 0; side < (right ? 2 : 1); ++side) {
    const Value& v = side == 0 ? left : *right;
    const Value* other = side == 0 ? right : &left;
    if (Typeless(v) && !(arithmetic && (!other || (other->kind == Value::Number && other->code == 0))))
      return Refused(Outcome::Outside, v.whole < 0 ? 5 : 9, side, v);
  }
  // Such a value goes on only into another of those steps of its own type,
  // or its base into a power; wherever else it stands, it is judged there.
  const bool ring = op == StOperator::Plus || op == StOperator::Minus || op == StOperator::Multiply;
  std::int32_t common = left.code;
  if (right)
    common = left.kind != Value::Number || right->kind != Value::Number ? 0
             : left.code == 0                                        ? right->code
             : right->code == 0                                      ? left.code
                                                                     : CommonElementaryType(left.code, right->code);
  for (int side = 0; side < (right ? 2 : 1); ++side) {
    const Value& v = side == 0 ? left : *right;
    if (!Stray(v)) continue;
    const bool goesOn = (ring || !right ? common == v.code : op == StOperator::Power && side == 0);
    if (!goesOn) return Refused(Outcome::Outside, v.code, side, v);
  }
  const bool temporal = left.kind == Value::Duration || left.kind == Value::Date ||
                        (right && (right->kind == Value::Duration || right->kind == Value::Date));
  if (right && IsComparison(op)) return Comparison(op, left, *right);
  if (op == StOperator::And || op == StOperator::Or || op == StOperator::Xor || op == StOperator::Not)
    return Logical(op, left, right);
  if (temporal) return Temporal(op, left, right);
  if (left.kind == Value::Bool || (right && right->kind == Value::Bool)) return Left();
  if (!right) {
    if (op == StOperator::Plus) {
      if (left.kind == Value::Number && IsBits(left.code)) return Left();
      Value v = left;
      return Folded(std::move(v));
    }
    if (op != StOperator::Minus) return Left();
    if (left.kind == Value::Real) {
      Value v = left;
      v.real = -v.real;
      v.single = -v.single;
      v.negativeZero = v.real == 0 && !left.negativeZero;
      v.singleNegativeZero = v.single == 0 && !left.singleNegativeZero;
      return Folded(std::move(v));
    }
    // An unsigned type's or a bit string's negation is no value of it.
    if (left.code != 0 && !(left.code >= 2 && left.code <= 5)) return Left();
    return Folded(Number(-left.whole, left.code));
  }
  switch (op) {
    case StOperator::Plus:
    case StOperator::Minus:
    case StOperator::Multiply:
    case StOperator::Divide:
    case StOperator::Mod:
    case StOperator::Power:
      return Arithmetic(op, left, *right);
    default:
      return Left();
  }
}

bool Nearest(const Fraction& real, std::int32_t type, double& value) {
  const int precision = type == 10 ? 24 : 53;
  const int lowest = type == 10 ? -126 : -1022, highest = type == 10 ? 127 : 1023;
  if (real == 0) {
    value = 0;
    return true;
  }
  const bool negative = real < 0;
  const Whole a = abs(numerator(real)), b = denominator(real);
  // 2^e <= a / b < 2^(e + 1)
  long e = static_cast<long>(msb(a)) - static_cast<long>(msb(b));
  if (e >= 0 ? a < (b << e) : (a << -e) < b) --e;
  if (e > highest) return false;
  // The place of the last digit the type keeps (below its normal numbers, the smallest one's).
  const long last = std::max<long>(e, lowest) - (precision - 1);
  Whole n = a, d = b;
  if (last < 0) n <<= static_cast<unsigned>(-last);
  else d <<= static_cast<unsigned>(last);
  Whole q = n / d;
  const Whole r = n % d;
  const int half = (2 * r).compare(d);
  if (half > 0 || (half == 0 && (q & 1) != 0)) ++q;
  // The rounding may reach the next power of two, still within the type or past its largest value.
  if (q >= (Whole(1) << precision) && e + 1 > highest) return false;
  value = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(q)), static_cast<int>(last));
  if (negative) value = -value;
  return true;
}

Fraction OfDouble(double value) {
  if (value == 0 || !std::isfinite(value)) return Fraction(0);
  int exponent = 0;
  const double mantissa = std::frexp(value, &exponent);
  const auto digits = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
  Fraction f = Fraction(Whole(digits));
  exponent -= 53;
  if (exponent > 0) f *= Fraction(Whole(1) << exponent);
  else if (exponent < 0) f /= Fraction(Whole(1) << -exponent);
  return f;
}

bool Holds(std::int32_t type, const Whole& value) {
  __int128 lowest = 0, highest = 0;
  if (!IntegerTypeRange(type, lowest, highest)) return true;
  return value >= OfInt128(lowest) && value <= OfInt128(highest);
}

AnsiString Text(const Value& value) {
  switch (value.kind) {
    case Value::Bool:
      return value.whole != 0 ? "TRUE" : "FALSE";
    case Value::Real: {
      double d = 0;
      if (!Nearest(value.real, 11, d)) return value.real < 0 ? "-1.8E308" : "1.8E308";
      char text[32];
      const auto written = std::to_chars(text, text + sizeof text, d);
      return AnsiString(text, static_cast<std::size_t>(written.ptr - text));
    }
    case Value::Duration:
    case Value::Date: {
      const AnsiString us = value.whole < 0 ? "T#-" + Whole(-value.whole).str() + "us" : "T#" + value.whole.str() + "us";
      switch (value.code) {
        case 13: return "D#2000-01-01 + " + us;
        case 14: return "TOD#00:00:00 + " + us;
        case 15: return "DT#2000-01-01-00:00:00 + " + us;
        default: return us;
      }
    }
    default:
      return value.whole.str();
  }
}

}  // namespace constant
