#include "compiler/st/ast/AstNode.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <new>

namespace ast {

AstNode::~AstNode() = default;

NodeArena::~NodeArena() { Clear(); }

void NodeArena::Clear() {
  // Each node's destructor frees only its own vectors and strings, so the
  // release is a flat loop whatever the depth of the tree.
  for (AstNode* node : nodes_)
    if (node) node->~AstNode();
  nodes_.clear();
  count_ = 0;
  for (const Block& block : blocks_) ReleaseBlock(block.at, block.size);
  blocks_.clear();
  lastBlockSize_ = 0;
  next_ = nullptr;
  left_ = 0;
}

namespace {

constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargeBlock = 2 * 1024 * 1024;

// A tree takes about 1 KiB a line, and a large body's blocks, once freed, go
// back to the kernel: the next parse of a large body (the next compile, or the
// next pass over the same text) then pays for the kernel zeroing fresh pages
// again, about a fifth of its time. Freed large blocks are kept for the next
// tree instead, up to a bound, so the memory held back stays that of one
// large body. Sanitizer builds keep none, so that a read of a released tree
// is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define ORV_AST_KEEP_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_AST_KEEP_BLOCKS 0
#endif
#endif
#ifndef ORV_AST_KEEP_BLOCKS
#define ORV_AST_KEEP_BLOCKS 1
#endif

constexpr std::size_t kKeptBlocks = ORV_AST_KEEP_BLOCKS ? 64 : 0;  // 128 MiB

// A fixed array, so that keeping a block never allocates (it happens while a
// tree is released, in destructors).
struct KeptBlocks {
  std::mutex lock;
  std::array<std::byte*, kKeptBlocks + 1> blocks{};
  std::size_t count = 0;
};

// Never destroyed: a tree released while the process ends (an arena in a
// static object) must still find it; the process's end returns the memory.
KeptBlocks& Kept() {
  static KeptBlocks* const kept = new KeptBlocks;
  return *kept;
}

std::byte* TakeKeptBlock() {
  if (kKeptBlocks == 0) return nullptr;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  return kept.count == 0 ? nullptr : kept.blocks[--kept.count];
}

// Large trees take their memory in 2 MiB blocks the kernel may back with huge
// pages: a 100,000-line body otherwise spends a good part of its parse in page
// faults on fresh memory, one per 4 KiB.
std::byte* NewBlock(std::size_t size) {
  void* block = nullptr;
  if (size == kLargeBlock) block = TakeKeptBlock();
  if (block) return static_cast<std::byte*>(block);
  if (size >= kLargeBlock) {
    block = std::aligned_alloc(kLargeBlock, size);
#ifdef MADV_HUGEPAGE
    if (block) madvise(block, size, MADV_HUGEPAGE);
#endif
  } else {
    block = std::malloc(size);
  }
  if (!block) throw std::bad_alloc();
  return static_cast<std::byte*>(block);
}

}  // namespace

void NodeArena::ReleaseBlock(std::byte* block, std::size_t size) {
  if (kKeptBlocks != 0 && size == kLargeBlock) {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.count < kKeptBlocks) {
      kept.blocks[kept.count++] = block;
      return;
    }
  }
  std::free(block);
}

void* NodeArena::AllocateInNewBlock(std::size_t size, std::size_t alignment) {
  // Small bodies keep a small first block; each further block doubles up to
  // the large size, and an oversized node gets a block of its own size.
  std::size_t blockSize = lastBlockSize_ == 0 ? kFirstBlock : std::min(lastBlockSize_ * 2, kLargeBlock);
  if (size + alignment > blockSize) blockSize = (size + alignment + kFirstBlock - 1) / kFirstBlock * kFirstBlock;
  if (blockSize >= kLargeBlock) blockSize = (blockSize + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
  blocks_.reserve(blocks_.size() + 1);
  blocks_.push_back(Block{NewBlock(blockSize), blockSize});
  lastBlockSize_ = std::max(lastBlockSize_, std::min(blockSize, kLargeBlock));
  next_ = blocks_.back().at;
  left_ = blockSize;
  const std::size_t pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (alignment - 1);
  void* at = next_ + pad;
  next_ += pad + size;
  left_ -= pad + size;
  return at;
}

}  // namespace ast
