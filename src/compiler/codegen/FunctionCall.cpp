#include "compiler/codegen/StCodeGenerator.h"
#include "vars/DataType.h"
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/ThreadLevel.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <initializer_list>
#include <new>

namespace {

constexpr std::uint32_t kAnyDerivedClass = 0x80;
constexpr std::uint32_t kAnyClass = 0xBF;

// The type an enumeration's value computes in, given to a generic input.
std::int32_t EnumeratedValueType() {
  static const std::int32_t dint = TIECDataDef::TypeCode("DINT");
  return dint;
}

// How one parameter reaches the C call.
enum class Passing { Value, Address, Descriptor, Fixed, Nothing };

struct ParamPlan {
  ArgumentBinding* binding = nullptr;
  Passing passing = Passing::Nothing;
  std::uint32_t fixed = 0;  // a fixed value's place in the call's texts of them
  std::uint32_t temp = 0;
  bool bound = false;  // an argument of the parameters the variant is chosen by
  // A STRING input of a FUNCTION with a body of its own, which takes the
  // string's address as its prototype gives it.
  const char* stringCast = nullptr;
};

// A call's unbound parameters' values and argument text, at its nesting
// level (ThreadLevel): every call allocated both afresh. A call that needs
// neither takes no level.
struct CallScratch {
  std::vector<std::string> fixedTexts;  // the values of the parameters left unbound
  CodeText arguments;
};

class ScratchLevel {
 public:
  // Out of line: few calls take a level.
  [[gnu::noinline, gnu::cold]] ScratchLevel() {
    level_->fixedTexts.clear();
    level_->arguments.clear();
  }
  [[gnu::noinline, gnu::cold]] ~ScratchLevel() {
    // A call with a huge argument text does not leave its buffer to the thread.
    constexpr std::size_t kKeptText = 1 << 16;
    if (level_->arguments.capacity() > kKeptText) level_->arguments = CodeText();
  }
  ScratchLevel(const ScratchLevel&) = delete;
  ScratchLevel& operator=(const ScratchLevel&) = delete;
  CallScratch& operator*() const { return *level_; }

 private:
  ThreadLevel<CallScratch> level_;
};

}  // namespace

const TCustomXItem* StCodeGenerator::EnumerationOfValue(const ast::AstNode* value) {
  // A generic function's result over such values (MOVE(c)) is one too; the
  // check leaves it no type of its own. Calls nest as deep as the text does:
  // they are looked into with a list of their own, not the stack.
  std::vector<const ast::AstNode*> pending{value};
  while (!pending.empty()) {
    const ast::AstNode* n = pending.back();
    pending.pop_back();
    if (const ExpressionType* info = InfoOf(n); info && info->type) {
      if (const TCustomXItem* found = EnumerationOfValue(info)) return found;
      continue;
    }
    auto* call = ast::As<ast::Call>(n);
    auto* list = call ? ast::As<ast::NodeList>(call->arguments) : nullptr;
    if (!list) continue;
    if (const ValueType own = ValueTypeOf(n); own.kind != ValueType::Typed || own.code != kUserTypeCode) continue;
    for (const ast::AstNode* argument : list->children) {
      const auto* formal = ast::As<ast::ParameterAssign>(argument);
      pending.push_back(formal ? formal->value : argument);
    }
  }
  return nullptr;
}

bool StCodeGenerator::CalleeRunsOwnCode(const ast::Call* call) const {
  const ExpressionType* info = InfoOf(call->callee);
  TCustomXItem* item = info && info->type && info->type->IsPou() ? ItemById(info->type->CustomType().itemId) : nullptr;
  if (!item) return true;
  // The kept signature knows the callee's kind: a cast at every call found it again.
  if (memoActive_) return KeptCallee(item).runsOwnCode;
  CalleeSignature kind;
  kind.item = item;
  ReadCalleeKind(kind);
  return kind.runsOwnCode;
}

bool StCodeGenerator::CallsOwnCode(const ast::AstNode* node) const {
  if (!node) return false;
  if (auto* call = ast::As<ast::Call>(node); call && CalleeRunsOwnCode(call)) return true;
  for (const ast::AstNode* child : node->children)
    if (CallsOwnCode(child)) return true;
  return false;
}

