#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"
#include "compiler/codegen/CNames.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "core/AppSupport.h"
#include "core/NumberTexts.h"
#include "items/CustomXItem.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <algorithm>
#include <optional>
#include <vector>

// Lends an assignment one of the generator's kept target texts, emptied.
class TargetTextScope {
 public:
  explicit TargetTextScope(StCodeGenerator& g) : gen_(g) {
    if (gen_.targetDepth_ == gen_.targetTexts_.size())
      gen_.targetTexts_.push_back(std::make_unique<StCodeGenerator::TargetText>());
    text_ = gen_.targetTexts_[gen_.targetDepth_++].get();
    text_->code.clear();
  }
  ~TargetTextScope() { --gen_.targetDepth_; }
  TargetTextScope(const TargetTextScope&) = delete;
  TargetTextScope& operator=(const TargetTextScope&) = delete;
  CodeText& Code() { return text_->code; }
  // The code written as a string, which the value's destination borrows.
  const std::string& Text() {
    text_->text.assign(text_->code.data(), text_->code.size());
    return text_->text;
  }

 private:
  StCodeGenerator& gen_;
  StCodeGenerator::TargetText* text_;
};

// A plain store (no block copy, no return value) goes straight into `out` when
// one is given, and the answer is then empty; every other store is answered
// as a result.
GenResult StCodeGenerator::StoreAssignment(const ast::Attribution* node, SemanticErrorList& errors,
                                           const ExpectedType& expected, CodeText* out) {
  TargetTextScope target(*this);
  AppendNodeText(node->target, errors, expected, target.Code(), false);
  if (RefusedTarget(node->target, node, errors)) [[unlikely]]
    return {};
  const std::string& targetText = target.Text();

  // The stores other than a plain one are rare: written out of line, they
  // keep their string work out of the way of the store of every statement.
  if (hasReturnValue && (targetText == kResultName || SameAsciiText(targetText, pouName))) {
    return [&]() __attribute__((cold, noinline)) {
      const std::string store = "\t__return_value";
      if (returnTypeCode > 0 && returnTypeCode <= 21)
        CheckAssignedType(TypeDescriptor::Iec(returnTypeCode, 0), nullptr, node->value, node, errors);
      modularUse_ = node->value;
      modularUseType_ = returnTypeCode;
      const ExpectedType valueExpected(true, returnTypeCode, SharedText::Borrowed(store));
      if (!IsByReferenceType(returnTypeCode)) {
        CodeText value;
        AppendAssignedValue(node->value, returnTypeCode, errors, valueExpected, value);
        return EmitValueCopy(false, false, store, false, GenResult(value.str(), false, false));
      }
      const GenResult value = GenerateNodeC(node->value, errors, valueExpected);
      return EmitValueCopy(true, IsStringType(returnTypeCode), store, false, value, returnTypeCode == kWStringTypeCode);
    }();
  }

  const ExpressionType* info = InfoOf(node->target);
  if (!info || !info->type) {
    ReportFault(errors, 38272, node);
    return {};
  }
  const TypeDescriptor& type = *info->type;
  const std::size_t checkedFrom = errors.size();
  CheckAssignedType(type, node->target, node->value, node, errors);
  // An operator that refuses its operands gives the value no type: the
  // store's refusal of the type it was given would say the one fault twice.
  struct StoreRefusalOnce {
    SemanticErrorList& errors;
    const ast::AstNode* value;
    std::size_t from, to;
    ~StoreRefusalOnce() {
      if (to == from || errors.size() == to || !value || value->nodeKind != ast::NodeKind::Operation) return;
      const SemanticError at = SemanticErrorAt(0, value);
      const bool operatorRefused = std::any_of(errors.begin() + static_cast<std::ptrdiff_t>(to), errors.end(),
                                               [&](const SemanticError& e) {
                                                 return (e.messageId == 38473 || e.messageId == 38494 ||
                                                         e.messageId == 42001) &&
                                                        e.line == at.line && e.column == at.column;
                                               });
      if (!operatorRefused) return;
      errors.erase(std::remove_if(errors.begin() + static_cast<std::ptrdiff_t>(from),
                                  errors.begin() + static_cast<std::ptrdiff_t>(to),
                                  [](const SemanticError& e) { return e.messageId == 38433; }),
                   errors.begin() + static_cast<std::ptrdiff_t>(to));
    }
  } once{errors, node->value, checkedFrom, errors.size()};
  const bool custom = type.isCustom;
  // C cannot assign arrays: they are copied as blocks, arrays of strings too.
  const bool isArray = type.dimensions > 0 || (custom && type.customType.kind == ARRAY);
  SubrangePlace subrange;
  if (custom && SubrangeOfType(type, subrange)) [[unlikely]] {
    return [&]() __attribute__((cold, noinline)) {
      // The setter keeps the value within the bounds, not the base type's bits.
      modularUse_ = nullptr;
      CodeText value, store;
      AppendSubrangeValue(subrange, node->value, true, errors, value);
      if (info->isInOut) store += "if (" + targetText + ") { ";
      AppendSubrangeStore(subrange, targetText, info->isInOut, value.str(), store);
      if (info->isInOut) store += "; }";
      if (!out) return GenResult(store.str(), false, false);
      *out += store;
      return GenResult();
    }();
  }
  // A direct type over a text (TYPE Name : STRING) is stored as that text.
  const std::int32_t textBase = custom && !isArray ? ElementaryBaseOfType(type) : 0;
  const std::int32_t code = custom ? (textBase == 16 || textBase == 21 ? textBase : 0) : type.IecType();
  const bool stringCopy = !isArray && (code == 16 || code == 21);
  const bool memoryCopy = stringCopy || isArray || (custom && type.customType.kind == STRUCT);
  const bool targetIsPointer = info->isInOut;
  // A direct type's value is placed as its base type's: literals alone
  // stored to one over REAL are that real's one exact constant, not C's int.
  std::int32_t valueType = isArray ? 0 : code;
  if (custom && !isArray && !memoryCopy)
    if (const std::int32_t base = ElementaryBaseOfType(type); base != 16 && base != 21) valueType = base;
  // The store keeps the target type's bits of the value alone.
  modularUse_ = node->value;
  modularUseType_ = code;

  if (out && !memoryCopy && !targetIsPointer) {
    // What EmitValueCopy writes for a plain store, with the value appended in place.
    *out += targetText;
    *out += " = ";
    AppendAssignedValue(node->value, valueType, errors, ExpectedType(true, valueType, SharedText::Borrowed(targetText)),
                        *out);
    return {};
  }
  return [&]() __attribute__((cold, noinline)) {
    const std::string pointedTarget = targetIsPointer ? "*(" + targetText + ")" : std::string();
    ExpectedType valueExpected(true, valueType, SharedText::Borrowed(targetIsPointer ? pointedTarget : targetText));
    if (out && !memoryCopy) {
      // The same through the pointer an in-out target is.
      *out += "if (";
      *out += targetText;
      *out += ") { ";
      *out += pointedTarget;
      *out += " = ";
      AppendAssignedValue(node->value, valueType, errors, valueExpected, *out);
      *out += "; }";
      return GenResult();
    }
    const GenResult value = GenerateNodeC(node->value, errors, std::move(valueExpected));
    const GenResult store = EmitValueCopy(memoryCopy, stringCopy, targetText, targetIsPointer, value, code == kWStringTypeCode);
    if (!targetIsPointer) return store;
    return SuffixedFragment(PrefixedValue("if (" + targetText + ") { ", store), "; }");
  }();
}

GenResult StCodeGenerator::GenerateAssignment(const ast::Attribution* node, SemanticErrorList& errors,
                                              ExpectedType expected) {
  return StoreAssignment(node, errors, std::move(expected), nullptr);
}

