#include "compiler/iec/symbols/ScopeBuilder.h"

#include "sys/Messages.h"

#include <vector>

std::unique_ptr<ConcreteTable> BuildSymbolTable(const std::vector<const DeclarationNode*>& /*allNodes*/,
                                                const std::vector<const DeclarationNode*>& roots) {
  auto table = std::make_unique<ConcreteTable>();
  ScopeBuilder builder{table.get()};
  BuildScopeTables(&builder, roots, 0, nullptr, nullptr);
  return table;
}

std::unique_ptr<ConcreteTable> BuildSymbolTableTaking(std::vector<DeclarationNode>& trees) {
  auto table = std::make_unique<ConcreteTable>();
  ScopeBuilder builder{table.get(), true};
  std::vector<const DeclarationNode*> roots;
  roots.reserve(trees.size());
  for (const DeclarationNode& tree : trees) roots.push_back(&tree);
  BuildScopeTables(&builder, roots, 0, nullptr, nullptr);
  return table;
}

namespace {

// A symbol of the node's details: copied, or taken where the builder owns the trees.
std::shared_ptr<Symbol> SymbolOf(const ScopeBuilder* builder, const AnsiString& name, const DeclarationNode& node) {
  // The trees were handed over as mutable (BuildSymbolTableTaking).
  if (builder->takeDetails)
    return std::make_shared<Symbol>(name, std::move(const_cast<DeclarationNode&>(node).details));
  return std::make_shared<Symbol>(name, node.GetDetails());
}

}  // namespace

namespace {

// Builds the scope of `work`'s nodes, which it takes as its queue.
void BuildScopeOf(ScopeBuilder* builder, std::vector<const DeclarationNode*>& work, std::uint32_t scopeId,
                  Scope* parent, std::shared_ptr<Symbol> owner) {
  // First in, first out: a transparent node's children follow the nodes
  // already waiting, and of a name declared twice the first one stays.
  auto scope = std::make_unique<Scope>(scopeId, parent, std::move(owner));
  // Nearly every node of the queue is a symbol of the scope: its list is
  // made at that size once, where it grew a block at a time for every POU.
  scope->symbols.reserve(work.size());
  // A build's first body compile builds the whole project's table, a second
  // at ten thousand POUs: the window paints between its declarations, a few
  // dozen at a time (a declaration takes far less than the clock's read).
  for (std::size_t next = 0; next < work.size();) {
    if (++builder->sincePaint >= ScopeBuilder::kPaintEvery) {
      builder->sincePaint = 0;
      PaintWhileBusy();
    }
    const DeclarationNode* n = work[next++];
    switch (n->kind) {
      case DeclarationKind::Resource:
        BuildNestedScope(builder, *n, scope.get(), nullptr);
        continue;
      case DeclarationKind::FunctionBlock:
      case DeclarationKind::Function:
      case DeclarationKind::Struct:
      case DeclarationKind::Enum: {
        auto symbol = SymbolOf(builder, n->name, *n);
        BuildNestedScope(builder, *n, scope.get(), symbol);
        scope->define(std::move(symbol));
        continue;
      }
      case DeclarationKind::Variable:
      case DeclarationKind::EnumItem:
        scope->define(SymbolOf(builder, n->name, *n));
        continue;
      case DeclarationKind::Library: {
        const auto* ns = DetailsAs<NamespaceDetails>(n->GetDetails());
        if (ns && !ns->namespaceName.empty()) {
          const AnsiString name = ns->namespaceName;
          auto symbol = SymbolOf(builder, name, *n);
          BuildNestedScope(builder, *n, scope.get(), symbol);
          scope->define(std::move(symbol));
          continue;
        }
        break;
      }
      default:
        break;
    }
    // Transparent: the children belong to the scope being built.
    for (const auto& child : n->children) work.push_back(&child);
  }
  builder->table->AddScope(std::move(scope));
}

}  // namespace

void BuildNestedScope(ScopeBuilder* builder, const DeclarationNode& node, Scope* current,
                      std::shared_ptr<Symbol> owner) {
  // The children go straight to the queue: a list of them made first, then
  // copied into it, was two blocks a declaring node.
  std::vector<const DeclarationNode*> work;
  work.reserve(node.children.size());
  for (const DeclarationNode& child : node.children) work.push_back(&child);
  BuildScopeOf(builder, work, node.itemId, current, std::move(owner));
}

void BuildScopeTables(ScopeBuilder* builder, const std::vector<const DeclarationNode*>& nodes,
                      std::uint32_t scopeId, Scope* parent, std::shared_ptr<Symbol> owner) {
  std::vector<const DeclarationNode*> work;
  work.reserve(nodes.size());
  for (const auto* node : nodes)
    if (node) work.push_back(node);
  BuildScopeOf(builder, work, scopeId, parent, std::move(owner));
}
