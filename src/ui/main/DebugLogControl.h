// Switching the debug log by the user's logging preferences (the LOGGER
// section of the environment preferences). The main form's model layer runs
// these on its log-control message as StartDebugLog and StopDebugLog.
#pragma once

#include "sys/WinTypes.h"

class TDebugEventLogger;

// Applies mask, target (`window`, WM_LOG_PENDING) and, when wanted, opens the
// file with the preference limits: 0; -1 without preferences or with logging
// off (nothing touched); else the file's error (15420 when it is open already:
// the limits stay as they were, mask and target apply).
int StartDebugLogByPreferences(TDebugEventLogger* log, HWND window);
// Drops the target, logs the closing line (information category) and stops
// the file. Always 0.
int StopDebugLogWithClosingLine(TDebugEventLogger* log);
