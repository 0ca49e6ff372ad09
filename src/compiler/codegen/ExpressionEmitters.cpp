#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/codegen/CNames.h"
#include "compiler/st/ast/AstNode.h"
#include "core/AppSupport.h"
#include "items/CustomXItem.h"
#include "project/CustomPOULib.h"
#include "project/POUElement.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "vars/DataType.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kNamespaceCategory = 1;
constexpr int kGlobalWithoutExternal = 38485;

// The type's members are read in place (here and below, wherever its kind is
// tested first): the checked accessors are calls, at nearly every node.
constexpr int kNoVariableNamed = 38285;

bool IsEnumType(const ExpressionType* info) {
  return info && info->type && info->type->isCustom && info->type->customType.kind == ENUM;
}

// A bound of a declaration's text: a plain decimal integer between blanks.
bool ReadBound(std::string_view text, std::int64_t& value) {
  // strtoll wants its text ended by a zero byte.
  char shortText[64];
  std::string longText;
  const char* begin = shortText;
  if (text.size() < sizeof shortText) {
    std::memcpy(shortText, text.data(), text.size());
    shortText[text.size()] = 0;
  } else {
    longText.assign(text.data(), text.size());
    begin = longText.c_str();
  }
  while (*begin == ' ' || *begin == '\t') ++begin;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == begin || !end || *end != 0 || errno != 0) return false;
  value = v;
  return true;
}

}  // namespace

IndexRanges DimensionRanges(std::string_view dimension) {
  IndexRanges ranges;
  const std::size_t open = dimension.find('[');
  const std::size_t close = dimension.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return ranges;
  // Read in place: the copies of the text, of each range and of each bound
  // were most of the cost of the first index of every array.
  const std::string_view text = dimension.substr(open + 1, close - open - 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view range = text.substr(start, comma - start);
    const std::size_t dots = range.find("..");
    IndexRange r;
    r.known = dots != std::string_view::npos && ReadBound(range.substr(0, dots), r.low) &&
              ReadBound(range.substr(dots + 2), r.high) && r.low <= r.high;
    ranges.push_back(r);
    start = comma + 1;
  }
  return ranges;
}

namespace {

constexpr int kIndexOutOfRange = 38413;
constexpr int kIndexNoInteger = 38492;

void AppendDecimal(CodeText& out, std::int64_t v) {
  char buf[24];
  const auto written = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(written.ptr - buf));
}

// The values C computes for an index of an elementary type: its IEC range,
// or false for a type that is no integer (the subscript stays as written,
// and the C compiler refuses what is no integer).
bool IndexTypeRange(std::int32_t code, __int128& lowest, __int128& highest, int& bits) {
  bits = code == 5 || code == 9 || code == 20 ? 64 : 32;
  if (code == 10 || code == 11 || code == 16 || code == 21) return false;
  if (IntegerTypeRange(code, lowest, highest)) return true;
  // An index of no known type (a user type, an untyped expression) as a
  // signed 64-bit value.
  bits = 64, lowest = INT64_MIN, highest = INT64_MAX;
  return true;
}

// Whether the check's one unsigned compare of (index - low) mod 2^bits with
// the length tells every value of [lowest, highest] right: the values
// below the range must wrap to no offset inside it.
bool OneCompareHolds(__int128 lowest, __int128 highest, const IndexRange& r, int bits) {
  const __int128 span = static_cast<__int128>(1) << bits;
  const __int128 length = static_cast<__int128>(r.high) - r.low + 1;
  return lowest - r.low >= length - span && highest - r.low < span;
}

}  // namespace

namespace {
std::atomic<bool> g_subscriptChecks{true};
}  // namespace

void StCodeGenerator::SetSubscriptChecks(bool on) { g_subscriptChecks.store(on, std::memory_order_relaxed); }
bool StCodeGenerator::SubscriptChecks() { return g_subscriptChecks.load(std::memory_order_relaxed); }

