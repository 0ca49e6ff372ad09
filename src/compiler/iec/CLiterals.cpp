#include "compiler/iec/CLiterals.h"

#include "compiler/iec/IECDataDef.h"
#include "core/NumberTexts.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// "Invalid initial value", as the declarations' check says it.
constexpr int kInvalidInitialValue = 35051;
constexpr int kStringCode = 16;
constexpr int kWStringCode = 21;

bool IsDecimal(const AnsiString& s, std::size_t from) {
  if (s.size() <= from) return false;
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// What %.17g writes for a value whose exact decimal form is short: a whole
// number or one of a few halvings (100.0, 1.5, 0.25), as most literals are;
// the general conversion costs several times as much. Null for any other value.
char* ShortExactDecimal(double v, char* out) {
  constexpr int kMaxHalvings = 4;
  constexpr double kLimit = 1099511627776.0;  // 2^40, so that times 5^4 fits easily
  if (v == 0 && std::signbit(v)) return nullptr;
  for (int halvings = 0; halvings <= kMaxHalvings; ++halvings) {
    // Exact, as a power of two scales: the library's ldexp and trunc were
    // calls at each step.
    const double scaled = v * static_cast<double>(1 << halvings);
    if (!(std::fabs(scaled) < kLimit)) return nullptr;
    auto q = static_cast<std::int64_t>(scaled);  // below 2^40: the cast is exact for a whole number
    if (static_cast<double>(q) != scaled) continue;
    // v is exactly q / 10^halvings.
    for (int i = 0; i < halvings; ++i) q *= 5;
    const bool negative = q < 0;
    std::uint64_t m = negative ? static_cast<std::uint64_t>(-q) : static_cast<std::uint64_t>(q);
    char digits[24];  // least significant first
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m != 0);
    while (count <= halvings) digits[count++] = '0';
    char* p = out;
    if (negative) *p++ = '-';
    for (int i = count - 1; i >= halvings; --i) *p++ = digits[i];
    int last = 0;
    while (last < halvings && digits[last] == '0') ++last;
    if (last < halvings) {
      *p++ = '.';
      for (int i = halvings - 1; i >= last; --i) *p++ = digits[i];
    }
    return p;
  }
  return nullptr;
}

std::size_t Put(char* out, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

}  // namespace

