#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/CLiterals.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "items/CustomXItem.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// A span wider than this is no list of labels anyone means to write one by one.
constexpr std::int64_t kMaxLabelSpan = 1024;
constexpr int kLabelTwice = 38414;
constexpr int kLabelOfOtherType = 38415;
constexpr int kLabelNoConstant = 38491;
constexpr int kConstantOutsideType = 38487;

// The label as the user wrote it, for the message.
std::string LabelSourceText(const ast::AstNode* node) {
  if (auto* i = ast::As<ast::Integer>(node)) {
    // An unsigned literal beyond the signed range is shown as written.
    return i->isSigned ? std::to_string(i->SignedValue()) : std::to_string(i->value);
  }
  if (auto* id = ast::As<ast::Identifier>(node)) return id->name;
  if (auto* b = ast::As<ast::Boolean>(node)) return b->value ? "TRUE" : "FALSE";
  if (auto* r = ast::As<ast::Real>(node)) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, r->value).ptr);
  }
  if (auto* r = ast::As<ast::Subrange>(node)) return LabelSourceText(r->low) + ".." + LabelSourceText(r->high);
  if (auto* op = ast::As<ast::Operation>(node)) {
    if (!op->right) return op->operatorText + LabelSourceText(op->left);
    return LabelSourceText(op->left) + op->operatorText + LabelSourceText(op->right);
  }
  if (auto* f = ast::As<ast::FieldAccess>(node)) {
    // Type#Value is one token: both its names stand where it does.
    const bool qualified = f->base && f->field && f->base->location.begin == f->field->location.begin;
    return LabelSourceText(f->base) + (qualified ? "#" : ".") + LabelSourceText(f->field);
  }
  return {};
}

// The value of an integer literal (a sign written before it included)
// within the 64-bit signed and unsigned ranges, which hold every label a
// selector can equal.
bool LabelValue(const ast::AstNode* node, __int128& value) {
  return IntegerLiteralValue(node, value) && value >= std::numeric_limits<std::int64_t>::min() &&
         value <= static_cast<__int128>(std::numeric_limits<std::uint64_t>::max());
}

// A label's value as the list of values taken keeps it: its 64 bits. No two
// values of one selector's type share them.
std::int64_t Taken(__int128 value) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(value)); }

bool IsNumberCode(std::int32_t code) { return (code >= 2 && code <= 9) || (code >= 17 && code <= 20); }

// The value an enumeration gives the item a label names, as its C definition
// counts them: a value of its own, or one past the item before.
bool EnumItemValue(const TCustomXItem* type, const ast::AstNode* label, std::int64_t& value) {
  auto* enumeration = dynamic_cast<const TCustomDataType*>(type);
  auto* field = ast::As<ast::FieldAccess>(label);
  auto* name = ast::As<ast::Identifier>(field ? field->field : label);
  if (!enumeration || !name) return false;
  std::vector<std::pair<std::int64_t, AnsiString>> values;
  if (!EnumItemValues(enumeration->Def, values)) return false;
  for (const auto& [own, item] : values)
    if (SameText(item, name->name)) {
      value = own;
      return true;
    }
  return false;
}

}  // namespace

bool StCodeGenerator::ConstantLabel(const ast::AstNode* node) const {
  if (!node) return true;
  // An enumerated value, however it is written (typed or not).
  if (const ExpressionType* info = InfoOf(node);
      info && info->type && info->type->isCustom && info->type->customType.kind == ENUM)
    return true;
  switch (node->nodeKind) {
    case ast::NodeKind::Identifier: {
      // A named constant, or a name the check has judged already: no
      // variable of the body.
      const TVarRecord* var = FindVarRecord(static_cast<const ast::Identifier*>(node));
      return !var || IsDefinedConstant(*var);
    }
    case ast::NodeKind::Operation: {
      auto* operation = static_cast<const ast::Operation*>(node);
      return ConstantLabel(operation->left) && ConstantLabel(operation->right);
    }
    case ast::NodeKind::FieldAccess:
    case ast::NodeKind::IndexAccess:
    case ast::NodeKind::Call:
      return false;
    default:
      return true;
  }
}

