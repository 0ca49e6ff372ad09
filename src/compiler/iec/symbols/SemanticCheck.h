// The semantic check of one ST body: every node is resolved once, children
// before parents, against the POU's scope; the problems found come back as
// records in walk order, and the type of each resolved node in a map that the
// code generator reads afterwards.
#pragma once

#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/iec/symbols/TypeDescriptor.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ast {
class AstNode;
class Attribution;
class FieldAccess;
class Identifier;
class IndexAccess;
class Integer;
}  // namespace ast

struct SemanticError {
  int kind = 0;
  int messageId = 0;
  int line = 0;
  int column = 0;
  std::vector<AnsiString> params;
};

// The record of a problem found at `node`: its first line and column, or 1, 1
// without a node (a problem of the whole body). Parameters are cut as
// MessageParameter cuts them.
SemanticError SemanticErrorAt(int messageId, const ast::AstNode* node, std::vector<AnsiString> params = {});
// A message parameter as a message shows it: a name or literal of the
// source may be any length, and a message is read on one line of a list, so
// beyond 64 characters it is cut there and ends in an ellipsis.
AnsiString MessageParameter(AnsiString text);

// A value held in place where an owning pointer stood: the check types most
// nodes of a body, and an allocation for each was a large part of its cost.
// Reads as that pointer (test, ->, *, get, reset, comparison with nullptr);
// moving empties the source.
template <class T>
class InPlace {
 public:
  InPlace() = default;
  InPlace(std::nullptr_t) {}
  InPlace(std::unique_ptr<T> p) {
    if (p) Set(*p);
  }
  explicit InPlace(const T& t) { Set(t); }
  InPlace(InPlace&& other) noexcept : value_(other.value_), has_(other.has_) { other.has_ = false; }
  InPlace& operator=(InPlace&& other) noexcept {
    value_ = other.value_;
    has_ = other.has_;
    if (this != &other) other.has_ = false;
    return *this;
  }
  InPlace(const InPlace&) = delete;
  InPlace& operator=(const InPlace&) = delete;

  explicit operator bool() const { return has_; }
  T* get() { return has_ ? &value_ : nullptr; }
  const T* get() const { return has_ ? &value_ : nullptr; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  void reset() { has_ = false; }
  void assign(const T& t) { Set(t); }
  friend bool operator==(const InPlace& slot, std::nullptr_t) { return !slot.has_; }

 private:
  void Set(const T& t) {
    value_ = t;
    has_ = true;
  }
  // Potentially overlapping: the flag, and the holder's next members, may
  // take the value's tail padding.
  [[no_unique_address]] T value_{};
  bool has_ = false;
};
using TypeSlot = InPlace<TypeDescriptor>;

// What a resolved node stands for: a value (kind 3, typed or of unknown type)
// or a namespace name (kind 1). Move-only. Holds nothing outside itself, so
// the map's entries need no destructor run, and packs into 24 bytes, its
// flags in the type's padding: the check writes one for every node of a
// body and the generator reads them back, two entries to a cache line.
class ExpressionType {
 public:
  ExpressionType() = default;
  ExpressionType(std::unique_ptr<TypeDescriptor> t, bool inOut) : type(std::move(t)), isInOut(inOut) {}
  ExpressionType(const TypeDescriptor& t, bool inOut) : type(t), isInOut(inOut) {}
  explicit ExpressionType(std::uint32_t namespaceItemId) : kind(1), namespaceId(static_cast<int>(namespaceItemId)) {}
  ExpressionType(ExpressionType&&) = default;
  ExpressionType& operator=(ExpressionType&&) = default;
  ~ExpressionType() = default;

  [[no_unique_address]] TypeSlot type;
  bool isInOut = false;
  std::uint8_t kind = 3;
  [[no_unique_address]] InPlace<int> namespaceId;
  // An identifier's name as the check numbered the names of its walk: two
  // identifiers of one walk with the same number have the same name. 0 for
  // none (no identifier, more names than the number holds). The generator
  // keeps what it resolves per number, and so hashes no name the check hashed.
  std::uint16_t nameNumber = 0;
};
static_assert(sizeof(ExpressionType) <= 24, "the map holds an entry for every node of a body");

struct ResolveResult {
  ResolveResult() = default;
  ResolveResult(const std::vector<SemanticError>& list, ExpressionType t) : errors(list), type(std::move(t)) {}
  std::vector<SemanticError> errors;
  ExpressionType type;
};

// The type of each resolved node. The check adds an entry for every node of
// the body and the generator looks most of them up again: a node-based map's
// allocation per entry was the check's largest cost. Entries sit in fixed
// blocks (references stay valid as entries are added) in insertion order,
// found through an open-addressing index. Reads as a map: emplace, find, at
// (throws std::out_of_range), count, iteration over key/value pairs.
class NodeTypeMap {
 public:
  using key_type = const ast::AstNode*;
  using mapped_type = ExpressionType;
  using value_type = std::pair<const ast::AstNode* const, ExpressionType>;

