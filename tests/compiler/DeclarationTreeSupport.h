/*
 * Builds declaration trees in one nested expression: List gathers children, Node wraps them with
 * their details, and Var supplies details for a variable.
 */
#pragma once
// Builders for declaration trees written by hand in the tests.
#include "compiler/iec/symbols/DeclarationNode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvtest {

using K = DeclarationKind;

inline std::unique_ptr<SymbolDetails> Var(TypeDescriptor t, bool inOut = false) {
  return std::make_unique<VarDetails>(inOut, false, false, false, t, "", 0);
}

inline DeclarationNode Node(std::uint32_t id, const char* name, K kind, std::unique_ptr<SymbolDetails> d,
                            std::vector<DeclarationNode> children = {}) {
  return DeclarationNode(id, name, kind, std::move(d), std::move(children));
}

// Moves from its arguments even when they are named variables, so a node passed in must not be
// used afterwards.
template <typename... N>
std::vector<DeclarationNode> List(N&&... nodes) {
  std::vector<DeclarationNode> v;
  (v.push_back(std::move(nodes)), ...);
  return v;
}

}  // namespace orvtest
