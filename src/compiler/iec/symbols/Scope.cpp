#include "compiler/iec/symbols/Scope.h"

#include <cstdint>
#include <cstring>

namespace {

// A to Z become a to z in each byte of the word; bytes above 127 stay.
std::uint64_t FoldWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low = w & (0x7F * kOnes);
  const std::uint64_t fromA = low + (0x80 - 'A') * kOnes;  // high bit set from 'A' on
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;  // high bit set past 'Z'
  const std::uint64_t upper = (fromA ^ pastZ) & ~w & (0x80 * kOnes);
  return w ^ (upper >> 2);
}

}  // namespace

// Eight bytes at a time: every first use of a name in a body folds it.
AnsiString ToLower(const AnsiString& text) {
  AnsiString folded = text;
  char* p = folded.data();
  const std::size_t n = folded.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    w = FoldWord(w);
    std::memcpy(p + i, &w, 8);
  }
  if (i == n) return folded;
#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
  // The rest as one word too where the buffer reaches eight bytes on (a
  // short name's always does: the string's own holds 16): what lies past the
  // terminator is no part of the text, and the terminator stays.
  if (i + 8 <= folded.capacity() + 1) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    w = FoldWord(w);
    std::memcpy(p + i, &w, 8);
    return folded;
  }
#endif
  for (; i < n; ++i)
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + 32);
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
