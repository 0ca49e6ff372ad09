#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/codegen/CNames.h"
#include "compiler/st/ast/AstNode.h"
#include "core/AppSupport.h"
#include "items/CustomXItem.h"
#include "project/CustomPOULib.h"
#include "compiler/iec/IECDataDef.h"
#include "vars/DataType.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kNamespaceCategory = 1;

// The type's members are read in place (here and below, wherever its kind is
// tested first): the checked accessors are calls, at nearly every node.
bool IsEnumType(const ExpressionType* info) {
  return info && info->type && info->type->isCustom && info->type->customType.kind == ENUM;
}

// The lower bound of each dimension of a declaration such as "[1..10, -5..5]";
// a bound that is no plain integer (a named constant) is unknown.
std::vector<std::optional<std::int64_t>> LowerBounds(std::string_view dimension) {
  std::vector<std::optional<std::int64_t>> bounds;
  const std::size_t open = dimension.find('[');
  const std::size_t close = dimension.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return bounds;
  // Read in place: the copies of the text, of each range and of each bound
  // were most of the cost of the first index of every array.
  const std::string_view text = dimension.substr(open + 1, close - open - 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view range = text.substr(start, comma - start);
    const std::size_t dots = range.find("..");
    std::optional<std::int64_t> low;
    if (dots != std::string_view::npos) {
      // strtoll wants its text ended by a zero byte.
      char shortText[64];
      std::string longText;
      const char* begin = shortText;
      if (dots < sizeof shortText) {
        std::memcpy(shortText, range.data(), dots);
        shortText[dots] = 0;
      } else {
        longText.assign(range.data(), dots);
        begin = longText.c_str();
      }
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

constexpr int kDerivationArray = 3;
constexpr int kDerivationStruct = 4;
// As deep as the declaration walk follows array data types of array data types.
constexpr int kNamedArrayDepth = 16;

// An index on a dimension that does not start at 0, moved to C's zero base,
// appended to `out` after the index's own text (written from `at` on); a
// literal index is folded.
void ZeroBasedIndex(CodeText& out, std::size_t at, const ast::AstNode* node, std::int64_t low) {
  auto decimal = [&out](auto v) {
    char buf[24];
    const auto written = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(written.ptr - buf));
  };
  if (auto* literal = ast::As<ast::Integer>(node);
      literal && (literal->isSigned || literal->value <= static_cast<std::uint64_t>(INT64_MAX))) {
    const std::int64_t v = literal->SignedValue();
    // Folding must not overflow; such an index is far outside any array anyway.
    if ((low > 0 && v >= INT64_MIN + low) || (low < 0 && v <= INT64_MAX + low)) {
      out.resize(at);
      decimal(v - low);
      return;
    }
  }
  out.insert(at, "(");
  if (low > 0) {
    out += std::string_view(")-");
    decimal(low);
  } else if (low == INT64_MIN) {
    out += std::string_view(")+9223372036854775808ULL");
  } else {
    out += std::string_view(")+");
    decimal(-low);
  }
}

}  // namespace

GenResult StCodeGenerator::GenerateIdentifier(const ast::Identifier* node, SemanticErrorList& errors, ExpectedType) {
  CodeText text;
  const bool address = AppendIdentifier(node, errors, text);
  return GenResult(text.str(), false, address);
}

bool StCodeGenerator::AppendIdentifier(const ast::Identifier* node, SemanticErrorList& errors, CodeText& out) {
  return AppendIdentifierText(node, errors, out, false);
}

namespace {

// An address's text read as its value.
[[gnu::noinline]] bool Dereferenced(CodeText& out, std::size_t at) {
  out.insert(at, "*(");
  out += ')';
  return false;
}

}  // namespace

bool StCodeGenerator::AppendIdentifierText(const ast::Identifier* node, SemanticErrorList& errors, CodeText& out,
                                           bool asValue) {
  const ExpressionType* info = InfoOf(node);
  if (info && info->kind == kNamespaceCategory) {
    out += '_';
    out += node->name;
    return false;
  }
  const std::size_t at = out.size();
  if (IsEnumType(info)) {
    const bool address = AppendEnumerator(node, info, errors, out);
    return address && asValue ? Dereferenced(out, at) : address;
  }
  NumberedName* known = NumberedEntry(node, info);
  if (known && known->written) return AppendWrittenName(node, info, *known, out, asValue);
  const bool address = AppendResolvedIdentifier(node, info, known, errors, out);
  return address && asValue ? Dereferenced(out, at) : address;
}

bool StCodeGenerator::AppendEnumerator(const ast::Identifier* node, const ExpressionType* info,
                                       SemanticErrorList& errors, CodeText& out) {
  TCustomXItem* type = ItemById(info->type->customType.itemId);
  if (!type) {
    ReportFault(errors, 38408, node, {node->name});
    return false;
  }
  out += EnumeratorCName(type, node->name);
  return false;
}

bool StCodeGenerator::AppendResolvedIdentifier(const ast::Identifier* node, const ExpressionType* info,
                                               NumberedName* known, SemanticErrorList& errors, CodeText& out) {
  const AnsiString& name = node->name;
  const NameResolution resolved = known ? known->resolution : ResolveName(name);
  resolvedIdentifier_ = node;
  resolvedVar_ = resolved.var;
  // What is written for a name depends on the name alone (and on whether the
  // node's record makes it an address): kept for its next identifiers.
  const std::size_t at = out.size();
  auto keep = [&](bool address, bool fromNode) {
    if (!known) return;
    known->text.assign(out.data() + at, out.size() - at);
    known->address = address;
    known->addressFromNode = fromNode;
    known->written = true;
  };
  if (resolved.id == 0) {
    out += name;
    keep(false, true);
    return info && info->isInOut;
  }
  TCustomXItem* list = resolved.item;
  if (!list) {
    ReportFault(errors, 38285, node, {name});
    return false;
  }
  // Globals, POUs and data types named by the cache are written as they are called.
  TVarsMan* vars = resolved.localList ? resolved.vars : nullptr;
  if (!vars) {
    out += name;
    keep(false, false);
    return false;
  }
  TVarRecord* var = resolved.var;
  if (!var) {
    ReportFault(errors, 38285, node, {name});
    return false;
  }
  const bool address = var->IsInOut();
  TCustomXItem* scopeList = list;
  if (var->IsExternal()) {
    TAppSupport* support = GetAppSupport();
    scopeList = support ? support->GetCurrentGlobalVariables() : nullptr;
    if (!scopeList) {
      ReportFault(errors, 38403, node, {name});
      return false;
    }
  }
  if (var->IsConstant()) {
    TCustomXItem* owner = scopeList->Parent;
    out += owner ? ConstantCName(owner->Name, GetLibraryNamespace(owner), name) : name;
    keep(address, false);
    return address;
  }
  if (var->IsExternal()) {
    out += globalsName;
    out += '.';
  } else if (!isFunction && !var->IsTemp()) {
    out += "__data->";
  }
  out += name;
  keep(address, false);
  return address;
}

GenResult StCodeGenerator::GenerateFieldAccess(const ast::FieldAccess* node, SemanticErrorList& errors,
                                               ExpectedType expected) {
  CodeText text;
  AppendFieldAccess(node, errors, std::move(expected), text);
  return GenResult(text.str(), false, false);
}

void StCodeGenerator::AppendFieldAccess(const ast::FieldAccess* node, SemanticErrorList& errors,
                                        const ExpectedType& expected, CodeText& out) {
  // A named base is resolved once: its entry serves the check here and the
  // base's own text below.
  auto* baseName = ast::As<ast::Identifier>(node->base);
  const ExpressionType* baseInfo = InfoOf(node->base);
  NumberedName* baseKnown = nullptr;
  if (baseName) {
    baseKnown = NumberedEntry(baseName, baseInfo);
    if ((baseKnown ? baseKnown->resolution.id : ResolveName(baseName->name).id) == 0) {
      ReportFault(errors, 38285, baseName, {baseName->name});
      return;
    }
  }
  auto* field = ast::As<ast::Identifier>(node->field);
  const ExpressionType* info = InfoOf(node);
  if (!info || !field) {
    ReportFault(errors, 38272, node);
    return;
  }
  if (IsEnumType(info)) {
    TCustomXItem* type = ItemById(info->type->customType.itemId);
    if (!type) {
      ReportFault(errors, 38408, field, {field->name});
      return;
    }
    // The qualifier (a namespace, or the type's name) only led the check to
    // the type; the C name is the one its definition declares.
    out += EnumeratorCName(type, field->name);
    return;
  }
  if (!baseInfo) {
    ReportFault(errors, 38272, node);
    return;
  }
  const std::string_view separator = baseInfo->kind == kNamespaceCategory ? std::string_view("_")
                                     : baseInfo->isInOut                  ? std::string_view("->")
                                                                          : std::string_view(".");
  // A base name written before is written again as AppendNodeText would,
  // where its level is surely allowed (well above the stack's floor: this
  // frame lies above the one AppendNodeText would check).
  constexpr std::uintptr_t kFrameSlack = 4096;
  if (baseKnown && baseKnown->written && baseInfo->kind != kNamespaceCategory && !IsEnumType(baseInfo) &&
      LeafLevelAllowed(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - kFrameSlack))
    AppendWrittenName(baseName, baseInfo, *baseKnown, out, false);
  else
    AppendNodeText(node->base, errors, expected, out, false);
  out += separator;
  out += field->name;
}

GenResult StCodeGenerator::GenerateIndexAccess(const ast::IndexAccess* node, SemanticErrorList& errors,
                                               ExpectedType expected) {
  CodeText text;
  AppendIndexAccess(node, errors, expected, text);
  return GenResult(text.str(), false, false);
}

void StCodeGenerator::AppendIndexAccess(const ast::IndexAccess* node, SemanticErrorList& errors,
                                        const ExpectedType& expected, CodeText& out) {
  const std::size_t at = out.size();
  resolvedIdentifier_ = nullptr;
  // Subscripting binds tighter than the dereference of an address.
  if (AppendNodeText(node->base, errors, expected, out, false)) {
    out.insert(at, "(*(");
    out += "))";
  }
  // C arrays start at 0 whatever the declared lower bound.
  // An index is an integer of its own: the type of the place the element
  // goes to says nothing of it.
  static const ExpectedType indexPlace;
  auto* list = ast::As<ast::NodeList>(node->indexes);
  std::vector<std::optional<std::int64_t>> unkept;
  const std::vector<std::optional<std::int64_t>>* lows =
      LowerBoundsOf(node->base, list ? list->children.size() : 0, unkept);
  if (!list) {
    if (node->indexes) {
      out += '[';
      AppendNodeC(node->indexes, errors, indexPlace, out);
      out += ']';
    }
    return;
  }
  for (std::size_t i = 0; i < list->children.size(); ++i) {
    const ast::AstNode* index = list->children[i];
    out += '[';
    if (lows && i < lows->size() && (*lows)[i] && *(*lows)[i] != 0) {
      const std::size_t at = out.size();
      AppendNodeC(index, errors, indexPlace, out);
      ZeroBasedIndex(out, at, index, *(*lows)[i]);
    } else {
      AppendNodeC(index, errors, indexPlace, out);
    }
    out += ']';
  }
}

void StCodeGenerator::AddNamedLowerBounds(std::vector<std::optional<std::int64_t>>& lows, AnsiString typeName) const {
  // A named array type's dimensions follow the declaration's own, as in C.
  for (int depth = 0; !typeName.empty() && depth < kNamedArrayDepth; ++depth) {
    const std::int32_t id = LookupSymbol(typeName);
    auto* type = id != 0 ? dynamic_cast<TCustomDataType*>(ItemById(id)) : nullptr;
    if (!type || type->Def.dt_derivation != kDerivationArray) break;
    const std::vector<std::optional<std::int64_t>> more = LowerBounds(type->Def.dt_array_dim);
    lows.insert(lows.end(), more.begin(), more.end());
    typeName = TIECDataDef::TypeCode(type->Def.dt_array_type) == 0 ? type->Def.dt_array_type : AnsiString();
  }
}

namespace {

// A declaration's kept bounds hold its own dimensions' at first: most
// indexed declarations of a named type are arrays of structures or blocks,
// indexed no deeper than their own dimensions, and the type's name was
// looked up (in a symbol cache no other step of the build touches) for
// nothing. The named type's come once an access indexes past the own ones,
// read again from the start, so that an access past them all adds none twice.
template <class AddNamed>
void CoverIndexes(std::vector<std::optional<std::int64_t>>& lows, std::string_view dimension, std::size_t indexes,
                  AddNamed addNamed) {
  if (indexes <= lows.size()) return;
  std::vector<std::optional<std::int64_t>> all = LowerBounds(dimension);
  addNamed(all);
  lows = std::move(all);
}

}  // namespace

const std::vector<std::optional<std::int64_t>>* StCodeGenerator::RecordLowerBounds(
    const TVarRecord* var, std::size_t indexes, std::vector<std::optional<std::int64_t>>& unkept) const {
  std::vector<std::optional<std::int64_t>>* lows = &unkept;
  if (memoActive_) {
    const auto [at, added] = boundsMemo_.try_emplace(var);
    lows = &at->second;
    if (added) *lows = LowerBounds(var->DimensionView());
  } else {
    unkept = LowerBounds(var->DimensionView());
  }
  if (indexes > lows->size() && var->HasUserType())
    CoverIndexes(*lows, var->DimensionView(), indexes, [&](auto& all) { AddNamedLowerBounds(all, var->GetUserTypeName()); });
  return lows;
}

const std::vector<std::optional<std::int64_t>>* StCodeGenerator::LowerBoundsOf(
    const ast::AstNode* place, std::size_t indexes, std::vector<std::optional<std::int64_t>>& unkept) const {
  if (auto* name = ast::As<ast::Identifier>(place)) {
    const TVarRecord* var = name == resolvedIdentifier_ ? resolvedVar_ : FindVarRecord(name);
    return var ? RecordLowerBounds(var, indexes, unkept) : nullptr;
  }
  // A member of a structure or of a block instance: its declaration in the
  // structure's type or in the block's variables.
  auto* access = ast::As<ast::FieldAccess>(place);
  auto* field = access ? ast::As<ast::Identifier>(access->field) : nullptr;
  const ExpressionType* owner = field ? InfoOf(access->base) : nullptr;
  if (!owner || !owner->type || !owner->type->isCustom || owner->type->dimensions != 0) return nullptr;
  TCustomXItem* item = ItemById(owner->type->customType.itemId);
  if (!item) return nullptr;
  if (!memoActive_) return MemberLowerBounds(item, field, indexes, unkept);
  std::vector<FieldBounds>& known = fieldBoundsMemo_[item];
  for (const FieldBounds& f : known)
    if (f.name == field->name) {
      // Kept bounds short of the access's indexes are completed where they are kept.
      if (f.bounds && indexes > f.bounds->size()) return MemberLowerBounds(item, field, indexes, unkept);
      return f.bounds;
    }
  const std::vector<std::optional<std::int64_t>>* bounds = MemberLowerBounds(item, field, indexes, unkept);
  known.push_back({field->name, bounds});
  return bounds;
}

const std::vector<std::optional<std::int64_t>>* StCodeGenerator::MemberLowerBounds(
    TCustomXItem* item, const ast::Identifier* field, std::size_t indexes,
    std::vector<std::optional<std::int64_t>>& unkept) const {
  // A block instance's item is no data type: the type test spares the cast's failure.
  if (auto* type = item->IsOfType(kDataTypeType) ? dynamic_cast<TCustomDataType*>(item) : nullptr) {
    if (type->Def.dt_derivation != kDerivationStruct) return nullptr;
    for (const TDataTypeMember& member : type->Def.Members) {
      // Folds A-Z as AsciiUpper does, without copying both names for every member.
      if (!SameText(member.Name, field->name)) continue;
      std::vector<std::optional<std::int64_t>>* lows = &unkept;
      if (memoActive_) {
        const auto [at, added] = memberBoundsMemo_.try_emplace(&member);
        lows = &at->second;
        if (added) *lows = LowerBounds(member.Dim);
      } else {
        unkept = LowerBounds(member.Dim);
      }
      if (indexes > lows->size() && TIECDataDef::TypeCode(member.Type) == 0)
        CoverIndexes(*lows, member.Dim, indexes, [&](auto& all) { AddNamedLowerBounds(all, member.Type); });
      return lows;
    }
    return nullptr;
  }
  const TVarRecord* var = FindVarIn(VarsOf(item->FindDescendantOfType(kLocalVariablesItemType)), field->name);
  return var ? RecordLowerBounds(var, indexes, unkept) : nullptr;
}