void StCodeGenerator::AppendAssignment(const ast::Attribution* node, SemanticErrorList& errors, const ExpectedType& expected,
                                       CodeText& out) {
  GenResult r = StoreAssignment(node, errors, expected, &out);
  // A plain store is already in `out`, and answers nothing to add.
  if (!r.text.empty() || r.isAddress) out += ValueText(std::move(r));
}

namespace {

constexpr int kIncompatibleAssignment = 38433;
constexpr int kNarrowingAssignment = 38434;
constexpr int kSignLostAssignment = 43563;
constexpr int kLiteralOutsideType = 38471;
constexpr int kConstantOutsideType = 38487;
constexpr int kOutsideSubrange = 43562;

using TypeClass = ValueClass;

// The types whose values are numbers: integers, reals, and bit strings,
// which hold the unsigned integer of their width.
bool IsNumeric(TypeClass c) { return c == TypeClass::Integer || c == TypeClass::Real || c == TypeClass::Bits; }

// The bits of an integer's or bit string's values and whether it has a sign.
int IntegerBits(std::int32_t code) {
  switch (code) {
    case 2: case 6: case 17: return 8;
    case 3: case 7: case 18: return 16;
    case 4: case 8: case 19: return 32;
    default: return 64;
  }
}
bool IsSigned(std::int32_t code) { return code >= 2 && code <= 5; }

// Whether every value of the numeric type `from` is one of `to`: a real
// holds the integers its mantissa does (REAL those of 16 bits, LREAL those
// of 32), as IEC's implicit conversions do.
bool HoldsEvery(std::int32_t to, std::int32_t from) {
  const bool toReal = to == 10 || to == 11, fromReal = from == 10 || from == 11;
  if (fromReal) return toReal && (to == 11 || from == 10);
  const int toBits = toReal ? (to == 10 ? 24 : 53) : IntegerBits(to), fromBits = IntegerBits(from);
  if (toReal) return fromBits < toBits;
  if (IsSigned(to) == IsSigned(from)) return toBits >= fromBits;
  // A signed type holds an unsigned one of fewer bits; no unsigned holds a negative value.
  return IsSigned(to) && toBits > fromBits;
}

bool SameElement(const TypeDescriptor& a, const TypeDescriptor& b) {
  if (a.isCustom != b.isCustom) return false;
  return a.isCustom ? a.customType.itemId == b.customType.itemId : a.iecType == b.iecType;
}


AnsiString RealText(double v) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, v);
  return AnsiString(text, static_cast<std::size_t>(written.ptr - text));
}

// The first real literal of an operand (or with `whole` the first number
// literal), a sign written over it included, an argument of a call of it too.
const ast::AstNode* FirstRealLiteral(const ast::AstNode* root, bool whole = false) {
  std::vector<const ast::AstNode*> pending{root};
  while (!pending.empty()) {
    const ast::AstNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    if (double real = 0; RealLiteralValue(n, real)) return n;
    if (__int128 integer = 0; whole && IntegerLiteralValue(n, integer)) return n;
    if (auto* op = ast::As<ast::Operation>(n)) {
      pending.push_back(op->right);
      pending.push_back(op->left);
    } else if (n->nodeKind == ast::NodeKind::Call || n->nodeKind == ast::NodeKind::NodeList ||
               n->nodeKind == ast::NodeKind::ParameterAssign) {
      for (std::size_t i = n->children.size(); i > 0; --i) pending.push_back(n->children[i - 1]);
    }
  }
  return nullptr;
}
// The type a real literal (a sign written before it included) is written
// with, REAL# or LREAL#; 0 for one without, or for any other node.
std::int32_t WrittenRealType(const ast::AstNode* node) {
  if (auto* sign = ast::As<ast::Operation>(node); sign && !sign->right) node = sign->left;
  auto* literal = ast::As<ast::Real>(node);
  return literal ? literal->typeCode : 0;
}

}  // namespace

AnsiString StCodeGenerator::TypeTextOf(const TypeDescriptor& type, const ast::AstNode* place,
                                       const TVarRecord* parameter) const {
  const TypeDescriptor element = type.dimensions > 0 ? type.ElementType() : type;
  AnsiString text;
  if (element.isCustom) {
    TCustomXItem* item = ItemById(element.customType.itemId);
    text = item ? item->Name : AnsiString("?");
    // A library's type as the program names it: two libraries may hold one name.
    if (const AnsiString ns = GetLibraryNamespace(item); !ns.empty()) text = ns + "." + text;
  } else {
    text = TIECDataDef::TypeName(element.iecType);
  }
  if (type.dimensions == 0) return text;
  IndexRanges unkept;
  const IndexRanges* ranges = TargetRanges(place, parameter, static_cast<std::size_t>(type.dimensions), unkept);
  AnsiString bounds;
  for (int i = 0; i < type.dimensions; ++i) {
    if (i) bounds += ",";
    const IndexRange* r = ranges && static_cast<std::size_t>(i) < ranges->size() ? &(*ranges)[static_cast<std::size_t>(i)] : nullptr;
    bounds += r && r->known ? std::to_string(r->low) + ".." + std::to_string(r->high) : AnsiString("?");
  }
  return "ARRAY[" + bounds + "] OF " + text;
}

bool StCodeGenerator::GenericResultOfItsOwn(const ast::AstNode* value) const {
  auto* call = ast::As<ast::Call>(value);
  const ExpressionType* callee = call ? InfoOf(call->callee) : nullptr;
  TCustomXItem* item = callee && callee->type && callee->type->isCustom ? ItemById(callee->type->customType.itemId) : nullptr;
  if (!item) return false;
  std::optional<CalleeSignature> own;
  const CalleeSignature& signature = memoActive_ ? KeptCallee(item) : KnownCallee(item, own.emplace());
  if (!(signature.result & TIECDataDef::GenericTypeFlag)) return false;
  // The first generic parameter gives the variant (EXPT's exponent is of a
  // generic class of its own, and its result the base's).
  for (const TVarRecord* param : signature.params)
    if (param && (param->GetTypeCode() & TIECDataDef::GenericTypeFlag)) return param->GetTypeCode() != signature.result;
  return false;
}

bool StCodeGenerator::RealBeyondReal(const ast::Real* node) const {
  if (const FoldedConstant* folded = FoldedOf(node)) return folded->beyondSingle;
  return std::isfinite(node->value) && !FitsSingle(node->value);
}

void StCodeGenerator::RefuseRealLiteral(const ast::Real* node, SemanticErrorList& errors) const {
  ReportOutsidePlace(errors, node, node, RealText(node->value), "REAL");
}

void StCodeGenerator::RefuseRealBeside(const ast::AstNode* node, std::int32_t type, SemanticErrorList& errors) {
  const ast::AstNode* literal = FirstRealLiteral(node);
  double real = 0;
  RealLiteralValue(literal, real);
  ReportFault(errors, 38471, literal ? literal : node, {RealText(real), TIECDataDef::TypeName(type)});
}

void StCodeGenerator::RefuseNumbersIn(const ast::Operation* node, std::int32_t type, SemanticErrorList& errors) {
  const ast::AstNode* literal = FirstRealLiteral(node, true);
  double real = 0;
  __int128 integer = 0;
  AnsiString text = "\x85";
  if (IntegerLiteralValue(literal, integer)) text = Int128ToStr(integer);
  else if (RealLiteralValue(literal, real)) text = RealText(real);
  ReportFault(errors, 38471, literal ? literal : node, {text, TIECDataDef::TypeName(type)});
}

std::int32_t StCodeGenerator::OpenRealOfLiterals(const ast::AstNode* node, std::int32_t place,
                                                 SemanticErrorList& errors, CodeText& out) const {
  if (!IsWholeNumberType(place)) return 0;
  const std::int32_t mark = TypeMark(node);
  if ((mark & kTypeMarkCode) != 0 || !(mark & kRealAmongLiterals)) return 0;
  // A result of another generic class than its arguments' (TRUNC(2.5)) is
  // of its place's type already.
  if (node->nodeKind == ast::NodeKind::Call && GenericResultOfItsOwn(node)) return 0;
  const std::int32_t real = RealType();
  if (real == 0) {
    RefuseRealBeside(node, place, errors);
    return -1;
  }
  ReportFault(errors, kNarrowingAssignment, node, {TIECDataDef::TypeName(place), TIECDataDef::TypeName(real)});
  errors.back().kind = 1;
  AppendConversionName(real, place, out);
  return real;
}

