#include "core/TextHelpers.h"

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

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

AnsiString Base64Encode(const AnsiString& bytes) {
  AnsiString out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Lenient decoding: characters outside the alphabet are skipped, a '=' in the
// padding place of a group ends the data, any other '=' is skipped. A text that
// stops inside a group of four gives nothing.
AnsiString Base64Decode(const AnsiString& text) {
  AnsiString out;
  unsigned group = 0;
  int count = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      if (count >= 2) {
        if (count == 2) out += static_cast<char>(group >> 4);
        else {
          out += static_cast<char>(group >> 10);
          out += static_cast<char>((group >> 2) & 0xFF);
        }
        return out;
      }
      continue;
    }
    const int v = Base64Value(c);
    if (v < 0) continue;
    group = (group << 6) | static_cast<unsigned>(v);
    if (++count == 4) {
      out += static_cast<char>((group >> 16) & 0xFF);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  if (count != 0) return AnsiString();
  return out;
}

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
    result = UpToFirstZero(Base64Decode(plain));
  } else {
    AnsiString scrambled = Base64Encode(text);
    for (char& c : scrambled) c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleConstant);
    result = UpToFirstZero(std::move(scrambled));
  }
}
