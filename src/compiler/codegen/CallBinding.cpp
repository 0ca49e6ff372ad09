#include "compiler/codegen/StCodeGenerator.h"

#include "compiler/codegen/CNames.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "items/CustomXItem.h"
#include "vars/VarRecord.h"

#include <string>
#include <vector>

namespace {

constexpr std::int32_t kGenericFlag = 0x100;
constexpr std::int32_t kAnyDerivedMember = 0x80;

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

}  // namespace

bool StCodeGenerator::ChooseTypeSuffix(const ast::Call* node, const CallState& state, const ExpectedType& expected,
                                       SemanticErrorList& errors, std::string& suffix) {
  const std::uint32_t r = GenericMask(FunctionReturnType(state.CalleeItem));
  const std::uint32_t g = state.FirstGenericMask;
  const std::int32_t e = expected.typeCode;
  const std::string t = TIECDataDef::TypeName(e);
  const std::string& s = state.FirstGenericSuffix;
  if (g == 0 && r == 0)
    suffix.clear();
  else if (r == 0 || e == 0)
    suffix = s;
  else if (g == 0)
    suffix = "_" + t;
  else if (!state.FirstGenericIsVariable && g == r)
    suffix = "_" + t;
  else if (!state.FirstGenericIsVariable)
    suffix = s + "_TO_" + t;
  else if (state.FirstGenericType == e)
    suffix = s;
  else if (g == r) {
    // The function's own declaration ties the argument's type to the result's.
    errors.push_back(SemanticErrorAt(38288, node));
    return false;
  } else
    suffix = s + "_TO_" + t;
  return true;
}

GenResult StCodeGenerator::GenerateFbCall(const ast::Call* node, CallState& state, SemanticErrorList& errors,
                                          const ExpectedType& expected) {
  const ast::AstNode* listPlace = node->arguments ? node->arguments : node;
  auto* list = ast::As<ast::NodeList>(node->arguments);
  const std::size_t given = list ? list->children.size() : 0;
  if (!state.FormalCall && given != state.CalleeInputs.size()) {
    errors.push_back(SemanticErrorAt(38400, listPlace,
                                  {state.CalleeName, std::to_string(state.CalleeInputs.size()), std::to_string(given)}));
    return {};
  }
  auto instance = [&]() { return GenerateNodeC(node->callee, errors, expected); };

  std::string lines;
  for (TVarRecord* param : state.CalleeParams) {
    auto found = state.ArgByParam.find(param->GetUpperName());
    if (found == state.ArgByParam.end()) continue;
    const ast::AstNode* value = found->second.valueNode;
    const ast::AstNode* at = value ? value : listPlace;
    if (!param->IsInOut() && !param->IsInput()) continue;
    const std::int32_t code = param->GetTypeCode();
    const AnsiString member = MemberCName(param->GetName());
    if ((code & kGenericFlag) && (code & kAnyDerivedMember)) {
      auto* variable = ast::As<ast::Identifier>(value);
      if (!variable) {
        errors.push_back(SemanticErrorAt(38401, at));
        return {};
      }
      if (!FindVarRecord(variable)) {
        errors.push_back(SemanticErrorAt(38271, at, {variable->name}));
        return {};
      }
      if (param->IsInput()) {
        errors.push_back(SemanticErrorAt(38402, at));
        return {};
      }
      const std::string argText = ValueText(GenerateNodeC(value, errors, expected));
      const std::string prefix = MemberBase(instance()) + "." + member + ".";
      lines += prefix + "p_ref = &(" + argText + ");\n";
      lines += prefix + "p_size = sizeof(" + argText + ");\n";
      continue;
    }
    const GenResult arg = GenerateNodeC(value, errors, expected);
    const std::string target = MemberBase(instance()) + "." + member;
    if (param->IsInOut()) {
      lines += target + " = &(" + ValueText(arg) + ");\n";
    } else if (CopiedParameter(param)) {
      const bool string = IsStringType(code) && !param->IsArray();
      lines += EmitValueCopy(true, string, target, false, arg).text + ";\n";
    } else {
      lines += target + " = (" + ValueText(arg) + ");\n";
    }
  }

  const AnsiString cName = PouCName(state.CalleeName, GetLibraryNamespace(state.CalleeItem));
  lines += cName + "(&(" + ValueText(instance()) + "));\n";

  for (TVarRecord* param : state.CalleeParams) {
    auto found = state.ArgByParam.find(param->GetUpperName());
    if (found == state.ArgByParam.end() || !param->IsOutput()) continue;
    const GenResult target = GenerateNodeC(found->second.valueNode, errors, expected);
    const std::string source = MemberBase(instance()) + "." + MemberCName(param->GetName());
    if (CopiedParameter(param)) {
      const bool string = IsStringType(param->GetTypeCode()) && !param->IsArray();
      lines += EmitValueCopy(true, string, target.text, target.isAddress, GenResult(source, false, param->IsInOut())).text +
               ";\n";
    } else {
      lines += ValueText(target) + " = " + (param->IsInOut() ? "*" : "") + "(" + source + ");\n";
    }
  }
  return GenResult(std::move(lines), false, false);
}
