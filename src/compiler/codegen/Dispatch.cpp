#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/CLiterals.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

constexpr int kOperatorRefusesType = 38494;
constexpr int kLogicalTakesBits = 42001;

// Restores the nesting count however the emitter leaves.
class DepthGuard {
 public:
  explicit DepthGuard(unsigned& d) : depth_(d) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  unsigned& depth_;
};

// Kept out of the walk's frames: the parameter's text would be built in each.
[[gnu::noinline, gnu::cold]] void ReportDepth(SemanticErrorList& errors, const ast::AstNode* node) {
  ReportFault(errors, 38411, node, {std::to_string(StCodeGenerator::kMaxDepth)});
}

// Appends a piece of C text so that "-" followed by "-1" never reads as "--"
// (nor "/" and "*(p)" as a comment); an operation's text is built in one buffer.
[[gnu::always_inline]] inline void AppendGlued(CodeText& out, std::string_view piece) {
  if (!out.empty() && !piece.empty() && GluesInC(out.back(), piece.front())) out += ' ';
  out += piece;
}

// Out of line: inlined, its copy of a text of either length took registers
// that the dispatch's other paths then saved at every node.
[[gnu::noinline]] void AppendBoolean(bool value, CodeText& out) {
  out += value ? std::string_view("TRUE") : std::string_view("FALSE");
}

// What the walk leaves free of the thread's stack: room for the emitters of
// the deepest level and for whatever reports a failure. Sanitizer builds use
// far larger frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kStackReserve = 1024 * 1024;
#else
constexpr std::uintptr_t kStackReserve = 256 * 1024;
#endif

// The lowest frame address the walk may reach on this thread, 0 when the
// thread's stack cannot be told.
std::uintptr_t StackFloor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || size <= kStackReserve) return 0;
  return reinterpret_cast<std::uintptr_t>(low) + kStackReserve;
}

}  // namespace

void ReportFault(SemanticErrorList& errors, int messageId, const ast::AstNode* node, std::vector<AnsiString> params) {
  errors.push_back(SemanticErrorAt(messageId, node, std::move(params)));
}

// Inlined, so that the frame compared with the stack's floor is the emitter's own.
[[gnu::always_inline]] inline bool StCodeGenerator::DepthExceeded(const ast::AstNode* node,
                                                                  SemanticErrorList& errors) {
  if (depth == 1) {
    // Reading the bounds may scan the process's maps: once per thread.
    static thread_local const std::uintptr_t floor = StackFloor();
    stackFloor = floor;
  }
  // The level count bounds ordinary builds; the stack check holds where
  // frames are larger than the count assumes (sanitizers, nested calls).
  if (depth >= kMaxDepth ||
      (stackFloor != 0 && reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor)) {
    // Trees as deep as the input allows would otherwise exhaust the stack.
    if (!depthReported) {
      depthReported = true;
      ReportDepth(errors, node);
    }
    return true;
  }
  return false;
}

GenResult StCodeGenerator::GenerateNodeC(const ast::AstNode* node, SemanticErrorList& errors, ExpectedType expected) {
  // The left operand of a chain's level is written by AppendOperationNode.
  if (node && node == chainHole_) return GenResult(std::string(1, '\x01'), false, false);
  // One frame per level and the expected type moved on, not copied again:
  // the depth limit must hold on the stack of sanitizer builds too.
  DepthGuard guard(depth);
  if (DepthExceeded(node, errors)) return {};
  return DispatchNode(node, errors, std::move(expected));
}

// A nesting kind's level, its limits checked already: only the level is held
// around the emitter, which is entered without a second dispatch on the kind.
// None of these kinds answers an address.
template <class Node, void (StCodeGenerator::*Emit)(const Node*, SemanticErrorList&, const ExpectedType&, CodeText&)>
[[gnu::noinline]] bool StCodeGenerator::AppendLevel(const ast::AstNode* node, SemanticErrorList& errors,
                                                    const ExpectedType& expected, CodeText& out) {
  DepthGuard guard(depth);
  (this->*Emit)(static_cast<const Node*>(node), errors, expected, out);
  return false;
}

bool StCodeGenerator::AppendNodeText(const ast::AstNode* node, SemanticErrorList& errors, const ExpectedType& expected,
                                     CodeText& out, bool asValue) {
  if (!node) return AppendCheckedText(node, errors, expected, out, asValue);
  // The left operand of a chain's level is written by AppendOperationNode.
  if (node == chainHole_) {
    out += '\x01';
    return false;
  }
  // The limits DepthExceeded holds, for the level this node takes: where one
  // could refuse it (and at the first level, which reads the stack's floor)
  // the checked path decides.
  if (!LeafLevelAllowed(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))))
    return AppendCheckedText(node, errors, expected, out, asValue);
  // Most nodes are names and literals: they nest nothing, so they need no
  // level of their own while they write. Written from here, they keep out
  // of the frame that the nesting kinds need, and out of its saved registers.
  switch (node->nodeKind) {
    case ast::NodeKind::Identifier:
      return AppendIdentifierText(static_cast<const ast::Identifier*>(node), errors, out, asValue);
    case ast::NodeKind::Integer:
      if (!AppendPlacedLiteral(node, expected.typeCode, errors, out)) AppendInteger(static_cast<const ast::Integer*>(node), out);
      return false;
    case ast::NodeKind::Real:
      if (AppendPlacedLiteral(node, expected.typeCode, errors, out)) return false;
      CheckRealLiteral(static_cast<const ast::Real*>(node), expected.typeCode, errors);
      AppendReal(static_cast<const ast::Real*>(node), expected.typeCode, out);
      return false;
    case ast::NodeKind::Boolean:
      AppendBoolean(static_cast<const ast::Boolean*>(node)->value, out);
      return false;
    case ast::NodeKind::Duration:
      AppendTimeValue(static_cast<const ast::Duration*>(node)->value, out);
      return false;
    case ast::NodeKind::DateTime:
      AppendTimeValue(static_cast<const ast::DateTime*>(node)->value, out);
      return false;
    case ast::NodeKind::Operation:
      return AppendLevel<ast::Operation, &StCodeGenerator::AppendOperationNode>(node, errors, expected, out);
    case ast::NodeKind::Attribution:
      return AppendLevel<ast::Attribution, &StCodeGenerator::AppendAssignment>(node, errors, expected, out);
    case ast::NodeKind::Call:
      return AppendLevel<ast::Call, &StCodeGenerator::AppendCall>(node, errors, expected, out);
    case ast::NodeKind::FieldAccess:
      return AppendLevel<ast::FieldAccess, &StCodeGenerator::AppendFieldAccess>(node, errors, expected, out);
    case ast::NodeKind::IndexAccess:
      return AppendLevel<ast::IndexAccess, &StCodeGenerator::AppendIndexAccess>(node, errors, expected, out);
    case ast::NodeKind::NodeList:
    case ast::NodeKind::ParameterList:
      return AppendLevel<ast::NodeList, &StCodeGenerator::AppendNodeList>(node, errors, expected, out);
    case ast::NodeKind::Conditional:
      return AppendLevel<ast::Conditional, &StCodeGenerator::AppendConditional>(node, errors, expected, out);
    case ast::NodeKind::Loop:
      return AppendLevel<ast::Loop, &StCodeGenerator::AppendLoop>(node, errors, expected, out);
    case ast::NodeKind::Switch:
      return AppendLevel<ast::Switch, &StCodeGenerator::AppendSwitch>(node, errors, expected, out);
    case ast::NodeKind::Case:
      return AppendLevel<ast::Case, &StCodeGenerator::AppendCase>(node, errors, expected, out);
    default:
      return AppendNestedText(node, errors, expected, out, asValue);
  }
}

