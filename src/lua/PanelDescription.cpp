#include "lua/PanelDescription.h"

#include "core/TextHelpers.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <cctype>
#include <climits>

namespace {

AnsiString Upper(AnsiString text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<AnsiString> Split(const AnsiString& text, const char* separator) {
  TStringList list;
  SplitString(&list, text, separator);
  std::vector<AnsiString> out;
  out.reserve(static_cast<std::size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int PanelNumber(const AnsiString& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return -1;
  long long v = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return -1;
    v = v * (hex ? 16 : 10) + d;
    if (v > (hex ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return -1;
  }
  if (hex) {
    // All 32 bits may be used: the pattern is the value.
    const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return negative ? static_cast<int>(0u - static_cast<std::uint32_t>(bits)) : bits;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return -1;
  return static_cast<int>(v);
}

std::vector<TPanelEntry> SplitPanelDescription(const AnsiString& description) {
  std::vector<TPanelEntry> entries;
  for (const AnsiString& line : Split(Trim(description), "\n")) {
    const std::vector<AnsiString> pieces = Split(Trim(line), ">");
    if (pieces.size() != 2) continue;
    TPanelEntry entry;
    entry.Kind = Trim(Upper(pieces[0]));
    entry.Attributes = Split(Trim(pieces[1]), ",");
    entries.push_back(std::move(entry));
  }
  return entries;
}

void ParseControlAttributes(const std::vector<AnsiString>& attributes, TControlAttributes& out) {
  out = TControlAttributes();
  for (const AnsiString& item : attributes) {
    const std::vector<AnsiString> pieces = Split(Trim(item), "=");
    if (pieces.size() != 2) continue;
    const AnsiString key = Trim(Upper(pieces[0]));
    const AnsiString& value = pieces[1];
    if (key == "NAME") out.Name = Trim(value);
    else if (key == "TEXT") out.Text = value;
    else if (key == "LEFT") out.Left = PanelNumber(value);
    else if (key == "TOP") out.Top = PanelNumber(value);
    else if (key == "WIDTH") out.Width = PanelNumber(value);
    else if (key == "HEIGHT") out.Height = PanelNumber(value);
    else if (key == "FONT_SIZE") out.FontSize = PanelNumber(value);
  }
}

std::vector<AnsiString> ParseComboItems(const std::vector<AnsiString>& attributes) {
  std::vector<AnsiString> items;
  for (const AnsiString& item : attributes) {
    const std::vector<AnsiString> pieces = Split(item, "=");
    if (pieces.size() < 2 || Trim(Upper(pieces[0])) != "ITEMS") continue;
    for (const AnsiString& choice : Split(pieces[1], "&")) items.push_back(Trim(choice));
    break;
  }
  return items;
}
