// The type of an expression as its operands give it. The check records the
// type of names, members, elements and typed literals; what an operation or a
// call of a function yields is read from those records here, where the
// callee's declaration is at hand.
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "items/CustomXItem.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr int kLocalListType = 10320;

// The elementary type the check recorded for a node, 0 for none (no record,
// an untyped literal, an array, a user type). The code is read in place: the
// accessor that checks the kind again is a call.
std::int32_t RecordedCode(const ExpressionType* info) {
  if (!info || !info->type || info->type->isCustom || info->type->dimensions != 0) return 0;
  return info->type->iecType;
}

}  // namespace

namespace {

bool IsRealTypeCode(std::int32_t code) { return code == 10 || code == 11; }

// An operation or a call whose type its operands give: typed by the walk
// below, its answer kept. A sign over a literal is the literal's own.
bool CompositeOperand(const ast::AstNode* n) {
  if (!n) return false;
  if (n->nodeKind == ast::NodeKind::Call) return true;
  if (n->nodeKind != ast::NodeKind::Operation) return false;
  auto* op = static_cast<const ast::Operation*>(n);
  return op->right || !op->left ||
         (op->left->nodeKind != ast::NodeKind::Integer && op->left->nodeKind != ast::NodeKind::Real);
}

}  // namespace

std::int32_t CombinedTypeMark(std::int32_t left, std::int32_t right, std::int32_t realType) {
  // An operand refused for its own operands' types is refused there alone.
  left &= ~kNoCommonType;
  right &= ~kNoCommonType;
  const std::int32_t l = left & kTypeMarkCode, r = right & kTypeMarkCode;
  const std::int32_t marks = (left | right) & ~kTypeMarkCode;
  if (l == 0 && r == 0) return marks & kRealAmongLiterals;
  if (l == 0 || r == 0) {
    const std::int32_t typed = l ? left : right;
    const std::int32_t code = typed & kTypeMarkCode;
    // A real literal is no value of an integer or a bit string: beside one
    // the operation is a real's, of the widest real the target has (with
    // none, the integer's, whose operation refuses the literal).
    if (IsWholeNumberType(code) && (marks & kRealAmongLiterals) && realType != 0) return realType | kRealByLiteral;
    return typed;
  }
  // Reals computed together: the wider one; an integer meets a real as the real.
  const bool realLeft = IsRealTypeCode(l), realRight = IsRealTypeCode(r);
  if (realLeft && realRight) {
    const std::int32_t code = l == 11 || r == 11 ? 11 : 10;
    // A real that a literal gave stays one a literal gave, unless a typed
    // operand of the same width decides it.
    const bool byLiteral = ((left & kRealByLiteral) || l != code) && ((right & kRealByLiteral) || r != code);
    return code | (byLiteral ? kRealByLiteral : 0);
  }
  // A whole number beside a real: the smallest real both widen to, REAL
  // for the integers of up to 16 bits, LREAL for the wider ones (a REAL
  // would round a DINT above 2^24), as a generic call of them computes.
  if ((realLeft && IsWholeNumberType(r)) || (realRight && IsWholeNumberType(l))) {
    const std::int32_t real = realLeft ? left : right;
    std::int32_t code = RealBesideWholeNumber(real & kTypeMarkCode, realLeft ? r : l);
    // A target without LREAL computes them in its one real.
    if (code == 11 && realType == 10) code = 10;
    return code == (real & kTypeMarkCode) ? real : code;
  }
  // Two integers: the smallest type both widen to, never the left one's,
  // which a chain would cast its wider operand back to.
  if (IsWholeNumberType(l) && IsWholeNumberType(r)) {
    if (const std::int32_t common = CommonElementaryType(l, r)) return common;
    return (l == 9 || l == 20 ? l : r) | kNoCommonType;
  }
  return left;
}

std::int32_t PowerTypeMark(std::int32_t base, std::int32_t exponent, std::int32_t realType) {
  base &= ~kNoCommonType;
  const std::int32_t b = base & kTypeMarkCode, e = exponent & kTypeMarkCode;
  const bool realExponent = IsRealTypeCode(e) || (e == 0 && (exponent & kRealAmongLiterals));
  if (b != 0 && !(IsWholeNumberType(b) && realExponent)) return base;
  // A literal base is computed in its place's type whatever the exponent's
  // (r := 10 ** n is a REAL's power, never an INT's that wraps).
  if (b == 0 && !realExponent) return base & ~kTypeMarkCode;
  return CombinedTypeMark(base, exponent, realType);
}

