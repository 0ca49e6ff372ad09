#include "core/CsvCodec.h"

#include "core/SeenFiles.h"
#include "core/WriteFailures.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kQuote = '"';
constexpr const char kUtf8Mark[] = "\xEF\xBB\xBF";

}  // namespace

const std::vector<TCsvRoadInfo>& CsvRoads() {
  // The captions of the grids' columns, in the order each file writes them.
  static const std::vector<TCsvRoadInfo> roads = {
    {TCsvRoad::VariableList, "variable list", ';', {38212, 38213, 38218, 38214, 38219, 38215, 38216, 38217}},
    {TCsvRoad::EnumItems, "enumeration items", ';', {38045, 38050, 38054}},
    {TCsvRoad::StructMembers, "structure members", ';', {38051, 38052, 38048, 38053, 38216, 38054}},
    {TCsvRoad::GridRows, "grid row lines", '\t', {}},
    {TCsvRoad::WatchView, "watch view", '\t', {}},
    {TCsvRoad::TableRows, "table row clipboard", '\t', {}},
  };
  return roads;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool NeedsQuotes(std::string_view field, char separator) {
  if (field.empty()) return false;
  if (IsBlank(field.front()) || IsBlank(field.back())) return true;
  // Every row of a grid's snapshot passes here: most bytes are letters,
  // above every byte that asks for quotes.
  const auto top = static_cast<unsigned char>(std::max<char>(separator, ';'));
  for (char c : field)
    if (static_cast<unsigned char>(c) <= top && (c == separator || c == kQuote || c == '\r' || c == '\n'))
      return true;
  return false;
}

// One field from text[at]; `at` moves past it, to its separator or line end
// (or the end). False when a quoted field runs to the end of the text.
// With `lineEnds`, CR and LF outside quotes end the record; without, they
// are text of the field like any other.
bool ReadField(std::string_view text, std::size_t& at, char separator, bool lineEnds, AnsiString& field,
               bool& quoted) {
  const auto ends = [&](char c) { return c == separator || (lineEnds && (c == '\r' || c == '\n')); };
  field.clear();
  quoted = at < text.size() && text[at] == kQuote;
  if (!quoted) {
    const std::size_t begin = at;
    while (at < text.size() && !ends(text[at])) ++at;
    field.assign(text.data() + begin, at - begin);
    return true;
  }
  ++at;
  for (;;) {
    const std::size_t close = text.find(kQuote, at);
    if (close == std::string_view::npos) {
      field.append(text.data() + at, text.size() - at);
      at = text.size();
      return false;
    }
    field.append(text.data() + at, close - at);
    at = close + 1;
    if (at < text.size() && text[at] == kQuote) {
      field += kQuote;
      ++at;
      continue;
    }
    break;
  }
  // What follows a closing quote before the separator is kept, as the
  // spreadsheets read it.
  const std::size_t rest = at;
  while (at < text.size() && !ends(text[at])) ++at;
  field.append(text.data() + rest, at - rest);
  return true;
}

// Past the CR LF, LF or CR at text[at], if one stands there.
std::size_t PastLineEnd(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '\n') return at + 1;
  if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
  return at;
}

// Line ends within text[from, to), for the line numbers: CR LF counts once.
int LineBreaks(std::string_view text, std::size_t from, std::size_t to) {
  int breaks = 0;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++breaks;
  return breaks;
}

bool BlankOnly(const AnsiString& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return IsBlank(c); });
}

// The fields of an earlier version's line: each ended by ';', "&c" for ';'.
std::vector<AnsiString> EarlierFields(const AnsiString& line) {
  std::vector<AnsiString> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(';', start);
    AnsiString piece = line.substr(start, at == AnsiString::npos ? AnsiString::npos : at - start);
    AnsiString decoded;
    decoded.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '&' && i + 1 < piece.size() && piece[i + 1] == 'c') {
        decoded += ';';
        ++i;
      } else {
        decoded += piece[i];
      }
    }
    fields.push_back(std::move(decoded));
    if (at == AnsiString::npos) break;
    start = at + 1;
  }
  // The ';' that ends the last field begins no field of its own.
  if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