bool StCodeGenerator::CheckedLiteral(const TypeDescriptor& target, ValueClass to, const ast::AstNode* targetNode,
                                     const ast::AstNode* value, const ast::AstNode* at, SemanticErrorList& errors,
                                     const TVarRecord* parameter) const {
  __int128 integer = 0;
  double real = 0;
  const bool isInteger = IntegerLiteralValue(value, integer);
  if (!isInteger && !RealLiteralValue(value, real)) return false;
  if (to == TypeClass::Unknown || to == TypeClass::Other) return true;
  judgedLiteral_ = value;
  const AnsiString targetText = TypeTextOf(subrangeJudged_ ? *subrangeJudged_ : target, targetNode);
  auto refuse = [&](const AnsiString& valueText) { ReportOutsidePlace(errors, value, at, valueText, targetText); };
  if (!isInteger) {
    // A real literal is a real of the target's type (its writer checks it
    // against REAL, as it checks it wherever it stands), or narrowed into a
    // number. One written with its type is of that one.
    const std::int32_t written = WrittenRealType(value);
    const std::int32_t realCode = written != 0 ? written : RealType();
    if (to == TypeClass::Integer || to == TypeClass::Bits) {
      // Narrowed to an integer, it must still be one of the type's values.
      __int128 lowest = 0, highest = 0;
      IntegerTypeRange(target.iecType, lowest, highest);
      if (!(std::round(real) >= static_cast<double>(lowest) && std::round(real) <= static_cast<double>(highest))) {
        refuse(RealText(real));
        return true;
      }
      ReportFault(errors, kNarrowingAssignment, at, {targetText, TIECDataDef::TypeName(realCode)});
      errors.back().kind = 1;
    } else if (to != TypeClass::Real && parameter) {
      // An argument's refusal names the argument and the parameter.
      ReportAssignedType(errors, kIncompatibleAssignment, at, target, targetNode, parameter,
                         TypeDescriptor::Iec(realCode, 0), value);
    } else if (to != TypeClass::Real) {
      ReportFault(errors, kIncompatibleAssignment, at, {targetText, TIECDataDef::TypeName(realCode)});
    } else if (written == 11 && target.iecType == 10) {
      ReportFault(errors, kNarrowingAssignment, at, {targetText, TIECDataDef::TypeName(realCode)});
      errors.back().kind = 1;
    }
    return true;
  }
  // An integer literal takes the target's type, where that type has its
  // value: a number of its range, FALSE or TRUE as 0 or 1, no enumerated
  // item, no text, and of durations and dates only their zero. What an
  // operator computed of numbers is a number, no BOOL nor duration.
  const bool computed = FoldedOf(value) != nullptr;
  bool fits = false;
  if (to == TypeClass::Integer || to == TypeClass::Bits || (to == TypeClass::Bool && !computed))
    fits = IntegerLiteralFits(value, target.iecType);
  else if (to == TypeClass::Real)
    fits = true;
  else if (IsTemporalClass(to))
    fits = integer == 0 && !computed;
  if (!fits) refuse(Int128ToStr(integer));
  return true;
}

bool StCodeGenerator::AppendPlacedLiteral(const ast::AstNode* node, std::int32_t place, SemanticErrorList& errors,
                                          CodeText& out) {
  const bool judged = node == judgedLiteral_;
  auto* typed = ast::As<ast::Integer>(node);
  if (auto* sign = ast::As<ast::Operation>(node); sign && !sign->right) typed = ast::As<ast::Integer>(sign->left);
  const bool ownType = typed && typed->typeCode != 0;
  if (ownType) place = typed->typeCode;
  const bool whole = (place >= 2 && place <= 9) || (place >= 17 && place <= 20);
  if (!whole && place != 1) return false;
  // Every whole place and BOOL has a range.
  __int128 lowest = 0, highest = 0;
  IntegerTypeRange(place, lowest, highest);
  __int128 integer = 0;
  // Most are a bare literal, read here; a sign written apart is the helper's.
  const bool bare = typed == node;
  if (bare) integer = typed->isSigned ? __int128{typed->SignedValue()} : __int128{typed->value};
  if (bare || IntegerLiteralValue(node, integer)) {
    // Most literals are written where they fit: the message's texts are made
    // only for one that does not.
    if (!judged && (!(integer >= lowest && integer <= highest) || (place == 1 && !ownType && FoldedOf(node)))) [[unlikely]] {
      const AnsiString prefix = ownType ? TIECDataDef::TypeName(place) + "#" : AnsiString();
      ReportOutsidePlace(errors, node, node, prefix + Int128ToStr(integer), TIECDataDef::TypeName(place));
    }
    return false;
  }
  double real = 0;
  if (!RealLiteralValue(node, real)) return false;
  // As the run-time library's REAL_TO_<type>: the nearest, a tie away from zero.
  const double rounded = std::round(real);
  if (place == 1 || !(rounded >= static_cast<double>(lowest) && rounded <= static_cast<double>(highest))) {
    if (!judged) ReportOutsidePlace(errors, node, node, RealText(real), TIECDataDef::TypeName(place));
    return false;
  }
  if (!judged) {
    // A literal written with its type is of that one.
    const std::int32_t written = WrittenRealType(node);
    const std::int32_t from = written != 0 ? written : RealType();
    ReportFault(errors, kNarrowingAssignment, node, {TIECDataDef::TypeName(place), TIECDataDef::TypeName(from)});
    errors.back().kind = 1;
  }
  AppendFoldedInteger(static_cast<__int128>(rounded), place, out);
  return true;
}

