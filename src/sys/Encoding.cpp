/*
 * Converts text between Windows-1252, UTF-8 and UTF-16, and decodes file contents and C library
 * messages. A character without a 1252 byte turns into '?' and can be reported as lost or, in the
 * functions that keep characters, becomes a mark: a lead byte and six hex digits, which the
 * conversions to UTF-8 and UTF-16 turn back into the character. A separate scheme serves messages:
 * text that 1252 can't hold goes into a process-wide list under a lock, and its number travels in
 * the 1252 string until the message is turned into UTF-8 for showing.
 */
#include "sys/Encoding.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "sys/FileUtils.h"

#include <array>
#include <cwchar>
#include <langinfo.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

// 0x80..0x9F; the five bytes 1252 leaves undefined keep their C1 code point.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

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

// The inverse of AnsiCharToUnicode. -1 means that no byte exists, and that includes code points
// such as U+0080, because byte 0x80 is the euro sign.
int UnicodeToAnsiChar(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}

namespace {

// UTF-8 of every 1252 byte, as at most three bytes and a length, so the
// conversion is one table load per byte.
struct Utf8Of {
    unsigned char Bytes[3];
    unsigned char Length;
};

// Three bytes are enough because no 1252 character lies above U+FFFF. The table is computed at
// compile time.
constexpr std::array<Utf8Of, 256> MakeUtf8Table()
{
    std::array<Utf8Of, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = (b >= 0x80 && b < 0xA0) ? char32_t(kHigh[b - 0x80]) : char32_t(b);
        Utf8Of& e = t[std::size_t(b)];
        if (cp < 0x80) {
            e = {{static_cast<unsigned char>(cp), 0, 0}, 1};
        } else if (cp < 0x800) {
            e = {{static_cast<unsigned char>(0xC0 | (cp >> 6)), static_cast<unsigned char>(0x80 | (cp & 0x3F)), 0}, 2};
        } else {
            e = {{static_cast<unsigned char>(0xE0 | (cp >> 12)), static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
                  static_cast<unsigned char>(0x80 | (cp & 0x3F))},
                 3};
        }
    }
    return t;
}

