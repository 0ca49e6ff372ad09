#include "LinkMap.h"

#include <algorithm>
#include <cstdio>

namespace symmap {

namespace {

struct Pending {
  MapSymbol symbol;
  bool function = false;
  int section = -1;  // index into the sections met, -1 outside any
};

struct OutputSection {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> Tokens(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    std::size_t b = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// "0x" and 1..16 hex digits; the value's low 32 bits serve a 32-bit target.
bool ParseHex(const std::string& s, std::uint64_t& value) {
  if (s.size() < 3 || s.size() > 18 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  value = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value * 16 + static_cast<std::uint64_t>(d);
  }
  return true;
}

bool IsTextSection(const std::string& name) { return name == ".text" || name.rfind(".text.", 0) == 0; }

// The assigned name of "name = expr" or "PROVIDE (name = expr)"; empty for
// the location counter and for what is no assignment.
std::string AssignedName(std::string rest) {
  const std::size_t eq = rest.find(" = ");
  if (eq == std::string::npos) return {};
  std::string name = Trim(rest.substr(0, eq));
  for (const char* wrapper : {"PROVIDE_HIDDEN (", "PROVIDE (", "HIDDEN ("}) {
    const std::string w = wrapper;
    if (name.rfind(w, 0) == 0) name = Trim(name.substr(w.size()));
  }
  if (name == "." || name.empty() || name.find_first_of(" \t()") != std::string::npos) return {};
  return name;
}

}  // namespace

bool ParseLinkMap(const std::string& text, MapSymbols& out) {
  out = MapSymbols();
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "Linker script and memory map") ++i;
  if (i == lines.size()) return false;

  std::vector<OutputSection> sections;
  std::vector<Pending> found;
  int current = -1;
  bool currentIsText = false;
  bool discarding = false;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (Trim(line).empty()) {
      current = -1;
      discarding = false;
      continue;
    }
    if (!IsBlank(line[0])) {
      // An output section, or the closing LOAD/OUTPUT lines.
      std::vector<std::string> t = Tokens(line);
      const std::string name = t[0];
      current = -1;
      discarding = name == "/DISCARD/";
      if (name[0] != '.' || discarding) continue;
      if (t.size() == 1 && i + 1 < lines.size() && !lines[i + 1].empty() && IsBlank(lines[i + 1][0])) {
        // A long name puts its address and size on the next line.
        const std::vector<std::string> next = Tokens(lines[i + 1]);
        std::uint64_t a, s;
        if (next.size() >= 2 && ParseHex(next[0], a) && ParseHex(next[1], s)) {
          t.push_back(next[0]);
          t.push_back(next[1]);
          ++i;
        }
      }
      std::uint64_t address = 0, size = 0;
      if (t.size() < 3 || !ParseHex(t[1], address) || !ParseHex(t[2], size)) continue;
      sections.push_back({address & 0xFFFFFFFFu, (address & 0xFFFFFFFFu) + size});
      current = static_cast<int>(sections.size()) - 1;
      currentIsText = IsTextSection(name);
      continue;
    }
    if (discarding) continue;
    // Symbol and assignment lines start with the address after a run of
    // blanks; input sections start with one blank and their name.
    const std::string body = Trim(line);
    std::size_t sep = 0;
    while (sep < body.size() && !IsBlank(body[sep])) ++sep;
    std::uint64_t address = 0;
    if (line.size() < 2 || !IsBlank(line[1]) || !ParseHex(body.substr(0, sep), address)) continue;
    const std::string rest = Trim(body.substr(sep));
    if (rest.empty()) continue;
    Pending p;
    p.symbol.address = static_cast<std::uint32_t>(address);
    p.section = current;
    if (rest.find(" = ") != std::string::npos || rest.find('(') != std::string::npos) {
      p.symbol.name = AssignedName(rest);
      if (p.symbol.name.empty()) continue;
      p.function = false;  // what the script defines is looked up among the objects
    } else {
      std::uint64_t dummy;
      const std::vector<std::string> t = Tokens(rest);
      if (t.size() >= 2 && ParseHex(t[0], dummy)) continue;  // a wrapped input section line
      if (ParseHex(t[0], dummy)) continue;
      // A symbol line holds the name alone; anything with blanks or an '='
      // in it is another kind of line, and could not be written as a name.
      if (rest.find_first_of(" \t=") != std::string::npos) continue;
      p.symbol.name = rest;
      p.function = current >= 0 && currentIsText;
    }
    found.push_back(std::move(p));
  }

  // A symbol's size reaches to the next higher address in its section, or
  // to the section's end.
  std::vector<std::size_t> order(found.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (found[a].section != found[b].section) return found[a].section < found[b].section;
    return found[a].symbol.address < found[b].symbol.address;
  });
  for (std::size_t k = 0; k < order.size(); ++k) {
    Pending& p = found[order[k]];
    if (p.section < 0) continue;
    const std::uint64_t end = sections[p.section].end;
    if (p.symbol.address >= end) continue;  // at the section's end or beyond it: no extent
    std::uint64_t limit = end;
    for (std::size_t n = k + 1; n < order.size() && found[order[n]].section == p.section; ++n) {
      if (found[order[n]].symbol.address > p.symbol.address) {
        limit = std::min<std::uint64_t>(limit, found[order[n]].symbol.address);
        break;
      }
    }
    if (limit > p.symbol.address) p.symbol.size = static_cast<std::uint32_t>(limit - p.symbol.address);
  }
  for (Pending& p : found) (p.function ? out.functions : out.objects).push_back(std::move(p.symbol));
  const auto byName = [](const MapSymbol& a, const MapSymbol& b) { return a.name < b.name; };
  std::stable_sort(out.functions.begin(), out.functions.end(), byName);
  std::stable_sort(out.objects.begin(), out.objects.end(), byName);
  return true;
}

std::string FormatSymbolFile(const std::vector<MapSymbol>& symbols) {
  std::string out;
  char buf[48];
  for (const MapSymbol& s : symbols) {
    std::snprintf(buf, sizeof buf, " = 0x%08X %u\r\n", static_cast<unsigned>(s.address), static_cast<unsigned>(s.size));
    out += s.name;
    out += buf;
  }
  return out;
}

}  // namespace symmap