namespace {

// A sum or difference of a number literal, which no duration is: refused
// where it is written (38473). A product of it stays the number's, so that
// the one fault is told once.
bool NumberLiteralSum(const ast::AstNode* n) {
  auto* op = ast::As<ast::Operation>(n);
  if (!op || !op->right) return false;
  const StOperator kind = OperatorKind(op->operatorText);
  if (kind != StOperator::Plus && kind != StOperator::Minus) return false;
  for (const ast::AstNode* side : {op->left, op->right})
    if (side && (side->nodeKind == ast::NodeKind::Integer || side->nodeKind == ast::NodeKind::Real)) return true;
  return false;
}

// A unary operation's type is its operand's; a difference of two dates, two
// times of day or two dates and times is a duration, and so is a number
// times a duration, whichever stands on the left.
std::int32_t OperationMark(const ast::Operation* op, std::int32_t left, std::int32_t right, std::int32_t realType) {
  if (!op->right) {
    left &= ~kNoCommonType;
    // The negation of an unsigned integer is a value of the signed type of
    // twice its width, wherever it is stored (-us is -3, never 253); ULINT
    // has none and is refused where it is written.
    if (OperatorKind(op->operatorText) == StOperator::Minus)
      if (const std::int32_t code = left & kTypeMarkCode; code >= 6 && code <= 8) return code - 3;
    return left;
  }
  if (OperatorKind(op->operatorText) == StOperator::Power) return PowerTypeMark(left, right, realType);
  const std::int32_t l = left & kTypeMarkCode, r = right & kTypeMarkCode;
  if (l == r && l >= 13 && l <= 15 && OperatorKind(op->operatorText) == StOperator::Minus)
    return 12;
  if (r == 12 && l != 12 && OperatorKind(op->operatorText) == StOperator::Multiply && !NumberLiteralSum(op->right))
    return 12;
  return CombinedTypeMark(left, right, realType);
}

// Below this many levels an expression is typed by recursion; deeper ones
// by the walk, which keeps its answers.
constexpr int kRecursiveTypeLevels = 48;

}  // namespace

std::int32_t StCodeGenerator::CallTypeMark(const TCustomXItem* callee, const std::int32_t* marks,
                                           const ast::AstNode* const* arguments, std::size_t count) const {
  // EXPT is the power operator's operation, typed by the same rule.
  if (callee && count == 2 && callee->Name == "EXPT") return PowerTypeMark(marks[0], marks[1], RealType());
  // A text literal takes the type of the texts beside it: the others first.
  std::int32_t mark = 0, text = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (arguments[i]->nodeKind == ast::NodeKind::String) {
      if (text == 0) text = marks[i];
      continue;
    }
    mark = CombinedTypeMark(mark, marks[i], RealType());
  }
  if ((mark & kTypeMarkCode) == 0 && text != 0) mark = text;
  // A standard function of durations or dates is the one IEC names for
  // their types (SUB_TOD_TOD), of that one's result.
  if (const std::int32_t code = mark & kTypeMarkCode; code >= 12 && code <= 15 && callee) {
    std::optional<CalleeSignature> own;
    TCustomXItem* item = const_cast<TCustomXItem*>(callee);
    const CalleeSignature& signature = memoActive_ ? KeptCallee(item) : KnownCallee(item, own.emplace());
    const std::int32_t first = count > 0 ? marks[0] & kTypeMarkCode : 0;
    const std::int32_t second = count > 1 ? marks[1] & kTypeMarkCode : 0;
    if (TCustomXItem* typed = TypedAlternative(signature, first, second))
      if (const std::int32_t result = FunctionReturnType(typed); IsElementaryType(result)) mark = result;
  }
  return mark;
}

std::int32_t StCodeGenerator::LiteralCallType(const ast::AstNode* operand, std::int32_t type) const {
  auto* call = ast::As<ast::Call>(operand);
  __int128 lowest = 0, highest = 0;
  // Bit strings take no number's type implicitly: their literals stay judged.
  if (!call || (type >= 17 && type <= 20) || !IntegerTypeRange(type, lowest, highest)) return 0;
  std::vector<const ast::AstNode*> arguments;
  std::int32_t result = 0;
  TCustomXItem* callee = nullptr;
  if (!GenericArguments(call, arguments, result, callee) || !callee || arguments.empty()) return 0;
  std::int32_t widened = type;
  for (const ast::AstNode* argument : arguments) {
    IntegerConstant constant;
    if (!IntegerConstantValue(argument, INT64_MIN, static_cast<__int128>(UINT64_MAX), constant) ||
        constant.typedCode != 0 || constant.outside)
      return 0;
    if (constant.value >= lowest && constant.value <= highest) continue;
    // The literal keeps its own type, the smallest signed integer that holds it.
    const __int128 v = constant.value;
    const std::int32_t own = v >= INT8_MIN && v <= INT8_MAX     ? 2
                             : v >= INT16_MIN && v <= INT16_MAX ? 3
                             : v >= INT32_MIN && v <= INT32_MAX ? 4
                             : v >= INT64_MIN && v <= INT64_MAX ? 5
                                                                : 9;
    widened = CommonElementaryType(widened, own);
    if (widened == 0) return 0;
  }
  return widened == type ? 0 : widened;
}

