// The types a generic call's arguments bring to it. The semantic check types
// names, fields and elements; an operation or a nested call is typed here
// from its operands the way IEC types it, so that any expression may be
// given to a generic parameter and the call's variant still follows it.
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace {


std::int32_t FirstSupported(const ITypeSupport* spec, std::initializer_list<std::int32_t> codes) {
  for (std::int32_t code : codes)
    if (!spec || spec->SupportsDataType(code)) return code;
  return 0;
}

bool Supported(const ITypeSupport* spec, std::int32_t code) { return !spec || spec->SupportsDataType(code); }

// The smallest supported integer type that holds `value`; signed types
// first, since C then keeps a negative difference of two results negative.
std::int32_t SmallestIntegerType(bool negative, std::uint64_t magnitude, const ITypeSupport* spec) {
  struct Range {
    std::int32_t code;
    std::uint64_t maxPositive;
    std::uint64_t maxNegative;  // the largest magnitude below zero
  };
  static constexpr Range kSigned[] = {{2, 127, 128}, {3, 32767, 32768}, {4, 2147483647, 2147483648ull},
                                      {5, 9223372036854775807ull, 9223372036854775808ull}};
  static constexpr Range kUnsigned[] = {{6, 255, 0}, {7, 65535, 0}, {8, 4294967295ull, 0},
                                        {9, std::numeric_limits<std::uint64_t>::max(), 0}};
  for (const Range& r : kSigned)
    if (magnitude <= (negative ? r.maxNegative : r.maxPositive) && Supported(spec, r.code)) return r.code;
  if (negative) return 0;
  for (const Range& r : kUnsigned)
    if (magnitude <= r.maxPositive && Supported(spec, r.code)) return r.code;
  return 0;
}

// A unary minus or plus written over a number: the sign is the literal's.
const ast::AstNode* SignedNumber(const ast::Operation* op, bool& negate) {
  if (op->right || !op->left) return nullptr;
  // Told by its one byte: the literal checks ask at many operations.
  const AnsiString& text = op->operatorText;
  if (text.size() != 1 || (text[0] != '-' && text[0] != '+')) return nullptr;
  const ast::AstNode* inner = op->left;
  if (!ast::As<ast::Integer>(inner) && !ast::As<ast::Real>(inner)) return nullptr;
  negate = text[0] == '-';
  return inner;
}

// An operation (not a sign over a number) or a call: typed from its operands.
inline bool CompositeValue(const ast::AstNode* n) {
  if (!n) return false;
  if (n->nodeKind == ast::NodeKind::Call) return true;
  bool negate = false;
  auto* op = ast::As<ast::Operation>(n);
  return op && !SignedNumber(op, negate);
}

// The generic classes a literal can be given: an integer any number or bit
// string, a real a real, the others their own.
std::uint32_t LiteralClasses(const ast::AstNode* node) {
  bool negate = false;
  if (auto* op = ast::As<ast::Operation>(node)) node = SignedNumber(op, negate);
  if (ast::As<ast::Integer>(node)) return 0x1C;
  if (ast::As<ast::Real>(node)) return 0x08;
  if (ast::As<ast::Boolean>(node)) return 0x04;
  if (ast::As<ast::Duration>(node)) return 0x20;
  if (ast::As<ast::DateTime>(node)) return 0x01;
  if (ast::As<ast::String>(node) || ast::As<ast::Char>(node)) return 0x02;
  return 0xFF;
}

int IntegerRank(std::int32_t code) {
  if (code >= 2 && code <= 5) return code - 1;
  if (code >= 6 && code <= 9) return code - 5;
  return 0;
}

bool IsUnsigned(std::int32_t code) { return code >= 6 && code <= 9; }

int BitRank(std::int32_t code) {
  if (code == 1) return 1;
  if (code >= 17 && code <= 20) return code - 15;
  return 0;
}

}  // namespace

