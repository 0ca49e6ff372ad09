// The application's one debug log: a logger created on first request, written
// into "<product>.log" in the application data subfolder Logs, and shared with
// the threads that log into it through its notify window.
#pragma once

#include "sys/WinTypes.h"

class TDebugEventLogger;

struct TDebugLogHolder {
  TDebugEventLogger* Logger = nullptr;
  TDebugLogHolder();
  ~TDebugLogHolder();
  TDebugLogHolder(const TDebugLogHolder&) = delete;
  TDebugLogHolder& operator=(const TDebugLogHolder&) = delete;
};

// Creates the holder and its logger on the first call; the same one after.
TDebugLogHolder* GetDebugLog();
// Destroys the holder and its logger; a later GetDebugLog builds a new one.
void ReleaseDebugLog();
// Opens the debug log file (appending) for `logger`, switches file output on
// and writes the version line; 0, or the folder's or OpenFile's error.
int OpenDebugLog(TDebugEventLogger* logger);
// The full name of the debug log file, or "" with `error` set.
AnsiString DebugLogFileName(int& error);
// The application data subfolder every log of the program is written in
// (made when missing), or "" with `error` set: one folder, whoever logs.
AnsiString LogFolder(int& error);
