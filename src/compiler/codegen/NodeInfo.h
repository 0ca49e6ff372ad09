// The generator's read of a node's type entry, inline in every emitter's
// file: the generator looks up nearly every node it writes.
#pragma once

#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/st/ast/AstNode.h"

#include <cstdint>
#include <cstring>

// Item types and a type code the emitters of several files test.
inline constexpr int kProgramItemType = 11510;
inline constexpr int kFunctionItemType = 11610;
inline constexpr int kBlockItemType = 11620;
inline constexpr int kLocalVariablesItemType = 10320;
inline constexpr std::int32_t kStringTypeCode = 16;
inline constexpr std::int32_t kWStringTypeCode = 21;
// A data type's derivation: enumerated, array, structure.
inline constexpr int kDerivationEnum = 2;
inline constexpr int kDerivationArray = 3;
inline constexpr int kDerivationStruct = 4;
// As deep as the declaration walk follows array data types of array data types.
inline constexpr int kNamedArrayDepth = 16;

inline const ExpressionType* StCodeGenerator::InfoOf(const ast::AstNode* node) const {
  if (!expressionInfo) return nullptr;
  return expressionInfo->FindNoted(node, node ? node->typeEntry : UINT32_MAX);
}

namespace codegen_names {

// Two texts of n bytes, sizeof(Word) <= n <= 2 * sizeof(Word): their first
// and last words (overlapping where n is short of two) cover every byte.
template <class Word>
inline bool SameEnds(const char* p, const char* q, std::size_t n) {
  Word p0, p1, q0, q1;
  std::memcpy(&p0, p, sizeof(Word));
  std::memcpy(&p1, p + n - sizeof(Word), sizeof(Word));
  std::memcpy(&q0, q, sizeof(Word));
  std::memcpy(&q1, q + n - sizeof(Word), sizeof(Word));
  return ((p0 ^ q0) | (p1 ^ q1)) == 0;
}

// Two names of one body's identifiers: nearly always equal, and short.
// Compared in place, where the library's compare is a call for each.
inline bool SameName(const AnsiString& a, const AnsiString& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n > 16) return std::memcmp(p, q, n) == 0;
  if (n >= 8) return SameEnds<std::uint64_t>(p, q, n);
  if (n >= 4) return SameEnds<std::uint32_t>(p, q, n);
  // One to three bytes: the first, the middle and the last are all of them.
  return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

}  // namespace codegen_names

// Marked so: left to itself the compiler kept one copy per file, a call.
[[gnu::always_inline]] inline StCodeGenerator::NumberedName* StCodeGenerator::NumberedEntry(
    const ast::Identifier* node, const ExpressionType* info) const {
  // Nearly every identifier of a body comes here, nearly all of them for a
  // name already resolved: that path is inline in its callers and calls
  // nothing. The list holds entries only while a generation's memo is
  // active (FirstNumberedEntry adds none without it, the memo's end clears it).
  const std::size_t number = info ? info->nameNumber : 0;
  if (number - 1 < numberedNames_.size()) {
    NumberedName& known = numberedNames_[number - 1];
    // The number holds for the walk that typed the node: a name that differs
    // is one another walk numbered alike.
    if (known.name) return codegen_names::SameName(*known.name, node->name) ? &known : nullptr;
  }
  return FirstNumberedEntry(node, number);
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
