#include "compiler/st/ParserDriver.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IECMessages.h"
#include "compiler/st/StParserMessages.h"
#include "compiler/st/Tokenizer.h"
#include "core/NumberTexts.h"
#include "sys/Encoding.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace stparser {

ParserDriver::ParserDriver(const AnsiString& text)
    : tokenizer_(std::make_unique<Tokenizer>(*this, text)), parser_(std::make_unique<Parser>(*this)) {}

ParserDriver::~ParserDriver() = default;

void ParserDriver::Restart(const AnsiString& text) {
  DropTree();
  tokenizer_->Start(text);
}

void ParserDriver::DropTree() noexcept {
  root_ = nullptr;
  errors_.clear();
  comments_.clear();
  commentDepth_ = 0;
  commentStart_ = ast::position();
  commentText_.clear();
  sawSyntaxError_ = false;
  lastSyntaxError_ = ast::location();
  nodes_.Reuse();
}

int ParserDriver::Parse() {
  const int result = parser_->parse();
  if (result == 0) {
    if (root_) root_->errors = errors_;
    return 0;
  }
  // Recovery gave up: without this the user would see no syntax error at all.
  ast::location rest(sawSyntaxError_ ? lastSyntaxError_.begin : ast::position(), tokenizer_->location.end);
  AddError(rest, kMsgInvalidStatement, true);
  return result;
}

void ParserDriver::SetRoot(ast::NodeList* root) {
  root_ = root;
  if (root_)
    for (ast::Comment* comment : comments_) root_->AddComment(comment);
}

ast::Error* ParserDriver::AddError(const ast::location& where, int messageId, bool detached) {
  return AppendError(nodes_.Make<ast::Error>(where, messageId, detached));
}

ast::Error* ParserDriver::AppendError(ast::Error* error) {
  errors_.push_back(error);
  return error;
}

ast::location ParserDriver::EndLocation(const ast::location& where) {
  ast::location last(where.end, where.end);
  last.begin += -1;
  return last;
}

void ParserDriver::NoteSyntaxError(const ast::location& where) {
  sawSyntaxError_ = true;
  lastSyntaxError_ = where;
}

ast::AstNode* ParserDriver::MakeOperation(const ast::location& where, std::string_view op, ast::AstNode* left,
                                          ast::AstNode* right) {
  // Operator texts fit inside the node's string: built there and upper-cased
  // in place, not through a temporary per node.
  // Only the word operators (AND, OR, XOR, MOD, NOT) have letters, and each
  // begins with one: a sign's text is left without a look at each byte.
  ast::Operation* node = nodes_.Make<ast::Operation>(where, op, left, right);
  if (static_cast<unsigned char>((node->operatorText[0] | 0x20) - 'a') < 26)
    for (char& c : node->operatorText)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return node;
}

// ---- comments ----

void ParserDriver::AddLineComment(const ast::location& where, const AnsiString& text) {
  comments_.push_back(nodes_.Make<ast::Comment>(where, text));
}

void ParserDriver::BeginComment(const ast::location& where) {
  commentDepth_ = 1;
  commentStart_ = where.begin;
  commentText_.clear();
}

void ParserDriver::NestComment(const AnsiString& text) {
  ++commentDepth_;
  commentText_ += text;
}

void ParserDriver::AppendComment(const AnsiString& text) { commentText_ += text; }

bool ParserDriver::EndComment(const ast::location& where) {
  if (--commentDepth_ >= 1) return false;
  CloseComment(where);
  return true;
}

void ParserDriver::UnterminatedComment(const ast::location& where) {
  CloseComment(where);
  // Detached: the comment ate the rest of the text, which the user must hear of.
  AddError(where, kMsgCommentEndNotFound, true);
}

void ParserDriver::CharacterOutsideText(const ast::location& where, std::string_view mark) {
  const AnsiString kept(mark);
  const char32_t cp = UnheldMarkAt(kept.data(), kept.size(), 0);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
  AppendError(nodes_.Make<ast::Error>(where, kMsgCharacterOutsideText, true,
                                      std::vector<AnsiString>{kept, cp ? AnsiString(hex) : kept.substr(1)}));
}

void ParserDriver::CloseComment(const ast::location& where) {
  comments_.push_back(nodes_.Make<ast::Comment>(ast::location(commentStart_, where.end), commentText_));
}

// ---- literals ----

