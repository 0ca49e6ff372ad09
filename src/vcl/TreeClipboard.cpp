#include "vcl/TreeClipboard.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kTag = "ORVVT1";

void PutText(std::string& out, const AnsiString& text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

bool GetText(const std::string& in, std::size_t& pos, AnsiString& text) {
  const std::size_t colon = in.find(':', pos);
  if (colon == std::string::npos || colon == pos || colon - pos > 9) return false;
  std::size_t len = 0;
  for (std::size_t i = pos; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    len = len * 10 + static_cast<std::size_t>(in[i] - '0');
  }
  if (len > in.size() - colon - 1) return false;
  text = in.substr(colon + 1, len);
  pos = colon + 1 + len;
  return true;
}

}  // namespace

std::string WriteTreeClipboard(const TTreeClipboard& clip) {
  std::string data = std::string(kTag) + " " + std::to_string(clip.Pid) + " " + std::to_string(clip.Serial) + " " +
                     (clip.Cut ? "1" : "0") + " " + std::to_string(clip.Rows.size()) + "\n";
  for (const auto& row : clip.Rows) {
    PutText(data, std::to_string(row.size()));
    for (const AnsiString& cell : row) PutText(data, cell);
  }
  return data;
}

bool ReadTreeClipboard(const std::string& data, TTreeClipboard& clip) {
  const std::size_t eol = data.find('\n');
  if (eol == std::string::npos) return false;
  char tag[8] = {};
  long pid = 0;
  unsigned serial = 0, count = 0;
  int cut = 0;
  if (std::sscanf(data.substr(0, eol).c_str(), "%7s %ld %u %d %u", tag, &pid, &serial, &cut, &count) != 5 ||
      std::strcmp(tag, kTag) != 0 || count == 0 || count > kTreeClipboardMaxRows)
    return false;
  clip.Pid = pid;
  clip.Serial = serial;
  clip.Cut = cut != 0;
  clip.Rows.clear();
  std::size_t pos = eol + 1;
  for (unsigned i = 0; i < count; ++i) {
    AnsiString columnsText;
    if (!GetText(data, pos, columnsText) || columnsText.empty() || columnsText.size() > 4) return false;
    const int columns = std::atoi(columnsText.c_str());
    if (columns <= 0 || columns > kTreeClipboardMaxColumns) return false;
    std::vector<AnsiString> row(static_cast<std::size_t>(columns));
    for (AnsiString& t : row)
      if (!GetText(data, pos, t)) return false;
    clip.Rows.push_back(std::move(row));
  }
  return true;
}
