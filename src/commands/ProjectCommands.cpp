// The project commands of the File menu and the panel commands of the View
// menu: each hands its request to the main window, which runs the dialogue,
// and reports what the project file manager made of it.
#include "commands/CommandClasses.h"
#include "commands/PathParameter.h"

#include "core/AppSupport.h"
#include "core/HeadlessEcho.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "lua/LuaHost.h"
#include "model/AppItemServices.h"
#include "project/AppProfile.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainWindow.h"

#include <cstdlib>

namespace {

constexpr int kConsolePage = 1106;
constexpr WPARAM kSaveAndAsk = 3;
constexpr int kNoProjectLoaded = 35064;
constexpr MessageId kNewProjectNeedsWindow = 39472;
constexpr MessageId kNoExitStatus = 39474;

HWND MainWindowHandle() { return AppItemServices().MainWindow(); }

// Shows a failure the main window left in the manager, and returns it.
int ReportLastResult() {
  const MessageId result = GetProjectFileManager()->LastResult;
  if (result != 0 && result != kDialogCancelled) ShowMessageById(result, 0);
  return GetProjectFileManager()->LastResult;
}

// A new project is described in the new-project form, which a hidden run
// cannot show: such a run is told how to go on instead, and fails.
int RefuseNewProjectWithoutWindow() {
  if (!RunsHeadless()) return 0;
  GetAppSupport()->ReportMessage(kNewProjectNeedsWindow, 1);
  return kNewProjectNeedsWindow;
}

// The exit status a close names (MaCloseApp:<status>): false for a value
// that is none; `status` untouched without a value.
bool ReadExitStatus(const AnsiString& params, int& status, AnsiString& given) {
  if (params.empty()) return true;
  char letter = 0;
  try {
    TAnsiMarshallReader reader(params);
    given = Trim(reader.NextValue(letter));
  } catch (const AnsiMarshallException&) {
    return false;
  }
  if (given.empty()) return true;
  char* end = nullptr;
  const long value = std::strtol(given.c_str(), &end, 10);
  if (*end != 0 || value < 0 || value > 255) return false;
  status = static_cast<int>(value);
  return true;
}

}  // namespace

int TCmdMaNewProjectModel::Execute() {
  if (const int refused = RefuseNewProjectWithoutWindow()) return refused;
  // The dialogue runs from the main window's loop, after this command is done.
  PostMessage(MainWindowHandle(), WM_NEW_PROJECT, kSaveAndAsk, 0);
  return 0;
}

int TCmdMaSelectAndOpenProjectModel::Execute() {
  SendMessage(MainWindowHandle(), WM_PROJECT_SELECT_AND_OPEN, kSaveAndAsk, 0);
  return ReportLastResult();
}

int TCmdMaLoadProject::Execute() {
  TUserPath path;
  int result = ReadPathParameter(Params, path);
  if (result == 0) {
    TModelHandlers::PumpMessages();
    result = static_cast<int>(
        TModelHandlers::SendProjectPath(MainWindowHandle(), WM_PROJECT_LOAD_FILE, kSaveAndAsk, path.Path()));
    TModelHandlers::PumpMessages();
    if (result == 0) GetProjectFileManager()->SetModified(true);
    TModelHandlers::PumpMessages();
    if (result == 0) result = GetProjectFileManager()->LastResult;
  }
  // A cancel is the user's own choice: the script learns of it, the user is told nothing.
  if (result == -2) result = kDialogCancelled;
  if (result != 0) GetAppSupport()->ReportMessage(result, 1);
  return result;
}

int TCmdMaCreateNewProject::Execute() {
  TUserPath ignored;
  int result = ReadPathParameter(Params, ignored);
  // The form names the new project, not the value: an empty one names
  // nothing that is lost.
  if (result == kPathNamesNothing) result = 0;
  if (result == 0) result = RefuseNewProjectWithoutWindow();
  if (result == 0) SendMessage(MainWindowHandle(), WM_PROJECT_NEW, kSaveAndAsk, 0);
  if (result > 0 && result != kNewProjectNeedsWindow) GetAppSupport()->ReportMessage(result, 1);
  return result;
}

int TCmdMaSaveProjectModel::Execute() {
  // Nothing saved is no success: a script that saves before it goes on must
  // learn that there was nothing to save.
  if (!GetProjectFileManager()->ProjectOpen) {
    GetAppSupport()->ReportMessage(kNoProjectLoaded, 1);
    return kNoProjectLoaded;
  }
  SendMessage(MainWindowHandle(), WM_PROJECT_SAVE, 1, 0);
  return ReportLastResult();
}