namespace {

AnsiString WithoutUnderscores(AnsiString text) {
  std::erase(text, '_');
  return text;
}

std::string_view ViewAfterLastHash(std::string_view lexeme) {
  const std::size_t last = lexeme.rfind('#');
  return last == std::string_view::npos ? lexeme : lexeme.substr(last + 1);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The prefix of a date or time literal names its type, which the code
// generator needs to pick the function variant.
int TemporalTypeCode(std::string_view text) {
  // The codes are looked up once, not for every literal.
  static const int kTimeOfDay = TIECDataDef::TypeCode("TOD");
  static const int kDateAndTime = TIECDataDef::TypeCode("DT");
  static const int kDate = TIECDataDef::TypeCode("DATE");
  static const int kTime = TIECDataDef::TypeCode("TIME");
  // Upper-cased into a local buffer: a string built, upper-cased by copy and
  // compared per literal cost more than the rest of a short literal's read.
  // A longer prefix names none of the types below.
  const std::string_view written = text.substr(0, text.find('#'));
  char upper[14];
  if (written.size() > sizeof upper) return kTime;
  for (std::size_t i = 0; i < written.size(); ++i)
    upper[i] = written[i] >= 'a' && written[i] <= 'z' ? static_cast<char>(written[i] - 'a' + 'A') : written[i];
  const std::string_view prefix(upper, written.size());
  if (prefix == "TOD" || prefix == "LTOD" || prefix == "TIME_OF_DAY" || prefix == "LTIME_OF_DAY") return kTimeOfDay;
  if (prefix == "DT" || prefix == "LDT" || prefix == "DATE_AND_TIME" || prefix == "LDATE_AND_TIME") return kDateAndTime;
  if (prefix == "D" || prefix == "DATE" || prefix == "LD" || prefix == "LDATE") return kDate;
  return kTime;
}

// The text of a quoted literal from its opening quote on, when it is closed
// by its own quote (a '$' takes the next character into the text).
bool QuotedBody(std::string_view literal, AnsiString& body) {
  // A plain loop: find_first_of tests every character against its set by a
  // call, several times the cost of the short literal.
  std::size_t open = 0;
  while (open < literal.size() && literal[open] != '\'' && literal[open] != '"') ++open;
  if (open == literal.size()) return false;
  const char quote = literal[open];
  for (std::size_t i = open + 1; i < literal.size(); ++i) {
    if (literal[i] == '$') {
      ++i;
    } else if (literal[i] == quote) {
      if (i + 1 != literal.size()) return false;
      body.assign(literal.substr(open + 1, i - open - 1));
      return true;
    }
  }
  return false;
}

}  // namespace

ast::AstNode* ParserDriver::MakeBoolean(const ast::location& where, std::string_view text) {
  const std::string_view word = ViewAfterLastHash(text);
  if (word == "0" || word == "1") return nodes_.Make<ast::Boolean>(where, word == "1");
  bool isFalse = word.size() == 5;
  for (std::size_t i = 0; isFalse && i < 5; ++i) isFalse = (word[i] & ~0x20) == "FALSE"[i];
  return nodes_.Make<ast::Boolean>(where, !isFalse);
}

ast::AstNode* ParserDriver::MakeInteger(const ast::location& where, std::string_view text, bool typed, int base,
                                        bool isSigned) {
  // Read in place: integers are the most frequent literal, and copying their
  // text twice per literal showed in parse times.
  if (!typed && base == 10) {
    // Most are plain decimals, perhaps with a sign: too short to overflow
    // (a signed one stays below 2^63), so their value is read in one pass.
    const std::size_t first = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const std::size_t digitCount = text.size() - first;
    if (digitCount >= 1 && digitCount <= (first ? 18u : 19u)) {
      std::uint64_t magnitude = 0;
      std::size_t i = first;
      for (; i < text.size(); ++i) {
        const unsigned d = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (d > 9) break;
        magnitude = magnitude * 10 + d;
      }
      if (i == text.size()) {
        const std::uint64_t value = first && text[0] == '-' ? (~magnitude + 1) : magnitude;
        return nodes_.Make<ast::Integer>(where, value, isSigned, 0);
      }
    }
  }
  return MakeAnyInteger(where, text, typed, base, isSigned);
}

ast::AstNode* ParserDriver::MakeAnyInteger(const ast::location& where, std::string_view text, bool typed, int base,
                                           bool isSigned) {
  std::string_view digits;
  int typeCode = 0;
  const std::size_t lastHash = text.rfind('#');
  if (typed) typeCode = TIECDataDef::TypeCode(UpperAscii(AnsiString(text.substr(0, text.find('#')))));
  if (lastHash != AnsiString::npos) digits = text.substr(lastHash + 1);
  else digits = text;

  // Underscores are passed over wherever they stand, as if they were erased first.
  std::size_t i = 0;
  auto skipUnderscores = [&] {
    while (i < digits.size() && digits[i] == '_') ++i;
  };
  skipUnderscores();
  while (i < digits.size() && (digits[i] == ' ' || (digits[i] >= '\t' && digits[i] <= '\r'))) {
    ++i;
    skipUnderscores();
  }
  bool negative = false, hasSign = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    hasSign = true;
    negative = digits[i] == '-';
    ++i;
    skipUnderscores();
  }
  std::uint64_t magnitude = 0;
  bool anyDigit = false, overflow = false;
  for (; i < digits.size() && DigitValue(digits[i]) < base; ++i, skipUnderscores()) {
    anyDigit = true;
    const auto d = static_cast<std::uint64_t>(DigitValue(digits[i]));
    // The carry flags, not a division per digit; an overflowing digit leaves
    // the magnitude as it was.
    std::uint64_t next;
    if (__builtin_mul_overflow(magnitude, static_cast<std::uint64_t>(base), &next) ||
        __builtin_add_overflow(next, d, &next))
      overflow = true;
    else
      magnitude = next;
  }
  if (!anyDigit) return nodes_.Make<ast::Error>(where, kMsgInvalidInteger, false, std::vector<AnsiString>{AnsiString(text)});
  // A literal written with a sign reads as a signed 64-bit number, so its
  // magnitude must fit that range; a wrapped value would change its sign.
  constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
  if (!overflow && hasSign) overflow = negative ? magnitude > kMostNegative : magnitude > kMostNegative - 1;
  if (overflow) return nodes_.Make<ast::Error>(where, kMsgIntegerOutOfBounds, false, std::vector<AnsiString>{AnsiString(text)});
  const std::uint64_t value = negative ? (~magnitude + 1) : magnitude;
  return nodes_.Make<ast::Integer>(where, value, isSigned, static_cast<std::int32_t>(typeCode));
}

