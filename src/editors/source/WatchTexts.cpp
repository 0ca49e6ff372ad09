#include "editors/source/WatchTexts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kDefaultFormat[] = "%.2f";
// Wider fields or more digits than this are no format anyone reads in a tree.
constexpr int kMaxFormatDigits = 2;

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Tabs end a name as blanks do: an indented first token is a name too.
bool IsBackwardStop(char c) {
  return c == ' ' || c == '\t' || c == '=' || c == '(' || c == ')' || c == ',' || c == ';';
}
bool IsForwardStop(char c) {
  return c == ' ' || c == '\t' || c == '(' || c == ')' || c == ',' || c == ':' || c == '.' || c == ';';
}

// Reads up to kMaxFormatDigits digits at `i`.
bool SkipDigits(const AnsiString& s, size_t& i) {
  size_t n = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++n;
  return n <= static_cast<size_t>(kMaxFormatDigits);
}

// name ( '[' index ']' )* ( '.' name ( '[' index ']' )* )*, brackets balanced
// and not empty, every name at most kMaxWatchName long.
bool IsWatchExpression(const AnsiString& e) {
  size_t i = 0;
  for (;;) {
    if (i >= e.size() || !IsIdentStart(e[i])) return false;
    const size_t start = i;
    while (i < e.size() && IsIdentChar(e[i])) ++i;
    if (i - start > static_cast<size_t>(kMaxWatchName)) return false;
    while (i < e.size() && e[i] == '[') {
      int depth = 0;
      const size_t open = i;
      for (; i < e.size(); ++i) {
        if (e[i] == '[') ++depth;
        else if (e[i] == ']' && --depth == 0) break;
      }
      if (i >= e.size() || i == open + 1) return false;
      ++i;
    }
    if (i == e.size()) return true;
    if (e[i] != '.') return false;
    ++i;
  }
}

}  // namespace

AnsiString SafeNumberFormat(const AnsiString& format) {
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::strchr("-+ #0", format[i]) && format[i] != '\0') ++i;
    if (!SkipDigits(format, i)) return kDefaultFormat;
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (!SkipDigits(format, i)) return kDefaultFormat;
    }
    if (i >= format.size() || !std::strchr("feEgG", format[i]) || format[i] == '\0') return kDefaultFormat;
    ++conversions;
  }
  return conversions == 1 ? format : AnsiString(kDefaultFormat);
}

AnsiString FormatWatchNumber(const AnsiString& format, double value) {
  const AnsiString safe = SafeNumberFormat(format);
  const int n = std::snprintf(nullptr, 0, safe.c_str(), value);
  if (n <= 0) return AnsiString();
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::snprintf(buffer.data(), buffer.size(), safe.c_str(), value);
  return AnsiString(buffer.data(), static_cast<size_t>(n));
}

AnsiString WatchExpressionAt(const AnsiString& line, int column) {
  const int length = static_cast<int>(line.size());
  if (column < 1 || column > length || !IsIdentChar(line[column - 1])) return AnsiString();
  int s = column;
  while (s > 1 && !IsBackwardStop(line[s - 2])) --s;
  int e = column;
  while (e <= length && !IsForwardStop(line[e - 1])) ++e;
  if (e <= s) return AnsiString();
  const AnsiString expression = line.substr(static_cast<size_t>(s - 1), static_cast<size_t>(e - s));
  return IsWatchExpression(expression) ? expression : AnsiString();
}

AnsiString WatchHintLine(const AnsiString& name, const AnsiString& value, const AnsiString& type) {
  return name + " = " + value + "  [ " + type + " ]";
}

AnsiString QualifyWatchName(TWatchScope scope, const AnsiString& ownerName, const AnsiString& expression) {
  if (scope == TWatchScope::IO || ownerName.empty()) return expression;
  return ownerName + "." + expression;
}
