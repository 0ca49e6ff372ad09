#include "highlighter/HighlighterText.h"

#include <array>
#include <cstring>

namespace {

struct TCaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  TCaseTables() {
    for (int c = 0; c < 256; ++c) {
      upper[c] = lower[c] = static_cast<unsigned char>(c);
    }
    auto pair = [this](int up, int low) {
      upper[low] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(low);
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7) pair(c, c + 32);
    pair(0x8A, 0x9A);
    pair(0x8C, 0x9C);
    pair(0x8E, 0x9E);
    pair(0x9F, 0xFF);
  }
};

const TCaseTables& CaseTables() {
  static const TCaseTables tables;
  return tables;
}

[[noreturn]] void Fail(const AnsiString& text) { throw EDarErivaDev(text); }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Length of the escape sequence at `i` (a backslash).
std::size_t EscapeLength(const AnsiString& s, std::size_t i) {
  if (i + 1 >= s.size()) Fail("Incomplete Escape sequence");
  if (s[i + 1] == 'x' || s[i + 1] == 'X') {
    if (i + 4 > s.size()) Fail("Incomplete Escape sequence");
    return 4;
  }
  return 2;
}

// The character at `i` (an escape sequence counting as one); moves `i` past it.
unsigned char DecodeAt(const AnsiString& s, std::size_t& i) {
  if (s[i] != '\\') return static_cast<unsigned char>(s[i++]);
  const std::size_t len = EscapeLength(s, i);
  if (len == 2) {
    const unsigned char c = static_cast<unsigned char>(s[i + 1]);
    i += 2;
    return c;
  }
  const char a = s[i + 2], b = s[i + 3];
  if (!IsHex(a) || !IsHex(b)) Fail("'0x" + AnsiString(1, a) + AnsiString(1, b) + "' is not a valid integer value");
  i += 4;
  return static_cast<unsigned char>(HexValue(a) * 16 + HexValue(b));
}

void ReplaceAll(AnsiString& s, const char* from, const AnsiString& to) {
  const std::size_t n = std::strlen(from);
  for (std::size_t p = s.find(from); p != AnsiString::npos; p = s.find(from, p + to.size())) s.replace(p, n, to);
}

AnsiString CodeRange(int first, int last) {
  AnsiString s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(c);
  return s;
}

}  // namespace

unsigned char AnsiUpperChar(unsigned char c) { return CaseTables().upper[c]; }
unsigned char AnsiLowerChar(unsigned char c) { return CaseTables().lower[c]; }

AnsiString UpperText(const AnsiString& s) {
  AnsiString out(s);
  for (char& c : out) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return out;
}

AnsiString TrimControls(const AnsiString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

int DigitsToNumber(const AnsiString& text) {
  if (text.empty()) return 0;
  long long value = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (!overflow) {
      value = value * 10 + (c - '0');
      if (value > 2147483647LL) overflow = true;
    }
  }
  if (overflow) Fail("'" + text + "' is not a valid integer value");
  return static_cast<int>(value);
}

AnsiString CharListToClass(const AnsiString& list) {
  AnsiString s(list);
  ReplaceAll(s, "-", "\\-");
  ReplaceAll(s, "..", "-");
  return "[" + s + "]";
}

unsigned char PopExpressionChar(AnsiString& text) {
  if (text.empty()) return 0;
  std::size_t i = 0;
  const unsigned char c = DecodeAt(text, i);
  text.erase(0, i);
  return c;
}

AnsiString UnescapeText(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out += static_cast<char>(DecodeAt(text, i));
  return out;
}

