// The type of an expression as its operands give it. The check records the
// type of names, members, elements and typed literals; what an operation or a
// call of a function yields is read from those records here, where the
// callee's declaration is at hand.
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "items/CustomXItem.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr int kLocalListType = 10320;

// The elementary type the check recorded for a node, 0 for none (no record,
// an untyped literal, an array, a user type). The code is read in place: the
// accessor that checks the kind again is a call.
std::int32_t RecordedCode(const ExpressionType* info) {
  if (!info || !info->type || info->type->isCustom || info->type->dimensions != 0) return 0;
  return info->type->iecType;
}

}  // namespace

std::int32_t StCodeGenerator::ExpressionTypeCode(const ast::AstNode* root) const {
  // Left operands first: the first operand with a type of its own gives the
  // operation's, and literals adapt to it. Nearly always the leftmost operand
  // has one: it is sought first without keeping the right operands.
  // The last answer is kept: a chain written from its innermost operation
  // out asks for each level's type just after its left operand's.
  const auto answer = [this, root](std::int32_t code) {
    typedNode_ = root;
    typedNodeCode_ = code;
    return code;
  };
  for (const ast::AstNode* node = root; node;) {
    if (node == typedNode_) {
      if (typedNodeCode_ != 0) return answer(typedNodeCode_);
      break;
    }
    if (const std::int32_t code = RecordedCode(InfoOf(node))) return answer(code);
    if (node->nodeKind == ast::NodeKind::Boolean) return answer(1);
    auto* op = ast::As<ast::Operation>(node);
    if (!op) break;
    if (op->right && IsComparisonOperator(op->operatorText)) return answer(1);
    node = op->left;
  }
  // Out of line: the loop above answers nearly every call, and this walk's
  // registers and frame cost each of them a longer prologue.
  return answer([this, root]() __attribute__((noinline)) -> std::int32_t {
    // Walked with a stack of its own, as operands nest as deep as the body allows.
    // The walk calls nothing that walks again: its list is kept for the next one.
    std::vector<const ast::AstNode*>& pending = typeCodeWalk_;
    pending.assign(1, root);
    while (!pending.empty()) {
      const ast::AstNode* node = pending.back();
      pending.pop_back();
      if (!node) continue;
      if (node == typedNode_) {
        if (typedNodeCode_ != 0) return typedNodeCode_;
        continue;
      }
      if (const std::int32_t code = RecordedCode(InfoOf(node))) return code;
      switch (node->nodeKind) {
        case ast::NodeKind::Boolean:
          return 1;
        case ast::NodeKind::Integer:
          if (const std::int32_t code = static_cast<const ast::Integer*>(node)->typeCode) return code;
          break;
        case ast::NodeKind::Duration:
          return 12;
        case ast::NodeKind::DateTime:
          if (const std::int32_t code = static_cast<const ast::DateTime*>(node)->typeCode) return code;
          return 15;
        case ast::NodeKind::Operation: {
          auto* op = static_cast<const ast::Operation*>(node);
          if (op->right && IsComparisonOperator(op->operatorText)) return 1;
          pending.push_back(op->right);
          pending.push_back(op->left);
          break;
        }
        case ast::NodeKind::Call: {
          auto* call = static_cast<const ast::Call*>(node);
          const ExpressionType* callee = InfoOf(call->callee);
          if (!callee || !callee->type || !callee->type->isCustom) break;
          TCustomXItem* item = ItemById(callee->type->customType.itemId);
          if (!item) break;
          // The kept signature holds the result: asking the item casts it at every call.
          // A signature of the call's own is made only without the generation's memo.
          std::optional<CalleeSignature> own;
          const CalleeSignature& signature = memoActive_ ? KeptCallee(item) : KnownCallee(item, own.emplace());
          const std::int32_t result = signature.result;
          if (!(result & TIECDataDef::GenericTypeFlag)) {
            if (result > 0) return result;
            break;
          }
          // A generic result has the type of the generic arguments.
          auto* list = ast::As<ast::NodeList>(call->arguments);
          if (!list) break;
          const std::vector<TVarRecord*>& params = signature.params;
          const std::size_t first = pending.size();
          for (std::size_t i = 0; i < list->children.size(); ++i) {
            const ast::AstNode* argument = list->children[i];
            const TVarRecord* param = i < params.size() ? params[i] : nullptr;
            if (auto* assign = ast::As<ast::ParameterAssign>(argument)) {
              auto* name = ast::As<ast::Identifier>(assign->name);
              const int place = name ? signature.Find(AsciiUpper(name->name)) : -1;
              param = place < 0 ? nullptr : params[place];
              argument = assign->value;
            }
            if (param && (param->GetTypeCode() & TIECDataDef::GenericTypeFlag)) pending.push_back(argument);
          }
          std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
          // A text literal takes the type of the texts beside it: they are read first.
          // Most calls have no text literal after another argument, and a
          // partition with nothing to move would still take a buffer.
          const auto isText = [](const ast::AstNode* n) { return ast::As<ast::String>(n) != nullptr; };
          const auto others = std::find_if_not(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end(), isText);
          if (std::find_if(others, pending.end(), isText) != pending.end())
            std::stable_partition(others, pending.end(), isText);
          break;
        }
        case ast::NodeKind::String:
          // IEC's double quotes write a WSTRING.
          return static_cast<const ast::String*>(node)->doubleQuoted ? kWStringTypeCode : kStringTypeCode;
        case ast::NodeKind::Char:
          return 16;
        case ast::NodeKind::Identifier:
          // A function's own name in its body: its result.
          if (resultVar_ && FindVarRecord(static_cast<const ast::Identifier*>(node)) == resultVar_.get())
            return returnTypeCode;
          break;
        default:
          break;
      }
    }
    return 0;
  }());
}

std::int32_t StCodeGenerator::OwnTypeCode(const ast::AstNode* node) const {
  const ast::AstNode* const keptNode = typedNode_;
  const std::int32_t keptCode = typedNodeCode_;
  const std::int32_t code = ExpressionTypeCode(node);
  typedNode_ = keptNode;
  typedNodeCode_ = keptCode;
  return code;
}
