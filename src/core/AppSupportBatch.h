// Where RunBatchFile finds the batch interpreter: orvcmd in the program's
// folder unless a test names another one.
#pragma once

#include "sys/WinTypes.h"

// An empty path restores the default.
void SetBatchInterpreterPath(const AnsiString& path);
AnsiString GetBatchInterpreterPath();