bool IsCaption(const AnsiString& cell, int caption) {
  for (int language : {0, 1})
    if (AnsiCompareText(cell, GetMessageText(caption, language)) == 0) return true;
  return false;
}

// The cells of a row up to its last one that is not blank: a spreadsheet
// writes every row as wide as its widest, so a header may be followed by
// the empty cells of a column some row used.
std::vector<AnsiString> FilledCells(const std::vector<AnsiString>& fields) {
  std::vector<AnsiString> cells;
  for (const AnsiString& field : fields) cells.push_back(Trim(field));
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

bool IsHeader(const TCsvRoadInfo& road, const std::vector<AnsiString>& cells) {
  if (cells.size() != road.Header.size()) return false;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (!IsCaption(cells[i], road.Header[i])) return false;
  return true;
}

// A row of two or more cells each of which heads a column of some file's
// table: a header, though not the road's (another table's, or the road's
// with a column moved or left out). No row of data is made of captions
// alone, nor is any line an earlier version wrote, whose types and classes
// are no captions.
bool IsSomeHeader(const std::vector<AnsiString>& cells) {
  if (cells.size() < 2) return false;
  for (const AnsiString& cell : cells) {
    bool caption = false;
    for (const TCsvRoadInfo& road : CsvRoads())
      for (int id : road.Header) caption = caption || IsCaption(cell, id);
    if (!caption) return false;
  }
  return true;
}

// The separator a spreadsheet's first line "sep=X" declares (Excel writes
// and reads it; a spreadsheet that read it as a row writes it back with
// the row's empty cells), and where the next line begins; 0 without one.
char DeclaredSeparator(std::string_view text, std::size_t& next) {
  constexpr std::string_view kSep = "sep=";
  if (text.size() <= kSep.size() || AnsiCompareText(AnsiString(text.substr(0, kSep.size())), AnsiString(kSep)) != 0)
    return 0;
  const char separator = text[kSep.size()];
  if (separator == '\r' || separator == '\n') return 0;
  std::size_t at = kSep.size() + 1;
  while (at < text.size() && (text[at] == separator || text[at] == ' ')) ++at;
  if (at < text.size() && text[at] != '\r' && text[at] != '\n') return 0;
  next = PastLineEnd(text, at);
  return separator;
}

}  // namespace

const TCsvRoadInfo& CsvRoadOf(TCsvRoad road) {
  for (const TCsvRoadInfo& info : CsvRoads())
    if (info.Road == road) return info;
  return CsvRoads().front();
}

void AppendCsvField(AnsiString& out, std::string_view field, char separator) {
  if (!NeedsQuotes(field, separator)) {
    out.append(field.data(), field.size());
    return;
  }
  out += kQuote;
  for (char c : field) {
    if (c == kQuote) out += kQuote;
    out += c;
  }
  out += kQuote;
}

AnsiString CsvRecordText(const std::vector<AnsiString>& fields, char separator) {
  // A record of one empty field is no blank line, which a reader passes over.
  if (fields.size() == 1 && fields.front().empty()) return AnsiString(2, kQuote);
  AnsiString text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += separator;
    AppendCsvField(text, fields[i], separator);
  }
  return text;
}

TCsvText ReadCsvRecords(std::string_view text, char separator) {
  TCsvText result;
  std::size_t at = 0;
  int line = 1;
  while (at < text.size()) {
    TCsvRecord record;
    record.Line = line;
    const std::size_t begin = at;
    bool anyQuoted = false;
    for (;;) {
      AnsiString field;
      bool quoted = false;
      const bool closed = ReadField(text, at, separator, true, field, quoted);
      anyQuoted = anyQuoted || quoted;
      record.Fields.push_back(std::move(field));
      if (!closed) {
        result.UnclosedLine = record.Line;
        return result;
      }
      if (at < text.size() && text[at] == separator) {
        ++at;
        continue;
      }
      break;
    }
    line += LineBreaks(text, begin, at);
    at = PastLineEnd(text, at);
    ++line;
    if (!anyQuoted && record.Fields.size() == 1 && BlankOnly(record.Fields.front())) continue;
    result.Records.push_back(std::move(record));
  }
  return result;
}

