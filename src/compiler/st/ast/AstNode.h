// The syntax tree of ST bodies. Operands are reached through `children` by
// their fixed index (the semantic check and the code generator rely on it);
// the named fields point at the very same nodes. A node owns none of the nodes
// it points to: every node of a parse lives in the driver's NodeArena, which
// releases them in one flat loop, so no destructor follows a pointer and no
// release recurses over the input's nesting.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ast {

// One point of the text: line and column from 1, offset = bytes before it.
// A body is one text without a file of its own, so the file name is always
// null; it is no stored member, which keeps a location at 24 bytes (the
// parser copies locations several times per token).
struct position {
  static constexpr const std::string* filename = nullptr;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint32_t offset = 0;

  position() = default;
  position(const std::string* /*name*/, std::uint32_t l, std::uint32_t c, std::uint32_t o)
      : line(l), column(c), offset(o) {}

  void initialize(const std::string* /*name*/ = nullptr, std::uint32_t l = 1, std::uint32_t c = 1,
                  std::uint32_t o = 0) {
    line = l;
    column = c;
    offset = o;
  }
  // The column never falls below 1; the offset moves by the full count.
  void columns(int count) { column = Add(column, count, 1); }
  position& operator+=(int count) {
    columns(count);
    offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(offset) + count);
    return *this;
  }
  static std::uint32_t Add(std::uint32_t left, int count, std::uint32_t minimum) {
    const std::int64_t sum = static_cast<std::int64_t>(left) + count;
    return sum < static_cast<std::int64_t>(minimum) ? minimum : static_cast<std::uint32_t>(sum);
  }
  bool operator==(const position&) const = default;
};

struct location {
  location() = default;
  explicit location(const position& p) : begin(p), end(p) {}
  location(const position& b, const position& e) : begin(b), end(e) {}

  void initialize(const std::string* name = nullptr, std::uint32_t line = 1, std::uint32_t column = 1) {
    begin.initialize(name, line, column, 0);
    end = begin;
  }
  void step() { begin = end; }
  void columns(int count = 1) { end += count; }

  position begin;
  position end;
};

class AstNode;
class Comment;
class Error;

// The operands of a node. Up to four live inside the node itself, which
// covers every fixed node and most lists, so a parse allocates nothing per
// node beyond the arena's blocks; longer lists move to the heap. Reads as a
// vector of node pointers (size, [], at, iteration over pointers).
class NodeChildren {
 public:
  using value_type = AstNode*;
  using iterator = AstNode**;
  using const_iterator = AstNode* const*;
  using size_type = std::size_t;

