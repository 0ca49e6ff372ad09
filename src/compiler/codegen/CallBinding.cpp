#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/codegen/CNames.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "items/CustomXItem.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int32_t kGenericFlag = 0x100;
constexpr std::int32_t kAnyDerivedMember = 0x80;
constexpr int kNoCommonInputType = 41000;
constexpr int kResultOutsidePlace = 42000;
constexpr int kFunctionTimeBesideNumber = 42010;
constexpr int kFunctionTimeBesideUntypedNumber = 42011, kFunctionTimeBesideUntypedNumbers = 42012;

// An enumeration as the program names it: a library's with its namespace.
AnsiString EnumerationName(const TCustomXItem* enumeration, const AnsiString& ns) {
  return ns.empty() ? enumeration->Name : ns + "." + enumeration->Name;
}

// The generic class bits an elementary type belongs to.
std::uint32_t ClassOfType(std::int32_t code) {
  return IsElementaryType(code) ? static_cast<std::uint32_t>(TIECDataDef::ElementaryTypes[code - 1].ClassMask) : 0;
}

// The elementary types' names, each measured once (read for the suffix of
// every generic call), alone and after an underscore.
struct ElementaryNames {
  std::array<std::string_view, 22> byCode{};
  std::array<std::string, 22> suffixes{};  // "_" and the name
};

const ElementaryNames& Names() {
  static const ElementaryNames names = [] {
    ElementaryNames all;
    for (std::size_t c = 1; c <= 21; ++c) {
      all.byCode[c] = TIECDataDef::TypeNameView(static_cast<int>(c));
      all.suffixes[c] = "_" + std::string(all.byCode[c]);
    }
    return all;
  }();
  return names;
}

// A type's name as TIECDataDef::TypeNameView gives it, the elementary ones from the table above.
std::string_view ElementaryTypeName(std::int32_t code) {
  if (IsElementaryType(code)) return Names().byCode[static_cast<std::size_t>(code)];
  return TIECDataDef::TypeNameView(code);
}

bool NumberOrBits(std::int32_t code) { return (code >= 2 && code <= 11) || (code >= 17 && code <= 20); }

std::uint32_t GenericMask(std::int32_t code) {
  return (code & kGenericFlag) ? static_cast<std::uint32_t>(code & 0xFF) : 0;
}

// Parameters C cannot assign with '=': strings, arrays and user types are copied.
bool CopiedParameter(const TVarRecord* param) {
  const std::int32_t code = param->GetTypeCode();
  return GenericMask(code) == 0 && (IsByReferenceType(code) || param->IsArray());
}

// The instance as the base of a member access: '.' binds tighter than '*'.
std::string MemberBase(const GenResult& instance) {
  return instance.isAddress ? "(*(" + instance.text + "))" : instance.text;
}

// The type of the parameter's class that literals alone take when their own
// smallest type is of another class; `own` where the class has none for them.
template <class Group>
std::int32_t LiteralTypeOfClass(const Group& group, std::uint32_t mask, std::int32_t own, const ITypeSupport* spec) {
  if (mask & 0x04) {
    std::int32_t bits = 0;
    for (const auto& argument : group) {
      const std::int32_t t = LiteralsOwnType(argument.node, spec);
      if ((ClassOfType(t) & 0x04) == 0) return own;
      bits = bits == 0 ? t : CommonElementaryType(bits, t);
    }
    return bits != 0 ? bits : own;
  }
  if (mask & 0x08) return WidestRealType(spec);
  return own;
}

// The input a refused call names: the one the walk failed at, unless another
// of those `within` takes combines with fewer of the others (the INT of
// LIMIT(t, i, t), where the walk meets a TIME last). Only a refused call
// looks.
template <class Within, class Combines>
std::size_t OddInput(std::size_t count, std::size_t failed, Within within, Combines combines) {
  const auto partners = [&](std::size_t i) {
    std::size_t n = 0;
    for (std::size_t j = 0; j < count; ++j) n += j != i && within(j) && combines(i, j);
    return n;
  };
  std::size_t odd = failed, fewest = partners(failed);
  for (std::size_t i = 0; i < count; ++i)
    if (i != failed && within(i))
      if (const std::size_t n = partners(i); n < fewest) {
        odd = i;
        fewest = n;
      }
  return odd;
}

}  // namespace

