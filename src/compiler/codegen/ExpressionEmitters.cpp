#include "compiler/codegen/StCodeGenerator.h"

#include "compiler/codegen/CNames.h"
#include "compiler/st/ast/AstNode.h"
#include "core/AppSupport.h"
#include "items/CustomXItem.h"
#include "project/CustomPOULib.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kNamespaceCategory = 1;

void ExpressionError(SemanticErrorList& errors, int id, const ast::AstNode* node, std::vector<AnsiString> params = {}) {
  errors.push_back(SemanticErrorAt(id, node, std::move(params)));
}

bool IsEnumType(const ExpressionType* info) {
  return info && info->type && info->type->isCustom && info->type->CustomType().kind == ENUM;
}

// The lower bound of each dimension of a declaration such as "[1..10, -5..5]";
// a bound that is no plain integer (a named constant) is unknown.
std::vector<std::optional<std::int64_t>> LowerBounds(const AnsiString& dimension) {
  std::vector<std::optional<std::int64_t>> bounds;
  std::string text = dimension;
  const std::size_t open = text.find('[');
  const std::size_t close = text.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return bounds;
  text = text.substr(open + 1, close - open - 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string range = text.substr(start, comma - start);
    const std::size_t dots = range.find("..");
    std::optional<std::int64_t> low;
    if (dots != std::string::npos) {
      const std::string lowText = range.substr(0, dots);
      const char* begin = lowText.c_str();
      char* end = nullptr;
      errno = 0;
      const long long v = std::strtoll(begin, &end, 10);
      while (end && (*end == ' ' || *end == '\t')) ++end;
      if (end != begin && end && *end == 0 && errno == 0) low = v;
    }
    bounds.push_back(low);
    start = comma + 1;
  }
  return bounds;
}

// An index on a dimension that does not start at 0, moved to C's zero base;
// a literal index is folded.
std::string ZeroBasedIndex(const std::string& index, const ast::AstNode* node, std::int64_t low) {
  if (low == 0) return index;
  if (auto* literal = ast::As<ast::Integer>(node);
      literal && (literal->isSigned || literal->value <= static_cast<std::uint64_t>(INT64_MAX))) {
    const std::int64_t v = literal->SignedValue();
    // Folding must not overflow; such an index is far outside any array anyway.
    if ((low > 0 && v >= INT64_MIN + low) || (low < 0 && v <= INT64_MAX + low)) return std::to_string(v - low);
  }
  if (low > 0) return "(" + index + ")-" + std::to_string(low);
  if (low == INT64_MIN) return "(" + index + ")+9223372036854775808ULL";
  return "(" + index + ")+" + std::to_string(-low);
}

}  // namespace

GenResult StCodeGenerator::GenerateIdentifier(const ast::Identifier* node, SemanticErrorList& errors, ExpectedType) {
  const AnsiString& name = node->name;
  const ExpressionType* info = InfoOf(node);
  if (info && info->kind == kNamespaceCategory) return GenResult("_" + name, false, false);
  if (IsEnumType(info)) {
    TCustomXItem* type = FindItemById(static_cast<int>(info->type->CustomType().itemId));
    if (!type) {
      ExpressionError(errors, 38408, node, {name});
      return {};
    }
    return GenResult(EnumeratorCName(type, name), false, false);
  }
  const NameResolution resolved = ResolveName(name);
  if (resolved.id == 0) return GenResult(name, false, info && info->isInOut);
  TCustomXItem* list = resolved.item;
  if (!list) {
    ExpressionError(errors, 38285, node, {name});
    return {};
  }
  // Globals, POUs and data types named by the cache are written as they are called.
  TVarsMan* vars = list->IsOfType(kLocalVariablesType) ? resolved.vars : nullptr;
  if (!vars) return GenResult(name, false, false);
  TVarRecord* var = resolved.var;
  if (!var) {
    ExpressionError(errors, 38285, node, {name});
    return {};
  }
  const bool address = var->IsInOut();
  TCustomXItem* scopeList = list;
  if (var->IsExternal()) {
    TAppSupport* support = GetAppSupport();
    scopeList = support ? support->GetCurrentGlobalVariables() : nullptr;
    if (!scopeList) {
      ExpressionError(errors, 38403, node, {name});
      return {};
    }
  }
  if (var->IsConstant()) {
    TCustomXItem* owner = scopeList->Parent;
    if (!owner) return GenResult(name, false, address);
    return GenResult(ConstantCName(owner->Name, GetLibraryNamespace(owner), name), false, address);
  }
  if (var->IsExternal()) return GenResult(globalsName + "." + name, false, address);
  if (!isFunction && !var->IsTemp()) return GenResult("__data->" + name, false, address);
  return GenResult(name, false, address);
}

