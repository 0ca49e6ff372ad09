#include "compiler/st/ast/AstNode.h"

#include "compiler/st/ast/KeptBlocks.h"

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
// large body (64 blocks, 128 MiB).
using KeptTreeBlocks = KeptBlocks<64>;

// Large trees take their memory in 2 MiB blocks the kernel may back with huge
// pages: a 100,000-line body otherwise spends a good part of its parse in page
// faults on fresh memory, one per 4 KiB.
std::byte* NewBlock(std::size_t size) {
  void* block = nullptr;
  if (size == kLargeBlock) block = KeptTreeBlocks::Instance().Take();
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

AstNode* ReplaceOperand(AstNode* parent, std::size_t index, AstNode* node) {
  AstNode*& slot = parent->children[index];
  AstNode* old = slot;
  slot = node;
  switch (parent->nodeKind) {
    case NodeKind::Attribution: {
      auto* n = static_cast<Attribution*>(parent);
      (index == 0 ? n->target : n->value) = node;
      break;
    }
    case NodeKind::Conditional: {
      auto* n = static_cast<Conditional*>(parent);
      if (index == 0) n->condition = node;
      else if (index == 1) n->thenPart = static_cast<NodeList*>(node);
      else n->elsePart = node;
      break;
    }
    case NodeKind::Loop: {
      auto* n = static_cast<Loop*>(parent);
      if (index == 0) n->condition = node;
      else n->body = static_cast<NodeList*>(node);
      break;
    }
    case NodeKind::LoopControl: {
      auto* n = static_cast<LoopControl*>(parent);
      AstNode** fields[] = {&n->controlVariable, &n->initialValue, &n->finalValue, &n->increment};
      *fields[index] = node;
      break;
    }
    case NodeKind::Switch: {
      auto* n = static_cast<Switch*>(parent);
      if (index == 0) n->selector = node;
      else n->cases = static_cast<NodeList*>(node);
      break;
    }
    case NodeKind::Case: {
      auto* n = static_cast<Case*>(parent);
      (index == 0 ? n->labels : n->body) = static_cast<NodeList*>(node);
      break;
    }
    case NodeKind::Subrange: {
      auto* n = static_cast<Subrange*>(parent);
      (index == 0 ? n->low : n->high) = node;
      break;
    }
    case NodeKind::FieldAccess: {
      auto* n = static_cast<FieldAccess*>(parent);
      (index == 0 ? n->base : n->field) = node;
      break;
    }
    case NodeKind::IndexAccess: {
      auto* n = static_cast<IndexAccess*>(parent);
      (index == 0 ? n->base : n->indexes) = node;
      break;
    }
    case NodeKind::Operation: {
      auto* n = static_cast<Operation*>(parent);
      (index == 0 ? n->left : n->right) = node;
      break;
    }
    case NodeKind::Call: {
      auto* n = static_cast<Call*>(parent);
      (index == 0 ? n->callee : n->arguments) = node;
      break;
    }
    case NodeKind::ParameterAssign: {
      auto* n = static_cast<ParameterAssign*>(parent);
      (index == 0 ? n->name : n->value) = node;
      break;
    }
    default:
      // Lists and the other kinds name their operands by place alone.
      break;
  }
  return old;
}

void NodeArena::Reuse() {
  if (blocks_.empty() || blocks_.front().size != kFirstBlock) {
    Clear();
    return;
  }
  const Block first = blocks_.front();
  blocks_.erase(blocks_.begin());
  Clear();
  blocks_.push_back(first);
  lastBlockSize_ = first.size;
  next_ = first.at;
  left_ = first.size;
}

void NodeArena::ReleaseBlock(std::byte* block, std::size_t size) {
  if (size == kLargeBlock && KeptTreeBlocks::Instance().Keep(block)) return;
  std::free(block);
}

void* NodeArena::AllocateInNewBlock(std::size_t size, std::size_t alignment) {
  // Small bodies keep a small first block; each further block doubles up to
  // the large size, and an oversized node gets a block of its own size.
  std::size_t blockSize = lastBlockSize_ == 0 ? kFirstBlock : std::min(lastBlockSize_ * 2, kLargeBlock);
  if (size + alignment + kGrain > blockSize)
    blockSize = (size + alignment + kGrain + kFirstBlock - 1) / kFirstBlock * kFirstBlock;
  if (blockSize >= kLargeBlock) blockSize = (blockSize + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
  blocks_.reserve(blocks_.size() + 1);
  blocks_.push_back(Block{NewBlock(blockSize), blockSize});
  lastBlockSize_ = std::max(lastBlockSize_, std::min(blockSize, kLargeBlock));
  next_ = blocks_.back().at;
  left_ = blockSize;
  const std::size_t pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (alignment - 1);
  void* at = next_ + pad;
  next_ += pad + Grains(size);
  left_ -= pad + Grains(size);
  return at;
}

}  // namespace ast
