// The one form of every table of texts the program writes out and reads
// back: the variable lists' and data types' CSV files, the grids' row lines,
// the watch list's stored views and the table frame's clipboard. A field is
// quoted where it holds the separator, a quote or a line break (and where it
// begins or ends with a blank, which many readers drop), its quotes doubled,
// as spreadsheets write and read it; nothing else is escaped, so every text
// comes back byte for byte. Stateless; any thread.
#pragma once

#include "core/MessageTexts.h"
#include "sys/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

// Every table the program writes and reads back in this form. A table added
// here is in every check that walks the list.
enum class TCsvRoad {
  VariableList,   // a variable grid's CSV export and import (global and local lists)
  EnumItems,      // an enumeration's items, CSV export and import
  StructMembers,  // a structure's members, CSV export and import
  GridRows,       // a grid's row lines: its undo, its snapshots, its documentation
  WatchView,      // a watch view's configuration lines, kept in the project
  TableRows,      // the table frame's row on the clipboard (the compile messages)
};

struct TCsvRoadInfo {
  TCsvRoad Road;
  const char* Name;
  char Separator;
  // The columns' captions (message ids) of a file of its own, written as its
  // first row; empty for a text that lives inside something else.
  std::vector<int> Header;
  bool IsFile() const { return !Header.empty(); }
};
const std::vector<TCsvRoadInfo>& CsvRoads();
const TCsvRoadInfo& CsvRoadOf(TCsvRoad road);

// ---- records

// `field` as the form writes it, appended.
void AppendCsvField(AnsiString& out, std::string_view field, char separator);
// The fields between separators, without a line end.
AnsiString CsvRecordText(const std::vector<AnsiString>& fields, char separator);

struct TCsvRecord {
  std::vector<AnsiString> Fields;
  int Line = 1;  // the line the record begins on, from 1
};
struct TCsvText {
  std::vector<TCsvRecord> Records;
  // The line a quoted field began on that the text ends inside, or 0: what
  // follows it would be read as one field, so the reader names it instead.
  int UnclosedLine = 0;
};
// The records of `text`: each ends at CR LF, LF or CR outside quotes. A
// line holding nothing but blanks is no record.
TCsvText ReadCsvRecords(std::string_view text, char separator);
// The fields of one record that holds no line end outside quotes (a row
// line); a quoted field left open takes the rest.
std::vector<AnsiString> CsvFields(std::string_view record, char separator);
// The field at record[at], for a reader of many records that copies little:
// an unquoted field as a view of `record`, a quoted one decoded into
// `decoded` and viewed there. `at` moves to the separator after it, or to
// the end.
std::string_view NextCsvField(std::string_view record, std::size_t& at, char separator, AnsiString& decoded);

// ---- files

// A file's text as its byte-order mark declares it: UTF-8 or UTF-16 behind
// their marks. Without one, UTF-8 where every byte outside ASCII is part of
// a well-formed UTF-8 character (as a spreadsheet saves it), else
// Windows-1252. The program's own exports carry the mark, so what they write
// reads back whatever its letters. A character Windows-1252 has no byte for
// is kept as its mark; a NUL ends the text.
AnsiString DeclaredFileText(const std::string& bytes);
// The bytes of a file of `text`: UTF-8 behind its mark, each kept
// character as itself.
std::string MarkedUtf8Bytes(const AnsiString& text);

struct TCsvFile {
  // No header row: a file of an earlier version, whose fields each end in
  // ';', one blank after it, "&c" standing for ';' (and lines for records).
  // Its fields are given as that writer meant them but for the blanks,
  // which each road reads as it always did.
  bool Earlier = false;
  std::vector<TCsvRecord> Records;  // the header row not among them
  int UnclosedLine = 0;
  // The line of the first NUL that more than NULs follow, and no records.
  int NulLine = 0;
  // A first row of captions that are not the road's, in its order (another
  // table's file, a column moved or left out): its cells, and no records.
  std::vector<AnsiString> OtherHeader;
};
// The header row (the road's captions in the window's language), then one
// row each, CR LF after every row, in UTF-8 behind its mark.
std::string CsvFileBytes(TCsvRoad road, const std::vector<std::vector<AnsiString>>& records);
// The file's records: after a header row of the road's captions (in either
// language, in any letter case) the form above, else an earlier version's.
// A spreadsheet's file reads too: its separator is the one a first line
// "sep=X" declares, or else the one (';', ',' or a TAB) its header row is
// written with, and blank cells may follow the captions.
TCsvFile ParseCsvFile(TCsvRoad road, const std::string& bytes);
// ParseCsvFile of the file at `path`, noted as seen: 0 with its records,
// `readFailure` when it cannot be read, or the file refused by name with the
// message's parameters set (kCsvUnclosedQuote, kCsvNulCharacter,
// kCsvOtherColumns), nothing taken from it.
MessageId ReadCsvFile(const AnsiString& path, TCsvRoad road, TCsvFile& file, MessageId readFailure);
// Writes CsvFileBytes to `path` whole, in place of what stood there: 0,
// kFailureReported when a newer file there is to stay, or `writeFailure`
// named with the file and the reason.
MessageId WriteCsvFile(const AnsiString& path, TCsvRoad road, const std::vector<std::vector<AnsiString>>& records,
                       MessageId writeFailure);

// A file refused for a quoted field with no end: "Line <n> of <file> opens a
// quoted field that never closes: nothing was imported.", as a message id
// with its parameters set.
constexpr MessageId kCsvUnclosedQuote = 43880;
MessageId CsvUnclosedQuote(const AnsiString& path, int line);
// A file whose first row heads other columns than the road's: "The first row
// of <file> heads the columns <cells>, which are not this table's: nothing
// was imported."
constexpr MessageId kCsvOtherColumns = 43883;
// A file holding a NUL: "Line <n> of <file> holds a NUL character, which no
// text of the table can hold: nothing was imported."
constexpr MessageId kCsvNulCharacter = 43884;