bool IntegerLiteralValue(const ast::AstNode* node, __int128& value) {
  bool negate = false;
  const bool signApart = node && node->nodeKind == ast::NodeKind::Operation;
  if (auto* op = ast::As<ast::Operation>(node)) node = SignedNumber(op, negate);
  auto* literal = ast::As<ast::Integer>(node);
  // A sign apart before a literal with a sign of its own (- -128) is the
  // operator, and the value that of an operation of the literal's type.
  if (!literal || (signApart && literal->isSigned)) return false;
  value = literal->isSigned ? __int128{literal->SignedValue()} : __int128{literal->value};
  if (negate) value = -value;
  return true;
}

namespace {

constexpr int kMostConstantNodes = 64;
const __int128 kBeyondEvery = static_cast<__int128>(1) << 65;

// `first`: the first operation of the subtree, innermost first, whose value
// is outside [lowest, highest], null for none.
// A whole power as the library's EXPT computes it before it wraps: a
// negative exponent divides 1 by the power; magnitudes beyond every type's
// are held at kBeyondEvery.
__int128 ExactPower(__int128 base, __int128 exponent) {
  if (exponent < 0) return base == 1 ? 1 : base == -1 ? ((exponent & 1) ? -1 : 1) : 0;
  if (base == 0 || base == 1) return exponent == 0 ? 1 : base;
  if (base == -1) return (exponent & 1) ? -1 : 1;
  __int128 value = 1;
  for (__int128 i = 0; i < exponent; ++i) {
    value *= base;
    if (value > kBeyondEvery || value < -kBeyondEvery) return value < 0 ? -kBeyondEvery : kBeyondEvery;
  }
  return value;
}

bool ConstantWalk(const ast::AstNode* node, __int128 lowest, __int128 highest, IntegerConstant& constant, int& budget,
                  __int128& value, const ast::AstNode*& first, __int128& firstValue, const INamedConstants* names) {
  first = nullptr;
  if (!node || --budget < 0) return false;
  std::int32_t code = 0;
  const bool literal = IntegerLiteralValue(node, value);
  if (literal || (names && node->nodeKind == ast::NodeKind::Identifier && names->IntegerConstant(node, value, code))) {
    // A literal the type has no such value of is refused as the literal it is.
    if (value < lowest || value > highest) return false;
    if (literal) {
      const ast::AstNode* number = node;
      while (auto* op = ast::As<ast::Operation>(number)) number = op->left;
      code = static_cast<const ast::Integer*>(number)->typeCode;
    }
    if (code != 0) {
      if (constant.typedCode != 0 && constant.typedCode != code) return false;
      constant.typedCode = code;
    }
    return true;
  }
  auto* op = ast::As<ast::Operation>(node);
  if (!op) return false;
  const AnsiString& text = op->operatorText;
  __int128 left = 0, right = 0, rightFirstValue = 0;
  const ast::AstNode* rightFirst = nullptr;
  if (!ConstantWalk(op->left, lowest, highest, constant, budget, left, first, firstValue, names)) return false;
  if (!op->right) {
    if (text != "-" && text != "+") return false;
    value = text == "-" ? -left : left;
  } else {
    if (!ConstantWalk(op->right, lowest, highest, constant, budget, right, rightFirst, rightFirstValue, names))
      return false;
    if (!first) first = rightFirst, firstValue = rightFirstValue;
    // Values beyond every type's are held at a bound beyond them all, so
    // that the exact computation never leaves 128 bits.
    const __int128 wide = static_cast<__int128>(1) << 63;
    const bool division = text == "/" || UpperCase(text) == "MOD";
    if (text == "+") value = left + right;
    else if (text == "-") value = left - right;
    else if (text == "*")
      value = (left > -wide && left < wide && right > -wide && right < wide) || left == 0 || right == 0
                  ? left * right
                  : ((left < 0) != (right < 0) ? -kBeyondEvery : kBeyondEvery);
    // By 0 as the run-time library divides: 0.
    else if (division) value = right == 0 ? 0 : text == "/" ? left / right : left % right;
    else if (text == "**") value = ExactPower(left, right);
    else return false;
    // Sums, differences and products wrapped in the type end where exact
    // ones do whenever those end inside it; a quotient or remainder of a
    // wrapped value does not.
    if (division && first && !constant.outside) {
      constant.outside = first;
      constant.outsideValue = firstValue;
    }
  }
  value = std::clamp(value, -kBeyondEvery, kBeyondEvery);
  if (!first && (value < lowest || value > highest)) first = node, firstValue = value;
  return true;
}

}  // namespace

