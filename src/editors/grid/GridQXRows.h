// The text rules of the simple table frame, apart from its widgets so that
// the clipboard reader can be fuzzed without a display: the row text a copy
// puts on the clipboard, the pieces a paste takes from it, row numbers and
// the counting of free values.
#pragma once

#include <vector>

#include "sys/WinTypes.h"

class TStrings;

// Columns 1 to the last, each followed by "||"; an empty cell is "--".
AnsiString RowClipboardText(const std::vector<AnsiString>& Cells);
// The pieces of a row text in order: cut at every "|", empty pieces left
// out, "--" read as the empty text.
std::vector<AnsiString> RowClipboardPieces(const AnsiString& Text);
// "%03d": at least three digits, never cut.
AnsiString RowNumberText(int Row);
// The text after Value in counting order: its trailing digit run counted up
// as a number, keeping the run's width (leading zeros) while it fits; a text
// without trailing digits gets "0" appended.
AnsiString NextCountedText(const AnsiString& Value);
// Equal count and equal bytes at every index; a missing list is no change.
bool SameStringLists(const TStrings* First, const TStrings* Second);