AnsiString ExpandCharClass(const AnsiString& body) {
  if (body.empty()) Fail("Error: Empty Interval.");
  std::size_t i = 0;
  const bool negated = body[0] == '^';
  if (negated) i = 1;
  AnsiString out;
  bool havePrev = false;
  unsigned char prev = 0;
  while (i < body.size()) {
    if (body[i] == '-' && havePrev && i + 1 < body.size()) {
      ++i;
      const unsigned char last = DecodeAt(body, i);
      for (int c = prev + 1; c <= last; ++c) out += static_cast<char>(c);
      prev = last;
      continue;
    }
    prev = DecodeAt(body, i);
    havePrev = true;
    out += static_cast<char>(prev);
  }
  ReplaceAll(out, "%HIGH%", CodeRange(128, 255));
  ReplaceAll(out, "%ALL%", CodeRange(1, 255));
  if (!negated) return out;
  bool in[256] = {};
  for (char c : out) in[static_cast<unsigned char>(c)] = true;
  AnsiString rest;
  for (int c = 1; c < 256; ++c)
    if (!in[c]) rest += static_cast<char>(c);
  return rest;
}

int ExtractExpressionItem(AnsiString& e, AnsiString& literal, AnsiString& chars) {
  if (e.empty()) Fail("Empty expression.");
  static const struct { const char* from; const char* to; } kShorthands[] = {
      {"\\d", "[0-9]"}, {"\\D", "[^0-9]"}, {"\\a", "[A-Za-z]"}, {"\\w", "[A-Za-z0-9_]"},
      {"\\W", "[^A-Za-z0-9_]"}, {"\\s", " "}, {"\\S", "[^ ]"}, {"\\t", "\t"}};
  bool rewritten = false;
  for (const auto& s : kShorthands)
    if (e.compare(0, 2, s.from) == 0) {
      e = s.to + e.substr(2);
      rewritten = true;
      break;
    }
  if (!rewritten && e[0] == '.') e = "[%ALL%]" + e.substr(1);

  if (e[0] == '[' && e.size() >= 2) {
    std::size_t i = 1;
    for (;;) {
      if (i >= e.size()) {
        e.clear();
        Fail("Expected ']'.");
      }
      if (e[i] == ']') break;
      i += e[i] == '\\' ? EscapeLength(e, i) : 1;
    }
    const AnsiString body = e.substr(1, i - 1);
    e.erase(0, i + 1);
    chars = ExpandCharClass(body);
    int kind = ekCharsOnce;
    if (!e.empty() && (e[0] == '*' || e[0] == '?' || e[0] == '+')) {
      kind = e[0] == '*' ? ekCharsZeroOrMore : e[0] == '?' ? ekCharsOptional : ekCharsOneOrMore;
      e.erase(0, 1);
    }
    return kind;
  }
  if (e.size() == 1 && std::strchr("*?+[", e[0])) {
    chars = e;
    e.clear();
    return ekCharsOnce;
  }
  std::size_t i = 0, lastStart = 0;
  int count = 0;
  while (i < e.size()) {
    const char c = e[i];
    if (c == '[') break;
    if (c == '*' || c == '?' || c == '+') {
      const int kind = c == '*' ? ekCharsZeroOrMore : c == '?' ? ekCharsOptional : ekCharsOneOrMore;
      if (count <= 1) {
        chars = UnescapeText(e.substr(0, i));
        literal.clear();
        e.erase(0, i + 1);
        return kind;
      }
      literal = UnescapeText(e.substr(0, lastStart));
      e.erase(0, lastStart);
      if (literal.size() == 1) {
        chars = literal;
        return ekCharsOnce;
      }
      return ekString;
    }
    lastStart = i;
    i += c == '\\' ? EscapeLength(e, i) : 1;
    ++count;
  }
  literal = UnescapeText(e.substr(0, i));
  e.erase(0, i);
  return ekString;
}

AnsiString ExtractFirstItem(AnsiString& expression, int& kind) {
  AnsiString rest(expression), literal, chars;
  kind = ExtractExpressionItem(rest, literal, chars);
  AnsiString first = expression.substr(0, expression.size() - rest.size());
  expression = rest;
  return first;
}

AnsiString LiteralToExpression(const AnsiString& text) {
  AnsiString s(text);
  ReplaceAll(s, "\\", "\\\\");
  ReplaceAll(s, "[", "\\[");
  ReplaceAll(s, "*", "\\*");
  ReplaceAll(s, "?", "\\?");
  ReplaceAll(s, "+", "\\+");
  return s;
}