bool StCodeGenerator::GenericInputsAgree(const std::vector<GenericArgument>& group, const std::vector<ValueType>& types,
                                         const AnsiString& callee, SemanticErrorList* errors) const {
  const std::size_t count = std::min(group.size(), types.size());
  const auto input = [&](std::size_t i) { return group[i].parameter ? group[i].parameter->GetName() : AnsiString(); };
  // The type of the inputs but `odd`, widened by `widen` as far as they go.
  const auto others = [&](std::size_t odd, auto within, auto widen) {
    std::int32_t type = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i == odd || !within(i)) continue;
      const std::int32_t widened = type == 0 ? types[i].code : widen(type, types[i].code);
      if (widened != 0) type = widened;
    }
    return TIECDataDef::TypeName(type);
  };
  // A duration or date and a number are never of one type: the number would
  // be taken as microseconds.
  const auto temporal = [&](std::size_t i) { return types[i].code >= 12 && types[i].code <= 15; };
  const auto numeric = [&](std::size_t i) {
    const std::int32_t code = types[i].code;
    return (code >= 2 && code <= 11) || (code >= 17 && code <= 20);
  };
  // A number written without a type has none of its own: the smallest
  // type that holds it, which the call is judged by, is no name the user
  // gave it, so a refusal names it as written.
  const auto untyped = [&](std::size_t i) {
    return numeric(i) && types[i].kind != ValueType::Typed && types[i].kind != ValueType::Unknown && group[i].node &&
           (TypeMark(group[i].node) & kTypeMarkCode) == 0;
  };
  std::size_t time = count, number = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (temporal(i)) time = i;
    else if (numeric(i)) number = i;
  }
  if (time < count && number < count) [[unlikely]] {
    const auto either = [&](std::size_t i) { return temporal(i) || numeric(i); };
    const std::size_t odd = OddInput(count, std::max(time, number), either,
                                     [&](std::size_t i, std::size_t j) { return temporal(i) == temporal(j); });
    if (!errors) return false;
    const auto against = [&](std::size_t i) { return i != odd && either(i) && temporal(i) != temporal(odd); };
    AnsiString literals;
    bool typedAgainst = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!against(i)) continue;
      if (!untyped(i)) typedAgainst = true;
      else literals += (literals.empty() ? "" : ", ") + SourceQuote(group[i].node, sourceText_);
    }
    const AnsiString otherType =
        others(odd, [&](std::size_t i) { return against(i) && (!typedAgainst || !untyped(i)); },
               [](std::int32_t a, std::int32_t b) { return CommonElementaryType(a, b); });
    if (untyped(odd))
      ReportFault(*errors, kFunctionTimeBesideUntypedNumber, group[odd].node,
                  {callee, otherType, SourceQuote(group[odd].node, sourceText_), input(odd)});
    else if (!typedAgainst && !literals.empty())
      ReportFault(*errors, kFunctionTimeBesideUntypedNumbers, group[odd].node,
                  {callee, literals, TIECDataDef::TypeName(types[odd].code), input(odd)});
    else
      ReportFault(*errors, kFunctionTimeBesideNumber, group[odd].node,
                  {callee, otherType, TIECDataDef::TypeName(types[odd].code), input(odd)});
    return false;
  }
  // Integers of which no type holds both (LINT and ULINT) agree on none:
  // C would convert one of them to the other's type.
  const auto typedWhole = [&](std::size_t i) {
    return types[i].kind == ValueType::Typed && IsWholeNumberType(types[i].code);
  };
  const auto wholeCommon = [](std::int32_t a, std::int32_t b) { return CommonElementaryType(a, b); };
  std::int32_t whole = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t code = types[i].code;
    if (!typedWhole(i)) continue;
    if (whole != 0 && CommonElementaryType(whole, code) == 0) [[unlikely]] {
      // Said of the input, as any other pair of inputs no type holds.
      const std::size_t odd = OddInput(count, i, typedWhole, [&](std::size_t a, std::size_t b) {
        return wholeCommon(types[a].code, types[b].code) != 0;
      });
      if (errors)
        ReportFault(*errors, kNoCommonInputType, group[odd].node,
                    {callee, input(odd), TIECDataDef::TypeName(types[odd].code),
                     odd == i ? TIECDataDef::TypeName(whole) : others(odd, typedWhole, wholeCommon)});
      return false;
    }
    whole = whole == 0 ? code : CommonElementaryType(whole, code);
  }
  // Inputs with types of their own widen to one type, as an operator's
  // operands do, or the call has none: C would convert the others to the
  // first one's (a BOOL of 44, a time of day past midnight).
  // The typed inputs first, then the literals that are of one type
  // wherever they stand (a truth value, a duration, a date); a text literal
  // is of the text type beside it.
  const auto taken = [&](std::size_t i, bool literals) {
    const std::int32_t code = types[i].code;
    // A typed literal (LINT#-2, -LINT#2) is of its type wherever it stands too.
    const bool take = literals ? types[i].kind != ValueType::Typed && types[i].kind != ValueType::Unknown &&
                                     (code == 1 || (code >= 12 && code <= 15) || IsStringType(code) ||
                                      (group[i].node && (TypeMark(group[i].node) & kTypeMarkCode) == code))
                               : types[i].kind == ValueType::Typed;
    return take && IsElementaryType(code);
  };
  std::int32_t common = 0;
  for (const bool literals : {false, true}) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t code = types[i].code;
      if (!taken(i, literals)) continue;
      if (literals && IsStringType(code) && IsStringType(common)) continue;
      const std::int32_t widened = common == 0 ? code : ImplicitCommonType(common, code);
      if (widened == 0) [[unlikely]] {
        const auto any = [&](std::size_t k) { return taken(k, false) || taken(k, true); };
        const auto implicit = [](std::int32_t a, std::int32_t b) { return ImplicitCommonType(a, b); };
        // A text literal is of the text type beside it.
        const std::size_t odd = OddInput(count, i, any, [&](std::size_t a, std::size_t b) {
          return implicit(types[a].code, types[b].code) != 0 ||
                 (IsStringType(types[a].code) && IsStringType(types[b].code) &&
                  (types[a].kind != ValueType::Typed || types[b].kind != ValueType::Typed));
        });
        if (errors)
          ReportFault(*errors, kNoCommonInputType, group[odd].node,
                      {callee, input(odd), TIECDataDef::TypeName(types[odd].code),
                       odd == i ? TIECDataDef::TypeName(common) : others(odd, any, implicit)});
        return false;
      }
      common = widened;
    }
  }
  // ... and takes the type the others agree on only where that is of a
  // class a number can be given: beside a text or a date it is none, and C
  // would pass the number where the text's address is due. Beside a number
  // or a bit string it is converted as an operator's operand is (INT and
  // 7.5 are added as reals).
  const bool numberBeside = common == 1 || NumberOrBits(common);
  for (std::size_t i = 0; i < count && common != 0 && !numberBeside; ++i)
    if (untyped(i) && (types[i].adapts & ClassOfType(common)) == 0) [[unlikely]] {
      if (errors)
        ReportFault(*errors, kFunctionTimeBesideUntypedNumber, group[i].node,
                    {callee, TIECDataDef::TypeName(common), SourceQuote(group[i].node, sourceText_), input(i)});
      return false;
    }
  return true;
}

