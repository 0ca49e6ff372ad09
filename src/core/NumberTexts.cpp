#include "core/NumberTexts.h"

#include "sys/SysUtils.h"

#include <cfloat>
#include <charconv>
#include <algorithm>
#include <cmath>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit of a C number text
// ("-12.5e3" gives 4); enough to tell an overflow from an underflow.
long long DecimalMagnitude(const AnsiString& c) {
  std::size_t i = (c[0] == '-') ? 1 : 0;
  long long intDigits = 0, digitIndex = 0, firstSignificant = -1;
  bool seenPoint = false;
  for (; i < c.size() && c[i] != 'e'; ++i) {
    if (c[i] == '.') {
      seenPoint = true;
      continue;
    }
    if (!seenPoint) ++intDigits;
    if (firstSignificant < 0 && c[i] != '0') firstSignificant = digitIndex;
    ++digitIndex;
  }
  if (firstSignificant < 0) return 0;
  long long exponent = 0;
  if (i < c.size()) {
    bool negative = false;
    std::size_t j = i + 1;
    if (j < c.size() && (c[j] == '+' || c[j] == '-')) negative = c[j++] == '-';
    for (; j < c.size(); ++j) exponent = std::min(exponent * 10 + (c[j] - '0'), 1000000LL);
    if (negative) exponent = -exponent;
  }
  return intDigits - 1 - firstSignificant + exponent;
}

// The run-time library's number syntax: blanks around, an optional sign, digits
// with at most one decimal separator among them, an optional exponent. Nothing
// else (no thousands marks, tabs, infinity words or hexadecimal) is a number.
// The digits are handed on in the C form, independent of the C locale.
bool ConvertNumber(const AnsiString& text, char separator, double& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::size_t end = n;
  while (end > i && text[end - 1] == ' ') --end;

  AnsiString c;
  c.reserve(end - i + 1);
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') c += '-';
    ++i;
  }
  bool digits = false, mark = false;
  for (; i < end; ++i) {
    const char ch = text[i];
    if (IsDigit(ch)) {
      digits = true;
      c += ch;
    } else if (ch == separator && !mark) {
      mark = true;
      c += '.';
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) c += text[i++];
    bool expDigits = false;
    for (; i < end && IsDigit(text[i]); ++i) {
      expDigits = true;
      c += text[i];
    }
    if (!expDigits) return false;
  }
  if (i != end) return false;

  double v = 0;
  const auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), v, std::chars_format::general);
  if (ptr != c.data() + c.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // The 15-digit form the program writes rounds the largest double up
    // ("1.79769313486232E308"); what rounds to that text is that double, as
    // TryStrToFloat reads it, so what was written reads back.
    long double wide = 0;
    const auto r = std::from_chars(c.data(), c.data() + c.size(), wide, std::chars_format::general);
    if (DecimalMagnitude(c) > 0 && r.ec == std::errc() && std::fabs(wide) < 1.797693134862325e308L) {
      v = wide < 0 ? -DBL_MAX : DBL_MAX;
    } else {
      // A number beyond the double range is infinite, one below it zero, each
      // with its sign; reading either as 0 would turn a huge value into nothing.
      v = DecimalMagnitude(c) > 0 ? HUGE_VAL : 0.0;
      if (c[0] == '-') v = -v;
    }
  } else if (ec != std::errc()) {
    return false;
  }
  value = v;
  return true;
}

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

// Whichever of point and comma is not the decimal separator is taken as a
// decimal mark written under the other regional setting: its first occurrence
// becomes the separator.
void AcceptForeignMark(AnsiString& text, char separator) {
  char foreign;
  if (separator == ',') foreign = '.';
  else if (separator == '.') foreign = ',';
  else return;
  const std::size_t at = text.find(foreign);
  if (at != AnsiString::npos) text[at] = separator;
}

double ReadSingle(const AnsiString& text, int& error) {
  error = -1;
  if (text.empty()) return 0;
  std::size_t first = 0, last = text.size();
  while (first < last && IsTrimmed(text[first])) ++first;
  while (last > first && IsTrimmed(text[last - 1])) --last;
  AnsiString t = text.substr(first, last - first);
  const char separator = DecimalSeparator;
  AcceptForeignMark(t, separator);
  double v = 0;
  // A value beyond the single range is no readable real for the callers, which
  // store it in 4 bytes; it fails like any other unreadable text.
  if (!ConvertNumber(t, separator, v) || !FitsSingle(v)) return 0;
  error = 0;
  return static_cast<double>(static_cast<float>(v));
}

}  // namespace

// Halfway between the greatest float and the next power of two, which the
// greatest float's odd last digit sends up, to an infinity.
bool FitsSingle(double value) { return std::fabs(value) < 0x1.ffffffp+127; }

double TextToReal(const AnsiString& text) {
  int error;
  return ReadSingle(text, error);
}

double TryTextToReal(const AnsiString& text, int& error) { return ReadSingle(text, error); }

double TryTextToDouble(const AnsiString& text, int& error) {
  error = -1;
  if (text.empty()) return 0;
  AnsiString t = text;
  const char separator = DecimalSeparator;
  AcceptForeignMark(t, separator);
  double v = 0;
  if (!ConvertNumber(t, separator, v)) return 0;
  error = 0;
  return v;
}

bool PointIsDecimalMark() { return DecimalSeparator == '.' || DecimalSeparator == ','; }

bool ShortDecimalValue(std::uint64_t digits, int scale, double& value) {
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::uint64_t kDigitsBound = 1000000000000000u;  // 10^15, below 2^53
  if (digits >= kDigitsBound || scale > 22 || scale < -22) return false;
  value = scale >= 0 ? static_cast<double>(digits) * kTens[scale] : static_cast<double>(digits) / kTens[-scale];
  return true;
}
