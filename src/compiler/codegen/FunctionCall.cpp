#include "compiler/codegen/StCodeGenerator.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr std::uint32_t kAnyDerivedClass = 0x80;
constexpr std::uint32_t kAnyClass = 0xBF;

std::int32_t FirstSupported(const ITypeSupport* spec, std::initializer_list<std::int32_t> codes) {
  for (std::int32_t code : codes)
    if (!spec || spec->SupportsDataType(code)) return code;
  return 0;
}

// How one parameter reaches the C call.
enum class Passing { Value, Address, Descriptor, Fixed, Nothing };

struct ParamPlan {
  ArgumentBinding* binding = nullptr;
  Passing passing = Passing::Nothing;
  std::string fixedText;
  std::uint32_t temp = 0;
};

}  // namespace

std::int32_t WidestSignedIntType(const ITypeSupport* spec) { return FirstSupported(spec, {5, 4, 3, 2}); }
std::int32_t WidestUnsignedIntType(const ITypeSupport* spec) { return FirstSupported(spec, {9, 8, 7, 6}); }
std::int32_t WidestRealType(const ITypeSupport* spec) { return FirstSupported(spec, {11, 10}); }

std::int32_t GenericLiteralType(const ast::AstNode* node, const ITypeSupport* spec) {
  if (ast::As<ast::Boolean>(node)) return 1;
  if (auto* i = ast::As<ast::Integer>(node)) {
    if (i->typeCode != 0) return i->typeCode;
    return i->isSigned ? WidestSignedIntType(spec) : WidestUnsignedIntType(spec);
  }
  if (ast::As<ast::Real>(node)) return WidestRealType(spec);
  if (ast::As<ast::Duration>(node)) return 12;
  if (auto* d = ast::As<ast::DateTime>(node)) return d->typeCode != 0 ? d->typeCode : 15;
  if (ast::As<ast::String>(node) || ast::As<ast::Char>(node)) return 16;
  return -1;
}

GenResult StCodeGenerator::GenerateFunctionCall(const ast::Call* node, CallState& state, SemanticErrorList& errors,
                                                const ExpectedType& expected) {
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

  std::vector<ParamPlan> plans;
  plans.reserve(state.CalleeParams.size());
  for (TVarRecord* param : state.CalleeParams) {
    ParamPlan plan;
    auto found = state.ArgByParam.find(param->GetUpperName());
    if (found == state.ArgByParam.end()) {
      if (param->IsInOut()) {
        errors.push_back(SemanticErrorAt(38279, listPlace, {param->GetName()}));
        return {};
      }
      if (!param->IsOutput()) {
        plan.fixedText = TVarsMan::CInitText(param);
        if (plan.fixedText.empty()) {
          errors.push_back(SemanticErrorAt(38280, listPlace, {param->GetName()}));
          return {};
        }
        plan.passing = Passing::Fixed;
      }
      plans.push_back(std::move(plan));
      continue;
    }
    ArgumentBinding& binding = found->second;
    plan.binding = &binding;
    const ast::AstNode* value = binding.valueNode;
    const ast::AstNode* at = value ? value : listPlace;
    // The C function of a FUNCTION takes its inputs and in-outs only.
    if (param->IsOutput() && !param->IsInOut()) {
      errors.push_back(SemanticErrorAt(38410, at, {param->GetName()}));
      return {};
    }
    const std::int32_t paramType = param->GetTypeCode();
    const std::uint32_t genericClass =
        (paramType & TIECDataDef::GenericTypeFlag) ? static_cast<std::uint32_t>(paramType & 0xFF) : 0;
    auto* name = ast::As<ast::Identifier>(value);
    if (name) {
      TVarRecord* var = FindVarDefinition(name, errors);
      if (!var) return {};
      binding.argumentType = var;
      binding.argumentVariable = var;
    }
    if (genericClass != 0) {
      std::string suffix;
      std::int32_t code = 0;
      bool fromVariable = false;
      if (name) {
        code = binding.argumentType->GetTypeCode();
        if (code != 0) {
          const AnsiString typeName = TIECDataDef::TypeName(code);
          if (!typeName.empty()) suffix = "_" + typeName;
          fromVariable = true;
        }
      } else {
        code = GenericLiteralType(value, firmwareSpec);
        if (code < 0) {
          errors.push_back(SemanticErrorAt(38289, at, {state.CalleeName}));
          return {};
        }
        if (code == 0) {
          // The target supports no type of the literal's family.
          errors.push_back(SemanticErrorAt(38272, at));
          return {};
        }
        suffix = "_" + TIECDataDef::TypeName(code);
      }
      if (state.FirstGenericMask == 0) {
        state.FirstGenericMask = genericClass;
        state.FirstGenericSuffix = suffix;
        state.FirstGenericType = code;
        state.FirstGenericIsVariable = fromVariable;
      }
    }
    if (genericClass == kAnyDerivedClass) {
      if (!binding.argumentType) {
        errors.push_back(SemanticErrorAt(38401, at));
        return {};
      }
      if (!binding.argumentType->HasUserType()) {
        errors.push_back(SemanticErrorAt(38409, at));
        return {};
      }
      addTemp(plan);
    } else if (genericClass == kAnyClass && binding.argumentType && binding.argumentType->HasUserType()) {
      addTemp(plan);
    } else if (binding.argumentVariable && binding.argumentVariable->IsArray()) {
      addTemp(plan);
    } else {
      plan.passing = (param->IsInOut() || param->IsOutput()) ? Passing::Address : Passing::Value;
    }
    plans.push_back(std::move(plan));
  }

  // Each argument is generated once; a descriptor's set-up reuses the text.
  std::string setup;
  for (ParamPlan& plan : plans) {
    switch (plan.passing) {
      case Passing::Nothing:
        break;
      case Passing::Fixed:
        state.CallArgTexts.push_back(plan.fixedText);
        break;
      case Passing::Value:
      case Passing::Address:
      case Passing::Descriptor: {
        const std::string text = ValueText(GenerateNodeC(plan.binding->valueNode, errors, expected));
        if (plan.passing == Passing::Value) {
          state.CallArgTexts.push_back(text);
        } else if (plan.passing == Passing::Address) {
          state.CallArgTexts.push_back("&(" + text + ")");
        } else {
          const std::string temp = "__generic_parameter_" + std::to_string(plan.temp);
          setup += temp + ".p_ref = &(" + text + ")," + temp + ".p_size = sizeof(" + text + "),";
          state.CallArgTexts.push_back("&(" + temp + ")");
        }
        break;
      }
    }
  }
  if (!state.GenericTemps.empty()) {
    state.GenericSetupText = "(" + setup;
    state.GenericCloseText = ")";
  }

  std::string suffix;
  if (!ChooseTypeSuffix(node, state, expected, errors, suffix)) return {};
  const std::string callee = ValueText(GenerateNodeC(node->callee, errors, expected)) + suffix;
  const bool writesTarget = expected.hasDestination && IsByReferenceType(expected.typeCode);
  std::vector<std::string> texts;
  if (writesTarget) texts.push_back(expected.destinationText);
  texts.insert(texts.end(), state.CallArgTexts.begin(), state.CallArgTexts.end());
  std::string arguments;
  for (std::size_t i = 0; i < texts.size(); ++i) arguments += (i ? ", " : "") + texts[i];
  return GenResult(state.GenericSetupText + callee + "(" + arguments + ")" + state.GenericCloseText, writesTarget,
                   false);
}