std::int32_t StCodeGenerator::WidenedBesideLiteralCall(const ast::Operation* op, std::int32_t left, std::int32_t right,
                                                       std::int32_t mark) const {
  if (!op->right || (mark & kNoCommonType)) return mark;
  const std::int32_t l = left & kTypeMarkCode, r = right & kTypeMarkCode;
  if ((l == 0) == (r == 0) || ((l == 0 ? left : right) & kRealAmongLiterals)) return mark;
  const std::int32_t code = mark & kTypeMarkCode;
  if (code != (l == 0 ? r : l)) return mark;
  const std::int32_t widened = LiteralCallType(l == 0 ? op->left : op->right, code);
  return widened ? (mark & ~kTypeMarkCode) | widened : mark;
}

std::int32_t StCodeGenerator::LeafTypeMark(const ast::AstNode* node) const {
  if (!node) return 0;
  const ExpressionType* info = InfoOf(node);
  if (const std::int32_t code = RecordedCode(info)) return code;
  // A direct type's or a subrange's value is one of its base type.
  if (info && info->type && info->type->isCustom) [[unlikely]]
    if (const std::int32_t base = ElementaryBaseOfType(*info->type)) return base;
  switch (node->nodeKind) {
    case ast::NodeKind::Boolean:
      return 1;
    case ast::NodeKind::Integer:
      return static_cast<const ast::Integer*>(node)->typeCode;
    case ast::NodeKind::Real:
      if (const std::int32_t code = static_cast<const ast::Real*>(node)->typeCode) return code;
      return kRealAmongLiterals;
    case ast::NodeKind::Duration:
      return 12;
    case ast::NodeKind::DateTime:
      if (const std::int32_t code = static_cast<const ast::DateTime*>(node)->typeCode) return code;
      return 15;
    case ast::NodeKind::String:
      // IEC's double quotes write a WSTRING.
      return static_cast<const ast::String*>(node)->doubleQuoted ? kWStringTypeCode : kStringTypeCode;
    case ast::NodeKind::Char:
      return 16;
    case ast::NodeKind::Identifier:
      // A function's own name in its body: its result.
      if (resultVar_ && FindVarRecord(static_cast<const ast::Identifier*>(node)) == resultVar_.get())
        return returnTypeCode;
      return 0;
    case ast::NodeKind::Operation: {
      // A sign written over a number: the number's.
      auto* op = static_cast<const ast::Operation*>(node);
      return op->left ? LeafTypeMark(op->left) : 0;
    }
    default:
      return 0;
  }
}

bool StCodeGenerator::GenericArguments(const ast::Call* call, std::vector<const ast::AstNode*>& out,
                                       std::int32_t& result, TCustomXItem*& calleeItem) const {
  result = 0;
  calleeItem = nullptr;
  const ExpressionType* callee = InfoOf(call->callee);
  if (!callee || !callee->type || !callee->type->isCustom) return false;
  TCustomXItem* item = ItemById(callee->type->customType.itemId);
  if (!item) return false;
  // The kept signature holds the result: asking the item casts it at every call.
  // A signature of the call's own is made only without the generation's memo.
  std::optional<CalleeSignature> own;
  const CalleeSignature& signature = memoActive_ ? KeptCallee(item) : KnownCallee(item, own.emplace());
  result = signature.result;
  if (!(result & TIECDataDef::GenericTypeFlag)) {
    if (result < 0) result = 0;
    return false;
  }
  result = 0;
  calleeItem = item;
  // A generic result has the type of the generic arguments.
  auto* list = ast::As<ast::NodeList>(call->arguments);
  if (!list) return true;
  const std::vector<TVarRecord*>& params = signature.params;
  // The inputs an extensible function repeats are of its last one's type.
  const TVarRecord* repeated = signature.extensible && !params.empty() ? params.back() : nullptr;
  for (std::size_t i = 0; i < list->children.size(); ++i) {
    const ast::AstNode* argument = list->children[i];
    const TVarRecord* param = i < params.size() ? params[i] : repeated;
    if (auto* assign = ast::As<ast::ParameterAssign>(argument)) {
      auto* name = ast::As<ast::Identifier>(assign->name);
      const AnsiString upper = name ? AsciiUpper(name->name) : AnsiString();
      const int place = name ? signature.Find(upper) : -1;
      param = place >= 0 ? params[place] : repeated && signature.RepeatedNumber(upper) ? repeated : nullptr;
      argument = assign->value;
    }
    if (param && (param->GetTypeCode() & TIECDataDef::GenericTypeFlag)) out.push_back(argument);
  }
  return true;
}

