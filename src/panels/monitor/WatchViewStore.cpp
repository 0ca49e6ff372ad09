#include "panels/monitor/WatchViewStore.h"

#include "core/CsvCodec.h"
#include "core/TextHelpers.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// A configuration line is a record of the one table form, its cells between
// TABs. An empty cell is written as the marker, which the lines of earlier
// versions hold for one; a cell holding the marker's text is quoted.
const char kCellSeparator = CsvRoadOf(TCsvRoad::WatchView).Separator;

void AppendCell(AnsiString& text, std::string_view cell) {
  if (cell.empty())
    text += kWatchEmptyCell;
  else if (cell == kWatchEmptyCell)
    text += "\"" + AnsiString(kWatchEmptyCell) + "\"";
  else
    AppendCsvField(text, cell, kCellSeparator);
}

// The cells of a stored line, the marker read as an empty cell.
std::vector<AnsiString> WatchCells(std::string_view line) {
  std::vector<AnsiString> cells;
  std::size_t at = 0;
  AnsiString decoded;
  for (;;) {
    const bool quoted = at < line.size() && line[at] == '"';
    const std::string_view cell = NextCsvField(line, at, kCellSeparator, decoded);
    cells.emplace_back(!quoted && cell == kWatchEmptyCell ? std::string_view() : cell);
    if (at >= line.size()) return cells;
    ++at;
  }
}

AnsiString WatchLine(const std::vector<AnsiString>& cells) {
  AnsiString line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += kCellSeparator;
    AppendCell(line, cells[i]);
  }
  return line;
}

}  // namespace

bool IsStorableWatchText(const AnsiString& text) {
  return text.find_first_of("\t\r\n") == AnsiString::npos;
}

AnsiString BuildWatchNamesText(const std::vector<AnsiString>& topLevelNames, bool realRows) {
  AnsiString text;
  for (std::size_t i = 0; i < topLevelNames.size(); ++i) {
    if (i > 0) text += '\n';
    text += topLevelNames[i];
  }
  // The reader drops an empty part after a final LF, so a trailing empty name
  // needs one more LF to keep its line; the placeholder row alone keeps none.
  if (!topLevelNames.empty() && topLevelNames.back().empty() && (realRows || topLevelNames.size() > 1))
    text += '\n';
  return text;
}

AnsiString BuildWatchNamesText(const WatchStoredGrid& grid) {
  AnsiString text;
  if (!grid.HasRealRows) return text;
  // Runs on every change of a row: joined in place rather than through a list.
  std::size_t count = 0;
  const AnsiString* last = nullptr;
  for (const WatchStoredRow& row : grid.Rows) {
    if (row.Level != 0) continue;
    if (count++ > 0) text += '\n';
    text += row.Name;
    last = &row.Name;
  }
  if (last && last->empty()) text += '\n';
  return text;
}

namespace {

// The path in text[begin, end) with its names renamed by `path`; `end`
// moves with the text.
bool RenamePath(AnsiString& text, std::size_t begin, std::size_t& end, const TWatchPathRule& path) {
  // Each name runs to a point or a subscript; a subscript to its bracket.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t at = begin; at < end;) {
    std::size_t stop = at;
    while (stop < end && text[stop] != '.' && text[stop] != '[') ++stop;
    spans.emplace_back(at, stop - at);
    while (stop < end && text[stop] == '[') {
      int open = 0;
      for (; stop < end; ++stop)
        if (text[stop] == '[') ++open;
        else if (text[stop] == ']' && --open == 0) break;
      if (stop < end) ++stop;
    }
    if (stop >= end) break;
    if (text[stop] != '.') return false;  // no path the list reads
    at = stop + 1;
    if (at == end) spans.emplace_back(at, 0);
  }
  if (spans.empty()) return false;
  std::vector<AnsiString> names;
  for (const auto& [at, length] : spans) names.push_back(text.substr(at, length));
  const std::vector<AnsiString> before = names;
  if (!path(names) || names.size() != before.size() || names == before) return false;
  for (std::size_t i = spans.size(); i-- > 0;)
    if (names[i] != before[i]) {
      text.replace(spans[i].first, spans[i].second, names[i]);
      end = end - spans[i].second + names[i].size();
    }
  return true;
}

}  // namespace

