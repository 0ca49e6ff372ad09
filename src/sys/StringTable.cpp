/*
 * Serves message texts by number from a tab-separated block linked into the program. The first
 * lookup runs the block through Parse, which unescapes each text and converts it from UTF-8; later
 * lookups read the same constant map, so they need no lock.
 */
#include "sys/StringTable.h"

#include "sys/Encoding.h"

#include <charconv>
#include <string_view>
#include <unordered_map>

extern "C" const char orv_messages_tsv_begin[];
extern "C" const char orv_messages_tsv_end[];

namespace {

// "\n" and "\r" are stored as two characters; everything else stands as written.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 'r')) {
      out += s[i + 1] == 'n' ? '\n' : '\r';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

using Table = std::unordered_map<int, AnsiString>;

Table Parse(std::string_view text) {
  Table table;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    int id = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + tab, id);
    // The number must fill everything before the tab: "12x" stops at the x and an empty field
    // gives an error, so both rows are skipped without notice.
    if (ec != std::errc() || end != line.data() + tab) continue;   // the header row or a broken line
    std::string_view text = line.substr(tab + 1);
    // A repeated id overwrites the earlier row: the last one counts.
    table[id] = Utf8ToAnsi(Unescape(text));
  }
  return table;
}

const Table& Messages() {
  static const Table table =
      Parse(std::string_view(orv_messages_tsv_begin, static_cast<std::size_t>(orv_messages_tsv_end - orv_messages_tsv_begin)));
  return table;
}

}  // namespace

AnsiString LoadResString(int id) {
  const Table& t = Messages();
  const auto it = t.find(id);
  return it == t.end() ? AnsiString() : it->second;
}

// Tells a missing id from one whose text is empty, which LoadResString returns alike.
bool HasResString(int id) { return Messages().count(id) != 0; }

int ResStringCount() { return static_cast<int>(Messages().size()); }
