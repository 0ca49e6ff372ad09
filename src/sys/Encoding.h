// Conversions at the boundaries: 8-bit texts are Windows-1252 bytes, the OS
// (paths, command lines, files we hand to other programs) speaks UTF-8 and the
// GUI speaks UTF-16. Every 1252 byte has a Unicode partner, including the five
// bytes 1252 leaves undefined (0x81 0x8D 0x8F 0x90 0x9D map to U+0081...),
// so Ansi -> Unicode -> Ansi returns the same bytes.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

// The Unicode code point of a 1252 byte, and the byte of a code point
// (-1 when the code point has no 1252 byte).
char32_t AnsiCharToUnicode(unsigned char c);
int UnicodeToAnsiChar(char32_t cp);

std::string AnsiToUtf8(const AnsiString& s);
// The UTF-8 bytes of one code point, appended.
void AppendCodePointUtf8(std::string& out, char32_t cp);
// Characters with no 1252 byte, and malformed UTF-8 bytes, become '?' and set
// *lossy (when given); otherwise *lossy is set to false.
AnsiString Utf8ToAnsi(const std::string& s, bool* lossy = nullptr);

// The same conversions appending to a buffer the caller keeps, for writers and
// readers that convert many texts in a row. With `replaceControls`, the control
// characters below 0x20 other than tab, LF and CR become '?' (XML has no form
// for them). AppendUtf8AsAnsi answers how many characters became '?'.
void AppendAnsiAsUtf8(std::string& out, const char* data, std::size_t size, bool replaceControls = false);
std::size_t AppendUtf8AsAnsi(AnsiString& out, const char* data, std::size_t size);

// A character that Windows-1252 has no byte for, kept in an 8-bit text that
// must give it back whole (an ST body, a declaration's start value or
// comment read from a project): the mark byte and the code point as six
// upper-case hex digits. XML has no form for the mark byte, and the mark's
// bytes in any other text from outside (UTF-8 or UTF-16) are read as '?', so
// only the keeping readers make one; AppendAnsiAsUtf8 (and so every writer
// of UTF-8, and AnsiToUtf16) gives the character back for each mark.
constexpr char kUnheldMark = '\x1a';
constexpr std::size_t kUnheldMarkSize = 7;
// The code point of the mark at `text[at]`, or 0 where none begins there.
char32_t UnheldMarkAt(const char* text, std::size_t size, std::size_t at);
// The mark of `cp`; `cp` itself for a character the 8-bit texts hold.
AnsiString UnheldMark(char32_t cp);
// AppendUtf8AsAnsi that keeps each character the 8-bit texts cannot hold as
// its mark; only malformed bytes become '?', and the answer counts them.
std::size_t AppendUtf8KeepingCharacters(AnsiString& out, const char* data, std::size_t size);

// The characters of an 8-bit text, each kept character's mark counting one:
// a field's limit is in characters, whatever a character takes inside.
std::size_t TextCharacterCount(const char* text, std::size_t size);
inline std::size_t TextCharacterCount(const AnsiString& text) { return TextCharacterCount(text.data(), text.size()); }
// The bytes of the first `count` characters of `text`: a cut there never
// falls inside a mark.
std::size_t TextCharactersPrefix(const char* text, std::size_t size, std::size_t count);

// `text` with each kept character's mark made the character's UTF-8 bytes,
// and every other byte as it stands: C written in a 1252 file, whose
// compiler reads a character outside ASCII as UTF-8.
AnsiString WithUnheldMarksAsUtf8(const AnsiString& text);
// Whether `text` holds a kept character's mark: such a text has no
// Windows-1252 form, and a file of it is written in UTF-8.
bool HoldsUnheldMark(const AnsiString& text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF). Text that is not may be taken as 1252.
bool IsWellFormedUtf8(const char* data, std::size_t size);
// UTF-8 from outside (an argument) for a line a person reads: its well-formed
// characters as they were given, every malformed byte and control character
// as \xNN, so that the line stays UTF-8 and one line.
std::string Utf8ForDisplay(const std::string& s);
// The same in double quotes, with '"' and '\\' after a backslash: a value
// in a message shows where it begins and ends, a blank or an empty one too.
std::string QuotedForDisplay(const std::string& s);

