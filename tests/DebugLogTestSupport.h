// What the program's debug log takes while a piece of a test runs: the lines
// are queued to a window of the test's own and read back. The log itself
// stays, as in the program, where it lives as long as the process: the
// transport library keeps the first logger it was lent for good, so a
// released log would leave it writing into freed memory in a later test.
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
  TStringList earlier;
  log->FlushQueue(&earlier);
  log->SetNotifyWindow(window.Handle(), 51154);
  run();
  TStringList lines;
  log->FlushQueue(&lines);
  log->SetNotifyWindow(nullptr, 0);
  std::vector<AnsiString> out;
  for (int i = 0; i < lines.Count(); ++i) out.push_back(lines[i]);
  return out;
}