// Entered in the same frame as AppendNodeText (a tail call), so that the
// frame compared with the stack's floor is the one the dispatch had.
[[gnu::noinline]] bool StCodeGenerator::AppendCheckedText(const ast::AstNode* node, SemanticErrorList& errors,
                                                          const ExpectedType& expected, CodeText& out, bool asValue) {
  {
    DepthGuard guard(depth);
    if (DepthExceeded(node, errors)) return false;
  }
  return AppendNestedText(node, errors, expected, out, asValue);
}

[[gnu::noinline]] bool StCodeGenerator::AppendNestedText(const ast::AstNode* node, SemanticErrorList& errors,
                                                         const ExpectedType& expected, CodeText& out, bool asValue) {
  DepthGuard guard(depth);
  // Node kinds are exclusive, so the order of the cases does not matter.
  const std::size_t at = out.size();
  bool address = false;
  switch (node ? node->nodeKind : ast::NodeKind::Other) {
    case ast::NodeKind::Operation:
      AppendOperationNode(static_cast<const ast::Operation*>(node), errors, expected, out);
      break;
    case ast::NodeKind::Attribution:
      AppendAssignment(static_cast<const ast::Attribution*>(node), errors, expected, out);
      break;
    case ast::NodeKind::Call:
      AppendCall(static_cast<const ast::Call*>(node), errors, expected, out);
      break;
    case ast::NodeKind::Identifier:
      address = AppendIdentifier(static_cast<const ast::Identifier*>(node), errors, out);
      break;
    case ast::NodeKind::FieldAccess:
      AppendFieldAccess(static_cast<const ast::FieldAccess*>(node), errors, expected, out);
      break;
    case ast::NodeKind::IndexAccess:
      AppendIndexAccess(static_cast<const ast::IndexAccess*>(node), errors, expected, out);
      break;
    case ast::NodeKind::NodeList:
    case ast::NodeKind::ParameterList:
      AppendNodeList(static_cast<const ast::NodeList*>(node), errors, expected, out);
      break;
    case ast::NodeKind::Integer:
      if (!AppendPlacedLiteral(node, expected.typeCode, errors, out)) AppendInteger(static_cast<const ast::Integer*>(node), out);
      break;
    case ast::NodeKind::Real:
      if (AppendPlacedLiteral(node, expected.typeCode, errors, out)) break;
      CheckRealLiteral(static_cast<const ast::Real*>(node), expected.typeCode, errors);
      AppendReal(static_cast<const ast::Real*>(node), expected.typeCode, out);
      break;
    case ast::NodeKind::Boolean:
      out += static_cast<const ast::Boolean*>(node)->value ? std::string_view("TRUE") : std::string_view("FALSE");
      break;
    case ast::NodeKind::Duration:
      AppendTimeValue(static_cast<const ast::Duration*>(node)->value, out);
      break;
    case ast::NodeKind::DateTime:
      AppendTimeValue(static_cast<const ast::DateTime*>(node)->value, out);
      break;
    case ast::NodeKind::Conditional:
      AppendConditional(static_cast<const ast::Conditional*>(node), errors, expected, out);
      break;
    case ast::NodeKind::LoopControl:
      AppendLoopControl(static_cast<const ast::LoopControl*>(node), errors, expected, out);
      break;
    case ast::NodeKind::Loop:
      AppendLoop(static_cast<const ast::Loop*>(node), errors, expected, out);
      break;
    case ast::NodeKind::Switch:
      AppendSwitch(static_cast<const ast::Switch*>(node), errors, expected, out);
      break;
    case ast::NodeKind::Case:
      AppendCase(static_cast<const ast::Case*>(node), errors, expected, out);
      break;
    default:
      address = AppendDispatched(node, errors, expected, out);
  }
  if (!address || !asValue) return address;
  out.insert(at, "*(");
  out += ')';
  return false;
}

// The kinds that answer a result of their own, kept out of the walk's frame.
[[gnu::noinline]] bool StCodeGenerator::AppendDispatched(const ast::AstNode* node, SemanticErrorList& errors,
                                                         const ExpectedType& expected, CodeText& out) {
  GenResult r = DispatchNode(node, errors, expected);
  out += r.text;
  return r.isAddress;
}

GenResult StCodeGenerator::DispatchNode(const ast::AstNode* node, SemanticErrorList& errors, ExpectedType expected) {
  if (node) {
    if (auto* n = ast::As<ast::Operation>(node)) return GenerateOperation(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Attribution>(node)) return GenerateAssignment(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Call>(node)) return GenerateCall(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Error>(node)) return GenerateError(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Identifier>(node)) return GenerateIdentifier(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::NodeList>(node)) return GenerateNodeList(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Boolean>(node)) return GenerateBoolean(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Integer>(node)) return GenerateInteger(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Conditional>(node)) return GenerateConditional(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Loop>(node)) return GenerateLoop(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::LoopControl>(node)) return GenerateLoopControl(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::WordStatement>(node)) return GenerateWordStatement(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Switch>(node)) return GenerateSwitch(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Case>(node)) return GenerateCase(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Real>(node)) return GenerateReal(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::String>(node)) return GenerateString(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Char>(node)) return GenerateChar(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Duration>(node)) return GenerateDuration(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::DateTime>(node)) return GenerateDateTime(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::Comment>(node)) return GenerateComment(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::FieldAccess>(node)) return GenerateFieldAccess(n, errors, std::move(expected));
    if (auto* n = ast::As<ast::IndexAccess>(node)) return GenerateIndexAccess(n, errors, std::move(expected));
  }
  ReportFault(errors, 38272, nullptr);
  return {};
}

GenResult StCodeGenerator::GenerateError(const ast::Error* node, SemanticErrorList& errors, ExpectedType) {
  ReportFault(errors, node->code, node, node->params);
  return {};
}

GenResult StCodeGenerator::GenerateNodeList(const ast::NodeList* node, SemanticErrorList& errors,
                                            ExpectedType expected) {
  CodeText text;
  AppendNodeList(node, errors, expected, text);
  return GenResult(text.str(), false, false);
}

// A large body's tree and its type entries are far larger than the cache,
// and the walk spent most of its time waiting for them. The parser carves a
// statement's nodes from its arena just before the statement's own node, and
// the check types them in about that order: while one statement is written,
// the memory of the next one's nodes and entries is fetched.
void StCodeGenerator::PrefetchNext(const ast::AstNode* current, const ast::AstNode* next) const {
  constexpr std::uintptr_t kSpan = 4096;  // a statement larger than this is left to the nested lists
  if (!current || !next) return;
  const auto from = reinterpret_cast<std::uintptr_t>(current);
  const auto to = reinterpret_cast<std::uintptr_t>(next) + 128;
  if (to <= from || to - from > kSpan) return;
  for (std::uintptr_t p = from + 64; p < to; p += 64) __builtin_prefetch(reinterpret_cast<const void*>(p));
  // About one entry per hundred bytes of nodes.
  if (expressionInfo && current->typeEntry != UINT32_MAX)
    expressionInfo->PrefetchEntries(current->typeEntry + 1, static_cast<std::uint32_t>((to - from) / 96 + 2));
}

