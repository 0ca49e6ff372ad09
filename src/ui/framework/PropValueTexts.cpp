/*
 * Converts integers, hexadecimal numbers and reals to text and back; each parser writes its output
 * only on success, so a caller keeps its old number after a refusal.
 */
#include "ui/framework/PropValueTexts.h"

#include <cstdio>

#include "sys/SysUtils.h"

AnsiString IntValueText(std::int32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%i", value);
  return buf;
}

AnsiString HexValueText(std::int32_t value) {
  char buf[16];
  // The cast makes -1 print as FFFFFFFF.
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(value));
  return buf;
}

AnsiString RealValueText(double value) { return FloatToStr(value); }

// Blanks may lead but not trail: " -12" passes, "12 " and a lone "-" are refused.
bool ParseIntValueText(const AnsiString& text, std::int32_t& value) {
  // Decimal only: the library conversion would also take "$10" and "0x10".
  std::size_t pos = text.find_first_not_of(' ');
  if (pos != AnsiString::npos && (text[pos] == '+' || text[pos] == '-')) ++pos;
  if (pos == AnsiString::npos || pos >= text.size()) return false;
  for (std::size_t i = pos; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  int v = 0;
  if (!TryStrToInt(text, v) || v == 2147483647) return false;
  value = v;
  return true;
}

bool ParseHexValueText(const AnsiString& text, std::int32_t& value) {
  unsigned v = 0;
  if (text.empty() || std::sscanf(text.c_str(), "%x", &v) != 1 || v == 0x7FFFFFFFu) return false;
  // The cast turns FFFFFFFF back into -1, matching what HexValueText writes.
  value = static_cast<std::int32_t>(v);
  return true;
}

bool ParseRealValueText(const AnsiString& text, double& value) {
  double v = 0;
  if (text.empty() || !TryStrToFloat(text, v)) return false;
  value = v;
  return true;
}
