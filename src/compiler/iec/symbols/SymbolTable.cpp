#include "compiler/iec/symbols/SymbolTable.h"

#include <algorithm>

ConcreteTable::~ConcreteTable() {
  enumScopes.clear();
  // Nested scopes point at their parents only; the order of release is free.
  scopes.clear();
  unindexed_.clear();
}

void ConcreteTable::AddScope(std::unique_ptr<Scope> scope) {
  if (!scope) return;
  // Every indexed scope is in `scopes`: the index answers without its tree's walk.
  if (scopeIndex_.Find(scope->number)) {
    unindexed_.push_back(std::move(scope));
    return;
  }
  Scope* record = scope.get();
  scopes.emplace(record->number, std::move(scope));
  scopeIndex_.Set(record->number, record);
  auto addItem = [&](std::uint32_t id, Symbol* symbol) { itemIndex_.Set(id, symbol); };
  if (record->owner) {
    const SymbolDetails* d = record->owner->details.get();
    if (const auto* identified = IdentifiedAs(d)) addItem(identified->id, record->owner);
    if (DetailsAs<EnumDetails>(d) && record->parent) enumScopes[record->parent->number].push_back(record);
  }
  for (const auto& symbol : record->symbols)
    if (const auto* identified = IdentifiedAs(symbol->details.get()))
      addItem(identified->id, symbol.get());
}

Scope* ConcreteTable::GetScope(std::uint32_t scopeId) const { return scopeIndex_.Find(scopeId); }

std::vector<Scope*> ConcreteTable::AllScopes() const {
  std::vector<Scope*> out;
  out.reserve(scopes.size() + unindexed_.size());
  for (const auto& [id, scope] : scopes) out.push_back(scope.get());
  for (const auto& scope : unindexed_) out.push_back(scope.get());
  return out;
}

// A scope once indexed stays the one under its id (a later record under the
// same id is not indexed), so the view may keep it.
std::unique_ptr<ScopedSymbolTable> ConcreteTable::OpenScope(std::uint32_t scopeId) {
  const Scope* scope = GetScope(scopeId);
  if (!scope) return nullptr;
  return std::make_unique<ConcreteScopedTable>(scopeId, this, scope);
}

Symbol* ConcreteTable::FindItemSymbol(std::uint32_t itemId) { return itemIndex_.Find(itemId); }

void ConcreteTable::PrefetchMemberScopes(const Scope& scope) const {
  // Stage by stage over all the types, so that the misses of one stage wait
  // together; a POU has a handful of variables of custom types.
  constexpr std::size_t kMost = 16;
  const Symbol* owners[kMost];
  const Scope* members[kMost];
  std::size_t nOwners = 0, nMembers = 0;
  scope.VisitSymbols([&](const Symbol& symbol) {
    const auto* var = DetailsAs<VarDetails>(symbol.details.get());
    if (!var || !var->type.isCustom) return;
    const std::uint32_t id = var->type.customType.itemId;
    if (const Symbol* owner = itemIndex_.Find(id); owner && nOwners < kMost) {
      __builtin_prefetch(owner);
      owners[nOwners++] = owner;
    }
    if (const Scope* m = scopeIndex_.Find(id); m && nMembers < kMost) {
      __builtin_prefetch(m);
      members[nMembers++] = m;
    }
  });
  for (std::size_t i = 0; i < nOwners; ++i) __builtin_prefetch(owners[i]->details.get());
  for (std::size_t i = 0; i < nMembers; ++i) members[i]->PrefetchSlots();
  for (std::size_t i = 0; i < nMembers; ++i) members[i]->PrefetchSymbols();
  for (std::size_t i = 0; i < nMembers; ++i) members[i]->PrefetchDetails();
}

Symbol* ConcreteTable::ResolveInChain(const Scope* scope, const AnsiString& key, bool inherited,
                                      bool restrictOuter) const {
  // A loop over the parents: the chain is as long as the nesting of scopes.
  for (; scope; scope = scope->parent, inherited = true) {
    if (Symbol* s = scope->Find(key, inherited && restrictOuter)) return s;
    const auto enums = enumScopes.find(scope->number);
    if (enums != enumScopes.end())
      for (const Scope* e : enums->second)
        if (Symbol* s = e->Find(key, restrictOuter)) return s;
  }
  return nullptr;
}

Symbol* ConcreteTable::ResolveTypeFrom(const Scope* scope, const AnsiString& name) const {
  const AnsiString key = ToLower(name);
  for (; scope; scope = scope->parent)
    if (Symbol* s = scope->Find(key, false); s && !DetailsAs<VarDetails>(s->details.get())) return s;
  return nullptr;
}

namespace {

void SplitFirst(const AnsiString& text, AnsiString& head, AnsiString& rest) {
  const std::size_t dot = text.find('.');
  if (dot == AnsiString::npos) {
    head = text;
    rest.clear();
  } else {
    head = text.substr(0, dot);
    rest = text.substr(dot + 1);
  }
}

}  // namespace

Symbol* ConcreteTable::Resolve(std::uint32_t scopeId, const AnsiString& name, bool restrictOuter) {
  const Scope* scope = GetScope(scopeId);
  if (!scope) return nullptr;
  return ResolveFrom(scope, name, restrictOuter);
}

Symbol* ConcreteTable::ResolveFrom(const Scope* scope, const AnsiString& name, bool restrictOuter) {
  // Plain names (no dots) are the common case: one folded copy, nothing split.
  const AnsiString folded = ToLower(name);
  if (folded.find('.') == AnsiString::npos) return ResolveInChain(scope, folded, false, restrictOuter);
  AnsiString head, rest;
  SplitFirst(folded, head, rest);
  Symbol* current = ResolveInChain(scope, head, false, restrictOuter);
  while (current && !rest.empty()) {
    const Scope* next = nullptr;
    const SymbolDetails* d = current->details.get();
    if (const auto* ns = DetailsAs<NamespaceDetails>(d)) {
      next = GetScope(ns->id);
    } else if (const auto* var = DetailsAs<VarDetails>(d)) {
      if (!var->type.isCustom) return nullptr;
      next = GetScope(var->type.CustomType().itemId);
      // The locals of a function are no members of anything.
      if (next && next->owner && DetailsAs<FunctionDetails>(next->owner->details.get())) return nullptr;
    }
    if (!next) return nullptr;
    const AnsiString remaining = rest;
    SplitFirst(remaining, head, rest);
    current = next->FindLocal(head);
  }
  return current;
}

AnsiString ConcreteTable::Dump() {
  AnsiString text;
  for (const auto& [id, scope] : scopes) {
    text += "[" + std::to_string(id) + ", ";
    text += scope->owner ? scope->owner->name : AnsiString("NULL");
    text += ", ";
  }
  text += "asdf]\n";
  return text;
}
