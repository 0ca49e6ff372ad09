// What the variable grids know without a widget: the column, option and class
// tables of each grid kind, the text of a cell, the record a row stands for,
// the CSV form of a variable list and the documentation tables made from the
// grid's row lines. The grids in editors/grid are thin over these.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

struct TVarRecord;
class TVarsMan;
class TDataType;

namespace vargrid {

enum class Kind { Global, Local, IOMapping };

// Column ids are the message ids of the captions.
constexpr int kColNum = 38211;
constexpr int kColName = 38212;
constexpr int kColClass = 38213;
constexpr int kColAddress = 38214;
constexpr int kColInitValue = 38215;
constexpr int kColOptions = 38216;
constexpr int kColDescription = 38217;
constexpr int kColType = 38218;
constexpr int kColDimension = 38219;
constexpr int kColModule = 38220;
constexpr int kColSlot = 38221;
constexpr int kColChannel = 38222;

// ---- tables of a kind; positions outside a table answer 0
int ColumnCount(Kind kind);
int ColumnId(Kind kind, int position);
int DefaultColumnWidth(Kind kind, int position);
// Position of the first column with that id; 0 (the Num column) when none.
int ColumnIndex(Kind kind, int columnId);
int OptionCount(Kind kind);
int OptionCaptionId(Kind kind, int index);
int ClassCount(Kind kind);
int ClassCaptionId(Kind kind, int index);

// ---- cells
// Text of a global or local cell for the record (empty for no record or a
// position without a field).
AnsiString CellText(Kind kind, const TVarRecord* rec, int position);
// The records in the order a global grid shows them: those the names list
// names (first exact match, each record once), then every record not named,
// so that every row stands for one record and no record goes unshown.
std::vector<TVarRecord*> RowOrder(const TVarsMan& vars);

// Option tokens of either language, each trimmed, in any letter case; the
// dummy token included, pieces that are no token passed over.
std::uint16_t ParseOptionTokens(const AnsiString& text);
// The scope bit of a class or scope name of either language, 0 for none.
std::uint8_t ParseClassText(const AnsiString& text);
// The type code and user type name of a Type cell: an elementary name in its
// exact form, for a local grid a generic ANY name, else a user type.
std::int32_t ParseTypeText(Kind kind, const AnsiString& text, AnsiString& userTypeName);

// A new record for the row's cell texts (indexed by column position).
// `previous` is the record the row was loaded from, or null: what a row cannot
// show (further scope bits, attribute bits without a token, I/O placement) is
// taken from it. `result` is -1 for an empty name, else 0.
TVarRecord* RecordFromRow(Kind kind, const std::vector<AnsiString>& cells, const TVarRecord* previous,
                          int& result);

// ---- CSV form of a variable list (the one form of core/CsvCodec.h)
// A record's eight texts in the order the file writes them: name; class
// (every scope bit's name, joined by "+"); type; address; dimension;
// initial value; options; description.
std::vector<AnsiString> CsvFields(const TVarRecord* rec);
// Those texts as one line (without its line end) in the current language.
AnsiString CsvLine(const TVarRecord* rec);
// A new record for one line of that form; null for an empty line.
TVarRecord* RecordFromCsvLine(const AnsiString& line);
// Empty, or the refusal of the line's first text over its field's limit.
AnsiString CsvLineRefusal(const AnsiString& line);
// Reads the whole file into new records (owned by the caller): a file with
// the header row the export writes in that form, one without in the form
// earlier versions wrote. 0, 35326 when it cannot be read, kCsvUnclosedQuote
// (naming the line) for a quoted field that never closes, or
// kCsvFieldOverLimit (the refusal, naming the variable, the field and its
// limit, in *refusal) when a text is over its field's limit; `records` is
// then left empty.
constexpr int kCsvFieldOverLimit = 41120;
int ReadCsvFile(const AnsiString& path, std::vector<TVarRecord*>& records, AnsiString* refusal = nullptr);
// Every variable but the dummies, after the header row; 0, 35132 named, or
// kCsvFieldOverLimit (the refusal in *refusal) for a text the import would
// refuse, nothing written.
int WriteCsvFile(const AnsiString& path, const TVarsMan& vars, AnsiString* refusal = nullptr);

// ---- documentation tables (LF line ends, Windows-1252 bytes), made of the
// grids' row lines: records of the one table form of core/CsvCodec.h
// Initial value shown for a row whose cell is empty, by variable name.
using InitTextLookup = std::function<AnsiString(const AnsiString& name)>;
// The structure data type of a type name, or null.
using DataTypeLookup = std::function<const TDataType*(const AnsiString& name)>;

// A heading of a documentation table in the window's language (a "pt||en"
// literal), padded to its column by the characters it shows: the table is
// read by its columns, so each language's heading fits the column its rows
// fill.
AnsiString DocHeading(const char* bilingual, int width);

// One pass over the global rows; the widths in are those written with, out
// the longest name and type.
AnsiString GlobalDocTable(const std::vector<AnsiString>& rowLines, int& nameWidth, int& typeWidth,
                          const InitTextLookup& initText);
// Both passes: the name and type columns as wide as their longest text.
AnsiString GlobalDocText(const std::vector<AnsiString>& rowLines, const InitTextLookup& initText);
AnsiString LocalDocText(const std::vector<AnsiString>& rowLines, const InitTextLookup& initText);
AnsiString IOMappingDocText(const std::vector<AnsiString>& rowLines);

// The table of the variables that have a direct address, arrays and
// structures expanded to one line per element and member. `error` is the
// address parse's message for the first row whose address does not parse.
AnsiString ExportedDocTable(const std::vector<AnsiString>& rowLines, int& nameWidth, int& typeWidth,
                            const InitTextLookup& initText, const DataTypeLookup& dataTypes, int& error);
AnsiString ExportedDocText(const std::vector<AnsiString>& rowLines, const InitTextLookup& initText,
                           const DataTypeLookup& dataTypes, int& error);

// The lines of one declaration and of what it expands into. `counter` is the
// number part of the next direct address; `expanding` holds the structure
// types whose members are being listed, so a structure that contains itself
// shows its member line once and stops there.
AnsiString FormatVarRows(int indent, std::int32_t& counter, int sizeClass, const AnsiString& name,
                         const AnsiString& address, const AnsiString& typeName, const AnsiString& dimension,
                         const AnsiString& initValue, const AnsiString& description, int& nameWidth,
                         int& typeWidth, const DataTypeLookup& dataTypes,
                         std::set<const TDataType*>* expanding = nullptr);
AnsiString FormatMemberRows(const TDataType* type, int& nameWidth, int& typeWidth, std::int32_t& counter,
                            int indent, const DataTypeLookup& dataTypes, std::set<const TDataType*>& expanding);

}  // namespace vargrid
