/*
 * Turns the texts of set-up edits into field bits, and serial delays between text, milliseconds
 * and counts of character times. An edit's text goes through ParseSetupNumber into
 * StoreSetupNumber, which fits the number to its field and tells whether it would read differently
 * afterwards. The length of a character time comes from the port's flags word, so a stored count
 * means another delay once baud rate or format changes. No state is kept between calls.
 */
#include "panels/monitor/SetupNumbers.h"

#include "panels/monitor/SetupBaseFields.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool IsBlank(char c) { return c == ' '; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Writes `value` only on success; a refused text leaves the caller's number as it was.
bool ParseSetupNumber(const AnsiString& text, std::int32_t& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or a prefix without a digit after it ends here too.
  if (i == n) return false;
  std::uint64_t v = 0;
  for (; i < n; ++i) {
    if (hex) {
      const int d = HexDigit(text[i]);
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
      // Checked after each digit, so `v` can never wrap, however long the text is.
      if (v > 0xFFFFFFFFull) return false;
    } else {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + static_cast<unsigned>(text[i] - '0');
      // Lets 2147483648 through, since with a minus it is the lowest 32-bit number; without one it
      // is refused after the loop.
      if (v > 0x80000000ull) return false;
    }
  }
  if (hex) {
    // Eight hex digits spell the word's bits; the sign negates that word.
    const std::uint32_t bits = static_cast<std::uint32_t>(v);
    // "$FFFFFFFF" gives -1 and "-$1" gives the same word.
    value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  if (!negative && v > 0x7FFFFFFFull) return false;
  value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
  return true;
}

StoredNumber StoreSetupNumber(const AnsiString& text, std::int32_t fallback, const SetupNumberField& field) {
  std::int32_t parsed = 0;
  const bool ok = ParseSetupNumber(text, parsed);
  bool blank = true;
  for (char c : text) blank = blank && IsBlank(c);
  const std::int32_t value = ok ? parsed : fallback;
  std::int64_t stored = value;
  // The limit comes before the cut to the field's width; the default Low 0 and High -1 skip it.
  if (field.Low <= field.High) {
    if (stored < field.Low) stored = field.Low;
    if (stored > field.High) stored = field.High;
  }
  const std::uint32_t mask = field.Width >= 32 ? 0xFFFFFFFFu : (1u << field.Width) - 1u;
  const std::uint32_t bits = static_cast<std::uint32_t>(stored) & mask;
  // What the page shows of the bits again.
  std::int64_t shown = bits;
  if (field.Signed && field.Width < 32 && (bits >> (field.Width - 1)) != 0) shown -= std::int64_t{1} << field.Width;
  // Compared with the number before limit and cut: 300 in an unsigned 8-bit field is stored as 44
  // and counts as altered, while -1 in a signed one is stored as 255, shows as -1 and does not. A
  // blank text takes the fallback without counting as a bad number.
  return {bits, (!ok && !blank) || shown != value};
}

double CharTimeMs(std::uint16_t flags) {
  // The duration of one bit at each baud index; indexes 8-15 name no rate.
  static const double kBitSeconds[16] = {1.0 / 1200,  1.0 / 2400,  1.0 / 4800,  1.0 / 9600,
                                         1.0 / 19200, 1.0 / 38400, 1.0 / 57600, 1.0 / 115200};
  // Start bit, seven or eight data bits, an optional parity bit, one or two stop bits. Flags 0x13
  // give 10 bits at 9600 baud, about 1.04 ms.
  const unsigned bitsPerChar = 1 + 7 + GetSetupBits(flags, SetupBit::SerDataBits) +
                               (GetSetupBits(flags, SetupBit::SerParity) != 0 ? 1 : 0) + 1 +
                               GetSetupBits(flags, SetupBit::SerStopBits);
  return kBitSeconds[GetSetupBits(flags, SetupBit::SerBaudRate)] * bitsPerChar * 1000.0;
}

double CharTimesToMs(std::uint16_t flags, std::uint8_t count) { return CharTimeMs(flags) * count; }

std::uint8_t MsToCharTimes(std::uint16_t flags, double ms) {
  if (!(ms > 0)) return 0;  // negatives and NaN too
  const double t = CharTimeMs(flags);
  // A baud index without a rate has time 0; leaving here avoids dividing by it.
  if (t <= 0) return 255;
  const double q = ms / t;
  if (q > 255) return 255;
  // The cast drops the fraction, so adding a half rounds: 4.8 becomes 5. At most 255.5 arrives
  // here, which still fits the byte.
  return static_cast<std::uint8_t>(q + 0.5);
}

AnsiString FormatDelayMs(double ms, char decimalSeparator) {
  // to_chars ignores the C locale, which the GUI sets from the user's.
  char text[64];
  // One byte is held back for the zero that ends the loop below.
  const auto end = std::to_chars(text, text + sizeof text - 1, ms, std::chars_format::general, 3).ptr;
  *end = 0;
  AnsiString out;
  for (const char* p = text; *p; ++p) {
    if (*p == '.') {
      out += decimalSeparator;
    } else if (*p == 'e' || *p == 'E') {
      // The exponent without "+" and leading zeros.
      out += 'E';
      ++p;
      if (*p == '-') out += *p;
      if (*p == '-' || *p == '+') ++p;
      while (*p == '0' && p[1]) ++p;
      out += p;
      break;
    } else {
      out += *p;
    }
  }
  return out;
}

bool ParseDelayMs(const AnsiString& text, char decimalSeparator, double& ms) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  std::string c;
  std::size_t i = b;
  if (i < e && (text[i] == '+' || text[i] == '-')) {
    // A plus is dropped, because from_chars accepts only a minus in front.
    if (text[i] == '-') c += '-';
    ++i;
  }
  // Counts digits on both sides of the separator, so ",5" passes and a lone separator does not.
  int digits = 0;
  bool separator = false;
  for (; i < e; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      c += text[i];
      ++digits;
    } else if (text[i] == decimalSeparator && !separator) {
      c += '.';
      separator = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < e && (text[i] == '+' || text[i] == '-')) c += text[i++];
    int expDigits = 0;
    for (; i < e && text[i] >= '0' && text[i] <= '9'; ++i, ++expDigits) c += text[i];
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  const auto result = std::from_chars(c.data(), c.data() + c.size(), ms);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves `ms` untouched when out of range, so it is set here: "1E999" becomes
    // infinity, "1E-999" zero.
    ms = c.find("e-") != std::string::npos ? 0.0 : (c[0] == '-' ? -HUGE_VAL : HUGE_VAL);
    return true;
  }
  return result.ec == std::errc() && result.ptr == c.data() + c.size();
}
