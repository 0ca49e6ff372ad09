#include "compiler/codegen/TypeClasses.h"

#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "vars/DataType.h"

ValueClass ClassOfCode(std::int32_t code) {
  if (code == 0) return ValueClass::Unknown;
  if (code == 1) return ValueClass::Bool;
  if (code >= 2 && code <= 9) return ValueClass::Integer;
  if (code == 10 || code == 11) return ValueClass::Real;
  if (code == 12) return ValueClass::Time;
  if (code >= 13 && code <= 15) return ValueClass::Date;
  if (code == 16 || code == 21) return ValueClass::String;
  if (code >= 17 && code <= 20) return ValueClass::Bits;
  return ValueClass::Other;
}

std::uint32_t GenericBitsOf(ValueClass c, std::int32_t code) {
  constexpr std::uint32_t kAnyDerived = 0x80;
  if (c == ValueClass::Enumeration || c == ValueClass::Array || c == ValueClass::Structure) return kAnyDerived;
  if (code < 1 || code > TIECDataDef::ElementaryTypeCount) return 0;
  return static_cast<std::uint32_t>(TIECDataDef::ElementaryTypes[code - 1].ClassMask);
}

namespace {

// IEC's operators: numbers for arithmetic (durations added, subtracted,
// multiplied and divided by numbers, dates and times of day added and
// subtracted), BOOL and bit strings for the logical ones, integers for MOD;
// every elementary type and an enumeration's items for the comparisons. Bit
// strings compute as the unsigned integers of their width here, as the
// assignments read them. C would compute the rest on the representation
// (TRUE + TRUE as 2 in a BOOL, a real's AND, microseconds squared, the
// number of an enumeration's item plus one, which is no item).
bool OperatorTakes(StOperator op, bool unary, ValueClass c, std::int32_t code) {
  const bool comparison = !unary && IsComparison(op);
  const bool arithmetic = op == StOperator::Plus || op == StOperator::Minus || op == StOperator::Multiply ||
                          op == StOperator::Divide || op == StOperator::Mod || op == StOperator::Power;
  const bool logical = op == StOperator::And || op == StOperator::Or || op == StOperator::Xor || op == StOperator::Not;
  switch (c) {
    case ValueClass::Unknown:
    case ValueClass::Other: return true;
    case ValueClass::Bool: return !arithmetic;
    // An integer is no bit string: its bits are a BYTE's, WORD's... by a
    // conversion. No signed type holds the negation of every ULINT.
    case ValueClass::Integer: return !logical && !(unary && op == StOperator::Minus && code == 9);
    case ValueClass::Real: return !logical && op != StOperator::Mod;
    // A bit string is no number to negate.
    case ValueClass::Bits: return !(unary && op == StOperator::Minus);
    case ValueClass::Time: return !logical && op != StOperator::Mod && op != StOperator::Power;
    case ValueClass::Date:
      return !logical && (!arithmetic || (!unary && (op == StOperator::Plus || op == StOperator::Minus)));
    case ValueClass::String: return !arithmetic && !logical;
    // An enumeration's items have an order of declaration and no magnitude.
    case ValueClass::Enumeration: return comparison;
    // Compared element by element, never as a whole.
    case ValueClass::Array:
    case ValueClass::Structure: return false;
  }
  return true;
}

}  // namespace

bool ClassTaken(const ClassUse& use, ValueClass c, std::int32_t code) {
  if (c == ValueClass::Unknown || c == ValueClass::Other) return true;
  switch (use.place) {
    case ClassPlace::Operand: return OperatorTakes(use.op, use.unary, c, code);
    // IEC counts and indexes with ANY_INT alone: a bit string, an
    // enumeration's item, a real or a duration would step or index by C's
    // representation of it.
    case ClassPlace::ForControl:
    case ClassPlace::Subscript: return c == ValueClass::Integer;
    // C switches on integers: the selector is an integer (a bit string
    // counts as one) or an enumeration, whose labels are its items.
    case ClassPlace::CaseSelector:
      return c == ValueClass::Integer || c == ValueClass::Bits || c == ValueClass::Enumeration;
    // C would test a number, an item's number or an address for zero.
    case ClassPlace::Condition: return c == ValueClass::Bool;
    // A count or a position is a whole number, never a real rounded on its way.
    case ClassPlace::WholeInput: return c == ValueClass::Integer || c == ValueClass::Bits;
    case ClassPlace::GenericInput: return (GenericBitsOf(c, code) & use.generic) != 0;
  }
  return true;
}

ValueClass StCodeGenerator::ClassOf(const TypeDescriptor& t) const {
  if (t.dimensions > 0) return ValueClass::Array;
  if (!t.isCustom) return ClassOfCode(t.iecType);
  switch (t.customType.kind) {
    case ARRAY: return ValueClass::Array;
    case STRUCT: return ValueClass::Structure;
    case ENUM: return ValueClass::Enumeration;
    case OTHER:
    case DIRECTLY: break;
    default: return ValueClass::Other;
  }
  // A declaration's reference does not tell an enumeration from the others:
  // its item's derivation does.
  const auto* type = dynamic_cast<const TDataType*>(ItemById(t.customType.itemId));
  if (!type) return ValueClass::Other;
  switch (type->Def.dt_derivation) {
    case 1: return ClassOfCode(type->Def.dt_sub_iec);
    case kDerivationEnum: return ValueClass::Enumeration;
    case kDerivationArray: return ValueClass::Array;
    case kDerivationStruct: return ValueClass::Structure;
    default: break;
  }
  if (EnumerationOf(type)) return ValueClass::Enumeration;
  const std::int32_t base = ElementaryBaseOf(type);
  return base != 0 ? ClassOfCode(base) : ValueClass::Other;
}

ClassedValue StCodeGenerator::ClassOfValue(const ast::AstNode* value) {
  if (!value) return {};
  // A function's name in its own body stands for its result, which the
  // operands' types give.
  if (const ExpressionType* info = InfoOf(value);
      info && info->type && (info->type->isCustom || info->type->iecType) &&
      !(info->type->isCustom && info->type->customType.kind == FUNCTION)) {
    const TypeDescriptor& t = *info->type;
    const std::int32_t code = t.dimensions != 0 ? 0 : t.isCustom ? ElementaryBaseOfType(t) : t.iecType;
    return {ClassOf(t), code};
  }
  if (value->nodeKind == ast::NodeKind::Call && EnumerationOfValue(value)) return {ValueClass::Enumeration, 0};
  const std::int32_t mark = TypeMark(value);
  std::int32_t code = mark & kTypeMarkCode;
  // A real among literals makes a real wherever it stands, but in a call
  // whose result is of another class than its arguments (TRUNC(2.5)).
  if (code == 0 && (mark & kRealAmongLiterals) && !(value->nodeKind == ast::NodeKind::Call && GenericResultOfItsOwn(value)))
    code = RealType() != 0 ? RealType() : 10;
  return {ClassOfCode(code), code};
}

AnsiString StCodeGenerator::ClassedTypeText(const ast::AstNode* value, const ClassedValue& classed) {
  if (const ExpressionType* info = InfoOf(value); info && info->type && (info->type->isCustom || info->type->iecType))
    return TypeTextOf(*info->type, value);
  if (const TCustomXItem* enumeration = classed.valueClass == ValueClass::Enumeration ? EnumerationOfValue(value) : nullptr) {
    const AnsiString ns = GetLibraryNamespace(enumeration);
    return ns.empty() ? enumeration->Name : ns + "." + enumeration->Name;
  }
  return TIECDataDef::TypeName(classed.code);
}