void StCodeGenerator::AppendNodeList(const ast::NodeList* node, SemanticErrorList& errors,
                                     const ExpectedType& expected, CodeText& out) {
  const bool parameters = ast::As<ast::ParameterList>(node) != nullptr;
  if (node->children.empty()) return;
  for (std::size_t i = 0; i < node->children.size(); ++i) {
    if (i + 1 < node->children.size()) PrefetchNext(node->children[i], node->children[i + 1]);
    // Temporaries are numbered per statement: two statements never run at once.
    if (!parameters) nextGenericTemp = nextStringResult = 0;
    if (i > 0) out += parameters ? ", " : ";\n";
    if (!parameters && &out == bodyText_ && node->children[i]) {
      const ast::position& at = node->children[i]->location.begin;
      statementStarts_.push_back({out.size(), at.line, at.column});
    }
    if (!parameters) statementNode_ = node->children[i];
    AppendNodeC(node->children[i], errors, expected, out);
  }
  if (!parameters) out += ";";
}

namespace {

constexpr int kTextsOfTwoTypes = 38451;

// A type whose AND, OR, XOR and NOT work on every bit: the bit strings, and
// the integers that programs use as bit strings.
bool IsBitwiseType(std::int32_t code) { return (code >= 2 && code <= 9) || (code >= 17 && code <= 20); }

bool IsRealCode(std::int32_t code) { return code == 10 || code == 11; }

// The types narrower than C's int, whose operations C computes in int.
bool PromotedType(std::int32_t code) {
  return code == 2 || code == 3 || code == 6 || code == 7 || code == 17 || code == 18;
}

// The run-time library's DIV_/MOD_ variant of an integer operation's type; a
// bit string divides as the unsigned integer of its width. 0 for the others.
std::int32_t DivisionVariantType(std::int32_t code) {
  if (code >= 2 && code <= 9) return code;
  if (code >= 17 && code <= 20) return code - 11;
  return 0;
}

// The type of a sum or difference of durations and dates as IEC defines
// it (ADD_TOD_TIME, SUB_DT_DT...), 0 for the pairs it defines none for: a
// date and a duration, or a sum of two dates, is no date.
std::int32_t TemporalResult(bool minus, std::int32_t left, std::int32_t right) {
  if (right == 12) return left == 12 || left == 14 || left == 15 ? left : 0;
  return minus && left == right && left >= 13 ? 12 : 0;
}

// A literal divisor C divides by as IEC does: neither 0 nor -1.
bool PlainDivisor(const ast::AstNode* node) {
  auto* literal = ast::As<ast::Integer>(node);
  return literal && literal->value != 0 && !(literal->isSigned && literal->SignedValue() < 0) &&
         literal->value <= 0x7FFFFFFF;
}


}  // namespace

GenResult StCodeGenerator::GenerateOperation(const ast::Operation* node, SemanticErrorList& errors,
                                             ExpectedType expected) {
  CodeText text;
  AppendOperationNode(node, errors, expected, text);
  return GenResult(text.str(), false, false);
}

