// The monitor panels of the Debugger menu: the project's own panel, created
// under the current resource, and a panel file exported from it or imported
// as a panel outside any project. Each reports its outcome on the console and
// also returns it, so a script waiting on the command sees a failure as one.
#include "commands/CommandClasses.h"
#include "commands/PathParameter.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/DataMonitor.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"

namespace {

constexpr int kMonitorFileClass = 6;
constexpr int kMonitorPage = 2101;
constexpr int kItemClass = 15;
constexpr int kResourceNotAvailable = 35216;
constexpr int kCancelled = 35085;
constexpr int kNoMonitorPanelToExport = 43400;

void Post(UINT message, WPARAM w, ItemId id) {
  if (HWND main = AppItemServices().MainWindow()) PostMessage(main, message, w, static_cast<LPARAM>(id));
}

// The outcome, success included, is the console's; a waiting script gets
// it too, so that only a command that did its work answers 0.
int Report(int result) {
  GetAppSupport()->ReportMessage(result, -1);
  return result;
}

}  // namespace

int TCmdMaMDBMonNew::Execute() {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return Report(kResourceNotAvailable);
  // An existing panel is reopened: one resource never gets a second.
  TCustomXItem* monitor = resource->FindDescendantOfType(kDataMonitorType);
  if (!monitor) {
    monitor = CreateXItem(kDataMonitorType, "DataMonitor", kItemClass);
    if (!monitor) return Report(-1);
    const int result = LoadedItems().CreateDefaultChildren(monitor->Id, false, kItemClass);
    if (result != 0) {
      delete monitor;
      return Report(result);
    }
    resource->AddItem(monitor);
  }
  Post(WM_NAVIGATE_ITEM, kMonitorPage, monitor->Id);
  Post(WM_REFRESH_PROJECT_TREE, 0, monitor->Id);
  if (TCustomXItem* panel = monitor->FindDescendantOfType(kMonitorPanelType)) Post(WM_SHOW_ITEM, 0, panel->Id);
  return Report(0);
}

int TCmdMaMDBMonImport::Execute() {
  const TFileClassTypes& classes = FileClassTypes();
  AnsiString path;
  if (!OpenFileDialog(TFileDialog::MonitorImport, classes.GetExtension(kMonitorFileClass),
                      classes.GetDescription(kMonitorFileClass), GetMessageText(38353), "", path) ||
      path.empty())
    return Report(kCancelled);
  // The panel imported before goes only once the chosen file has loaded.
  const int result = TDataMonitor::ImportFile(path);
  if (result != 0) return Report(result);
  if (TDataMonitor* monitor = TDataMonitor::GetInstance()) {
    Post(WM_REFRESH_PROJECT_TREE, 0, monitor->Id);
    Post(WM_NAVIGATE_ITEM, kMonitorPage, monitor->Id);
  }
  return Report(0);
}

int TCmdMaMDBMonExport::Execute() {
  const TFileClassTypes& classes = FileClassTypes();
  AnsiString path;
  // A script names the file: without a window no dialog can.
  if (!Params.empty()) {
    TUserPath judged;
    if (const MessageId refused = ReadPathParameter(Params, judged)) return Report(refused);
    path = judged.Path();
  } else if (const int result =
                 SaveFileDialog(TFileDialog::MonitorExport, classes.GetExtension(kMonitorFileClass),
                                classes.GetDescription(kMonitorFileClass), GetMessageText(38354), "", path, false);
             result != 0) {
    return Report(result);
  }
  // The menu leaves the command off without a panel, but a script or a -X
  // list reaches it all the same, and is told why nothing was written.
  TDataMonitor* monitor = TDataMonitor::GetCurrent();
  if (!monitor) return Report(kNoMonitorPanelToExport);
  // A file that could not be written is named with the system's reason,
  // not as "Write file fail".
  const TWriteFailureWatch writes;
  return Report(NamedWriteFailure(monitor->ExportFile(path), writes));
}
