// The rows a tree copies to the clipboard, as text that any program could
// have put there: a header line, then each row's column count and cell texts
// as length-prefixed strings. Reading checks the form only; whether the data
// came from this process is the caller's question.
#pragma once

#include "sys/WinTypes.h"

#include <string>
#include <vector>

struct TTreeClipboard {
  long Pid = 0;          // the process that copied
  unsigned Serial = 0;   // the tree it copied from, within that process
  bool Cut = false;
  std::vector<std::vector<AnsiString>> Rows;
};

// Limits a reader holds to, whatever the header claims.
inline constexpr unsigned kTreeClipboardMaxRows = 1000000;
inline constexpr int kTreeClipboardMaxColumns = 1000;

std::string WriteTreeClipboard(const TTreeClipboard& clip);
// False, with `clip` unspecified, for anything not wholly in the form.
bool ReadTreeClipboard(const std::string& data, TTreeClipboard& clip);
