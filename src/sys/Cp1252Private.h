// Internal to src/sys: Windows-1252 <-> UTF-8 and the OS path form, used until
// the shared text conversions are available here.
#pragma once

#include "sys/WinTypes.h"

namespace orv_sys_detail {

// Entry i belongs to byte 0x80 + i, so byte 0x93 is entry 19, 0x201C. Bytes such as 0x81 map to
// their own number, which lets them survive a conversion there and back.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Bytes from 0xA0 up equal their code points and need no table: 0xE7 becomes C3 A7. The result can
// outgrow the reserved size, as one byte takes up to three.
inline std::string AnsiToUtf8(const AnsiString& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0xA0)
      AppendUtf8(out, kCp1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

// Searches the table backwards, from code point to byte. A code point with no byte becomes '?',
// which the caller can't tell from a real question mark.
inline char CodePointToAnsi(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

// Bytes that are not valid UTF-8 are taken as Windows-1252 bytes as they stand.
inline AnsiString Utf8ToAnsi(const std::string& s) {
  AnsiString out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2; cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3; cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4; cp = c & 0x07;
    }
    // len is still 0 for a stray continuation byte. The length test comes before the loop so that
    // the loop reads inside the string.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // One byte is kept and reading resumes right behind it: a text of E7 61 gives 0xE7 and then
    // 'a'.
    if (!ok) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += CodePointToAnsi(cp);
    i += len;
  }
  return out;
}

inline std::string ToOsPath(const AnsiString& path) {
  AnsiString p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return AnsiToUtf8(p);
}

inline AnsiString FromOsPath(const std::string& path) { return Utf8ToAnsi(path); }

}  // namespace orv_sys_detail