bool StCodeGenerator::JudgedGenericInputs(const TypeDescriptor& target, const ast::AstNode* targetNode,
                                          const ast::AstNode* value, SemanticErrorList& errors,
                                          const TVarRecord* parameter, bool selectionsOnly) {
  auto* call = ast::As<ast::Call>(value);
  auto* list = call ? ast::As<ast::NodeList>(call->arguments) : nullptr;
  const ExpressionType* callee = list ? InfoOf(call->callee) : nullptr;
  TCustomXItem* item = callee && callee->type && callee->type->isCustom ? ItemById(callee->type->customType.itemId) : nullptr;
  if (!item) return false;
  std::optional<CalleeSignature> own;
  const CalleeSignature& signature = memoActive_ ? KeptCallee(item) : KnownCallee(item, own.emplace());
  if (!(signature.result & TIECDataDef::GenericTypeFlag) || signature.inputs.empty()) return false;
  // MIN(i, 50) and LIMIT(0, i, 100) bound a value: an input past a
  // subrange's bounds need not be the result, as a selected one is. Of
  // constants alone the result is known, and the place judges that one.
  if (selectionsOnly && signature.name != "MOVE" && signature.name != "SEL" && signature.name != "MUX") {
    SubrangePlace place;
    const bool limit = signature.name == "LIMIT";
    if ((!limit && signature.name != "MIN" && signature.name != "MAX") || !SubrangeOfType(target, place)) return false;
    std::vector<__int128> known(list->children.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
      const ast::AstNode* argument = list->children[i];
      std::size_t at = i;
      if (const auto* formal = ast::As<ast::ParameterAssign>(argument)) {
        // LIMIT's MN, IN and MX are read by their place; MIN's and MAX's all alike.
        const auto* name = ast::As<ast::Identifier>(formal->name);
        if (limit) {
          at = signature.inputs.size();
          for (std::size_t k = 0; name && k < signature.inputs.size(); ++k)
            if (SameAsciiText(signature.inputs[k]->GetName(), name->name)) at = k;
          if (at >= known.size()) return false;
        }
        argument = formal->value;
      }
      if (!argument || !ConstantWholeValue(argument, known[at], true)) return false;
    }
    if (known.empty() || (limit && known.size() != 3)) return false;
    __int128 result = known[0];
    if (limit) result = std::min(std::max(known[1], known[0]), known[2]);
    else
      for (const __int128 v : known) result = signature.name == "MIN" ? std::min(result, v) : std::max(result, v);
    if (result >= place.low && result <= place.high) return false;
    ReportFault(errors, kOutsideSubrange, value,
                {Int128ToStr(result), Int128ToStr(place.low) + ".." + Int128ToStr(place.high), place.name});
    return true;
  }
  // The inputs whose values the result is one of: those of the result's own
  // generic type (SEL's IN0 and IN1, not its G; MUX's inputs, not its K),
  // an extensible function's last one repeating.
  std::vector<const ast::AstNode*> passed;
  for (std::size_t i = 0; i < list->children.size(); ++i) {
    const ast::AstNode* argument = list->children[i];
    const TVarRecord* param = signature.inputs[std::min(i, signature.inputs.size() - 1)];
    if (const auto* formal = ast::As<ast::ParameterAssign>(argument)) {
      param = signature.inputs.back();
      if (const auto* name = ast::As<ast::Identifier>(formal->name))
        for (const TVarRecord* input : signature.inputs)
          if (input && SameAsciiText(input->GetName(), name->name)) param = input;
      argument = formal->value;
    }
    if (param && param->GetTypeCode() == signature.result && argument) passed.push_back(argument);
  }
  // An enumerated input types the result as its enumeration, and the call
  // itself refuses inputs beside it that are not its items (42010): the
  // result is judged as a value of that enumeration.
  if (passed.empty() || std::any_of(passed.begin(), passed.end(),
                                    [&](const ast::AstNode* a) { return EnumerationOfValue(a) != nullptr; }))
    return false;
  // A call refused for its inputs says so itself, naming them.
  if (CallRefusedWithin(value)) return true;
  for (const ast::AstNode* argument : passed)
    CheckAssignedType(target, targetNode, argument, argument, errors, parameter);
  return true;
}

void StCodeGenerator::CheckAssignedType(const TypeDescriptor& target, const ast::AstNode* targetNode,
                                        const ast::AstNode* value, const ast::AstNode* at, SemanticErrorList& errors,
                                        const TVarRecord* parameter, const TVarRecord* output) {
  // A generic selection's result (MOVE, SEL, MUX, MIN, MAX, LIMIT) is one of
  // its inputs: into an enumeration or a subrange, whose values are fewer
  // than any input type's, each input is judged as the place judges a value.
  if (value && !output && target.dimensions == 0 && target.isCustom && value->nodeKind == ast::NodeKind::Call) [[unlikely]] {
    const TypeDescriptor judged = JudgedAs(target);
    if ((IsSubrange(target) || ClassOf(judged) == TypeClass::Enumeration) &&
        JudgedGenericInputs(target, targetNode, value, errors, parameter, IsSubrange(target)))
      return;
  }
  // A subrange's store is its base type's, within its bounds.
  if (SubrangePlace subrange; SubrangeOfType(target, subrange)) [[unlikely]] {
    if (value && RefusedOutsideSubrange(subrange, value, at, errors)) return;
    const TypeDescriptor* judged = subrangeJudged_;
    subrangeJudged_ = &target;
    CheckAssignedType(TypeDescriptor::Iec(subrange.base, 0), targetNode, value, at, errors, parameter, output);
    subrangeJudged_ = judged;
    return;
  }
  // A direct type takes what its base takes, refused as its base refuses,
  // the messages naming the type as it was declared.
  if (const TypeDescriptor base = JudgedAs(target); !SameElement(base, target) && target.dimensions == 0) [[unlikely]] {
    const TypeDescriptor* judged = subrangeJudged_;
    if (!subrangeJudged_) subrangeJudged_ = &target;
    CheckAssignedType(base, targetNode, value, at, errors, parameter, output);
    subrangeJudged_ = judged;
    return;
  }
  const ExpressionType* info = value ? InfoOf(value) : nullptr;
  TypeDescriptor valueType;
  if (output) {
    valueType = ParameterType(output);
  } else if (const TCustomXItem* enumeration = ast::As<ast::Call>(value) && !(info && info->type)
                                                   ? EnumerationOfValue(value)
                                                   : nullptr) [[unlikely]] {
    // A generic function's result over an enumeration's values (SEL, MOVE)
    // is one of its items.
    valueType = TypeDescriptor::Custom({static_cast<std::uint32_t>(enumeration->Id), OTHER}, 0);
  } else if (!AssignedValueType(value, valueType)) {
    // A literal without a type of its own takes the target's, where that
    // type has its value. Given to a parameter that no literal is a value of
    // (a text, an array, a structure), it is the binding's to refuse, naming
    // the parameter.
    const TypeClass to = ClassOf(target);
    if (!(parameter && (to == TypeClass::String || to == TypeClass::Array || to == TypeClass::Structure)))
      CheckedLiteral(target, to, targetNode, value, at, errors, parameter);
    return;
  }
  // A subrange's value is one of its base type, a direct type's one of its base.
  if (SubrangePlace subrange; valueType.isCustom && SubrangeOfType(valueType, subrange)) [[unlikely]]
    valueType = TypeDescriptor::Iec(subrange.base, 0);
  const TypeDescriptor shownValue = valueType;
  if (valueType.isCustom && valueType.dimensions == 0) valueType = JudgedAs(valueType);
  // Most assignments store a value of the target's own type: nothing to say.
  if (target.dimensions == 0 && valueType.dimensions == 0 && target.isCustom == valueType.isCustom &&
      (target.isCustom ? target.customType.itemId == valueType.customType.itemId : target.iecType == valueType.iecType))
    return;
  const TypeClass to = ClassOf(target), from = ClassOf(valueType);
  if (from == TypeClass::Unknown && !output && !valueType.isCustom && valueType.dimensions == 0 &&
      CheckedLiteral(target, to, targetNode, value, at, errors, parameter))
    return;
  if (to == TypeClass::Unknown || from == TypeClass::Unknown || to == TypeClass::Other || from == TypeClass::Other)
    return;
  bool refused = false;
  if (to == TypeClass::Array || from == TypeClass::Array) {
    refused = to != from || target.dimensions != valueType.dimensions ||
              !SameElement(target.ElementType(), valueType.ElementType());
    if (!refused && (targetNode || parameter)) {
      // Bounds as both declarations give them; a bound that is no plain
      // number (a named constant) is left to the C.
      IndexRanges keptTarget, keptValue;
      const auto dims = static_cast<std::size_t>(target.dimensions);
      const IndexRanges* a = TargetRanges(targetNode, parameter, dims, keptTarget);
      const IndexRanges* b = a ? TargetRanges(value, output, dims, keptValue) : nullptr;
      for (std::size_t i = 0; b && i < dims && i < a->size() && i < b->size(); ++i)
        if ((*a)[i].known && (*b)[i].known && ((*a)[i].low != (*b)[i].low || (*a)[i].high != (*b)[i].high))
          refused = true;
    }
  } else if (to == TypeClass::String || from == TypeClass::String) {
    // A text literal is a text of its target's type.
    refused = to != from || (target.iecType != valueType.iecType && !(value && ast::As<ast::String>(value)));
  } else if (to == TypeClass::Structure || from == TypeClass::Structure || to == TypeClass::Enumeration ||
             from == TypeClass::Enumeration) {
    // An enumeration takes its own items alone: a number would be no item
    // of it. Nor is an item a number: IEC converts neither way.
    refused = to != from || target.customType.itemId != valueType.customType.itemId;
  } else if (IsTemporalClass(to) || IsTemporalClass(from)) {
    // A duration, a date, a time of day and a date and time are each a
    // type of their own, and none is a number.
    refused = to != from || target.iecType != valueType.iecType;
  } else if (to == TypeClass::Bool) {
    // A number or a bit string would store a BOOL that is neither FALSE nor TRUE.
    refused = from != TypeClass::Bool;
  } else if (from == TypeClass::Bool && IsNumeric(to)) {
    // IEC converts no BOOL to a number unless asked (BOOL_TO_INT).
    refused = true;
  } else if (IsNumeric(to) && IsNumeric(from) && !HoldsEvery(target.iecType, valueType.iecType)) {
    if (value && GenericResultOfItsOwn(value)) return;
    // A real that only a real literal made the widest one narrows nothing
    // into another real: the literal is a value of that real as well.
    if (to == TypeClass::Real && value && (TypeMark(value) & kRealByLiteral)) return;
    // A value of two integers that no type holds is refused as it is
    // written, at whatever depth: what follows from that type is not said.
    if (value && (NoCommonTypeWithin(value) || CallRefusedWithin(value))) return;
    // An unsigned place at least as wide loses no digits of a signed value,
    // only its sign: that is no narrowing.
    const bool signLost = (to == TypeClass::Integer || to == TypeClass::Bits) && from == TypeClass::Integer &&
                          !IsSigned(target.iecType) && IsSigned(valueType.iecType) &&
                          IntegerBits(target.iecType) >= IntegerBits(valueType.iecType);
    ReportAssignedType(errors, signLost ? kSignLostAssignment : kNarrowingAssignment, at, target, targetNode, parameter,
                       shownValue, value, output);
    errors.back().kind = 1;
    return;
  }
  if (refused && value && !(info && info->type) && GenericResultOfItsOwn(value)) return;
  // A call whose inputs share no type is refused by the call, naming them,
  // wherever it stands in the value: the type its first input gave it is
  // none to judge.
  if (refused && value && CallRefusedWithin(value)) return;
  if (refused) {
    refusedStore_ = value;
    ReportAssignedType(errors, kIncompatibleAssignment, at, target, targetNode, parameter, shownValue, value, output);
  }
}

