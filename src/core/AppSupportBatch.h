// Where RunBatchFile finds the batch interpreter: orvcmd in the program's
// folder unless a test names another one.
#pragma once

#include "sys/WinTypes.h"

// An empty path restores the default.
void SetBatchInterpreterPath(const AnsiString& path);
AnsiString GetBatchInterpreterPath();

// RunBatchFile's 35018 for a batch whose tool line could not start its
// program (the interpreter records 9009 for it) becomes 35017, with the
// program's path and the reason as message parameter 0: a missing or broken
// tool is named rather than reported as a tool that failed. Any other
// result comes back unchanged.
int ExplainToolStart(int result, const AnsiString& resultFile, const AnsiString& tool);