bool StCodeGenerator::CallRefusedForItsInputs(const ast::AstNode* value) {
  auto* call = ast::As<ast::Call>(value);
  if (!call) return false;
  CallState state;
  SemanticErrorList ignored;
  if (!BindArguments(call, state, ignored) || !state.CalleeIsFunction ||
      !(state.Callee->result & TIECDataDef::GenericTypeFlag))
    return false;
  // An input outside its parameter's class (a DATE for DIV's) refuses the
  // call as surely as inputs that share no type.
  if (!state.Callee->checkedGenerics.empty() && !GenericArgumentsFit(state, ignored)) return true;
  // The group the variant is chosen by, as the call's emission gathers it.
  std::vector<GenericArgument> group;
  std::vector<ValueType> types;
  std::int32_t variant = 0;
  for (std::size_t place = 0; place < state.Callee->params.size(); ++place) {
    const ArgumentBinding& binding = state.ArgByParam[place];
    const std::int32_t code = state.Callee->params[place]->GetTypeCode();
    if (!binding.parameter || !binding.valueNode || !(code & kGenericFlag)) continue;
    if (CallRefusedForItsInputs(binding.valueNode)) return true;
    if (variant == 0) variant = code;
    if (code != variant) continue;
    const TVarRecord* var = nullptr;
    if (auto* name = ast::As<ast::Identifier>(binding.valueNode)) var = FindVarRecord(name);
    types.push_back(var ? VariableValueType(var) : ValueTypeOf(binding.valueNode));
    group.push_back({binding.valueNode, types.back(), state.Callee->params[place]});
  }
  return !GenericInputsAgree(group, types, state.Callee->name, nullptr);
}

