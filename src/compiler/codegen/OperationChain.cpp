// The entry of every operation node into the emitters. A sum of thousands of
// terms parses as that many operations, each the left operand of the next:
// written by recursion, each term would take a level of the walk and its
// stack, and such a flat text would be refused as too deeply nested. A long
// chain is written level by level instead, each level around a mark where
// its left operand goes.
#include "compiler/codegen/NodeInfo.h"
#include "compiler/codegen/StCodeGenerator.h"

#include "compiler/st/ast/AstNode.h"

#include <string_view>
#include <vector>

namespace {

// Below this many levels the recursion costs less than the pieces.
constexpr std::size_t kChainLevels = 64;

// Stands in the text of one level for the left operand (no generated text
// holds a control byte: literals escape them).
constexpr char kHole = '\x01';

// A binary operation whose left operand is written as a level of its chain.
const ast::Operation* ChainedLeft(const ast::Operation* node) {
  auto* left = ast::As<ast::Operation>(node->left);
  return left && left->right && node->right && !left->inParentheses ? left : nullptr;
}

void AppendJoined(CodeText& out, std::string_view piece) {
  if (!out.empty() && !piece.empty() && GluesInC(out.back(), piece.front()))
    out += ' ';
  out += piece;
}

// Constant-initialized, unlike a local static: nothing guards its first use.
const ExpectedType kNothingExpected;

// The place of a level's operands: a comparison's operands are not of the
// type expected of its BOOL.
[[gnu::always_inline]] inline const ExpectedType& OperandsExpect(const ast::Operation* level,
                                                                 const ExpectedType& expected) {
  return IsComparisonOperator(level->operatorText) ? kNothingExpected : expected;
}

}  // namespace

void StCodeGenerator::AppendOperationNode(const ast::Operation* node, SemanticErrorList& errors,
                                          const ExpectedType& expected, CodeText& out) {
  // A level of a short chain counted from above needs no count of its own
  // (counting at every level would take the square of the chain's length).
  std::size_t levels = 1;
  if (node == shortChainLevel_) {
    shortChainLevel_ = ChainedLeft(node);
  } else {
    for (const ast::Operation* n = node; levels <= kChainLevels && (n = ChainedLeft(n));) ++levels;
    if (levels <= kChainLevels) shortChainLevel_ = ChainedLeft(node);
  }
  if (levels <= kChainLevels) {
    if (!node->right || node->left == chainHole_ || !NeedsWrittenOrder(node)) [[likely]] {
      AppendOperation(node, errors, OperandsExpect(node, expected), out);
      return;
    }
    AppendInWrittenOrder(node, errors, OperandsExpect(node, expected), out);
    return;
  }
  AppendLongChain(node, errors, expected, out);
}

namespace {

// How many nodes of each operand are looked through for a call: a call
// buried deeper is rare, and each level of a chain looks at its own operands.
constexpr int kOrderWalk = 16;

// An operand that reads something a call may change: anything but a literal.
bool ReadsAPlace(const ast::AstNode* node) {
  return node && !(node->children.empty() && !ast::As<ast::Identifier>(node) && !ast::As<ast::Call>(node));
}

}  // namespace

bool StCodeGenerator::CallsOwnCodeWithin(const ast::AstNode* node, int& budget) const {
  if (!node || --budget < 0) return false;
  if (auto* call = ast::As<ast::Call>(node); call && CalleeRunsOwnCode(call)) return true;
  for (const ast::AstNode* child : node->children)
    if (CallsOwnCodeWithin(child, budget)) return true;
  return false;
}

bool StCodeGenerator::NeedsWrittenOrder(const ast::Operation* node) const {
  int budget = kOrderWalk;
  bool needed = ReadsAPlace(node->right) && CallsOwnCodeWithin(node->left, budget);
  budget = kOrderWalk;
  needed = needed || (ReadsAPlace(node->left) && CallsOwnCodeWithin(node->right, budget));
  if (!needed) return false;
  // Texts are compared through their addresses, which a temporary would not keep.
  const std::int32_t own = OwnTypeCode(node->left);
  return own != kStringTypeCode && own != kWStringTypeCode;
}

void StCodeGenerator::AppendInWrittenOrder(const ast::Operation* node, SemanticErrorList& errors,
                                           const ExpectedType& expected, CodeText& out) {
  // C leaves the order of an operation's operands open: a call beside a
  // variable it may change (Fn(x := v) + v) would read the variable before
  // or after the call as its compiler chose. The left operand is taken into
  // a temporary of a statement expression first, as a call's arguments are,
  // and the right one follows.
  const ast::Operation* outerNode = orderedOperation_;
  std::string outerPrelude;
  std::swap(outerPrelude, operandPrelude_);
  orderedOperation_ = node;
  const std::size_t at = out.size();
  AppendOperation(node, errors, expected, out);
  if (!operandPrelude_.empty()) {
    out.insert(at, "({ " + operandPrelude_);
    out += "; })";
  }
  orderedOperation_ = outerNode;
  std::swap(outerPrelude, operandPrelude_);
}

// Out of AppendOperationNode's frame: its lists and texts were set up and
// torn down around every operation, for the few chains this long.
void StCodeGenerator::AppendLongChain(const ast::Operation* node, SemanticErrorList& errors,
                                      const ExpectedType& expected, CodeText& out) {
  std::vector<const ast::Operation*> chain{node};
  while (const ast::Operation* left = ChainedLeft(chain.back())) chain.push_back(left);
  // Innermost first, as the recursion would write them: the first operand,
  // then each level's right operand.
  CodeText text;
  AppendNodeC(chain.back()->left, errors, OperandsExpect(chain.back(), expected), text);
  // What each level writes before and after its left operand, innermost
  // first, joined once at the end: copying the text so far at each level
  // would take time growing with the square of the chain.
  struct Wrap {
    std::string before, after;
  };
  std::vector<Wrap> wraps;
  auto join = [&] {
    CodeText joined;
    for (auto w = wraps.rbegin(); w != wraps.rend(); ++w) AppendJoined(joined, w->before);
    AppendJoined(joined, text.view());
    for (const Wrap& w : wraps) joined += w.after;
    text = std::move(joined);
    wraps.clear();
  };
  CodeText level;
  const ast::AstNode* const outerHole = chainHole_;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    level.clear();
    chainHole_ = (*it)->left;
    AppendOperation(*it, errors, OperandsExpect(*it, expected), level);
    const std::size_t at = level.find(kHole);
    if (at != CodeText::npos && level.find(kHole, at + 1) == CodeText::npos) {
      wraps.push_back({level.substr(0, at), level.substr(at + 1)});
      continue;
    }
    // The left operand goes wherever the level wrote it (nowhere, when the
    // level was refused).
    join();
    CodeText joined;
    std::size_t from = 0;
    for (std::size_t hole; (hole = level.find(kHole, from)) != CodeText::npos; from = hole + 1) {
      joined.append(level.data() + from, hole - from);
      AppendJoined(joined, text.view());
    }
    joined.append(level.data() + from, level.size() - from);
    text = std::move(joined);
  }
  join();
  chainHole_ = outerHole;
  out += text;
}
