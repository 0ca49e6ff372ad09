// An IEC literal as the C of the declarations writes it.
#pragma once

#include "sys/WinTypes.h"

// LiteralToCInit's text, with 64-bit integers suffixed as C needs them
// (18446744073709551615ULL, the least LINT as an expression), so a value
// beyond 32 bits never depends on the compiler's choice of type.
AnsiString CLiteralOf(int typeCode, const AnsiString& literal, bool useDefault, int& error);
