// Decimal numbers from texts written under any regional setting: a point or a
// comma is read as the decimal mark, whichever of the two DecimalSeparator holds.
// Stateless; the separator is read at every call.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

// The number in `text` (blank and control characters around it removed) rounded
// to single precision; 0 when the text is empty or no number.
double TextToReal(const AnsiString& text);

// Whether a REAL (a float) holds `value` once rounded to it: REAL's greatest
// value as it is usually printed, 3.4028235E38, lies above it and rounds to it.
bool FitsSingle(double value);

// As TextToReal; `error` is 0 when the text was read, -1 otherwise.
double TryTextToReal(const AnsiString& text, int& error);

// The number at double precision, without trimming (only blanks around the
// number are passed over); `error` is 0 when read, -1 otherwise (value 0).
double TryTextToDouble(const AnsiString& text, int& error);

// Whether a point in a number reads as its decimal mark under the current
// setting, as TryTextToDouble reads it: under a point or a comma setting.
bool PointIsDecimalMark();

// The value of a decimal written as `digits` (below 10^15) times ten to the
// power `scale` (at most 22 either way), read without its text: both are
// exact doubles then, so one product or quotient gives the correctly rounded
// value, the very number TryTextToDouble gives for the text. False, with
// `value` untouched, outside those bounds. Literals are read by it as they
// are parsed.
bool ShortDecimalValue(std::uint64_t digits, int scale, double& value);