int TCmdMaSaveAsProjectModel::Execute() {
  // A script or the command line names the new file, as it names the one to
  // open; without a name the user picks it.
  if (!Params.empty()) {
    TUserPath path;
    int result = ReadPathParameter(Params, path);
    // A name refused is said, as the load says it: a CI job's save would
    // otherwise fail without a word.
    if (result != 0) GetAppSupport()->ReportMessage(result, 1);
    // As for a save: with nothing open there is nothing to save, whatever
    // the folder of the name given.
    if (result == 0 && !GetProjectFileManager()->ProjectOpen) {
      GetAppSupport()->ReportMessage(kNoProjectLoaded, 1);
      result = kNoProjectLoaded;
    }
    if (result == 0) {
      TModelHandlers::PumpMessages();
      result = static_cast<int>(
          TModelHandlers::SendProjectPath(MainWindowHandle(), WM_PROJECT_SAVE_UNDER, kSaveAndAsk, path.Path()));
      TModelHandlers::PumpMessages();
    }
    if (result == -2) result = kDialogCancelled;
    return result;
  }
  const LRESULT said = SendMessage(MainWindowHandle(), WM_PROJECT_SAVE_AS, kSaveAndAsk, 0);
  // Cancel at the save question is no failure to show.
  if (GetProjectFileManager()->LastResult == -2) GetProjectFileManager()->LastResult = kDialogCancelled;
  // A chosen name refused, said naming its file, is not said again.
  if (said == kFailureReported) return GetProjectFileManager()->LastResult;
  return ReportLastResult();
}

int TCmdMaCloseProjectModel::Execute() {
  SendMessage(MainWindowHandle(), WM_PROJECT_CLOSE, kSaveAndAsk, 0);
  // The next start opens no project, unless a script closed it: the start
  // project is the user's choice, which a script's close leaves alone.
  if (GetProjectFileManager()->LastResult == 0 && !Scripted) {
    if (auto* prefs = dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType))))
      prefs->settings.start_project_name.clear();
  }
  if (GetProjectFileManager()->LastResult == -2) GetProjectFileManager()->LastResult = kDialogCancelled;
  return ReportLastResult();
}

int TCmdMaCloseAppModel::Execute() {
  if (!fmMain) return 0;
  int status = fmMain->FExitStatus;
  AnsiString given;
  if (!ReadExitStatus(Params, status, given)) {
    SetMessageParam(0, given);
    GetAppSupport()->ReportMessage(kNoExitStatus, 1);
    return kNoExitStatus;
  }
  const int before = fmMain->FExitStatus;
  // Told to end by a signal first (Ctrl-C, a shutdown's SIGTERM): the
  // ending's status stands. A script's close then answers the commands the
  // ending cut short, which were not its failures.
  if (!TerminationRequested()) fmMain->FExitStatus = status;
  // Whoever waits for this command (a script) is answered as soon as the
  // end is under way, and may go on to its own end: the program's end
  // stops it before this returns.
  AnswerAtQueueClose = 0;
  TLuaHost* scripts = Scripted ? CurrentLuaHost() : nullptr;
  if (scripts) scripts->LetScriptsEnd(true);
  fmMain->Close();
  // Nothing can turn it down any more: the end keeps its bound from here.
  if (fmMain->CloseUnderWay()) {
    MarkEndingBegun();
    return 0;
  }
  if (scripts && CurrentLuaHost() == scripts) scripts->LetScriptsEnd(false);
  AnswerAtQueueClose.reset();
  fmMain->FExitStatus = before;
  // Turned down: the script goes on with the program still running, and
  // learns so. A failed save has shown its own failure.
  const MessageId result = GetProjectFileManager()->LastResult;
  return result == 0 || result == -2 ? kDialogCancelled : result;
}

int TCmdMaInfoPanelModel::Execute() {
  if (fmMain) fmMain->ToggleInfoViewer();
  return 0;
}

int TCmdMaProjPanelModel::Execute() {
  if (fmMain) fmMain->ToggleProjectViewer();
  return 0;
}

int TCmdMaPropPanelModel::Execute() {
  if (fmMain) fmMain->TogglePropertyViewer();
  return 0;
}

int TCmdMaConsolePanel::Execute() {
  TInfoViewer* info = fmMain ? fmMain->GetInfoViewer() : nullptr;
  if (info && !info->FindPage(kConsolePage, 0)) info->CreatePage(kConsolePage, nullptr, 0);
  return 0;
}

int TCmdMaClearConsole::Execute() {
  TInfoViewer* info = fmMain ? fmMain->GetInfoViewer() : nullptr;
  if (!info) return 0;
  if (TCustomViewer* page = info->FindPage(kConsolePage, 0)) info->ClearPageContent(page);
  return 0;
}

int TCmdMaFileSystem::Execute() { return CommandPlaceholder(); }
