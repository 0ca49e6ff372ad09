// Small maps keyed by an id or an address for look-ups on a build's hot
// paths: KeyIndex (in sys, beneath the item layer that keeps its ids in one)
// and the answers kept by key on top of it.
#pragma once

#include "sys/KeyIndex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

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
