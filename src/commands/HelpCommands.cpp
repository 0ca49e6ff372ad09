// The commands of the Help menu and the help topic command: each asks the
// main window, which shows its own failures; the topic command reports its
// outcome on the console.
#include "commands/CommandClasses.h"

#include "core/AppSupport.h"
#include "core/BrowserHelp.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/MainWindow.h"

namespace {
constexpr int kHelpNotAvailable = 35066;
}  // namespace

int TCmdMaHelpModel::Execute() {
  if (fmMain) fmMain->ShowHelp();
  return 0;
}

int TCmdMaInfoModel::Execute() {
  if (fmMain) fmMain->ShowAboutBox();
  return 0;
}

int TCmdMaSiteModel::Execute() {
  if (fmMain) fmMain->OpenWebSite();
  return 0;
}

int TCmdMaContactModel::Execute() {
  if (fmMain) fmMain->ContactSupport();
  return 0;
}

int TCmdMaHelpTopic::Execute() {
  int result = kHelpNotAvailable;
  // Asking whether the help exists must not create it: a program started
  // without help has none to open.
  if (TBrowserHelp::Exists()) {
    result = 0;
    AnsiString topic;
    try {
      TAnsiMarshallReader reader(Params);
      reader.GetString(topic);
    } catch (const AnsiMarshallException& e) {
      result = e.Code;
    }
    if (result == 0) ShowHelpTopic(topic);
  }
  GetAppSupport()->ReportMessage(result, -1);
  return result;
}