  template <bool IsConst>
  class Iter {
    using Map = std::conditional_t<IsConst, const NodeTypeMap, NodeTypeMap>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NodeTypeMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<IsConst, const value_type*, value_type*>;
    using reference = std::conditional_t<IsConst, const value_type&, value_type&>;

    Iter() = default;
    Iter(Map* map, std::size_t i) : map_(map), i_(i) {}
    operator Iter<true>() const { return Iter<true>(map_, i_); }
    reference operator*() const { return map_->Entry(i_); }
    pointer operator->() const { return &map_->Entry(i_); }
    Iter& operator++() {
      ++i_;
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      ++i_;
      return before;
    }
    bool operator==(const Iter& other) const { return i_ == other.i_ && map_ == other.map_; }

   private:
    Map* map_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  NodeTypeMap();
  NodeTypeMap(const NodeTypeMap&) = delete;
  NodeTypeMap& operator=(const NodeTypeMap&) = delete;
  ~NodeTypeMap();

  std::pair<iterator, bool> emplace(const ast::AstNode* key, ExpressionType&& value);
  iterator find(const ast::AstNode* key) {
    const std::uint32_t e = Slot(key);
    return iterator(this, e == kNone ? size_ : e);
  }
  const_iterator find(const ast::AstNode* key) const {
    const std::uint32_t e = Slot(key);
    return const_iterator(this, e == kNone ? size_ : e);
  }
  ExpressionType& at(const ast::AstNode* key);
  const ExpressionType& at(const ast::AstNode* key) const;
  // find() for a caller that has read the key's note (its typeEntry, kNone
  // for a null key): a node noted for this map, as nearly every one is, is
  // answered without a call. The generator reads most nodes' entries so.
  const ExpressionType* FindNoted(const ast::AstNode* key, std::uint32_t note) const {
    if (note < size_ && Entry(note).first == key) return &Entry(note).second;
    const std::uint32_t e = Slot(key);
    return e == kNone ? nullptr : &Entry(e).second;
  }
  // The note names the key's entry in this map: a reader may keep its own
  // answers for the node by that number.
  bool Notes(const ast::AstNode* key, std::uint32_t note) const { return note < size_ && Entry(note).first == key; }
  // Asks the memory of entries [first, first + n) ahead of their reading (a
  // hint: any part beyond the map is left out).
  void PrefetchEntries(std::uint32_t first, std::uint32_t n) const {
    const std::size_t last = std::size_t{first} + n < size_ ? std::size_t{first} + n : size_;
    for (std::size_t i = first; i < last;) {
      // Entries are contiguous within a block.
      const std::size_t blockEnd = (i | (kBlockSize - 1)) + 1;
      const std::size_t stop = blockEnd < last ? blockEnd : last;
      const char* end = reinterpret_cast<const char*>(&Entry(stop - 1) + 1);
      for (const char* p = reinterpret_cast<const char*>(&Entry(i)); p < end; p += 64) __builtin_prefetch(p);
      i = stop;
    }
  }
  // The symbol the walk that typed the map resolved each numbered name to
  // (see ExpressionType::nameNumber), null for a name it did not resolve and
  // for every name of a map that more than one walk typed.
  const Symbol* NamedSymbol(std::size_t number) const {
    return number - 1 < namedSymbols_.size() ? namedSymbols_[number - 1] : nullptr;
  }
  void SetNamedSymbols(std::vector<const Symbol*> symbols) { namedSymbols_ = std::move(symbols); }
  std::size_t count(const ast::AstNode* key) const { return Slot(key) != kNone ? 1 : 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserve(std::size_t n);
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::size_t kBlockBits = 9;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
  struct Block {
    alignas(value_type) unsigned char bytes[kBlockSize * sizeof(value_type)];
  };
  // Freed blocks are kept for the next map, up to a bound (see the source).
  struct BlockRelease {
    void operator()(Block* block) const noexcept;
  };
  static Block* NewBlock();

  // Nodes of one 4 KiB stretch of memory keep their order within a short run
  // of buckets (the check adds them and the generator reads them in about the
  // order the parser made them, so probes stream through the index), and the
  // stretches are spread over the table by a mixed hash of their address:
  // arena blocks aligned alike must not pile onto the same buckets.
  static std::size_t Hash(const ast::AstNode* key) {
    const auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    const std::uint64_t stretch = (p >> 12) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(((stretch >> 24) << 8) | ((p >> 4) & 0xFF));
  }
  struct Bucket {
    const ast::AstNode* key;
    std::uint32_t entry;  // kNone when free
  };
  value_type& Entry(std::size_t i) const {
    return *std::launder(reinterpret_cast<value_type*>(blocks_[i >> kBlockBits]->bytes) + (i & (kBlockSize - 1)));
  }
  // The entry's index, or kNone: the node's own note of its entry when it
  // holds for this map, the index otherwise.
  std::uint32_t Slot(const ast::AstNode* key) const;
  std::uint32_t SlotWithoutNote(const ast::AstNode* key) const;
  // While no other map exists beside this one, only this map notes entries in
  // nodes, so a node whose note does not lead to itself has no entry here and
  // the index is not kept at all. Once another map appears the index is built
  // (once, also from a const look-up) and kept from then on.
  // While a walk appends to the map without an index, the nodes it has typed
  // are noted for this map whatever other maps exist (see
  // NodeTypeMapWalk::Appender).
  bool NotesAlone() const {
    return appending_ ||
           (!indexed_.load(std::memory_order_acquire) && madeCount_.load(std::memory_order_relaxed) == createdAt_);
  }
  static inline std::atomic<std::uint64_t> madeCount_{0};
  // Constructs entry size_ for `key`, which has none yet.
  void Append(const ast::AstNode* key, ExpressionType&& value);
  void AddBlock();
  // The check's walk types most nodes straight into their entry (the storage
  // of entry size_, then counted and noted in its node once it is typed) and
  // reads its operands' entries through their notes, all inlined there.
  friend class NodeTypeMapWalk;
  void* NextEntryStorage();
  void CountNext(const ast::AstNode* key);
  // The node certainly has no entry here (see NotesAlone).
  bool SurelyAbsent(const ast::AstNode* key) const;
  std::pair<iterator, bool> IndexedEmplace(const ast::AstNode* key, ExpressionType&& value);
  void EnsureIndex() const;
  std::uint32_t ProbedSlot(const ast::AstNode* key) const {
    if (index_.empty()) return kNone;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t b = Hash(key) & mask;; b = (b + 1) & mask) {
      const Bucket& bucket = index_[b];
      if (bucket.entry == kNone || bucket.key == key) return bucket.entry;
    }
  }
  void Rehash(std::size_t buckets) const;

