#include "compiler/iec/symbols/ScopeBuilder.h"

#include <deque>

std::unique_ptr<ConcreteTable> BuildSymbolTable(const std::vector<const DeclarationNode*>& /*allNodes*/,
                                                const std::vector<const DeclarationNode*>& roots) {
  auto table = std::make_unique<ConcreteTable>();
  ScopeBuilder builder{table.get()};
  BuildScopeTables(&builder, roots, 0, nullptr, nullptr);
  return table;
}

void BuildNestedScope(ScopeBuilder* builder, const DeclarationNode& node, Scope* current,
                      std::shared_ptr<Symbol> owner) {
  BuildScopeTables(builder, node.ChildPointers(), node.itemId, current, std::move(owner));
}

void BuildScopeTables(ScopeBuilder* builder, const std::vector<const DeclarationNode*>& nodes,
                      std::uint32_t scopeId, Scope* parent, std::shared_ptr<Symbol> owner) {
  std::deque<const DeclarationNode*> work;
  for (const auto* node : nodes)
    if (node) work.push_back(node);
  auto scope = std::make_unique<Scope>(scopeId, parent, std::move(owner));
  while (!work.empty()) {
    const DeclarationNode* n = work.front();
    work.pop_front();
    const SymbolDetails* details = n->GetDetails();
    switch (n->kind) {
      case DeclarationKind::Resource:
        BuildNestedScope(builder, *n, scope.get(), nullptr);
        continue;
      case DeclarationKind::FunctionBlock:
      case DeclarationKind::Function:
      case DeclarationKind::Struct:
      case DeclarationKind::Enum: {
        auto symbol = std::make_shared<Symbol>(n->name, details);
        BuildNestedScope(builder, *n, scope.get(), symbol);
        scope->define(std::move(symbol));
        continue;
      }
      case DeclarationKind::Variable:
      case DeclarationKind::EnumItem:
        scope->define(std::make_shared<Symbol>(n->name, details));
        continue;
      case DeclarationKind::Library: {
        const auto* ns = DetailsAs<NamespaceDetails>(details);
        if (ns && !ns->namespaceName.empty()) {
          auto symbol = std::make_shared<Symbol>(ns->namespaceName, details);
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