// How a call of a generic FUNCTION is bound to one of its type variants.
//
// The generic parameters declared with the same generic type as the first
// one that receives an argument share one type, and so does the result when
// it is declared with that type too. That type comes from the arguments, as
// IEC resolves it:
//  - the arguments with a type of their own (a variable, a field, an element,
//    an operation on them, a typed literal, a nested call with a typed
//    result) decide: their common type, the narrower widening to the wider;
//    literals adapt to it;
//  - only when every one of them is a literal does the place the value goes
//    to decide (the assignment's target, the parameter of an enclosing call),
//    and only when its type belongs to the parameter's generic class and the
//    literals can be of it (an integer is no TIME);
//  - else the literals' own smallest common type (see GenericLiteralType;
//    an expression of literals alone counts as its literals), moved into
//    the parameter's class where that type is not of it: a bit string
//    takes the smallest of BYTE, WORD, DWORD and LWORD that holds the
//    value, a real the widest real (as a real literal does), an integer
//    keeps its smallest integer type.
// A comparison's operands expect nothing of their own place (its BOOL would
// never be the type of what is compared), nor does an IF, CASE or loop
// condition. The result is then stored where it goes, and C converts it
// there as an operation's value of that type would be (an integer variant
// into a REAL, a typed real's into an integer, rounded, and a real of
// literals alone too, as their operation's: OpenRealOfLiterals); one stored
// where no number goes (a number into a TIME) is refused with 42000, naming
// the input whose type it has. A result
// of another generic type than the arguments' (TRUNC's ANY_INT from an
// ANY_REAL) is converted by a "_TO_" variant to the type of its place.
//
// So, with c BOOL, d and x INT, l LREAL, r REAL:
//   c := d < LIMIT(1, -19, 38)        LIMIT_SINT: the literals' own type
//   IF LIMIT(1, -19, 38) = 1 THEN     LIMIT_SINT, and the test holds
//   x := LIMIT(1, -19, 38)            LIMIT_INT: literals take the place's type
//   l := REAL_TO_LREAL(MIN(r, r))     MIN_REAL: the argument's type
//   l := REAL_TO_LREAL(MIN(1.0, 2.0)) MIN_REAL: the conversion's parameter
//   c := MIN(x, d) <= d               MIN_INT
//   r := MIN(x, d)                    MIN_INT, stored into the REAL as x + d is
//   x := MIN(1.5, 2)                  MIN_LREAL, rounded into the INT as 1.5 + 2 is
//   t := MIN(1, 2)                    42000: no number goes into a TIME
//   IF BCD_TO_INT(5) = 5 THEN         BCD_TO_INT_BYTE: 5 as a bit string
//   IF LIMIT(0, 513 / 4, 964) > 0     LIMIT_INT: 513 and 964 are INT
//   IF SQRT(4) > 1.0 THEN             SQRT_LREAL
bool StCodeGenerator::BitStringResultsOnly(const std::vector<GenericArgument>& group) const {
  bool call = false;
  for (const GenericArgument& argument : group) {
    if (argument.type.kind == ValueType::Literal) continue;
    auto* inner = ast::As<ast::Call>(argument.node);
    if (argument.type.code != 0 || !inner) return false;
    const ExpressionType* info = InfoOf(inner->callee);
    TCustomXItem* item = info && info->type && info->type->IsPou() ? ItemById(info->type->CustomType().itemId) : nullptr;
    CalleeSignature own;
    if (!item || GenericMask(KnownCallee(item, own).result) != 0x04) return false;
    call = true;
  }
  return call;
}

// An enumeration's items meet only its own values, as they do beside an
// operator: a number or another enumeration's item beside them is refused,
// naming the input, where C would compare or pick the items as numbers.
bool StCodeGenerator::EnumeratedInputsAgree(const std::vector<GenericArgument>& group, CallState& state,
                                            SemanticErrorList& errors) {
  const auto first = std::find_if(group.begin(), group.end(), [](const GenericArgument& a) { return a.enumeration; });
  if (first == group.end()) [[likely]]
    return true;
  const auto typeText = [&](const GenericArgument& argument) -> AnsiString {
    if (const ExpressionType* info = InfoOf(argument.node);
        info && info->type && (info->type->isCustom || info->type->iecType))
      return TypeTextOf(*info->type, argument.node);
    if (argument.enumeration) return EnumerationName(argument.enumeration, GetLibraryNamespace(argument.enumeration));
    return TIECDataDef::TypeName(argument.type.code);
  };
  for (const GenericArgument& argument : group) {
    if (argument.enumeration == first->enumeration) continue;
    ReportFault(errors, kFunctionTimeBesideNumber, argument.node,
                {state.Callee->name, typeText(*first), typeText(argument),
                 argument.parameter ? argument.parameter->GetName() : AnsiString()});
    return false;
  }
  state.FirstGenericEnumeration = first->enumeration;
  return true;
}

