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

inline bool StCodeGenerator::LeafLevelAllowed(std::uintptr_t frame) const {
  // A floor of 0 (not known) is below every frame.
  return depth - 1u < kMaxDepth - 2u && frame >= stackFloor;
}

inline bool StCodeGenerator::AppendWrittenName(const ast::Identifier* node, const ExpressionType* info,
                                               const NumberedName& known, CodeText& out, bool asValue) {
  resolvedIdentifier_ = node;
  resolvedVar_ = known.resolution.var;
  const bool address = known.addressFromNode ? info->isInOut : known.address;
  if (address && asValue) {
    out += std::string_view("*(");
    out += known.text;
    out += ')';
    return false;
  }
  out += known.text;
  return address;
}