std::string_view NextCsvField(std::string_view record, std::size_t& at, char separator, AnsiString& decoded) {
  if (at >= record.size() || record[at] != kQuote) {
    const std::size_t begin = at;
    const std::size_t end = record.find(separator, at);
    at = end == std::string_view::npos ? record.size() : end;
    return record.substr(begin, at - begin);
  }
  bool quoted = false;
  ReadField(record, at, separator, false, decoded, quoted);
  return decoded;
}

std::vector<AnsiString> CsvFields(std::string_view record, char separator) {
  std::vector<AnsiString> fields;
  std::size_t at = 0;
  AnsiString decoded;
  for (;;) {
    fields.emplace_back(NextCsvField(record, at, separator, decoded));
    if (at >= record.size()) return fields;
    ++at;  // the separator
  }
}

namespace {

// The file's text as its mark declares it, NULs and all.
AnsiString DecodedFileText(const std::string& bytes) {
  AnsiString text;
  const auto starts = [&](const char* mark, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), mark, size) == 0;
  };
  if (starts(kUtf8Mark, 3)) {
    AppendUtf8KeepingCharacters(text, bytes.data() + 3, bytes.size() - 3);
  } else if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
    const bool little = bytes[0] == '\xFF';
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[i + (little ? 0 : 1)]);
      const auto hi = static_cast<unsigned char>(bytes[i + (little ? 1 : 0)]);
      units += static_cast<char16_t>(lo | (hi << 8));
    }
    text = Utf16ToAnsiKeepingCharacters(units);
  } else if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
             IsWellFormedUtf8(bytes.data(), bytes.size())) {
    // A spreadsheet saves UTF-8 without a mark; a Windows-1252 text of
    // letters whose bytes pair up as UTF-8 throughout is rare, and the
    // program's own exports carry the mark.
    AppendUtf8KeepingCharacters(text, bytes.data(), bytes.size());
  } else {
    text = bytes;
    // A mark byte in a Windows-1252 file is no kept character: only the
    // readers of UTF-8 and UTF-16 make one.
    std::replace(text.begin(), text.end(), kUnheldMark, '?');
  }
  return text;
}

}  // namespace

AnsiString DeclaredFileText(const std::string& bytes) {
  AnsiString text = DecodedFileText(bytes);
  const std::size_t nul = text.find('\0');
  if (nul != AnsiString::npos) text.resize(nul);
  return text;
}

std::string MarkedUtf8Bytes(const AnsiString& text) { return kUtf8Mark + AnsiToUtf8(text); }

std::string CsvFileBytes(TCsvRoad road, const std::vector<std::vector<AnsiString>>& records) {
  const TCsvRoadInfo& info = CsvRoadOf(road);
  AnsiString text;
  std::vector<AnsiString> header;
  for (int caption : info.Header) header.push_back(GetMessageText(caption));
  text += CsvRecordText(header, info.Separator) + "\r\n";
  for (const std::vector<AnsiString>& record : records) text += CsvRecordText(record, info.Separator) + "\r\n";
  return MarkedUtf8Bytes(text);
}