std::int32_t StCodeGenerator::KeptTypeMark(const ast::AstNode* node) const {
  const std::uint32_t entry = node->typeEntry;
  const ValueTypeEntries& kept = valueTypeEntries_;
  if (expressionInfo && entry < kept.markStamps.size() && expressionInfo->Notes(node, entry))
    return kept.markStamps[entry] == kept.stamp ? kept.marks[entry] : kNoTypeMark;
  const auto* known = typeMarks_.find(node);
  return known ? known->second : kNoTypeMark;
}

void StCodeGenerator::KeepTypeMark(const ast::AstNode* node, std::int32_t mark) const {
  const std::uint32_t entry = node->typeEntry;
  if (expressionInfo && expressionInfo->Notes(node, entry)) {
    ValueTypeEntries& kept = valueTypeEntries_;
    if (kept.markStamps.size() < expressionInfo->size()) {
      kept.markStamps.resize(expressionInfo->size(), 0);
      kept.marks.resize(expressionInfo->size());
    }
    kept.markStamps[entry] = kept.stamp;
    kept.marks[entry] = mark;
    return;
  }
  typeMarks_[node] = mark;
}

std::int32_t StCodeGenerator::WalkTypeMark(const ast::AstNode* root) const {
  if (const std::int32_t known = KeptTypeMark(root); known != kNoTypeMark) return known;
  // Post-order, with a stack of its own: operands nest as deep as the body
  // allows, and a long sum nests its left operands one per term. Each
  // operation and call is typed once and kept, so that the levels of a
  // chain asked one after the other take no walk of their own.
  // The walk calls nothing that walks again: its list is kept for the next one.
  struct Frame {
    const ast::AstNode* node;
    std::size_t begin;  // its operands' place in `operands`
    std::int32_t known;  // a call's type of its own, or kNoTypeMark
    TCustomXItem* callee;  // a call's of a generic result
  };
  std::vector<const ast::AstNode*>& operands = typeCodeWalk_;
  operands.clear();
  static thread_local std::vector<Frame> frameStack;
  static thread_local std::vector<std::size_t> resumeStack;
  std::vector<Frame>& frames = frameStack;
  std::vector<std::size_t>& nexts = resumeStack;
  frames.clear();
  nexts.clear();
  const std::int32_t realType = RealType();
  auto open = [&](const ast::AstNode* n) {
    Frame f{n, operands.size(), kNoTypeMark, nullptr};
    if (n->nodeKind == ast::NodeKind::Operation) {
      auto* op = static_cast<const ast::Operation*>(n);
      // A comparison is a BOOL whatever it compares.
      if (op->right && IsComparisonOperator(op->operatorText)) {
        f.known = 1;
      } else {
        operands.push_back(op->left);
        if (op->right) operands.push_back(op->right);
      }
    } else if (const std::int32_t code = RecordedCode(InfoOf(n))) {
      f.known = code;
    } else {
      std::int32_t result = 0;
      if (!GenericArguments(static_cast<const ast::Call*>(n), operands, result, f.callee)) f.known = result;
    }
    frames.push_back(f);
  };
  open(root);
  std::size_t next = 0;  // the next operand of the top frame to look at
  for (;;) {
    // Operands still to type first.
    bool descended = false;
    while (next < operands.size()) {
      const ast::AstNode* operand = operands[next++];
      if (CompositeOperand(operand) && KeptTypeMark(operand) == kNoTypeMark) {
        nexts.push_back(next);
        open(operand);
        next = frames.back().begin;
        descended = true;
        break;
      }
    }
    if (descended) continue;
    Frame& done = frames.back();
    std::int32_t mark = done.known;
    if (mark == kNoTypeMark) {
      mark = 0;
      const auto typeOf = [&](const ast::AstNode* n) {
        return CompositeOperand(n) ? KeptTypeMark(n) : LeafTypeMark(n);
      };
      if (done.node->nodeKind == ast::NodeKind::Operation) {
        auto* op = static_cast<const ast::Operation*>(done.node);
        const std::int32_t left = typeOf(op->left), right = op->right ? typeOf(op->right) : 0;
        mark = WidenedBesideLiteralCall(op, left, right, OperationMark(op, left, right, realType));
      } else {
        std::vector<std::int32_t>& marks = callMarks_;
        marks.clear();
        for (std::size_t i = done.begin; i < operands.size(); ++i) marks.push_back(typeOf(operands[i]));
        mark = CallTypeMark(done.callee, marks.data(), operands.data() + done.begin, marks.size());
      }
    }
    KeepTypeMark(done.node, mark);
    operands.resize(done.begin);
    frames.pop_back();
    if (frames.empty()) return mark;
    next = nexts.back();
    nexts.pop_back();
  }
}

