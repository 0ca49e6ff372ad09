// The rows a tree copies to the clipboard, as text that any program could
// have put there: a header line, then the copying tree's column captions and
// each row, every one as its cell count and its texts as length-prefixed
// strings. Reading checks the form only; whether the data came from this
// process is the caller's question.
#pragma once

#include "sys/WinTypes.h"

#include <string>
#include <vector>

struct TTreeClipboard {
  long Pid = 0;          // the process that copied
  unsigned Serial = 0;   // the tree it copied from, within that process
  bool Cut = false;
  // The captions of the columns the cells stand in: a tree of other columns
  // takes each cell into its column of that caption.
  std::vector<AnsiString> Columns;
  std::vector<std::vector<AnsiString>> Rows;
};

// Limits a reader holds to, whatever the header claims.
inline constexpr unsigned kTreeClipboardMaxRows = 1000000;
inline constexpr int kTreeClipboardMaxColumns = 1000;

std::string WriteTreeClipboard(const TTreeClipboard& clip);
// False, with `clip` unspecified, for anything not wholly in the form.
bool ReadTreeClipboard(const std::string& data, TTreeClipboard& clip);
// The header alone (process, tree, cut), with no row read: enough to tell
// whose rows the clipboard holds.
bool ReadTreeClipboardHeader(const std::string& data, TTreeClipboard& clip);

// A copied row's cells put into the columns of a tree captioned `columns`:
// by place where the captions are the copying tree's own, else each into the
// column of its caption (the n-th column of a caption taking the n-th cell
// of it), a column no cell is captioned for left empty.
std::vector<AnsiString> CellsForColumns(const std::vector<AnsiString>& copiedColumns,
                                        const std::vector<AnsiString>& row, const std::vector<AnsiString>& columns);