constexpr std::array<Utf8Of, 256> kUtf8 = MakeUtf8Table();

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t Load8(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight bytes that need no work: all ASCII, no mark of a kept character and,
// when controls are replaced, none below 0x20.
bool PlainAscii(std::uint64_t v, bool replaceControls)
{
    std::uint64_t bad = v & kHighBits;
    if (replaceControls) {
        // Subtracting 0x20 from each byte sets its top bit when the byte was smaller, and ~v drops
        // bytes that had it set already. A borrow can spill into the next byte up, but only after
        // a real hit, so the comparison with 0 stays exact.
        bad |= (v - kOnes * 0x20) & ~v & kHighBits;
    } else {
        // XOR turns a mark's lead byte into 0, and subtracting one from each byte finds the zero
        // in the same way. The branch above has no such test, so there a lead byte is noticed only
        // if it is below 0x20.
        const std::uint64_t marks = v ^ (kOnes * static_cast<unsigned char>(kUnheldMark));
        bad |= (marks - kOnes) & ~marks & kHighBits;
    }
    return bad == 0;
}

// The UTF-8 of a code point at `w`; the bytes written.
std::size_t PutUtf8(char* w, char32_t cp)
{
    if (cp < 0x80) {
        w[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        w[0] = char(0xC0 | (cp >> 6));
        w[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        w[0] = char(0xE0 | (cp >> 12));
        w[1] = char(0x80 | ((cp >> 6) & 0x3F));
        w[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    w[0] = char(0xF0 | (cp >> 18));
    w[1] = char(0x80 | ((cp >> 12) & 0x3F));
    w[2] = char(0x80 | ((cp >> 6) & 0x3F));
    w[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

}   // namespace

// Appends to out. Growing it may move its buffer, so data must not point into it. With
// replaceControls, characters below 0x20 other than tab, line feed and carriage return become '?'.
void AppendAnsiAsUtf8(std::string& out, const char* data, std::size_t size, bool replaceControls)
{
    if (size == 0) return;
    const std::size_t base = out.size();
    // Three bytes for each input byte is the upper limit, so the loop writes without checks; the
    // last resize cuts off what was not used.
    out.resize(base + size * 3);
    char* w = out.data() + base;
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size && PlainAscii(Load8(data + i), replaceControls)) {
            std::memcpy(w, data + i, 8);
            w += 8;
            i += 8;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(data[i++]);
        if (c < 0x80) {
            if (c == static_cast<unsigned char>(kUnheldMark)) {
                // A mark is seven bytes, its character at most four.
                if (const char32_t cp = UnheldMarkAt(data, size, i - 1)) {
                    w += PutUtf8(w, cp);
                    i += kUnheldMarkSize - 1;
                    continue;
                }
            }
            *w++ = (replaceControls && c < 0x20 && c != '\t' && c != '\n' && c != '\r') ? '?' : char(c);
            continue;
        }
        const Utf8Of& e = kUtf8[c];
        // All three bytes are stored without a branch; those past Length are overwritten by the
        // next character or cut off at the end.
        w[0] = char(e.Bytes[0]);
        w[1] = char(e.Bytes[1]);
        w[2] = char(e.Bytes[2]);
        w += e.Length;
    }
    out.resize(std::size_t(w - out.data()));
}

// Returns how many characters and malformed bytes became '?'. A '?' from the input is not counted,
// so the return value, not the text, tells whether something was lost. data must not point into
// out, which may move when it grows.
std::size_t AppendUtf8AsAnsi(AnsiString& out, const char* data, std::size_t n)
{
    if (n == 0) return 0;
    const std::size_t base = out.size();
    out.resize(base + n);   // never longer than its UTF-8 form
    char* w = out.data() + base;
    std::size_t lost = 0;
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && PlainAscii(Load8(data + i), false)) {
            std::memcpy(w, data + i, 8);
            w += 8;
            i += 8;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            // A mark's bytes from outside are no kept character: only a
            // reader that keeps characters makes one.
            const bool forged = c == static_cast<unsigned char>(kUnheldMark) && UnheldMarkAt(data, n, i) != 0;
            *w++ = forged ? '?' : char(c);
            // Only the lead byte is replaced; the six digits follow as ordinary text.
            lost += forged;
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        // min is the smallest code point that needs len bytes, which exposes overlong forms: C0 80
        // would decode to 0, so it counts as two malformed bytes.
        char32_t min;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
        else { len = 0; cp = 0; min = 0; }
        bool ok = len > 0 && i + std::size_t(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(data[i + std::size_t(k)]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // one malformed byte becomes one replacement; resynchronise after it
            *w++ = '?';
            ++lost;
            ++i;
            continue;
        }
        const int b = UnicodeToAnsiChar(cp);
        if (b < 0) {
            *w++ = '?';
            ++lost;
        } else {
            *w++ = char(b);
        }
        i += std::size_t(len);
    }
    out.resize(std::size_t(w - out.data()));
    return lost;
}

// Returns the kept character, or 0 when no complete, valid mark starts here. Hex letters must be
// capitals, as UnheldMark writes them: the lead byte and 000416 give U+0416. The comparison of at
// with size comes first, as size - at would wrap otherwise.
char32_t UnheldMarkAt(const char* text, std::size_t size, std::size_t at)
{
    if (at >= size || text[at] != kUnheldMark || size - at < kUnheldMarkSize) return 0;
    char32_t cp = 0;
    for (std::size_t k = 1; k < kUnheldMarkSize; ++k) {
        const char h = text[at + k];
        if (h >= '0' && h <= '9') cp = cp * 16 + char32_t(h - '0');
        else if (h >= 'A' && h <= 'F') cp = cp * 16 + char32_t(h - 'A' + 10);
        else return 0;
    }
    // Only what the reader makes: a character that has no byte of its own.
    if (cp < 0x80 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || UnicodeToAnsiChar(cp) >= 0) return 0;
    return cp;
}

// A mark counts as one character, and so does each byte outside a mark. UnheldMarkAt accepts only
// a mark that fits in size, so the longer step can't overrun.
std::size_t TextCharacterCount(const char* text, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; ++count)
        at += UnheldMarkAt(text, size, at) ? kUnheldMarkSize : 1;
    return count;
}

// Gives the byte length of the first count characters, so a cut there doesn't split a mark. A text
// with fewer characters gives size.
std::size_t TextCharactersPrefix(const char* text, std::size_t size, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < size; ++n)
        at += UnheldMarkAt(text, size, at) ? kUnheldMarkSize : 1;
    return at;
}

// Bytes outside the marks stay as they are, so the result may mix 1252 bytes with UTF-8 sequences.
AnsiString WithUnheldMarksAsUtf8(const AnsiString& text)
{
    AnsiString out;
    std::size_t from = 0;
    for (std::size_t at = text.find(kUnheldMark); at != AnsiString::npos; at = text.find(kUnheldMark, at + 1)) {
        const char32_t cp = UnheldMarkAt(text.data(), text.size(), at);
        if (!cp) continue;
        out.append(text, from, at - from);
        char utf8[4];
        out.append(utf8, PutUtf8(utf8, cp));
        from = at + kUnheldMarkSize;
        at = from - 1;
    }
    // A replaced mark moves from to at least kUnheldMarkSize, so 0 means that nothing was changed.
    if (from == 0) return text;
    return out.append(text, from, AnsiString::npos);
}

bool HoldsUnheldMark(const AnsiString& text)
{
    for (std::size_t at = text.find(kUnheldMark); at != AnsiString::npos; at = text.find(kUnheldMark, at + 1))
        if (UnheldMarkAt(text.data(), text.size(), at)) return true;
    return false;
}

// A character that has a byte comes back as that byte, so callers need not test for one first. Six
// digits hold everything up to 0x10FFFF: U+1F600 gives 01F600 behind the lead byte.
AnsiString UnheldMark(char32_t cp)
{
    const int b = UnicodeToAnsiChar(cp);
    if (b >= 0) return AnsiString(1, char(b));
    char mark[kUnheldMarkSize + 1];
    std::snprintf(mark, sizeof mark, "%c%06X", kUnheldMark, static_cast<unsigned>(cp));
    return AnsiString(mark, kUnheldMarkSize);
}

// Looks only for the characters that need a mark and leaves the runs between them to
// AppendUtf8AsAnsi, so malformed bytes and marks in the input are handled and counted there. A
// kept character is not counted as lost. For a, U+0416, b the run a goes first, then the mark, and
// b follows after the loop.
std::size_t AppendUtf8KeepingCharacters(AnsiString& out, const char* data, std::size_t size)
{
    std::size_t lost = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // len 1 here means a byte that can't start a sequence. It stays in the run, where it
        // becomes '?'.
        if (len == 1 || i + len > size || !IsWellFormedUtf8(data + i, len)) {
            ++i;
            continue;
        }
        char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(data[i + k]) & 0x3F);
        if (UnicodeToAnsiChar(cp) >= 0) {
            i += len;
            continue;
        }
        // The run before it as the plain conversion reads it (and counts it).
        lost += AppendUtf8AsAnsi(out, data + from, i - from);
        out += UnheldMark(cp);
        i += len;
        from = i;
    }
    return lost + AppendUtf8AsAnsi(out, data + from, size - from);
}

std::string AnsiToUtf8(const AnsiString& s)
{
    std::string out;
    AppendAnsiAsUtf8(out, s.data(), s.size());
    return out;
}

AnsiString Utf8ToAnsi(const std::string& s, bool* lossy)
{
    AnsiString out;
    const std::size_t lost = AppendUtf8AsAnsi(out, s.data(), s.size());
    if (lossy) *lossy = lost != 0;
    return out;
}

// Applies the same tests as AppendUtf8AsAnsi, including those for overlong forms and surrogates.
// The two have to agree, since AppendUtf8KeepingCharacters uses both on the same bytes. Empty
// input is well-formed.
bool IsWellFormedUtf8(const char* data, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
        else return false;
        if (i + std::size_t(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(data[i + std::size_t(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += std::size_t(len);
    }
    return true;
}

// Characters below 0x20, 0x7F and bytes that form no valid sequence are written as \x and two hex
// digits; a line feed gives \x0a. One byte is escaped at a time, so a valid character behind a
// broken one is still found.
std::string Utf8ForDisplay(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        if ((c & 0xE0) == 0xC0) len = 2;
        else if ((c & 0xF0) == 0xE0) len = 3;
        else if ((c & 0xF8) == 0xF0) len = 4;
        if (c >= 0x20 && c != 0x7F && i + len <= s.size() && IsWellFormedUtf8(s.data() + i, len)) {
            out.append(s, i, len);
            i += len;
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
        ++i;
    }
    return out;
}

// Quotes and backslashes are escaped first; the other way round, the backslashes that
// Utf8ForDisplay adds would be doubled.
std::string QuotedForDisplay(const std::string& s)
{
    std::string escaped;
    escaped.reserve(s.size() + 2);
    for (const char c : s) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return '"' + Utf8ForDisplay(escaped) + '"';
}

std::u16string AnsiToUtf16(const AnsiString& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == kUnheldMark) {
            if (const char32_t cp = UnheldMarkAt(s.data(), s.size(), i)) {
                if (cp < 0x10000) {
                    out += char16_t(cp);
                } else {
                    // U+1F600 less 0x10000 is 0xF600: its upper ten bits give D83D and its lower
                    // ten DE00.
                    out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                    out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                }
                i += kUnheldMarkSize - 1;
                continue;
            }
        }
        out += char16_t(AnsiCharToUnicode(static_cast<unsigned char>(s[i])));
    }
    return out;
}

namespace {

// Whether UTF-16 `s` holds a kept character's mark at `at`, which no text
// from outside may bring in.
bool ForgedMarkAt(const std::u16string& s, std::size_t at)
{
    if (s[at] != char16_t(static_cast<unsigned char>(kUnheldMark)) || s.size() - at < kUnheldMarkSize) return false;
    char mark[kUnheldMarkSize];
    for (std::size_t k = 0; k < kUnheldMarkSize; ++k) {
        // Checked before narrowing: the cast keeps only the low byte, so U+0130 would pass for the
        // digit 0.
        if (s[at + k] > 0x7F) return false;
        mark[k] = char(s[at + k]);
    }
    return UnheldMarkAt(mark, kUnheldMarkSize, 0) != 0;
}

}   // namespace

AnsiString Utf16ToAnsi(const std::u16string& s, bool* lossy)
{
    AnsiString out;
    out.reserve(s.size());
    bool lost = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t u = s[i];
        if (ForgedMarkAt(s, i)) {
            out += '?';
            lost = true;
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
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

AnsiString Utf16ToAnsiKeepingCharacters(const std::u16string& s)
{
    AnsiString out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (ForgedMarkAt(s, i)) {
            out += '?';
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out += UnheldMark(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += '?';
        } else {
            // UnheldMark returns a plain byte where one exists, so this line serves both kinds of
            // character.
            out += UnheldMark(u);
        }
    }
    return out;
}

// The separators can be replaced after the conversion, as the backslash byte does not occur inside
// a multi-byte UTF-8 sequence.
std::string ToOsPath(const AnsiString& path)
{
    std::string out = AnsiToUtf8(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

AnsiString FromOsPath(const std::string& path, bool* lossy) {
  AnsiString text = Utf8ToAnsi(path, lossy);
  // A backslash in a name comes back from ToOsPath as a separator: the path
  // would lead to another file.
  if (lossy && path.find('\\') != std::string::npos) *lossy = true;
  return text;
}

namespace {

// The lines of a decoded text: it ends at its first NUL, as a C string read
// would end it; lines end at CR LF, LF or CR.
template <class Text>
void SplitTextLines(Text text, std::vector<Text>& lines) {
  if (const auto nul = text.find('\0'); nul != Text::npos) text.resize(nul);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find_first_of("\r\n", start);
    if (end == Text::npos) end = text.size();
    // Lines are added to what the vector already holds. Blank lines in between are kept, but a
    // line end at the very end starts no further line: a, CR LF, CR LF, b gives a, an empty line
    // and b.
    lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

bool StartsWith(const std::string& data, const char* mark, std::size_t n) {
  return data.size() >= n && data.compare(0, n, mark, n) == 0;
}

// The caller must have checked IsUtf16Marked: data[0] is read without a test and the two mark
// bytes are skipped. A first byte of FF means low byte first. An odd byte at the end is dropped.
std::u16string Utf16Units(const std::string& data) {
  const bool little = data[0] == '\xFF';
  std::u16string wide;
  for (std::size_t i = 2; i + 1 < data.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(data[little ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(data[little ? i + 1 : i]);
    wide += static_cast<char16_t>(lo | (hi << 8));
  }
  return wide;
}

bool IsUtf16Marked(const std::string& data) { return StartsWith(data, "\xFF\xFE", 2) || StartsWith(data, "\xFE\xFF", 2); }


}  // namespace

void AppendCodePointUtf8(std::string& out, char32_t cp) {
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

void DecodeTextLines(const std::string& data, std::vector<AnsiString>& lines, bool keepCharacters) {
  AnsiString text;
  // The marks are tested first, as they settle the encoding. Unmarked data is examined as UTF-8
  // only when characters are kept; otherwise its bytes are taken as 1252 text.
  if (StartsWith(data, "\xEF\xBB\xBF", 3)) {
    if (keepCharacters) AppendUtf8KeepingCharacters(text, data.data() + 3, data.size() - 3);
    else text = Utf8ToAnsi(data.substr(3));
  } else if (IsUtf16Marked(data)) {
    text = keepCharacters ? Utf16ToAnsiKeepingCharacters(Utf16Units(data)) : Utf16ToAnsi(Utf16Units(data));
  } else if (keepCharacters &&
             std::any_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
             IsWellFormedUtf8(data.data(), data.size())) {
    // UTF-8 without a mark, as most editors and spreadsheets save it: read
    // as Windows-1252, each Russian letter became two. A text of 1252 bytes
    // beyond ASCII is almost never well-formed UTF-8 ("ção" is E7 E3 6F).
    AppendUtf8KeepingCharacters(text, data.data(), data.size());
  } else {
    text = data;
  }
  SplitTextLines(std::move(text), lines);
}

// Unlike DecodeTextLines, this tries UTF-8 for all unmarked data and falls back to 1252 only when
// the data is malformed as UTF-8.
void DecodeTextLinesUtf8(const std::string& data, std::vector<std::string>& lines) {
  std::string text;
  if (StartsWith(data, "\xEF\xBB\xBF", 3)) {
    text = data.substr(3);
  } else if (IsUtf16Marked(data)) {
    const std::u16string wide = Utf16Units(data);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const char16_t u = wide[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        AppendCodePointUtf8(text, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00));
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        // A lone half of a pair is no character: the byte that stands for
        // none keeps the line from reading as another text.
        text += '\xFF';
      } else {
        AppendCodePointUtf8(text, u);
      }
    }
  } else if (IsWellFormedUtf8(data.data(), data.size())) {
    text = data;
  } else {
    text = AnsiToUtf8(data);
  }
  SplitTextLines(std::move(text), lines);
}

// Returns false and leaves lines untouched when the file can't be read; otherwise the new lines
// are appended.
bool ReadTextFileLines(const AnsiString& path, std::vector<AnsiString>& lines, bool keepCharacters) {
  std::string data;
  if (!ReadFileBytes(path, data)) return false;
  DecodeTextLines(data, lines, keepCharacters);
  return true;
}

namespace {

// The marks' names, by number; kept for the process, as a message may be
// shown at any time after it was made. Each distinct name is kept once.
constexpr char kShownMark = '\x1b';
std::mutex g_shownLock;
// Entries are only added, so an index handed out in a message stays valid. Guarded by g_shownLock.
std::vector<std::string> g_shownNames;

}  // namespace

// Text that 1252 can hold is returned directly. Other text is stored, and its index in decimal
// between two kShownMark bytes is returned for AnsiToShownUtf8 to replace. The same bytes get the
// same index, so repeated messages don't grow the list.
AnsiString ShownOsText(const std::string& os) {
  bool lossy = false;
  AnsiString held = Utf8ToAnsi(os, &lossy);
  if (!lossy) return held;
  const std::lock_guard<std::mutex> hold(g_shownLock);
  std::size_t n = 0;
  while (n < g_shownNames.size() && g_shownNames[n] != os) ++n;
  if (n == g_shownNames.size()) g_shownNames.push_back(os);
  return AnsiString(1, kShownMark) + std::to_string(n) + AnsiString(1, kShownMark);
}

std::string AnsiToShownUtf8(const AnsiString& s) {
  if (s.find(kShownMark) == AnsiString::npos) return AnsiToUtf8(s);
  std::string out;
  std::size_t from = 0;
  while (from < s.size()) {
    const std::size_t open = s.find(kShownMark, from);
    const std::size_t close = open == AnsiString::npos ? open : s.find(kShownMark, open + 1);
    std::size_t n = 0;
    // Without an opening mark open is npos and open + 1 wraps to 0, but mark is then false and the
    // digit loop doesn't run.
    bool mark = close != AnsiString::npos && close > open + 1;
    for (std::size_t i = open + 1; mark && i < close; ++i) {
      mark = s[i] >= '0' && s[i] <= '9';
      n = n * 10 + static_cast<std::size_t>(s[i] - '0');
    }
    std::string name;
    if (mark) {
      // The name is copied under the lock, because another thread's push_back may move the
      // entries.
      const std::lock_guard<std::mutex> hold(g_shownLock);
      mark = n < g_shownNames.size();
      if (mark) name = Utf8ForDisplay(g_shownNames[n]);
    }
    // No valid number: the text up to and including the opening mark is copied and the search goes
    // on behind it, so the second mark may open the next pair.
    if (!mark) {
      const std::size_t end = open == AnsiString::npos ? s.size() : open + 1;
      out += AnsiToUtf8(s.substr(from, end - from));
      from = end;
      continue;
    }
    out += AnsiToUtf8(s.substr(from, open - from)) + name;
    from = close + 1;
  }
  return out;
}

// Only the runs that 1252 can't hold are replaced by a number; the rest stays readable. In U+0416
// U+0443 .txt the two letters share one number and .txt follows as it is.
AnsiString Utf8ToShownAnsi(const std::string& s) {
  bool lossy = false;
  AnsiString held = Utf8ToAnsi(s, &lossy);
  if (!lossy) return held;
  AnsiString out;
  std::string unheld;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A malformed byte is handled alone; it counts as lost below and goes into the run unchanged.
    if (i + len > s.size() || !IsWellFormedUtf8(s.data() + i, len)) len = 1;
    const std::size_t before = out.size();
    if (AppendUtf8AsAnsi(out, s.data() + i, len) != 0) {
      out.resize(before);
      unheld.append(s, i, len);
    } else if (!unheld.empty()) {
      // The converted character is already in out, so it is taken off and put back behind the run
      // that precedes it.
      const AnsiString letter = out.substr(before);
      out.resize(before);
      out += ShownOsText(unheld) + letter;
      unheld.clear();
    }
    i += len;
  }
  if (!unheld.empty()) out += ShownOsText(unheld);
  return out;
}

AnsiString LocaleTextToAnsi(const char* text) {
  if (!text) return AnsiString();
  const std::size_t size = std::strlen(text);
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return ShownOsText(std::string(text, size));
  // Another codeset (ISO-8859-1, KOI8-R, plain ASCII): its characters through
  // the C library's own decoding, which knows the locale's.
  std::string utf8;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < size;) {
    wchar_t wide = 0;
    const std::size_t n = std::mbrtowc(&wide, text + at, size - at, &state);
    // An invalid or incomplete sequence costs one byte and gives one '?'. The state is reset
    // because mbrtowc leaves it undefined after an error.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      utf8 += '?';
      state = std::mbstate_t{};
      ++at;
      continue;
    }
    at += n;
    // Relies on wchar_t holding a Unicode code point, as it does in glibc.
    AppendCodePointUtf8(utf8, static_cast<char32_t>(wide));
  }
  return ShownOsText(utf8);
}

AnsiString ErrnoText(int error) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  return LocaleTextToAnsi(strerror_r(error, buf, sizeof buf));
}

AnsiString SignalText(int signal) { return LocaleTextToAnsi(strsignal(signal)); }

// A system_error carries a C library message in the locale's encoding and needs converting; the
// text of other exceptions is taken as 1252 bytes as it stands.
AnsiString ExceptionText(const std::exception& e) {
  const char* text = e.what();
  if (dynamic_cast<const std::system_error*>(&e)) return LocaleTextToAnsi(text);
  return text ? AnsiString(text) : AnsiString();
}
