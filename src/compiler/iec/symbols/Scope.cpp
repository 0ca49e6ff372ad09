#include "compiler/iec/symbols/Scope.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <algorithm>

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
  // Folded where it stands for a name of common length: every declaration
  // of the project passes here.
  char buffer[64];
  AnsiString long_key;
  std::string_view key;
  const std::size_t n = symbol->name.size();
  if (n <= sizeof buffer) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = symbol->name[i];
      buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    key = std::string_view(buffer, n);
  } else {
    long_key = ToLower(symbol->name);
    key = long_key;
  }
  // The hash Find takes of a folded key.
  const std::size_t hash = std::hash<std::string_view>{}(key);
  if (Symbol* held = FindFolded(key, hash)) {
    held->hasTwin = true;
    return;
  }
  Symbol* const defined = symbol.get();
  symbols.push_back(std::move(symbol));
  Index(hash, defined);
}

void Scope::Reserve(std::size_t n) {
  symbols.reserve(n);
  if (n == 0) return;
  // The size Index reaches for `n` symbols, when more than it has.
  std::size_t size = std::max<std::size_t>(8, slots_.size());
  while (2 * n > size) size *= 2;
  if (size == slots_.size()) return;
  std::vector<Slot> old(size, Slot{0, nullptr});
  old.swap(slots_);
  indexed_ = 0;
  for (const Slot& s : old)
    if (s.symbol) Index(s.hash, s.symbol);
}

void Scope::Index(std::size_t hash, Symbol* symbol) {
  // At most half full, so a search that misses stops soon.
  if (2 * (indexed_ + 1) > slots_.size()) {
    std::vector<Slot> old(std::max<std::size_t>(8, 2 * slots_.size()), Slot{0, nullptr});
    old.swap(slots_);
    indexed_ = 0;
    for (const Slot& s : old)
      if (s.symbol) Index(s.hash, s.symbol);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].symbol) i = (i + 1) & mask;
  slots_[i] = Slot{hash, symbol};
  ++indexed_;
}

namespace {

// `key` is folded: the two match as `name` folded would match it.
bool SameFolded(const AnsiString& name, std::string_view key) {
  const std::size_t n = name.size();
  if (n != key.size()) return false;
  const char* a = name.data();
  const char* b = key.data();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = a[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != b[i]) return false;
  }
  return true;
}

}  // namespace

Symbol* Scope::FindFolded(std::string_view key, std::size_t hash) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.symbol) return nullptr;
    if (s.hash == hash && SameFolded(s.symbol->name, key)) return s.symbol;
  }
}

Symbol* Scope::Find(const AnsiString& key, bool restricted) const {
  Symbol* symbol = FindFolded(key, std::hash<AnsiString>{}(key));
  if (!symbol || !restricted) return symbol;
  const SymbolDetails* d = symbol->details.get();
  if (DetailsAs<FunctionDetails>(d) || DetailsAs<EnumDetails>(d) ||
      DetailsAs<EnumItemDetails>(d))
    return symbol;
  return nullptr;
}

void Scope::PrefetchSlots() const {
  const char* begin = reinterpret_cast<const char*>(slots_.data());
  const char* end = reinterpret_cast<const char*>(slots_.data() + slots_.size());
  for (const char* p = begin; p < end; p += 64) __builtin_prefetch(p);
}

void Scope::PrefetchSymbols() const {
  PrefetchSlots();
  for (const Slot& s : slots_)
    if (s.symbol) {
      const char* p = reinterpret_cast<const char*>(s.symbol);
      __builtin_prefetch(p);
      __builtin_prefetch(p + sizeof(Symbol) - 1);
    }
}

void Scope::PrefetchDetails() const {
  for (const Slot& s : slots_)
    if (s.symbol)
      if (const SymbolDetails* d = s.symbol->details.get()) {
        const char* p = reinterpret_cast<const char*>(d);
        __builtin_prefetch(p);
        __builtin_prefetch(p + sizeof(VarDetails) - 1);
      }
}
