// The text with which a script describes its user panel: one entry a line,
// KIND>KEY=VALUE,KEY=VALUE. Reading it needs no widgets; the panel window
// builds its controls from what these functions give.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

struct TPanelEntry {
  AnsiString Kind;                     // upper-case, trimmed
  std::vector<AnsiString> Attributes;  // the items between the commas
};

// The entries of a description in their order; lines that are no entry
// (no ">", nothing after it, a further ">" inside) are passed over.
std::vector<TPanelEntry> SplitPanelDescription(const AnsiString& description);

struct TControlAttributes {
  int Width = -1;
  int Height = -1;
  int Left = -1;
  int Top = -1;
  int FontSize = -1;
  AnsiString Name;
  AnsiString Text;
};

// The seven attributes every kind takes; -1 for an absent or invalid number.
void ParseControlAttributes(const std::vector<AnsiString>& attributes, TControlAttributes& out);
// The choices of the first ITEMS attribute that has a value, each trimmed.
std::vector<AnsiString> ParseComboItems(const std::vector<AnsiString>& attributes);
// A panel number: decimal, or hexadecimal after $, x or 0x; -1 when invalid.
int PanelNumber(const AnsiString& text);