  std::vector<std::unique_ptr<Block, BlockRelease>> blocks_;
  std::size_t size_ = 0;
  std::vector<const Symbol*> namedSymbols_;
  mutable std::vector<Bucket> index_;
  std::uint64_t createdAt_ = 0;
  mutable std::atomic<bool> indexed_{false};
  mutable std::once_flag indexOnce_;
  bool appending_ = false;
};

struct CheckResult {
  std::vector<SemanticError> errors;
  std::unique_ptr<NodeTypeMap> types;
};

class SemanticContext {
 public:
  SemanticContext(bool flag, int setting, const AnsiString& pou, const AnsiString& resourceName, int setting2,
                  int setting3, int setting4, SymbolTable* table, std::uint32_t pouScopeId);
  ~SemanticContext();
  SemanticContext(const SemanticContext&) = delete;
  SemanticContext& operator=(const SemanticContext&) = delete;

  AnsiString pouName;
  bool flag;
  int settings[4];
  SymbolTable* symbolTable;
  std::uint32_t scopeId;
  // Empty when the table has no scope under the POU's id.
  std::unique_ptr<ScopedSymbolTable> scope;

  // While one body is walked the table does not change, and a body names the
  // same variables over and over: each plain name is resolved once per walk.
  // So is each member of a type. Both memos belong to the walk under way
  // (null outside one).
  struct WalkMemo;
  WalkMemo* memo = nullptr;
};

// "<code> - standard" or "<item id> - user_defined".
AnsiString TypeDescriptorText(const TypeDescriptor& type);

// Lets the map's out-of-range exception and other internal failures pass.
CheckResult CheckPouBody(SemanticContext& context, const ast::AstNode* root);
// CheckPouBody for the compile driver: an internal failure becomes the single
// error 38283 at line 1, column 1, with no types.
CheckResult CheckPouBodyReported(SemanticContext& context, const ast::AstNode* root);

void AnnotateExpressionTypes(SemanticContext& context, const ast::AstNode* node, std::vector<SemanticError>& errors,
                             std::unique_ptr<NodeTypeMap>& types);
ResolveResult ResolveNodeType(SemanticContext& context, const ast::AstNode* node, NodeTypeMap& types);
ResolveResult ResolveAttribution(SemanticContext& context, const ast::Attribution* node, NodeTypeMap& types);
ResolveResult ResolveFieldAccess(SemanticContext& context, const ast::FieldAccess* node, NodeTypeMap& types);
ResolveResult ResolveIdentifier(SemanticContext& context, const ast::Identifier* node, NodeTypeMap& types);
ResolveResult ResolveIndexAccess(SemanticContext& context, const ast::IndexAccess* node, NodeTypeMap& types);
ResolveResult ResolveIntegerLiteral(SemanticContext& context, const ast::Integer* node, NodeTypeMap& types);
