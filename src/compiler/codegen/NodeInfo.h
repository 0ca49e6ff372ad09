// The generator's read of a node's type entry, inline in every emitter's
// file: the generator looks up nearly every node it writes.
#pragma once

#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/st/ast/AstNode.h"

#include <cstdint>

// Item types and a type code the emitters of several files test.
inline constexpr int kFunctionItemType = 11610;
inline constexpr int kLocalVariablesItemType = 10320;
inline constexpr std::int32_t kStringTypeCode = 16;

inline const ExpressionType* StCodeGenerator::InfoOf(const ast::AstNode* node) const {
  if (!expressionInfo) return nullptr;
  return expressionInfo->FindNoted(node, node ? node->typeEntry : UINT32_MAX);
}
