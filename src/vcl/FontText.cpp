/*
 * Writes a font as one line of text and reads it back. TextToFont scans the six numbers with
 * ScanFontNumber into a local array and changes the font only once the whole line has passed.
 */
#include "vcl/FontText.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "vcl/Graphics.h"

namespace {

// The face name field holds 99 characters; longer names are cut, not refused,
// so a stored value always loads.
constexpr std::size_t kMaxFaceName = 99;

// Skips leading spaces and takes an optional sign; pos may have moved even on failure, but value
// is written only on success.
bool ScanFontNumber(const AnsiString& text, std::size_t& pos, std::int32_t& value) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::int64_t magnitude = 0;
  std::size_t digits = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    magnitude = magnitude * 10 + (text[pos++] - '0');
    // Checked at each digit, so that a long run of digits cannot overflow the 64-bit sum.
    if (magnitude > std::int64_t{1} << 32) return false;  // outside the 32-bit range
    ++digits;
  }
  if (digits == 0) return false;
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

AnsiString FontToText(const TFont& font) {
  char head[96];
  // The colour is written signed: 0xFF000005 becomes -16777211, which the cast in TextToFont turns
  // back.
  std::snprintf(head, sizeof head, "F:%d,%d,%d,%d,%d,%d,", (font.Style & fsBold) ? 1 : 0,
                (font.Style & fsItalic) ? 1 : 0, (font.Style & fsUnderline) ? 1 : 0,
                (font.Style & fsStrikeOut) ? 1 : 0, static_cast<std::int32_t>(font.Color), font.Size);
  return head + font.Name.substr(0, kMaxFaceName);
}

int TextToFont(TFont& font, const AnsiString& text) {
  if (text.compare(0, 2, "F:") != 0) return -1;
  std::size_t pos = 2;
  std::int32_t fields[6];
  for (std::int32_t& field : fields) {
    if (!ScanFontNumber(text, pos, field)) return -1;
    // The comma must follow the digits directly: "1, 0" scans, "1 ,0" does not.
    if (pos >= text.size() || text[pos] != ',') return -1;
    ++pos;
  }
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos >= text.size()) return -1;
  // The name is the rest of the line, so it may contain commas.
  font.Name = text.substr(pos, kMaxFaceName);
  font.Color = static_cast<TColor>(fields[4]);
  font.Size = fields[5];
  TFontStyles style = 0;
  if (fields[0] != 0) style |= fsBold;
  if (fields[1] != 0) style |= fsItalic;
  if (fields[2] != 0) style |= fsUnderline;
  if (fields[3] != 0) style |= fsStrikeOut;
  font.Style = style;
  return 0;
}
