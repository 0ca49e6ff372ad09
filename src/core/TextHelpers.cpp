#include "core/TextHelpers.h"

#include "items/Base64.h"

#include "sys/StringList.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/regex.hpp>

#include <cstdio>
#include <vector>

void SplitString(TStrings* list, const AnsiString& text, const AnsiString& delimiter) {
  if (!list || delimiter.empty()) return;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t at = text.find(delimiter, start);
    if (at == AnsiString::npos) {
      list->Add(text.substr(start));
      break;
    }
    list->Add(text.substr(start, at - start));
    start = at + delimiter.size();
  }
}

void RegexSplit(TStrings* list, const AnsiString& text, const AnsiString& pattern) {
  if (!list) return;
  const boost::regex re(pattern);
  // Collected first, so that a search that throws leaves the list untouched.
  std::vector<AnsiString> parts;
  auto start = text.begin();
  boost::smatch m;
  // match_not_null: a zero-length match would never move the cut forward.
  while (boost::regex_search(start, text.end(), m, re, boost::match_default | boost::match_not_null)) {
    parts.emplace_back(start, m[0].first);
    start = m[0].second;
  }
  parts.emplace_back(start, text.end());
  for (const AnsiString& part : parts) list->Add(part);
}

AnsiString RegexGroup(const AnsiString& text, const AnsiString& pattern, int index) {
  const boost::regex re(pattern);
  boost::smatch m;
  if (index < 0 || !boost::regex_search(text, m, re)) return AnsiString();
  if (static_cast<std::size_t>(index) >= m.size() || !m[index].matched) return AnsiString();
  return m[index].str();
}

AnsiString ReplaceAll(const AnsiString& text, const AnsiString& search, const AnsiString& replacement) {
  AnsiString result = text;
  if (!search.empty()) boost::algorithm::replace_all(result, search, replacement);
  return result;
}

AnsiString FormatVersionNumber(int version) {
  const int major = version / 1000;
  const int minor = (version - major * 1000) / 100;
  const int release = version - major * 1000 - minor * 100;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d.%d.%02d", major, minor, release);
  return buf;
}

namespace {

// Applied to every character of the Base64 form. Its top bit keeps every Base64
// character and '=' away from zero, so the scrambled form is a safe C string.
constexpr unsigned char kScrambleConstant = 0xA5;

AnsiString UpToFirstZero(AnsiString s) {
  const std::size_t zero = s.find('\0');
  if (zero != AnsiString::npos) s.resize(zero);
  return s;
}

}  // namespace

void ScrambleText(const AnsiString& text, AnsiString& result, bool descramble) {
  if (descramble) {
    AnsiString plain = text;
    for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleConstant);
    result = UpToFirstZero(Base64DecodeText(plain));
  } else {
    AnsiString scrambled = Base64EncodeText(text);
    for (char& c : scrambled) c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleConstant);
    result = UpToFirstZero(std::move(scrambled));
  }
}