std::size_t WriteCReal(double v, bool single, char* out) {
  if (std::isinf(v)) {
    if (single) return Put(out, v > 0 ? "HUGE_VALF" : "(-HUGE_VALF)");
    return Put(out, v > 0 ? "HUGE_VAL" : "(-HUGE_VAL)");
  }
  if (std::isnan(v)) return Put(out, "NAN");
  char* end;
  if (single && FitsSingle(v)) {
    // The float's own shortest text: the constant C reads back is that float.
    end = std::to_chars(out, out + kCRealRoom, static_cast<float>(v)).ptr;
  } else {
    // printf's %.17g, without its format parsing and locale.
    end = ShortExactDecimal(v, out);
    if (!end) end = std::to_chars(out, out + kCRealRoom, v, std::chars_format::general, 17).ptr;
  }
  // Without a point or an exponent C reads an integer: 1.0 / 3.0 would be 0.
  if (std::find_if(out, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
    *end++ = '.';
    *end++ = '0';
  }
  if (single && FitsSingle(v)) *end++ = 'f';
  return static_cast<std::size_t>(end - out);
}

AnsiString CRealText(double value, bool single) {
  char buf[kCRealRoom];
  return AnsiString(buf, WriteCReal(value, single, buf));
}

namespace {

// The C type a variable of an integer, bit-string, BOOL, duration or date
// type computes in, and the values the type holds.
enum class CArithmetic { None, Int, UnsignedInt, LongLong, UnsignedLongLong };

CArithmetic ArithmeticOf(int typeCode, __int128& lowest, __int128& highest) {
  // The rows stand in the order of their codes; the search is for a table
  // that one day does not.
  const TIECElementaryType* row = nullptr;
  if (typeCode >= 1 && typeCode <= TIECDataDef::ElementaryTypeCount &&
      TIECDataDef::ElementaryTypes[typeCode - 1].Code == typeCode)
    row = &TIECDataDef::ElementaryTypes[typeCode - 1];
  for (const TIECElementaryType& r : TIECDataDef::ElementaryTypes)
    if (!row && r.Code == typeCode) row = &r;
  if (!row) return CArithmetic::None;
  const bool boolean = row->SizeLetter == 'X';
  const bool temporal = (row->ClassMask & 0x21) != 0;
  const bool integer = (row->ClassMask & 0x10) != 0;
  if (!boolean && !temporal && !integer && (row->ClassMask & 0x04) == 0) return CArithmetic::None;
  const int bits = boolean ? 1 : 8 * row->ByteSize;
  const bool isSigned = temporal || (integer && row->SignedTwin == row->Code);
  lowest = isSigned ? -(__int128{1} << (bits - 1)) : 0;
  highest = isSigned ? (__int128{1} << (bits - 1)) - 1 : (__int128{1} << bits) - 1;
  if (bits > 32) return isSigned ? CArithmetic::LongLong : CArithmetic::UnsignedLongLong;
  if (bits == 32 && !isSigned) return CArithmetic::UnsignedInt;
  return CArithmetic::Int;
}

// Integer, bit-string, BOOL, duration and date types.
bool IsIntegerValued(int typeCode) {
  __int128 lowest = 0, highest = 0;
  return ArithmeticOf(typeCode, lowest, highest) != CArithmetic::None;
}

}  // namespace

std::size_t WriteCInteger(__int128 value, int typeCode, char* out) {
  __int128 lowest = 0, highest = 0;
  CArithmetic c = ArithmeticOf(typeCode, lowest, highest);
  if (typeCode == 1 && (value == 0 || value == 1)) return Put(out, value ? "TRUE" : "FALSE");
  // A value beyond its type's C type, or of no type: the smallest that holds it.
  const bool fitsInt = value >= INT32_MIN && value <= INT32_MAX;
  if (c == CArithmetic::None || (c == CArithmetic::Int && !fitsInt) ||
      (c == CArithmetic::UnsignedInt && (value < 0 || value > UINT32_MAX)) ||
      (c == CArithmetic::LongLong && (value < INT64_MIN || value > INT64_MAX)) ||
      (c == CArithmetic::UnsignedLongLong && value < 0))
    c = fitsInt ? CArithmetic::Int : value >= INT64_MIN && value <= INT64_MAX ? CArithmetic::LongLong
                                                                                : CArithmetic::UnsignedLongLong;
  // Past every C type: the low 64 bits, as an unsigned constant is taken.
  if (value < INT64_MIN || value > static_cast<__int128>(UINT64_MAX)) value = static_cast<std::uint64_t>(value);
  // C has no constant for the least value of a signed type: only the minus
  // of a larger one, of a wider type.
  if (c == CArithmetic::Int && value == INT32_MIN) return Put(out, "(-2147483647-1)");
  if (c == CArithmetic::LongLong && value == INT64_MIN) return Put(out, "(-9223372036854775807LL-1)");
  char* p = out;
  const bool negative = value < 0;
  if (negative) *p++ = '-';
  const auto magnitude = static_cast<std::uint64_t>(negative ? -value : value);
  p = std::to_chars(p, out + kCIntegerRoom, magnitude).ptr;
  switch (c) {
    case CArithmetic::UnsignedInt: *p++ = 'U'; break;
    case CArithmetic::LongLong: *p++ = 'L'; *p++ = 'L'; break;
    case CArithmetic::UnsignedLongLong: *p++ = 'U'; *p++ = 'L'; *p++ = 'L'; break;
    default: break;
  }
  return static_cast<std::size_t>(p - out);
}

AnsiString CIntegerText(__int128 value, int typeCode) {
  char buf[kCIntegerRoom];
  return AnsiString(buf, WriteCInteger(value, typeCode, buf));
}

AnsiString CLiteralOf(int typeCode, const AnsiString& written, bool useDefault, int& error) {
  error = 0;
  const AnsiString literal = useDefault ? written : TIECDataDef::StartValueText(typeCode, written);
  if (typeCode == kWStringCode) {
    // Its units as an array literal, which every use reads as the text.
    std::u16string units;
    if (!useDefault && !TIECDataDef::WStringLiteralUnits(literal, units, error)) return AnsiString();
    return CWStringLiteral(units);
  }
  AnsiString value = TIECDataDef::LiteralToCInit(typeCode, literal, useDefault, error);
  if (error != 0 || useDefault) return value;
  if (typeCode == kStringCode) {
    // The decoded bytes as one C literal, so no quote, backslash, line break
    // or comment end in the project's text can leave the string.
    const AnsiString bytes = TIECDataDef::StringLiteralToC(value, error);
    return error != 0 ? AnsiString() : CStringLiteral(bytes);
  }
  if (typeCode == 10 || typeCode == 11) {
    // One literal, never the first number of a longer text (a list's
    // first element for every element).
    if (!TIECDataDef::RegexFullMatch(Trim(literal), TIECDataDef::LiteralRegex(typeCode))) {
      error = kInvalidInitialValue;
      return AnsiString();
    }
    // Read as the body's literals are read, and written as they are.
    int unread = 0;
    const double v = value.empty() ? 0 : TryTextToDouble(value, unread);
    if (value.empty() || unread != 0) return value;
    return CRealText(v, typeCode == 10);
  }
  if (!IsIntegerValued(typeCode)) return value;
  if (typeCode >= 12 && typeCode <= 15) {
    std::int64_t microseconds = 0;
    error = TIECDataDef::TemporalLiteralValue(typeCode, literal, microseconds);
    return error != 0 ? AnsiString() : CIntegerText(microseconds, typeCode);
  }
  // No value read (an empty text): the caller's to refuse as it refuses one.
  if (value.empty()) return value;
  if (typeCode == 1) return CIntegerText(value == "TRUE" || value == "1" ? 1 : 0, 1);
  const bool negative = value[0] == '-';
  if (!IsDecimal(value, negative ? 1 : 0) || value.size() > 24) {
    error = kInvalidInitialValue;
    return AnsiString();
  }
  __int128 v = 0;
  for (std::size_t i = negative ? 1 : 0; i < value.size(); ++i) v = v * 10 + (value[i] - '0');
  if (negative) v = -v;
  __int128 lowest = 0, highest = 0;
  ArithmeticOf(typeCode, lowest, highest);
  // A value its type does not hold would be cut by the C, silently.
  if (v < lowest || v > highest) {
    error = kInvalidInitialValue;
    return AnsiString();
  }
  return CIntegerText(v, typeCode);
}

AnsiString CWStringLiteral(const std::u16string& units) {
  AnsiString out = "((const uint16_t[]){";
  for (const char16_t unit : units) out += std::to_string(static_cast<unsigned>(unit)) + ", ";
  return out + "0})";
}

AnsiString CStringLiteral(const AnsiString& bytes) {
  AnsiString out = "\"";
  bool afterQuestionMark = false;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c > 0x7E || (c == '?' && afterQuestionMark)) {
      static const char digits[] = "01234567";
      out += '\\';
      out += digits[(c >> 6) & 7];
      out += digits[(c >> 3) & 7];
      out += digits[c & 7];
    } else {
      out += ch;
    }
    afterQuestionMark = c == '?';
  }
  return out + "\"";
}
