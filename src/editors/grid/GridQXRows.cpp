/*
 * Turns a row's cells into one record of separated fields and back through the CSV codec, and adds
 * stateless helpers that number rows, count a name up and compare lists.
 */
#include "editors/grid/GridQXRows.h"

#include <cstdio>

#include "core/CsvCodec.h"
#include "sys/StringList.h"

AnsiString RowClipboardText(const std::vector<AnsiString>& Cells) {
  if (Cells.size() < 2) return AnsiString();
  return CsvRecordText(std::vector<AnsiString>(Cells.begin() + 1, Cells.end()), CsvRoadOf(TCsvRoad::TableRows).Separator);
}

std::vector<AnsiString> RowClipboardPieces(const AnsiString& Text) {
  // A spreadsheet puts a line end after its row: the first row is the one.
  TCsvText rows = ReadCsvRecords(Text, CsvRoadOf(TCsvRoad::TableRows).Separator);
  if (rows.Records.empty()) return {};
  return std::move(rows.Records.front().Fields);
}

AnsiString RowNumberText(int Row) {
  char buf[16];
  // A 32-bit int takes at most 11 characters, so the buffer holds any row number.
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
  // "a19" shows the carry: 9 turns to 0, then 1 to 2 ends the loop with "a20".
  while (i > digits) {
    --i;
    if (next[i] != '9') {
      ++next[i];
      return next;
    }
    next[i] = '0';
  }
  // Reached only when the whole run was nines: "x99" is "x00" by now and becomes "x100".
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