bool RenameWatchedPaths(AnsiString& namesText, AnsiString& configText, const TWatchPathRule& path,
                        const TWatchTypeRule& type) {
  bool renamed = false;
  if (path)
    for (std::size_t begin = 0; begin <= namesText.size();) {
      std::size_t end = std::min(namesText.find('\n', begin), namesText.size());
      renamed |= RenamePath(namesText, begin, end, path);
      begin = end + 1;
    }
  // A line: the reading mark, the name, the type, the format, ...; a line
  // is written again only where a rename changed it.
  const std::vector<AnsiString> lines = SplitWatchConfigText(configText);
  AnsiString config;
  bool retyped = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<AnsiString> cells = WatchCells(lines[i]);
    bool changed = false;
    if (cells.size() > 1 && path) {
      std::size_t stop = cells[1].size();
      changed |= RenamePath(cells[1], 0, stop, path);
    }
    if (cells.size() > 2 && type && !cells[2].empty()) {
      AnsiString typed = cells[2];
      if (type(typed) && typed != cells[2]) {
        cells[2] = std::move(typed);
        changed = true;
      }
    }
    if (i > 0) config += '\n';
    config += changed ? WatchLine(cells) : lines[i];
    retyped |= changed;
  }
  if (retyped) configText = std::move(config);
  return renamed || retyped;
}

TWatchPathRule WatchedNameRule(const AnsiString& resourceName, const AnsiString& through, const AnsiString& from,
                               const AnsiString& to, bool more) {
  // After the resource's name, which a path may leave out: `through` (none
  // when empty), then `from`, and a name after it when `more`.
  return [=](std::vector<AnsiString>& names) {
    const auto is = [](const AnsiString& name, const AnsiString& wanted) { return AnsiCompareText(name, wanted) == 0; };
    if (from.empty()) return false;
    const AnsiString& first = through.empty() ? from : through;
    std::size_t at = 0;
    if (!is(names[0], first)) {
      if (names.size() < 2 || !is(names[0], resourceName) || !is(names[1], first)) return false;
      at = 1;
    }
    if (!through.empty() && (++at >= names.size() || !is(names[at], from))) return false;
    if (more && at + 1 >= names.size()) return false;
    names[at] = to;
    return true;
  };
}

bool RenameWatchedName(AnsiString& namesText, AnsiString& configText, const AnsiString& resourceName,
                       const AnsiString& through, const AnsiString& from, const AnsiString& to, bool more) {
  return RenameWatchedPaths(namesText, configText, WatchedNameRule(resourceName, through, from, to, more), {});
}

bool RenameWatchedProgram(AnsiString& namesText, AnsiString& configText, const AnsiString& resourceName,
                          const AnsiString& from, const AnsiString& to) {
  return RenameWatchedName(namesText, configText, resourceName, AnsiString(), from, to, true);
}

void AppendWatchConfigLine(AnsiString& text, const WatchStoredRow& row, bool showAddress) {
  text += row.Reading ? '1' : '0';
  for (const AnsiString* cell : {&row.Name, &row.Type, &row.Format}) {
    text += kCellSeparator;
    AppendCell(text, *cell);
  }
  if (showAddress) {
    text += kCellSeparator;
    AppendCell(text, row.Address);
  }
  if (row.HasItem) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, row.OptionMask).ptr;
    text += kCellSeparator;
    text.append(digits, end);
  }
}

AnsiString BuildWatchConfigText(const WatchStoredGrid& grid) {
  AnsiString text;
  if (!grid.HasRealRows) return text;
  for (std::size_t i = 0; i < grid.Rows.size(); ++i) {
    if (i > 0) text += '\n';
    AppendWatchConfigLine(text, grid.Rows[i], grid.ShowAddress);
  }
  return text;
}

std::uint16_t StoredWatchSelectedLine(int currentIndex) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(currentIndex) & 0xFFFFu);
}

int RestoredWatchRowIndex(std::uint16_t storedLine, int rowCount) {
  return storedLine < rowCount ? int(storedLine) : -1;
}

std::vector<AnsiString> SplitWatchText(const AnsiString& text) {
  TStringList parts;
  SplitString(&parts, text, "\n");
  std::vector<AnsiString> result;
  result.reserve(parts.Count());
  for (int i = 0; i < parts.Count(); ++i) result.push_back(parts[i]);
  return result;
}

std::vector<AnsiString> SplitWatchConfigText(const AnsiString& text) {
  std::vector<AnsiString> lines;
  std::size_t begin = 0;
  bool quoted = false, cellStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') ++i;
        else quoted = false;
      }
      continue;
    }
    if (c == '"' && cellStart) {
      quoted = true;
      cellStart = false;
      continue;
    }
    cellStart = c == kCellSeparator || c == '\n';
    if (c == '\n') {
      lines.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  // A quote that never closes is no quoted cell: a line of an earlier
  // version whose cell began with one.
  if (quoted) return SplitWatchText(text);
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

WatchConfigLine ParseWatchConfigLine(const AnsiString& line) {
  WatchConfigLine parsed;
  AnsiString optionText = "0";
  std::vector<AnsiString> cells = WatchCells(line);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    AnsiString& field = cells[k];
    switch (k) {
      case 0: parsed.Reading = field == "1"; break;
      case 1: parsed.Name = std::move(field); break;
      case 2: parsed.Type = std::move(field); break;
      case 3: parsed.Format = std::move(field); break;
      default: optionText = std::move(field); break;  // an address comes before the mask: the last one wins
    }
  }
  // Only bits 0 to 6 mean anything; a text beyond a signed 32-bit number is
  // no mask at all, as files written before read it.
  int mask = 0;
  parsed.OptionMask = TryStrToInt(optionText, mask) ? mask : 0;
  return parsed;
}

