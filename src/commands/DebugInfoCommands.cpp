// Rebuilding the catalogue of inspectable variables from the last build.
#include "comm/device/GetVarsInfo.h"
#include "commands/CommandClasses.h"
#include "devices/AppCodeFile.h"
#include "vcl/Forms.h"

#include <cstdio>

namespace {

void EchoToStdout(const AnsiString& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// The catalogue of the last build, as a build server asks for it right after
// `MaCompileApp`: the debugger's own refresh reads the snapshot of what was
// downloaded instead, which a build alone never makes.
int TCmdMaUpdateDebugInfo::Execute() {
  // Without a window the console is nowhere to be seen: scripts read stdout.
  const bool hidden = Application && !Application->ShowMainForm;
  UpdateDebugInfo(hidden ? &EchoToStdout : nullptr, GetAppCodeFileName(""));
  return 0;
}
