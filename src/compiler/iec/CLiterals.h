// IEC values as the generated C writes them.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <string>

// The C text of a literal of the elementary type `typeCode` as the
// declarations hold it (a named constant of any scope, an initial value, a
// member's or an element's start value): its value read as LiteralToCInit
// reads it and written by the writer of its type's class below, or the
// type's default macro for `useDefault`. A value its type does not hold is
// refused (35051), as is a literal no value is read from.
AnsiString CLiteralOf(int typeCode, const AnsiString& literal, bool useDefault, int& error);

// The room WriteCInteger writes into.
inline constexpr std::size_t kCIntegerRoom = 48;

// The C constant of an integer value of the elementary type `typeCode`: an
// integer, a bit string, BOOL (TRUE or FALSE), or a duration or date as its
// microseconds; its length. The constant is of the C type a variable of the
// type computes in, as the type table's size and class give it: int below
// 32 bits and for DINT, unsigned int for the 32-bit unsigned types, long
// long and unsigned long long for the 64-bit ones. So an operation beside it
// is the variable's: C types a bare 4294967295 wider than a UDINT, and a
// `long` is 32 bits on the device. With 0 for `typeCode` (a literal whose
// place gives it no type) the smallest of int, long long and unsigned long
// long that holds the value. Every integer the generated C holds is written
// by it.
std::size_t WriteCInteger(__int128 value, int typeCode, char* out);
AnsiString CIntegerText(__int128 value, int typeCode);

// The room WriteCReal writes into.
inline constexpr std::size_t kCRealRoom = 40;

// The C constant of a REAL (`single`) or LREAL value, written into `out`;
// its length. Every real the generated C holds is written by it: a REAL's is
// a float constant, or C computes every operation beside it in double and a
// REAL variable of the same value compares unequal to it.
std::size_t WriteCReal(double value, bool single, char* out);
AnsiString CRealText(double value, bool single);

// The bytes of a STRING as one double-quoted C literal: quote and backslash
// escaped, every byte outside printable ASCII (and a '?' after a '?') as a
// 3-digit octal escape, so that nothing in the project's text can leave it.
AnsiString CStringLiteral(const AnsiString& bytes);
// A WSTRING in C: an array of its code units, the zero last.
AnsiString CWStringLiteral(const std::u16string& units);
