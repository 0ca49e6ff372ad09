// Builds the symbol table of one compilation from the declaration trees of the
// libraries and of the project. Reports nothing: a name taken twice in one
// scope keeps its first declaration.
#pragma once

#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/SymbolTable.h"

#include <cstdint>
#include <memory>
#include <vector>

struct ScopeBuilder {
  ConcreteTable* table;
  // The symbols take the nodes' details over instead of copying them.
  bool takeDetails = false;
  // Declarations built since the window last had its turn to paint.
  unsigned sincePaint = 0;
  static constexpr unsigned kPaintEvery = 32;
};

// `allNodes` is not needed for the build and may be empty; `roots` lists the
// libraries' root first and the project root second, null entries skipped.
// The trees may be freed as soon as this returns.
std::unique_ptr<ConcreteTable> BuildSymbolTable(const std::vector<const DeclarationNode*>& allNodes,
                                                const std::vector<const DeclarationNode*>& roots);

// The same from trees that are dropped once the table is built: the table's
// symbols take their details over (the trees keep their names and shape).
std::unique_ptr<ConcreteTable> BuildSymbolTableTaking(std::vector<DeclarationNode>& trees);

// Builds one scope from `nodes` and registers it after every scope nested in it.
void BuildScopeTables(ScopeBuilder* builder, const std::vector<const DeclarationNode*>& nodes,
                      std::uint32_t scopeId, Scope* parent, std::shared_ptr<Symbol> owner);

void BuildNestedScope(ScopeBuilder* builder, const DeclarationNode& node, Scope* current,
                      std::shared_ptr<Symbol> owner);
