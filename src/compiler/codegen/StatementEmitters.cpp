#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"
#include "compiler/iec/CLiterals.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "vars/DataType.h"

#include <cstdint>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kSelectorNoInteger = 38493;
constexpr int kControlNoInteger = 38495;
constexpr int kForPartNotImplicit = 38546;
constexpr int kUnsignedForEnd = 38547;

// Keeps the construct stack balanced whichever way an emitter leaves.
class ConstructScope {
 public:
  ConstructScope(std::vector<StCodeGenerator::Construct>& stack, bool isLoop) : stack_(stack) {
    stack_.push_back({isLoop, 0});
  }
  ~ConstructScope() { stack_.pop_back(); }
  ConstructScope(const ConstructScope&) = delete;
  ConstructScope& operator=(const ConstructScope&) = delete;
  unsigned ExitLabel() const { return stack_.back().exitLabel; }

 private:
  std::vector<StCodeGenerator::Construct>& stack_;
};

// -1, 0 or 1 for a step whose value is known while generating, 2 otherwise.
int StepSign(const ast::AstNode* step) {
  bool negate = false;
  if (auto* op = ast::As<ast::Operation>(step); op && !op->right && op->operatorText == "-") {
    negate = true;
    step = op->left;
  }
  int sign = 2;
  if (auto* i = ast::As<ast::Integer>(step)) {
    if (i->value == 0)
      sign = 0;
    else
      sign = (i->isSigned && i->SignedValue() < 0) ? -1 : 1;
  } else if (auto* r = ast::As<ast::Real>(step)) {
    // NaN compares false both ways and is left to the run-time test.
    sign = r->value > 0 ? 1 : r->value < 0 ? -1 : r->value == 0 ? 0 : 2;
  }
  if (negate && (sign == 1 || sign == -1)) sign = -sign;
  return sign;
}

// A comment's own delimiters would end or nest the C comment around it.
std::string CommentBody(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (i + 1 < text.size() && ((text[i] == '*' && text[i + 1] == '/') || (text[i] == '/' && text[i + 1] == '*')))
      out += ' ';
  }
  return out;
}

}  // namespace

GenResult StCodeGenerator::GenerateComment(const ast::Comment* node, SemanticErrorList&, ExpectedType) {
  return GenResult("/*" + CommentBody(node->text) + "*/", false, false);
}

GenResult StCodeGenerator::GenerateConditional(const ast::Conditional* node, SemanticErrorList& errors,
                                               ExpectedType expected) {
  CodeText text;
  AppendConditional(node, errors, expected, text);
  return GenResult(text.str(), false, false);
}

void StCodeGenerator::AppendCondition(const ast::AstNode* condition, const char* construct, SemanticErrorList& errors,
                                      const ExpectedType& expected, CodeText& out) {
  constexpr std::int32_t kBool = 1;
  constexpr int kConditionNotBool = 38490;
  __int128 integer = 0;
  double real = 0;
  // Literals alone, and operations and generic calls of them (IF 1 + 1,
  // IF EXPT(2.5, n)), take the condition's BOOL as their place's type.
  const auto* operation = ast::As<ast::Operation>(condition);
  const bool literalsAlone =
      ((operation && !(operation->right && IsComparison(OperatorKind(operation->operatorText)))) ||
       (condition && condition->nodeKind == ast::NodeKind::Call)) &&
      OwnTypeCode(condition) == 0;
  if (literalsAlone || IntegerLiteralValue(condition, integer) || RealLiteralValue(condition, real)) {
    AppendNodeC(condition, errors, ExpectedType(expected.hasDestination, kBool, expected.destinationText), out);
    return;
  }
  const std::size_t before = errors.size();
  AppendNodeC(condition, errors, expected, out);
  // A condition already refused is not judged again.
  if (errors.size() != before || !condition) return;
  TypeDescriptor type;
  if (!AssignedValueType(condition, type)) return;
  // A direct type's value is its base's: one over BOOL is a condition, one
  // over INT no more than an INT is. An instance is no BOOL either.
  if (!ClassTaken({ClassPlace::Condition}, ClassOf(type), 0) ||
      (type.isCustom && type.dimensions == 0 && (type.customType.kind == FB || type.customType.kind == PROGRAM)))
    ReportFault(errors, kConditionNotBool, condition, {construct, TypeTextOf(type, condition)});
}