bool StCodeGenerator::BindGenericVariant(const std::vector<GenericArgument>& group, const std::vector<ValueType>& types,
                                         const ExpectedType& expected, CallState& state, SemanticErrorList& errors) {
  if (group.empty()) return true;
  // An input refused for its own inputs gives this call no type: its
  // refusal is said alone, as its writing says it.
  bool innerRefused = false;
  for (const GenericArgument& argument : group) {
    if (!argument.node || !CallRefusedForItsInputs(argument.node)) continue;
    innerRefused = true;
    CodeText unused;
    AppendNodeC(argument.node, errors, ExpectedType(), unused);
  }
  if (innerRefused) return false;
  state.FirstGenericEnumeration = nullptr;
  if (!EnumeratedInputsAgree(group, state, errors)) return false;
  if (!GenericInputsAgree(group, types, state.Callee->name, &errors)) return false;
  ValueType agreed = AgreedValueType(types.data(), types.data() + types.size(), RealType());
  const std::int32_t e = expected.typeCode;
  if (state.Callee->name == "EXPT" && state.Callee->params.size() == 2) {
    // The power operator's operation and type: its base's, a literal base
    // the exponent's or its place's.
    const ast::AstNode* base = state.ArgByParam[0].valueNode;
    const ast::AstNode* exponent = state.ArgByParam[1].valueNode;
    const std::int32_t code = base && exponent ? PowerTypeMark(TypeMark(base), TypeMark(exponent), RealType()) : 0;
    if ((code & kTypeMarkCode) != 0) {
      agreed = {ValueType::Typed, code & kTypeMarkCode};
    } else if (agreed.kind != ValueType::Typed && ((e >= 2 && e <= 11) || (e >= 17 && e <= 20)) &&
               (e == 10 || e == 11 || !(TypeMark(base) & kRealAmongLiterals))) {
      agreed = {ValueType::Typed, e};
    } else if (agreed.kind != ValueType::Typed && base && !(TypeMark(base) & kRealAmongLiterals)) {
      // Nothing gives a type: as the operator, the widest signed integer.
      agreed = {ValueType::Typed, WidestSignedIntType(firmwareSpec)};
    }
  }
  const bool typed = agreed.kind == ValueType::Typed;
  std::int32_t type = agreed.code;
  const std::uint32_t g = state.FirstGenericMask;
  // A BOOL result of its own says nothing of numbers: EQ(IN1 := 3, IN2 := 3)
  // compares integers wherever its BOOL goes.
  const bool placeTakes = e != 1 || GenericMask(state.Callee->result) == g ||
                          std::all_of(group.begin(), group.end(), [](const GenericArgument& argument) {
                            return argument.node && argument.node->nodeKind == ast::NodeKind::Boolean;
                          });
  // An operator's function takes the place's type where its operator does
  // (literals alone into a bit string's DIV, as its '/' would be).
  const StOperator op = OperatorOfFunction(std::string_view(state.Callee->name.c_str()));
  const bool operatorTakes = op != StOperator::Other && NumberOrBits(e) && !OperatorRefusesType(op, e, false);
  if (!typed && placeTakes && IsElementaryType(e) &&
      (ClassOfType(e) & (operatorTakes ? ClassOfType(e) : g) & agreed.adapts) != 0) {
    type = e;
  } else if (!typed && type == 0 && (g & 0x04) != 0 && BitStringResultsOnly(group)) {
    // A bit string's result given to a bit string's input, with no place to
    // type either (BCD_TO_DINT(DINT_TO_BCD(d))): the widest bit string,
    // which holds every value such a result gives and is the one the
    // run-time library's own untyped variant gives.
    type = WidestBitStringType(firmwareSpec);
  } else if (!typed && type == 0) {
    for (const GenericArgument& argument : group) {
      if (argument.type.kind != ValueType::Literal && argument.type.code == 0) {
        // An expression whose value has no type until its place gives one
        // (a result of another generic class than its arguments').
        ReportFault(errors, 38289, argument.node, {state.Callee->name});
        return false;
      }
    }
    for (const GenericArgument& argument : group) {
      if (argument.type.code == 0) {
        // The target supports no type that holds the literal.
        ReportFault(errors, 38272, argument.node);
        return false;
      }
    }
  } else if (!typed && IsElementaryType(type) && (ClassOfType(type) & g) == 0 && (agreed.adapts & g) != 0) {
    type = LiteralTypeOfClass(group, g, type, firmwareSpec);
  }
  state.FirstGenericType = type;
  if (const ElementaryNames& names = Names();
      IsElementaryType(type) && !names.byCode[static_cast<std::size_t>(type)].empty()) {
    state.FirstGenericSuffix = names.suffixes[static_cast<std::size_t>(type)];
  } else {
    [&]() __attribute__((noinline, cold)) {
      const std::string_view name = ElementaryTypeName(type);
      state.FirstGenericSuffix.clear();
      if (!name.empty()) {
        state.FirstGenericSuffix += '_';
        state.FirstGenericSuffix += name;
      }
    }();
  }
  state.FirstGenericIsVariable = typed;
  return true;
}

