#include "compiler/codegen/StCodeGenerator.h"

#include "compiler/st/ast/AstNode.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// A span wider than this is no list of labels anyone means to write one by one.
constexpr std::int64_t kMaxLabelSpan = 1024;

// The label as the user wrote it, for the message.
std::string LabelSourceText(const ast::AstNode* node) {
  if (auto* i = ast::As<ast::Integer>(node)) {
    // An unsigned literal beyond the signed range is shown as written.
    return i->isSigned ? std::to_string(i->SignedValue()) : std::to_string(i->value);
  }
  if (auto* id = ast::As<ast::Identifier>(node)) return id->name;
  if (auto* r = ast::As<ast::Subrange>(node)) return LabelSourceText(r->low) + ".." + LabelSourceText(r->high);
  if (auto* op = ast::As<ast::Operation>(node)) {
    if (!op->right) return op->operatorText + LabelSourceText(op->left);
    return LabelSourceText(op->left) + op->operatorText + LabelSourceText(op->right);
  }
  return {};
}

// The value of an integer literal within the 32-bit signed range.
bool Int32Value(const ast::AstNode* node, std::int64_t& value) {
  auto* i = ast::As<ast::Integer>(node);
  if (!i) return false;
  if (!i->isSigned && i->value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
  value = i->SignedValue();
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

void StCodeGenerator::CollectCaseLabels(const ast::AstNode* label, SemanticErrorList& errors,
                                        const ExpectedType& expected, CodeText& out,
                                        std::vector<std::int64_t>& seen) {
  auto refuse = [&]() {
    ReportFault(errors, 38407, label, {LabelSourceText(label)});
  };
  auto taken = [&](std::int64_t v) { return std::find(seen.begin(), seen.end(), v) != seen.end(); };

  if (auto* range = ast::As<ast::Subrange>(label)) {
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (!Int32Value(range->low, low) || !Int32Value(range->high, high) || low > high ||
        high - low + 1 > kMaxLabelSpan) {
      refuse();
      return;
    }
    for (std::int64_t v = low; v <= high; ++v) {
      if (taken(v)) {
        refuse();
        return;
      }
    }
    for (std::int64_t v = low; v <= high; ++v) {
      seen.push_back(v);
      const std::size_t at = OpenCaseLabel(out);
      out += std::to_string(v);
      CloseCaseLabel(out, at);
    }
    return;
  }
  if (auto* i = ast::As<ast::Integer>(label)) {
    std::int64_t v = 0;
    if (Int32Value(i, v)) {
      if (taken(v)) {
        refuse();
        return;
      }
      seen.push_back(v);
    }
  }
  const std::size_t at = OpenCaseLabel(out);
  AppendNodeC(label, errors, expected, out);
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