bool ParseActionList(const AnsiString& value, int ownIndex, int& action, int& target) {
  const AnsiString s = UpperText(value);
  const std::size_t n = s.size();
  std::size_t p = 0;
  auto skipBlanks = [&] {
    while (p < n && static_cast<unsigned char>(s[p]) <= 32) ++p;
  };
  skipBlanks();
  if (p >= n) return false;
  while (p < n) {
    const std::size_t w = p;
    while (p < n && s[p] >= 'A' && s[p] <= 'Z') ++p;
    const AnsiString word = s.substr(w, p - w);
    if (word == "NEXT") {
      action = saNext;
      target = 0;
    } else if (word == "EXIT" || word == "MOVE") {
      skipBlanks();
      if (p < n && s[p] == '(') {
        ++p;
        if (p >= n) throw EDarErivaDev("Range check error");
        bool minus = false;
        if (s[p] == '+' || s[p] == '-') {
          minus = s[p] == '-';
          if (++p >= n) throw EDarErivaDev("Range check error");
        }
        const std::size_t d = p;
        while (p < n && s[p] >= '0' && s[p] <= '9') ++p;
        if (p == d) return false;
        if (p >= n) throw EDarErivaDev("Range check error");
        if (s[p] != ')') return false;
        const AnsiString digits = s.substr(d, p - d);
        long long offset = DigitsToNumber(digits);
        if (minus) offset = -offset;
        ++p;        // the ')'
        if (p < n) ++p;  // and the one character after it, unread
        long long t = static_cast<long long>(ownIndex) + offset;
        if (t > 2147483647LL || t < -2147483647LL) t = -1;  // out of range: ends the token when run
        action = word == "EXIT" ? saExitTo : saMove;
        target = static_cast<int>(t);
      } else if (word == "EXIT") {
        action = saExit;
        target = 0;
      } else if (p >= n) {
        action = saMove;
        target = ownIndex;
      } else {
        return false;
      }
    } else {
      return false;
    }
    skipBlanks();
    if (p < n && s[p] == ';') {
      ++p;
      skipBlanks();
      if (p >= n) break;
    }
  }
  return true;
}

std::uint32_t ColorFromText(const AnsiString& text) {
  if (text.size() == 7 && text[0] == '#') {
    std::uint32_t v = 0;
    for (int k = 0; k < 3; ++k) {
      const char a = text[1 + 2 * k], b = text[2 + 2 * k];
      const std::uint32_t part = IsHex(a) && IsHex(b) ? HexValue(a) * 16 + HexValue(b) : 0;
      v |= part << (8 * k);
    }
    return v;
  }
  static const struct { const char* name; std::uint32_t rgb; } kNames[] = {
      {"WHITE", 0xFFFFFF}, {"SILVER", 0xC0C0C0}, {"GRAY", 0x808080}, {"BLACK", 0x000000},
      {"RED", 0xFF0000}, {"MAROON", 0x800000}, {"YELLOW", 0xFFFF00}, {"OLIVE", 0x808000},
      {"LIME", 0x00FF00}, {"GREEN", 0x008000}, {"AQUA", 0x00FFFF}, {"TEAL", 0x008080},
      {"BLUE", 0x0000FF}, {"NAVY", 0x000080}, {"FUCHSIA", 0xFF00FF}, {"PURPLE", 0x800080},
      {"MAGENTA", 0xFF00FF}, {"CYAN", 0x00FFFF}, {"BLUE VIOLET", 0x8A2BE2}, {"GOLD", 0xFFD700},
      {"BROWN", 0xA52A2A}, {"CORAL", 0xFF7F50}, {"VIOLET", 0xEE82EE}};
  const AnsiString up = UpperText(text);
  for (const auto& n : kNames)
    if (up == n.name) {
      // The table is written as RRGGBB; colour values hold red in the low byte.
      return ((n.rgb >> 16) & 0xFF) | (n.rgb & 0xFF00) | ((n.rgb & 0xFF) << 16);
    }
  return 0;
}
