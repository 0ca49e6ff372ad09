#include "project/CallScan.h"

#include <algorithm>

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsLetter(c) || IsDigit(c); }
bool IsNameChar(char c) { return IsAlnum(c) || c == '_' || c == '.'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first s in [lo, hi) from which text[s, hi) is one identifier, or kNone;
// [lo, hi) holds no point. An identifier ends with a letter or digit, holds
// no "__" and does not start with a digit; an "_" then always has a letter or
// digit after it.
std::size_t IdentifierStart(std::string_view text, std::size_t lo, std::size_t hi) {
  if (hi <= lo || !IsAlnum(text[hi - 1])) return kNone;
  std::size_t s = lo;
  for (std::size_t i = hi - 1; i > lo; --i)
    if (text[i] == '_' && text[i - 1] == '_') {
      s = i;
      break;
    }
  while (s < hi && IsDigit(text[s])) ++s;
  return s < hi ? s : kNone;
}

// The first s in [a, e) from which text[s, e) is a name, or kNone; [a, e) is
// a whole run of name characters. A name holds at most one point, so it
// starts after the last point but one; one that holds the last point starts
// at or before it, ahead of every name after it.
std::size_t NameStart(std::string_view text, std::size_t a, std::size_t e) {
  std::size_t last = kNone, before = kNone;
  for (std::size_t i = a; i < e; ++i)
    if (text[i] == '.') {
      before = last;
      last = i;
    }
  if (last == kNone) return IdentifierStart(text, a, e);
  const std::size_t tail = IdentifierStart(text, last + 1, e);
  if (tail != last + 1) return tail;
  const std::size_t lo = before == kNone ? a : before + 1;
  if (lo < last) {
    const std::size_t head = IdentifierStart(text, lo, last);
    if (head != kNone) return head;
  }
  return last;
}

}  // namespace

void ScanCalls(std::string_view text, std::vector<TCallSite>& calls) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!IsNameChar(text[i])) {
      ++i;
      continue;
    }
    const std::size_t a = i;
    while (i < n && IsNameChar(text[i])) ++i;
    std::size_t j = i;
    while (j < n && IsBlank(text[j])) ++j;
    if (j == n || text[j] != '(') continue;
    const std::size_t s = NameStart(text, a, i);
    if (s != kNone) calls.push_back({s, i - s});
  }
}

void ScanPathCalls(std::string_view text, std::vector<TPathCall>& calls) {
  const std::size_t n = text.size();
  // Where each "]" opens, found once: a walk back over subscripts then
  // costs nothing per parenthesis, whatever their nesting. A text without
  // subscripts, most of them, needs none of it.
  std::vector<std::size_t> opens, pending;
  if (text.find(']') != kNone) {
    opens.assign(n, kNone);
    for (std::size_t i = 0; i < n; ++i) {
      if (text[i] == '[') {
        pending.push_back(i);
      } else if (text[i] == ']' && !pending.empty()) {
        opens[i] = pending.back();
        pending.pop_back();
      }
    }
  }
  const auto skipBlanks = [&](std::size_t j) {
    while (j > 0 && IsBlank(text[j - 1])) --j;
    return j;
  };
  // The names of the path under way, read back from its parenthesis: one
  // list for every parenthesis, which mostly ends no path.
  std::vector<std::string_view> names;
  for (std::size_t paren = text.find('('); paren != kNone; paren = text.find('(', paren + 1)) {
    std::size_t j = paren;
    names.clear();
    bool shaped = false, whole = true;
    for (;;) {
      j = skipBlanks(j);
      while (j > 0 && text[j - 1] == ']') {
        if (opens[j - 1] == kNone) {
          whole = false;
          break;
        }
        shaped = true;
        j = skipBlanks(opens[j - 1]);
      }
      if (!whole) break;
      const std::size_t end = j;
      while (j > 0 && (IsAlnum(text[j - 1]) || text[j - 1] == '_')) --j;
      if (j == end || IdentifierStart(text, j, end) != j) {
        whole = false;
        break;
      }
      names.push_back(text.substr(j, end - j));
      const std::size_t before = skipBlanks(j);
      if (before == 0 || text[before - 1] != '.') break;
      shaped = true;
      j = before - 1;
    }
    if (!whole || !shaped) continue;
    TPathCall call;
    call.names.assign(names.rbegin(), names.rend());
    call.offset = j;
    calls.push_back(std::move(call));
  }
}

