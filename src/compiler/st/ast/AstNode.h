// The syntax-tree node classes of ST bodies that the semantic check reads.
// Operands are reached through `children` by their fixed index; a node owns
// none of the nodes it points to.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ast {

struct position {
  const std::string* filename = nullptr;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint32_t offset = 0;
};

struct location {
  position begin;
  position end;
};

class AstNode {
 public:
  AstNode(const location& loc, std::vector<AstNode*> operands) : children(std::move(operands)), location(loc) {}
  virtual ~AstNode();

  std::vector<AstNode*> children;
  ast::location location;
};

class NodeList : public AstNode {
 public:
  NodeList(const ast::location& loc, std::vector<AstNode*> items) : AstNode(loc, std::move(items)) {}
  NodeList* Append(AstNode* node) {
    children.push_back(node);
    return this;
  }
};

class ParameterList : public NodeList {
 public:
  using NodeList::NodeList;
};

// target := value
class Attribution : public AstNode {
 public:
  Attribution(const ast::location& loc, AstNode* target, AstNode* value) : AstNode(loc, {target, value}) {}
};

class Identifier : public AstNode {
 public:
  Identifier(const ast::location& loc, AnsiString text) : AstNode(loc, {}), name(std::move(text)) {}
  AnsiString name;
};

// object.member
class FieldAccess : public AstNode {
 public:
  FieldAccess(const ast::location& loc, AstNode* object, AstNode* member) : AstNode(loc, {object, member}) {}
};

// base[indexes]
class IndexAccess : public AstNode {
 public:
  IndexAccess(const ast::location& loc, AstNode* base, AstNode* indexes) : AstNode(loc, {base, indexes}) {}
};

class Call : public AstNode {
 public:
  Call(const ast::location& loc, AstNode* callee, AstNode* arguments) : AstNode(loc, {callee, arguments}) {}
};

// name := value inside a call
class ParameterAssign : public AstNode {
 public:
  ParameterAssign(const ast::location& loc, AstNode* name, AstNode* value) : AstNode(loc, {name, value}) {}
};

class Integer : public AstNode {
 public:
  Integer(const ast::location& loc, std::int64_t v, std::int32_t code) : AstNode(loc, {}), value(v), typeCode(code) {}
  std::int64_t value;
  // Elementary type code of a typed literal (INT#5), 0 without a prefix.
  std::int32_t typeCode;
};

}  // namespace ast