void StCodeGenerator::AppendConditional(const ast::Conditional* node, SemanticErrorList& errors,
                                        const ExpectedType& expected, CodeText& out) {
  // ELSIF branches are walked here rather than through the dispatcher, so a
  // long chain costs no nesting depth.
  std::size_t openElse = 0;
  const ast::Conditional* branch = node;
  while (branch) {
    out += "if(";
    AppendCondition(branch->condition, branch == node ? "IF" : "ELSIF", errors, expected, out);
    out += ")\n{\n";
    if (branch->thenPart) AppendNodeC(branch->thenPart, errors, expected, out);
    out += "\n}\n";
    const ast::AstNode* elsePart = branch->elsePart;
    branch = nullptr;
    if (!elsePart) break;
    out += "else{";
    if (auto* next = ast::As<ast::Conditional>(elsePart)) {
      ++openElse;
      branch = next;
    } else {
      AppendNodeC(elsePart, errors, expected, out);
      out += "}\n";
    }
  }
  for (std::size_t i = 0; i < openElse; ++i) out += "}\n";
}

GenResult StCodeGenerator::GenerateLoop(const ast::Loop* node, SemanticErrorList& errors, ExpectedType expected) {
  CodeText text;
  AppendLoop(node, errors, expected, text);
  return GenResult(text.str(), false, false);
}

void StCodeGenerator::AppendLoop(const ast::Loop* node, SemanticErrorList& errors, const ExpectedType& expected,
                                 CodeText& out) {
  ConstructScope scope(constructs, true);
  auto* control = ast::As<ast::LoopControl>(node->condition);
  const bool isFor = control != nullptr;
  // The body may not write the loop's control variable (RefusedTarget).
  struct ControlScope {
    std::vector<const TVarRecord*>& controls;
    bool pushed;
    ~ControlScope() {
      if (pushed) controls.pop_back();
    }
  } controlScope{forControls_, false};
  if (control)
    if (auto* name = ast::As<ast::Identifier>(control->controlVariable))
      if (const TVarRecord* var = FindVarRecord(name)) {
        forControls_.push_back(var);
        controlScope.pushed = true;
      }
  const std::string_view head = isFor ? std::string_view("for (") : std::string_view("while (");
  if (node->testFirst) {
    out += head;
    if (isFor) AppendNodeC(node->condition, errors, expected, out);
    else AppendCondition(node->condition, "WHILE", errors, expected, out);
    out += "){\n";
    if (node->body) AppendNodeC(node->body, errors, expected, out);
    out += "\n}\n";
  } else {
    // The condition is generated first, as its errors come first.
    CodeText condition;
    AppendCondition(node->condition, "REPEAT", errors, expected, condition);
    out += "do{\n";
    if (node->body) AppendNodeC(node->body, errors, expected, out);
    out += "\n}";
    out += head;
    out += "!(";
    out += condition;
    out += "));\n";
  }
  // An EXIT inside a CASE could not use break: it jumps past the loop.
  if (unsigned label = scope.ExitLabel()) {
    out += "__exit_";
    out += std::to_string(label);
    out += ':';
  }
}

GenResult StCodeGenerator::GenerateLoopControl(const ast::LoopControl* node, SemanticErrorList& errors,
                                               ExpectedType expected) {
  CodeText text;
  AppendLoopControl(node, errors, expected, text);
  return GenResult(text.str(), false, false);
}

