#include "core/NumberTexts.h"

#include "sys/SysUtils.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
    // TryStrToFloat reads it, so what was written reads back. A really larger
    // number still fails.
    long double wide = 0;
    const auto r = std::from_chars(c.data(), c.data() + c.size(), wide, std::chars_format::general);
    if (r.ec != std::errc() || std::fabs(wide) >= 1.797693134862325e308L) return false;
    v = wide < 0 ? -DBL_MAX : DBL_MAX;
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
  if (!ConvertNumber(t, separator, v) || std::fabs(v) > FLT_MAX) return 0;
  error = 0;
  return static_cast<double>(static_cast<float>(v));
}

}  // namespace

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
