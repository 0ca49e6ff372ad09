#include "compiler/st/ast/AstNode.h"

namespace ast {

AstNode::~AstNode() = default;

}  // namespace ast