namespace {

// The value of a literal step or bound (a sign written apart included).
std::optional<__int128> LiteralValue(const ast::AstNode* node) {
  bool negate = false;
  if (auto* op = ast::As<ast::Operation>(node); op && !op->right && op->operatorText == "-") {
    negate = true;
    node = op->left;
  }
  auto* literal = ast::As<ast::Integer>(node);
  if (!literal) return std::nullopt;
  const __int128 value = literal->isSigned ? __int128{literal->SignedValue()} : __int128{literal->value};
  return negate ? -value : value;
}

// The range of an integer control variable's type, with C texts of its ends.
struct ControlRange {
  __int128 low, high;
  std::string lowText;
  std::string highText;
};

std::optional<ControlRange> RangeOfType(std::int32_t code) {
  switch (code) {
    case 2: return ControlRange{-128, 127, "(-128)", "127"};
    case 3: return ControlRange{-32768, 32767, "(-32768)", "32767"};
    case 4: return ControlRange{-2147483648LL, 2147483647, "(-2147483647-1)", "2147483647"};
    case 5:
      return ControlRange{INT64_MIN, INT64_MAX, "(-9223372036854775807LL-1)", "9223372036854775807LL"};
    case 6: case 17: return ControlRange{0, 255, "0", "255"};
    case 7: case 18: return ControlRange{0, 65535, "0", "65535"};
    case 8: case 19: return ControlRange{0, 4294967295LL, "0", "4294967295U"};
    case 9: case 20: return ControlRange{0, __int128{UINT64_MAX}, "0", "18446744073709551615ULL"};
    default: return std::nullopt;
  }
}

}  // namespace

