// The text rules of the simple table frame, apart from its widgets so that
// the clipboard reader can be fuzzed without a display: the row text a copy
// puts on the clipboard, the pieces a paste takes from it, row numbers and
// the counting of free values.
#pragma once

#include <vector>

#include "sys/WinTypes.h"

class TStrings;

// Columns 1 to the last as one row of tab-separated fields (the table form
// of core/CsvCodec.h, as spreadsheets paste it); "" for no such column.
AnsiString RowClipboardText(const std::vector<AnsiString>& Cells);
// The fields of the first row of a clipboard text in that form; none for a
// text without a row.
std::vector<AnsiString> RowClipboardPieces(const AnsiString& Text);
// "%03d": at least three digits, never cut.
AnsiString RowNumberText(int Row);
// The text after Value in counting order: its trailing digit run counted up
// as a number, keeping the run's width (leading zeros) while it fits; a text
// without trailing digits gets "0" appended.
AnsiString NextCountedText(const AnsiString& Value);
// Equal count and equal bytes at every index; a missing list is no change.
bool SameStringLists(const TStrings* First, const TStrings* Second);
