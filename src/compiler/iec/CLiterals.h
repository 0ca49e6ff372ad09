// IEC values as the generated C writes them.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>

// LiteralToCInit's text, with 64-bit integers suffixed as C needs them
// (18446744073709551615ULL, the least LINT as an expression), so a value
// beyond 32 bits never depends on the compiler's choice of type, and a real
// written by WriteCReal in its own type.
AnsiString CLiteralOf(int typeCode, const AnsiString& literal, bool useDefault, int& error);

// The room WriteCReal writes into.
inline constexpr std::size_t kCRealRoom = 40;

// The C constant of a REAL (`single`) or LREAL value, written into `out`;
// its length. Every real the generated C holds is written by it: a REAL's is
// a float constant, or C computes every operation beside it in double and a
// REAL variable of the same value compares unequal to it.
std::size_t WriteCReal(double value, bool single, char* out);
AnsiString CRealText(double value, bool single);