bool StCodeGenerator::AssignedValueType(const ast::AstNode* value, TypeDescriptor& type) const {
  // An untyped literal's record holds no type, and a function's name in its
  // own body stands for its result.
  if (const ExpressionType* info = InfoOf(value);
      info && info->type && (info->type->isCustom || info->type->iecType) &&
      !(info->type->isCustom && info->type->customType.kind == FUNCTION)) {
    type = *info->type;
    return true;
  }
  const std::int32_t code = ExpressionTypeCode(value);
  if (code <= 0 || code > 21) return false;
  type = TypeDescriptor::Iec(code, 0);
  return true;
}

const IndexRanges* StCodeGenerator::TargetRanges(const ast::AstNode* targetNode, const TVarRecord* parameter,
                                                 std::size_t indexes, IndexRanges& unkept) const {
  if (targetNode) return IndexRangesOf(targetNode, indexes, unkept);
  return parameter ? RecordRanges(parameter, indexes, unkept, parameterScope_) : nullptr;
}

namespace {

constexpr int kArgumentMismatch = 38430;
constexpr int kInOutNeedsVariable = 38450;
constexpr int kOutputNeedsVariable = 38484;

// An argument as a message names it: a place by its names, a literal as
// written, any other expression by an ellipsis.
// An argument as the body writes it; a node whose text the body does not
// hold (a literal the parser made) as its value.
AnsiString ArgumentText(const ast::AstNode* value, std::string_view source) {
  if (const AnsiString place = PlaceText(value); !place.empty()) return place;
  if (AnsiString text = SourceQuote(value, source); !text.empty()) return text;
  if (auto* integer = ast::As<ast::Integer>(value))
    return integer->isSigned ? std::to_string(integer->SignedValue()) : std::to_string(integer->value);
  if (auto* text = ast::As<ast::String>(value)) return "'" + text->value + "'";
  if (auto* boolean = ast::As<ast::Boolean>(value)) return boolean->value ? "TRUE" : "FALSE";
  if (double real = 0; RealLiteralValue(value, real)) return RealText(real);
  if (__int128 integer = 0; IntegerLiteralValue(value, integer)) return Int128ToStr(integer);
  return "\x85";
}

}  // namespace

void StCodeGenerator::ReportAssignedType(SemanticErrorList& errors, int messageId, const ast::AstNode* at,
                                         const TypeDescriptor& target, const ast::AstNode* targetNode,
                                         const TVarRecord* parameter, const TypeDescriptor& valueType,
                                         const ast::AstNode* value, const TVarRecord* output) const {
  const AnsiString targetText = TypeTextOf(subrangeJudged_ ? *subrangeJudged_ : target, targetNode, parameter),
                   valueText = TypeTextOf(valueType, value, output);
  if (output) {
    // The variable an output is bound to is the argument the call names.
    if (messageId == kIncompatibleAssignment)
      return ReportFault(errors, kArgumentMismatch, at, {ArgumentText(targetNode, sourceText_), targetText, output->GetName(), valueText});
    return ReportFault(errors, messageId, at, {ArgumentText(targetNode, sourceText_) + " : " + targetText, valueText});
  }
  if (!parameter) return ReportFault(errors, messageId, at, {targetText, valueText});
  const AnsiString name = parameter->GetName();
  if (messageId == kIncompatibleAssignment)
    return ReportFault(errors, kArgumentMismatch, at, {ArgumentText(value, sourceText_), valueText, name, targetText});
  ReportFault(errors, messageId, at, {name + " : " + targetText, valueText});
}

TypeDescriptor StCodeGenerator::ParameterType(const TVarRecord* param) const {
  int dims = param->IsArray() ? static_cast<int>(DimensionRanges(param->DimensionView()).size()) : 0;
  if (!param->HasUserType()) return TypeDescriptor::Iec(param->GetTypeCode(), dims);
  AnsiString name = ScopedItemName(parameterScope_, param->GetUserTypeName());
  for (int depth = 0; depth < kNamedArrayDepth; ++depth) {
    const std::int32_t id = LookupTypeSymbol(name);
    TCustomXItem* item = id != 0 ? ItemById(id) : nullptr;
    const auto itemId = static_cast<std::uint32_t>(id);
    auto* type = item ? dynamic_cast<TCustomDataType*>(item) : nullptr;
    if (!type) return TypeDescriptor::Custom({itemId, OTHER}, dims);
    if (type->Def.dt_derivation == kDerivationStruct) return TypeDescriptor::Custom({itemId, STRUCT}, dims);
    if (type->Def.dt_derivation != kDerivationArray) return TypeDescriptor::Custom({itemId, OTHER}, dims);
    dims += static_cast<int>(DimensionRanges(type->Def.dt_array_dim).size());
    if (const int code = TIECDataDef::TypeCode(type->Def.dt_array_type)) return TypeDescriptor::Iec(code, dims);
    name = ScopedItemName(type, type->Def.dt_array_type);
  }
  return TypeDescriptor::Custom({0, OTHER}, dims);
}

bool StCodeGenerator::IsEnumerated(const TypeDescriptor& type) const {
  // A type over an enumeration (TYPE D : Colour) holds its items.
  return type.isCustom && type.dimensions == 0 && ClassOf(type) == TypeClass::Enumeration;
}

