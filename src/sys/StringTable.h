// The program's message texts, compiled into the library from
// resources/strings/messages.tsv and parsed once at first use.
#pragma once

#include "sys/WinTypes.h"

// The text (Windows-1252) for `id`, "" when the table does not hold it.
AnsiString LoadResString(int id);
bool HasResString(int id);
int ResStringCount();
