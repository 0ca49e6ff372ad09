// The generator's read of a node's type entry, inline in every emitter's
// file: the generator looks up nearly every node it writes.
#pragma once

#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/st/ast/AstNode.h"

inline const ExpressionType* StCodeGenerator::InfoOf(const ast::AstNode* node) const {
  if (!expressionInfo) return nullptr;
  return expressionInfo->FindNoted(node, node ? node->typeEntry : UINT32_MAX);
}
