#include "sys/Encoding.h"

#include <array>

namespace {

// 0x80..0x9F; the five bytes 1252 leaves undefined keep their C1 code point.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void appendAnsi(AnsiString& out, char32_t cp, bool& lossy)
{
    int b = UnicodeToAnsiChar(cp);
    if (b < 0) {
        out += '?';
        lossy = true;
    } else {
        out += char(b);
    }
}

}   // namespace

char32_t AnsiCharToUnicode(unsigned char c)
{
    return (c >= 0x80 && c < 0xA0) ? char32_t(kHigh[c - 0x80]) : char32_t(c);
}

int UnicodeToAnsiChar(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}

std::string AnsiToUtf8(const AnsiString& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) appendUtf8(out, AnsiCharToUnicode(static_cast<unsigned char>(c)));
    return out;
}

AnsiString Utf8ToAnsi(const std::string& s, bool* lossy)
{
    AnsiString out;
    out.reserve(s.size());
    bool lost = false;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        char32_t min;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
        else { len = 0; cp = 0; min = 0; }
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // one malformed byte becomes one replacement; resynchronise after it
            out += '?';
            lost = true;
            ++i;
            continue;
        }
        appendAnsi(out, cp, lost);
        i += std::size_t(len);
    }
    if (lossy) *lossy = lost;
    return out;
}

std::u16string AnsiToUtf16(const AnsiString& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (char c : s) out += char16_t(AnsiCharToUnicode(static_cast<unsigned char>(c)));
    return out;
}

AnsiString Utf16ToAnsi(const std::u16string& s, bool* lossy)
{
    AnsiString out;
    out.reserve(s.size());
    bool lost = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;   // a pair: never a 1252 character
            out += '?';
            lost = true;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += '?';
            lost = true;
        } else {
            appendAnsi(out, u, lost);
        }
    }
    if (lossy) *lossy = lost;
    return out;
}

std::string ToOsPath(const AnsiString& path)
{
    std::string out = AnsiToUtf8(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

AnsiString FromOsPath(const std::string& path, bool* lossy) { return Utf8ToAnsi(path, lossy); }