GenResult StCodeGenerator::GenerateFunctionCall(const ast::Call* node, CallState& state, SemanticErrorList& errors,
                                                const ExpectedType& expected) {
  CodeText call;
  const bool writesTarget = AppendFunctionCall(node, state, errors, expected, call);
  return GenResult(call.str(), writesTarget, false);
}

bool StCodeGenerator::AppendFunctionCall(const ast::Call* node, CallState& state, SemanticErrorList& errors,
                                         const ExpectedType& expected, CodeText& out) {
  const ParameterScope scope(*this, state.CalleeItem);
  // A generic call of literals with a real among them goes to an integer
  // place as its operator's operation does.
  if (IsWholeNumberType(expected.typeCode) && (state.Callee->result & TIECDataDef::GenericTypeFlag)) {
    if (const std::int32_t real = OpenRealOfLiterals(node, expected.typeCode, errors, out); real != 0) {
      if (real < 0) return false;
      AppendFunctionCall(node, state, errors, ExpectedType(false, real, SharedText()), out);
      out += ')';
      return false;
    }
  }
  const ast::AstNode* listPlace = node->arguments ? node->arguments : node;
  // Temporaries are numbered before any argument is generated, so that a call
  // nested in an argument takes numbers after this call's own.
  auto addTemp = [&](ParamPlan& plan) {
    plan.passing = Passing::Descriptor;
    plan.temp = nextGenericTemp++;
    maxGenericTemps = std::max(maxGenericTemps, nextGenericTemp);
    state.GenericTemps.push_back(plan.binding);
    state.GenericNumbers.push_back(plan.temp);
  };

  std::optional<ScratchLevel> level;
  auto scratch = [&]() -> CallScratch& {
    if (!level) level.emplace();
    return **level;
  };
  // One plan per parameter, each set as its parameter is planned; most
  // callees have a few. Left unset until then: every call cleared all of them.
  constexpr std::size_t kInlinePlans = 8;
  const std::size_t paramCount = state.Callee->params.size();
  union InlinePlans {
    InlinePlans() {}
    ParamPlan at[kInlinePlans];
  } inlinePlans;
  std::vector<ParamPlan> morePlans;
  if (paramCount > kInlinePlans) morePlans.resize(paramCount);
  ParamPlan* const plans = paramCount > kInlinePlans ? morePlans.data() : inlinePlans.at;
  std::vector<GenericArgument>& group = genericGroup_;
  group.clear();
  genericTypes_.clear();
  // An in-out STRING (or of a direct type over one) is lent a whole STRING
  // for the call.
  auto lendsString = [this, &state](const ParamPlan& plan) {
    return plan.passing == Passing::Address && LentText(plan.binding->parameter, state.CalleeItem);
  };
  // A parameter without an argument: its declared value, where it has one.
  // Rare, and kept out of the loop every argument takes.
  auto planUnbound = [&](TVarRecord* param, ParamPlan& plan) __attribute__((noinline, cold)) {
    if (param->IsInOut()) {
      ReportFault(errors, 38279, listPlace, {param->GetName()});
      return false;
    }
    // A whole array has no single value to stand for it.
    if (param->IsInput() && param->IsArray()) {
      ReportFault(errors, 38280, listPlace, {param->GetName()});
      return false;
    }
    if (!param->IsOutput()) {
      std::vector<std::string>& fixed = scratch().fixedTexts;
      plan.fixed = static_cast<std::uint32_t>(fixed.size());
      fixed.push_back(param->HasUserType() ? UnboundUserTypeInputText(state.Callee->item, *param)
                                           : TVarsMan::CInitText(param));
      // A structure's or an array type's declared value has no C constant
      // that the call could pass in its place.
      if (fixed.back().empty() && param->HasUserType() && param->HasInitialValue()) {
        ReportFault(errors, 38607, listPlace, {param->GetName(), Trim(param->GetUserTypeName())});
        return false;
      }
      if (fixed.back().empty()) {
        ReportFault(errors, 38280, listPlace, {param->GetName()});
        return false;
      }
      plan.passing = Passing::Fixed;
    }
    return true;
  };
  // The runtime's own functions (declared only) take C's strings; a FUNCTION
  // compiled here takes them as its prototype says.
  const bool ownFunction = state.Callee->ownPou;
  bool lends = false;
  std::int32_t variantParamType = 0;
  for (std::size_t slot = 0; slot < paramCount; ++slot) {
    TVarRecord* param = state.Callee->params[slot];
    ParamPlan& plan = *new (&plans[slot]) ParamPlan();
    ArgumentBinding& binding = state.ArgByParam[slot];
    if (!binding.parameter) {
      if (!planUnbound(param, plan)) return false;
      // A text's declared value goes as a bound one does, of a direct type over a text too.
      const std::int32_t textCode = TextBaseOr(param, param->GetTypeCode());
      if (plan.passing == Passing::Fixed && ownFunction && !param->IsArray() &&
          (textCode == kStringTypeCode || textCode == kWStringTypeCode))
        plan.stringCast = textCode == kWStringTypeCode ? "(__IEC_WSTRING_t*)(" : "(__IEC_STRING_t*)(";
      continue;
    }
    plan.binding = &binding;
    const ast::AstNode* value = binding.valueNode;
    const ast::AstNode* at = value ? value : listPlace;
    // The C function of a FUNCTION takes its inputs and in-outs only.
    if (param->IsOutput() && !param->IsInOut()) {
      ReportFault(errors, 38410, at, {param->GetName()});
      return false;
    }
    // A direct type over a text goes as that text does.
    const std::int32_t paramType = TextBaseOr(param, param->GetTypeCode());
    const std::uint32_t genericClass =
        (paramType & TIECDataDef::GenericTypeFlag) ? static_cast<std::uint32_t>(paramType & 0xFF) : 0;
    auto* name = ast::As<ast::Identifier>(value);
    // An enumerated value is no variable (nor a place).
    if (const ExpressionType* info = name ? InfoOf(value) : nullptr;
        info && info->type && info->type->isCustom && info->type->customType.kind == ENUM && !FindVarRecord(name))
      name = nullptr;
    // A value of an enumeration (or of a type over one) is a scalar to a
    // generic input: C holds its items as integers, all within a DINT, so
    // the DINT variant computes on them what the operators do.
    const TCustomXItem* enumeration = genericClass != 0 && value ? EnumerationOfValue(value) : nullptr;
    const bool enumerated = enumeration != nullptr;
    if (name) {
      TVarRecord* var = binding.argumentVariable ? binding.argumentVariable : FindVarDefinition(name, errors);
      if (!var) return false;
      binding.argumentType = var;
      binding.argumentVariable = var;
    }
    if ((genericClass == 0 || param->IsInOut()) && !ArgumentFits(param, binding, value, errors)) return false;
    if (genericClass != 0) {
      if (state.FirstGenericMask == 0) {
        state.FirstGenericMask = genericClass;
        variantParamType = paramType;
      }
      if (paramType == variantParamType) {
        plan.bound = true;
        group.push_back({at,
                         enumerated ? ValueType{ValueType::Typed, EnumeratedValueType()}
                         : name     ? VariableValueType(binding.argumentVariable)
                                    : ValueTypeOf(value),
                         param, enumeration});
        genericTypes_.push_back(group.back().type);
      }
    }
    // A descriptor holds the argument's address: only a place has one.
    const bool place = name || ast::As<ast::FieldAccess>(value) || ast::As<ast::IndexAccess>(value);
    bool userType = false;
    bool array = false;
    if (enumerated) {
      userType = false;
    } else if (binding.argumentVariable) {
      // A direct type's value goes as its base type's does.
      const TVarRecord* var = binding.argumentVariable;
      userType = var->HasUserType() &&
                 (var->IsArray() || !ElementaryBaseOfType(TypeDescriptor::Custom(
                                        {static_cast<std::uint32_t>(LookupTypeSymbol(var->GetUserTypeName())), OTHER}, 0)));
      array = binding.argumentVariable->IsArray();
    } else if (const ExpressionType* info = place ? InfoOf(value) : nullptr; info && info->type) {
      userType = info->type->isCustom && !ElementaryBaseOfType(*info->type);
      array = info->type->dimensions > 0;
    } else if (!place && (genericClass == kAnyDerivedClass || genericClass == kAnyClass)) {
      const ValueType type = ValueTypeOf(value);
      userType = type.kind == ValueType::Typed && type.code == kUserTypeCode;
    }
    if (genericClass == kAnyDerivedClass) {
      if (!place) {
        ReportFault(errors, 38401, at);
        return false;
      }
      if (!userType) {
        ReportFault(errors, 38409, at);
        return false;
      }
      addTemp(plan);
    } else if (genericClass == kAnyClass && userType) {
      if (!place) {
        ReportFault(errors, 38401, at);
        return false;
      }
      addTemp(plan);
    } else if (array && place && genericClass != 0) {
      addTemp(plan);
    } else if (place && genericClass == 0 && !param->IsInOut() && (array || PassedWhole(value, binding.argumentVariable))) {
      // An array, a structure: the callee takes the whole value's address.
      plan.passing = Passing::Address;
    } else {
      plan.passing = (param->IsInOut() || param->IsOutput()) ? Passing::Address : Passing::Value;
      if (plan.passing == Passing::Value && ownFunction && genericClass == 0 && !param->IsArray() &&
          (paramType == kStringTypeCode || paramType == 21))
        plan.stringCast = paramType == 21 ? "(__IEC_WSTRING_t*)(" : "(__IEC_STRING_t*)(";
      lends = lends || lendsString(plan);
    }
  }
  if (!group.empty() && !BindGenericVariant(group, genericTypes_, expected, state, errors)) return false;

  // An argument expects the type of its parameter, or the variant's type
  // for the parameters the variant binds. A STRING result of a nested call
  // never goes through this call's destination: a second nested result or
  // the destination read as an input would meet it there half written, so
  // each gets a temporary of the calling expression.
  auto argumentExpectation = [&](const ParamPlan& plan) {
    std::int32_t code = plan.bound ? state.FirstGenericType : plan.binding->parameter->GetTypeCode();
    if (!plan.bound && plan.binding->parameter->IsArray()) code = 0;
    // A direct type's input takes its value as its base type's does (a REAL
    // rounded into a type over INT, not cut by C).
    if (const TVarRecord* param = plan.binding->parameter; !plan.bound && code == kUserTypeCode && !param->IsInOut())
      if (const std::int32_t base = ElementaryBaseOfType(ParameterType(param)); base != 0) code = base;
    // A call or an operation of a type of its own keeps it, as an operand
    // does (an INT's MIN given to a MAX of LREALs): C converts its value.
    if (const ast::AstNode* value = plan.binding->valueNode;
        plan.bound && IsElementaryType(code) && !IsWholeNumberType(code) && value &&
        (value->nodeKind == ast::NodeKind::Call || value->nodeKind == ast::NodeKind::Operation)) [[unlikely]] {
      if (const std::int32_t own = OwnTypeCode(value); IsElementaryType(own) && own != code) code = own;
    }
    // A text literal still takes its parameter's type (a WSTRING's units),
    // as it does going to a block's input.
    const bool literal = ast::As<ast::String>(plan.binding->valueNode) != nullptr;
    if (!IsElementaryType(code) || (IsByReferenceType(code) && !(literal && IsStringType(code)))) code = 0;
    return ExpectedType(false, code, SharedText());
  };
  // A value goes to its input as it would be assigned to it.
  auto appendValue = [&](const ParamPlan& plan, CodeText& into) {
    const ExpectedType expectation = argumentExpectation(plan);
    if (plan.bound) return AppendNodeC(plan.binding->valueNode, errors, expectation, into);
    // An input of a subrange type takes the value its setter keeps: C would
    // cut a wider one to the input's base type before the function's own
    // setter saw it.
    const TVarRecord* param = plan.binding->parameter;
    if (SubrangePlace subrange; param->GetTypeCode() == kUserTypeCode && !param->IsArray() && !param->IsInOut() &&
                                SubrangeOfType(ParameterType(param), subrange)) [[unlikely]] {
      into += subrange.setter + "(&(" + subrange.cType + "){0}, ";
      AppendSubrangeValue(subrange, plan.binding->valueNode, false, errors, into);
      into += ')';
      return;
    }
    AppendAssignedValue(plan.binding->valueNode, expectation.typeCode, errors, expectation, into);
  };
  // C leaves the order of a call's arguments open: where one of them may
  // change what another reads, they are evaluated left to right ahead of
  // the call, as operands are.
  bool ordered = false;
  {
    // A literal reads nothing; only a value passed as such is bound to an
    // argument to read.
    const auto reads = [&](const ParamPlan& plan) {
      if (plan.passing != Passing::Value) return false;
      const ast::AstNode* value = plan.binding->valueNode;
      return !(value->children.empty() && !ast::As<ast::Identifier>(value));
    };
    const std::span<const ParamPlan> all(plans, paramCount);
    // Only two values that read something can be put out of order: the
    // calls in them are looked for only then, not below every argument of
    // every call at each level of a nesting.
    if (std::count_if(all.begin(), all.end(), reads) >= 2)
      ordered = std::any_of(all.begin(), all.end(),
                            [&](const ParamPlan& plan) { return reads(plan) && CallsOwnCode(plan.binding->valueNode); });
  }
  // A string result of a FUNCTION with a body of its own goes into a place
  // the call lends, whose address the function answers: the call reads as
  // the string. The runtime's functions write their place themselves.
  const std::int32_t result = state.Callee->result;
  const bool lendsResult = ownFunction && (result == kStringTypeCode || result == 21);
  // The place is the calling function's, one per call of a statement: it
  // outlives the statement expression that gives lent in-outs back, and
  // the statements share the places where expressions' temporaries would
  // each hold the stack to the function's end.
  std::string resultPlace;
  if (lendsResult) {
    const std::uint32_t place = nextStringResult++;
    std::uint32_t& most = result == 21 ? maxWStringResults : maxStringResults;
    most = std::max(most, nextStringResult);
    resultPlace = (result == 21 ? "&(__wstring_result_" : "&(__string_result_") + std::to_string(place) + ")";
  }
  const bool writesTarget = !lendsResult && expected.hasDestination && IsByReferenceType(expected.typeCode);
  // An extensible function of the run-time library takes its repeated
  // inputs as one array after their count: `packFrom` is the first of them.
  const std::size_t packFrom = state.Callee->extensible ? state.Callee->repeatedFrom : paramCount;
  auto openPack = [&](CodeText& into) __attribute__((noinline, cold)) {
    into += std::to_string(paramCount - packFrom);
    const std::int32_t code =
        plans[packFrom].bound ? state.FirstGenericType : state.Callee->params[packFrom]->GetTypeCode();
    // In parentheses: the text functions are macros, and the array's commas
    // would part their arguments.
    into += ", ((const ";
    if (code == kStringTypeCode) into += "char* const";
    else if (code == kWStringTypeCode) into += "uint16_t* const";
    else into += TIECDataDef::TypeNameView(code);
    into += "[]){";
  };
  // MUX with K outside its inputs gives the start value of its inputs' type,
  // as every variable of that type starts (an enumeration's first item, a
  // direct type's own value), passed after the last input: a number 0 would
  // be no item of an enumeration whose items stand for other numbers.
  auto closePack = [&](CodeText& into) {
    if (state.Callee->name == "MUX" && packFrom < paramCount) [[unlikely]] {
      [&]() __attribute__((noinline, cold)) {
        into += ", ";
        // The inputs' type is the one an input names, whichever input it is
        // (MUX(k, 5, n) is of n's type as MUX(k, n, 5) is); a direct type
        // beside its base is the narrower, with a start value of its own. A
        // type over a narrower number than the inputs meet in is not theirs.
        const TDataType* named = nullptr;
        for (std::size_t slot = packFrom; slot < paramCount; ++slot) {
          const ast::AstNode* value = plans[slot].binding ? plans[slot].binding->valueNode : nullptr;
          const ExpressionType* info = value ? InfoOf(value) : nullptr;
          TCustomXItem* item = info && info->type && info->type->isCustom && info->type->dimensions == 0
                                   ? ItemById(info->type->customType.itemId)
                                   : nullptr;
          const auto* type = dynamic_cast<const TDataType*>(item);
          if (!type || type->Def.dt_derivation > 2) continue;
          if (const std::int32_t base = ElementaryBaseOf(type); base != 0 && base != state.FirstGenericType) continue;
          if (!named || (named->Def.dt_derivation != 0 && type->Def.dt_derivation == 0)) named = type;
          if (named->Def.dt_derivation == 0) break;
        }
        if (named) {
          into += "__INIT_";
          into += DataTypeToken(named->GetCName());
        } else if (state.FirstGenericType == kStringTypeCode) {
          into += "\"\"";
        } else if (state.FirstGenericType == kWStringTypeCode) {
          into += "((const uint16_t[]){0})";
        } else {
          into += "__INIT_";
          into += TIECDataDef::TypeNameView(state.FirstGenericType);
        }
      }();
    }
    into += "})";
  };
  std::string_view suffix, convertedTo;
  // The callee's name: in a function's own body its name is its result, but
  // a call of it is a call.
  auto appendCallee = [&] {
    auto* self = ast::As<ast::Identifier>(node->callee);
    const ExpressionType* named = InfoOf(node->callee);
    if (self && resultVar_ && FindVarRecord(self) == resultVar_.get()) {
      out += self->name;
    } else if (named && named->type && named->type->IsPou() &&
               ItemById(named->type->CustomType().itemId) != state.CalleeItem) [[unlikely]] {
      // Bound to the function IEC names for the arguments' types (TypedAlternative).
      out += PouCName(state.Callee->name, GetLibraryNamespace(state.CalleeItem));
    } else {
      AppendNodeC(node->callee, errors, expected, out);
    }
  };
  // The variant's suffix after the callee's name.
  auto appendSuffix = [&] {
    out += suffix;
    if (state.Callee->name == "EXPT" && state.Callee->params.size() == 2 && state.ArgByParam[1].valueNode)
      out += WholeExponentVariant(state.FirstGenericType, state.ArgByParam[1].valueNode);
    if (convertedTo.empty()) return;
    [&]() __attribute__((noinline, cold)) {
      out += "_TO_";
      out += convertedTo;
    }();
  };

  // The callee's name and variant come before the arguments, and a
  // descriptor's set-up or a lent string before those: a call without
  // either writes its name first and its arguments straight after it. Its
  // name is written first only where that reports nothing, nor would its
  // variant: their faults come after the arguments', as they always came.
  if (state.GenericTemps.empty() && !lends && !ordered) {
    const std::size_t start = out.size();
    const std::size_t faults = errors.size();
    const bool depthWasReported = depthReported;
    bool direct = false;
    if (TypeVariantSuffix(state, expected, suffix, convertedTo)) {
      appendCallee();
      direct = errors.size() == faults;
      if (!direct) {
        errors.erase(errors.begin() + static_cast<std::ptrdiff_t>(faults), errors.end());
        depthReported = depthWasReported;
      }
    }
    if (direct) {
      if (lendsResult) out.insert(start, "(*(");
      appendSuffix();
      out += '(';
      // The arguments straight after the name, the destination first where
      // the callee writes its result there. Neither a descriptor nor a lent
      // string is among them.
      const std::size_t argumentsAt = out.size();
      if (writesTarget) [&]() __attribute__((noinline, cold)) { out += expected.destinationText.str(); }();
      if (lendsResult) out += resultPlace;
      for (std::size_t slot = 0; slot < paramCount; ++slot) {
        const ParamPlan& plan = plans[slot];
        if (plan.passing == Passing::Nothing) continue;
        if (slot <= packFrom && out.size() != argumentsAt) out += ", ";
        if (slot == packFrom) openPack(out);
        else if (slot > packFrom) out += ", ";
        if (plan.passing == Passing::Fixed) {
          [&]() __attribute__((noinline, cold)) {
            if (plan.stringCast) out += plan.stringCast;
            out += scratch().fixedTexts[plan.fixed];
            if (plan.stringCast) out += ')';
          }();
        } else if (plan.passing == Passing::Value) {
          if (plan.stringCast) out += plan.stringCast;
          appendValue(plan, out);
          if (plan.stringCast) out += ')';
        } else {
          out += "&(";
          AppendNodeC(plan.binding->valueNode, errors, argumentExpectation(plan), out);
          out += ')';
        }
      }
      if (packFrom < paramCount) closePack(out);
      out += ')';
      if (lendsResult) out += "))";
      return writesTarget;
    }
    out.resize(start);
  }

  // The rest: the arguments are generated into a text of their own first,
  // each once (a descriptor's set-up reuses its text). Rare, and kept out of
  // the frame of the calls above.
  auto staged = [&]() __attribute__((noinline, cold)) {
    CodeText& arguments = scratch().arguments;
    const std::size_t argumentsAt = arguments.size();
    if (writesTarget) arguments += expected.destinationText.str();
    const bool lentResult = lendsResult && lends;
    if (lendsResult) arguments += resultPlace;
    std::size_t slot = 0;  // the plan's place, for the repeated inputs' array
    auto nextArgument = [&]() -> CodeText& {
      if (slot > packFrom) {
        arguments += ", ";
        return arguments;
      }
      if (arguments.size() != argumentsAt) arguments += ", ";
      if (slot == packFrom) openPack(arguments);
      return arguments;
    };
    std::string setup;
    // The arguments evaluated ahead of the call, by where the body writes
    // them: a formal call's order is the text's, not the parameters'.
    std::vector<std::pair<std::uint32_t, std::string>> ahead;
    std::string lent;  // in-out STRINGs lent a whole STRING for the call
    int lentStrings = 0;
    CodeText text;
    for (; slot < paramCount; ++slot) {
      ParamPlan& plan = plans[slot];
      switch (plan.passing) {
        case Passing::Nothing:
          break;
        case Passing::Fixed: {
          CodeText& into = nextArgument();
          if (plan.stringCast) into += plan.stringCast;
          into += scratch().fixedTexts[plan.fixed];
          if (plan.stringCast) into += ')';
          break;
        }
        case Passing::Value: {
          CodeText& into = nextArgument();
          if (plan.stringCast) into += plan.stringCast;
          if (ordered) {
            // Taken as the value's own C type: a text as the address it gives.
            const std::string temp = "__arg_" + std::to_string(nextOrderedArgument_++);
            CodeText value;
            appendValue(plan, value);
            ahead.emplace_back(plan.binding->valueNode->location.begin.offset,
                               "__auto_type " + temp + " = " + value.str() + "; ");
            into += temp;
          } else {
            appendValue(plan, into);
          }
          if (plan.stringCast) into += ')';
          break;
        }
        case Passing::Address:
          if (!lendsString(plan)) {
            CodeText& into = nextArgument();
            into += "&(";
            AppendNodeC(plan.binding->valueNode, errors, argumentExpectation(plan), into);
            into += ')';
            break;
          }
          [[fallthrough]];
        case Passing::Descriptor: {
          text.clear();
          AppendNodeC(plan.binding->valueNode, errors, argumentExpectation(plan), text);
          if (plan.passing == Passing::Address) {
            const std::string temp = "__lent_string_" + std::to_string(lentStrings++);
            lent += "__ORV_LEND_STRING(" + temp + ", " + text.str() + "); ";
            nextArgument() += "&(" + temp + ".buf)";
          } else {
            const std::string temp = "__generic_parameter_" + std::to_string(plan.temp);
            setup += temp + ".p_ref = &(" + text.str() + ")," + temp + ".p_size = sizeof(" + text.str() + "),";
            nextArgument() += "&(" + temp + ")";
          }
          break;
        }
      }
    }
    if (packFrom < paramCount) closePack(arguments);
    if (!state.GenericTemps.empty()) {
      state.GenericSetupText = "(" + setup;
      state.GenericCloseText = ")";
    }

    if (!ChooseTypeSuffix(node, state, expected, errors, suffix, convertedTo)) return false;
    // A statement expression: the lent strings go back once the call's value is taken.
    // The statement expression answers the result's address, read as the
    // string outside it.
    if (lentResult && !lent.empty()) out += "(*";
    if (!lent.empty()) {
      out += "({ ";
      out += lent;
    }
    out += state.GenericSetupText;
    if (lendsResult && lent.empty()) out += "(*(";
    // The call's value is the statement expression's, a text's address
    // inside the dereference.
    if (!ahead.empty()) {
      std::stable_sort(ahead.begin(), ahead.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out += "({ ";
      for (const auto& [at, declaration] : ahead) out += declaration;
    }
    appendCallee();
    appendSuffix();
    out += '(';
    out += arguments;
    out += ')';
    if (!ahead.empty()) out += "; })";
    if (lendsResult && lent.empty()) out += "))";
    out += state.GenericCloseText;
    if (!lent.empty()) out += "; })";
    if (lentResult && !lent.empty()) out += ")";
    return writesTarget;
  };
  return staged();
}