bool IntegerConstantValue(const ast::AstNode* node, __int128 lowest, __int128 highest, IntegerConstant& constant,
                          const INamedConstants* names) {
  constant = IntegerConstant{};
  int budget = kMostConstantNodes;
  const ast::AstNode* first = nullptr;
  __int128 firstValue = 0;
  if (!ConstantWalk(node, lowest, highest, constant, budget, constant.value, first, firstValue, names)) {
    constant.tooLarge = budget < 0;
    return false;
  }
  if (!constant.outside && (constant.value < lowest || constant.value > highest)) {
    constant.outside = node;
    constant.outsideValue = constant.value;
  }
  return true;
}

bool RealLiteralValue(const ast::AstNode* node, double& value) {
  bool negate = false;
  if (auto* op = ast::As<ast::Operation>(node)) node = SignedNumber(op, negate);
  auto* literal = ast::As<ast::Real>(node);
  if (!literal) return false;
  value = negate ? -literal->value : literal->value;
  return true;
}

bool IntegerTypeRange(std::int32_t code, __int128& lowest, __int128& highest) {
  lowest = 0;
  switch (code) {
    case 1: highest = 1; return true;
    case 2: lowest = INT8_MIN, highest = INT8_MAX; return true;
    case 3: lowest = INT16_MIN, highest = INT16_MAX; return true;
    case 4: lowest = INT32_MIN, highest = INT32_MAX; return true;
    case 5: lowest = INT64_MIN, highest = INT64_MAX; return true;
    case 6: case 17: highest = UINT8_MAX; return true;
    case 7: case 18: highest = UINT16_MAX; return true;
    case 8: case 19: highest = UINT32_MAX; return true;
    case 9: case 20: highest = UINT64_MAX; return true;
    default: return false;
  }
}

bool IntegerLiteralFits(const ast::AstNode* node, std::int32_t code) {
  __int128 value = 0, lowest = 0, highest = 0;
  if (!IntegerLiteralValue(node, value) || !IntegerTypeRange(code, lowest, highest)) return true;
  return value >= lowest && value <= highest;
}

std::int32_t WidestSignedIntType(const ITypeSupport* spec) { return FirstSupported(spec, {5, 4, 3, 2}); }
std::int32_t WidestUnsignedIntType(const ITypeSupport* spec) { return FirstSupported(spec, {9, 8, 7, 6}); }
std::int32_t WidestRealType(const ITypeSupport* spec) { return FirstSupported(spec, {11, 10}); }
std::int32_t WidestBitStringType(const ITypeSupport* spec) { return FirstSupported(spec, {20, 19, 18, 17}); }

std::int32_t GenericLiteralType(const ast::AstNode* node, const ITypeSupport* spec) {
  bool negate = false;
  if (auto* op = ast::As<ast::Operation>(node)) node = SignedNumber(op, negate);
  if (!node) return -1;
  if (ast::As<ast::Boolean>(node)) return 1;
  if (auto* i = ast::As<ast::Integer>(node)) {
    if (i->typeCode != 0) return i->typeCode;
    const bool negative = i->isSigned ? (i->SignedValue() < 0) != negate : negate && i->value != 0;
    const std::uint64_t magnitude =
        i->isSigned && i->SignedValue() < 0 ? std::uint64_t{0} - i->value : i->value;
    return SmallestIntegerType(negative, magnitude, spec);
  }
  if (auto* r = ast::As<ast::Real>(node)) return r->typeCode != 0 ? r->typeCode : WidestRealType(spec);
  if (ast::As<ast::Duration>(node)) return 12;
  if (auto* d = ast::As<ast::DateTime>(node)) return d->typeCode != 0 ? d->typeCode : 15;
  if (auto* text = ast::As<ast::String>(node)) return text->doubleQuoted ? kWStringTypeCode : kStringTypeCode;
  if (ast::As<ast::Char>(node)) return 16;
  return -1;
}

