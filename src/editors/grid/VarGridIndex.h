// Indexes a variable grid builds once per load or store, sized for the whole
// list at once: open addressing over flat arrays, no allocation per entry.
// A grid of 50,000 declarations checks every row against them, and node-based
// hash maps spent most of that load in malloc and in cache misses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vargrid {

// Whether `text` holds `upperKey` (already upper-cased) in any case, as
// AnsiUpperCase(text).find(upperKey) says, without a copy of the text.
bool ContainsFolded(std::string_view text, std::string_view upperKey);

// A set of pointers (records of the list as last loaded or stored).
class TPointerSet {
 public:
  template <class T>
  void Assign(const std::vector<T*>& items) {
    Reset(items.size());
    for (const T* item : items) Insert(item);
  }
  bool Contains(const void* item) const;
  // Empties the set, sized for `count` items (more still fit).
  void Reset(std::size_t count);
  // False when the item was there already (or is null).
  bool Insert(const void* item);
  // False when the item was not there.
  bool Erase(const void* item);

 private:
  std::size_t SlotOf(const void* item) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(item) * 0x9E3779B97F4A7C15ull) >> FShift);
  }
  std::vector<const void*> FSlots;
  std::size_t FCount = 0;
  unsigned FShift = 64;
};

// Text → int for texts that outlive the index (the records' own fields);
// with `fold` the texts compare in any case, as AnsiUpperCase does.
class TTextIndex {
 public:
  TTextIndex(std::size_t count, bool fold);
  // The value of a text, made with `initial` when the text is new.
  int& Get(std::string_view text, int initial);
  const int* Find(std::string_view text) const;
  // How many Gets found their text there already: none, and no text is held twice.
  std::size_t Repeats() const { return FRepeats; }

 private:
  struct TEntry {
    const char* Text;
    std::uint32_t Size;
    int Value;
  };
  std::uint32_t Hash(std::string_view text) const;
  bool Same(const TEntry& entry, std::string_view text) const;
  // Each slot: the hash's high half, then the entry number + 1 (0: free).
  std::vector<std::uint64_t> FSlots;
  std::vector<TEntry> FEntries;
  std::size_t FMask = 0;
  std::size_t FRepeats = 0;
  bool FFold = false;
};

// How many rows hold each name, kept by a 64-bit hash of the name as it
// stands (no text is held, so the rows' texts may move): a name whose hash
// no row holds is held by no row for sure; one whose hash some row holds
// almost always is, which a look at the rows confirms.
class TNameCounts {
 public:
  // Empties the counts, sized for `count` names (more still fit).
  void Reset(std::size_t count);
  void Add(std::string_view name);
  // A name added before; nothing for one that was not.
  void Remove(std::string_view name);
  std::uint32_t Count(std::string_view name) const;

 private:
  struct TSlot {
    std::uint64_t Key = 0;  // 0: free
    std::uint32_t Count = 0;
  };
  static std::uint64_t Key(std::string_view name);
  std::size_t SlotOf(std::uint64_t key) const;
  std::vector<TSlot> FSlots;
  std::size_t FUsed = 0;  // slots with a key, a count of 0 included
};

}  // namespace vargrid
