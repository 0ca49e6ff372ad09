#include "compiler/iec/symbols/DeclarationNode.h"

DeclarationNode::DeclarationNode(std::uint32_t id, AnsiString declaredName, DeclarationKind declaredKind,
                                 std::unique_ptr<SymbolDetails> declaredDetails, std::vector<DeclarationNode> declared)
    : children(std::move(declared)), itemId(id), name(std::move(declaredName)), kind(declaredKind),
      details(std::move(declaredDetails)) {}

DeclarationNode::DeclarationNode(DeclarationNode&& source)
    : children(std::move(source.children)), itemId(source.itemId), name(source.name), kind(source.kind),
      details(source.details ? source.details->clone() : nullptr) {
  source.children.clear();
}

DeclarationNode::~DeclarationNode() {
  details.reset();
  name.clear();
  // Deep trees are released level by level instead of by recursion.
  std::vector<DeclarationNode> pending = std::move(children);
  while (!pending.empty()) {
    std::vector<DeclarationNode> next;
    for (auto& node : pending)
      for (auto& child : node.children) next.push_back(std::move(child));
    pending.clear();
    pending = std::move(next);
  }
}

std::vector<DeclarationNode*> DeclarationNode::ChildPointers() {
  std::vector<DeclarationNode*> out;
  out.reserve(children.size());
  for (auto& child : children) out.push_back(&child);
  return out;
}

std::vector<const DeclarationNode*> DeclarationNode::ChildPointers() const {
  std::vector<const DeclarationNode*> out;
  out.reserve(children.size());
  for (const auto& child : children) out.push_back(&child);
  return out;
}