std::int32_t StCodeGenerator::TypeMark(const ast::AstNode* node) const {
  if (!CompositeOperand(node)) return LeafTypeMark(node);
  // The last answer is kept: a chain written from its innermost operation
  // out asks for each level's type just after its left operand's.
  if (node == markedNode_) return markedNodeMark_;
  const std::int32_t mark = NestedTypeMark(node, 0);
  markedNode_ = node;
  markedNodeMark_ = mark;
  return mark;
}

std::int32_t StCodeGenerator::NestedTypeMark(const ast::AstNode* node, int level) const {
  if (!CompositeOperand(node)) return LeafTypeMark(node);
  if (node == markedNode_) return markedNodeMark_;
  // The check types no operation: its type is its operands'.
  if (node->nodeKind == ast::NodeKind::Operation) {
    auto* op = static_cast<const ast::Operation*>(node);
    // A comparison is a BOOL whatever it compares.
    if (op->right && IsComparisonOperator(op->operatorText)) return 1;
    // Most operations join names and literals: typed at once, as cheaply as
    // their kept answer would be read.
    if (!CompositeOperand(op->left) && !CompositeOperand(op->right))
      return OperationMark(op, LeafTypeMark(op->left), op->right ? LeafTypeMark(op->right) : 0, RealType());
  }
  // Each other operation and call is typed once: an operation's reader asks
  // for its operands' types again as it writes them. Past the first levels
  // the walk types them.
  if (const std::int32_t known = KeptTypeMark(node); known != kNoTypeMark) return known;
  if (level >= kRecursiveTypeLevels) return WalkTypeMark(node);
  std::int32_t mark = 0;
  if (node->nodeKind == ast::NodeKind::Operation) {
    auto* op = static_cast<const ast::Operation*>(node);
    const std::int32_t left = NestedTypeMark(op->left, level + 1);
    const std::int32_t right = op->right ? NestedTypeMark(op->right, level + 1) : 0;
    mark = WidenedBesideLiteralCall(op, left, right, OperationMark(op, left, right, RealType()));
  } else if (!(mark = RecordedCode(InfoOf(node)))) {
    // A call: its result's type, or a generic one its generic arguments'.
    auto* call = static_cast<const ast::Call*>(node);
    TCustomXItem* callee = nullptr;
    std::vector<const ast::AstNode*> arguments;
    if (GenericArguments(call, arguments, mark, callee)) {
      std::vector<std::int32_t> marks;
      marks.reserve(arguments.size());
      for (const ast::AstNode* argument : arguments) marks.push_back(NestedTypeMark(argument, level + 1));
      mark = CallTypeMark(callee, marks.data(), arguments.data(), arguments.size());
    }
  }
  KeepTypeMark(node, mark);
  return mark;
}

std::int32_t StCodeGenerator::ExpressionTypeCode(const ast::AstNode* root) const {
  // The last answer is kept: a chain written from its innermost operation
  // out asks for each level's type just after its left operand's.
  if (root && root == typedNode_) return typedNodeCode_;
  const std::int32_t code = TypeMark(root) & kTypeMarkCode;
  typedNode_ = root;
  typedNodeCode_ = code;
  return code;
}

std::int32_t StCodeGenerator::OwnTypeCode(const ast::AstNode* node) const {
  const ast::AstNode* const keptNode = typedNode_;
  const std::int32_t keptCode = typedNodeCode_;
  const std::int32_t code = ExpressionTypeCode(node);
  typedNode_ = keptNode;
  typedNodeCode_ = keptCode;
  return code;
}