namespace {

bool IsCNameChar(char c) {
  return IsAlnum(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Past a line comment, a block comment or a quoted literal that starts at
// `i`; `i` itself where none does. A line comment goes on past a backslash
// at its end, a literal ends at its quote or, unclosed, at its line's end.
std::size_t SkipCNonToken(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  if (text[i] == '/' && i + 1 < n && text[i + 1] == '/') {
    for (i += 2; i < n && text[i] != '\n'; ++i)
      if (text[i] == '\\' && i + 1 < n && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
        ++i;
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      }
    return i;
  }
  if (text[i] == '/' && i + 1 < n && text[i + 1] == '*') {
    const std::size_t end = text.find("*/", i + 2);
    return end == kNone ? n : end + 2;
  }
  if (text[i] == '"' || text[i] == '\'') {
    const char quote = text[i];
    for (++i; i < n; ++i) {
      if (text[i] == '\\' && i + 1 < n) {
        ++i;
        continue;
      }
      if (text[i] == quote) return i + 1;
      if (text[i] == '\n') return i;
    }
    return n;
  }
  return i;
}

}  // namespace

void ScanCIdentifiers(std::string_view text, std::vector<TCallSite>& names, std::vector<TCallSite>* members) {
  const std::size_t n = text.size();
  bool member = false;      // the last token was "." or "->"
  bool lineStart = true;    // only blanks and comments since the line began
  int directive = 0;        // 1 after a line's "#", 2 after "#include" and its kin
  bool hasInclude = false;  // after __has_include, until its "("
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      lineStart = true;
      directive = 0;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < n && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      // A spliced line goes on with the line before, directive and all.
      i += 2;
      if (text[i - 1] == '\r' && i < n && text[i] == '\n') ++i;
      continue;
    }
    if (const std::size_t past = SkipCNonToken(text, i); past != i) {
      // A comment is a blank; a literal is a token.
      if (c != '/') {
        member = lineStart = hasInclude = false;
        if (directive == 1) directive = 0;
      }
      i = past;
      continue;
    }
    if (c == '<' && (directive == 2 || hasInclude)) {
      // A header's name is a path, not tokens.
      const std::size_t end = text.find_first_of(">\n", i + 1);
      i = end == kNone ? n : end + (text[end] == '>');
      directive = 0;
      hasInclude = false;
      lineStart = member = false;
      continue;
    }
    if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(text[i + 1]))) {
      // A number with its suffix and exponent: 0x1Fu, 1.5e-3f, 08ULL.
      for (++i; i < n; ++i) {
        const char d = text[i];
        if ((d == '+' || d == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E' || text[i - 1] == 'p' ||
                                       text[i - 1] == 'P'))
          continue;
        if (!IsCNameChar(d) && d != '.') break;
      }
      member = lineStart = hasInclude = false;
      if (directive == 1) directive = 0;
      continue;
    }
    if (IsCNameChar(c)) {
      const std::size_t a = i;
      while (i < n && IsCNameChar(text[i])) ++i;
      const std::string_view word = text.substr(a, i - a);
      if (directive == 1) {
        directive = word == "include" || word == "include_next" || word == "import" ? 2 : 0;
        // The directive's own word is no name of the text's.
        member = lineStart = false;
        continue;
      }
      hasInclude = word == "__has_include" || word == "__has_include_next";
      if (!hasInclude && !member) names.push_back({a, i - a});
      if (member && members) members->push_back({a, i - a});
      member = lineStart = false;
      continue;
    }
    if (c == '#' && lineStart) {
      directive = 1;
      lineStart = false;
      ++i;
      continue;
    }
    // Punctuation: "." and "->" make the next name a member; "..." does not.
    if (c == '.' && !(i + 2 < n && text[i + 1] == '.' && text[i + 2] == '.')) {
      member = true;
      ++i;
    } else if (c == '-' && i + 1 < n && text[i + 1] == '>') {
      member = true;
      i += 2;
    } else {
      member = false;
      i += c == '.' ? 3 : 1;
    }
    if (c != '(') hasInclude = false;
    lineStart = false;
    if (directive == 1) directive = 0;
  }
}