bool StCodeGenerator::ChooseTypeSuffix(const ast::Call* node, const CallState& state, const ExpectedType& expected,
                                       SemanticErrorList& errors, std::string_view& suffix,
                                       std::string_view& convertedTo) {
  if (TypeVariantSuffix(state, expected, suffix, convertedTo)) return true;
  // The store's own refusal said it, naming the place.
  if (node == refusedStore_) return false;
  // The result has the arguments' type, and the place is of another class:
  // said with the input that gave the type.
  AnsiString input;
  for (std::size_t place = 0; place < state.Callee->params.size() && input.empty(); ++place)
    if (state.ArgByParam[place].parameter && (state.Callee->params[place]->GetTypeCode() & kGenericFlag))
      input = state.Callee->params[place]->GetName();
  const TCustomXItem* enumeration = state.FirstGenericEnumeration;
  ReportFault(errors, kResultOutsidePlace, node,
              {state.Callee->name, input,
               enumeration ? EnumerationName(enumeration, GetLibraryNamespace(enumeration))
                           : TIECDataDef::TypeName(state.FirstGenericType),
               TIECDataDef::TypeName(expected.typeCode)});
  return false;
}

bool StCodeGenerator::TypeVariantSuffix(const CallState& state, const ExpectedType& expected, std::string_view& suffix,
                                        std::string_view& convertedTo) {
  const std::uint32_t r = GenericMask(state.Callee->result);
  const std::uint32_t g = state.FirstGenericMask;
  // A place of no elementary type (a user type, a generic one) asks for no variant.
  const std::int32_t e = IsElementaryType(expected.typeCode) ? expected.typeCode : 0;
  const std::int32_t a = state.FirstGenericType;
  suffix = {};
  convertedTo = {};
  if (g == 0) {
    // Only the result is generic: the variant of the place's type.
    if (r != 0 && e != 0) suffix = Names().suffixes[static_cast<std::size_t>(e)];
  } else if (r == 0 || e == 0 || a == e) {
    suffix = state.FirstGenericSuffix;
  } else if (g == r && state.FirstGenericEnumeration) [[unlikely]] {
    // An enumeration's value goes into no number.
    return false;
  } else if (g == r) {
    // A result of the arguments' type is stored as an operator's value of
    // that type is: the assignment judges it (a BYTE's sum into an INT).
    // A real of literals alone is no value the store knows to round.
    const bool known = state.FirstGenericIsVariable || !(a == 10 || a == 11);
    if (!IsElementaryType(a) ||
        ((ClassOfType(a) & ClassOfType(e)) == 0 && !(NumberOrBits(a) && NumberOrBits(e) && known)))
      return false;
    suffix = state.FirstGenericSuffix;
  } else {
    suffix = state.FirstGenericSuffix;
    convertedTo = ElementaryTypeName(e);
  }
  return true;
}

