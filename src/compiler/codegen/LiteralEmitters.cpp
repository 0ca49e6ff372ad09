#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/CLiterals.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// One byte inside a C literal: quotes and backslashes escaped, everything
// outside printable ASCII as three octal digits so that no following digit
// or letter can run on into the escape.
void AppendCByte(CodeText& out, unsigned char c, char quote, bool afterQuestionMark) {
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

namespace {

template <class T>
void AppendDecimal(CodeText& out, T v) {
  char buf[24];
  const auto written = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(written.ptr - buf));
}

// The minus of -9223372036854775808 would apply to a constant no signed type holds.
constexpr std::string_view kInt64Min = "(-9223372036854775807LL-1)";
// C reads -2147483648 as the minus of a 64-bit constant: a DINT operation
// with it would be computed in 64 bits and never wrap.
constexpr std::string_view kInt32Min = "(-2147483647-1)";

}  // namespace

namespace {

[[gnu::always_inline]] inline void AppendIntegerValue(std::uint64_t value, bool isSigned, CodeText& out) {
  // Most literals are a digit or two (indexes, steps, small constants).
  if (value < 100) {
    if (value >= 10) out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return;
  }
  if (!isSigned) {
    AppendDecimal(out, value);
    // Beyond the signed range only an unsigned constant holds the value.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) out += "ULL";
    return;
  }
  const auto v = static_cast<std::int64_t>(value);
  if (v == std::numeric_limits<std::int64_t>::min())
    out += kInt64Min;
  else if (v == std::numeric_limits<std::int32_t>::min())
    out += kInt32Min;
  else
    AppendDecimal(out, v);
}

}  // namespace

// Literals are written in place: most operands of a body are literals, and a
// text of their own per literal was copied again into the caller's.
void StCodeGenerator::AppendInteger(const ast::Integer* node, CodeText& out) {
  // A typed literal of a type C does not compute in int (UDINT#14,
  // ULINT#0) keeps that type: an operation of it and other literals is
  // computed in it, and wraps as it does.
  if (const std::int32_t code = node->typeCode; code == 5 || code == 8 || code == 9 || code == 19 || code == 20)
    [[unlikely]] {
    out += "((";
    out += TIECDataDef::TypeNameView(code);
    out += ')';
    AppendIntegerValue(node->value, node->isSigned, out);
    out += ')';
    return;
  }
  AppendIntegerValue(node->value, node->isSigned, out);
}

GenResult StCodeGenerator::GenerateInteger(const ast::Integer* node, SemanticErrorList& errors, ExpectedType expected) {
  CodeText text;
  if (!AppendPlacedLiteral(node, expected.typeCode, errors, text)) AppendInteger(node, text);
  return GenResult(text.str(), false, false);
}

GenResult StCodeGenerator::GenerateBoolean(const ast::Boolean* node, SemanticErrorList&, ExpectedType) {
  return GenResult(node->value ? "TRUE" : "FALSE", false, false);
}

void StCodeGenerator::AppendReal(const ast::Real* node, std::int32_t place, CodeText& out) {
  // A literal is of the type of the operation it stands in, or of its own
  // where it is written with one.
  const bool single = node->typeCode != 0 ? node->typeCode == 10 : place == 10;
  char buf[kCRealRoom];
  out.append(buf, WriteCReal(node->value, single, buf));
}

GenResult StCodeGenerator::GenerateReal(const ast::Real* node, SemanticErrorList& errors, ExpectedType expected) {
  CodeText text;
  if (AppendPlacedLiteral(node, expected.typeCode, errors, text)) return GenResult(text.str(), false, false);
  CheckRealLiteral(node, expected.typeCode, errors);
  AppendReal(node, expected.typeCode, text);
  return GenResult(text.str(), false, false);
}

GenResult StCodeGenerator::GenerateChar(const ast::Char* node, SemanticErrorList&, ExpectedType) {
  CodeText text;
  text += '\'';
  AppendCByte(text, static_cast<unsigned char>(node->value), '\'', false);
  text += '\'';
  return GenResult(text.str(), false, false);
}

GenResult StCodeGenerator::GenerateString(const ast::String* node, SemanticErrorList& errors, ExpectedType expected) {
  int errorId = 0;
  if (expected.typeCode == kWStringTypeCode) {
    // A literal where a WSTRING goes is one: its units, as its quotes read them.
    const std::string text = node->doubleQuoted ? '"' + node->value + '"' : QuotedForDecoder(node->value);
    std::u16string units;
    if (!TIECDataDef::WStringLiteralUnits(text, units, errorId)) {
      ReportFault(errors, errorId, node);
      units.clear();
    }
    return GenResult(CWStringLiteral(units), false, false);
  }
  const std::string bytes = TIECDataDef::StringLiteralToC(QuotedForDecoder(node->value), errorId);
  if (errorId != 0) {
    ReportFault(errors, errorId, node);
    return GenResult("\"\"", false, false);
  }
  CodeText text;
  text += '"';
  for (std::size_t i = 0; i < bytes.size(); ++i)
    AppendCByte(text, static_cast<unsigned char>(bytes[i]), '"', i > 0 && bytes[i - 1] == '?');
  text += '"';
  return GenResult(text.str(), false, false);
}

// Time values are 64-bit on every target; a plain long is 32 bits on some.
void StCodeGenerator::AppendTimeValue(std::int64_t value, CodeText& out) {
  if (value == std::numeric_limits<std::int64_t>::min()) {
    out += kInt64Min;
    return;
  }
  AppendDecimal(out, value);
  out += "LL";
}

GenResult StCodeGenerator::GenerateDuration(const ast::Duration* node, SemanticErrorList&, ExpectedType) {
  CodeText text;
  AppendTimeValue(node->value, text);
  return GenResult(text.str(), false, false);
}

GenResult StCodeGenerator::GenerateDateTime(const ast::DateTime* node, SemanticErrorList&, ExpectedType) {
  CodeText text;
  AppendTimeValue(node->value, text);
  return GenResult(text.str(), false, false);
}