// The FOR header, written straight into the loop's text: each part is made
// in the order its errors are reported, then placed where C wants it.
//
// A loop whose last value lies within one step of its type's limit would
// step past the limit and wrap, and never end (or overflow a signed type).
// Such a loop tests whether the next step is representable before it takes
// it; when it is not, the loop ends there. After the loop the control
// variable holds the value that ended it: the last value that ran plus one
// step, or the last value that ran when that sum lies outside its type; the
// start value when no pass ran. A loop whose bounds and step are literals
// that stay clear of the limit keeps the plain C for statement, which leaves
// the same values.
void StCodeGenerator::AppendLoopControl(const ast::LoopControl* node, SemanticErrorList& errors,
                                        const ExpectedType& expected, CodeText& out) {
  CodeText v, b, s, e;
  AppendNodeC(node->controlVariable, errors, expected, v);
  // The bounds and the step are values of the control variable's type; a
  // subrange's are its base type's, and the loop stays within its bounds.
  const ExpressionType* control = InfoOf(node->controlVariable);
  SubrangePlace subrange;
  const bool toSubrange = control && control->type && control->type->isCustom && SubrangeOfType(*control->type, subrange);
  // A direct type's loop counts in its base type, refused where its base is.
  const bool scalar = control && control->type && control->type->dimensions == 0;
  const ExpectedType place(false,
                           toSubrange                        ? subrange.base
                           : scalar && !control->type->isCustom ? control->type->IecType()
                           : scalar                            ? ElementaryBaseOfType(*control->type)
                                                               : 0,
                           SharedText());
  if (control && control->type && !ClassTaken({ClassPlace::ForControl}, ClassOf(*control->type), place.typeCode))
      [[unlikely]] {
    ReportFault(errors, kControlNoInteger, node->controlVariable,
                {PlaceText(node->controlVariable), TypeTextOf(*control->type, node->controlVariable)});
    return;
  }
  // The start, the end and the step are values of the control variable's
  // type: each of a type of its own must widen to it (a DINT count beside
  // an INT index would stop the loop at 32767, a signed step of an unsigned
  // variable would step it by its unsigned reading). Literals are placed in
  // the type above.
  bool refused = false;
  if (IsWholeNumberType(place.typeCode))
    for (const auto& [part, keyword] : {std::pair{node->initialValue, ":="}, std::pair{node->finalValue, "TO"},
                                        std::pair{node->increment, "BY"}}) {
      const std::int32_t code = part ? ExpressionTypeCode(part) : 0;
      if (code == 0 || code == place.typeCode || !(IsWholeNumberType(code) || code == 10 || code == 11)) continue;
      // A part whose integers no type holds is refused where they meet, once.
      if (NoCommonTypeWithin(part)) continue;
      // IEC's implicit widening: within the integers, within the bit
      // strings, never from one to the other (a BYTE is no INT's count as
      // little as a UINT's).
      const auto bits = [](std::int32_t t) { return t >= 17 && t <= 20; };
      if (IsWholeNumberType(code) && bits(code) == bits(place.typeCode) &&
          CommonElementaryType(place.typeCode, code) == place.typeCode)
        continue;
      ReportFault(errors, kForPartNotImplicit, part,
                  {keyword, TIECDataDef::TypeName(code), TIECDataDef::TypeName(place.typeCode),
                   PlaceText(node->controlVariable)});
      refused = true;
    }
  if (refused) return;
  // The bounds and the step are values of the control variable's type, a
  // real one converted as an assignment converts it (as a real literal is).
  if (node->increment)
    AppendAssignedValue(node->increment, place.typeCode, errors, place, b);
  else
    b += '1';
  if (toSubrange) AppendSubrangeValue(subrange, node->initialValue, false, errors, s);
  else AppendAssignedValue(node->initialValue, place.typeCode, errors, place, s);
  AppendAssignedValue(node->finalValue, place.typeCode, errors, place, e);
  // Both bounds are values the variable takes, however they are written (a
  // literal, a constant's name, an operation or a function of them): one
  // past the subrange would stop the loop short of it without a word.
  if (toSubrange && (RefusedOutsideSubrange(subrange, node->initialValue, node->initialValue, errors) |
                     RefusedOutsideSubrange(subrange, node->finalValue, node->finalValue, errors)))
    return;
  if (control && control->type)
    for (const ast::AstNode* bound : {node->initialValue, node->finalValue, node->increment}) {
      __int128 integer = 0;
      double real = 0;
      if (!bound || IntegerLiteralValue(bound, integer) || RealLiteralValue(bound, real)) continue;
      CheckAssignedType(*control->type, node->controlVariable, bound, bound, errors, nullptr, nullptr);
    }
  // An end that subtracts in an unsigned type (n - 1 of an empty list's
  // count) wraps to the type's largest value, and the loop runs through
  // every value of its variable.
  if (auto* end = ast::As<ast::Operation>(node->finalValue);
      end && end->right && OperatorKind(end->operatorText) == StOperator::Minus) {
    if (const std::int32_t code = ExpressionTypeCode(end); (code >= 6 && code <= 9) || (code >= 17 && code <= 20)) {
      AnsiString text = SourceQuote(end, sourceText_);
      if (text.empty()) text = PlaceText(end);
      ReportFault(errors, kUnsignedForEnd, end, {text, TIECDataDef::TypeName(code)});
      errors.back().kind = 1;
    }
  }
  // An unsigned step is added to the control variable and taken from its
  // limit as a value of the control variable's type, converted as its
  // assignment converts it: beside a signed control variable C's test of
  // the next value would be unsigned, and end the loop after its first
  // pass. A signed step keeps its type, whose sign gives the direction.
  if (const std::int32_t stepType = node->increment ? ExpressionTypeCode(node->increment) : 0;
      IsWholeNumberType(place.typeCode) && ((stepType >= 6 && stepType <= 9) || (stepType >= 17 && stepType <= 20)) &&
      stepType != place.typeCode) [[unlikely]] {
    b.insert(0, "((");
    b.insert(2, TIECDataDef::TypeNameView(place.typeCode));
    b.insert(2 + TIECDataDef::TypeNameView(place.typeCode).size(), ")(");
    b += "))";
  }
  int sign = node->increment ? StepSign(node->increment) : 1;
  // A real step of an integer loop is the integer it rounds to.
  if (double real = 0; node->increment && RealLiteralValue(node->increment, real) && place.typeCode != 10 &&
                       place.typeCode != 11 && place.typeCode != 0 && std::round(real) == 0)
    sign = 0;
  if (sign == 0) {
    ReportFault(errors, 38406, node->increment);
    return;
  }
  std::optional<ControlRange> range;
  if (toSubrange) {
    // Of 64 bits whatever the base, so that the test's subtraction of the
    // step cannot overflow; unsigned above the signed range (a ULINT's).
    const auto text = [](__int128 bound) { return std::string(CIntegerText(bound, bound > INT64_MAX ? 9 : 5)); };
    range = ControlRange{subrange.low, subrange.high, text(subrange.low), text(subrange.high)};
  } else if (control && control->type && !control->type->isCustom && control->type->dimensions == 0) {
    range = RangeOfType(control->type->IecType());
  } else if (place.typeCode != 0) {
    // A direct type's loop ends at its base's limit as the base's does.
    range = RangeOfType(place.typeCode);
  }
  bool guarded = range.has_value();
  if (guarded && sign != 2) {
    const std::optional<__int128> end = LiteralValue(node->finalValue);
    const std::optional<__int128> step = node->increment ? LiteralValue(node->increment) : __int128{1};
    if (end && step && LiteralValue(node->initialValue)) {
      const __int128 after = *end + *step;
      guarded = sign == 1 ? after > range->high : after < range->low;
    }
  }
  std::string flag;
  if (guarded) {
    flag = "__for_" + std::to_string(++forFlags);
    out += "BOOL ";
    out += flag;
    out += " = (";
  }
  if (toSubrange) {
    AppendSubrangeStore(subrange, v.str(), false, s.str(), out);
  } else {
    out += v;
    out += " = ";
    out += s;
  }
  if (guarded) {
    out += ", 1);";
    out += flag;
    out += " && ";
  } else {
    out += ';';
  }
  auto test = [&](std::string_view comparison, const CodeText& bound) {
    out += v;
    out += comparison;
    out += bound;
  };
  if (sign == 2) {
    // The direction of a step known only at run time is decided at each test.
    out += guarded ? "((" : "(";
    out += b;
    out += ") > 0 ? ";
    test(" <= ", e);
    out += " : ";
    test(" >= ", e);
    if (guarded) out += ')';
  } else {
    test(sign == 1 ? " <= " : " >= ", e);
  }
  out += ';';
  if (!guarded) {
    out += v;
    out += " += ";
    out += b;
    return;
  }
  // The next value must lie within the type: the limit less the step.
  const std::string upTest = v.str() + " <= " + range->highText + " - (" + b.str() + ")";
  const std::string downTest = v.str() + " >= " + range->lowText + " - (" + b.str() + ")";
  out += flag;
  out += " = ";
  if (sign == 2)
    out += "((" + b.str() + ") > 0 ? " + upTest + " : " + downTest + ")";
  else
    out += sign == 1 ? upTest : downTest;
  out += " && (";
  out += v;
  out += " += ";
  out += b;
  out += ", 1)";
}

