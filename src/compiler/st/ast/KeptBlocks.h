// A bounded process-wide stock of released memory blocks of one size, taken
// again by the next allocation instead of fresh pages the kernel must zero.
// A fixed array, so that keeping a block never allocates (it happens in
// destructors). Sanitizer builds keep none, so that a read of released memory
// is still caught.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_KEEP_RELEASED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_KEEP_RELEASED_BLOCKS 0
#endif
#endif
#ifndef ORV_KEEP_RELEASED_BLOCKS
#define ORV_KEEP_RELEASED_BLOCKS 1
#endif

namespace ast {

template <std::size_t MaxBlocks>
class KeptBlocks {
 public:
  static constexpr std::size_t kCapacity = ORV_KEEP_RELEASED_BLOCKS ? MaxBlocks : 0;

  // Never destroyed: memory released while the process ends (held by a static
  // object) must still find it; the process's end returns the memory.
  static KeptBlocks& Instance() {
    static KeptBlocks* const kept = new KeptBlocks;
    return *kept;
  }
  // A kept block, or null.
  void* Take() {
    if (kCapacity == 0) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    return count_ == 0 ? nullptr : blocks_[--count_];
  }
  // True when the block was kept; otherwise the caller frees it.
  bool Keep(void* block) {
    if (kCapacity == 0 || !block) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ >= kCapacity) return false;
    blocks_[count_++] = block;
    return true;
  }

 private:
  std::mutex lock_;
  std::array<void*, kCapacity + 1> blocks_{};
  std::size_t count_ = 0;
};

}  // namespace ast