// A name from the OS that the program's texts cannot hold (a folder whose
// name is not Windows-1252), for a message that names it: a mark in the
// program's text that AnsiToShownUtf8 (the writers of stderr and of the
// window's texts) shows as the OS gave it, rather than as "??". A name the
// texts can hold comes back as the text itself.
AnsiString ShownOsText(const std::string& os);
// `s` for a person: AnsiToUtf8, each mark of ShownOsText as its name
// (Utf8ForDisplay's form).
std::string AnsiToShownUtf8(const AnsiString& s);
// UTF-8 from outside for a line a person reads (a script's error, what it
// prints): what the texts hold as itself, each run of letters they cannot
// hold (and of bytes that are no UTF-8) as ShownOsText's mark of it, so that
// AnsiToShownUtf8 gives the line back as it came, never with "?".
AnsiString Utf8ToShownAnsi(const std::string& s);

// A text of the C library (strerror, strsignal, dlerror, an exception's
// what() made of them) in the locale's encoding, which is UTF-8 once the
// window has set the locale, as the program's text: put into a 1252 message
// as it comes, it would reach the screen encoded twice. A character the
// texts cannot hold is kept as ShownOsText keeps a name.
AnsiString LocaleTextToAnsi(const char* text);
// The C library's words for an errno value and for a signal, so converted;
// thread-safe.
AnsiString ErrnoText(int error);
AnsiString SignalText(int signal);
// What an exception says, as a message's text: a std::system_error (and so a
// filesystem_error or a stream's failure) carries the C library's words, in
// the locale's encoding; the program's own exceptions say theirs in 1252.
AnsiString ExceptionText(const std::exception& e);

std::u16string AnsiToUtf16(const AnsiString& s);
// Characters with no 1252 byte and unpaired surrogates become '?' and set *lossy.
AnsiString Utf16ToAnsi(const std::u16string& s, bool* lossy = nullptr);
// The same keeping each character without a 1252 byte as its mark (the text
// of a code editor, which is saved as it was typed); only unpaired
// surrogates become '?'.
AnsiString Utf16ToAnsiKeepingCharacters(const std::u16string& s);

// A path as the system writes it (1252, '\' separators) -> a path for the OS
// (UTF-8, '/' separators).
std::string ToOsPath(const AnsiString& path);
// A path from the OS (UTF-8) -> 1252. Separators stay '/'; the system's path
// helpers accept both. *lossy reports names the 8-bit text cannot hold, and
// a backslash in a name, which ToOsPath would give back as a separator.
AnsiString FromOsPath(const std::string& path, bool* lossy = nullptr);

// The lines of a text file whose encoding its byte-order mark names (UTF-8,
// UTF-16 little or big endian; none: 1252). Characters with no 1252 byte and
// malformed sequences become '?'; a NUL ends the text; lines end at CR LF, LF
// or CR, and a break after the last line adds no line. Appends to `lines`;
// false when the file cannot be read.
// With `keepCharacters`, a character without a 1252 byte is kept as its mark
// instead (a file of declarations, whose start values and comments are
// texts of the project).
bool ReadTextFileLines(const AnsiString& path, std::vector<AnsiString>& lines, bool keepCharacters = false);
// The same decoding of bytes already in memory.
void DecodeTextLines(const std::string& data, std::vector<AnsiString>& lines, bool keepCharacters = false);
// The lines of a text file in UTF-8, as the names they hold stand on the
// disk: a byte-order mark names the encoding (UTF-8, UTF-16), a file without
// one is UTF-8 when its bytes are, else 1252 (an older file written on
// Windows). Nothing becomes '?': a text the program's texts cannot hold
// reaches the one judgement of names as it was written. A lone half of a
// UTF-16 pair stays a byte that is no UTF-8.
void DecodeTextLinesUtf8(const std::string& data, std::vector<std::string>& lines);