std::int32_t CommonElementaryType(std::int32_t a, std::int32_t b) {
  if (a == b) return IsElementaryType(a) ? a : 0;
  const int ia = IntegerRank(a), ib = IntegerRank(b);
  if (ia && ib) {
    if (IsUnsigned(a) == IsUnsigned(b)) return ia > ib ? a : b;
    // A signed type one step wider than the unsigned one holds both.
    const int us = IsUnsigned(a) ? ia : ib, si = IsUnsigned(a) ? ib : ia;
    const int rank = si > us ? si : us + 1;
    return rank <= 4 ? rank + 1 : 0;
  }
  const bool ra = a == 10 || a == 11, rb = b == 10 || b == 11;
  if (ra && rb) return 11;
  if ((ra && ib) || (rb && ia)) {
    const std::int32_t real = ra ? a : b;
    const int rank = ra ? ib : ia;
    // REAL holds the integers up to 16 bits exactly; wider ones need LREAL.
    return real == 11 || rank >= 3 ? 11 : 10;
  }
  const int ba = BitRank(a), bb = BitRank(b);
  if (ba && bb) return ba > bb ? a : b;
  if ((ba > 1 && ib) || (bb > 1 && ia)) {
    // BYTE 17 is USINT 6 wide, and so on up to LWORD.
    constexpr std::int32_t kBitsOverUnsigned = 11;
    const std::int32_t bits = ba ? a : b, integer = ba ? b : a;
    const std::int32_t common = CommonElementaryType(bits - kBitsOverUnsigned, integer);
    return IsUnsigned(common) ? common + kBitsOverUnsigned : common;
  }
  return 0;
}

std::int32_t ImplicitCommonType(std::int32_t a, std::int32_t b) {
  if (a == b) return IsElementaryType(a) ? a : 0;
  // A BOOL is no bit string beside a number or a wider one: C would take it
  // for 0 or 1.
  if (a == 1 || b == 1) return 0;
  const bool ra = a == 10 || a == 11, rb = b == 10 || b == 11;
  if (ra && IsWholeNumberType(b)) return RealBesideWholeNumber(a, b);
  if (rb && IsWholeNumberType(a)) return RealBesideWholeNumber(b, a);
  if (!(ra || IsWholeNumberType(a)) || !(rb || IsWholeNumberType(b))) return 0;
  return CommonElementaryType(a, b);
}

std::int32_t RealBesideWholeNumber(std::int32_t real, std::int32_t whole) {
  // A bit string counts as the unsigned integer of its width.
  constexpr std::int32_t kBitsOverUnsigned = 11;
  const std::int32_t integer = whole >= 17 && whole <= 20 ? whole - kBitsOverUnsigned : whole;
  const std::int32_t common = CommonElementaryType(real, integer);
  return common != 0 ? common : real;
}

ValueType AgreedValueType(const ValueType* first, const ValueType* last, std::int32_t realType) {
  ValueType typed;
  bool realLiteral = false;  // a literal among them that only a real can be
  for (const ValueType* t = first; t != last; ++t) {
    if (t->kind != ValueType::Typed) {
      realLiteral = realLiteral || (t->kind != ValueType::Unknown && (t->adapts & 0x1C) == 0x08);
      continue;
    }
    if (typed.kind != ValueType::Typed) {
      typed = *t;
    } else if (const bool realLeft = typed.code == 10 || typed.code == 11, realRight = t->code == 10 || t->code == 11;
               (realLeft && IsWholeNumberType(t->code)) || (realRight && IsWholeNumberType(typed.code))) {
      // As the operators compute them: one rule for ADD and +.
      typed.code = realLeft ? RealBesideWholeNumber(typed.code, t->code) : RealBesideWholeNumber(t->code, typed.code);
    } else if (const std::int32_t common = CommonElementaryType(typed.code, t->code)) {
      typed.code = common;
    }
  }
  // A real literal is no value of an integer or a bit string: beside them
  // the values agree on the widest real (IEC's implicit conversion of the
  // integers), as an operation of them does.
  if (typed.kind == ValueType::Typed && realLiteral && realType != 0 &&
      IsWholeNumberType(typed.code))
    typed.code = realType;
  if (typed.kind == ValueType::Typed) return typed;
  ValueType agreed{ValueType::Literal, 0};
  bool none = true;  // no literal's type taken yet
  for (const ValueType* t = first; t != last; ++t) {
    agreed.adapts &= t->adapts;
    if (t->kind == ValueType::Unknown) {
      agreed.kind = ValueType::Unknown;
      continue;
    }
    // An expression of literals alone counts as its literals do.
    if (t->kind == ValueType::LiteralExpression && agreed.kind == ValueType::Literal)
      agreed.kind = ValueType::LiteralExpression;
    if (none) {
      agreed.code = t->code;
      none = false;
    } else if (agreed.code == 0 || t->code == 0) {
      agreed.code = 0;
    } else if (const std::int32_t common = CommonElementaryType(agreed.code, t->code)) {
      agreed.code = common;
    }
  }
  if (agreed.kind == ValueType::Unknown) agreed.code = 0;
  return agreed;
}

