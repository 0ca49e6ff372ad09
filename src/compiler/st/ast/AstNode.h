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
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace ast {

// One point of the text: line and column from 1, offset = bytes before it.
struct position {
  const std::string* filename = nullptr;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint32_t offset = 0;

  void initialize(const std::string* name = nullptr, std::uint32_t l = 1, std::uint32_t c = 1,
                  std::uint32_t o = 0) {
    filename = name;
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

class Comment;
class Error;

class AstNode {
 public:
  AstNode(const ast::location& loc, std::vector<AstNode*> operands) : children(std::move(operands)), location(loc) {}
  virtual ~AstNode();

  std::vector<AstNode*> children;
  ast::location location;
};

class NodeList : public AstNode {
 public:
  explicit NodeList(const ast::location& loc, std::vector<AstNode*> items = {}) : AstNode(loc, std::move(items)) {}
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
  using NodeList::NodeList;
};

class Comment : public AstNode {
 public:
  Comment(const ast::location& loc, AnsiString t) : AstNode(loc, {}), text(std::move(t)) {}
  AnsiString text;
};

// A syntax or literal error. A detached one is reported from the root's list
// only; the others stand in the tree where the construct failed.
class Error : public AstNode {
 public:
  Error(const ast::location& loc, std::int32_t messageId, bool isDetached, std::vector<AnsiString> parameters = {})
      : AstNode(loc, {}), code(messageId), detached(isDetached), params(std::move(parameters)) {}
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
  Attribution(const ast::location& loc, AstNode* t, AstNode* v) : AstNode(loc, {t, v}), target(t), value(v) {}
  AstNode* target;
  AstNode* value;
};

// IF / ELSIF: the else part is the next ELSIF's Conditional, the ELSE list,
// the error of a broken END_IF, or null.
class Conditional : public AstNode {
 public:
  Conditional(const ast::location& loc, AstNode* c, NodeList* t, AstNode* e)
      : AstNode(loc, {c, t, e}), condition(c), thenPart(t), elsePart(e) {}
  AstNode* condition;
  NodeList* thenPart;
  AstNode* elsePart;
};

// WHILE and FOR test first; REPEAT runs its body before the UNTIL condition.
class Loop : public AstNode {
 public:
  Loop(const ast::location& loc, AstNode* c, NodeList* b, bool first)
      : AstNode(loc, {c, b}), condition(c), body(b), testFirst(first) {}
  AstNode* condition;
  NodeList* body;
  bool testFirst;
};

class LoopControl : public AstNode {
 public:
  LoopControl(const ast::location& loc, AstNode* var, AstNode* from, AstNode* to, AstNode* by)
      : AstNode(loc, {var, from, to, by}), controlVariable(var), initialValue(from), finalValue(to), increment(by) {}
  AstNode* controlVariable;
  AstNode* initialValue;
  AstNode* finalValue;
  AstNode* increment;  // null without BY
};

// RETURN (0), CONTINUE (1), EXIT (2).
class WordStatement : public AstNode {
 public:
  enum Kind : std::int32_t { Return = 0, Continue = 1, Exit = 2 };
  WordStatement(const ast::location& loc, std::int32_t k) : AstNode(loc, {}), kind(k) {}
  std::int32_t kind;
};

class Switch : public AstNode {
 public:
  Switch(const ast::location& loc, AstNode* s, NodeList* c) : AstNode(loc, {s, c}), selector(s), cases(c) {}
  AstNode* selector;
  NodeList* cases;  // in source order, the ELSE branch last
};

class Case : public AstNode {
 public:
  Case(const ast::location& loc, NodeList* l, NodeList* b) : AstNode(loc, {l, b}), labels(l), body(b) {}
  NodeList* labels;  // null for ELSE
  NodeList* body;
};

class Subrange : public AstNode {
 public:
  Subrange(const ast::location& loc, AstNode* l, AstNode* h) : AstNode(loc, {l, h}), low(l), high(h) {}
  AstNode* low;
  AstNode* high;
};

// ---- expressions ----

class Identifier : public AstNode {
 public:
  Identifier(const ast::location& loc, AnsiString text) : AstNode(loc, {}), name(std::move(text)) {}
  AnsiString name;
};

// base.field
class FieldAccess : public AstNode {
 public:
  FieldAccess(const ast::location& loc, AstNode* b, AstNode* f) : AstNode(loc, {b, f}), base(b), field(f) {}
  AstNode* base;
  AstNode* field;
};

// base[indexes]
class IndexAccess : public AstNode {
 public:
  IndexAccess(const ast::location& loc, AstNode* b, AstNode* i) : AstNode(loc, {b, i}), base(b), indexes(i) {}
  AstNode* base;
  AstNode* indexes;
};

// A binary operator, or a prefix one with a null right operand; the operator
// text is upper case (AND, MOD, NOT, +, **).
class Operation : public AstNode {
 public:
  Operation(const ast::location& loc, AnsiString op, AstNode* l, AstNode* r, bool inParens = false)
      : AstNode(loc, {l, r}), operatorText(std::move(op)), left(l), right(r), parenthesized(inParens) {}
  AnsiString operatorText;
  AstNode* left;
  AstNode* right;
  bool parenthesized;
};

class Call : public AstNode {
 public:
  Call(const ast::location& loc, AstNode* c, AstNode* a) : AstNode(loc, {c, a}), callee(c), arguments(a) {}
  AstNode* callee;
  AstNode* arguments;
};

// name := value (an input) or name => variable (an output) inside a call.
class ParameterAssign : public AstNode {
 public:
  ParameterAssign(const ast::location& loc, AstNode* n, AstNode* v, bool input = true)
      : AstNode(loc, {n, v}), name(n), value(v), isInput(input) {}
  AstNode* name;
  AstNode* value;
  bool isInput;
};

// ---- literals ----

class Boolean : public AstNode {
 public:
  Boolean(const ast::location& loc, bool v) : AstNode(loc, {}), value(v) {}
  bool value;
};

// The value is kept in 64 bits; a literal written with a minus holds the two's
// complement, so reading it as signed gives the literal.
class Integer : public AstNode {
 public:
  Integer(const ast::location& loc, std::uint64_t v, bool hasSign, std::int32_t code)
      : AstNode(loc, {}), value(v), isSigned(hasSign), typeCode(code) {}
  // Hand-built trees state the value as a signed number.
  Integer(const ast::location& loc, std::int64_t v, std::int32_t code)
      : AstNode(loc, {}), value(static_cast<std::uint64_t>(v)), isSigned(v < 0), typeCode(code) {}
  std::int64_t SignedValue() const { return static_cast<std::int64_t>(value); }
  std::uint64_t value;
  bool isSigned;
  // Elementary type code of a typed literal (INT#5), 0 without a prefix.
  std::int32_t typeCode;
};

class Real : public AstNode {
 public:
  Real(const ast::location& loc, double v) : AstNode(loc, {}), value(v) {}
  double value;
};

// Microseconds of a TIME, TOD, DATE or DT literal; typeCode tells which.
class DateTime : public AstNode {
 public:
  DateTime(const ast::location& loc, std::int64_t v, std::int32_t code = 0)
      : AstNode(loc, {}), value(v), typeCode(code) {}
  std::int64_t value;
  std::int32_t typeCode;
};

class Duration : public AstNode {
 public:
  Duration(const ast::location& loc, std::int64_t v) : AstNode(loc, {}), value(v) {}
  std::int64_t value;
};

// The text between the quotes, its $ escapes undecoded.
class String : public AstNode {
 public:
  String(const ast::location& loc, AnsiString v) : AstNode(loc, {}), value(std::move(v)) {}
  AnsiString value;
};

class Char : public AstNode {
 public:
  Char(const ast::location& loc, char v) : AstNode(loc, {}), value(v) {}
  char value;
};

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
    void* memory = Allocate(sizeof(T), alignof(T));
    nodes_.push_back(nullptr);
    try {
      T* node = new (memory) T(std::forward<Args>(args)...);
      nodes_.back() = node;
      return node;
    } catch (...) {
      nodes_.pop_back();
      throw;
    }
  }
  std::size_t Size() const { return nodes_.size(); }
  void Clear();

 private:
  // Nodes are carved from large blocks: one allocation per block, not per
  // node, which a parse of a large body would otherwise spend most time on.
  void* Allocate(std::size_t size, std::size_t alignment);

  std::vector<AstNode*> nodes_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace ast
