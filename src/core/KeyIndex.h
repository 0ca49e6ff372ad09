// Small maps keyed by an id or an address, for look-ups on a build's hot
// paths: a node-based map's look-up waited on memory at its bucket and at each
// node it passed, and hashed through a division by a prime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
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

// Answers kept by the address (or id) of what they are for, read as a map
// (find, end, emplace, try_emplace, operator[]; no erase). The entries sit in
// blocks that stay in place as entries are added, so a reference to an answer
// holds while more are kept, and after clear() the blocks and the values' own
// storage serve the next answers.
template <class Key, class Value>
class AddressMemo {
 public:
  struct Entry {
    Key first{};
    Value second{};
  };
  using iterator = Entry*;
  Entry* end() const { return nullptr; }
  Entry* find(Key key) const { return index_.Find(key); }
  std::pair<Entry*, bool> emplace(Key key, Value value) {
    if (Entry* e = find(key)) return {e, false};
    Entry& e = Add(key);
    e.second = std::move(value);
    return {&e, true};
  }
  // An entry made here holds an empty value.
  std::pair<Entry*, bool> try_emplace(Key key) {
    if (Entry* e = find(key)) return {e, false};
    Entry& e = Add(key);
    // A list left by an earlier answer keeps its room.
    if constexpr (requires { e.second.clear(); })
      e.second.clear();
    else
      e.second = Value();
    return {&e, true};
  }
  Value& operator[](Key key) { return try_emplace(key).first->second; }
  bool empty() const { return count_ == 0; }
  std::size_t capacity() const { return blocks_.size() * kBlock; }
  void clear() {
    index_.Clear();
    count_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 16;
  Entry& Add(Key key) {
    if (count_ == capacity()) blocks_.push_back(std::make_unique<Entry[]>(kBlock));
    Entry& e = blocks_[count_ / kBlock][count_ % kBlock];
    ++count_;
    e.first = key;
    index_.Set(key, &e);
    return e;
  }

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  KeyIndex<Key, Entry> index_;
  std::size_t count_ = 0;
};
