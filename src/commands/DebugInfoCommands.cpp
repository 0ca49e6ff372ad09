// Rebuilding the catalogue of inspectable variables from the last build.
#include "comm/device/GetVarsInfo.h"
#include "commands/CommandClasses.h"
#include "vcl/Forms.h"

#include <cstdio>

namespace {

void EchoToStdout(const AnsiString& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// The data visualizer's refresh takes this over once it exists; until then
// the catalogue is rebuilt and reported here.
int TCmdMaUpdateDebugInfo::Execute() {
  // Without a window the console is nowhere to be seen: scripts read stdout.
  const bool hidden = Application && !Application->ShowMainForm;
  UpdateDebugInfo(hidden ? &EchoToStdout : nullptr);
  return 0;
}
