#include "compiler/codegen/StCodeGenerator.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// One byte inside a C literal: quotes and backslashes escaped, everything
// outside printable ASCII as three octal digits so that no following digit
// or letter can run on into the escape.
void AppendCByte(std::string& out, unsigned char c, char quote, bool afterQuestionMark) {
  if (c == static_cast<unsigned char>(quote) || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20 || c > 0x7E || (c == '?' && afterQuestionMark)) {
    // A second '?' is escaped too: "??=" would be read as a trigraph.
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    out += buf;
  } else {
    out += static_cast<char>(c);
  }
}

// The literal as the decoder expects it: single-quoted, with the double
// quote's escape (valid in both string forms) already resolved.
std::string QuotedForDecoder(const std::string& stored) {
  std::string out = "'";
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '$' && i + 1 < stored.size()) {
      if (stored[i + 1] == '"') {
        out += '"';
      } else {
        out += stored[i];
        out += stored[i + 1];
      }
      ++i;
      continue;
    }
    out += stored[i];
  }
  return out + "'";
}

}  // namespace

GenResult StCodeGenerator::GenerateInteger(const ast::Integer* node, SemanticErrorList&, ExpectedType) {
  if (!node->isSigned) {
    // Beyond the signed range only an unsigned constant holds the value.
    if (node->value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return GenResult(std::to_string(node->value) + "ULL", false, false);
    return GenResult(std::to_string(node->value), false, false);
  }
  const std::int64_t v = node->SignedValue();
  // The minus of -9223372036854775808 would apply to a constant no signed type holds.
  if (v == std::numeric_limits<std::int64_t>::min()) return GenResult("(-9223372036854775807LL-1)", false, false);
  return GenResult(std::to_string(v), false, false);
}

GenResult StCodeGenerator::GenerateBoolean(const ast::Boolean* node, SemanticErrorList&, ExpectedType) {
  return GenResult(node->value ? "TRUE" : "FALSE", false, false);
}

GenResult StCodeGenerator::GenerateReal(const ast::Real* node, SemanticErrorList&, ExpectedType) {
  const double v = node->value;
  if (std::isinf(v)) return GenResult(v > 0 ? "HUGE_VAL" : "(-HUGE_VAL)", false, false);
  if (std::isnan(v)) return GenResult("NAN", false, false);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string text = buf;
  // Without a point or an exponent C reads an integer: 1.0 / 3.0 would be 0.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return GenResult(std::move(text), false, false);
}

GenResult StCodeGenerator::GenerateChar(const ast::Char* node, SemanticErrorList&, ExpectedType) {
  std::string text = "'";
  AppendCByte(text, static_cast<unsigned char>(node->value), '\'', false);
  return GenResult(text + "'", false, false);
}

GenResult StCodeGenerator::GenerateString(const ast::String* node, SemanticErrorList& errors, ExpectedType) {
  int errorId = 0;
  const std::string bytes = TIECDataDef::StringLiteralToC(QuotedForDecoder(node->value), errorId);
  if (errorId != 0) {
    errors.push_back(SemanticErrorAt(errorId, node));
    return GenResult("\"\"", false, false);
  }
  std::string text = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    AppendCByte(text, static_cast<unsigned char>(bytes[i]), '"', i > 0 && bytes[i - 1] == '?');
  return GenResult(text + "\"", false, false);
}

// Time values are 64-bit on every target; a plain long is 32 bits on some.
GenResult StCodeGenerator::GenerateDuration(const ast::Duration* node, SemanticErrorList&, ExpectedType) {
  if (node->value == std::numeric_limits<std::int64_t>::min()) return GenResult("(-9223372036854775807LL-1)", false, false);
  return GenResult(std::to_string(node->value) + "LL", false, false);
}

GenResult StCodeGenerator::GenerateDateTime(const ast::DateTime* node, SemanticErrorList&, ExpectedType) {
  if (node->value == std::numeric_limits<std::int64_t>::min()) return GenResult("(-9223372036854775807LL-1)", false, false);
  return GenResult(std::to_string(node->value) + "LL", false, false);
}
