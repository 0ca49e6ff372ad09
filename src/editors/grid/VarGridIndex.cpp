/*
 * Hash tables for checking the rows of a grid quickly, plus a case-folding substring test. A
 * pointer set, an index from text to an int and a counter of names share one scheme: a
 * power-of-two slot array searched by linear probing, where an empty slot ends a search. Adding
 * grows a table before it would pass half full, so an empty slot is always there and the
 * open-ended probe loops stop. The three differ in removal: the set closes the gap, the counter
 * leaves the key with a count of zero, and the text index has none.
 */
#include "editors/grid/VarGridIndex.h"

#include "sys/SysUtils.h"

#include <array>

namespace vargrid {

namespace {

// The upper case of every byte, made once: folding a name byte by byte
// through AnsiUpperChar was a call per byte.
const std::array<unsigned char, 256>& FoldTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(c)));
    return t;
  }();
  return table;
}

// Doubles from 16 until the table holds twice the count: 8 gives 16 slots, 9 gives 32. The power
// of two lets callers wrap a slot number with a mask.
std::size_t TableSize(std::size_t count) {
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  return size;
}

}  // namespace

// The key must already be in upper case, since only the text is folded here. In "LV_pump" the key
// "PUMP" is tried at offsets 0 to 3 and found at 3.
bool ContainsFolded(std::string_view text, std::string_view upperKey) {
  if (upperKey.empty()) return true;
  // Without this test the unsigned subtraction below would wrap round.
  if (upperKey.size() > text.size()) return false;
  const auto& fold = FoldTable();
  const std::size_t last = text.size() - upperKey.size();
  for (std::size_t i = 0; i <= last; ++i) {
    std::size_t j = 0;
    while (j < upperKey.size() && fold[static_cast<unsigned char>(text[i + j])] == static_cast<unsigned char>(upperKey[j])) ++j;
    if (j == upperKey.size()) return true;
  }
  return false;
}

void TPointerSet::Reset(std::size_t count) {
  const std::size_t size = TableSize(count);
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < size) ++bits;
  // The table size as a shift: 16 slots take 4 bits and give 60.
  FShift = 64 - bits;
  FSlots.assign(size, nullptr);
  FCount = 0;
}

bool TPointerSet::Insert(const void* item) {
  if (!item) return false;
  if (FSlots.empty() || 2 * (FCount + 1) > FSlots.size()) {
    // Kept at most half full: grown when the count it was made for is passed.
    std::vector<const void*> old;
    old.swap(FSlots);
    // The argument is worked out before Reset clears FCount. With 8 items in 16 slots the ninth
    // asks for room for 18 and gets 64 slots, so the inserts below cannot grow the table again.
    Reset(2 * (FCount + 1));
    for (const void* p : old)
      if (p) Insert(p);
  }
  const std::size_t mask = FSlots.size() - 1;
  std::size_t s = SlotOf(item);
  for (; FSlots[s]; s = (s + 1) & mask)
    if (FSlots[s] == item) return false;
  FSlots[s] = item;
  ++FCount;
  return true;
}

bool TPointerSet::Erase(const void* item) {
  if (!item || FSlots.empty()) return false;
  const std::size_t mask = FSlots.size() - 1;
  std::size_t hole = SlotOf(item);
  for (; FSlots[hole] != item; hole = (hole + 1) & mask)
    if (!FSlots[hole]) return false;
  // Each later item of the run that its own slot would not find past the
  // hole moves into it, so that no look-up stops short at the hole.
  for (std::size_t s = (hole + 1) & mask; FSlots[s]; s = (s + 1) & mask) {
    const std::size_t home = SlotOf(FSlots[s]);
    // Both distances are taken round the table's end by the mask. With the hole at 3 and an item
    // at 5, a home of 2 gives 3 >= 2 and the item moves; a home of 4 gives 1 and it stays, as its
    // search never crosses the hole.
    if (((s - home) & mask) >= ((s - hole) & mask)) {
      FSlots[hole] = FSlots[s];
      hole = s;
    }
  }
  FSlots[hole] = nullptr;
  --FCount;
  return true;
}

bool TPointerSet::Contains(const void* item) const {
  if (!item || FSlots.empty()) return false;
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t s = SlotOf(item);; s = (s + 1) & mask) {
    if (FSlots[s] == item) return true;
    if (!FSlots[s]) return false;
  }
}

TTextIndex::TTextIndex(std::size_t count, bool fold) : FFold(fold) {
  const std::size_t size = TableSize(count);
  FSlots.assign(size, 0);
  FMask = size - 1;
  FEntries.reserve(count);
}

std::uint32_t TTextIndex::Hash(std::string_view text) const {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto& fold = FoldTable();
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    h = (h ^ (FFold ? fold[b] : b)) * 0x100000001b3ull;
  }
  // The slot is taken from the low bits, so the high bits are mixed down into them.
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