GenResult StCodeGenerator::GenerateFieldAccess(const ast::FieldAccess* node, SemanticErrorList& errors,
                                               ExpectedType expected) {
  if (auto* baseName = ast::As<ast::Identifier>(node->base); baseName && LookupSymbol(baseName->name) == 0) {
    ExpressionError(errors, 38285, baseName, {baseName->name});
    return {};
  }
  auto* field = ast::As<ast::Identifier>(node->field);
  const ExpressionType* info = InfoOf(node);
  if (!info || !field) {
    ExpressionError(errors, 38272, node);
    return {};
  }
  if (IsEnumType(info)) {
    TCustomXItem* type = FindItemById(static_cast<int>(info->type->CustomType().itemId));
    if (!type) {
      ExpressionError(errors, 38408, field, {field->name});
      return {};
    }
    // The qualifier (a namespace, or the type's name) only led the check to
    // the type; the C name is the one its definition declares.
    return GenResult(EnumeratorCName(type, field->name), false, false);
  }
  const ExpressionType* baseInfo = InfoOf(node->base);
  if (!baseInfo) {
    ExpressionError(errors, 38272, node);
    return {};
  }
  const char* separator = baseInfo->kind == kNamespaceCategory ? "_" : baseInfo->isInOut ? "->" : ".";
  std::string text = PlainText(GenerateNodeC(node->base, errors, std::move(expected)));
  text += separator;
  text += field->name;
  return GenResult(std::move(text), false, false);
}

GenResult StCodeGenerator::GenerateIndexAccess(const ast::IndexAccess* node, SemanticErrorList& errors,
                                               ExpectedType expected) {
  GenResult base = GenerateNodeC(node->base, errors, expected);
  // Subscripting binds tighter than the dereference of an address.
  std::string text = base.isAddress ? "(*(" + base.text + "))" : std::move(base.text);
  // C arrays start at 0 whatever the declared lower bound.
  const std::vector<std::optional<std::int64_t>>* lows = nullptr;
  std::vector<std::optional<std::int64_t>> unkept;
  if (auto* name = ast::As<ast::Identifier>(node->base))
    if (const TVarRecord* var = FindVarRecord(name)) {
      if (memoActive_) {
        auto it = boundsMemo_.find(var);
        if (it == boundsMemo_.end()) it = boundsMemo_.emplace(var, LowerBounds(var->GetDimension())).first;
        lows = &it->second;
      } else {
        unkept = LowerBounds(var->GetDimension());
        lows = &unkept;
      }
    }
  auto* list = ast::As<ast::NodeList>(node->indexes);
  if (!list) {
    if (node->indexes) {
      text += '[';
      text += ValueText(GenerateNodeC(node->indexes, errors, expected));
      text += ']';
    }
    return GenResult(std::move(text), false, false);
  }
  for (std::size_t i = 0; i < list->children.size(); ++i) {
    const ast::AstNode* index = list->children[i];
    std::string x = ValueText(GenerateNodeC(index, errors, expected));
    if (lows && i < lows->size() && (*lows)[i] && *(*lows)[i] != 0) x = ZeroBasedIndex(x, index, *(*lows)[i]);
    text += '[';
    text += x;
    text += ']';
  }
  return GenResult(std::move(text), false, false);
}