namespace {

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
    // A name another item of its scope holds too (a point named as the
    // type) is the names' clash, which the build says by itself (38558).
    if (NamesEnumeration(info) && !NameHasTwin(node->name)) [[unlikely]] {
      ReportFault(errors, kNoVariableNamed, node, {node->name});
      return false;
    }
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

TVarRecord* StCodeGenerator::IoPointOf(const ast::Identifier* node, const ExpressionType* info,
                                             const NameResolution& resolved) const {
  TCustomXItem* list = nullptr;
  TVarsMan* vars = nullptr;
  if (resolved.id != 0 && resolved.item && !resolved.localList) {
    list = resolved.item;
    vars = resolved.vars;
  } else if (resolved.id == 0 && info && info->nameNumber != 0 && expressionInfo) {
    const Symbol* symbol = expressionInfo->NamedSymbol(info->nameNumber);
    const auto* declared = symbol ? DetailsAs<VarDetails>(symbol->details.get()) : nullptr;
    list = declared ? ItemById(declared->ownerId) : nullptr;
    vars = list ? VarsOf(list) : nullptr;
  }
  if (!list || !vars || !list->IsOfType(kIOMappingType)) return nullptr;
  return resolved.var && resolved.vars == vars ? resolved.var : FindVarIn(vars, node->name);
}

bool StCodeGenerator::NameHasTwin(const AnsiString& name) const {
  const Symbol* symbol = scopeTable ? scopeTable->Resolve(name, false) : nullptr;
  return symbol && symbol->hasTwin;
}

bool StCodeGenerator::NamesEnumeration(const ExpressionType* info) const {
  if (!info || info->kind != kNamespaceCategory || !info->namespaceId) return false;
  const auto* type = dynamic_cast<const TCustomDataType*>(ItemById(static_cast<std::uint32_t>(*info->namespaceId)));
  return type && type->Def.dt_derivation == kDerivationEnum;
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
  // An I/O point is its accessor's answer: no name of the point's reaches
  // the C, so no member, variable or parameter of that name can meet it. The
  // check's symbol tells a point even where the body's cache has not seen
  // the mapping since its points were renamed.
  if (const TVarRecord* point = IoPointOf(node, info, resolved)) {
    out += "(*";
    out += IoPointCName(point->GetName());
    out += "())";
    keep(false, false);
    return false;
  }
  if (resolved.id == 0) {
    out += name;
    keep(false, true);
    return info && info->isInOut;
  }
  if (resolved.var && resolved.var == resultVar_.get()) {
    out += kResultName;
    keep(false, false);
    return false;
  }
  TCustomXItem* list = resolved.item;
  if (!list) {
    ReportFault(errors, 38285, node, {name});
    return false;
  }
  // POUs and data types named by the cache are written as they are called.
  TVarsMan* vars = resolved.localList ? resolved.vars : nullptr;
  if (!vars && resolved.var && list->IsOfType(kGlobalVariablesType)) [[unlikely]] {
    // A global reaches a POU's C through its External row alone. An
    // instance's call writes its name for each binding: one refusal a place.
    // The global is named as the global list declares it.
    const SemanticError refusal = SemanticErrorAt(kGlobalWithoutExternal, node, {resolved.var->GetName()});
    if (std::none_of(errors.begin(), errors.end(), [&](const SemanticError& e) {
          return e.messageId == refusal.messageId && e.line == refusal.line && e.column == refusal.column;
        }))
      errors.push_back(refusal);
    return false;
  }
  if (!vars) {
    // A bare name inside a library with a namespace reached the library's
    // own POU: its C name carries the namespace, and the bare one is the
    // project's POU of that name.
    const AnsiString ns = name.find('.') == AnsiString::npos ? GetLibraryNamespace(list) : AnsiString();
    if (!ns.empty() && (list->IsOfType(kFunctionItemType) || list->IsOfType(kBlockItemType)))
      out += PouCName(list->Name, ns);
    else out += name;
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
  if (IsDefinedConstant(*var)) {
    TCustomXItem* owner = scopeList->Parent;
    out += owner ? ConstantCName(owner->Name, GetLibraryNamespace(owner), name) : name;
    keep(address, false);
    return address;
  }
  // Every caller lends an in-out STRING a whole STRING and takes back what
  // its own variable holds: the body reads the lent text as an array of the
  // caller's size, so that every write in the body is cut where the caller's
  // will be, and a length read in the body is the one the caller finds.
  const bool lentString = address && LentText(var, list->Parent);
  if (lentString) out += "__ORV_LENT_PLACE(";
  if (var->IsExternal()) {
    out += GlobalCName(GlobalsName(), name);
  } else {
    if (!isFunction && !var->IsTemp()) out += "__data->";
    out += name;
  }
  if (lentString) out += ')';
  keep(address, false);
  return address;
}

namespace {
constexpr int kInstanceInOutOutside = 38489;
}  // namespace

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
  if (NamesEnumeration(info)) [[unlikely]] {
    ReportFault(errors, kNoVariableNamed, node, {PlaceText(node)});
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
  // An instance's in-out is the place its calls bind: outside its block it
  // has no value of its own (IEC reaches it inside the block alone).
  if (baseInfo->type && baseInfo->type->isCustom && baseInfo->type->dimensions == 0 &&
      baseInfo->type->customType.kind == FB) [[unlikely]] {
    TCustomXItem* block = ItemById(baseInfo->type->customType.itemId);
    const TVarRecord* param =
        block ? FindVarIn(VarsOf(block->FindDescendantOfType(kLocalVariablesItemType)), field->name) : nullptr;
    if (param && param->IsInOut()) {
      ReportFault(errors, kInstanceInOutOutside, node, {field->name, PlaceText(node->base)});
      return;
    }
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

namespace {

// An index's literal value, false for any other index or one beyond 64 bits.
bool LiteralIndex(const ast::AstNode* index, std::int64_t& value) {
  auto* literal = ast::As<ast::Integer>(index);
  if (!literal || (!literal->isSigned && literal->value > static_cast<std::uint64_t>(INT64_MAX))) return false;
  value = literal->SignedValue();
  return true;
}

}  // namespace

AnsiString PlaceText(const ast::AstNode* node) {
  if (auto* name = ast::As<ast::Identifier>(node)) return name->name;
  if (auto* access = ast::As<ast::FieldAccess>(node)) {
    auto* field = ast::As<ast::Identifier>(access->field);
    return PlaceText(access->base) + "." + (field ? field->name : AnsiString());
  }
  if (auto* access = ast::As<ast::IndexAccess>(node)) {
    AnsiString text = PlaceText(access->base) + "[";
    const auto* list = ast::As<ast::NodeList>(access->indexes);
    for (std::size_t i = 0; list && i < list->children.size(); ++i) {
      const ast::AstNode* index = list->children[i];
      std::int64_t v = 0;
      if (i) text += ", ";
      if (auto* name = ast::As<ast::Identifier>(index)) text += name->name;
      else if (LiteralIndex(index, v)) text += std::to_string(v);
      else text += '\x85';
    }
    return text + "]";
  }
  return AnsiString();
}

namespace {

[[gnu::cold, gnu::noinline]] void RefuseIndex(SemanticErrorList& errors, const ast::IndexAccess* access,
                                              const ast::AstNode* index, std::int64_t value, const IndexRange& r) {
  ReportFault(errors, kIndexOutOfRange, index,
              {PlaceText(access->base), std::to_string(value), std::to_string(r.low) + ".." + std::to_string(r.high)});
}

}  // namespace

void StCodeGenerator::AppendIndexAccess(const ast::IndexAccess* node, SemanticErrorList& errors,
                                        const ExpectedType& expected, CodeText& out) {
  const std::size_t at = out.size();
  resolvedIdentifier_ = nullptr;
  // Subscripting binds tighter than the dereference of an address.
  if (AppendNodeText(node->base, errors, expected, out, false)) {
    out.insert(at, "(*(");
    out += "))";
  }
  // An index is an integer of its own: the type of the place the element
  // goes to says nothing of it. A literal among its operands is a DINT.
  static const ExpectedType indexPlace(false, 4, SharedText());
  auto* list = ast::As<ast::NodeList>(node->indexes);
  if (!list) {
    if (node->indexes) {
      out += '[';
      AppendNodeC(node->indexes, errors, indexPlace, out);
      out += ']';
    }
    return;
  }
  IndexRanges unkept;
  const IndexRanges* ranges = IndexRangesOf(node->base, list->children.size(), unkept);
  for (std::size_t i = 0; i < list->children.size(); ++i) {
    const IndexRange* range = ranges && i < ranges->size() && (*ranges)[i].known ? &(*ranges)[i] : nullptr;
    out += '[';
    AppendSubscript(node, list->children[i], range, errors, out);
    out += ']';
  }
}

void StCodeGenerator::AppendSubscript(const ast::IndexAccess* access, const ast::AstNode* index,
                                      const IndexRange* range, SemanticErrorList& errors, CodeText& out) {
  // A literal among a subscript's operands is a DINT.
  static const ExpectedType indexPlace(false, 4, SharedText());
  std::int64_t literal = 0;
  const bool isLiteral = range && LiteralIndex(index, literal);
  // C would truncate a real, take a BOOL's 0 or 1 and an enumeration's item
  // by its number; a typed literal (BYTE#3, a sum of them) is of its type.
  if (const auto* typed = ast::As<ast::Integer>(index); !isLiteral || (typed && typed->typeCode != 0)) {
    if (const ClassedValue classed = ClassOfValue(index);
        !ClassTaken({ClassPlace::Subscript}, classed.valueClass, classed.code)) [[unlikely]]
      return ReportFault(errors, kIndexNoInteger, index, {PlaceText(access->base), ClassedTypeText(index, classed)});
  }
  const std::int32_t code = isLiteral ? 4 : ExpressionTypeCode(index);
  if (!range) {
    AppendNodeC(index, errors, indexPlace, out);
    return;
  }
  const IndexRange& r = *range;
  // C arrays start at 0 whatever the declared lower bound: a literal is
  // folded, and one outside the range never reaches the C.
  if (isLiteral) {
    if (literal < r.low || literal > r.high) return RefuseIndex(errors, access, index, literal, r);
    AppendDecimal(out, literal - r.low);
    return;
  }
  // A constant expression (arr[K * 2], arr[2 * 3]) is as known at the build
  // as a literal: one outside the range would stop the device every cycle.
  if (__int128 constant = 0; ConstantIndexValue(index, constant) && (constant < r.low || constant > r.high))
      [[unlikely]]
    return RefuseIndex(errors, access, index, static_cast<std::int64_t>(constant), r);
  __int128 lowest = 0, highest = 0;
  int bits = 32;
  const bool integer = IndexTypeRange(code, lowest, highest, bits);
  if (!integer || !SubscriptChecks()) {
    // As written, moved to the zero base.
    const std::size_t at = out.size();
    AppendNodeC(index, errors, indexPlace, out);
    if (r.low == 0) return;
    out.insert(at, "(");
    out += r.low > 0 ? std::string_view(")-") : std::string_view(")+");
    AppendDecimal(out, r.low > 0 ? r.low : -r.low);
    return;
  }
  // One unsigned compare of the distance from the lower bound with the
  // length, at the narrowest width that tells every value of the index's
  // type right. An unsigned 64-bit index below a negative lower bound is
  // compared from 0 (no such value is below it) and moved up after.
  std::int64_t low = r.low;
  std::int64_t length = r.high - r.low + 1;
  std::int64_t shift = 0;
  if (bits == 64 && lowest == 0 && low < 0) {
    shift = -low;
    low = 0;
    length = r.high + 1;
  }
  IndexRange compared{low, low + length - 1, true};
  if (bits == 32 && !OneCompareHolds(lowest, highest, compared, 32)) bits = 64;
  out += bits == 32 ? std::string_view("__INDEX(") : std::string_view("__INDEX64(");
  AppendNodeC(index, errors, indexPlace, out);
  out += std::string_view(", ");
  AppendDecimal(out, low);
  out += std::string_view(", ");
  AppendDecimal(out, length);
  out += std::string_view(", ");
  AppendDecimal(out, static_cast<std::int64_t>(access->location.begin.line));
  out += ')';
  if (shift != 0) {
    out += '+';
    AppendDecimal(out, shift);
  }
}

void StCodeGenerator::AddNamedRanges(IndexRanges& ranges, AnsiString typeName) const {
  // A named array type's dimensions follow the declaration's own, as in C.
  for (int depth = 0; !typeName.empty() && depth < kNamedArrayDepth; ++depth) {
    const std::int32_t id = LookupTypeSymbol(typeName);
    auto* type = id != 0 ? dynamic_cast<TCustomDataType*>(ItemById(id)) : nullptr;
    if (!type || type->Def.dt_derivation != kDerivationArray) break;
    const IndexRanges more = DimensionRanges(type->Def.dt_array_dim);
    ranges.insert(ranges.end(), more.begin(), more.end());
    typeName = TIECDataDef::TypeCode(type->Def.dt_array_type) == 0 ? ScopedItemName(type, type->Def.dt_array_type) : AnsiString();
  }
}

namespace {

// A declaration's kept ranges hold its own dimensions' at first: most
// indexed declarations of a named type are arrays of structures or blocks,
// indexed no deeper than their own dimensions, and the type's name was
// looked up (in a symbol cache no other step of the build touches) for
// nothing. The named type's come once an access indexes past the own ones,
// read again from the start, so that an access past them all adds none twice.
template <class AddNamed>
void CoverIndexes(IndexRanges& ranges, std::string_view dimension, std::size_t indexes, AddNamed addNamed) {
  if (indexes <= ranges.size()) return;
  IndexRanges all = DimensionRanges(dimension);
  addNamed(all);
  ranges = std::move(all);
}

}  // namespace

const IndexRanges* StCodeGenerator::RecordRanges(const TVarRecord* var, std::size_t indexes, IndexRanges& unkept,
                                                 const TCustomXItem* scope) const {
  IndexRanges* ranges = &unkept;
  if (memoActive_) {
    const auto [at, added] = boundsMemo_.try_emplace(var);
    ranges = &at->second;
    if (added) *ranges = DimensionRanges(var->DimensionView());
  } else {
    unkept = DimensionRanges(var->DimensionView());
  }
  if (indexes > ranges->size() && var->HasUserType())
    CoverIndexes(*ranges, var->DimensionView(), indexes,
                 [&](auto& all) { AddNamedRanges(all, ScopedItemName(scope, var->GetUserTypeName())); });
  return ranges;
}

const IndexRanges* StCodeGenerator::IndexRangesOf(const ast::AstNode* place, std::size_t indexes,
                                                  IndexRanges& unkept) const {
  if (auto* name = ast::As<ast::Identifier>(place)) {
    const TVarRecord* var = name == resolvedIdentifier_ ? resolvedVar_ : FindVarRecord(name);
    return var ? RecordRanges(var, indexes, unkept) : nullptr;
  }
  // A member of a structure or of a block instance: its declaration in the
  // structure's type or in the block's variables.
  auto* access = ast::As<ast::FieldAccess>(place);
  auto* field = access ? ast::As<ast::Identifier>(access->field) : nullptr;
  const ExpressionType* owner = field ? InfoOf(access->base) : nullptr;
  if (!owner || !owner->type || !owner->type->isCustom || owner->type->dimensions != 0) return nullptr;
  TCustomXItem* item = ItemById(owner->type->customType.itemId);
  if (!item) return nullptr;
  if (!memoActive_) return MemberRanges(item, field, indexes, unkept);
  std::vector<FieldBounds>& known = fieldBoundsMemo_[item];
  for (const FieldBounds& f : known)
    if (f.name == field->name) {
      // Kept ranges short of the access's indexes are completed where they are kept.
      if (f.bounds && indexes > f.bounds->size()) return MemberRanges(item, field, indexes, unkept);
      return f.bounds;
    }
  const IndexRanges* bounds = MemberRanges(item, field, indexes, unkept);
  known.push_back({field->name, bounds});
  return bounds;
}

const IndexRanges* StCodeGenerator::MemberRanges(TCustomXItem* item, const ast::Identifier* field,
                                                 std::size_t indexes, IndexRanges& unkept) const {
  // A block instance's item is no data type: the type test spares the cast's failure.
  if (auto* type = item->IsOfType(kDataTypeType) ? dynamic_cast<TCustomDataType*>(item) : nullptr) {
    if (type->Def.dt_derivation != kDerivationStruct) return nullptr;
    for (const TDataTypeMember& member : type->Def.Members) {
      // Folds A-Z as AsciiUpper does, without copying both names for every member.
      if (!SameText(member.Name, field->name)) continue;
      IndexRanges* ranges = &unkept;
      if (memoActive_) {
        const auto [at, added] = memberBoundsMemo_.try_emplace(&member);
        ranges = &at->second;
        if (added) *ranges = DimensionRanges(member.Dim);
      } else {
        unkept = DimensionRanges(member.Dim);
      }
      if (indexes > ranges->size() && TIECDataDef::TypeCode(member.Type) == 0)
        CoverIndexes(*ranges, member.Dim, indexes, [&](auto& all) { AddNamedRanges(all, ScopedItemName(type, member.Type)); });
      return ranges;
    }
    return nullptr;
  }
  const TVarRecord* var = FindVarIn(VarsOf(item->FindDescendantOfType(kLocalVariablesItemType)), field->name);
  return var ? RecordRanges(var, indexes, unkept, item) : nullptr;
}

bool StCodeGenerator::PassedWhole(const ast::AstNode* value, const TVarRecord* var) const {
  if (var && var->IsArray()) return true;
  const ExpressionType* info = InfoOf(value);
  if (!info || !info->type) return false;
  const TypeDescriptor& type = *info->type;
  return type.dimensions > 0 ||
         (type.isCustom && (type.customType.kind == STRUCT || type.customType.kind == ARRAY));
}