bool StCodeGenerator::ArgumentFits(const TVarRecord* param, const ArgumentBinding& binding, const ast::AstNode* value,
                                   SemanticErrorList& errors) {
  const bool inOut = param->IsInOut();
  // The callee reads and writes the caller's own place, a generic in-out's
  // (ANY_INT, ANY_STRING) too: its variant takes the address as any other.
  if (inOut) {
    const TVarRecord* place = PlaceVariable(value, binding.argumentVariable);
    if (!place) {
      ReportFault(errors, kInOutNeedsVariable, value, {param->GetName()});
      return false;
    }
    // The callee may write it: a constant is no in-out's place, as it is no
    // assignment's (RefusedTarget).
    if (place->IsConstant()) {
      ReportFault(errors, 38474, value, {PlaceText(value)});
      return false;
    }
    // Nor is another block's output, which only its block writes (38477):
    // the in-out's place is judged as an assignment's target.
    if (RefusedTarget(value, value, errors)) return false;
  }
  // A generic parameter's type is the variant's, which the binding of the
  // call's generic arguments judges.
  if (param->GetTypeCode() & TIECDataDef::GenericTypeFlag) return true;
  const TypeDescriptor declared = ParameterType(param);
  // A type the caller's names do not find is the C compiler's to judge.
  if (declared.isCustom && declared.customType.itemId == 0) return true;
  const std::size_t before = errors.size();
  CheckAssignedType(declared, nullptr, value, value, errors, param);
  // A direct type's input goes as its base type's (a text by its address).
  const TypeDescriptor type = declared.dimensions == 0 ? JudgedAs(declared) : declared;
  for (std::size_t i = before; i < errors.size(); ++i)
    if (errors[i].kind == 0) return false;
  // A whole-number input of a function the run-time library computes (a
  // shift's count, MUX's selector, a text's position, a conversion's
  // integer) is IEC's ANY_INT: a real is no count, rounded or not, where a
  // POU of the project's own narrows it as its declaration says.
  if (!declared.isCustom && declared.dimensions == 0 && IsWholeNumberType(declared.iecType) && !inOut) {
    const auto* pou = dynamic_cast<const TPOUElement*>(parameterScope_);
    if (const ClassedValue classed = pou && pou->DummyPou != 0 ? ClassOfValue(value) : ClassedValue{};
        !ClassTaken({ClassPlace::WholeInput}, classed.valueClass, classed.code)) [[unlikely]] {
      errors.resize(before);
      ReportFault(errors, kArgumentMismatch, value,
                  {ArgumentText(value, sourceText_), ClassedTypeText(value, classed), param->GetName(),
                   TypeTextOf(declared, nullptr, param)});
      return false;
    }
  }
  // What goes by its address (a text, an array, a structure, a block) is
  // copied as the parameter's type, and an in-out is the argument itself:
  // either takes a value of the very type only, as far as the check can tell.
  TypeDescriptor valueType;
  const bool typed = AssignedValueType(value, valueType);
  const TypeDescriptor shownValue = valueType;
  if (typed && valueType.isCustom && valueType.dimensions == 0) valueType = JudgedAs(valueType);
  // A text literal is a text of its parameter's type.
  if (typed && ast::As<ast::String>(value) && !type.isCustom && type.dimensions == 0 && IsStringType(type.iecType))
    valueType = type;
  const bool byAddress = type.dimensions > 0 || (type.isCustom && !IsEnumerated(type) && !ElementaryBaseOfType(type)) ||
                         (!type.isCustom && IsStringType(type.iecType));
  if (!typed && !byAddress && !inOut) return true;
  if (typed) {
    const bool sameElement = type.isCustom == valueType.isCustom &&
                             (type.isCustom ? type.customType.itemId == valueType.customType.itemId
                                            : type.iecType == valueType.iecType);
    // Arrays of the same element and number of dimensions have the same
    // bounds by now: the check compared them.
    if (sameElement && type.dimensions == valueType.dimensions) return true;
    // An elementary or enumerated value the check let pass (a number into
    // a wider one, a real into an integer): converted where it goes.
    const bool wholeValue =
        valueType.dimensions > 0 || (valueType.isCustom && !IsEnumerated(valueType) && !ElementaryBaseOfType(valueType));
    if (!inOut && !byAddress && !wholeValue) return true;
  } else {
    const std::int32_t literal = GenericLiteralType(value, firmwareSpec);
    valueType = TypeDescriptor::Iec(literal > 0 ? literal : 0, 0);
  }
  // The message names the argument's type as declared.
  if (typed) valueType = shownValue;
  errors.resize(before);
  ReportFault(errors, kArgumentMismatch, value,
              {ArgumentText(value, sourceText_), valueType.isCustom || valueType.iecType > 0 ? TypeTextOf(valueType, value) : "?",
               param->GetName(), TypeTextOf(declared, nullptr, param)});
  return false;
}

const TVarRecord* StCodeGenerator::PlaceVariable(const ast::AstNode* place, const TVarRecord* known) const {
  // MOVE(v) and (v) are v's value, a copy the callee cannot write back
  // through.
  if (PassedByMove(place) || (place && place->inParentheses)) return nullptr;
  const ast::AstNode* base = place;
  while (base) {
    if (auto* access = ast::As<ast::FieldAccess>(base)) base = access->base;
    else if (auto* element = ast::As<ast::IndexAccess>(base)) base = element->base;
    else break;
  }
  auto* name = ast::As<ast::Identifier>(base);
  if (!name) return nullptr;
  return base == place && known ? known : FindVarRecord(name);
}

bool StCodeGenerator::OutputFits(const TVarRecord* param, const ast::AstNode* target, SemanticErrorList& errors) {
  // The output is stored as an assignment stores a value: into a place.
  if (!PlaceVariable(target, nullptr)) {
    ReportFault(errors, kOutputNeedsVariable, target, {param->GetName()});
    return false;
  }
  const TypeDescriptor type = ParameterType(param);
  TypeDescriptor targetType;
  // A type the caller's names do not find is the C compiler's to judge.
  if ((type.isCustom && type.customType.itemId == 0) || !AssignedValueType(target, targetType)) return true;
  const std::size_t before = errors.size();
  CheckAssignedType(targetType, target, nullptr, target, errors, nullptr, param);
  for (std::size_t i = before; i < errors.size(); ++i)
    if (errors[i].kind == 0) return false;
  // What is copied as a whole (an array, a structure) is copied as the
  // output's type: the place must be of its very type. A text is copied cut
  // to its place, and a type over one is that text on either side.
  const TypeDescriptor judged = type.dimensions == 0 ? JudgedAs(type) : type;
  const TypeDescriptor judgedTarget = targetType.dimensions == 0 ? JudgedAs(targetType) : targetType;
  const bool byAddress = judged.dimensions > 0 || (judged.isCustom && !IsEnumerated(judged) && !ElementaryBaseOfType(judged)) ||
                         (!judged.isCustom && IsStringType(judged.iecType));
  if (!byAddress) return true;
  bool fits = judged.dimensions == judgedTarget.dimensions && judged.isCustom == judgedTarget.isCustom &&
              (judged.isCustom ? judged.customType.itemId == judgedTarget.customType.itemId
                               : judged.iecType == judgedTarget.iecType);
  if (fits && type.dimensions > 0) {
    IndexRanges keptParam, keptTarget;
    const auto dims = static_cast<std::size_t>(type.dimensions);
    const IndexRanges* a = RecordRanges(param, dims, keptParam, parameterScope_);
    const IndexRanges* b = IndexRangesOf(target, dims, keptTarget);
    for (std::size_t i = 0; a && b && i < dims && i < a->size() && i < b->size(); ++i)
      fits = fits && (*a)[i].known == (*b)[i].known &&
             (!(*a)[i].known || ((*a)[i].low == (*b)[i].low && (*a)[i].high == (*b)[i].high));
  }
  if (fits) return true;
  ReportFault(errors, kArgumentMismatch, target,
              {ArgumentText(target, sourceText_), TypeTextOf(targetType, target), param->GetName(), TypeTextOf(type, nullptr, param)});
  return false;
}

