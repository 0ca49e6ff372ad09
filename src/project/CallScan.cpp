#include "project/CallScan.h"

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
