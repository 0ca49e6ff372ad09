#include "compiler/st/ast/AstNode.h"

namespace ast {

AstNode::~AstNode() = default;

NodeArena::~NodeArena() { Clear(); }

void NodeArena::Clear() {
  // Each node's destructor frees only its own vectors and strings, so the
  // release is a flat loop whatever the depth of the tree.
  nodes_.clear();
}

}  // namespace ast
