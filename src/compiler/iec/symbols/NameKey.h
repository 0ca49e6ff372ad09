// Keys and tables for the answers a walk over one body keeps per name: the
// semantic check's and the generator's look-ups of the same few names, asked
// again at every use.
#pragma once

#include "sys/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

// A name read as its length and two words: up to 16 bytes they hold the
// name itself, zero-padded, so two such names (most are) are equal exactly
// when their keys are, with no byte loop and no memcmp. Longer names keep
// their first and last eight bytes, fold their middle into the hash and
// compare their bytes.
struct NameKey {
  explicit NameKey(const AnsiString& text, std::uint64_t seed = 0) : size(text.size()) {
    const char* p = text.data();
    if (size <= 16) {
#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
      // Such a string's buffer always has 16 bytes to read: the string's own
      // (15 characters and the terminator) or, once on the heap, more than 16.
      // Two plain loads and masks cost a name of every length alike, with
      // no branch on its length.
      std::uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + 8, 8);
      first = a & LowBytes(size);
      last = size > 8 ? b & LowBytes(size - 8) : 0;
#else
      std::memcpy(&first, p, size < 8 ? size : 8);
      if (size > 8) std::memcpy(&last, p + 8, size - 8);
#endif
    } else {
      std::memcpy(&first, p, 8);
      std::memcpy(&last, p + size - 8, 8);
    }
    std::uint64_t h = seed ^ (first * 0x9E3779B97F4A7C15ull) ^ (last * 0xC2B2AE3D27D4EB4Full) ^ size;
    for (std::size_t at = 8; at + 8 < size; at += 8) {
      std::uint64_t middle;
      std::memcpy(&middle, p + at, 8);
      h = (h ^ middle) * 0x100000001B3ull;
    }
    hash = h ^ (h >> 31);
  }
  bool Matches(const NameKey& other, const AnsiString& text, const AnsiString& otherText) const {
    return first == other.first && last == other.last && size == other.size &&
           (size <= 16 || (hash == other.hash && text == otherText));
  }

  std::size_t size;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t hash;

 private:
  // A word with its low n bytes set: none for 0, all from 8 on.
  static std::uint64_t LowBytes(std::size_t n) { return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1; }
};

// A small open-addressing table of the answers of one walk. A body names few
// distinct variables and members, each many times: hashing the name's bytes
// and comparing once is what a repeated look-up costs, with no key to build
// and no allocation.
template <class Entry>
class WalkTable {
 public:
  template <class Same>
  Entry* Find(std::uint64_t hash, Same same) {
    if (entries_.empty()) return nullptr;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t b = hash & mask;; b = (b + 1) & mask) {
      const std::uint32_t e = index_[b];
      if (e == 0) return nullptr;
      Entry& entry = entries_[e - 1];
      if (same(entry)) return &entry;
    }
  }
  // Room for `n` entries before the table grows.
  void Reserve(std::size_t n) {
    entries_.reserve(n);
    std::size_t buckets = std::max<std::size_t>(64, index_.size());
    while (buckets < 4 * n) buckets *= 2;
    if (buckets == index_.size()) return;
    index_.assign(buckets, 0);
    for (std::size_t e = 0; e < entries_.size(); ++e) Place(e);
  }
  // Empty again, its storage kept for the next walk's entries.
  void Clear() {
    entries_.clear();
    std::fill(index_.begin(), index_.end(), 0u);
  }
  // In the order they were added: entry n - 1 has number n.
  const std::vector<Entry>& Entries() const { return entries_; }
  // The entry made of `parts`, made in place (a copy made first and moved in
  // was most of a first use's cost), is not in the table yet. The index is
  // kept at most a quarter full: a body's few names are looked up at every
  // use, and at half full one look-up in two probed a second bucket.
  template <class... Parts>
  Entry& Add(Parts&&... parts) {
    // Compilers without parenthesised aggregate initialisation (clang before
    // 16) build the entry from braces and move it in.
    if constexpr (std::is_constructible_v<Entry, Parts&&...>)
      entries_.emplace_back(std::forward<Parts>(parts)...);
    else
      entries_.push_back(Entry{std::forward<Parts>(parts)...});
    if (4 * entries_.size() > index_.size()) {
      index_.assign(std::max<std::size_t>(64, index_.size() * 2), 0);
      for (std::size_t e = 0; e < entries_.size(); ++e) Place(e);
    } else {
      Place(entries_.size() - 1);
    }
    return entries_.back();
  }

 private:
  void Place(std::size_t e) {
    const std::size_t mask = index_.size() - 1;
    std::size_t b = entries_[e].key.hash & mask;
    while (index_[b] != 0) b = (b + 1) & mask;
    index_[b] = static_cast<std::uint32_t>(e + 1);
  }

  std::vector<Entry> entries_;  // stable only between additions
  std::vector<std::uint32_t> index_;  // entry + 1, 0 when free
};

// A name's answer kept in a WalkTable.
template <class T>
struct KnownName {
  NameKey key;
  AnsiString name;
  T answer;
};

// The answer kept for `name` in `table`, asked of `make()` the first time.
template <class T, class Make>
T KnownAnswer(WalkTable<KnownName<T>>& table, const AnsiString& name, Make make) {
  const NameKey key(name);
  auto* known = table.Find(key.hash, [&](const KnownName<T>& e) { return key.Matches(e.key, name, e.name); });
  if (!known) known = &table.Add(key, name, make());
  return known->answer;
}
