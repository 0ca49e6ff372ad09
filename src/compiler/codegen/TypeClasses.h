// The classes of values IEC's operators, statements and generic inputs tell
// apart (its ANY_INT, ANY_REAL, ANY_BIT... families), and the one table of
// which of them each operator and place takes. An enumeration is a class of
// its own, never the integer C stores it as; a direct type or a subrange is
// of its base's class, a type over an enumeration of that enumeration's.
#pragma once

#include <cstdint>

enum class StOperator : std::uint8_t;

// The classes, in no order the table relies on.
enum class ValueClass : std::uint8_t {
  Unknown,  // no type the check knows: nothing to judge
  Bool,
  Integer,
  Real,
  Time,
  Date,  // DATE, TOD and DT
  String,
  Bits,
  Enumeration,
  Array,
  Structure,
  Other  // an instance, a POU, a type the names do not find
};

// A value's class and its elementary type (a direct type's base; 0 for none).
struct ClassedValue {
  ValueClass valueClass = ValueClass::Unknown;
  std::int32_t code = 0;
};

// The elementary type `code`'s class (1 to 21), Unknown for 0, Other for the rest.
ValueClass ClassOfCode(std::int32_t code);
inline bool IsTemporalClass(ValueClass c) { return c == ValueClass::Time || c == ValueClass::Date; }

// Where a value's class is judged beside the operators' operands.
enum class ClassPlace : std::uint8_t {
  Operand,       // an operator's operand (`op`, `unary`)
  ForControl,    // a FOR loop's control variable
  CaseSelector,  // a CASE statement's selector
  Subscript,     // an array's index
  Condition,     // IF's, ELSIF's, WHILE's and REPEAT's
  WholeInput,    // a standard function's integer input: a shift's count, MUX's selector, a text's position
  GenericInput,  // a generic input of the ANY_* bits `generic`
};
// How many places there are, for the lists that must name each.
inline constexpr int kClassPlaces = static_cast<int>(ClassPlace::GenericInput) + 1;

struct ClassUse {
  ClassPlace place = ClassPlace::Operand;
  StOperator op{};
  bool unary = false;
  std::uint32_t generic = 0;  // the ANY_* bits of TIECDataDef's generic types
};

// Whether IEC takes a value of class `c` (of the elementary type `code` where
// it has one: a negation takes no ULINT, a duration no MOD) at `use`.
bool ClassTaken(const ClassUse& use, ValueClass c, std::int32_t code);

// The ANY_* bits a value of the class belongs to (TIECDataDef's ClassMask of
// an elementary type; ANY_DERIVED for an enumeration, an array, a structure).
std::uint32_t GenericBitsOf(ValueClass c, std::int32_t code);