// AND, OR, XOR and NOT are bitwise or logical by the operation's type: the
// type its operands give it, or where they give none (literals alone), the
// type of its place. A comparison's operands are typed by each other, never
// by the BOOL place of the comparison.
void StCodeGenerator::AppendOperation(const ast::Operation* node, SemanticErrorList& errors, const ExpectedType& expected,
                                      CodeText& out) {
  const StOperator op = OperatorKind(node->operatorText);
  const bool comparison = node->right && IsComparison(op);
  const bool exactAsked = node == exactOperation_;
  if (exactAsked) [[unlikely]]
    exactOperation_ = nullptr;
  if (!node->right && (op == StOperator::Minus || op == StOperator::Plus)) {
    // A sign written before a literal is the literal's: the two are placed as one.
    __int128 integer = 0;
    double real = 0;
    if (IntegerLiteralValue(node, integer) || RealLiteralValue(node, real)) {
      if (AppendPlacedLiteral(node, expected.typeCode, errors, out)) return;
      judgedLiteral_ = node->left;
    }
  }
  if (!comparison && RefusedEnumeratedOperand(node, op, errors)) [[unlikely]]
    return;
  std::int32_t type = 0;
  bool inherited = false;  // the type is the one the operation's reader gave it
  // The type of the operation's own operands, where they give one.
  std::int32_t ownOperandsType = 0;
  const std::int32_t realType = RealType();
  bool noCommonType = false;
  bool withinDay = false;  // a time of day and a duration: the day's time again
  if (comparison) {
    // Compared in the type both operands give: a real literal beside an
    // integer compares reals, a signed integer beside an unsigned one the
    // values in the signed type that holds both.
    const std::int32_t mark = CombinedTypeMark(TypeMark(node->left), TypeMark(node->right), realType);
    noCommonType = (mark & kNoCommonType) != 0;
    type = mark & kTypeMarkCode;
    // A call of literals alone beside a typed operand takes its type where
    // each literal is a value of it, else the one that holds both.
    if (!noCommonType && type != 0)
      type = WidenedBesideLiteralCall(node, TypeMark(node->left), TypeMark(node->right), type) & kTypeMarkCode;
    // A text literal is of the type of the text it is compared with; two
    // literals are WSTRINGs where either is written in double quotes.
    if (auto* left = ast::As<ast::String>(node->left)) {
      if (auto* right = ast::As<ast::String>(node->right)) {
        type = left->doubleQuoted || right->doubleQuoted ? kWStringTypeCode : kStringTypeCode;
      } else if (const std::int32_t other = ExpressionTypeCode(node->right);
                 other == kStringTypeCode || other == kWStringTypeCode) {
        type = other;
      }
    }
    // Literals compared with literals: their own smallest common type.
    if (type == 0) type = LiteralsOwnType(node, firmwareSpec);
  } else {
    inherited = node == typedOperand_;
    type = inherited ? typedOperandType_ : ExpressionTypeCode(node);
    if (!inherited) ownOperandsType = type;
    if (type == 0) type = expected.typeCode;
    // A power of a literal base where nothing gives a type (a comparison, a
    // selector): the widest signed integer, as literals computed alone.
    if (type == 0 && op == StOperator::Power && LiteralsOwnType(node->left, firmwareSpec) != 0) [[unlikely]]
      type = WidestSignedIntType(firmwareSpec);
    // A logical operation of literals alone in a real's place is of the
    // bit string that holds them, as its function's (r := 3 AND 5 is 1.0
    // as C's && of them).
    if (!inherited && ownOperandsType == 0 && !chainHole_ && (type == 10 || type == 11) &&
        (op == StOperator::And || op == StOperator::Or || op == StOperator::Xor || op == StOperator::Not))
        [[unlikely]] {
      std::int32_t bits = LiteralsOwnType(node, firmwareSpec);
      if (bits >= 6 && bits <= 9) bits += 11;  // USINT..ULINT as BYTE..LWORD
      if (IsWholeNumberType(bits)) return AppendOperation(node, errors, ExpectedType(false, bits, SharedText()), out);
    }
    // Numbers alone are no duration or date (t := 5 + 2, t := 2 ** k),
    // as their functions' values are none.
    if (!inherited && ownOperandsType == 0 && !chainHole_ && type >= 12 && type <= 15) [[unlikely]]
      return RefuseNumbersIn(node, type, errors);
    if (!inherited && ownOperandsType == 0 && !chainHole_ && IsWholeNumberType(type) &&
        (TypeMark(node) & kRealAmongLiterals)) [[unlikely]] {
      const std::int32_t real = OpenRealOfLiterals(node, type, errors, out);
      if (real < 0) return;
      if (real > 0) {
        AppendOperation(node, errors, ExpectedType(false, real, SharedText()), out);
        out += ')';
        return;
      }
    }
  }
  // Only an unsigned 64-bit integer or bit string meets a type that holds it
  // and a signed one: no such type exists.
  if (!comparison && (type == 9 || type == 20)) [[unlikely]]
    noCommonType = (TypeMark(node) & kNoCommonType) != 0;
  if (noCommonType) [[unlikely]]
    return RefuseNoCommonType(node, errors);
  if (comparison && RefusedEnumComparison(node, errors)) [[unlikely]]
    return;
  // A real literal beside an integer makes a real, which a target without
  // reals cannot compute: refused by the literal's name, never computed in
  // the integer.
  if (realType == 0 && node->right && IsWholeNumberType(type)) [[unlikely]] {
    if (((TypeMark(node->left) | TypeMark(node->right)) & kRealAmongLiterals) != 0)
      return RefuseRealBeside(node, type, errors);
  }
  if (!comparison && SuspectOperandClass(op, type, !node->right) && RefusedOperandClass(node, op, type, errors))
      [[unlikely]]
    return;
  if (node->right) {
    // A BOOL meets no number, bit string, duration or text in any operator,
    // as no number meets a duration: C would take it for 0 or 1. Judged on
    // the operands that are places, whose types the check has noted, on
    // TRUE and FALSE, and on calls and operations, whose results are
    // typed as their operands are (a MUX of a BOOL, a comparison).
    auto own = [&](const ast::AstNode* operand) -> std::int32_t {
      if (const std::int32_t code = PlaceOwnType(operand)) return code;
      if (!operand) return 0;
      if (operand->nodeKind == ast::NodeKind::Boolean) return 1;
      if (operand->nodeKind != ast::NodeKind::Call && operand->nodeKind != ast::NodeKind::Operation) return 0;
      if (NoCommonTypeWithin(operand)) return 0;
      const std::int32_t code = OwnTypeCode(operand);
      return code > 0 && code <= 21 ? code : 0;
    };
    const std::int32_t left = own(node->left), right = own(node->right);
    // An operand holding a call refused for its inputs (LIMIT(0, b, w) AND w)
    // is said there alone: the type its first input gave it is no type the
    // user wrote.
    if ((left == 1) != (right == 1) && left != 0 && right != 0 && !CallRefusedWithin(node->left) &&
        !CallRefusedWithin(node->right)) [[unlikely]] {
      ReportFault(errors, 38473, node,
                  {OperatorAsWritten(node), TIECDataDef::TypeName(left), TIECDataDef::TypeName(right)});
      return;
    }
    // IEC's exponent is a number: a BOOL is none, whatever the base.
    if (op == StOperator::Power && right == 1) [[unlikely]] {
      ReportFault(errors, kOperatorRefusesType, node, {OperatorAsWritten(node), TIECDataDef::TypeName(1)});
      return;
    }
  }
  if (comparison && type == 0) [[unlikely]] {
    // Arrays, structures and instances give no elementary type.
    if (RefusedComparison(node, errors)) return;
  } else if ((op == StOperator::Plus || op == StOperator::Minus) && node->right) {
    // A duration or date among the operands: its type is the operation's
    // (the left operand gives it), or the right operand's own.
    const ast::AstNode* right = node->right;
    const ast::NodeKind rightKind = right->nodeKind;
    bool timeOperand = type >= 12 && type <= 15;
    if (!timeOperand && rightKind != ast::NodeKind::Integer && rightKind != ast::NodeKind::Real) {
      if (rightKind == ast::NodeKind::Duration || rightKind == ast::NodeKind::DateTime) {
        timeOperand = true;
      } else if (rightKind == ast::NodeKind::Call || rightKind == ast::NodeKind::Operation) {
        // The operand's own type, at whatever depth its operands give it
        // (kept per node: a chain nested to the right is typed once).
        const std::int32_t code = OwnTypeCode(right);
        timeOperand = code >= 12 && code <= 15;
      } else if (const ExpressionType* rightInfo = InfoOf(right)) {
        // A direct type over a duration or a date is one.
        const std::int32_t code = !rightInfo->type                  ? 0
                                  : rightInfo->type->isCustom ? ElementaryBaseOfType(*rightInfo->type)
                                                                    : rightInfo->type->iecType;
        timeOperand = code >= 12 && code <= 15;
      }
    }
    if (timeOperand && RefusedTimeArithmetic(node, type, errors)) [[unlikely]]
      return;
    if (timeOperand) [[unlikely]] {
      const std::int32_t left = TemporalOperandCode(node->left), right = TemporalOperandCode(node->right);
      if (left >= 12 && left <= 15 && right >= 12 && right <= 15) {
        if (TemporalResult(op == StOperator::Minus, left, right) == 0) {
          ReportFault(errors, 38473, node,
                      {OperatorAsWritten(node), TIECDataDef::TypeName(left), TIECDataDef::TypeName(right)});
          return;
        }
        withinDay = left == 14 && right == 12;
      }
    }
  } else if (node->right && op != StOperator::Other) {
    // Every other operator meets a duration or date only among its own
    // kind, but a duration multiplied or divided by a number.
    const ast::NodeKind rightKind = node->right->nodeKind;
    const bool timeOperand =
        (type >= 12 && type <= 15) || rightKind == ast::NodeKind::Duration || rightKind == ast::NodeKind::DateTime ||
        (rightKind != ast::NodeKind::Integer && rightKind != ast::NodeKind::Real && [&] {
          const std::int32_t code = OwnTypeCode(node->right);
          return code >= 12 && code <= 15;
        }());
    if (timeOperand && RefusedTimeArithmetic(node, type, errors)) [[unlikely]]
      return;
    if (timeOperand && comparison && RefusedTemporalComparison(node, errors)) [[unlikely]]
      return;
  }
  const bool bits = !comparison && IsBitwiseType(type);
  // C computes integer literals as int: an operation of literals whose type
  // is wider than int or unsigned is computed in its own type from its left
  // literal on, or 600764179 * 6 would overflow before a UDINT holds it.
  auto* leftLiteral = ast::As<ast::Integer>(node->left);
  const bool castLeft = node->right && !comparison && (type == 5 || type == 8 || type == 9) && leftLiteral &&
                        leftLiteral->typeCode == 0 && ExpressionTypeCode(node->right) == 0;
  bool isReal = IsRealCode(type);
  // MOD needs fmod as soon as either operand is real, whatever the operation's
  // own type (only a division or MOD asks).
  if (op == StOperator::Mod || op == StOperator::Divide) {
    for (const ast::AstNode* operand : {node->left, node->right}) {
      const ExpressionType* info = operand ? InfoOf(operand) : nullptr;
      if (info && info->type && !info->type->isCustom && info->type->dimensions == 0 &&
          IsRealCode(info->type->iecType))
        isReal = true;
    }
  }
  // The operands' place: of the operation's type (literals among them adapt to it).
  // Made only where it differs: a copy of the destination's text is not free.
  std::optional<ExpectedType> placed;
  if (type != expected.typeCode) placed.emplace(expected.hasDestination, type, expected.destinationText);
  const ExpectedType& inner = placed ? *placed : expected;
  // A sum, difference or product of a type narrower than int is cast back to
  // its type, unless its reader keeps that type's bits alone (modularUse_):
  // a store into that type, or another sum, difference or product of it.
  std::int32_t wrapType = 0;
  bool modularOperands = false;
  std::int32_t ownType = type;
  if (PromotedType(type) || (inherited && IsBitwiseType(type))) [[unlikely]] {
    const bool arithmetic = op == StOperator::Plus || op == StOperator::Minus || op == StOperator::Multiply;
    modularOperands = arithmetic;
    // The type a comparison hands its operands is its left one's: an
    // operation's own is that of its operands, the left one's widened to
    // the right one's, and to a literal's own where the type cannot hold it.
    if (modularOperands && inherited) {
      if (const std::int32_t own = OwnTypeCode(node); own != 0) ownType = own;
    }
    auto widen = [&](const ast::AstNode* operand, std::int32_t operandType) {
      if (operandType == 0 && !IntegerLiteralFits(operand, ownType))
        operandType = GenericLiteralType(operand, firmwareSpec);
      if (operandType > 0 && operandType != ownType)
        if (const std::int32_t common = CommonElementaryType(ownType, operandType)) ownType = common;
    };
    if (modularOperands && node->right && PromotedType(ownType)) widen(node->right, OwnTypeCode(node->right));
    if (modularOperands && PromotedType(ownType) && node->left && node->left->nodeKind == ast::NodeKind::Integer)
      widen(node->left, static_cast<const ast::Integer*>(node->left)->typeCode);
    // A sign before a literal makes a value within the type, or one refused
    // (IntegerLiteralValue); before a literal with a sign of its own it is
    // an operation like any other.
    auto* signedOperand = node->right ? nullptr : ast::As<ast::Integer>(node->left);
    const bool signedLiteral = signedOperand && !signedOperand->isSigned;
    if (arithmetic && PromotedType(ownType) && !signedLiteral &&
        !(node == modularUse_ && modularUseType_ == ownType))
      wrapType = ownType;
    modularOperands = modularOperands && PromotedType(ownType);
  }
  // Computed as a LINT for a subrange's setter: nothing is cast back, and
  // no operand leaves its own type's wrap to this operation (-s of a SINT
  // at -128 is -128 still).
  const bool exact = exactAsked && ExactlyComputedType(type);
  if (exact) [[unlikely]] {
    wrapType = 0;
    modularOperands = false;
  }
  auto operand = [&](const ast::AstNode* child, bool glued) __attribute__((always_inline)) {
    // An operand operation or call of a type of its own keeps it (an INT
    // sum under a DINT product, an integer's under a real, a REAL's under an
    // LREAL, a call's variant its arguments'): IEC computes it, and wraps
    // it, in that type, and this operation converts its result. One that
    // literals alone make takes this one's type.
    typedOperand_ = child;
    const ExpectedType* place = &inner;
    std::optional<ExpectedType> ownPlace;
    if (child && (child->nodeKind == ast::NodeKind::Operation || child->nodeKind == ast::NodeKind::Call)) {
      if (const std::int32_t own = OwnTypeCode(child); own != 0 && own != type) [[unlikely]] {
        typedOperand_ = nullptr;
        place = &ownPlace.emplace(false, own, SharedText());
      }
    }
    // C would convert a signed operand to the unsigned 32-bit type of the
    // other (UDINT beside DINT): the values meet in the signed type that
    // holds both, as IEC widens them.
    if (type == 5 && child && !exact) [[unlikely]] {
      if (const std::int32_t own = OwnTypeCode(child); own == 8 || own == 19) out += std::string_view("(LINT)");
    }
    // Of an operation computed as a LINT, each sum, difference or product is
    // one too, and every other operand is widened before C computes with it.
    // A LINT's or a ULINT's is carried wide (the library's __orv_wide), and
    // each operand that is no wide one of its own is widened into it.
    bool widened = false;
    if (exact && child) [[unlikely]] {
      const bool childExact = ExactlyComputed(child);
      if (childExact) exactOperation_ = child;
      if (WideComputed(type) && !(childExact && WideComputed(OwnTypeCode(child)))) {
        out += type == 9 && !childExact ? std::string_view("__orv_wide_of_ulint((ULINT)")
                                        : std::string_view("__orv_wide_of_lint((LINT)");
        widened = true;
      } else if (!childExact) {
        out += std::string_view("(LINT)");
      }
    }
    // Beside a REAL, C would compute a DINT in float where the operation
    // is an LREAL's: the whole number is converted first.
    if (type == 11 && child && node->right) [[unlikely]] {
      const ast::AstNode* other = child == node->left ? node->right : node->left;
      if (IsWholeNumberType(OwnTypeCode(child)) && OwnTypeCode(other) == 10) out += std::string_view("(LREAL)");
    }
    // A whole divisor that gcc folds to 0 (x - x, x * 0) would be its
    // integer division by zero, a warning the build refuses: the divisor is
    // the real C converts it to anyway.
    // So would a whole literal 0, a constant that folded to it too.
    if ((type == 10 || type == 11) && op == StOperator::Divide && child && child == node->right &&
        ((child->nodeKind == ast::NodeKind::Operation && IsWholeNumberType(OwnTypeCode(child))) ||
         (child->nodeKind == ast::NodeKind::Integer && static_cast<const ast::Integer*>(child)->value == 0)) &&
        !(type == 11 && OwnTypeCode(node->left) == 10)) [[unlikely]] {
      out += type == 10 ? std::string_view("(REAL)") : std::string_view("(LREAL)");
    }
    // Beside an unsigned 64-bit number C would compute a duration's product
    // unsigned: T#-1h * 7 would compare above T#0s.
    if (type == 12 && child) [[unlikely]] {
      if (const std::int32_t own = OwnTypeCode(child); own == 9 || own == 20) out += std::string_view("(TIME)");
    }
    typedOperandType_ = type;
    modularUse_ = modularOperands ? child : nullptr;
    modularUseType_ = ownType;
    // A glued operand follows the operation's text so far as AppendGlued glues a piece.
    const std::size_t at = out.size();
    if ((type == 8 || type == 19) && child && child->nodeKind == ast::NodeKind::Integer) [[unlikely]] {
      // C gives a literal beyond int's range a 64-bit type, and the
      // operation would be computed in it instead of in its own.
      auto* literal = static_cast<const ast::Integer*>(child);
      if (literal->typeCode == 0 && literal->value > 0x7FFFFFFF && literal->value <= 0xFFFFFFFF) {
        out += '(';
        out += TIECDataDef::TypeNameView(type);
        out += ')';
      }
    }
    if (inherited && type == 10 && child && child->nodeKind == ast::NodeKind::Real) [[unlikely]] {
      // The REAL a reader hands down is not always the operation's own type
      // (`r + lr * 1.0E300` is an LREAL's product): a real literal takes the
      // own one.
      const std::int32_t own = OwnTypeCode(node);
      AppendNodeC(child, errors, own == 0 || own == type ? inner : ExpectedType(false, own, SharedText()), out);
    } else if (node == orderedOperation_ && child && child == node->left &&
               (!child->children.empty() || child->nodeKind == ast::NodeKind::Identifier)) [[unlikely]] {
      // Taken ahead (AppendInWrittenOrder): the left operand whole before
      // the right one is begun is the written order.
      CodeText value;
      AppendNodeC(child, errors, *place, value);
      const std::string temp = "__opd_" + std::to_string(nextOrderedArgument_++);
      operandPrelude_ += "__auto_type " + temp + " = " + value.str() + "; ";
      out += temp;
    } else {
      AppendNodeC(child, errors, *place, out);
    }
    if (widened) out += ')';
    if (glued && at > 0 && out.size() > at && GluesInC(out[at - 1], out[at]))
      out.insert(at, 1, ' ');
    typedOperand_ = nullptr;
    modularUse_ = nullptr;
  };
  const std::size_t start = out.size();
  bool known = true;
  if (wrapType != 0) {
    out += "((";
    out += TIECDataDef::TypeNameView(wrapType);
    out += ')';
  }
  if (!node->right) {
    if (op == StOperator::Not && bits && PromotedType(type)) {
      // ~ promotes to int, and a cast back would still be a promoted
      // complement to gcc wherever it is compared (-Wsign-compare): the
      // library's NOT keeps the operand's width out of its sight.
      out += "NOT_";
      out += TIECDataDef::TypeNameView(type);
      out += '(';
      operand(node->left, false);
      out += ')';
    } else if (op == StOperator::Not && bits) {
      out += "((";
      out += TIECDataDef::TypeNameView(type);
      out += ")~";
      operand(node->left, false);
      out += ')';
    } else if (auto* literal = ast::As<ast::Integer>(node->left);
               op == StOperator::Minus && literal && !literal->isSigned && literal->value == 0x80000000u) {
      // As a literal written with its sign (AppendInteger): C would read the
      // minus of a 64-bit constant.
      out += "(-2147483647-1)";
    } else if (op == StOperator::Not || op == StOperator::Minus || op == StOperator::Plus) {
      out += '(';
      AppendGlued(out, COperator(op));
      // An unsigned operand is negated in the signed type of twice its
      // width: C would negate it unsigned, or in int, by its own width.
      if (op == StOperator::Minus && type >= 2 && type <= 5) {
        if (const std::int32_t own = OwnTypeCode(node->left); own >= 6 && own <= 8) {
          out += '(';
          out += TIECDataDef::TypeNameView(type);
          out += ')';
        }
      }
      operand(node->left, true);
      out += ')';
    } else {
      operand(node->left, false);
      known = false;
    }
  } else if (comparison && (type == kStringTypeCode || type == kWStringTypeCode)) {
    // C's operators would compare the texts' addresses: the library's
    // comparison functions compare the texts themselves, of one type.
    const std::int32_t other = ast::As<ast::String>(node->right) ? type : ExpressionTypeCode(node->right);
    if ((other == kStringTypeCode || other == kWStringTypeCode) && other != type) {
      ReportFault(errors, kTextsOfTwoTypes, node, {TIECDataDef::TypeName(type), TIECDataDef::TypeName(other)});
      return;
    }
    out += type == kWStringTypeCode ? std::string_view("(__orv_wstrcmp(") : std::string_view("(__orv_strcmp(");
    operand(node->left, false);
    out += ", ";
    operand(node->right, false);
    out += ") ";
    out += COperator(op);
    out += " 0)";
  } else if (op == StOperator::Power && IsWholeNumberType(type)) {
    // A whole power in the base's type, wrapping as its products do: the
    // library's EXPT of that type, as a call of EXPT writes it. The exponent
    // keeps its own type (a literal one is a LINT, the library's).
    out += "EXPT_";
    out += TIECDataDef::TypeNameView(type);
    out += '(';
    operand(node->left, false);
    out += ", ";
    const std::int32_t exponent = OwnTypeCode(node->right);
    AppendNodeC(node->right, errors,
                ExpectedType(false, exponent != 0 ? exponent : WidestSignedIntType(firmwareSpec), SharedText()), out);
    out += ')';
  } else if (const std::string_view wide = op == StOperator::Power
                                               ? WholeExponentVariant(type, node->right)
                                               : std::string_view();
             !wide.empty()) {
    out += "EXPT_";
    out += TIECDataDef::TypeNameView(type);
    out += wide;
    out += '(';
    operand(node->left, false);
    out += ", ";
    operand(node->right, false);
    out += ')';
  } else if (op == StOperator::Power || (op == StOperator::Mod && isReal)) {
    // The library's functions answer a double: a REAL's is rounded to a
    // REAL at once, or the operations around it would compute in double.
    if (type == 10) out += "((REAL)";
    out += op == StOperator::Power ? "(pow(" : "(fmod(";
    // The library computes in double: a whole literal is the REAL it stands
    // for here, as C would make it beside a REAL.
    const auto real = [&](const ast::AstNode* child) {
      if (__int128 whole = 0; type == 10 && IntegerLiteralValue(child, whole)) out += std::string_view("(REAL)");
      operand(child, false);
    };
    real(node->left);
    out += ", ";
    real(node->right);
    out += "))";
    if (type == 10) out += ')';
  } else if ((op == StOperator::Divide || op == StOperator::Mod) && !isReal && DivisionVariantType(type) != 0 && !PlainDivisor(node->right)) {
    // C traps (or is undefined) on a division by 0 and on the smallest value
    // divided by -1; the library's variants give the operator the DIV and
    // MOD functions' rule (see orvanta_lib.h).
    out += op == StOperator::Divide ? "DIV_" : "MOD_";
    out += TIECDataDef::TypeNameView(DivisionVariantType(type));
    out += '(';
    operand(node->left, false);
    out += ", ";
    operand(node->right, false);
    out += ')';
  } else if (const std::int32_t by = DurationScale(node, op, type); by != 0) {
    // A duration times or divided by a real: the library's MUL_TIME and
    // DIV_TIME of that real, chosen by the number's class whatever its
    // form (a literal, a typed place, an expression).
    const bool numberLeft = op == StOperator::Multiply && OwnTypeCode(node->left) != 12;
    out += op == StOperator::Multiply ? "MUL_TIME_" : "DIV_TIME_";
    out += TIECDataDef::TypeNameView(by);
    out += '(';
    const ExpectedType number(false, by, SharedText());
    AppendNodeC(numberLeft ? node->right : node->left, errors, inner, out);
    out += ", ";
    AppendNodeC(numberLeft ? node->left : node->right, errors, number, out);
    out += ')';
  } else if (op == StOperator::Divide && type == 12 && !isReal && !PlainDivisor(node->right) &&
             (ExpressionTypeCode(node->right) == 0 || DivisionVariantType(ExpressionTypeCode(node->right)) != 0)) {
    // A duration divided by an integer that may be 0 or -1: the library's
    // DIV_TIME rule, as for the integer operators above.
    const std::int32_t by = ExpressionTypeCode(node->right);
    out += "DIV_TIME_";
    out += TIECDataDef::TypeNameView(by == 0 ? 5 : DivisionVariantType(by));
    out += '(';
    operand(node->left, false);
    out += ", ";
    operand(node->right, false);
    out += ')';
  } else if (withinDay) {
    // C's sum would leave the day (TOD#22:00:00 + T#8h as 30:00:00): the
    // library's functions give the time of day the clock shows.
    out += op == StOperator::Minus ? std::string_view("SUB_TOD_TIME(") : std::string_view("ADD_TOD_TIME(");
    operand(node->left, false);
    out += ", ";
    operand(node->right, false);
    out += ')';
  } else if (exact) {
    // At LINT, held to its range past it (the library's __orv_lint_*): C's
    // LINT would overflow where a product of two UDINTs goes past it. A
    // LINT's or a ULINT's wide (__orv_wide_*): 0 - 1 of a ULINT is -1.
    if (WideComputed(type))
      out += op == StOperator::Plus    ? std::string_view("__orv_wide_add(")
             : op == StOperator::Minus ? std::string_view("__orv_wide_sub(")
                                       : std::string_view("__orv_wide_mul(");
    else
      out += op == StOperator::Plus    ? std::string_view("__orv_lint_add(")
             : op == StOperator::Minus ? std::string_view("__orv_lint_sub(")
                                       : std::string_view("__orv_lint_mul(");
    operand(node->left, false);
    out += ", ";
    operand(node->right, false);
    out += ')';
  } else if (op == StOperator::Xor) {
    out += bits ? "(" : "((";
    operand(node->left, false);
    out += bits ? "^" : " ? !(";
    const std::size_t right = out.size();
    operand(node->right, false);
    if (bits) {
      out += ')';
    } else {
      const std::string rightText = out.substr(right);
      out += ") : ";
      out += rightText;
      out += "))";
    }
  } else {
    std::string_view c = COperator(op);
    known = !c.empty() && op != StOperator::Not;
    if (bits && op == StOperator::And) c = "&";
    if (bits && op == StOperator::Or) c = "|";
    out += '(';
    if (castLeft) {
      out += '(';
      out += TIECDataDef::TypeNameView(type);
      out += ')';
    }
    operand(node->left, true);
    AppendGlued(out, c);
    operand(node->right, true);
    out += ')';
  }
  if (wrapType != 0) out += ')';
  if (!known) {
    out.resize(start);
    ReportFault(errors, 38272, node);
  }
}

