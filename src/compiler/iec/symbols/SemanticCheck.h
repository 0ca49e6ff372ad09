// The semantic check of one ST body: every node is resolved once, children
// before parents, against the POU's scope; the problems found come back as
// records in walk order, and the type of each resolved node in a map that the
// code generator reads afterwards.
#pragma once

#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/iec/symbols/TypeDescriptor.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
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

// What a resolved node stands for: a value (kind 3, typed or of unknown type)
// or a namespace name (kind 1). Move-only.
class ExpressionType {
 public:
  ExpressionType() = default;
  ExpressionType(std::unique_ptr<TypeDescriptor> t, bool inOut) : type(std::move(t)), isInOut(inOut) {}
  explicit ExpressionType(std::uint32_t namespaceItemId)
      : namespaceId(std::make_unique<int>(static_cast<int>(namespaceItemId))), kind(1) {}
  ExpressionType(ExpressionType&&) = default;
  ExpressionType& operator=(ExpressionType&&) = default;
  ~ExpressionType();

  std::unique_ptr<TypeDescriptor> type;
  std::unique_ptr<int> namespaceId;
  bool isInOut = false;
  int kind = 3;
};

struct ResolveResult {
  ResolveResult() = default;
  ResolveResult(const std::vector<SemanticError>& list, ExpressionType t) : errors(list), type(std::move(t)) {}
  std::vector<SemanticError> errors;
  ExpressionType type;
};

// Hashed: the check adds an entry for every node of the body and the
// generator looks most of them up again; a tree map's allocations and
// pointer chasing made it the check's largest cost.
using NodeTypeMap = std::unordered_map<const ast::AstNode*, ExpressionType>;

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