void StCodeGenerator::AppendFbCall(const ast::Call* node, CallState& state, SemanticErrorList& errors,
                                   const ExpectedType& expected, CodeText& out) {
  const CalleeSignature& callee = *state.Callee;
  const ParameterScope scope(*this, state.CalleeItem);
  const ast::AstNode* listPlace = node->arguments ? node->arguments : node;
  auto* list = ast::As<ast::NodeList>(node->arguments);
  const std::size_t given = list ? list->children.size() : 0;
  if (!state.FormalCall && given != callee.inputs.size()) {
    ReportFault(errors, 38400, listPlace,
                {callee.name, std::to_string(callee.inputs.size()), std::to_string(given)});
    return;
  }
  // The instance is named before every member the call sets or reads: its
  // text is written once, at its first use, and kept for the others. One
  // that reported a fault is written again at each use, as each use reports it.
  GenResult instanceText;
  std::string memberBase;  // the instance as the base of a member access
  bool instanceKept = false;
  auto instance = [&]() -> const GenResult& {
    if (instanceKept) return instanceText;
    const std::size_t faults = errors.size();
    instanceText = GenerateNodeC(node->callee, errors, expected);
    memberBase = MemberBase(instanceText);
    instanceKept = errors.size() == faults;
    return instanceText;
  };
  auto base = [&]() -> const std::string& {
    instance();
    return memberBase;
  };
  // A refused call leaves nothing of its lines.
  const std::size_t start = out.size();
  auto refuse = [&](int messageId, const ast::AstNode* at, std::vector<AnsiString> params = {}) {
    out.resize(start);
    ReportFault(errors, messageId, at, std::move(params));
  };

  CodeText value;  // an argument's text, written before the member it goes to
  std::string copiedBack;  // the in-out strings' values, back to the caller's variables
  // The in-outs lent a place that ends with the caller's call (a VAR_TEMP,
  // a lent text's copy): taken back once the call returns, so that the
  // instance, which outlives it, keeps no address of it (gcc refuses the
  // dangling pointer, and a later read through it would read the stack).
  std::string takenBack;
  const auto endsWithTheCall = [this](const ast::AstNode* place) {
    while (place && (place->nodeKind == ast::NodeKind::FieldAccess || place->nodeKind == ast::NodeKind::IndexAccess))
      place = place->nodeKind == ast::NodeKind::FieldAccess ? static_cast<const ast::FieldAccess*>(place)->base
                                                            : static_cast<const ast::IndexAccess*>(place)->base;
    const TVarRecord* root = place && place->nodeKind == ast::NodeKind::Identifier
                                 ? FindVarRecord(static_cast<const ast::Identifier*>(place))
                                 : nullptr;
    return root && root->IsTemp();
  };
  int stringTemps = 0;
  for (std::size_t place = 0; place < callee.params.size(); ++place) {
    TVarRecord* param = callee.params[place];
    if (!param->IsInOut() && !param->IsInput()) continue;
    if (!state.ArgByParam[place].parameter) {
      // The block would read and write through a place it was never given.
      if (param->IsInOut()) return refuse(38279, listPlace, {param->GetName()});
      continue;
    }
    const ast::AstNode* argument = state.ArgByParam[place].valueNode;
    const ast::AstNode* at = argument ? argument : listPlace;
    const std::int32_t code = param->GetTypeCode();
    const AnsiString& member = callee.memberNames[place];
    if ((code & kGenericFlag) && (code & kAnyDerivedMember)) {
      auto* variable = ast::As<ast::Identifier>(argument);
      if (!variable) return refuse(38401, at);
      if (!FindVarRecord(variable)) return refuse(38271, at, {variable->name});
      // (v) and MOVE(v) are v's value, no place to describe.
      if (!PlaceVariable(variable, nullptr)) return refuse(38401, at);
      if (param->IsInput()) return refuse(38402, at);
      // The block may write it: judged as every in-out's place (a constant, another block's output).
      if (!ArgumentFits(param, state.ArgByParam[place], argument, errors)) {
        out.resize(start);
        return;
      }
      const std::string argText = ValueText(GenerateNodeC(argument, errors, expected));
      const std::string& prefix = base();
      for (const std::string_view field : {std::string_view(".p_ref = &("), std::string_view(".p_size = sizeof(")}) {
        out += prefix;
        out += '.';
        out += member;
        out += field;
        out += argText;
        out += ");\n";
      }
      continue;
    }
    if (argument && !ArgumentFits(param, state.ArgByParam[place], argument, errors)) {
      out.resize(start);
      return;
    }
    // An input of a subrange type takes its value through the type's setter.
    if (SubrangePlace subrange; code == kUserTypeCode && !param->IsInOut() && !param->IsArray() &&
                                SubrangeOfType(ParameterType(param), subrange)) [[unlikely]] {
      value.clear();
      AppendSubrangeValue(subrange, argument, false, errors, value);
      AppendSubrangeStore(subrange, base() + "." + member, false, value.str(), out);
      out += ";\n";
      continue;
    }
    // An in-out of a direct type over STRING lends its text as one of STRING.
    const bool inOutString = LentText(param, state.CalleeItem);
    // A direct type's input takes its value as its base type's input would:
    // a copy of the argument's bytes would read past a narrower one, and
    // give a REAL's bits to an INT.
    const std::int32_t directBase = code == kUserTypeCode && !param->IsArray() && !param->IsInOut()
                                        ? ElementaryBaseOfType(ParameterType(param))
                                        : 0;
    const std::int32_t inputCode = directBase != 0 ? directBase : code;
    // An enumerated input is a number, assigned as one.
    const bool copied = !param->IsInOut() && CopiedParameter(param) &&
                        (directBase == 0 || IsStringType(directBase)) &&
                        !(code == kUserTypeCode && !param->IsArray() && IsEnumerated(ParameterType(param)));
    if (inOutString || copied) {
      const std::string target = base() + "." + member;
      // A text goes into its input as into an assignment's target: a call
      // of a string function writes its result there itself.
      const bool text = !inOutString && IsStringType(inputCode) && !param->IsArray();
      const GenResult arg =
          GenerateNodeC(argument, errors, text ? ExpectedType(true, inputCode, SharedText::Borrowed(target)) : expected);
      if (inOutString) {
        // A caller's variable, of whatever length, lends the block a whole
        // STRING that carries the variable's size (the body cuts its writes
        // there) and takes the text back into the place taken once, before
        // the call (its subscripts may change in the call).
        const std::string temp = "__inout_string_" + std::to_string(stringTemps++);
        out += "__ORV_LENT_STRING " + temp + " = {{0}, __ORV_DEST(" + ValueText(arg) + ")};\n";
        out += "__orv_str_copy(" + temp + ".buf, sizeof(" + temp + ".buf), " + temp + ".back);\n";
        out += target + " = &(" + temp + ".buf);\n";
        copiedBack += "__orv_give_back(&(" + temp + "));\n";
        takenBack += target + " = 0;\n";
      } else {
        const bool string = IsStringType(inputCode) && !param->IsArray();
        out += EmitValueCopy(true, string, target, false, arg, inputCode == kWStringTypeCode).text;
        out += ";\n";
      }
      continue;
    }
    value.clear();
    // An input's value is of the input's type: literals alone take it (a
    // MOD of literals is then the library's, which divides by 0 as IEC does).
    const bool typed =
        !param->IsInOut() && IsElementaryType(inputCode) && !IsByReferenceType(inputCode) && !param->IsArray();
    if (typed) AppendAssignedValue(argument, inputCode, errors, ExpectedType(false, inputCode, SharedText()), value);
    else AppendNodeC(argument, errors, expected, value);
    out += base();
    out += '.';
    out += member;
    out += param->IsInOut() ? std::string_view(" = &(") : std::string_view(" = (");
    out += value;
    out += ");\n";
    if (param->IsInOut() && endsWithTheCall(argument)) takenBack += base() + "." + member + " = 0;\n";
  }

  out += callee.blockCName;
  out += "(&(";
  const GenResult& self = instance();
  if (self.isAddress) out += "*(";
  out += self.text;
  if (self.isAddress) out += ')';
  out += "));\n";
  out += copiedBack;
  out += takenBack;

  for (std::size_t place = 0; place < callee.params.size(); ++place) {
    TVarRecord* param = callee.params[place];
    if (!state.ArgByParam[place].parameter || !param->IsOutput()) continue;
    const ast::AstNode* argument = state.ArgByParam[place].valueNode;
    const AnsiString& member = callee.memberNames[place];
    // An output goes to its variable as the assignment of it would go (an
    // in-out's place was judged as the call bound it).
    const bool output = !param->IsInOut();
    // An output of a subrange or of a direct type over a number is a number
    // of its base type, stored as one: a copy of its bytes would give a
    // REAL's bits to an INT, or a place wider than the output bytes past it.
    const std::int32_t numberBase =
        output && !param->IsArray() && param->GetTypeCode() == kUserTypeCode ? ElementaryBaseOfType(ParameterType(param)) : 0;
    const bool number = numberBase != 0 && !IsStringType(numberBase);
    const bool copied = CopiedParameter(param) && !number;
    if (argument && (output || copied) && !OutputFits(param, argument, errors)) {
      out.resize(start);
      return;
    }
    if (copied) {
      const GenResult target = GenerateNodeC(argument, errors, expected);
      if (output && RefusedTarget(argument, argument, errors)) {
        out.resize(start);
        return;
      }
      const std::string source = base() + "." + member;
      // A direct type over a text is copied as the text, cut to its place.
      const std::int32_t textCode = TextBaseOr(param, param->GetTypeCode());
      const bool string = IsStringType(textCode) && !param->IsArray();
      out += EmitValueCopy(true, string, target.text, target.isAddress, GenResult(source, false, param->IsInOut()),
                           textCode == kWStringTypeCode)
                 .text;
      out += ";\n";
      continue;
    }
    value.clear();
    AppendNodeC(argument, errors, expected, value);
    if (output && RefusedTarget(argument, argument, errors)) {
      out.resize(start);
      return;
    }
    // Converted as the assignment converts it (a REAL into an INT rounds).
    TypeDescriptor targetType;
    const std::int32_t from = number ? numberBase : param->GetTypeCode();
    const bool typedTarget = output && AssignedValueType(argument, targetType);
    // A place of a subrange type takes the output through its setter.
    if (SubrangePlace subrange; typedTarget && targetType.isCustom && SubrangeOfType(targetType, subrange)) [[unlikely]] {
      CodeText output;
      AppendSubrangeValue(subrange, from, base() + "." + std::string(member), output);
      AppendSubrangeStore(subrange, value.str(), false, output.str(), out);
      out += ";\n";
      continue;
    }
    const bool converted = typedTarget && targetType.dimensions == 0 &&
                           ConvertedStore(from, targetType.isCustom ? ElementaryBaseOfType(targetType) : targetType.iecType);
    out += value;
    out += param->IsInOut() ? std::string_view(" = *(") : std::string_view(" = (");
    if (converted)
      AppendConversionName(from, targetType.isCustom ? ElementaryBaseOfType(targetType) : targetType.iecType, out);
    out += base();
    out += '.';
    out += member;
    if (converted) out += ')';
    out += ");\n";
  }
  if (stringTemps > 0) {
    out.insert(start, "{\n");
    out += "}\n";
  }
}