GenResult StCodeGenerator::GenerateWordStatement(const ast::WordStatement* node, SemanticErrorList& errors,
                                                 ExpectedType) {
  switch (node->kind) {
    case ast::WordStatement::Return:
      return GenResult(hasReturnValue ? "return __return_value" : "return", false, false);
    case ast::WordStatement::Continue:
      for (auto it = constructs.rbegin(); it != constructs.rend(); ++it)
        if (it->isLoop) return GenResult("continue", false, false);
      ReportFault(errors, 38405, node);
      return {};
    case ast::WordStatement::Exit: {
      // C's break leaves the innermost switch, so an EXIT inside a CASE must jump.
      bool throughSwitch = false;
      for (auto it = constructs.rbegin(); it != constructs.rend(); ++it) {
        if (!it->isLoop) {
          throughSwitch = true;
          continue;
        }
        if (!throughSwitch) return GenResult("break", false, false);
        if (it->exitLabel == 0) it->exitLabel = ++exitLabels;
        return GenResult("goto __exit_" + std::to_string(it->exitLabel), false, false);
      }
      ReportFault(errors, 38404, node);
      return {};
    }
    default:
      ReportFault(errors, 38272, node);
      return {};
  }
}

GenResult StCodeGenerator::GenerateSwitch(const ast::Switch* node, SemanticErrorList& errors, ExpectedType expected) {
  CodeText text;
  AppendSwitch(node, errors, expected, text);
  return GenResult(text.str(), false, false);
}

