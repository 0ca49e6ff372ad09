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
  // costs nothing per parenthesis, whatever their nesting.
  std::vector<std::size_t> opens(n, kNone), pending;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '[') {
      pending.push_back(i);
    } else if (text[i] == ']' && !pending.empty()) {
      opens[i] = pending.back();
      pending.pop_back();
    }
  }
  const auto skipBlanks = [&](std::size_t j) {
    while (j > 0 && IsBlank(text[j - 1])) --j;
    return j;
  };
  for (std::size_t paren = 0; paren < n; ++paren) {
    if (text[paren] != '(') continue;
    std::size_t j = paren;
    TPathCall call;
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
      call.names.push_back(text.substr(j, end - j));
      const std::size_t before = skipBlanks(j);
      if (before == 0 || text[before - 1] != '.') break;
      shaped = true;
      j = before - 1;
    }
    if (!whole || !shaped) continue;
    std::reverse(call.names.begin(), call.names.end());
    call.offset = j;
    calls.push_back(std::move(call));
  }
}