void StCodeGenerator::CollectCaseLabels(const ast::AstNode* label, SemanticErrorList& errors,
                                        const ExpectedType& expected, CodeText& out,
                                        std::vector<std::int64_t>& seen) {
  auto refuse = [&]() {
    ReportFault(errors, 38407, label, {LabelSourceText(label)});
  };
  auto twice = [&]() { ReportFault(errors, kLabelTwice, label, {LabelSourceText(label)}); };
  // A label the selector can never equal: of another enumeration, or a
  // number or an enumerated value where the selector is the other kind.
  auto otherType = [&]() {
    const TCustomXItem* type = caseSelector.enumId ? ItemById(caseSelector.enumId) : nullptr;
    const AnsiString typeName = type ? type->Name : TIECDataDef::TypeName(caseSelector.code);
    ReportFault(errors, kLabelOfOtherType, label, {LabelSourceText(label), typeName});
  };
  auto taken = [&](__int128 v) { return std::find(seen.begin(), seen.end(), Taken(v)) != seen.end(); };
  const bool enumSelector = caseSelector.enumId != 0;
  // The value of a label of a literal or of a named constant, or of an
  // operation of them computed exactly: two labels of one value are one C
  // case twice, however each is written.
  auto valueOf = [&](const ast::AstNode* node, __int128& v) {
    if (LabelValue(node, v)) return true;
    if (auto* name = ast::As<ast::Identifier>(node)) {
      std::int32_t type = 0;
      return NamedIntegerConstant(name, v, type);
    }
    return !enumSelector && ast::As<ast::Operation>(node) && ConstantValueIn(node, 0, v);
  };
  // A value of named constants the selector can never equal is refused as
  // a literal outside its type is: C would take the label, never chosen.
  auto outside = [&](const ast::AstNode* node, __int128 v) {
    __int128 lowest = 0, highest = 0;
    if ((ast::As<ast::Integer>(node) && !FoldedOf(node)) || !IsNumberCode(caseSelector.code) ||
        !IntegerTypeRange(caseSelector.code, lowest, highest) || (v >= lowest && v <= highest))
      return false;
    if (FoldedOf(node)) ReportOutsidePlace(errors, node, node, Int128ToStr(v), TIECDataDef::TypeName(caseSelector.code));
    else
      ReportFault(errors, kConstantOutsideType, node,
                  {LabelSourceText(node), Int128ToStr(v), TIECDataDef::TypeName(caseSelector.code)});
    return true;
  };
  // Over an elementary selector a label is a value of the selector's type:
  // a literal of its range (the one rule of literals in a place), no
  // BOOL, duration, date, text or real over a number.
  const std::int32_t selector = enumSelector ? 0 : caseSelector.code;
  const ExpectedType place(false, selector, SharedText());
  const ExpectedType& labelPlace = selector != 0 ? place : expected;
  __int128 integer = 0;
  auto* typedLabel = ast::As<ast::Integer>(label);
  if (selector != 0 && !ast::As<ast::Subrange>(label) &&
      (!IntegerLiteralValue(label, integer) || (typedLabel && typedLabel->typeCode != 0))) {
    double real = 0;
    const std::int32_t code = RealLiteralValue(label, real) ? 10 : ExpressionTypeCode(label);
    if (code != 0 && code != selector && !(IsNumberCode(code) && IsNumberCode(selector))) return otherType();
  }

  if (auto* range = ast::As<ast::Subrange>(label)) {
    if (enumSelector) return otherType();
    __int128 low = 0;
    __int128 high = 0;
    if (IsNumberCode(selector) && LabelValue(range->low, low) && LabelValue(range->high, high)) {
      for (const ast::AstNode* bound : {range->low, range->high}) {
        if (!IntegerLiteralFits(bound, selector)) {
          ReportOutsidePlace(errors, bound, bound, LabelSourceText(bound), TIECDataDef::TypeName(selector));
          return;
        }
      }
    }
    if (!valueOf(range->low, low) || !valueOf(range->high, high) || low > high || high - low + 1 > kMaxLabelSpan) {
      refuse();
      return;
    }
    if (outside(range->low, low) || outside(range->high, high)) return;
    for (__int128 v = low; v <= high; ++v) {
      if (taken(v)) {
        twice();
        return;
      }
    }
    for (__int128 v = low; v <= high; ++v) {
      seen.push_back(Taken(v));
      const std::size_t at = OpenCaseLabel(out);
      char value[kCIntegerRoom];
      out.append(value, WriteCInteger(v, selector, value));
      CloseCaseLabel(out, at);
    }
    return;
  }
  if (IntegerLiteralValue(label, integer)) {
    if (enumSelector) return otherType();
    // A typed label is judged against the selector's type as an untyped one
    // is: DINT#70000 is no value an INT selector can take.
    if (typedLabel && typedLabel->typeCode != 0 && IsNumberCode(selector) && !IntegerLiteralFits(label, selector)) {
      ReportOutsidePlace(errors, label, label, LabelSourceText(label), TIECDataDef::TypeName(selector));
      return;
    }
    if (__int128 v = 0; LabelValue(label, v) && (!IsNumberCode(selector) || IntegerLiteralFits(label, selector))) {
      if (taken(v)) {
        twice();
        return;
      }
      seen.push_back(Taken(v));
    }
  } else {
    // A label is a C case: a variable or a call is none, as IEC asks.
    if (!ConstantLabel(label)) {
      // A call (MAX(1, 2), a user's function) has no label text of its own:
      // it is said as written.
      const std::string shown = LabelSourceText(label);
      ReportFault(errors, kLabelNoConstant, label, {shown.empty() ? SourceQuote(label, sourceText_) : AnsiString(shown)});
      return;
    }
    if (__int128 v = 0; !enumSelector && IsNumberCode(selector) && ast::As<ast::Identifier>(label) && valueOf(label, v)) {
      if (outside(label, v)) return;
      if (taken(v)) return twice();
      seen.push_back(Taken(v));
    }
    // An operation is its value, once checked as it is written (its
    // operands' types, an operation outside the selector's): C takes no
    // call of the run-time library for a case, and would see a value
    // labelled twice only as gcc's error.
    if (__int128 v = 0; !enumSelector && IsNumberCode(selector) && ast::As<ast::Operation>(label)) {
      const std::size_t before = errors.size();
      CodeText checked;
      AppendNodeC(label, errors, labelPlace, checked);
      if (std::any_of(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end(),
                      [](const SemanticError& e) { return e.kind == 0; }))
        return;
      const bool folded = valueOf(label, v);
      if (folded && outside(label, v)) return;
      if (folded && taken(v)) return twice();
      if (folded) seen.push_back(Taken(v));
      const std::size_t at = OpenCaseLabel(out);
      if (folded) {
        char value[kCIntegerRoom];
        out.append(value, WriteCInteger(v, selector, value));
      } else {
        out += checked.view();
      }
      return CloseCaseLabel(out, at);
    }
    // An enumerated value (or a named constant, or an expression): of the
    // selector's enumeration, each value once.
    const ExpressionType* info = InfoOf(label);
    const std::uint32_t labelEnum =
        info && info->type && info->type->isCustom && info->type->customType.kind == ENUM ? info->type->customType.itemId : 0;
    if (labelEnum != caseSelector.enumId) {
      // A selector of no known type is taken at its word.
      if (enumSelector || caseSelector.code != 0) return otherType();
    } else if (enumSelector) {
      std::int64_t v = 0;
      if (EnumItemValue(ItemById(labelEnum), label, v)) {
        if (taken(v)) return twice();
        seen.push_back(Taken(v));
      }
    }
  }
  const std::size_t at = OpenCaseLabel(out);
  AppendNodeC(label, errors, labelPlace, out);
  CloseCaseLabel(out, at);
}

// A label line is opened before its value is written in place and closed
// after; a line left without a value is the ELSE branch's.
std::size_t StCodeGenerator::OpenCaseLabel(CodeText& out) {
  out += "case ";
  return out.size();
}

void StCodeGenerator::CloseCaseLabel(CodeText& out, std::size_t valueAt) {
  if (out.size() == valueAt) out.replace(valueAt - 5, 5, "default");
  out += ":\n";
}

std::string StCodeGenerator::CaseLabelLine(const std::string& label) {
  CodeText line;
  const std::size_t at = OpenCaseLabel(line);
  line += label;
  CloseCaseLabel(line, at);
  return line.str();
}