std::int32_t StCodeGenerator::DurationScale(const ast::Operation* node, StOperator op, std::int32_t type) const {
  if (type != 12 || !node->right || (op != StOperator::Multiply && op != StOperator::Divide)) return 0;
  const std::int32_t left = TypeMark(node->left), right = TypeMark(node->right);
  const std::int32_t number = op == StOperator::Divide || (left & kTypeMarkCode) == 12 ? right : left;
  const std::int32_t code = number & kTypeMarkCode;
  if (code == 10 || code == 11) return code;
  return code == 0 && (number & kRealAmongLiterals) ? RealType() : 0;
}

bool StCodeGenerator::RefusedComparison(const ast::Operation* node, SemanticErrorList& errors) {
  for (const ast::AstNode* operand : {node->left, node->right}) {
    const ExpressionType* info = InfoOf(operand);
    if (!info || !info->type || !IsWholeValue(*info->type)) continue;
    // C would compare the values' addresses, or refuse the structures.
    ReportFault(errors, 38472, node, {OperatorAsWritten(node), TypeTextOf(*info->type, operand)});
    return true;
  }
  return false;
}

void StCodeGenerator::RefuseNoCommonType(const ast::Operation* node, SemanticErrorList& errors) const {
  ReportFault(errors, kNoCommonTypeMessage, node,
              {OperatorAsWritten(node), TIECDataDef::TypeName(OwnTypeCode(node->left)),
               TIECDataDef::TypeName(OwnTypeCode(node->right))});
}