void StCodeGenerator::AppendSwitch(const ast::Switch* node, SemanticErrorList& errors, const ExpectedType& expected,
                                   CodeText& out) {
  ConstructScope scope(constructs, false);
  if (switchDepth_ == switchValues_.size()) switchValues_.push_back(std::make_unique<std::vector<std::int64_t>>());
  std::vector<std::int64_t>& values = *switchValues_[switchDepth_++];
  values.clear();
  std::vector<std::int64_t>* outer = caseValues;
  caseValues = &values;
  // Restored however the branches leave, so an enclosing CASE keeps its own values.
  struct Restore {
    std::vector<std::int64_t>*& slot;
    std::vector<std::int64_t>* saved;
    std::size_t& depth;
    CaseSelector& selector;
    CaseSelector savedSelector;
    ~Restore() {
      slot = saved;
      --depth;
      selector = savedSelector;
    }
  } restore{caseValues, outer, switchDepth_, caseSelector, caseSelector};
  caseSelector = CaseSelector{};
  // A direct type's or a subrange's selector is judged as its base type's.
  if (const ExpressionType* info = InfoOf(node->selector);
      info && info->type && info->type->isCustom && !ElementaryBaseOfType(*info->type)) {
    // A variable's type names its data type's item, whose kind says whether
    // it is an enumeration.
    // A type over an enumeration (TYPE D : Colour) selects by its items.
    const std::uint32_t id = info->type->customType.itemId;
    const ValueClass selected = ClassOf(*info->type);
    const TDataType* over = selected != ValueClass::Enumeration || info->type->customType.kind == ENUM
                                ? nullptr
                                : EnumerationOf(dynamic_cast<const TDataType*>(ItemById(id)));
    if (over)
      caseSelector.enumId = static_cast<std::uint32_t>(over->Id);
    else if (selected == ValueClass::Enumeration)
      caseSelector.enumId = id;
    else if (!ClassTaken({ClassPlace::CaseSelector}, selected, 0) || info->type->customType.kind == FB)
      return ReportFault(errors, kSelectorNoInteger, node->selector, {TypeTextOf(*info->type, node->selector)});
  } else {
    caseSelector.code = ExpressionTypeCode(node->selector);
    // Literals with a real among them (7.5 MOD 2, EXPT(2.5, 2)) are a real.
    std::int32_t c = caseSelector.code;
    if (c == 0 && (TypeMark(node->selector) & kRealAmongLiterals) && RealType() != 0) [[unlikely]]
      c = RealType();
    if (!ClassTaken({ClassPlace::CaseSelector}, ClassOfCode(c), c)) [[unlikely]]
      return ReportFault(errors, kSelectorNoInteger, node->selector, {TIECDataDef::TypeName(c)});
  }
  out += "switch (";
  const std::size_t branches = out.size();
  if (node->cases) {
    for (std::size_t i = 0; i < node->cases->children.size(); ++i) {
      if (i > 0) out += "\n";
      AppendNodeC(node->cases->children[i], errors, expected, out);
    }
  }
  // The selector's errors follow the branches'; its text goes before them.
  // An enumeration's C type holds one more value, which only sizes it: read
  // as the number it is, its switch names every value it takes.
  CodeText selector;
  if (caseSelector.enumId) selector += std::string_view("(int32_t)");
  // Literals alone are computed in the type that holds their value, as
  // where they are compared with literals: C would compute them in int.
  std::int32_t literalsType = 0;
  if (!caseSelector.enumId && caseSelector.code == 0 && node->selector &&
      node->selector->nodeKind == ast::NodeKind::Operation) [[unlikely]]
    literalsType = LiteralsOwnType(node->selector, firmwareSpec);
  if (literalsType != 0) [[unlikely]]
    AppendNodeC(node->selector, errors, ExpectedType(false, literalsType, SharedText()), selector);
  else
    AppendNodeC(node->selector, errors, expected, selector);
  selector += ") {\n\t";
  out.insert(branches, selector.view());
  ShiftStatements(out, branches, selector.size());
  out += "\n}";
}

GenResult StCodeGenerator::GenerateCase(const ast::Case* node, SemanticErrorList& errors, ExpectedType expected) {
  CodeText text;
  AppendCase(node, errors, expected, text);
  return GenResult(text.str(), false, false);
}

void StCodeGenerator::AppendCase(const ast::Case* node, SemanticErrorList& errors, const ExpectedType& expected,
                                 CodeText& out) {
  // Values already labelled in this CASE; the shared expansion refuses repeats.
  std::vector<std::int64_t> ownValues;
  std::vector<std::int64_t>& seen = caseValues ? *caseValues : ownValues;
  if (!node->labels) {
    CloseCaseLabel(out, OpenCaseLabel(out));
  } else {
    for (const ast::AstNode* label : node->labels->children)
      if (label) CollectCaseLabels(label, errors, expected, out, seen);
  }
  if (node->body) AppendNodeList(node->body, errors, expected, out);
  out += "\nbreak;";
}
