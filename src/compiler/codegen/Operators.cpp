#include "compiler/codegen/StCodeGenerator.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

struct OperatorPair {
  std::string_view st;
  std::string_view c;
};

// Sorted by the ST text so that a look-up is a binary search; built at compile
// time, so no start-up order or lock is involved. AND, OR and NOT are the
// logical operators whatever the operands' types.
constexpr OperatorPair kOperators[] = {
    {"&", "&&"}, {"*", "*"},   {"+", "+"},  {"-", "-"},   {"/", "/"},   {"<", "<"},   {"<=", "<="}, {"<>", "!="},
    {"=", "=="}, {">", ">"},   {">=", ">="}, {"AND", "&&"}, {"MOD", "%"}, {"NOT", "!"}, {"OR", "||"},
};

static_assert(std::size(kOperators) == 15);

}  // namespace

std::string_view COperator(std::string_view key) {
  auto it = std::lower_bound(std::begin(kOperators), std::end(kOperators), key,
                             [](const OperatorPair& p, std::string_view k) { return p.st < k; });
  if (it == std::end(kOperators) || it->st != key) return {};
  return it->c;
}
