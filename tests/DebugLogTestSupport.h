// What the program's debug log takes while a piece of a test runs: the lines
// are queued to a window of the test's own and read back, and the log is
// released afterwards so that the next test starts with a fresh one.
#pragma once

#include <functional>
#include <vector>

#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "sys/Messages.h"
#include "sys/StringList.h"

inline std::vector<AnsiString> LoggedLines(const std::function<void()>& run) {
  TDebugEventLogger* log = GetDebugLog()->Logger;
  TWindowTarget window;
  log->SetNotifyWindow(window.Handle(), 51154);
  run();
  TStringList lines;
  log->FlushQueue(&lines);
  log->SetNotifyWindow(nullptr, 0);
  ReleaseDebugLog();
  std::vector<AnsiString> out;
  for (int i = 0; i < lines.Count(); ++i) out.push_back(lines[i]);
  return out;
}