ValueType StCodeGenerator::VariableValueType(const TVarRecord* var) const {
  if (var->HasUserType()) {
    // A direct type's or a subrange's value is one of its base type.
    const auto* named = dynamic_cast<const TDataType*>(ItemById(LookupTypeSymbol(var->GetUserTypeName())));
    if (const std::int32_t base = named && !var->IsArray() ? ElementaryBaseOf(named) : 0)
      return {ValueType::Typed, base};
    if (var->GetTypeCode() == 0) return {ValueType::Typed, kUserTypeCode};
  }
  if (var->GetTypeCode() != 0) return {ValueType::Typed, var->GetTypeCode()};
  return {};
}

ValueType StCodeGenerator::LeafValueType(const ast::AstNode* node) const {
  if (!node) return {};
  // A name is no literal: most leaves are names, and they skip the literals' tests.
  if (auto* name = ast::As<ast::Identifier>(node)) {
    if (const TVarRecord* var = FindVarRecord(name)) return VariableValueType(var);
  } else {
    if (auto* i = ast::As<ast::Integer>(node); i && i->typeCode != 0) return {ValueType::Typed, i->typeCode};
    if (auto* r = ast::As<ast::Real>(node); r && r->typeCode != 0) return {ValueType::Typed, r->typeCode};
    const std::int32_t literal = GenericLiteralType(node, firmwareSpec);
    if (literal >= 0) return {ValueType::Literal, literal, LiteralClasses(node)};
  }
  const ExpressionType* info = InfoOf(node);
  if (!info || !info->type) return {};
  if (const std::int32_t base = info->type->isCustom ? ElementaryBaseOfType(*info->type) : 0)
    return {ValueType::Typed, base};
  return {ValueType::Typed, info->type->isCustom ? kUserTypeCode : info->type->iecType};
}

// A node the check typed has its own place in the check's record: its
// answer is kept at the same place here, the others by node.
const ValueType* StCodeGenerator::KeptValueType(const ast::AstNode* node) const {
  const std::uint32_t entry = node->typeEntry;
  const ValueTypeEntries& kept = valueTypeEntries_;
  if (entry < kept.stamps.size() && expressionInfo->Notes(node, entry))
    return kept.stamps[entry] == kept.stamp ? &kept.types[entry] : nullptr;
  const auto it = valueTypes_.find(node);
  return it == valueTypes_.end() ? nullptr : &it->second;
}

void StCodeGenerator::KeepValueType(const ast::AstNode* node, const ValueType& type) {
  const std::uint32_t entry = node->typeEntry;
  if (expressionInfo && expressionInfo->Notes(node, entry)) {
    ValueTypeEntries& kept = valueTypeEntries_;
    if (kept.stamps.size() < expressionInfo->size()) {
      kept.stamps.resize(expressionInfo->size(), 0);
      kept.types.resize(expressionInfo->size());
    }
    kept.stamps[entry] = kept.stamp;
    kept.types[entry] = type;
    return;
  }
  valueTypes_[node] = type;
}

void StCodeGenerator::ValueTypeEntries::NextGeneration() {
  if (++stamp != 0) return;
  std::fill(stamps.begin(), stamps.end(), 0);
  std::fill(markStamps.begin(), markStamps.end(), 0);
  stamp = 1;
}

