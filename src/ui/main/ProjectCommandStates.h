// Availability of the five project commands (new, open, close, save as, save):
// off while a long operation runs, otherwise following the project. Long
// operations announce their start (1) and end (2) with WM_OPERATION_STATE;
// any other code only refreshes. The main form keeps one of these.
#pragma once

#include "sys/WinTypes.h"

#include <functional>

class TProjectCommandStates {
 public:
  // 1 while a long operation runs; a flag, not a count.
  int BusyFlag = 0;
  // Receives the monitor's link text for footer panel 1.
  std::function<void(const AnsiString&)> OnMonitorText;
  // The application layer's refresh of the other commands, given the busy flag.
  std::function<void(int busy)> RefreshOthers;

  // `window` receives WM_TRAY_STATE when the tray icon is on.
  void Update(int changeCode, HWND window);
};