TCsvFile ParseCsvFile(TCsvRoad road, const std::string& bytes) {
  const TCsvRoadInfo& info = CsvRoadOf(road);
  AnsiString text = DecodedFileText(bytes);
  TCsvFile file;
  // No text of a table holds a NUL: a file with one is damaged, or is no
  // text, and what follows it would be lost. It is named, not cut there;
  // NULs that end the file (a write cut short after its last row, padding)
  // hold nothing, and are passed over.
  const std::size_t nul = text.find('\0');
  if (nul != AnsiString::npos && text.find_first_not_of('\0', nul) != AnsiString::npos) {
    file.NulLine = 1 + LineBreaks(text, 0, nul);
    return file;
  }
  if (nul != AnsiString::npos) text.resize(nul);
  std::size_t body = 0;
  const char declared = DeclaredSeparator(text, body);
  const std::string_view rows = std::string_view(text).substr(body);
  // The lines a declaration took, for the numbers the refusals name.
  const int skipped = declared ? 1 : 0;
  const auto take = [&](TCsvText& read, std::size_t first) {
    for (std::size_t i = first; i < read.Records.size(); ++i) {
      read.Records[i].Line += skipped;
      file.Records.push_back(std::move(read.Records[i]));
    }
    file.UnclosedLine = read.UnclosedLine == 0 ? 0 : read.UnclosedLine + skipped;
  };
  // The road's own separator first: a file of the form never reads as
  // another's.
  const char tried[] = {declared ? declared : info.Separator, ',', '\t', ';'};
  for (std::size_t i = 0; i < (declared ? 1u : std::size(tried)); ++i) {
    if (i > 0 && tried[i] == info.Separator) continue;
    TCsvText read = ReadCsvRecords(rows, tried[i]);
    if (read.Records.empty()) continue;
    std::vector<AnsiString> cells = FilledCells(read.Records.front().Fields);
    if (IsHeader(info, cells)) {
      take(read, 1);
      return file;
    }
    if (IsSomeHeader(cells)) {
      file.OtherHeader = std::move(cells);
      return file;
    }
  }
  // A declared separator is a spreadsheet's: its rows are of the form,
  // though headed by no captions.
  if (declared) {
    TCsvText read = ReadCsvRecords(rows, declared);
    take(read, 0);
    return file;
  }
  // No header: every line is a record, in the form earlier versions wrote.
  file.Earlier = true;
  int number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == AnsiString::npos) end = text.size();
    const AnsiString line = text.substr(at, end - at);
    ++number;
    if (!Trim(line).empty()) file.Records.push_back({EarlierFields(line), number});
    at = PastLineEnd(text, end);
  }
  return file;
}

MessageId ReadCsvFile(const AnsiString& path, TCsvRoad road, TCsvFile& file, MessageId readFailure) {
  std::string bytes;
  const TSeenRead read(path);
  if (!ReadFileBytes(path, bytes)) return readFailure;
  read.Done();
  file = ParseCsvFile(road, bytes);
  if (file.UnclosedLine != 0) return CsvUnclosedQuote(path, file.UnclosedLine);
  if (file.NulLine != 0) {
    SetMessageParam(0, IntToStr(file.NulLine));
    SetMessageParam(1, path);
    return kCsvNulCharacter;
  }
  if (!file.OtherHeader.empty()) {
    AnsiString cells;
    for (const AnsiString& cell : file.OtherHeader) cells += (cells.empty() ? "" : "; ") + cell;
    SetMessageParam(0, path);
    SetMessageParam(1, cells);
    return kCsvOtherColumns;
  }
  return 0;
}

MessageId WriteCsvFile(const AnsiString& path, TCsvRoad road, const std::vector<std::vector<AnsiString>>& records,
                       MessageId writeFailure) {
  const std::string bytes = CsvFileBytes(road, records);
  // Replaced whole; a link at the name is replaced, not written through. A
  // refused write names the file and the reason.
  if (!MayWriteOver(path, {})) return kFailureReported;
  const TWriteFailureWatch writes;
  if (ReplaceFileContents(path, bytes.data(), bytes.size()) != TReplaceError::None)
    return NamedWriteFailure(writeFailure, writes);
  NoteWritten(path);
  return 0;
}

MessageId CsvUnclosedQuote(const AnsiString& path, int line) {
  SetMessageParam(0, IntToStr(line));
  SetMessageParam(1, path);
  return kCsvUnclosedQuote;
}
