// The one evaluator of constants: the exact value of an operation whose
// operands are constants, as IEC's types give it. Whole numbers are
// unbounded, reals exact fractions until a place or a typed step rounds them
// to its REAL or LREAL, durations and dates whole microseconds in their
// 64-bit range. The body's normal form (NormalForm.cpp) asks it for every
// operation of constants wherever it stands, and writes the value it gives
// as one literal; nothing else computes a constant. Included by those two
// files alone: the exact numbers are heavy to compile.
#pragma once

#include "compiler/codegen/StCodeGenerator.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <cstdint>

namespace constant {

// Without expression templates: each step is a value, as the rules read.
using Whole = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<>, boost::multiprecision::et_off>;
using Fraction = boost::multiprecision::number<
    boost::multiprecision::rational_adaptor<boost::multiprecision::cpp_int_backend<>>, boost::multiprecision::et_off>;

struct Value {
  enum Kind : std::uint8_t { Bool, Number, Real, Duration, Date };
  Kind kind = Number;
  // The IEC type, 0 for a number with none of its own (an untyped literal,
  // or an operation of them), which takes its place's type.
  std::int32_t code = 0;
  Whole whole;      // Bool (0, 1), Number, Duration and Date (microseconds)
  // A real's value. Reals without a type of their own are computed in the
  // type of their place, step by step as a variable of it would be: `real`
  // is the value in LREAL's steps, `single` in REAL's (beyond REAL's
  // largest value on the way where `beyondSingle`). A typed real's is
  // `real`, in its own type's steps.
  Fraction real;
  Fraction single;
  bool beyondSingle = false;
  // A real zero of the sign bit, in each of the two: IEEE's -0.0, which a
  // fraction has no room for (0.0 / -2.0).
  bool negativeZero = false;
  bool singleNegativeZero = false;
};

enum class Outcome : std::uint8_t {
  Folded,
  // No constant of ours: the emitters judge the operation (a type the
  // operator refuses, a real's power of a real) or compute it where it runs.
  Left,
  // The step's value is outside its own type (`type`): a typed operation.
  Outside,
  // An operand without a type of its own is no value of the typed one
  // beside it (`operand`: 0 the left, 1 the right; `type` the other's).
  OperandOutside,
  // A duration's or date's step beyond its 64 bits.
  TemporalOutside,
  DivisionByZero,
};

struct Result {
  Outcome outcome = Outcome::Left;
  Value value;
  std::int32_t type = 0;
  int operand = 0;
};

// `right` is null for a prefix operator.
Result Apply(StOperator op, const Value& left, const Value* right);

// The value nearest `real` in REAL (10) or LREAL (11), a tie to the even
// one; false where it lies beyond the type's largest value.
bool Nearest(const Fraction& real, std::int32_t type, double& value);
// A fraction's exact value of a double.
Fraction OfDouble(double value);
// Whether a whole number is a value of the integer, bit-string or BOOL type.
bool Holds(std::int32_t type, const Whole& value);
// The value as a message writes it: a number's digits, a real's nearest
// LREAL, a duration's or date's microseconds as the ST writes them.
AnsiString Text(const Value& value);

}  // namespace constant
