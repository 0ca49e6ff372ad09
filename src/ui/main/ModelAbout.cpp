// The about box, the help, the maker's web site and the support mail, as the
// model layer offers them to the commands of the Help menu.
#include "ui/main/ModelHandlers.h"

#include "core/AppInfo.h"
#include "core/BrowserCommand.h"
#include "core/BrowserHelp.h"
#include "core/InstalledPrograms.h"
#include "core/MessageBoxes.h"
#include "ui/framework/AboutPanel.h"

namespace {
constexpr MessageId kWebSiteFailed = 15260;
constexpr MessageId kMailFailed = 15261;
constexpr MessageId kHelpNotAvailable = 35066;
}  // namespace

void TModelHandlers::ShowAboutBox() { ::ShowAboutBox(this); }

void TModelHandlers::ContactSupport() {
  // The address goes to the desktop's opener as one argument, never through
  // a shell, so nothing in it is taken as a command.
  const AnsiString address = "mailto:" + GetAppInfo()->SupportEmail;
  if (OpensNothingHidden(address)) return;
  if (StartProgram("xdg-open", {address}) != 0) ShowMessageById(kMailFailed);
}

void TModelHandlers::OpenWebSite() {
  if (StartBrowser(GetAppInfo()->WebAddress) != 0) ShowMessageById(kWebSiteFailed);
}

void TModelHandlers::ShowHelp() {
  // The topic's own failures are its own to show; a program without help says so.
  if (TBrowserHelp::Exists())
    ShowHelpTopic(GetBrowserHelp()->HomeTopic);
  else
    ShowMessageById(kHelpNotAvailable);
}
