// One object of T for each nesting level of the calls (or the generators)
// being written on this thread, reused by the next one at that level: made
// and dropped for every call, such state cost more than setting back what a
// call reads first. Held by pointer, so that an outer level's object stays in
// place while a nested call adds one. The user sets back what it reads before
// it writes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <class T>
class ThreadLevel {
 public:
  ThreadLevel() {
    std::vector<std::unique_ptr<T>>& kept = Levels();
    std::size_t& depth = Depth();
    item_ = depth < kept.size() ? kept[depth].get() : &AddLevel(kept);
    ++depth;
  }
  ~ThreadLevel() { --Depth(); }
  ThreadLevel(const ThreadLevel&) = delete;
  ThreadLevel& operator=(const ThreadLevel&) = delete;
  T& operator*() const { return *item_; }
  T* operator->() const { return item_; }

 private:
  static std::vector<std::unique_ptr<T>>& Levels() {
    static thread_local std::vector<std::unique_ptr<T>> kept;
    return kept;
  }
  static std::size_t& Depth() {
    static thread_local std::size_t level = 0;
    return level;
  }
  [[gnu::noinline, gnu::cold]] static T& AddLevel(std::vector<std::unique_ptr<T>>& kept) {
    return *kept.emplace_back(std::make_unique<T>());
  }
  T* item_;
};