const TCustomXItem* StCodeGenerator::EnumerationOfValue(const ExpressionType* info) const {
  if (!info || !info->type || !info->type->isCustom || info->type->dimensions != 0) return nullptr;
  if (!IsEnumerated(*info->type)) return nullptr;
  TCustomXItem* item = ItemById(info->type->customType.itemId);
  const TDataType* enumeration = EnumerationOf(dynamic_cast<const TDataType*>(item));
  return enumeration ? enumeration : item;
}

bool StCodeGenerator::RefusedEnumComparison(const ast::Operation* node, SemanticErrorList& errors) {
  const ExpressionType* left = InfoOf(node->left);
  const ExpressionType* right = InfoOf(node->right);
  // A type over an enumeration (TYPE D : Colour) holds that enumeration's
  // items: its values meet them, and no number, as the enumeration's own.
  const TCustomXItem* leftEnumeration = EnumerationOfValue(left);
  const TCustomXItem* rightEnumeration = EnumerationOfValue(right);
  const bool leftEnum = leftEnumeration != nullptr, rightEnum = rightEnumeration != nullptr;
  if (!leftEnum && !rightEnum) [[likely]]
    return false;
  if (leftEnum && rightEnum && leftEnumeration == rightEnumeration) return false;
  // The other operand's type, where it is known: an enumeration's items are
  // no numbers, nor another enumeration's.
  auto text = [&](const ast::AstNode* operand, const ExpressionType* info) -> AnsiString {
    if (info && info->type && (info->type->isCustom || info->type->iecType)) return TypeTextOf(*info->type, operand);
    if (const std::int32_t code = OwnTypeCode(operand); code > 0 && code <= 21) return TIECDataDef::TypeName(code);
    __int128 integer = 0;
    double real = 0;
    if (IntegerLiteralValue(operand, integer) || RealLiteralValue(operand, real))
      if (const std::int32_t code = GenericLiteralType(operand, firmwareSpec); code > 0)
        return TIECDataDef::TypeName(code);
    return {};
  };
  const AnsiString leftText = text(node->left, left), rightText = text(node->right, right);
  if (leftText.empty() || rightText.empty()) return false;
  ReportFault(errors, 38473, node, {OperatorAsWritten(node), leftText, rightText});
  return true;
}

