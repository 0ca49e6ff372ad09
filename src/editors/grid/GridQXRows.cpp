#include "editors/grid/GridQXRows.h"

#include <cstdio>

#include "sys/StringList.h"

AnsiString RowClipboardText(const std::vector<AnsiString>& Cells) {
  AnsiString text;
  for (std::size_t c = 1; c < Cells.size(); ++c) {
    text += Cells[c].empty() ? AnsiString("--") : Cells[c];
    text += "||";
  }
  return text;
}

std::vector<AnsiString> RowClipboardPieces(const AnsiString& Text) {
  std::vector<AnsiString> pieces;
  std::size_t start = 0;
  while (start <= Text.size()) {
    std::size_t bar = Text.find('|', start);
    if (bar == AnsiString::npos) bar = Text.size();
    if (bar > start) {
      AnsiString piece = Text.substr(start, bar - start);
      if (piece == "--") piece.clear();
      pieces.push_back(std::move(piece));
    }
    start = bar + 1;
  }
  return pieces;
}

AnsiString RowNumberText(int Row) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", Row);
  return buf;
}

AnsiString NextCountedText(const AnsiString& Value) {
  std::size_t digits = Value.size();
  while (digits > 0 && Value[digits - 1] >= '0' && Value[digits - 1] <= '9') --digits;
  if (digits == Value.size()) return Value + "0";
  AnsiString next = Value;
  // Decimal addition on the run itself, so no length of run can overflow.
  std::size_t i = next.size();
  while (i > digits) {
    --i;
    if (next[i] != '9') {
      ++next[i];
      return next;
    }
    next[i] = '0';
  }
  next.insert(digits, 1, '1');
  return next;
}

bool SameStringLists(const TStrings* First, const TStrings* Second) {
  if (!First || !Second) return true;
  if (First->Count() != Second->Count()) return false;
  for (int i = 0; i < First->Count(); ++i)
    if (First->Strings(i) != Second->Strings(i)) return false;
  return true;
}
