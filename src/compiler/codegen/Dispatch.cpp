#include "compiler/codegen/StCodeGenerator.h"

#include "compiler/st/ast/AstNode.h"
#include "vars/VarRecord.h"

namespace {

SemanticError ErrorAt(int id, const ast::AstNode* node, std::vector<AnsiString> params = {}) {
  SemanticError e;
  e.messageId = id;
  e.line = node ? static_cast<int>(node->location.begin.line) : 1;
  e.column = node ? static_cast<int>(node->location.begin.column) : 1;
  e.params = std::move(params);
  return e;
}

// Restores the nesting count however the emitter leaves.
class DepthGuard {
 public:
  explicit DepthGuard(unsigned& d) : depth_(d) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  unsigned& depth_;
};

}  // namespace

AnsiString AsciiUpper(AnsiString text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

const ExpressionType* StCodeGenerator::InfoOf(const ast::AstNode* node) const {
  if (!expressionInfo) return nullptr;
  auto it = expressionInfo->find(node);
  return it == expressionInfo->end() ? nullptr : &it->second;
}

GenResult StCodeGenerator::GenerateNodeC(const ast::AstNode* node, SemanticErrorList& errors, ExpectedType expected) {
  DepthGuard guard(depth);
  if (depth >= kMaxDepth) {
    // Trees as deep as the input allows would otherwise exhaust the stack.
    if (!depthReported) {
      depthReported = true;
      errors.push_back(ErrorAt(38411, node, {std::to_string(kMaxDepth)}));
    }
    return {};
  }
  return Dispatch(node, errors, expected);
}

GenResult StCodeGenerator::Dispatch(const ast::AstNode* node, SemanticErrorList& errors, const ExpectedType& expected) {
  if (node) {
    if (auto* n = dynamic_cast<const ast::Attribution*>(node)) return GenerateAssignment(n, errors, expected);
    if (auto* n = dynamic_cast<const ast::Call*>(node)) return GenerateCall(n, errors, expected);
    if (auto* n = dynamic_cast<const ast::Error*>(node)) return GenerateError(n, errors, expected);
    if (auto* n = dynamic_cast<const ast::Identifier*>(node)) return GenerateIdentifier(n, errors, expected);
    if (auto* n = dynamic_cast<const ast::NodeList*>(node)) return GenerateNodeList(n, errors, expected);
    if (auto* n = dynamic_cast<const ast::Operation*>(node)) return GenerateOperation(n, errors, expected);
    if (auto* n = dynamic_cast<const ast::Boolean*>(node)) return GenerateBoolean(n, errors, expected);
    if (auto* n = dynamic_cast<const ast::Integer*>(node)) return GenerateInteger(n, errors, expected);
    const bool known = dynamic_cast<const ast::Comment*>(node) || dynamic_cast<const ast::Conditional*>(node) ||
                       dynamic_cast<const ast::FieldAccess*>(node) || dynamic_cast<const ast::IndexAccess*>(node) ||
                       dynamic_cast<const ast::Loop*>(node) || dynamic_cast<const ast::LoopControl*>(node) ||
                       dynamic_cast<const ast::WordStatement*>(node) || dynamic_cast<const ast::Switch*>(node) ||
                       dynamic_cast<const ast::Case*>(node) || dynamic_cast<const ast::Real*>(node) ||
                       dynamic_cast<const ast::Char*>(node) || dynamic_cast<const ast::String*>(node) ||
                       dynamic_cast<const ast::Duration*>(node) || dynamic_cast<const ast::DateTime*>(node);
    // Node kinds whose emitters are still to come are reported where they stand.
    if (known) {
      errors.push_back(ErrorAt(38272, node));
      return {};
    }
  }
  errors.push_back(ErrorAt(38272, nullptr));
  return {};
}

GenResult StCodeGenerator::GenerateError(const ast::Error* node, SemanticErrorList& errors, ExpectedType) {
  errors.push_back(ErrorAt(node->code, node, node->params));
  return {};
}

void StCodeGenerator::TranslateNodeList(const std::vector<ast::AstNode*>& nodes, std::size_t first, std::size_t last,
                                        SemanticErrorList& errors, const ExpectedType& expected,
                                        std::vector<std::string>& out) {
  for (std::size_t i = first; i < last && i < nodes.size(); ++i)
    out.push_back(ValueText(GenerateNodeC(nodes[i], errors, expected)));
}

GenResult StCodeGenerator::GenerateNodeList(const ast::NodeList* node, SemanticErrorList& errors,
                                            ExpectedType expected) {
  const bool parameters = dynamic_cast<const ast::ParameterList*>(node) != nullptr;
  if (node->children.empty()) return {};
  std::string text;
  for (std::size_t i = 0; i < node->children.size(); ++i) {
    // Temporaries are numbered per statement: two statements never run at once.
    if (!parameters) nextGenericTemp = 0;
    std::vector<std::string> one;
    TranslateNodeList(node->children, i, i + 1, errors, expected, one);
    if (i > 0) text += parameters ? ", " : ";\n";
    text += one.front();
  }
  if (!parameters) text += ";";
  return GenResult(std::move(text), false, false);
}

GenResult StCodeGenerator::GenerateOperation(const ast::Operation* node, SemanticErrorList& errors,
                                             ExpectedType expected) {
  const std::string left = ValueText(GenerateNodeC(node->left, errors, expected));
  std::string text;
  if (!node->right) {
    text = COperator(node->operatorText) + left;
  } else {
    const std::string right = ValueText(GenerateNodeC(node->right, errors, expected));
    if (node->operatorText == "**")
      text = "pow(" + left + ", " + right + ")";
    else if (AsciiUpper(node->operatorText) == "XOR")
      text = "(" + left + " ? !(" + right + ") : " + right + ")";
    else
      text = left + COperator(node->operatorText) + right;
  }
  return GenResult("(" + text + ")", false, false);
}

GenResult StCodeGenerator::GenerateInteger(const ast::Integer* node, SemanticErrorList&, ExpectedType) {
  return GenResult(std::to_string(node->SignedValue()), false, false);
}

GenResult StCodeGenerator::GenerateBoolean(const ast::Boolean* node, SemanticErrorList&, ExpectedType) {
  return GenResult(node->value ? "TRUE" : "FALSE", false, false);
}

GenResult StCodeGenerator::GenerateIdentifier(const ast::Identifier* node, SemanticErrorList&, ExpectedType) {
  const TVarRecord* var = FindVarRecord(node);
  if (!var) {
    const ExpressionType* info = InfoOf(node);
    return GenResult(node->name, false, info && info->isInOut);
  }
  std::string text = node->name;
  if (!isFunction && !var->IsTemp()) text = "__data->" + text;
  return GenResult(std::move(text), false, var->IsInOut());
}