bool OperatorRefusesType(StOperator op, std::int32_t type, bool unary) {
  return !ClassTaken({ClassPlace::Operand, op, unary}, ClassOfCode(type), type);
}

bool StCodeGenerator::RefusedEnumeratedOperand(const ast::Operation* node, StOperator op, SemanticErrorList& errors) {
  // Cheap, on every operation: an enumeration's value is a place of a user
  // type or a generic call over such places, whose operands give it no
  // elementary type.
  const auto mayBe = [&](const ast::AstNode* operand) {
    if (!operand) return false;
    switch (operand->nodeKind) {
      case ast::NodeKind::Identifier:
      case ast::NodeKind::FieldAccess:
      case ast::NodeKind::IndexAccess: {
        const ExpressionType* info = InfoOf(operand);
        return info && info->type && info->type->isCustom && info->type->dimensions == 0;
      }
      case ast::NodeKind::Call: return (TypeMark(operand) & kTypeMarkCode) == 0;
      default: return false;
    }
  };
  const bool unary = !node->right;
  for (const ast::AstNode* operand : {node->left, node->right}) {
    if (!mayBe(operand)) [[likely]]
      continue;
    const ClassedValue classed = ClassOfValue(operand);
    if (classed.valueClass != ValueClass::Enumeration || ClassTaken({ClassPlace::Operand, op, unary}, classed.valueClass, 0))
      continue;
    // A call refused for its inputs (MAX(c, c) + 1) is said there alone.
    if (operand->nodeKind == ast::NodeKind::Call && CallRefusedForItsInputs(operand)) continue;
    ReportFault(errors, kOperatorRefusesType, node, {OperatorAsWritten(node), ClassedTypeText(operand, classed)});
    return true;
  }
  return false;
}

bool StCodeGenerator::ExactlyComputed(const ast::AstNode* node) const {
  auto* op = ast::As<ast::Operation>(node);
  if (!op || !op->left || !op->right) return false;
  const StOperator kind = OperatorKind(op->operatorText);
  return (kind == StOperator::Plus || kind == StOperator::Minus || kind == StOperator::Multiply) &&
         ExactlyComputedType(OwnTypeCode(op));
}

bool StCodeGenerator::RefusedTemporalComparison(const ast::Operation* node, SemanticErrorList& errors) {
  const std::int32_t left = TemporalOperandCode(node->left), right = TemporalOperandCode(node->right);
  if (left < 12 || left > 15 || right < 12 || right > 15 || left == right) return false;
  ReportFault(errors, 38473, node, {OperatorAsWritten(node), TIECDataDef::TypeName(left), TIECDataDef::TypeName(right)});
  return true;
}

std::int32_t StCodeGenerator::PlaceOwnType(const ast::AstNode* node) const {
  if (!node || (node->nodeKind != ast::NodeKind::Identifier && node->nodeKind != ast::NodeKind::FieldAccess &&
                node->nodeKind != ast::NodeKind::IndexAccess))
    return 0;
  const ExpressionType* info = InfoOf(node);
  if (!info || !info->type || info->type->dimensions != 0) return 0;
  if (info->type->isCustom) return ElementaryBaseOfType(*info->type);
  const std::int32_t code = info->type->iecType;
  return code > 0 && code <= 21 ? code : 0;
}

bool StCodeGenerator::SuspectOperandClass(StOperator op, std::int32_t type, bool unary) {
  // Cheap, on every operation, judged on the operation's type: an operator
  // that refuses it, or a product or quotient of durations. A logical
  // operator of BOOLs is looked at too, for a real or a duration beside it;
  // arithmetic of numbers is not.
  const bool logical = op == StOperator::And || op == StOperator::Or || op == StOperator::Xor || op == StOperator::Not;
  // A bit string's operation may have an integer operand (us OR w), which
  // no logical operator takes.
  return OperatorRefusesType(op, type, unary) || ((type == 1 || (type >= 17 && type <= 20)) && logical) ||
         (type == 12 && (op == StOperator::Multiply || op == StOperator::Divide));
}