// A real of at most 15 digits and a small exponent, read directly
// (ShortDecimalValue); false leaves other texts to the full reader.
static bool ReadShortReal(std::string_view text, double& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const bool negative = i < n && text[i] == '-';
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  std::uint64_t digits = 0;
  int digitCount = 0, fractionDigits = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digitCount > 15) return false;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      fractionDigits += point;
    } else if (c == '.' && !point) {
      if (!PointIsDecimalMark()) return false;
      point = true;
    } else if (c != '_') {
      break;
    }
  }
  if (digitCount == 0) return false;
  int exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    const bool negativeExponent = i < n && text[i] == '-';
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    int exponentDigits = 0;
    for (; i < n; ++i) {
      if (text[i] == '_') continue;
      if (text[i] < '0' || text[i] > '9' || ++exponentDigits > 3) return false;
      exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponentDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;
  double magnitude;
  if (!ShortDecimalValue(digits, exponent - fractionDigits, magnitude)) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

ast::AstNode* ParserDriver::MakeReal(const ast::location& where, std::string_view text) {
  const bool typedReal = text.size() > 5 && UpperAscii(AnsiString(text.substr(0, 5))) == "REAL#";
  const bool typedLongReal = text.size() > 6 && UpperAscii(AnsiString(text.substr(0, 6))) == "LREAL#";
  const std::int32_t code = typedReal ? 10 : typedLongReal ? 11 : 0;
  double shortValue;
  if (ReadShortReal(ViewAfterLastHash(text), shortValue)) return nodes_.Make<ast::Real>(where, shortValue, code);
  int error = 0;
  double value = TryTextToDouble(WithoutUnderscores(AnsiString(ViewAfterLastHash(text))), error);
  if (error != 0) value = 0.0;
  // The reading answers a text beyond every double with an infinity, and a
  // REAL literal beyond a float would be one once stored: no type has it.
  if (!std::isfinite(value) || (typedReal && !FitsSingle(value)))
    return nodes_.Make<ast::Error>(where, kMsgLiteralOutsideType, false,
                                   std::vector<AnsiString>{AnsiString(text), typedReal ? "REAL" : "LREAL"});
  return nodes_.Make<ast::Real>(where, value, code);
}

ast::AstNode* ParserDriver::MakeDateTime(const ast::location& where, std::string_view text) {
  std::int64_t value = 0;
  int messageId;
  try {
    messageId = TIECDataDef::TemporalLiteralToMicroseconds(AnsiString(text), value);
  } catch (const std::runtime_error&) {
    // The pattern engine gives up on pathological texts; they are no time.
    messageId = 35211;
  }
  // A date or a time of day its fields leave (D#2001-02-30, D#1969-12-31) is
  // no value of its type, and the message names it.
  // A calendar date before the device's first is refused for that.
  if (messageId == kMsgDateBeforeFirst)
    return nodes_.Make<ast::Error>(where, messageId, false, std::vector<AnsiString>{AnsiString(text)});
  if (messageId == kMsgInvalidTime || messageId == kMsgInvalidDate)
    return nodes_.Make<ast::Error>(where, kMsgLiteralOutsideType, false,
                                   std::vector<AnsiString>{AnsiString(text), TIECDataDef::TypeName(TemporalTypeCode(text))});
  if (messageId != 0) return nodes_.Make<ast::Error>(where, messageId, false, std::vector<AnsiString>{AnsiString(text)});
  return nodes_.Make<ast::DateTime>(where, value, TemporalTypeCode(text));
}

ast::AstNode* ParserDriver::MakeString(const ast::location& where, std::string_view text) {
  AnsiString body;
  // An unclosed string ran to the line end or the end of the text: reading it
  // as a string would compile text the user never meant as one.
  if (!QuotedBody(text, body))
    return nodes_.Make<ast::Error>(where, kMsgInvalidString, false, std::vector<AnsiString>{AnsiString(text)});
  return nodes_.Make<ast::String>(where, body, text[text.find_first_of("'\"")] == '"');
}

ast::AstNode* ParserDriver::MakeChar(const ast::location& where, std::string_view text) {
  // A single character has no type of the product's: C would take it for an
  // integer where a text was meant. Said by the type, with the text's type.
  const bool wide = text.size() > 0 && (text[0] == 'W' || text[0] == 'w');
  return nodes_.Make<ast::Error>(where, kMsgTypeNotSupported, false,
                                 std::vector<AnsiString>{wide ? "WCHAR" : "CHAR", wide ? "WSTRING" : "STRING"});
}

ast::AstNode* ParserDriver::MakeIndexAccess(const ast::location& where, ast::AstNode* base, ast::NodeList* indexes) {
  if (auto* inner = ast::As<ast::IndexAccess>(base)) {
    if (auto* list = ast::As<ast::NodeList>(inner->indexes); list && indexes) {
      for (ast::AstNode* index : indexes->children) list->Append(index);
      list->location.end = indexes->location.end;
      inner->location = where;
      return inner;
    }
  }
  return nodes_.Make<ast::IndexAccess>(where, base, indexes);
}

ast::AstNode* ParserDriver::MakeLabelName(const ast::location& where, std::string_view text) {
  return nodes_.Make<ast::Identifier>(where, text);
}

ast::NodeList* ParserDriver::MakeLabelList(const ast::location& where, ast::AstNode* label) {
  return nodes_.Make<ast::NodeList>(where, label);
}

ast::AstNode* ParserDriver::MakeQualifiedLabel(const ast::location& where, ast::AstNode* library, ast::AstNode* value) {
  return nodes_.Make<ast::FieldAccess>(where, library, value);
}

ast::AstNode* ParserDriver::MakeLibraryEnum(const ast::location& where, ast::AstNode* library,
                                            const ast::location& token, std::string_view text) {
  // The type and the value stand where their one token does, the namespace
  // apart: so a message writes the label back as it was written.
  const std::size_t hash = text.find('#');
  ast::AstNode* const type = nodes_.Make<ast::Identifier>(token, UpperAscii(AnsiString(text.substr(0, hash))));
  ast::AstNode* const value = nodes_.Make<ast::Identifier>(token, UpperAscii(AnsiString(text.substr(hash + 1))));
  return nodes_.Make<ast::FieldAccess>(where, nodes_.Make<ast::FieldAccess>(token, library, type), value);
}

ast::AstNode* ParserDriver::MakeQualifiedEnum(const ast::location& where, std::string_view text) {
  const std::size_t hash = text.find('#');
  ast::AstNode* const type = nodes_.Make<ast::Identifier>(where, UpperAscii(AnsiString(text.substr(0, hash))));
  ast::AstNode* const value = nodes_.Make<ast::Identifier>(where, UpperAscii(AnsiString(text.substr(hash + 1))));
  auto* const item = nodes_.Make<ast::FieldAccess>(where, type, value);
  item->typeItem = true;
  return item;
}

// ---- lexeme helpers ----

AnsiString UpperAscii(AnsiString text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

AnsiString TextAfterLastHash(const AnsiString& lexeme) {
  const std::size_t last = lexeme.rfind('#');
  return last == AnsiString::npos ? lexeme : lexeme.substr(last + 1);
}

std::pair<AnsiString, AnsiString> SplitTypedLiteral(const AnsiString& lexeme) {
  const std::size_t first = lexeme.find('#');
  if (first == AnsiString::npos) return {lexeme, lexeme};
  return {lexeme.substr(0, first), lexeme.substr(lexeme.rfind('#') + 1)};
}

}  // namespace stparser
