/*
 * Turns a set of copied tree rows into one string and back, and fits copied cells to another
 * tree's columns. The string is a text header line ending in a newline, then a row of captions,
 * then the counted rows. Every text carries its length in front, so cells may hold any byte, and
 * the readers check each length and count before using it.
 */
#include "vcl/TreeClipboard.h"

#include <cstdio>
#include <cstring>

namespace {

// The format's second form: the first carried no column captions.
constexpr const char* kTag = "ORVVT2";

// The length counts bytes: "a:b" becomes "3:a:b", and the colon inside needs no escape.
void PutText(std::string& out, const AnsiString& text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

bool GetText(const std::string& in, std::size_t& pos, AnsiString& text) {
  const std::size_t colon = in.find(':', pos);
  // One to nine digits are accepted, so the length stays below 1000000000 and cannot overflow.
  if (colon == std::string::npos || colon == pos || colon - pos > 9) return false;
  std::size_t len = 0;
  for (std::size_t i = pos; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    len = len * 10 + static_cast<std::size_t>(in[i] - '0');
  }
  // Comparing with what is left after the colon avoids a sum that could wrap. pos moves only on
  // success.
  if (len > in.size() - colon - 1) return false;
  text = in.substr(colon + 1, len);
  pos = colon + 1 + len;
  return true;
}

// The cell count is itself a text: the cells "ab" and "c" give "1:22:ab1:c".
void PutRow(std::string& out, const std::vector<AnsiString>& row) {
  PutText(out, std::to_string(row.size()));
  for (const AnsiString& cell : row) PutText(out, cell);
}

bool GetRow(const std::string& in, std::size_t& pos, std::vector<AnsiString>& row) {
  AnsiString columnsText;
  if (!GetText(in, pos, columnsText) || columnsText.empty() || columnsText.size() > 4) return false;
  const int columns = std::atoi(columnsText.c_str());
  // Checked before the row is allocated, so a false count cannot ask for a huge vector.
  if (columns <= 0 || columns > kTreeClipboardMaxColumns) return false;
  row.assign(static_cast<std::size_t>(columns), AnsiString());
  for (AnsiString& t : row)
    if (!GetText(in, pos, t)) return false;
  return true;
}

// The header's fields and where the rows begin; false for another form.
bool ReadHeader(const std::string& data, TTreeClipboard& clip, unsigned& count, std::size_t& rowsAt) {
  const std::size_t eol = data.find('\n');
  if (eol == std::string::npos) return false;
  char tag[8] = {};
  long pid = 0;
  unsigned serial = 0;
  int cut = 0;
  count = 0;
  // %7s leaves room for the terminator in tag. All five fields must be read and the row count be
  // in range before clip is touched.
  if (std::sscanf(data.substr(0, eol).c_str(), "%7s %ld %u %d %u", tag, &pid, &serial, &cut, &count) != 5 ||
      std::strcmp(tag, kTag) != 0 || count == 0 || count > kTreeClipboardMaxRows)
    return false;
  clip.Pid = pid;
  clip.Serial = serial;
  clip.Cut = cut != 0;
  rowsAt = eol + 1;
  return true;
}

}  // namespace

std::string WriteTreeClipboard(const TTreeClipboard& clip) {
  std::string data = std::string(kTag) + " " + std::to_string(clip.Pid) + " " + std::to_string(clip.Serial) + " " +
                     (clip.Cut ? "1" : "0") + " " + std::to_string(clip.Rows.size()) + "\n";
  // A list of no captions is written as one empty caption, as a row of no cells cannot be.
  PutRow(data, clip.Columns.empty() ? std::vector<AnsiString>(1) : clip.Columns);
  for (const auto& row : clip.Rows) PutRow(data, row);
  return data;
}

bool ReadTreeClipboardHeader(const std::string& data, TTreeClipboard& clip) {
  unsigned count = 0;
  std::size_t pos = 0;
  return ReadHeader(data, clip, count, pos);
}

// On failure clip may already hold the new header and some of the rows, so use it only after true.
// Bytes after the last counted row are ignored.
bool ReadTreeClipboard(const std::string& data, TTreeClipboard& clip) {
  unsigned count = 0;
  std::size_t pos = 0;
  if (!ReadHeader(data, clip, count, pos) || !GetRow(data, pos, clip.Columns)) return false;
  clip.Rows.clear();
  for (unsigned i = 0; i < count; ++i) {
    std::vector<AnsiString> row;
    if (!GetRow(data, pos, row)) return false;
    clip.Rows.push_back(std::move(row));
  }
  return true;
}

// Matches by caption: the row {"a", "5"} copied under {"Name", "Size"} gives {"5", "", "a"} for
// {"Size", "Date", "Name"}. The result has one cell per target column, empty where nothing matches
// or the row is short.
std::vector<AnsiString> CellsForColumns(const std::vector<AnsiString>& copiedColumns,
                                        const std::vector<AnsiString>& row, const std::vector<AnsiString>& columns) {
  std::vector<AnsiString> cells(columns.size());
  if (copiedColumns == columns) {
    for (std::size_t c = 0; c < cells.size() && c < row.size(); ++c) cells[c] = row[c];
    return cells;
  }
  // Each copied column is used once, so repeated captions pair up in order, the first with the
  // first and the second with the second.
  std::vector<bool> taken(copiedColumns.size(), false);
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t from = 0; from < copiedColumns.size(); ++from)
      if (!taken[from] && copiedColumns[from] == columns[c]) {
        taken[from] = true;
        if (from < row.size()) cells[c] = row[from];
        break;
      }
  return cells;
}
