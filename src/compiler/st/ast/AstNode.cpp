#include "compiler/st/ast/AstNode.h"

#include <algorithm>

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
  next_ = nullptr;
  left_ = 0;
}

void* NodeArena::Allocate(std::size_t size, std::size_t alignment) {
  constexpr std::size_t kBlockSize = 64 * 1024;
  std::size_t pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (alignment - 1);
  if (!next_ || pad + size > left_) {
    const std::size_t blockSize = std::max(kBlockSize, size + alignment);
    blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[blockSize]));
    next_ = blocks_.back().get();
    left_ = blockSize;
    pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (alignment - 1);
  }
  void* at = next_ + pad;
  next_ += pad + size;
  left_ -= pad + size;
  return at;
}

}  // namespace ast