ValueType StCodeGenerator::ValueTypeOf(const ast::AstNode* root) {
  // Most arguments are names and literals: they take no walk.
  if (!CompositeValue(root)) return LeafValueType(root);
  if (const ValueType* known = KeptValueType(root)) return *known;
  return WalkValueType(root);
}

ValueType StCodeGenerator::WalkValueType(const ast::AstNode* root) {
  const auto composite = [](const ast::AstNode* n) { return CompositeValue(n); };
  auto typeOf = [&](const ast::AstNode* n) {
    if (!composite(n)) return LeafValueType(n);
    const ValueType* known = KeptValueType(n);
    return known ? *known : ValueType{};
  };

  // Post-order with a stack of its own: operands nest as deep as the text
  // does, and a long sum nests its left operands one per term.
  // The frames' operands lie in one list, each frame's after its caller's:
  // a frame closes before its caller, and takes its own off the end.
  struct Frame {
    const ast::AstNode* node;
    std::size_t begin, end, next;
    bool known = false;  // the answer is settled without the operands
    ValueType answer;
  };
  // Nothing the walk calls walks again: the list is kept for the next walk.
  std::vector<const ast::AstNode*>& operands = valueTypeOperands_;
  operands.clear();
  auto open = [&](const ast::AstNode* n) {
    Frame f{n, operands.size(), operands.size(), operands.size(), false, {}};
    auto settle = [&] {
      f.end = operands.size();
      return f;
    };
    if (auto* op = ast::As<ast::Operation>(n)) {
      operands.push_back(op->left);
      if (op->right) operands.push_back(op->right);
      return settle();
    }
    // A call: typed by its result, or by its generic arguments where the
    // result shares their generic type.
    f.known = true;
    // Read here only: one state serves every call the walks bind.
    CallState& state = walkCall_;
    SemanticErrorList& ignored = walkFaults_;
    ignored.clear();
    if (!BindArguments(static_cast<const ast::Call*>(n), state, ignored) || !state.CalleeIsFunction) return settle();
    const std::int32_t result = state.Callee->result;
    if (!(result & TIECDataDef::GenericTypeFlag)) {
      if (result != 0) f.answer = {ValueType::Typed, result};
      return settle();
    }
    std::int32_t groupCode = 0;
    for (std::size_t place = 0; place < state.Callee->params.size(); ++place) {
      const std::int32_t code = state.Callee->params[place]->GetTypeCode();
      if (!(code & TIECDataDef::GenericTypeFlag)) continue;
      const ArgumentBinding& binding = state.ArgByParam[place];
      if (!binding.parameter) continue;
      if (groupCode == 0) groupCode = code;
      if (code == groupCode) operands.push_back(binding.valueNode);
    }
    // A result of another generic class than the arguments' takes the type
    // expected of it.
    if ((groupCode & 0xFF) != (result & 0xFF)) {
      operands.resize(f.begin);
      f.answer = {ValueType::LiteralExpression, 0};
      return settle();
    }
    f.known = false;
    return settle();
  };

  const std::int32_t realType = RealType();
  // An operation's type from its operands': a comparison's is BOOL whatever
  // it compares, a unary operator's its operand's.
  auto comparison = [](const ast::Operation* op) { return op->right && IsComparisonOperator(op->operatorText); };
  const ITypeSupport* spec = firmwareSpec;
  auto operationType = [realType, spec](const ast::Operation* op, const ValueType* types, std::size_t count) -> ValueType {
    if (!op->right) {
      // As the operator's own type says (OperationMark): -us is an INT.
      if (types[0].kind == ValueType::Typed && types[0].code >= 6 && types[0].code <= 8 &&
          OperatorKind(op->operatorText) == StOperator::Minus)
        return {ValueType::Typed, types[0].code - 3};
      return types[0];
    }
    const StOperator kind = OperatorKind(op->operatorText);
    // A power is its base's (PowerTypeMark), but a whole base's under a real exponent.
    if (count == 2 && kind == StOperator::Power && types[0].kind != ValueType::Unknown) {
      const bool realExponent = types[1].code == 10 || types[1].code == 11 ||
                                (types[1].kind != ValueType::Typed && (types[1].adapts & 0x1C) == 0x08);
      if (types[0].kind == ValueType::Typed && !(IsWholeNumberType(types[0].code) && realExponent)) return types[0];
      // A literal base adapts to the place, whatever the exponent's type.
      if (types[0].kind != ValueType::Typed && !realExponent)
        return {ValueType::LiteralExpression, types[0].code, types[0].adapts};
    }
    // A date, time of day or date and time less another of its kind is a
    // duration (SUB_TOD_TOD), as the operation's own type says.
    if (count == 2 && kind == StOperator::Minus && types[0].code == types[1].code && types[0].code >= 13 &&
        types[0].code <= 15 && types[0].kind != ValueType::Unknown && types[1].kind != ValueType::Unknown)
      return {ValueType::Typed, 12};
    // A time of day or date and time moved by a duration is one of its kind
    // (ADD_TOD_TIME, SUB_DT_TIME), a literal one too: else the duration's
    // type would win, and the difference of it with another of its kind
    // would not be read as a duration.
    if (count == 2 && (kind == StOperator::Plus || kind == StOperator::Minus) && types[1].code == 12 &&
        (types[0].code == 14 || types[0].code == 15) && types[0].kind != ValueType::Unknown &&
        types[1].kind != ValueType::Unknown)
      return {ValueType::Typed, types[0].code};
    // A duration times or divided by a number is a duration (MUL_TIME, DIV_TIME).
    if (count == 2 && (kind == StOperator::Multiply || kind == StOperator::Divide)) {
      const bool left = types[0].code == 12, right = types[1].code == 12;
      auto number = [](const ValueType& t) { return IsWholeNumberType(t.code) || t.code == 10 || t.code == 11; };
      if (left && !right && number(types[1])) return types[0];
      if (right && !left && kind == StOperator::Multiply && number(types[0])) return types[1];
    }
    const ValueType answer = AgreedValueType(types, types + count, realType);
    // Literals joined by an operator adapt to a place like a literal, and
    // without one take their literals' smallest common type, widened to
    // one that holds the value they give (65536 * 65536 is a LINT's).
    if (answer.kind == ValueType::Literal)
      return {ValueType::LiteralExpression, HoldingLiteralsValue(op, answer.code, spec), answer.adapts};
    return answer;
  };
  // Most operations of an argument join two names or literals: those are
  // typed at once, without a frame of the walk.
  auto leafOperation = [&](const ast::AstNode* n) {
    auto* op = ast::As<ast::Operation>(n);
    return op && !composite(op->left) && !composite(op->right) ? op : nullptr;
  };
  auto leafOperationType = [&](const ast::Operation* op) -> ValueType {
    if (comparison(op)) return {ValueType::Typed, 1};
    const ValueType types[2] = {LeafValueType(op->left), op->right ? LeafValueType(op->right) : ValueType{}};
    return operationType(op, types, op->right ? 2 : 1);
  };
  if (const ast::Operation* op = leafOperation(root)) {
    const ValueType answer = leafOperationType(op);
    KeepValueType(root, answer);
    return answer;
  }

  // Nor does anything it calls walk again: one stack per thread serves every walk.
  static thread_local std::vector<Frame> frames;
  std::vector<Frame>& stack = frames;
  stack.clear();
  stack.push_back(open(root));
  std::vector<ValueType>& operandTypes = valueTypeOperandTypes_;
  for (;;) {
    Frame& top = stack.back();
    if (top.next < top.end) {
      const ast::AstNode* operand = operands[top.next++];
      if (composite(operand) && !KeptValueType(operand)) {
        if (const ast::Operation* op = leafOperation(operand)) KeepValueType(operand, leafOperationType(op));
        else stack.push_back(open(operand));
      }
      continue;
    }
    ValueType answer = top.answer;
    auto* op = ast::As<ast::Operation>(top.node);
    if (!top.known && op && comparison(op)) {
      answer = {ValueType::Typed, 1};
    } else if (!top.known) {
      operandTypes.clear();
      for (std::size_t i = top.begin; i < top.end; ++i) operandTypes.push_back(typeOf(operands[i]));
      answer = op ? operationType(op, operandTypes.data(), operandTypes.size())
                  : AgreedValueType(operandTypes.data(), operandTypes.data() + operandTypes.size(), realType);
    }
    KeepValueType(top.node, answer);
    operands.resize(top.begin);
    stack.pop_back();
    if (stack.empty()) return answer;
  }
}