  NodeChildren() noexcept {}
  NodeChildren(std::initializer_list<AstNode*> items) { Assign(items.begin(), items.size()); }
  // The operands of a fixed node, written straight into place.
  template <class... Node>
  explicit NodeChildren(std::in_place_t, Node*... items) noexcept
      : inline_{static_cast<AstNode*>(items)...}, size_(sizeof...(Node)) {
    static_assert(sizeof...(Node) <= kInline);
  }
  NodeChildren(const std::vector<AstNode*>& items) { Assign(items.data(), items.size()); }
  NodeChildren(const NodeChildren& other) { Assign(other.data(), other.size_); }
  NodeChildren(NodeChildren&& other) noexcept {
    if (other.OnHeap()) {
      heap_ = other.heap_;
      capacity_ = other.capacity_;
      other.capacity_ = kInline;
    } else {
      for (std::size_t i = 0; i < other.size_; ++i) inline_[i] = other.inline_[i];
    }
    size_ = other.size_;
    other.size_ = 0;
  }
  NodeChildren& operator=(NodeChildren&& other) noexcept {
    if (this != &other) {
      this->~NodeChildren();
      new (this) NodeChildren(std::move(other));
    }
    return *this;
  }
  NodeChildren& operator=(const NodeChildren& other) {
    if (this != &other) {
      size_ = 0;
      Assign(other.data(), other.size_);
    }
    return *this;
  }
  ~NodeChildren() {
    if (OnHeap()) ::operator delete(heap_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  AstNode*& operator[](std::size_t i) { return data()[i]; }
  AstNode* operator[](std::size_t i) const { return data()[i]; }
  AstNode* at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("node child index");
    return data()[i];
  }
  AstNode*& front() { return data()[0]; }
  AstNode*& back() { return data()[size_ - 1]; }
  AstNode* front() const { return data()[0]; }
  AstNode* back() const { return data()[size_ - 1]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  AstNode** data() { return OnHeap() ? heap_ : inline_; }
  AstNode* const* data() const { return OnHeap() ? heap_ : inline_; }

  void push_back(AstNode* node) {
    if (size_ == capacity_) Grow(std::size_t{capacity_} * 2);
    data()[size_++] = node;
  }
  void reserve(std::size_t n) {
    if (n > capacity_) Grow(n);
  }
  void clear() { size_ = 0; }
  operator std::vector<AstNode*>() const { return std::vector<AstNode*>(begin(), end()); }

 private:
  static constexpr std::uint32_t kInline = 4;

 public:
  // True once the operands moved out of the object to the heap.
  bool OnHeap() const { return capacity_ > kInline; }

 private:
  void Assign(AstNode* const* items, std::size_t n) {
    reserve(n);
    AstNode** to = data();
    for (std::size_t i = 0; i < n; ++i) to[i] = items[i];
    size_ = static_cast<std::uint32_t>(n);
  }
  void Grow(std::size_t n) {
    if (n > UINT32_MAX) throw std::length_error("node children");
    auto** bigger = static_cast<AstNode**>(::operator new(n * sizeof(AstNode*)));
    AstNode** from = data();
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = from[i];
    if (OnHeap()) ::operator delete(heap_);
    heap_ = bigger;
    capacity_ = static_cast<std::uint32_t>(n);
  }

  // The operands in place, or the heap copy once a list outgrows them.
  // heap_ starts null (one word, not the four) so that no reader, the
  // compiler's flow analysis included, ever sees an unset pointer.
  union {
    AstNode** heap_ = nullptr;
    AstNode* inline_[kInline];
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
};

// The class of a node, so that readers dispatch with one switch instead of
// a chain of dynamic_casts (which dominated the check and the generator).
enum class NodeKind : std::uint8_t {
  Other,  // a node class of its own, outside the grammar's
  NodeList,
  ParameterList,
  Comment,
  Error,
  Attribution,
  Conditional,
  Loop,
  LoopControl,
  WordStatement,
  Switch,
  Case,
  Subrange,
  Identifier,
  FieldAccess,
  IndexAccess,
  Operation,
  Call,
  ParameterAssign,
  Boolean,
  Integer,
  Real,
  DateTime,
  Duration,
  String,
  Char,
};

class AstNode {
 public:
  AstNode(const ast::location& loc, NodeChildren operands) : children(std::move(operands)), location(loc) {}
  virtual ~AstNode();

  NodeChildren children;
  ast::location location;
  NodeKind nodeKind = NodeKind::Other;
  // Written within parentheses its precedence did not need (in what was
  // padding): `(v)` is an expression, v's value, no place of v's.
  bool inParentheses = false;
  // Where the node-type map that last typed this node keeps its entry (in
  // what was padding). Only a hint: a map trusts it after finding the node
  // under that entry, so several maps over one tree stay exact. Maps over
  // one tree are not filled from several threads at once.
  mutable std::uint32_t typeEntry = UINT32_MAX;

 protected:
  AstNode(NodeKind k, const ast::location& loc, NodeChildren operands)
      : children(std::move(operands)), location(loc), nodeKind(k) {}
  template <class... Node>
  AstNode(NodeKind k, const ast::location& loc, std::in_place_t, Node*... operands)
      : children(std::in_place, operands...), location(loc), nodeKind(k) {}
};

class NodeList : public AstNode {
 public:
  explicit NodeList(const ast::location& loc, NodeChildren items = {})
      : AstNode(NodeKind::NodeList, loc, std::move(items)) {}
  NodeList(const ast::location& loc, AstNode* first) : AstNode(NodeKind::NodeList, loc, std::in_place, first) {}
  NodeList* Append(AstNode* node) {
    children.push_back(node);
    return this;
  }
  void AddComment(Comment* comment) { comments.push_back(comment); }

  // Filled on the root only (the root is always a list, so no other node
  // pays for them): the comments of the text and, after an accepted parse,
  // every error the driver recorded.
  std::vector<Comment*> comments;
  std::vector<Error*> errors;
};

class ParameterList : public NodeList {
 public:
  explicit ParameterList(const ast::location& loc, NodeChildren items = {}) : NodeList(loc, std::move(items)) {
    nodeKind = NodeKind::ParameterList;
  }
  ParameterList(const ast::location& loc, AstNode* first) : NodeList(loc, first) {
    nodeKind = NodeKind::ParameterList;
  }
};

class Comment : public AstNode {
 public:
  Comment(const ast::location& loc, AnsiString t) : AstNode(NodeKind::Comment, loc, {}), text(std::move(t)) {}
  AnsiString text;
};

// A syntax or literal error. A detached one is reported from the root's list
// only; the others stand in the tree where the construct failed.
class Error : public AstNode {
 public:
  Error(const ast::location& loc, std::int32_t messageId, bool isDetached, std::vector<AnsiString> parameters = {})
      : AstNode(NodeKind::Error, loc, {}), code(messageId), detached(isDetached), params(std::move(parameters)) {}
  virtual position GetBegin() const { return location.begin; }
  virtual position GetEnd() const { return location.end; }
  virtual std::int32_t GetCode() const { return code; }

  std::int32_t code;
  bool detached;
  std::vector<AnsiString> params;
};

// ---- statements ----

// target := value
class Attribution : public AstNode {
 public:
  Attribution(const ast::location& loc, AstNode* t, AstNode* v) : AstNode(NodeKind::Attribution, loc, std::in_place, t, v), target(t), value(v) {}
  AstNode* target;
  AstNode* value;
};

// IF / ELSIF: the else part is the next ELSIF's Conditional, the ELSE list,
// the error of a broken END_IF, or null.
class Conditional : public AstNode {
 public:
  Conditional(const ast::location& loc, AstNode* c, NodeList* t, AstNode* e)
      : AstNode(NodeKind::Conditional, loc, std::in_place, c, t, e), condition(c), thenPart(t), elsePart(e) {}
  AstNode* condition;
  NodeList* thenPart;
  AstNode* elsePart;
};

// WHILE and FOR test first; REPEAT runs its body before the UNTIL condition.
class Loop : public AstNode {
 public:
  Loop(const ast::location& loc, AstNode* c, NodeList* b, bool first)
      : AstNode(NodeKind::Loop, loc, std::in_place, c, b), condition(c), body(b), testFirst(first) {}
  AstNode* condition;
  NodeList* body;
  bool testFirst;
};

class LoopControl : public AstNode {
 public:
  LoopControl(const ast::location& loc, AstNode* var, AstNode* from, AstNode* to, AstNode* by)
      : AstNode(NodeKind::LoopControl, loc, std::in_place, var, from, to, by), controlVariable(var), initialValue(from), finalValue(to), increment(by) {}
  AstNode* controlVariable;
  AstNode* initialValue;
  AstNode* finalValue;
  AstNode* increment;  // null without BY
};

// RETURN (0), CONTINUE (1), EXIT (2).
class WordStatement : public AstNode {
 public:
  enum Kind : std::int32_t { Return = 0, Continue = 1, Exit = 2 };
  WordStatement(const ast::location& loc, std::int32_t k) : AstNode(NodeKind::WordStatement, loc, {}), kind(k) {}
  std::int32_t kind;
};

class Switch : public AstNode {
 public:
  Switch(const ast::location& loc, AstNode* s, NodeList* c) : AstNode(NodeKind::Switch, loc, std::in_place, s, c), selector(s), cases(c) {}
  AstNode* selector;
  NodeList* cases;  // in source order, the ELSE branch last
};

class Case : public AstNode {
 public:
  Case(const ast::location& loc, NodeList* l, NodeList* b) : AstNode(NodeKind::Case, loc, std::in_place, l, b), labels(l), body(b) {}
  NodeList* labels;  // null for ELSE
  NodeList* body;
};

class Subrange : public AstNode {
 public:
  Subrange(const ast::location& loc, AstNode* l, AstNode* h) : AstNode(NodeKind::Subrange, loc, std::in_place, l, h), low(l), high(h) {}
  AstNode* low;
  AstNode* high;
};

// ---- expressions ----

class Identifier : public AstNode {
 public:
  // From a view: the parser's names are views into the scanner's text, and
  // most fit inside the string, so the node is built with one copy.
  Identifier(const ast::location& loc, std::string_view text) : AstNode(NodeKind::Identifier, loc, {}), name(text) {}
  AnsiString name;
};

// base.field, or base#field (typeItem): an item of the type the base names,
// whatever a variable of that name is (e : E; e := E#Small).
class FieldAccess : public AstNode {
 public:
  FieldAccess(const ast::location& loc, AstNode* b, AstNode* f) : AstNode(NodeKind::FieldAccess, loc, std::in_place, b, f), base(b), field(f) {}
  AstNode* base;
  AstNode* field;
  bool typeItem = false;
};

// base[indexes]
class IndexAccess : public AstNode {
 public:
  IndexAccess(const ast::location& loc, AstNode* b, AstNode* i) : AstNode(NodeKind::IndexAccess, loc, std::in_place, b, i), base(b), indexes(i) {}
  AstNode* base;
  AstNode* indexes;
};

// A binary operator, or a prefix one with a null right operand; the operator
// text is upper case (AND, MOD, NOT, +, **).
class Operation : public AstNode {
 public:
  Operation(const ast::location& loc, std::string_view op, AstNode* l, AstNode* r, bool inParens = false)
      : AstNode(NodeKind::Operation, loc, std::in_place, l, r), operatorText(op), left(l), right(r) {
    inParentheses = inParens;
  }
  AnsiString operatorText;
  AstNode* left;
  AstNode* right;
};

class Call : public AstNode {
 public:
  Call(const ast::location& loc, AstNode* c, AstNode* a) : AstNode(NodeKind::Call, loc, std::in_place, c, a), callee(c), arguments(a) {}
  AstNode* callee;
  AstNode* arguments;
};

// name := value (an input) or name => variable (an output) inside a call.
class ParameterAssign : public AstNode {
 public:
  ParameterAssign(const ast::location& loc, AstNode* n, AstNode* v, bool input = true)
      : AstNode(NodeKind::ParameterAssign, loc, std::in_place, n, v), name(n), value(v), isInput(input) {}
  AstNode* name;
  AstNode* value;
  bool isInput;
};

// ---- literals ----

class Boolean : public AstNode {
 public:
  Boolean(const ast::location& loc, bool v) : AstNode(NodeKind::Boolean, loc, {}), value(v) {}
  bool value;
};

// The value is kept in 64 bits; a literal written with a minus holds the two's
// complement, so reading it as signed gives the literal.
class Integer : public AstNode {
 public:
  Integer(const ast::location& loc, std::uint64_t v, bool hasSign, std::int32_t code)
      : AstNode(NodeKind::Integer, loc, {}), value(v), isSigned(hasSign), typeCode(code) {}
  // Hand-built trees state the value as a signed number.
  Integer(const ast::location& loc, std::int64_t v, std::int32_t code)
      : AstNode(NodeKind::Integer, loc, {}), value(static_cast<std::uint64_t>(v)), isSigned(v < 0), typeCode(code) {}
  std::int64_t SignedValue() const { return static_cast<std::int64_t>(value); }
  std::uint64_t value;
  bool isSigned;
  // Elementary type code of a typed literal (INT#5), 0 without a prefix.
  std::int32_t typeCode;
};

class Real : public AstNode {
 public:
  Real(const ast::location& loc, double v, std::int32_t code = 0)
      : AstNode(NodeKind::Real, loc, {}), value(v), typeCode(code) {}
  double value;
  // REAL (10) or LREAL (11) for a literal written with its type, else 0: it
  // takes the type of the operation it stands in.
  std::int32_t typeCode;
};

// Microseconds of a TIME, TOD, DATE or DT literal; typeCode tells which.
class DateTime : public AstNode {
 public:
  DateTime(const ast::location& loc, std::int64_t v, std::int32_t code = 0)
      : AstNode(NodeKind::DateTime, loc, {}), value(v), typeCode(code) {}
  std::int64_t value;
  std::int32_t typeCode;
};

class Duration : public AstNode {
 public:
  Duration(const ast::location& loc, std::int64_t v) : AstNode(NodeKind::Duration, loc, {}), value(v) {}
  std::int64_t value;
};

// The text between the quotes, its $ escapes undecoded; "..." (a WSTRING
// literal's quotes, whose $ escapes name 4-digit units) or '...'.
class String : public AstNode {
 public:
  String(const ast::location& loc, AnsiString v, bool dq = false)
      : AstNode(NodeKind::String, loc, {}), value(std::move(v)), doubleQuoted(dq) {}
  AnsiString value;
  bool doubleQuoted;
};

class Char : public AstNode {
 public:
  Char(const ast::location& loc, char v) : AstNode(NodeKind::Char, loc, {}), value(v) {}
  char value;
};

// The node as T when it is one (as dynamic_cast would answer), else null.
template <class T>
struct KindOf;
#define AST_NODE_KIND(T) \
  template <>            \
  struct KindOf<T> {     \
    static bool Is(NodeKind k) { return k == NodeKind::T; } \
  };
AST_NODE_KIND(ParameterList)
AST_NODE_KIND(Comment)
AST_NODE_KIND(Error)
AST_NODE_KIND(Attribution)
AST_NODE_KIND(Conditional)
AST_NODE_KIND(Loop)
AST_NODE_KIND(LoopControl)
AST_NODE_KIND(WordStatement)
AST_NODE_KIND(Switch)
AST_NODE_KIND(Case)
AST_NODE_KIND(Subrange)
AST_NODE_KIND(Identifier)
AST_NODE_KIND(FieldAccess)
AST_NODE_KIND(IndexAccess)
AST_NODE_KIND(Operation)
AST_NODE_KIND(Call)
AST_NODE_KIND(ParameterAssign)
AST_NODE_KIND(Boolean)
AST_NODE_KIND(Integer)
AST_NODE_KIND(Real)
AST_NODE_KIND(DateTime)
AST_NODE_KIND(Duration)
AST_NODE_KIND(String)
AST_NODE_KIND(Char)
#undef AST_NODE_KIND
template <>
struct KindOf<NodeList> {
  static bool Is(NodeKind k) { return k == NodeKind::NodeList || k == NodeKind::ParameterList; }
};

template <class T>
const T* As(const AstNode* node) {
  return node && KindOf<T>::Is(node->nodeKind) ? static_cast<const T*>(node) : nullptr;
}
template <class T>
T* As(AstNode* node) {
  return node && KindOf<T>::Is(node->nodeKind) ? static_cast<T*>(node) : nullptr;
}

// Puts `node` in `parent`'s operand place `index`, its named field (left,
// value, condition...) too, and answers the operand that stood there: a pass
// that rewrites a tree in place keeps both views of every node alike.
AstNode* ReplaceOperand(AstNode* parent, std::size_t index, AstNode* node);

// Owns the nodes of one tree (or of one parse, those that rules and error
// recovery left behind included) and releases each exactly once.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena();

  template <class T, class... Args>
  T* Make(Args&&... args) {
    void* memory = AllocateFor<T>();
    if constexpr (HoldsText<T>()) {
      T* node = new (memory) T(std::forward<Args>(args)...);
      ++count_;
      if (!TextInPlace(*node)) {
        try {
          nodes_.push_back(node);
        } catch (...) {
          node->~T();
          throw;
        }
      }
      return node;
    } else if constexpr (!OwnsNothing<T>()) {
      nodes_.push_back(nullptr);
      try {
        T* node = new (memory) T(std::forward<Args>(args)...);
        nodes_.back() = node;
        ++count_;
        return node;
      } catch (...) {
        nodes_.pop_back();
        throw;
      }
    } else {
      T* node = new (memory) T(std::forward<Args>(args)...);
      ++count_;
      return node;
    }
  }
  std::size_t Size() const { return count_; }
  void Clear();
  // Clear, keeping a first block for the next tree: a build parses its
  // bodies one after another, and each took and gave back the same block.
  void Reuse();

 private:
  // Nodes are carved from large blocks: one allocation per block, not per
  // node, which a parse of a large body would otherwise spend most time on.
  // Carving from the current block is inline; a new block is not.
  // Every carving takes whole grains, so the next free byte always stands on
  // a grain boundary and a node of whole grains (every pointer-holding node)
  // needs no padding worked out: a parse carves about ten nodes a line.
  static constexpr std::size_t kGrain = alignof(void*);
  static constexpr std::size_t Grains(std::size_t size) { return (size + kGrain - 1) & ~(kGrain - 1); }
  template <class T>
  void* AllocateFor() {
    if constexpr (alignof(T) <= kGrain && sizeof(T) % kGrain == 0) {
      // Without a block left_ is 0, so this also catches the first node.
      if (sizeof(T) > left_) return AllocateInNewBlock(sizeof(T), alignof(T));
      void* at = next_;
      next_ += sizeof(T);
      left_ -= sizeof(T);
      return at;
    } else {
      return Allocate(sizeof(T), alignof(T));
    }
  }
  void* Allocate(std::size_t size, std::size_t alignment) {
    const std::size_t pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (alignment - 1);
    if (!next_ || pad + Grains(size) > left_) return AllocateInNewBlock(size, alignment);
    void* at = next_ + pad;
    next_ += pad + Grains(size);
    left_ -= pad + Grains(size);
    return at;
  }
  void* AllocateInNewBlock(std::size_t size, std::size_t alignment);
  static void ReleaseBlock(std::byte* block, std::size_t size);

  // Nodes of fixed arity with no text: their operands never leave the node
  // and they hold nothing else, so their release is the block's and they are
  // not listed for a destructor call (most nodes of a parse are of these).
  template <class T>
  static constexpr bool OwnsNothing() {
    return std::is_same_v<T, Boolean> || std::is_same_v<T, Integer> || std::is_same_v<T, Real> ||
           std::is_same_v<T, DateTime> || std::is_same_v<T, Duration> || std::is_same_v<T, Char> ||
           std::is_same_v<T, WordStatement> || std::is_same_v<T, Attribution> || std::is_same_v<T, Conditional> ||
           std::is_same_v<T, Loop> || std::is_same_v<T, LoopControl> || std::is_same_v<T, Switch> ||
           std::is_same_v<T, Case> || std::is_same_v<T, Subrange> || std::is_same_v<T, FieldAccess> ||
           std::is_same_v<T, IndexAccess> || std::is_same_v<T, Call> || std::is_same_v<T, ParameterAssign>;
  }

  // Nodes whose one possession is a text: most texts (names, operators) fit
  // inside the string itself, and such a node then owns nothing either.
  // Names are not changed once parsed, so this holds for the node's life.
  template <class T>
  static constexpr bool HoldsText() {
    return std::is_same_v<T, Identifier> || std::is_same_v<T, Operation>;
  }
  static bool InPlace(const AnsiString& text) {
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto self = reinterpret_cast<std::uintptr_t>(&text);
    return at >= self && at < self + sizeof(AnsiString);
  }
  static bool TextInPlace(const Identifier& node) { return InPlace(node.name) && !node.children.OnHeap(); }
  static bool TextInPlace(const Operation& node) { return InPlace(node.operatorText) && !node.children.OnHeap(); }

  struct Block {
    std::byte* at;
    std::size_t size;
  };

  std::vector<AstNode*> nodes_;  // those that own memory: released one by one
  std::size_t count_ = 0;
  std::vector<Block> blocks_;
  std::size_t lastBlockSize_ = 0;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace ast
