#include "lua/PanelDescription.h"

#include "core/TextHelpers.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

namespace {

std::vector<AnsiString> Split(const AnsiString& text, const char* separator) {
  TStringList list;
  SplitString(&list, text, separator);
  std::vector<AnsiString> out;
  out.reserve(static_cast<std::size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

}  // namespace

int PanelNumber(const AnsiString& text) { return StrToIntDef(text, -1); }

std::vector<TPanelEntry> SplitPanelDescription(const AnsiString& description) {
  std::vector<TPanelEntry> entries;
  for (const AnsiString& line : Split(Trim(description), "\n")) {
    const std::vector<AnsiString> pieces = Split(Trim(line), ">");
    if (pieces.size() != 2) continue;
    TPanelEntry entry;
    entry.Kind = Trim(AnsiUpperCase(pieces[0]));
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
    const AnsiString key = Trim(AnsiUpperCase(pieces[0]));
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
    if (pieces.size() < 2 || Trim(AnsiUpperCase(pieces[0])) != "ITEMS") continue;
    for (const AnsiString& choice : Split(pieces[1], "&")) items.push_back(Trim(choice));
    break;
  }
  return items;
}