std::int32_t HoldingLiteralsValue(const ast::Operation* op, std::int32_t code, const ITypeSupport* spec) {
  __int128 lowest = 0, highest = 0;
  if (code < 2 || code > 9 || !IntegerTypeRange(code, lowest, highest)) return code;
  const StOperator kind = OperatorKind(op->operatorText);
  if (kind != StOperator::Plus && kind != StOperator::Minus && kind != StOperator::Multiply &&
      kind != StOperator::Divide && kind != StOperator::Mod)
    return code;
  IntegerConstant constant;
  if (!IntegerConstantValue(op, lowest, highest, constant) || !constant.outside) return code;
  const __int128 v = constant.outsideValue;
  if (v < INT64_MIN || v > static_cast<__int128>(UINT64_MAX)) return code;
  const auto magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
  const std::int32_t holding = SmallestIntegerType(v < 0, magnitude, spec);
  const std::int32_t common = holding != 0 ? CommonElementaryType(code, holding) : 0;
  return common != 0 ? common : code;
}

std::int32_t LiteralsOwnType(const ast::AstNode* root, const ITypeSupport* spec) {
  std::uint64_t widest = 0;
  bool negative = false;
  bool arithmetic = false;
  bool beyondDint = false;  // a constant of them whose value only a LINT holds
  // Each node, and whether it is an operand of a sum, difference, product,
  // quotient or sign, which the constant it is a part of judges.
  std::vector<std::pair<const ast::AstNode*, bool>> pending{{root, false}};
  while (!pending.empty()) {
    const auto [node, withinConstant] = pending.back();
    pending.pop_back();
    if (auto* op = ast::As<ast::Operation>(node)) {
      // A sum, difference, product, quotient or sign is a number's, never a
      // bit string's: -(8#15 - 2#101) is -8, where BYTE would make it 248.
      bool negate = false;
      if (auto* number = ast::As<ast::Integer>(SignedNumber(op, negate)); number && !number->isSigned) {
        // A minus written over a number is the number's sign.
        if (negate && number->value != 0) {
          negative = true;
          widest = std::max(widest, number->value - 1);
        } else {
          widest = std::max(widest, number->value);
        }
        continue;
      }
      const StOperator kind = OperatorKind(op->operatorText);
      const bool numeric = kind == StOperator::Plus || kind == StOperator::Minus || kind == StOperator::Multiply ||
                           kind == StOperator::Divide || kind == StOperator::Mod;
      arithmetic = arithmetic || numeric;
      if (numeric && !withinConstant && !beyondDint) {
        IntegerConstant constant;
        beyondDint = IntegerConstantValue(op, INT32_MIN, INT32_MAX, constant) && constant.outside;
      }
      pending.emplace_back(op->left, numeric);
      if (op->right) pending.emplace_back(op->right, numeric);
      continue;
    }
    auto* literal = ast::As<ast::Integer>(node);
    if (!literal) return 0;
    if (literal->isSigned && literal->SignedValue() < 0) {
      negative = true;
      widest = std::max(widest, static_cast<std::uint64_t>(-(literal->SignedValue() + 1)));
    } else {
      widest = std::max(widest, literal->value);
    }
  }
  // Computed as a number, in DINT as C's int would, or in the signed type
  // that holds the widest of them and the value they give.
  if (arithmetic)
    return widest < 0x80000000u && !beyondDint ? FirstSupported(spec, {4, 5, 3, 2}) : WidestSignedIntType(spec);
  const int bytes = widest <= 0xFF ? 1 : widest <= 0xFFFF ? 2 : widest <= 0xFFFFFFFFu ? 4 : 8;
  // Signed values keep their sign bit within the width.
  if (negative) return widest < 0x80 ? 2 : widest < 0x8000 ? 3 : widest < 0x80000000u ? 4 : 5;
  return bytes == 1 ? 17 : bytes == 2 ? 18 : bytes == 4 ? 19 : 20;
}
