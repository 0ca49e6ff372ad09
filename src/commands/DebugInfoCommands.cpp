// Rebuilding the catalogue of inspectable variables from the last build.
#include "comm/device/GetVarsInfo.h"
#include "commands/CommandClasses.h"
#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "core/HeadlessEcho.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"
#include "devices/AppCodeFile.h"
#include "devices/AppMatchCheck.h"
#include "ui/framework/CustomViewer.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainFormServices.h"

#include <cstdio>

namespace {

constexpr int kDataVisualizerPage = 1103;
constexpr int kRefreshAction = 3;
constexpr int kDataVisualizerAction = 0x10000038;

// The program's texts are Windows-1252; what leaves the process is UTF-8,
// whatever the locale says.
void EchoToStdout(const AnsiString& line) { WriteStdout(AnsiToUtf8(line) + "\n"); }

}  // namespace

// The catalogue of the last build, as a build server asks for it right after
// `MaCompileApp`: the debugger's own refresh reads the snapshot of what was
// downloaded instead, which a build alone never makes.
int TCmdMaUpdateDebugInfo::Execute() {
  if (const int r = RequireOpenProject()) return r;
  // Right after a download the catalogue is made of the bytes the device
  // got, which were judged as they went: the file at the name may be
  // another since.
  const AnsiString sent = TakeSentImage();
  const AnsiString codeFile = sent.empty() ? GetBuiltAppCodeFileName("") : sent;
  const bool built = !codeFile.empty() && FileExists(codeFile);
  // Without a window the console is nowhere to be seen: scripts read stdout.
  const bool hidden = RunsHeadless();
  // The catalogue is read from the user's own build alone: another user's
  // file at its name would name the addresses the watches then write.
  if (const MessageId refused = sent.empty() ? JudgeCodeFileToSend(codeFile) : 0) {
    AppItemServices().ReportMessage(refused, -1);
    return refused;
  }
  // Addresses of another project's image would read other variables.
  if (const MessageId refused = built && sent.empty() ? AcceptImageToRead(codeFile) : 0) return refused;
  const int updated = UpdateDebugInfo(hidden ? &EchoToStdout : nullptr, codeFile, built);
  // An open data visualizer, of whichever resource, reads the new catalogue;
  // without one the page opens for the current resource, now that there is a
  // catalogue to read by (not for a build server, which shows no window).
  TInfoViewer* info = GetMainFormServices()->GetInfoViewer();
  if (info && info->FindPage(kDataVisualizerPage, 0)) {
    // Every such page, whichever of them asked: each resource may have one.
    // With a parameter a page's refresh only rebuilds its rows: without one
    // it would ask for this command again.
    for (int i = 0; i < info->PageCount(); ++i)
      if (TCustomViewer* page = info->Pages(i); page && page->Kind == kDataVisualizerPage)
        page->ExecuteCommandWithInt(kRefreshAction, 1);
  } else if (!hidden && !GetAppActionRegistry()->IsChecked(kDataVisualizerAction)) {
    if (TCustomXItem* resource = GetAppSupport()->GetCurrentResource()) {
      PostToMainWindow(WM_NAVIGATE_ITEM, kDataVisualizerPage, static_cast<LPARAM>(resource->Id));
      ProcessAppMessages();
    }
  }
  // Before a build the catalogue is the declarations' alone, its containers
  // missing (the lines above name them): no catalogue of a build, and the
  // answer says so rather than pass it for one.
  if (!built) {
    const MessageId missing = MissingCodeFile(codeFile);
    GetAppSupport()->ReportMessage(missing, 0);
    return missing;
  }
  if (updated != 0) GetAppSupport()->ReportMessage(updated, 0);
  return updated;
}