void StCodeGenerator::AppendAssignedValue(const ast::AstNode* value, std::int32_t targetCode, SemanticErrorList& errors,
                                          const ExpectedType& expected, CodeText& out) {
  // Most values are of their target's type, or of a type C converts as
  // IEC does: the type is not looked into for those.
  const bool toBool = targetCode == 1;
  const bool toWhole = (targetCode >= 2 && targetCode <= 9) || (targetCode >= 17 && targetCode <= 20);
  if (!toBool && !toWhole) return AppendNodeC(value, errors, expected, out);
  [&]() __attribute__((noinline)) {
    TypeDescriptor type;
    const bool known = AssignedValueType(value, type) && type.dimensions == 0;
    // A value of a direct type over a real (TYPE U : REAL) is that real:
    // C's own conversion would cut its fraction where IEC rounds it.
    const std::int32_t from = !known ? 0 : type.isCustom ? ElementaryBaseOfType(type) : type.iecType;
    if (!ConvertedStore(from, targetCode) || GenericResultOfItsOwn(value))
      return AppendNodeC(value, errors, expected, out);
    AppendConversionName(from, targetCode, out);
    AppendNodeC(value, errors, ExpectedType(false, from, SharedText()), out);
    out += ')';
  }();
}

bool StCodeGenerator::ConvertedStore(std::int32_t from, std::int32_t targetCode) {
  const bool real = from == 10 || from == 11;
  const bool number = real || (from >= 2 && from <= 9) || (from >= 17 && from <= 20);
  if (targetCode == 1) return number;
  return real && ((targetCode >= 2 && targetCode <= 9) || (targetCode >= 17 && targetCode <= 20));
}

void StCodeGenerator::AppendConversionName(std::int32_t from, std::int32_t targetCode, CodeText& out) {
  out += TIECDataDef::TypeNameView(from);
  out += std::string_view("_TO_");
  out += TIECDataDef::TypeNameView(targetCode);
  out += '(';
}

TCustomXItem* StCodeGenerator::TypeItem(const TypeDescriptor& t) const {
  return t.isCustom && t.dimensions == 0 && (t.customType.kind == OTHER || t.customType.kind == DIRECTLY)
             ? ItemById(t.customType.itemId)
             : nullptr;
}

bool StCodeGenerator::SubrangeOfType(const TypeDescriptor& type, SubrangePlace& out) const {
  const auto* named = dynamic_cast<const TDataType*>(TypeItem(type));
  const TDataType* subrange = named ? SubrangeOf(named) : nullptr;
  if (!subrange) return false;
  const AnsiString token = DataTypeToken(subrange->GetCName());
  out.setter = "__SET_" + token + "_ENUM";
  out.cType = "__IEC_" + token + "_t";
  out.base = subrange->Def.dt_sub_iec;
  out.low = subrange->Def.dt_sub_min_val;
  out.high = subrange->Def.dt_sub_max_val;
  out.name = named->Name;
  return true;
}

std::int32_t StCodeGenerator::ElementaryBaseOfType(const TypeDescriptor& type) const {
  const auto* named = dynamic_cast<const TDataType*>(TypeItem(type));
  return named ? ElementaryBaseOf(named) : 0;
}

std::int32_t StCodeGenerator::TextBaseOr(const TVarRecord* param, std::int32_t otherwise) const {
  if (!param->HasUserType() || param->IsArray()) return otherwise;
  const std::int32_t base = ElementaryBaseOfType(ParameterType(param));
  return base == 16 || base == 21 ? base : otherwise;
}

bool StCodeGenerator::LentText(const TVarRecord* var, const TCustomXItem* scope) {
  if (!var->IsInOut() || var->IsArray()) return false;
  if (!var->HasUserType()) return var->GetTypeCode() == kStringTypeCode;
  const ParameterScope declaredIn(*this, scope);
  return TextBaseOr(var, 0) == kStringTypeCode;
}

TypeDescriptor StCodeGenerator::JudgedAs(const TypeDescriptor& type) const {
  const auto* named = dynamic_cast<const TDataType*>(TypeItem(type));
  if (!named || named->Def.dt_derivation != 0) return type;
  // One over a subrange is that subrange, whose bounds an in-out's place
  // must keep: not the integer it is of.
  if (const TDataType* subrange = SubrangeOf(named); subrange && subrange != named)
    return TypeDescriptor::Custom({static_cast<std::uint32_t>(subrange->Id), OTHER}, 0);
  if (const std::int32_t base = ElementaryBaseOf(named)) return TypeDescriptor::Iec(base, 0);
  if (const TDataType* enumeration = EnumerationOf(named); enumeration && enumeration != named)
    return TypeDescriptor::Custom({static_cast<std::uint32_t>(enumeration->Id), OTHER}, 0);
  return type;
}

bool StCodeGenerator::RefusedOutsideSubrange(const SubrangePlace& place, const ast::AstNode* value,
                                             const ast::AstNode* at, SemanticErrorList& errors) const {
  // A value the body fixes: a literal, a constant's name, an operation of
  // them (the one literal of its value by now); a real is stored as the
  // integer it rounds to.
  __int128 known = 0;
  if (!ConstantWholeValue(value, known, true)) return false;
  if (known >= place.low && known <= place.high) return false;
  ReportFault(errors, kOutsideSubrange, at,
              {Int128ToStr(known), Int128ToStr(place.low) + ".." + Int128ToStr(place.high), place.name});
  return true;
}

void StCodeGenerator::AppendSubrangeStore(const SubrangePlace& place, std::string_view target, bool targetIsAddress,
                                          std::string_view value, CodeText& out) {
  out += place.setter;
  out += targetIsAddress ? std::string_view("(") : std::string_view("(&(");
  out += target;
  out += targetIsAddress ? std::string_view(", ") : std::string_view("), ");
  out += value;
  out += ')';
}

namespace {
bool IsUnsigned64(std::int32_t code) { return code == 9 || code == 20; }

// The setter takes a value at 64 bits of its base's sign (SubrangeSetHead):
// one of the other sign is brought to that range's edge first, where C's
// conversion would turn a large ULINT negative or a negative one large.
std::string_view SubrangeValueOpening(std::int32_t base, std::int32_t from) {
  if (IsUnsigned64(base)) return from >= 2 && from <= 5 ? "__orv_subrange_unsigned(" : "";
  return IsUnsigned64(from) ? "__orv_subrange_value(" : "";
}
}  // namespace

void StCodeGenerator::AppendSubrangeValue(const SubrangePlace& place, const ast::AstNode* value, bool hasDestination,
                                          SemanticErrorList& errors, CodeText& out) {
  TypeDescriptor type;
  // A direct type's value is its base's (a ULINT's beyond a LINT subrange).
  const std::int32_t from = !AssignedValueType(value, type) || type.dimensions != 0 ? 0
                            : type.isCustom                                      ? ElementaryBaseOfType(type)
                                                                                 : type.iecType;
  // The setter bounds the exact value: a sum, difference or product is a
  // LINT's (0 - 1 of a UDINT is -1, below any bound, not 4294967295).
  const bool exact = ExactlyComputed(value);
  // A wide value comes back at 64 bits of the setter's sign, held to them.
  const bool wide = exact && WideComputed(OwnTypeCode(value));
  const std::string_view opening = wide                     ? IsUnsigned64(place.base) ? std::string_view("__orv_wide_to_ulint(")
                                                                                       : std::string_view("__orv_wide_to_lint(")
                                   : exact                  ? SubrangeValueOpening(place.base, 5)
                                                            : SubrangeValueOpening(place.base, from);
  out += opening;
  if (exact) exactOperation_ = value;
  AppendAssignedValue(value, place.base, errors, ExpectedType(hasDestination, place.base, SharedText()), out);
  exactOperation_ = nullptr;
  if (!opening.empty()) out += ')';
}

void StCodeGenerator::AppendSubrangeValue(const SubrangePlace& place, std::int32_t from, std::string_view value,
                                          CodeText& out) {
  const bool real = ConvertedStore(from, place.base);
  const std::string_view opening = real ? std::string_view() : SubrangeValueOpening(place.base, from);
  if (real) AppendConversionName(from, place.base, out);
  else out += opening;
  out += value;
  if (real || !opening.empty()) out += ')';
}

