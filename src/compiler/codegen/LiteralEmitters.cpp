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

// The literal as the body writes it, for a message that names it.
AnsiString WrittenLiteral(const ast::String* node) {
  const char quote = node->doubleQuoted ? '"' : '\'';
  return quote + node->value + quote;
}

}  // namespace

namespace {

// The C constant of an integer of the type `typeCode` (0: of none), written
// in place by the one writer of integers.
[[gnu::always_inline]] inline void AppendIntegerValue(__int128 value, std::int32_t typeCode, CodeText& out) {
  // Most literals are a digit or two (indexes, steps, small constants), of
  // a type C computes in int.
  const bool inInt = typeCode == 0 || (typeCode >= 2 && typeCode <= 4) || typeCode == 6 || typeCode == 7 ||
                     typeCode == 17 || typeCode == 18;
  if (inInt && value >= 0 && value < 100) {
    if (value >= 10) out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return;
  }
  char buf[kCIntegerRoom];
  out.append(buf, WriteCInteger(value, typeCode, buf));
}

}  // namespace

// Literals are written in place: most operands of a body are literals, and a
// text of their own per literal was copied again into the caller's. A typed
// literal of a type C does not compute in int (UDINT#14, ULINT#0) keeps that
// type: an operation of it and other literals is computed in it, and wraps
// as it does.
void StCodeGenerator::AppendInteger(const ast::Integer* node, CodeText& out) {
  const __int128 value = node->isSigned ? __int128{node->SignedValue()} : __int128{node->value};
  AppendIntegerValue(value, node->typeCode, out);
}

GenResult StCodeGenerator::GenerateInteger(const ast::Integer* node, SemanticErrorList& errors, ExpectedType expected) {
  CodeText text;
  if (!AppendPlacedLiteral(node, expected.typeCode, errors, text)) AppendInteger(node, text);
  return GenResult(text.str(), false, false);
}

GenResult StCodeGenerator::GenerateBoolean(const ast::Boolean* node, SemanticErrorList&, ExpectedType) {
  return GenResult(node->value ? "TRUE" : "FALSE", false, false);
}

void StCodeGenerator::AppendReal(const ast::Real* node, std::int32_t place, CodeText& out) const {
  // A literal is of the type of the operation it stands in, or of its own
  // where it is written with one. A constant the body computed is the REAL
  // nearest its exact value there, not the REAL nearest its LREAL.
  const bool single = node->typeCode != 0 ? node->typeCode == 10 : place == 10;
  const FoldedConstant* folded = single && node->typeCode == 0 ? FoldedOf(node) : nullptr;
  char buf[kCRealRoom];
  out.append(buf, WriteCReal(folded ? folded->single : node->value, single, buf));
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
  char32_t character = 0;
  // The literal as its quotes read it: "..." with its $hhhh characters
  // wherever it goes, a STRING taking each as its Windows-1252 byte.
  const std::string literal = node->doubleQuoted ? '"' + node->value + '"' : QuotedForDecoder(node->value);
  if (expected.typeCode == kWStringTypeCode) {
    // A literal where a WSTRING goes is one: its units.
    std::u16string units;
    if (!TIECDataDef::WStringLiteralUnits(literal, units, errorId, &character)) {
      ReportFault(errors, errorId, node, TIECDataDef::LiteralFaultParams(WrittenLiteral(node), character));
      units.clear();
    }
    return GenResult(CWStringLiteral(units), false, false);
  }
  const std::string bytes = TIECDataDef::StringLiteralToC(literal, errorId, &character);
  if (errorId != 0) {
    ReportFault(errors, errorId, node, TIECDataDef::LiteralFaultParams(WrittenLiteral(node), character));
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
void StCodeGenerator::AppendTimeValue(std::int64_t value, CodeText& out) { AppendIntegerValue(value, 12, out); }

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
