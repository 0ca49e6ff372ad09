#include "compiler/st/ast/AstNode.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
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
  blocks_.clear();
  lastBlockSize_ = 0;
  next_ = nullptr;
  left_ = 0;
}

void NodeArena::FreeBlock::operator()(std::byte* block) const { std::free(block); }

namespace {

constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargeBlock = 2 * 1024 * 1024;

// Large trees take their memory in 2 MiB blocks the kernel may back with huge
// pages: a 100,000-line body otherwise spends a good part of its parse in page
// faults on fresh memory, one per 4 KiB.
std::byte* NewBlock(std::size_t size) {
  void* block = nullptr;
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

void* NodeArena::AllocateInNewBlock(std::size_t size, std::size_t alignment) {
  // Small bodies keep a small first block; each further block doubles up to
  // the large size, and an oversized node gets a block of its own size.
  std::size_t blockSize = lastBlockSize_ == 0 ? kFirstBlock : std::min(lastBlockSize_ * 2, kLargeBlock);
  if (size + alignment > blockSize) blockSize = (size + alignment + kFirstBlock - 1) / kFirstBlock * kFirstBlock;
  if (blockSize >= kLargeBlock) blockSize = (blockSize + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
  blocks_.emplace_back(nullptr);
  try {
    blocks_.back().reset(NewBlock(blockSize));
  } catch (...) {
    blocks_.pop_back();
    throw;
  }
  lastBlockSize_ = std::max(lastBlockSize_, std::min(blockSize, kLargeBlock));
  next_ = blocks_.back().get();
  left_ = blockSize;
  const std::size_t pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (alignment - 1);
  void* at = next_ + pad;
  next_ += pad + size;
  left_ -= pad + size;
  return at;
}

}  // namespace ast
