// Text forms of the numeric values that the property grid edits, shared by
// its in-place text box and by the item view's rewrite of a proposed text, so
// that both accept and refuse the same texts.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"

// Decimal, "%i".
AnsiString IntValueText(std::int32_t value);
// Upper-case hexadecimal without prefix, "%X" (negative values as 32-bit two's complement).
AnsiString HexValueText(std::int32_t value);
// The run-time library's general form with its decimal separator.
AnsiString RealValueText(double value);

// The whole text as a signed 32-bit decimal; 2147483647 counts as a failure,
// since it is what a failed conversion would have produced.
bool ParseIntValueText(const AnsiString& text, std::int32_t& value);
// A "%x" scan: leading blanks, optional 0x, digits up to the first non-digit;
// nothing converted or 0x7FFFFFFF refuses.
bool ParseHexValueText(const AnsiString& text, std::int32_t& value);
// A real with the user's decimal separator; the other separator refuses.
bool ParseRealValueText(const AnsiString& text, double& value);
