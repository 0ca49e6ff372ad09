// The display formats of inspected and monitored values: one table of the
// fourteen formats and their names, and the two text steps that turn a
// value's bytes into what a watch list, debug hint or register monitor shows.
// The data inspector and the register monitor both use these; neither keeps a
// copy. Pure functions of their arguments, on any thread.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

enum DisplayFormatId : std::int32_t {
  dfDefault = 0,
  dfBoolean = 1,
  dfDecSigned = 2,
  dfDecUnsigned = 3,
  dfHex = 4,
  dfBinary = 5,
  dfAddress = 6,
  dfText = 7,
  dfReal = 8,
  dfDateTime = 9,
  dfDate = 10,
  dfTime = 11,
  dfTimeOfDay = 12,
  dfDump = 13,
};
constexpr int DisplayFormatCount = 14;

// Per block: bits 0-5 ask a REAL for 1 to 6 decimals (the lowest set bit
// wins), bit 6 shows the block as a list of its bytes.
using DisplayOptions = std::int32_t;
constexpr DisplayOptions doByteList = 0x40;

// The name of a format in the current language, "?" for an id outside the table.
AnsiString GetFormatName(std::int32_t formatId);
// The id whose current-language name equals `name` exactly; 0 when none does.
std::int32_t GetFormatId(const AnsiString& name);

// The second text step: rewrites a raw value text (a decimal integer, a real,
// a string's text or a byte dump) in the display format, for a value of
// `size` bytes. 35305 for an empty text (the out text is then not touched),
// else 0; a text that does not convert shows as "n.a".
std::int32_t ApplyDisplayFormat(const AnsiString& value, std::int32_t formatId, std::int32_t options,
                                AnsiString& out, std::uint8_t size);

// The first text step and then the second: the display text of the `size`
// bytes at `data` (little-endian). Never reads past them. 35305, with that
// message's text in `out`, when the format cannot show a value of that size.
std::int32_t FormatRawValue(const std::uint8_t* data, std::int32_t formatId, std::int32_t options, AnsiString& out,
                            std::uint8_t size);
// Each byte as a one-byte value of the format, joined by blanks; the result
// of the last element (0 for none).
std::int32_t FormatArrayValue(const std::uint8_t* data, std::int32_t formatId, AnsiString& out, std::uint8_t size);

// `bits` / 4 digits of `value`, lowest first, put in front of `out`: "16#"
// with groups of four joined by "_" when iec, else "0x" and no grouping.
void FormatHexValue(AnsiString& out, std::uint64_t value, std::int32_t bits, bool iec);
// `bits` binary digits in groups of four, put in front of `out`, after "2#".
void FormatBinaryValue(AnsiString& out, std::int64_t value, std::int32_t bits);

// A decimal real with "." or "," as its separator, whatever the locale;
// false for anything else (blanks around it are allowed).
bool TextToFloat(const AnsiString& text, double& value);
