// The program as a monitor client of another instance: the two calls that
// instance makes on it, which keep a loaded copy of its project in step.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"
#include "transport/core/MarshallWriter.h"

class TRemoteCommands;

struct TMonitorClientContext {
  HWND Window = nullptr;
  // Started hidden, the program has no commands to refresh.
  bool WindowShown = true;
  TMarshallReader Reader;
};

// "reportLoadedProject_": the serving instance's project as an items document.
std::int32_t CliReportLoadedProject(TMonitorClientContext& context, TRemoteCommands& registry);
// "processMonitorCommand_": one change ("D" delete, "S" saved, "U" field text).
std::int32_t CliProcessMonitorCommand(TMonitorClientContext& context, TRemoteCommands& registry);