bool StCodeGenerator::IsWholeValue(const TypeDescriptor& t) const {
  if (t.isCustom && t.dimensions == 0 && (t.customType.kind == FB || t.customType.kind == PROGRAM)) return true;
  const TypeClass c = ClassOf(t);
  return c == TypeClass::Array || c == TypeClass::Structure;
}

bool StCodeGenerator::RefusedTarget(const ast::AstNode* target, const ast::AstNode* node, SemanticErrorList& errors) {
  // An enumerated value is a constant however it is named (Idle, Mode#Idle,
  // Drv.Idle): C would see no place to store into.
  if (const ExpressionType* info = InfoOf(target);
      info && info->type && info->type->isCustom && info->type->customType.kind == ENUM) [[unlikely]] {
    ReportFault(errors, 38474, node, {PlaceText(target)});
    return true;
  }
  // The place's variable, the name the target starts from; and the member
  // of a block instance the place lies in, nearest the target.
  const ast::AstNode* root = target;
  const ast::FieldAccess* instanceMember = nullptr;
  const ExpressionType* instanceInfo = nullptr;
  for (;;) {
    if (auto* access = ast::As<ast::FieldAccess>(root)) {
      const ExpressionType* baseInfo = InfoOf(access->base);
      if (!instanceMember && baseInfo && baseInfo->type && baseInfo->type->isCustom &&
          baseInfo->type->dimensions == 0 && baseInfo->type->customType.kind == FB) {
        instanceMember = access;
        instanceInfo = baseInfo;
      }
      root = access->base;
    } else if (auto* access = ast::As<ast::IndexAccess>(root)) {
      root = access->base;
    } else {
      break;
    }
  }
  auto* name = ast::As<ast::Identifier>(root);
  if (!name) return false;
  // A FUNCTION without a result type has no value its name could take (a
  // type the model cannot name is the function's own fault, 38432).
  if (isFunction && !hasReturnValue && root == target && SameAsciiText(name->name, pouName)) {
    if (returnTypeCode == 0) ReportFault(errors, 38470, node, {pouName});
    return true;
  }
  // A plain name's record is the one its text was just written from.
  const TVarRecord* var = root == target && resolvedIdentifier_ == name ? resolvedVar_ : FindVarRecord(name);
  if (!var) return false;
  if (var->IsConstant()) {
    ReportFault(errors, 38474, node, {name->name});
    return true;
  }
  // A block's output is its own to write; an input, the caller's to give in
  // the call. Stored projects write inputs where IEC would not: a warning.
  if (instanceMember) {
    auto* field = ast::As<ast::Identifier>(instanceMember->field);
    TCustomXItem* block = ItemById(instanceInfo->type->customType.itemId);
    const TVarRecord* param =
        field && block ? FindVarIn(VarsOf(block->FindDescendantOfType(kLocalVariablesItemType)), field->name) : nullptr;
    if (param && param->IsOutput() && !param->IsInOut()) {
      ReportFault(errors, 38477, node, {field->name, PlaceText(instanceMember->base)});
      return true;
    }
    if (param && param->IsInput() && !param->IsInOut()) {
      ReportFault(errors, 38479, node, {field->name, PlaceText(instanceMember->base)});
      errors.back().kind = 1;
    }
    return false;
  }
  if (var->IsInput() && !var->IsInOut() && pouItem && !pouItem->IsOfType(kProgramItemType)) {
    ReportFault(errors, 38478, node, {name->name});
    errors.back().kind = 1;
  }
  if (root == target && std::find(forControls_.begin(), forControls_.end(), var) != forControls_.end()) {
    ReportFault(errors, 38480, node, {name->name});
    errors.back().kind = 1;
  }
  return false;
}

AnsiString SourceQuote(const ast::AstNode* node, std::string_view source) {
  const ast::location& at = node->location;
  if (at.begin.offset >= at.end.offset || at.end.offset > source.size()) return AnsiString();
  AnsiString text;
  for (const char c : source.substr(at.begin.offset, at.end.offset - at.begin.offset)) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!blank) text += c;
    else if (!text.empty() && text.back() != ' ') text += ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

namespace {

// The row holding a named constant's value: a global's constant is named by
// an External row without its value, which is the global list's.
const TVarRecord* ConstantRow(const TVarRecord* var) {
  if (!var || !var->IsExternal() || !var->IsConstant()) return var;
  TAppSupport* support = GetAppSupport();
  auto* globals = dynamic_cast<TCustomVariables*>(support ? support->GetCurrentGlobalVariables() : nullptr);
  const TVarRecord* global = globals && globals->Vars ? globals->Vars->FindVar(var->GetName().c_str(), true) : nullptr;
  return global && global->GetTypeCode() == var->GetTypeCode() ? global : nullptr;
}

}  // namespace

const TVarRecord* StCodeGenerator::NamedConstantRow(const ast::Identifier* name) const {
  const TVarRecord* var = ConstantRow(FindVarRecord(name));
  if (!var || !var->IsConstant() || var->IsArray() || var->HasUserType()) return nullptr;
  return var;
}

bool StCodeGenerator::NamedIntegerConstant(const ast::Identifier* name, __int128& value, std::int32_t& type) const {
  const TVarRecord* var = ConstantRow(FindVarRecord(name));
  if (!var || !var->IsConstant() || var->IsArray() || var->HasUserType()) return false;
  type = var->GetTypeCode();
  __int128 lowest = 0, highest = 0;
  if (type < 2 || type > 9 || !IntegerTypeRange(type, lowest, highest)) return false;
  const AnsiString digits =
      TIECDataDef::NormalizeIntegerLiteral(TIECDataDef::StartValueText(type, var->GetInitialValue()), type <= 5);
  if (digits.empty()) return false;
  const bool negative = digits[0] == '-';
  value = 0;
  for (std::size_t i = negative ? 1 : 0; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9' || value > highest) return false;
    value = value * 10 + (digits[i] - '0');
  }
  if (negative) value = -value;
  // A start value its type does not hold is the declaration's fault, told there.
  return value >= lowest && value <= highest;
}

namespace {

// The body's named constants as the constant walk reads them.

}  // namespace

bool StCodeGenerator::CallRefusedWithin(const ast::AstNode* value) {
  std::vector<const ast::AstNode*> pending{value};
  // Bounded as NoCommonTypeWithin is; a call's own inputs are its own to judge.
  for (int budget = 256; !pending.empty() && budget > 0; --budget) {
    const ast::AstNode* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    if (node->nodeKind == ast::NodeKind::Call) {
      if (CallRefusedForItsInputs(node)) return true;
      continue;
    }
    if (node->nodeKind == ast::NodeKind::Operation) pending.insert(pending.end(), node->children.begin(), node->children.end());
  }
  return false;
}

bool StCodeGenerator::NoCommonTypeWithin(const ast::AstNode* value) const {
  std::vector<const ast::AstNode*> pending{value};
  // The walk is bounded: a value this large is judged by its top alone.
  for (int budget = 256; !pending.empty() && budget > 0; --budget) {
    const ast::AstNode* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    if (node->nodeKind == ast::NodeKind::Operation && (TypeMark(node) & kNoCommonType)) return true;
    pending.insert(pending.end(), node->children.begin(), node->children.end());
  }
  return false;
}

bool StCodeGenerator::NamedTemporalConstant(const ast::Identifier* name, __int128& value, std::int32_t& type) const {
  const TVarRecord* var = ConstantRow(FindVarRecord(name));
  if (!var || !var->IsConstant() || var->IsArray() || var->HasUserType()) return false;
  type = var->GetTypeCode();
  if (type < 12 || type > 15) return false;
  std::int64_t microseconds = 0;
  if (TIECDataDef::TemporalLiteralValue(type, TIECDataDef::StartValueText(type, Trim(var->GetInitialValue())),
                                        microseconds) != 0)
    return false;
  value = microseconds;
  return true;
}

