#include "compiler/iec/CLiterals.h"

#include "compiler/iec/IECDataDef.h"
#include "core/NumberTexts.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// "Invalid initial value", as the declarations' check says it.
constexpr int kNoRealLiteral = 35051;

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

AnsiString CLiteralOf(int typeCode, const AnsiString& literal, bool useDefault, int& error) {
  AnsiString value = TIECDataDef::LiteralToCInit(typeCode, literal, useDefault, error);
  if (error != 0 || useDefault) return value;
  if (typeCode == 10 || typeCode == 11) {
    // One literal, never the first number of a longer text (a list's
    // first element for every element).
    if (!TIECDataDef::RegexFullMatch(Trim(literal), TIECDataDef::LiteralRegex(typeCode))) {
      error = kNoRealLiteral;
      return AnsiString();
    }
    // Read as the body's literals are read, and written as they are.
    int unread = 0;
    const double v = value.empty() ? 0 : TryTextToDouble(value, unread);
    if (value.empty() || unread != 0) return value;
    return CRealText(v, typeCode == 10);
  }
  const bool wide = typeCode == 5 || typeCode == 9 || typeCode == 20;
  if (!wide) return value;
  if (value == "-9223372036854775808") return "(-9223372036854775807LL-1)";
  const bool negative = !value.empty() && value[0] == '-';
  if (!IsDecimal(value, negative ? 1 : 0)) return value;
  return value + (typeCode == 5 ? "LL" : "ULL");
}
