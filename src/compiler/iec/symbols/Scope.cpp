#include "compiler/iec/symbols/Scope.h"

AnsiString ToLower(const AnsiString& text) {
  AnsiString folded = text;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return folded;
}

Symbol::Symbol(AnsiString symbolName, const SymbolDetails* declared)
    : name(std::move(symbolName)), details(declared ? declared->clone() : nullptr) {}

Scope::Scope(std::uint32_t scopeNumber, Scope* enclosing, std::shared_ptr<Symbol> opener)
    : parent(enclosing), owner(opener.get()), number(scopeNumber), ownerShare_(std::move(opener)) {}

void Scope::define(std::shared_ptr<Symbol> symbol) {
  if (!symbol) return;
  const auto [at, added] = symbols.try_emplace(ToLower(symbol->name), symbol);
  if (!added) at->second->hasTwin = true;
}

Symbol* Scope::Find(const AnsiString& key, bool restricted) const {
  const auto it = symbols.find(key);
  if (it == symbols.end()) return nullptr;
  Symbol* symbol = it->second.get();
  if (!restricted) return symbol;
  const SymbolDetails* d = symbol->details.get();
  if (DetailsAs<FunctionDetails>(d) || DetailsAs<EnumDetails>(d) ||
      DetailsAs<EnumItemDetails>(d))
    return symbol;
  return nullptr;
}
