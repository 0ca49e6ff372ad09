#include "compiler/codegen/StCodeGenerator.h"

#include "compiler/st/ast/AstNode.h"
#include "vars/VarRecord.h"

#include <pthread.h>

#include <cstdint>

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

// The helpers below keep their temporaries out of the frames that stay on the
// stack while a deep tree is walked.
[[gnu::noinline]] void ReportAt(SemanticErrorList& errors, int id, const ast::AstNode* node,
                                std::vector<AnsiString> params = {}) {
  errors.push_back(ErrorAt(id, node, std::move(params)));
}

[[gnu::noinline]] std::string JoinOperation(const std::string& op, const std::string& left, const std::string* right) {
  if (!right) return "(" + COperator(op) + left + ")";
  if (op == "**") return "(pow(" + left + ", " + *right + "))";
  if (AsciiUpper(op) == "XOR") return "((" + left + " ? !(" + *right + ") : " + *right + "))";
  return "(" + left + COperator(op) + *right + ")";
}

// What the walk leaves free of the thread's stack: room for the emitters of
// the deepest level and for whatever reports a failure. Sanitizer builds use
// far larger frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kStackReserve = 1024 * 1024;
#else
constexpr std::uintptr_t kStackReserve = 256 * 1024;
#endif

// The lowest frame address the walk may reach on this thread, 0 when the
// thread's stack cannot be told.
std::uintptr_t StackFloor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || size <= kStackReserve) return 0;
  return reinterpret_cast<std::uintptr_t>(low) + kStackReserve;
}

bool IsPendingKind(const ast::AstNode* node) {
  return dynamic_cast<const ast::Comment*>(node) || dynamic_cast<const ast::Conditional*>(node) ||
         dynamic_cast<const ast::FieldAccess*>(node) || dynamic_cast<const ast::IndexAccess*>(node) ||
         dynamic_cast<const ast::Loop*>(node) || dynamic_cast<const ast::LoopControl*>(node) ||
         dynamic_cast<const ast::WordStatement*>(node) || dynamic_cast<const ast::Switch*>(node) ||
         dynamic_cast<const ast::Case*>(node) || dynamic_cast<const ast::Real*>(node) ||
         dynamic_cast<const ast::Char*>(node) || dynamic_cast<const ast::String*>(node) ||
         dynamic_cast<const ast::Duration*>(node) || dynamic_cast<const ast::DateTime*>(node);
}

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
  // One frame per level and the expected type moved on, not copied again:
  // the depth limit must hold on the stack of sanitizer builds too.
  DepthGuard guard(depth);
  if (depth == 1) {
    // Reading the bounds may scan the process's maps: once per thread.
    static thread_local const std::uintptr_t floor = StackFloor();
    stackFloor = floor;
  }
  // The level count bounds ordinary builds; the stack check holds where
  // frames are larger than the count assumes (sanitizers, nested calls).
  if (depth >= kMaxDepth ||
      (stackFloor != 0 && reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor)) {
    // Trees as deep as the input allows would otherwise exhaust the stack.
    if (!depthReported) {
      depthReported = true;
      ReportAt(errors, 38411, node, {std::to_string(kMaxDepth)});
    }
    return {};
  }
  if (node) {
    if (auto* n = dynamic_cast<const ast::Operation*>(node)) return GenerateOperation(n, errors, std::move(expected));
    if (auto* n = dynamic_cast<const ast::Attribution*>(node)) return GenerateAssignment(n, errors, std::move(expected));
    if (auto* n = dynamic_cast<const ast::Call*>(node)) return GenerateCall(n, errors, std::move(expected));
    if (auto* n = dynamic_cast<const ast::Error*>(node)) return GenerateError(n, errors, std::move(expected));
    if (auto* n = dynamic_cast<const ast::Identifier*>(node)) return GenerateIdentifier(n, errors, std::move(expected));
    if (auto* n = dynamic_cast<const ast::NodeList*>(node)) return GenerateNodeList(n, errors, std::move(expected));
    if (auto* n = dynamic_cast<const ast::Boolean*>(node)) return GenerateBoolean(n, errors, std::move(expected));
    if (auto* n = dynamic_cast<const ast::Integer*>(node)) return GenerateInteger(n, errors, std::move(expected));
    if (IsPendingKind(node)) {
      // Node kinds whose emitters are still to come are reported where they stand.
      ReportAt(errors, 38272, node);
      return {};
    }
  }
  ReportAt(errors, 38272, nullptr);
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
  GenResult out;
  if (!node->right) {
    out.text = JoinOperation(node->operatorText, ValueText(GenerateNodeC(node->left, errors, std::move(expected))), nullptr);
    return out;
  }
  const std::string left = ValueText(GenerateNodeC(node->left, errors, expected));
  const std::string right = ValueText(GenerateNodeC(node->right, errors, std::move(expected)));
  out.text = JoinOperation(node->operatorText, left, &right);
  return out;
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