std::vector<WatchConfigLine> ParseWatchConfigText(const AnsiString& text) {
  std::vector<WatchConfigLine> lines;
  for (const AnsiString& line : SplitWatchConfigText(text)) lines.push_back(ParseWatchConfigLine(line));
  return lines;
}

void ApplyWatchConfigLine(WatchStoredRow& row, const WatchConfigLine& line) {
  if (!row.HasItem) return;
  row.Reading = line.Reading;
  row.Format = line.Format;
  if (!line.Type.empty()) {
    row.OptionMask = static_cast<std::uint32_t>(line.OptionMask);
    row.Type = line.Type;
  }
}

std::vector<WatchStoredRow> RestoreWatchRows(const AnsiString& namesText, const AnsiString& configText,
                                             const WatchNameResolver& resolve) {
  std::vector<WatchStoredRow> rows;
  for (const AnsiString& name : SplitWatchText(namesText)) {
    std::vector<WatchStoredRow> added;
    if (!name.empty() && resolve) added = resolve(name);
    if (added.empty()) added.emplace_back();
    if (added.front().Name.empty()) added.front().Name = name;
    for (WatchStoredRow& row : added) rows.push_back(std::move(row));
  }
  const std::vector<AnsiString> lines = SplitWatchConfigText(configText);
  for (std::size_t j = 0; j < rows.size() && j < lines.size(); ++j)
    ApplyWatchConfigLine(rows[j], ParseWatchConfigLine(lines[j]));
  return rows;
}

AnsiString MakeWatchViewName(const std::vector<AnsiString>& pageNames) {
  for (int n = 1;; ++n) {
    AnsiString candidate = "VIEW_" + std::to_string(n);
    if (std::find(pageNames.begin(), pageNames.end(), candidate) == pageNames.end()) return candidate;
  }
}

AnsiString UsableWatchViewName(const AnsiString& storedName, const std::vector<AnsiString>& pageNames,
                               bool* renamed) {
  const bool clash =
      storedName.empty() || std::find(pageNames.begin(), pageNames.end(), storedName) != pageNames.end();
  if (renamed) *renamed = clash;
  return clash ? MakeWatchViewName(pageNames) : storedName;
}

int WatchNeighbourTab(int selected, int count) {
  return selected < count - 1 ? selected + 1 : selected - 1;
}

WatchCommandStates ComputeWatchCommandStates(bool enabled, const WatchGridPosition& grid) {
  WatchCommandStates s;
  s.AddView = s.DelView = s.AddVar = enabled;
  const bool topLevel = grid.Level == 0;
  s.DelVar = enabled && grid.TopPosition >= 0 && grid.RowCount > 0 && grid.HasRealRows && topLevel;
  s.MoveUp = enabled && grid.RowCount >= 2 && grid.TopPosition > 0 && topLevel;
  s.MoveDown = enabled && grid.RowCount >= 2 && grid.TopPosition < grid.RowCount - 1 && topLevel;
  return s;
}

std::vector<WatchRowPlace> PlaceWatchRows(const std::vector<int>& levels) {
  std::vector<WatchRowPlace> places(levels.size());
  // The anchor's path to the expression's row, as element indices; a new row
  // can only follow one of these without landing inside another's subtree.
  std::vector<int> path;
  int base = 0, previousLevel = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int level = levels[i];
    if (level < 0) continue;
    WatchRowPlace& place = places[i];
    if (path.empty()) {
      place.Attach = WatchRowAttach::Current;
      place.TreeLevel = 0;
      base = level;
    } else {
      const int anchor = path.back();
      if (level > previousLevel) {
        place.Attach = WatchRowAttach::LastChild;
        place.Reference = anchor;
        place.TreeLevel = places[anchor].TreeLevel + 1;
      } else if (level == previousLevel) {
        place.Attach = WatchRowAttach::NextSibling;
        place.Reference = anchor;
        place.TreeLevel = places[anchor].TreeLevel;
        path.pop_back();
      } else {
        // Above the first element's level still means the top level.
        const int wanted = std::max(0, level - base);
        while (path.size() > 1 && places[path.back()].TreeLevel > wanted) path.pop_back();
        const int target = path.back();
        place.Attach = WatchRowAttach::NextSibling;
        place.Reference = target;
        place.TreeLevel = places[target].TreeLevel;
        path.pop_back();
      }
    }
    path.push_back(int(i));
    previousLevel = level;
  }
  return places;
}