bool TTextIndex::Same(const TEntry& entry, std::string_view text) const {
  if (entry.Size != text.size()) return false;
  if (!FFold) return std::string_view(entry.Text, entry.Size) == text;
  const auto& fold = FoldTable();
  for (std::size_t i = 0; i < text.size(); ++i)
    if (fold[static_cast<unsigned char>(entry.Text[i])] != fold[static_cast<unsigned char>(text[i])]) return false;
  return true;
}

// Returns the value kept for the text, adding it with `initial` if new. The entry keeps a pointer
// to the characters, not a copy, so they must outlive the index. The reference may dangle once a
// later Get adds an entry.
int& TTextIndex::Get(std::string_view text, int initial) {
  const std::uint32_t h = Hash(text);
  // A slot holds the hash in its upper half and the entry's number, counted from 1, in its lower
  // half. Zero can therefore mean empty even for a hash of 0, and most mismatches are rejected
  // without reading the text.
  const std::uint64_t tag = static_cast<std::uint64_t>(h) << 32;
  std::size_t s = h & FMask;
  for (;; s = (s + 1) & FMask) {
    const std::uint64_t slot = FSlots[s];
    if (!slot) break;
    if ((slot & 0xFFFFFFFF00000000ull) == tag) {
      TEntry& e = FEntries[static_cast<std::size_t>(slot & 0xFFFFFFFFull) - 1];
      if (Same(e, text)) {
        ++FRepeats;
        return e.Value;
      }
    }
  }
  // Kept at most half full: grown when the count it was made for is passed.
  if (2 * (FEntries.size() + 1) > FSlots.size()) {
    std::vector<std::uint64_t> old;
    old.swap(FSlots);
    FSlots.assign(old.size() * 2, 0);
    FMask = FSlots.size() - 1;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
      const std::uint32_t eh = Hash(std::string_view(FEntries[i].Text, FEntries[i].Size));
      std::size_t t = eh & FMask;
      while (FSlots[t]) t = (t + 1) & FMask;
      FSlots[t] = (static_cast<std::uint64_t>(eh) << 32) | (i + 1);
    }
    // The free slot found earlier belonged to the old table, so it is looked for again.
    s = h & FMask;
    while (FSlots[s]) s = (s + 1) & FMask;
  }
  FEntries.push_back(TEntry{text.data(), static_cast<std::uint32_t>(text.size()), initial});
  FSlots[s] = tag | FEntries.size();
  return FEntries.back().Value;
}

const int* TTextIndex::Find(std::string_view text) const {
  const std::uint32_t h = Hash(text);
  const std::uint64_t tag = static_cast<std::uint64_t>(h) << 32;
  for (std::size_t s = h & FMask;; s = (s + 1) & FMask) {
    const std::uint64_t slot = FSlots[s];
    if (!slot) return nullptr;
    if ((slot & 0xFFFFFFFF00000000ull) == tag) {
      const TEntry& e = FEntries[static_cast<std::size_t>(slot & 0xFFFFFFFFull) - 1];
      if (Same(e, text)) return &e.Value;
    }
  }
}

std::uint64_t TNameCounts::Key(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  // Zero marks an empty slot, so no name may have it as its key.
  return h ? h : 1;
}

// Gives the key's slot or the empty one where it would go; the table must not be empty.
std::size_t TNameCounts::SlotOf(std::uint64_t key) const {
  const std::size_t mask = FSlots.size() - 1;
  std::size_t s = static_cast<std::size_t>(key) & mask;
  while (FSlots[s].Key && FSlots[s].Key != key) s = (s + 1) & mask;
  return s;
}

void TNameCounts::Reset(std::size_t count) {
  FSlots.assign(TableSize(count), TSlot{});
  FUsed = 0;
}

void TNameCounts::Add(std::string_view name) {
  if (FSlots.empty()) Reset(16);
  const std::uint64_t key = Key(name);
  std::size_t s = SlotOf(key);
  if (!FSlots[s].Key) {
    // Kept at most half full; names no row holds any more go at the growth.
    if (2 * (FUsed + 1) > FSlots.size()) {
      std::vector<TSlot> old;
      old.swap(FSlots);
      std::size_t live = 0;
      for (const TSlot& slot : old) live += slot.Count > 0;
      Reset(2 * (live + 1));
      for (const TSlot& slot : old)
        if (slot.Count > 0) {
          FSlots[SlotOf(slot.Key)] = slot;
          ++FUsed;
        }
      s = SlotOf(key);
    }
    FSlots[s].Key = key;
    ++FUsed;
  }
  ++FSlots[s].Count;
}

// The key stays in its slot at zero, so that searches passing over it still reach later keys. An
// unknown name lands on an empty slot, whose count is already 0.
void TNameCounts::Remove(std::string_view name) {
  if (FSlots.empty()) return;
  TSlot& slot = FSlots[SlotOf(Key(name))];
  if (slot.Count > 0) --slot.Count;
}

std::uint32_t TNameCounts::Count(std::string_view name) const {
  if (FSlots.empty()) return 0;
  return FSlots[SlotOf(Key(name))].Count;
}

}  // namespace vargrid
