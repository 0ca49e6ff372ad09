// Rebuilding the catalogue of inspectable variables from the last build.
#include "comm/device/GetVarsInfo.h"
#include "commands/CommandClasses.h"
#include "devices/AppCodeFile.h"
#include "ui/framework/CustomViewer.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainFormServices.h"
#include "vcl/Forms.h"

#include <cstdio>

namespace {

constexpr int kDataVisualizerPage = 1103;
constexpr int kRefreshAction = 3;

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
  // An open data visualizer, of whichever resource, reads the new catalogue.
  if (TInfoViewer* info = GetMainFormServices()->GetInfoViewer())
    if (TCustomViewer* page = info->FindPage(kDataVisualizerPage, 0)) page->ExecuteCommand(kRefreshAction);
  return 0;
}
