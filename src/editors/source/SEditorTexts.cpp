/*
 * Turns editor state into status-bar and view-state text, and reads view-state text back into
 * numbers. A set of change flags becomes a set of panel bits, and each bit position is a panel
 * number StatusPanelText accepts. FormatViewState and ParseViewState use the same comma-separated
 * order. The functions share no state.
 */
#include "editors/source/SEditorTexts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "vcl/SynEdit.h"

unsigned StatusPanelsFor(unsigned changes) {
  if (changes & scAll) return 0x1F;
  unsigned panels = 0;
  if (changes & scCaretY) panels |= 0x1;
  if (changes & scCaretX) panels |= 0x2;
  if (changes & scInsertMode) panels |= 0x4;
  if (changes & scModified) panels |= 0x8;
  if (changes & scReadOnly) panels |= 0x10;
  return panels;
}

AnsiString StatusPanelText(int panel, const TEditorStatus& status) {
  char buffer[32];
  switch (panel) {
    case 0:
      std::snprintf(buffer, sizeof buffer, "L: %03d", status.Line);
      return buffer;
    case 1:
      std::snprintf(buffer, sizeof buffer, "C: %03d", status.Column);
      return buffer;
    case 2:
      return status.InsertMode ? "Insert" : "Overwrite";
    case 3:
      return status.Modified ? "Modified" : "";
    case 4:
      return status.ReadOnly ? "Read Only" : "Read/Write";
    default:
      return AnsiString();
  }
}

AnsiString FormatViewState(int line, int column, int topLine, int leftColumn) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d", line, column, topLine, leftColumn);
  return buffer;
}

namespace {

bool ToInt(const AnsiString& s, int& value) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return false;
  const char* begin = s.c_str() + i;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  // Where long has 64 bits, 3000000000 raises no ERANGE, so the int range is checked too.
  if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int ParseViewState(const AnsiString& text, int values[4]) {
  std::vector<AnsiString> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == AnsiString::npos ? AnsiString::npos : comma - start));
    if (comma == AnsiString::npos) break;
    start = comma + 1;
  }
  // "12" gives 0, while "12,x" gives 1. Slots past the returned count keep what the caller put
  // there.
  if (text.empty() || items.size() < 2) return 0;
  int n = 0;
  while (n < 4 && n < static_cast<int>(items.size()) && ToInt(items[n], values[n])) ++n;
  return n;
}