bool StCodeGenerator::RefusedOperandClass(const ast::Operation* node, StOperator op, std::int32_t type,
                                          SemanticErrorList& errors) {
  // Judged on the operands' own types: a literal takes its place's.
  auto own = [&](const ast::AstNode* operand) -> std::int32_t {
    if (!operand) return 0;
    // An operand already refused where its integers meet is said there alone.
    if (NoCommonTypeWithin(operand)) return 0;
    if (auto* temporal = ast::As<ast::DateTime>(operand)) return temporal->typeCode;
    if (operand->nodeKind == ast::NodeKind::Duration) return 12;
    // A real literal is a real wherever it stands: no logical operator takes it.
    if (double real = 0; RealLiteralValue(operand, real)) return RealType();
    const std::int32_t code = OwnTypeCode(operand);
    return code > 0 && code <= 21 ? code : 0;
  };
  const bool unary = node->right == nullptr;
  const std::int32_t left = own(node->left), right = own(node->right);
  const bool durations = left == 12 && right == 12 && (op == StOperator::Multiply || op == StOperator::Divide);
  // Literals alone take their place's type: in a BOOL place (b := 1 + 1,
  // IF 0 - 1 THEN) C would compute a BOOL of 2 or 255. A literal base
  // alone gives a power its type (b := 1 ** n), whatever its exponent's.
  if (left == 0 && (right == 0 || op == StOperator::Power) && type == 1 && OperatorRefusesType(op, 1, unary)) {
    ReportFault(errors, kOperatorRefusesType, node, {OperatorAsWritten(node), TIECDataDef::TypeName(1)});
    return true;
  }
  const bool leftRefused = left != 0 && OperatorRefusesType(op, left, unary);
  const bool rightRefused = right != 0 && OperatorRefusesType(op, right, unary);
  if (!durations && !leftRefused && !rightRefused) return false;
  // An operand holding a call refused for its inputs is said there alone:
  // the type the call's first input gave it (DIV(5, d) / 9) is no type the
  // user wrote.
  if (CallRefusedWithin(node->left) || CallRefusedWithin(node->right)) return false;
  // A logical operator's operand outside its class is said with the class
  // it takes: an integer's bits are a bit string's only by a conversion.
  if ((op == StOperator::And || op == StOperator::Or || op == StOperator::Xor || op == StOperator::Not) &&
      (leftRefused ? left : right) != 1) {
    ReportFault(errors, kLogicalTakesBits, node,
                {OperatorAsWritten(node), TIECDataDef::TypeName(leftRefused ? left : right)});
    return true;
  }
  // A type the operator takes with no other is said alone (b + b, r MOD
  // 2.0): no pairing of it would do.
  const bool oneClass = leftRefused && rightRefused && ClassOfCode(left) == ClassOfCode(right);
  if (unary || (!durations && (left == right || left == 0 || right == 0 || oneClass))) {
    ReportFault(errors, kOperatorRefusesType, node,
                {OperatorAsWritten(node), TIECDataDef::TypeName(leftRefused ? left : right)});
  } else {
    ReportFault(errors, 38473, node,
                {OperatorAsWritten(node), TIECDataDef::TypeName(left ? left : right), TIECDataDef::TypeName(right ? right : left)});
  }
  return true;
}

bool StCodeGenerator::RefusedTimeArithmetic(const ast::Operation* node, std::int32_t type, SemanticErrorList& errors) {
  // A number's kind, whether it has a type or is a literal: 0 for neither.
  auto kindOf = [&](const ast::AstNode* operand) {
    if (!operand) return 0;
    if (operand->nodeKind == ast::NodeKind::Duration || operand->nodeKind == ast::NodeKind::DateTime) return 2;
    __int128 integer = 0;
    if (operand->nodeKind == ast::NodeKind::Real || IntegerLiteralValue(operand, integer)) {
      if (auto* literal = ast::As<ast::Integer>(operand); !literal || literal->typeCode == 0) return 1;
    }
    const std::int32_t code = OwnTypeCode(operand);
    if (code >= 12 && code <= 15) return 2;
    return (code >= 2 && code <= 11) || (code >= 17 && code <= 20) ? 1 : 0;
  };
  const int left = kindOf(node->left), right = kindOf(node->right);
  if (left == 0 || right == 0 || left == right) return false;
  // MUL_TIME and DIV_TIME: a duration times a number, or divided by one.
  const StOperator op = OperatorKind(node->operatorText);
  const ast::AstNode* duration = left == 2 ? node->left : node->right;
  const bool isDuration = duration->nodeKind == ast::NodeKind::Duration || OwnTypeCode(duration) == 12;
  if (isDuration && (op == StOperator::Multiply || (op == StOperator::Divide && left == 2))) return false;
  // A date of a call refused for its inputs is that call's to say.
  if (CallRefusedWithin(node->left) || CallRefusedWithin(node->right)) return false;
  // IEC adds and subtracts durations, dates and times of day among
  // themselves; a number would be taken as microseconds.
  auto text = [&](const ast::AstNode* operand, int kind) -> AnsiString {
    const std::int32_t code = OwnTypeCode(operand);
    if (code > 0 && code <= 21) return TIECDataDef::TypeName(code);
    if (kind == 2) return TIECDataDef::TypeName(type >= 12 && type <= 15 ? type : 12);
    return TIECDataDef::TypeName(GenericLiteralType(operand, firmwareSpec) > 0 ? GenericLiteralType(operand, firmwareSpec) : 4);
  };
  ReportFault(errors, 38473, node, {OperatorAsWritten(node), text(node->left, left), text(node->right, right)});
  return true;
}

std::int32_t StCodeGenerator::TemporalOperandCode(const ast::AstNode* node) const {
  if (const std::int32_t code = OwnTypeCode(node)) return code;
  // A type derived directly from a duration or a date is one: a time of
  // day under another name still turns at midnight.
  const ExpressionType* info = InfoOf(node);
  const TCustomXItem* item = info && info->type ? TypeItem(*info->type) : nullptr;
  const auto* type = dynamic_cast<const TDataType*>(item);
  if (!type || type->Def.dt_derivation != 0) return 0;
  // A library's type by its qualified name: its bare one may be the project's.
  const std::int32_t base = TIECDataDef::ResolveTypeCode(type->GetQualifiedName());
  return base >= 12 && base <= 15 ? base : 0;
}

void StCodeGenerator::AppendFoldedInteger(__int128 value, std::int32_t type, CodeText& out) {
  // C's constant of the value in the type's width, a negative one in
  // parentheses: it may follow any operator.
  char buf[kCIntegerRoom];
  if (value < 0) out += '(';
  out.append(buf, WriteCInteger(value, type, buf));
  if (value < 0) out += ')';
}

std::string_view StCodeGenerator::WholeExponentVariant(std::int32_t base, const ast::AstNode* node) const {
  if ((base != 10 && base != 11) || !node) return {};
  std::int32_t exponent = ExpressionTypeCode(node);
  constexpr __int128 kExactInLreal = __int128{1} << 53;
  if (__int128 literal = 0; exponent == 0 && IntegerLiteralValue(node, literal) &&
                            (literal > kExactInLreal || literal < -kExactInLreal))
    exponent = literal > INT64_MAX ? 9 : 5;
  return exponent == 5 ? std::string_view("_LINT") : exponent == 9 ? std::string_view("_ULINT") : std::string_view();
}
