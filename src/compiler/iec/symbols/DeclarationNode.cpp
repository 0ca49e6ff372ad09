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
  // Deep trees are released list by list instead of by recursion. The lists
  // are taken whole: moving a node clones its details, and releasing a
  // project's tables spent most of its time cloning what it was about to free.
  std::vector<std::vector<DeclarationNode>> pending;
  if (!children.empty()) pending.push_back(std::move(children));
  while (!pending.empty()) {
    std::vector<DeclarationNode> list = std::move(pending.back());
    pending.pop_back();
    for (DeclarationNode& node : list) {
      if (node.children.empty()) continue;
      pending.push_back(std::move(node.children));
      node.children.clear();
    }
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
