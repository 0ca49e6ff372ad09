#include "panels/monitor/WatchViewStore.h"

#include "core/TextHelpers.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

void AppendCell(AnsiString& text, const AnsiString& cell) {
  text += '\t';
  if (cell.empty())
    text += kWatchEmptyCell;
  else
    text += cell;
}

AnsiString UnmarkEmpty(AnsiString field) {
  if (field == kWatchEmptyCell) field.clear();
  return field;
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

// The path in text[begin, end) whose name after the resource's (which it
// may leave out) and `through` (none when empty) is `from`, made one with `to`
// there. A name that must be `more` (a program) names nothing alone.
bool RenameWatchedPath(AnsiString& text, std::size_t begin, std::size_t& end, const AnsiString& resourceName,
                       const AnsiString& through, const AnsiString& from, const AnsiString& to, bool more) {
  const auto part = [&](std::size_t at) {
    std::size_t stop = at;
    while (stop < end && text[stop] != '.' && text[stop] != '[') ++stop;
    return stop;
  };
  const auto is = [&](std::size_t head, std::size_t stop, const AnsiString& name) {
    return AnsiCompareText(text.substr(head, stop - head), name) == 0;
  };
  std::size_t head = begin, stop = part(begin);
  const AnsiString& first = through.empty() ? from : through;
  if (!is(head, stop, first)) {
    if (stop >= end || text[stop] != '.' || !is(head, stop, resourceName)) return false;
    head = stop + 1;
    stop = part(head);
    if (!is(head, stop, first)) return false;
  }
  if (!through.empty()) {
    if (stop >= end || text[stop] != '.') return false;
    head = stop + 1;
    stop = part(head);
    if (!is(head, stop, from)) return false;
  }
  if (more && (stop >= end || text[stop] != '.')) return false;
  text.replace(head, stop - head, to);
  end = end - (stop - head) + to.size();
  return true;
}

}  // namespace

bool RenameWatchedName(AnsiString& namesText, AnsiString& configText, const AnsiString& resourceName,
                       const AnsiString& through, const AnsiString& from, const AnsiString& to, bool more) {
  bool renamed = false;
  for (std::size_t begin = 0; begin <= namesText.size();) {
    std::size_t end = std::min(namesText.find('\n', begin), namesText.size());
    renamed |= RenameWatchedPath(namesText, begin, end, resourceName, through, from, to, more);
    begin = end + 1;
  }
  for (std::size_t begin = 0; begin <= configText.size();) {
    const std::size_t line = std::min(configText.find('\n', begin), configText.size());
    const std::size_t name = configText.find('\t', begin);
    std::size_t next = line;
    if (name < line) {
      std::size_t stop = std::min(configText.find('\t', name + 1), line);
      const std::size_t was = stop;
      renamed |= RenameWatchedPath(configText, name + 1, stop, resourceName, through, from, to, more);
      next = line + (stop - was);
    }
    begin = next + 1;
  }
  return renamed;
}

bool RenameWatchedProgram(AnsiString& namesText, AnsiString& configText, const AnsiString& resourceName,
                          const AnsiString& from, const AnsiString& to) {
  return RenameWatchedName(namesText, configText, resourceName, AnsiString(), from, to, true);
}

void AppendWatchConfigLine(AnsiString& text, const WatchStoredRow& row, bool showAddress) {
  text += row.Reading ? '1' : '0';
  AppendCell(text, row.Name);
  AppendCell(text, row.Type);
  AppendCell(text, row.Format);
  if (showAddress) AppendCell(text, row.Address);
  if (row.HasItem) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, row.OptionMask).ptr;
    text += '\t';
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

WatchConfigLine ParseWatchConfigLine(const AnsiString& line) {
  WatchConfigLine parsed;
  TStringList fields;
  SplitString(&fields, line, "\t");
  AnsiString optionText = "0";
  for (int k = 0; k < fields.Count(); ++k) {
    AnsiString field = UnmarkEmpty(fields[k]);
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
  for (const AnsiString& line : SplitWatchText(text)) lines.push_back(ParseWatchConfigLine(line));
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
  const std::vector<AnsiString> lines = SplitWatchText(configText);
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
