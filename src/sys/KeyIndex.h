// A map from a key (an id or an address) to a non-null pointer, in one flat
// array: a node-based map's look-up waited on memory at its bucket and at
// each node it passed, and hashed through a division by a prime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// Key to a non-null T*, open-addressed in one array of (key, pointer) slots
// and at most half full, so that a search reads one or two slots in place.
template <class Key, class T>
class KeyIndex {
 public:
  T* Find(Key key) const {
    if (used_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = SlotOf(key);; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.value) return nullptr;
      if (s.key == key) return s.value;
    }
  }
  // Replaces what `key` held; a null value is not entered.
  void Set(Key key, T* value) {
    if (!value) return;
    if (2 * (used_ + 1) > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = SlotOf(key);
    while (slots_[i].value && !(slots_[i].key == key)) i = (i + 1) & mask;
    if (!slots_[i].value) ++used_;
    slots_[i] = Slot{key, value};
  }
  // Takes `key` out; false when it held nothing. The slots after it that
  // would no longer be found move back into the gap, so no mark of a freed
  // slot lengthens later searches.
  bool Erase(Key key) {
    if (used_ == 0) return false;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = SlotOf(key);
    for (;; i = (i + 1) & mask) {
      if (!slots_[i].value) return false;
      if (slots_[i].key == key) break;
    }
    for (std::size_t j = (i + 1) & mask; slots_[j].value; j = (j + 1) & mask) {
      const std::size_t home = SlotOf(slots_[j].key);
      // Slot j stays when its home lies cyclically in (i, j].
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = Slot{};
    --used_;
    return true;
  }
  // Room for `count` keys before the next growth.
  void Reserve(std::size_t count) {
    while (2 * count > slots_.size()) Grow();
  }
  // Empties the index and keeps its room.
  void Clear() {
    if (used_ == 0) return;
    for (Slot& s : slots_) s = Slot{};
    used_ = 0;
  }
  std::size_t size() const { return used_; }
  std::size_t capacity() const { return slots_.size(); }

 private:
  struct Slot {
    Key key{};
    T* value = nullptr;
  };
  static std::uint64_t Bits(Key key) {
    if constexpr (std::is_pointer_v<Key>)
      return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    else
      return static_cast<std::uint64_t>(key);
  }
  // Ids come in runs and objects of one class lie at addresses alike in their
  // low bits: the slot is taken from the high bits of the key's product with
  // an odd constant.
  std::size_t SlotOf(Key key) const {
    return static_cast<std::size_t>((Bits(key) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
    old.swap(slots_);
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(slots_.size()));
    used_ = 0;
    for (const Slot& s : old)
      if (s.value) Set(s.key, s.value);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  unsigned shift_ = 64;
};
