// Decimal numbers from texts written under any regional setting: a point or a
// comma is read as the decimal mark, whichever of the two DecimalSeparator holds.
// Stateless; the separator is read at every call.
#pragma once

#include "sys/WinTypes.h"

// The number in `text` (blank and control characters around it removed) rounded
// to single precision; 0 when the text is empty or no number.
double TextToReal(const AnsiString& text);

// As TextToReal; `error` is 0 when the text was read, -1 otherwise.
double TryTextToReal(const AnsiString& text, int& error);

// The number at double precision, without trimming (only blanks around the
// number are passed over); `error` is 0 when read, -1 otherwise (value 0).
double TryTextToDouble(const AnsiString& text, int& error);
