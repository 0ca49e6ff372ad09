#include "ui/main/ModelHandlers.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <thread>

#include "code_items/STCode.h"
#include "comm/device/GetVarsInfo.h"
#include "compiler/target/SymbolCacheMan.h"
#include "composition/ItemTypeRegistration.h"
#include "composition/ProjectUpgradeSteps.h"
#include "core/ChangesQuestion.h"
#include "core/AppCommandTable.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/DebugEventLogger.h"
#include "core/FirmwareVendorTable.h"
#include "core/HeadlessEcho.h"
#include "core/MessageBoxes.h"
#include "core/ProjectConverter.h"
#include "core/ProjectFileManager.h"
#include "core/ProjectOpenFiles.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/GroupFiles.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"
#include "ui/framework/DockForm.h"
#include "ui/main/CommandLineSwitches.h"
#include "ui/main/DebugLogControl.h"
#include "ui/main/EnvironmentContext.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/NavigationManager.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/DataTypes.h"

namespace {

constexpr int kVendorNotIdentified = 17;
constexpr int kProjectProfileType = 100110;
constexpr int kSaveQuestion = 28004;
constexpr int kFileExistsQuestion = 28002;
constexpr int kReadOnlySaveQuestion = 39214;
constexpr int kCancelled = 35085;
constexpr MessageId kProjectFileLine = 39380;
constexpr int kInvalidProjectName = 35107;  // the file question's verdict on the base name
constexpr int kInvalidFileName = 28069;
constexpr int kProgramNameWarning = 38186;
constexpr int kNoProjectOpen = 39180;
constexpr MessageId kServingAfterScript = 38589;
constexpr int kOpenedLastProject = 39361;
constexpr int kOpenedNamedProject = 39362;
constexpr MessageId kUntypedMember = 39844;
constexpr int psSave = 1;
constexpr int psAsk = 2;
constexpr int psForce = 4;
// Save As has asked already: the copy's own save asks no second time.
constexpr int psAsked = 8;

TAppProfileModel* EnvironmentProfile() { return EnvironmentPreferences(); }

// The file name without folder and extension.
AnsiString BaseNameOf(const AnsiString& path) { return ProjectFileNames(path).BaseName; }

void Pump() { TModelHandlers::PumpMessages(); }

// The path a project message carries: a lent text token. Plain integers
// (a script posting the number) name no path.
const AnsiString* LentPath(LPARAM lParam) {
  auto* payload = static_cast<TTextPayload*>(payload_tokens::Borrow(TokenFromParam(lParam), pkProjectPath));
  return payload ? &payload->Text : nullptr;
}

LRESULT SendWithPath(HWND window, UINT msg, WPARAM wParam, const AnsiString& path) {
  return TModelHandlers::SendProjectPath(window, msg, wParam, path);
}

}  // namespace

LRESULT TModelHandlers::SendProjectPath(HWND window, UINT msg, WPARAM wParam, const AnsiString& path) {
  TTextPayload payload(pkProjectPath, path);
  const TPayloadToken token = payload_tokens::Lend(&payload);
  const LRESULT r = SendMessage(window, msg, wParam, TokenToLParam(token));
  payload_tokens::Revoke(token);
  return r;
}

void TModelHandlers::PumpMessages() {
  if (Application) {
    Application->ProcessMessages();
    return;
  }
  QCoreApplication::processEvents();
  ProcessMessages();
}

TModelHandlers::TModelHandlers(TComponent* AOwner) : TForm(AOwner) {
  GetCommandQueue();
  TAppInfo* info = GetAppInfo();
  LoadedItems();
  GetProjectConverter();
  info->VendorCode = FindVendorByName(GetMessageText(63000));
  if (info->VendorCode == kVendorNotIdentified) ShowMessageById(35115);
  if (RegisterItemTypes() != 0) ShowMessageById(35116);
  // The per-user state kept beside each project.
  GetProjectFileManager()->ProfileType = kProjectProfileType;
  // The upgrade table and the manager's old-file handler, in one place.
  InstallProjectUpgradeSteps();
}

TModelHandlers::~TModelHandlers() {
  if (GetProjectFileManager()->OnOldFile) GetProjectFileManager()->OnOldFile = nullptr;
  ReleaseProjectConverter();
  ReleaseCommandQueueCell();
}

// ---------------------------------------------------------------------------
// Routing

void TModelHandlers::ForwardToViewers(const TMessage& Message) {
  if (FStartupFailed) return;
  TDockForm* viewers[] = {reinterpret_cast<TDockForm*>(FWorkViewer), reinterpret_cast<TDockForm*>(FProjectViewer),
                          FPropertyViewer, reinterpret_cast<TDockForm*>(FInfoViewer)};
  // The property grid's rows point into the items themselves: it hears of a
  // project's close at once and lets go of them before they are freed. A
  // posted notice would arrive afterwards, and a repaint in between would
  // draw them from freed memory.
  const bool closing = Message.Msg == WM_PROJECT_STATE && Message.WParam == kProjectPhaseClosing;
  // The Lua output's lines are written from this form's own queue (WM_POST_TEXT):
  // a clear posted on would arrive behind the lines a script printed after it
  // and take them too.
  const bool clearing = Message.Msg == WM_CLEAR_LUA_OUTPUT;
  for (TDockForm* viewer : viewers)
    if (viewer) {
      if ((closing && viewer == FPropertyViewer) || (clearing && viewer == reinterpret_cast<TDockForm*>(FInfoViewer)))
        SendMessage(viewer->Handle(), Message.Msg, Message.WParam, Message.LParam);
      else
        PostMessage(viewer->Handle(), Message.Msg, Message.WParam, Message.LParam);
    }
  UpdateCommandStates(0);
}

void TModelHandlers::ShowPendingLogLines() {
  if (FDebugLog) {
    TStringList flushed;
    FDebugLog->FlushQueue(&flushed);
    if (FLogLines)
      for (int i = 0; i < flushed.Count(); ++i) FLogLines->Add(flushed.Strings(i));
  }
  while (FLogLines && FLogLines->Count() > 0) {
    const AnsiString line = FLogLines->Strings(0);
    if (FInfoViewer) FInfoViewer->WriteText(kLogPanelId, line);
    FLogLines->Delete(0);
  }
}

void TModelHandlers::ShowPanelText(TMessage& Message) {
  std::unique_ptr<TPayload> payload(payload_tokens::Take(TokenFromParam(Message.LParam), pkPanelText));
  if (!payload) return;
  auto* text = static_cast<TTextPayload*>(payload.get());
  const int pageKey = static_cast<int>(Message.WParam);
  if (!FInfoViewer) return;
  int written = FInfoViewer->WriteText(pageKey, text->Text);
  // A script's output reaches the page before the page does (a request to
  // show it is forwarded once more), or after the user closed it: the page is
  // made for it rather than the lines dropped.
  if (written != 0 && pageKey == kLuaOutputPage && FInfoViewer->CreatePage(pageKey, nullptr, 0))
    written = FInfoViewer->WriteText(pageKey, text->Text);
  if (written != 0 || !text->Activate) return;
  // A failure must be seen, but not at the cost of the script output the
  // user is watching: the console and the Lua output stay where they are.
  // Nor at the cost of the keys: it comes in front as work does, and what
  // the user types in the tree or an editor meanwhile stays there.
  int shownKey = 0, shownItem = 0;
  FInfoViewer->GetActivePage(shownKey, shownItem);
  if (shownKey != kInfoPanelPage && shownKey != kLuaOutputPage) FInfoViewer->ShowPage(pageKey, 0, true);
}

void TModelHandlers::WndProc(TMessage& Message) {
  bool handled = true;
  switch (Message.Msg) {
    case WM_SHOWWINDOW_MSG:
      break;
    case WM_SYSCOMMAND_MSG:
      if (GetAppInfo()->TrayIcon && Message.WParam == SC_MINIMIZE_CMD) ShowMainWindow(false);
      handled = false;
      break;
    case WM_LOG_CONTROL:
      if (Message.WParam != 0)
        StartDebugLog(Message.WParam);
      else
        StopDebugLog();
      break;
    case WM_LOG_PENDING:
      ShowPendingLogLines();
      break;
    case WM_POST_TEXT:
      ShowPanelText(Message);
      break;
    case WM_TRAY_RESTORE:
      if (GetAppInfo()->TrayIcon) RestoreFromTray();
      break;
    case WM_TREE_MOVE_ITEM:
      MoveItemInParent(static_cast<int>(Message.WParam), static_cast<int>(Message.LParam));
      break;
    case WM_TREE_DELETE_ITEMS:
      DeleteSelectedItems();
      break;
    case WM_TREE_COPY_ITEMS:
      CopyItems();
      break;
    case WM_TREE_PASTE_ITEMS:
      PasteItems();
      break;
    case WM_TREE_CUT_ITEMS:
      CutItems();
      break;
    case WM_TREE_INSERT_ITEM:
    case WM_ADD_ITEM:
      CreateChildItem(static_cast<int>(Message.WParam), static_cast<int>(Message.LParam));
      break;
    case WM_UPDATE_COMMANDS:
      UpdateCommandStates(static_cast<int>(Message.WParam));
      break;
    case WM_LISTEN_REFRESH:
      UpdateServerState();
      break;
    case WM_CMDQUEUE_PROCESS:
    case WM_CMDQUEUE_POST:
      TCommandQueue::HandleMessage(Message.Msg, Message.WParam, Message.LParam);
      break;
    case WM_ITEM_FIELD_CHANGE: {
      std::unique_ptr<TPayload> notice(payload_tokens::Take(TokenFromParam(Message.LParam), pkFieldChangeText));
      if (notice)
        ItemFieldChanged(static_cast<std::int32_t>(Message.WParam), static_cast<TTextPayload*>(notice.get())->Text);
      break;
    }
    case WM_LOAD_ID_CONFLICT:
      ShowLoadConflict(static_cast<int>(Message.WParam), static_cast<int>(Message.LParam));
      break;
    default:
      handled = false;
  }
  if (GetAppInfo()->GuiMode) {
    if (Message.Msg >= 51352 && Message.Msg <= 51651) {
      ForwardToViewers(Message);
      if (handled) return;
    }
    // A project close reaches the viewers from CloseProject, once the save
    // question let it go ahead.
    if (Message.Msg >= 52162 && Message.Msg <= 52361 && Message.Msg != WM_PROJECT_CLOSE) {
      ForwardToViewers(Message);
      if (handled) return;
    }
  }
  if (!handled) TForm::WndProc(Message);
}

// ---------------------------------------------------------------------------
// Project state

void TModelHandlers::OnProjectState(TMessage& Message) {
  TAppInfo* info = GetAppInfo();
  switch (Message.WParam) {
    case kProjectPhaseMainUp:
      if (!FStartupFailed && HandleStartPhase() == 0 && info->GuiMode) {
        TogglePropertyViewer();
        TogglePropertyViewer();
      }
      if (FStartupFailed) Close();
      break;
    case kProjectPhaseAppClosing:
      HandleClosingPhase();
      ReleaseNavigationManager();
      break;
    case kProjectPhaseOpened: {
      TProjectFileManager* files = GetProjectFileManager();
      // The next start opens the project the user opened last: one that a
      // script or the command line's commands open (a throw-away copy, as
      // often as not) leaves that choice alone.
      if (!info->MonitorAllowed && !ScriptedCommandRunning()) {
        TAppProfileModel* profile = EnvironmentProfile();
        if (profile && profile->settings.start_project_name != files->ProjectFileName) {
          profile->settings.start_project_name = files->ProjectFileName;
          files->SaveIfModified(GetEnvironmentFileName(), FileClassTypes().FindByRootType(kAppProfileType), true);
        }
      }
      UpdateTitle(BaseNameOf(files->ProjectFileName).c_str());
      UpdateServerState();
      ProjectOpened();
      break;
    }
    case kProjectPhaseWritten:
      ProjectSaved();
      break;
    case kProjectPhaseClosing:
      // The history names items of the project that is closing.
      GetNavigationManager()->Clear();
      ProjectClosing();
      break;
    case kProjectPhaseClosed:
      // The symbols of the closed project's last build mean nothing to the
      // next one, nor does the catalogue laid out from them: the next project
      // is read by its own, or not at all. Nor does the symbol table its
      // builds shared, which would hold tens of megabytes of a closed large
      // project for as long as the program runs.
      SymbolCacheMan::ReleaseInstance();
      TSTCompileSession::ForgetTable();
      FreeGetVarsInfo();
      UpdateTitle(nullptr);
      ProjectClosed();
      break;
    case 700:
      ProjectPhase700();
      break;
    case kProjectPhaseModified:
      Pump();
      ProjectModified();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Project handlers

bool TModelHandlers::HasUnsavedWork() {
  StoreOpenEditors();
  return GetProjectFileManager()->IsProjectModified();
}

void TModelHandlers::StoreOpenEditors() {
  if (GetAppInfo()->GuiMode && GetProjectFileManager()->ProjectOpen) GetAppSupport()->SaveOpenPOUEditors();
}

namespace {

// A member without a type is no member any build or variable can use, and
// the file would keep it so: the save stops before writing, naming it, with
// the changes still open to mend. An ending keeps them all the same.
MessageId RefusedBeforeSave() {
  AnsiString member;
  const TCustomXItem* type = TDataTypes::FindUntypedMember(GetAppSupport()->GetProjectRoot(), member);
  if (!type) return 0;
  SetMessageParam(0, type->Name);
  SetMessageParam(1, member);
  return kUntypedMember;
}

// A save under a name whose folder is not there is said as the project's own
// failure (not saved, still open as it was) before anything is written,
// whichever road named the file; a name the project's rule refuses is said
// first, as it would be in any folder (a name ending in '/' names no file).
MessageId RefusedIntoMissingFolder(const AnsiString& path) {
  constexpr MessageId kSaveIntoMissingFolder = 43707;
  if (!GetProjectFileManager()->ProjectOpen) return 0;
  const AnsiString folder = ExcludeTrailingPathDelimiter(ExtractFilePath(ExpandFileName(path)));
  struct stat st {};
  if (folder.empty() || ::stat(ToOsPath(folder).c_str(), &st) == 0 || errno != ENOENT) return 0;
  ShowMessageWith(kSaveIntoMissingFolder, {folder, ExpandFileName(path)});
  return kSaveIntoMissingFolder;
}

}  // namespace

int TModelHandlers::AskSaveModifiedProject() {
  if (FSaveAnswer == 2) return 1;
  if (FSaveAnswer == 1) return 0;
  const MessageBoxAnswer a = ShowMessageById(kSaveQuestion);
  return a == 0 ? 0 : a == -1 ? 1 : -2;
}

void TModelHandlers::SaveProjectIfModified(TMessage& Message) {
  TProjectFileManager* files = GetProjectFileManager();
  files->LastResult = 0;
  WPARAM flags = Message.WParam;
  if (flags & psForce) flags = (flags & ~WPARAM(psAsk)) | psSave;
  if (flags & psAsk) flags |= psSave;
  Message.WParam = flags;
  // The text typed into the code pages is part of what is saved: stored in
  // the items first, it is covered by the one question below.
  if (flags & psSave) StoreOpenEditors();
  const bool modified = (flags & psForce) || files->IsProjectModified();
  if (!modified) return;
  // A save that did not reach the user's file is the caller's to stop on:
  // the changes exist nowhere else.
  const auto save = [&] {
    if (GetAppInfo()->MonitorMode) return true;
    if (files->ReadOnlyError != 0) {
      SaveReadOnlyProject(Message);
      return Message.Result == 0;
    }
    MessageId saved = RefusedBeforeSave();
    if (saved == 0) saved = SaveProjectFileCopy(files->ProjectFileName, -1);
    else files->LastResult = saved;
    if (saved != 0) Message.Result = saved;
    return saved == 0;
  };
  if ((flags & psAsk) && FSaveAnswer == 0) {
    // The one question every command asks before it lets a changed text
    // go: a Yes whose save did not happen stops the close, the New or the
    // Open as a Cancel does.
    const TChangesAnswer answer = AskBeforeChangesGo(kSaveQuestion, {}, files->ProjectFileName, save);
    if (answer == TChangesAnswer::LetGo) Message.WParam &= ~WPARAM(psSave);
    if (!MayGoOn(answer) && Message.Result == 0) {
      files->LastResult = -2;
      Message.Result = -2;
    }
    return;
  }
  if (flags & psAsk) {
    const int answer = AskSaveModifiedProject();
    if (answer == -2) {
      files->LastResult = -2;
      Message.Result = -2;
      return;
    }
    if (answer == 1) Message.WParam &= ~WPARAM(psSave);
  }
  if (Message.WParam & psSave) save();
}

void TModelHandlers::SaveReadOnlyProject(TMessage& Message) {
  TProjectFileManager* files = GetProjectFileManager();
  SetMessageParam(0, ExcludeTrailingPathDelimiter(ExtractFilePath(files->ProjectFileName)));
  SetMessageParam(1, OsErrorText(files->ReadOnlyError));
  MessageId result = kFailureReported;
  if (ShowMessageById(kReadOnlySaveQuestion) == 0) {
    const LRESULT said = SendMessage(Handle(), WM_PROJECT_SAVE_AS, 0, 0);
    // A Save As given up leaves the project unsaved, which the question
    // said; so does one whose name it refused, said naming the file.
    if (files->LastResult != kDialogCancelled && said != kFailureReported) result = files->LastResult;
  }
  files->LastResult = result;
  if (result != 0) Message.Result = result;
}

void TModelHandlers::CloseProject(TMessage& Message) {
  SaveProjectIfModified(Message);
  // Cancel keeps the project open and the window as it was, its pages open,
  // and so does a save that failed.
  if (GetProjectFileManager()->LastResult != 0) return;
  // The pages and the items go here, on the window's thread, which then
  // idles: what they held goes back to the system now.
  const TReturnedFrees returned;
  // The pages close while the items they show still live: the closing
  // notice lets this through before the items go.
  if (GetAppInfo()->GuiMode) ForwardToViewers(Message);
  CloseProjectAndDeleteBackup();
}

MessageId TModelHandlers::CloseOpenProject(bool ask) {
  TMessage m{WM_PROJECT_CLOSE, WPARAM(ask ? psSave | psAsk : 0), 0, 0};
  CloseProject(m);
  return GetProjectFileManager()->LastResult;
}

void TModelHandlers::LoadProject(TMessage& Message) {
  const AnsiString* lent = LentPath(Message.LParam);
  if (!lent) {
    Message.Result = 15321;
    return;
  }
  const AnsiString path = *lent;
  TProjectFileManager* files = GetProjectFileManager();
  // A name that leads to no project file is told before the open project is
  // asked about or closed: a mistyped name costs the user nothing. A marker
  // beside it may still lead to a run's left working copy, which the open
  // below weighs. Only the entry is looked at here: a plain file is read
  // by the open alone, through the folder it holds, so nothing of a shared
  // folder is opened by its path.
  struct stat entry {};
  const bool plainFile = EntryStatus(path, entry) && S_ISREG(entry.st_mode) && entry.st_size > 0;
  if (!plainFile && !FileExists(ProjectFileNames(path).Marker))
    if (const MessageId refused = TProjectFileManager::JudgeProjectFile(path)) {
      Message.Result = files->LastResult = refused;
      return;
    }
  struct TOpening {
    int& depth;
    explicit TOpening(int& d) : depth(d) { ++depth; }
    ~TOpening() { --depth; }
  } opening(FOpening);
  if (HasUnsavedWork()) {
    Message.WParam = psSave | psAsk;
    SaveProjectIfModified(Message);
    if (Message.Result != 0) return;
  }
  // The save question has been answered: the close asks nothing again, so
  // Cancel above is the only way to keep the old project. It goes through the
  // window like every other close, so that the viewers close the old
  // project's pages while its items still live: a page left open would write
  // its editor state into the freed items when it went.
  if (files->ProjectOpen) SendMessage(Handle(), WM_PROJECT_CLOSE, 0, 0);
  // Every way in (File > Open, the start, a script, -X) tells which file a
  // failure that names none was about.
  Message.Result = NamedOpenFailure(OpenProjectWithRecovery(path, -1), path);
  if (Message.Result == 0) Message.Result = CheckLoadedProject();
  if (Message.Result == 0) {
    files->SetProjectOpen(true);
    SendMessage(Handle(), WM_PROJECT_LOADED, Message.WParam, Message.LParam);
    return;
  }
  const LRESULT kept = Message.Result;
  TMessage close{WM_PROJECT_CLOSE, 0, 0, 0};
  CloseProject(close);
  SendMessage(Handle(), WM_PROJECT_STATE, kProjectPhaseClosed, 0);
  Message.Result = kept;
}

void TModelHandlers::SelectAndOpenProject(TMessage& Message) {
  TProjectFileManager* files = GetProjectFileManager();
  MessageId code = 0;
  if (HasUnsavedWork()) {
    Message.WParam = psSave | psAsk;
    SaveProjectIfModified(Message);
    if (Message.Result == -2) code = kDialogCancelled;
    else if (Message.Result != 0) code = static_cast<MessageId>(Message.Result);
  }
  if (code == 0) {
    AnsiString path;
    code = SelectProjectFile(TFileDialog::ProjectOpen, GetMessageText(28003), "", path, true);
    // A project whose name is no identifier still opens: refusing it would lock
    // the user out of their own file. The build may trip on the name, so the
    // user is told to save it under a valid one.
    const bool invalidName = code == kInvalidProjectName && !path.empty();
    if (invalidName) code = 0;
    if (code == 0) {
      SendMessage(Handle(), WM_PROJECT_CLOSE, 0, 0);
      Pump();
      code = static_cast<MessageId>(SendWithPath(Handle(), WM_PROJECT_LOAD, 0, path));
      Pump();
      if (code == 0) files->SetModified(true);
      Pump();
      if (code == 0) code = files->LastResult;
      if (code == 0 && invalidName) {
        ShowMessageById(kProgramNameWarning);
        code = kInvalidFileName;
      }
    }
  }
  files->LastResult = code;
}

MessageId TModelHandlers::ChooseNewProjectFile(AnsiString& path) {
  return SelectProjectFile(TFileDialog::ProjectNew, GetMessageText(28001), "", path, true);
}

void TModelHandlers::NewProject(TMessage& Message) {
  TProjectFileManager* files = GetProjectFileManager();
  if (HasUnsavedWork()) {
    Message.WParam = psSave | psAsk;
    SaveProjectIfModified(Message);
    if (Message.Result == -2) {
      files->LastResult = kDialogCancelled;
      return;
    }
    if (Message.Result != 0) return;   // the failed save's result stays for the caller
  }
  files->LastResult = 0;
  AnsiString path;
  MessageId code = ChooseNewProjectFile(path);
  if (code == 0 && path.empty()) code = 15010;
  if (code == 0 && FileExists(path) && ShowMessageNamingFile(kFileExistsQuestion, path) != 0) {
    code = kCancelled;
  } else if (code == 0) {
    if (files->ProjectOpen) SendMessage(Handle(), WM_PROJECT_CLOSE, 0, 0);
    if (files->LastResult == 0) {
      // The creation's own outcome is kept, not hidden behind the message's.
      SendWithPath(Handle(), WM_PROJECT_CREATE, 0, path);
      code = files->LastResult;
    } else {
      code = files->LastResult;
    }
  }
  files->LastResult = code;
}

void TModelHandlers::CreateProjectAt(TMessage& Message) {
  const AnsiString* lent = LentPath(Message.LParam);
  if (!lent) return;
  const AnsiString path = *lent;
  TProjectFileManager* files = GetProjectFileManager();
  CloseProjectAndDeleteBackup();
  // As Save As: the open after the close takes only the file written.
  const TWrittenFilesKept kept;
  MessageId r = files->NewProject(path);
  if (r != 0) {
    // A failed creation leaves its roots loaded and its working folder on
    // disk, and nothing of it is worth keeping: both go, so that the next load
    // starts clean and no half-made project is taken for the open one.
    LoadedItems().Clear();
    TProjectFileManager::DiscardWorkFolder(files->WorkFolder);
    files->WorkFolder.clear();
    files->FileName.clear();
    files->ProjectFileName.clear();
    files->Modified = false;
    files->ProjectOpen = false;
    files->LastResult = r;
    return;
  }
  PrepareNewProject();
  Pump();
  r = files->SaveProject(path, -1);
  // The folder the project was made in stays held until it is open from
  // there: the open after the close reads the new file from that folder,
  // whatever another user renames or plants at its path meanwhile.
  const std::shared_ptr<TFolderHold> made = files->FolderHold;
  CloseProjectAndDeleteBackup();
  if (r == 0) {
    Pump();
    r = static_cast<MessageId>(SendWithPath(Handle(), WM_PROJECT_LOAD, 0, path));
    Pump();
    if (r == 0) files->SetModified(true);
    Pump();
  }
  Pump();
  files->LastResult = r;
}

MessageId TModelHandlers::ChooseSaveAsFile(const AnsiString& current, AnsiString& path) {
  AnsiString filter;
  AnsiString extension;
  if (const int r = BuildFileFilter(filter, extension); r != 0) return r;
  AnsiString folder = ProjectFileNames(current).Folder;
  if (folder.empty())
    if (TAppProfileModel* profile = EnvironmentProfile()) folder = profile->settings.project_folder;
  return SaveFileDialog(TFileDialog::ProjectSaveAs, extension, filter, GetMessageText(28005), folder, path, true);
}

void TModelHandlers::SaveProjectAs(TMessage& Message) {
  TProjectFileManager* files = GetProjectFileManager();
  // Refused before any question or file is chosen: no file could take it.
  if (const MessageId refused = RefusedBeforeSave()) {
    files->LastResult = refused;
    Message.Result = refused;
    return;
  }
  // A read-only project has no place of its own to save to first. Without a
  // window nobody can say whether to, and the changes go into the new file
  // anyway: the old one stays as it was last saved.
  if (files->ReadOnlyError == 0 && GetAppInfo()->GuiMode && HasUnsavedWork()) {
    Message.WParam = psSave | psAsk;
    SaveProjectIfModified(Message);
    if (Message.Result == -2) return;
  }
  AnsiString path;
  Message.Result = 0;
  MessageId code = ChooseSaveAsFile(files->ProjectFileName, path);
  // A name the project's rule refuses is said naming the file chosen, which
  // the dialog no longer shows; the answer stays the rule's for whoever
  // asked, and SendMessage's kFailureReported tells them it was said.
  if (code == kInvalidProjectName && !path.empty()) {
    ShowMessageNamingFile(code, path);
    Message.Result = kFailureReported;
  }
  if (code == 0 && !path.empty() && !(FileExists(path) && ShowMessageNamingFile(kFileExistsQuestion, path) != 0)) {
    TTextPayload payload(pkProjectPath, path);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    TMessage under{WM_PROJECT_SAVE_UNDER, Message.WParam | WPARAM(psAsked), TokenToLParam(token), 0};
    SaveProjectUnder(under);
    payload_tokens::Revoke(token);
    code = static_cast<MessageId>(under.Result);
  }
  files->LastResult = code;
}

void TModelHandlers::SaveProjectUnder(TMessage& Message) {
  const AnsiString* lent = LentPath(Message.LParam);
  if (!lent) return;
  const AnsiString path = *lent;
  TProjectFileManager* files = GetProjectFileManager();
  // The name and its folder are judged before the project's own save is
  // asked about: a copy that cannot be written leaves the project as it was.
  // The one rule of a project's name, whichever road named the file: the
  // window's dialog checks it too, a -X value or a script's path here.
  if (const int refused = CheckProjectFileName(path)) {
    ShowMessageNamingFile(static_cast<MessageId>(refused), path);
    Message.Result = refused;
    return;
  }
  if (const MessageId missing = RefusedIntoMissingFolder(path)) {
    Message.Result = missing;
    return;
  }
  if (!(Message.WParam & psAsked) && files->ReadOnlyError == 0 && GetAppInfo()->GuiMode && HasUnsavedWork()) {
    Message.WParam = psSave | psAsk;
    SaveProjectIfModified(Message);
    if (files->LastResult == -2) return;
  }
  // The folder the copy goes into is held from before it is written until
  // the project is open from it: the open after the close reads the copy
  // from the folder it was written into, whatever another user renames or
  // plants at its path meanwhile, and goes on working there. In a folder
  // whose entries others may rename, the open takes only the very file
  // written, not one another user put at its name meanwhile.
  const TWrittenFilesKept kept;
  std::shared_ptr<TFolderHold> written;
  MessageId saved = RefusedBeforeSave();
  if (saved == 0) saved = TProjectFileManager::HoldFolderOf(path, written);
  if (saved == 0) saved = SaveProjectFile(path, -1);
  if (saved != 0) {
    ShowMessageById(saved);
    Message.Result = saved;
    return;
  }
  SendMessage(Handle(), WM_PROJECT_CLOSE, 0, 0);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Pump();
  }
  Pump();
  const LRESULT loaded = SendWithPath(Handle(), WM_PROJECT_LOAD, 0, path);
  Pump();
  if (loaded == 0) files->SetModified(true);
  Pump();
  if (loaded != 0 && loaded != -2) ShowMessageById(static_cast<MessageId>(loaded));
  Message.Result = loaded;
}

// ---------------------------------------------------------------------------
// Start-up, closing, window

MessageId TModelHandlers::ProcessCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart) {
  return ProcessModelCommandLine(args, closeAfterStart, FDebugLog, FCommandLineCommands, &FCommandLineFailure);
}

int TModelHandlers::StartDebugLog(WPARAM) { return StartDebugLogByPreferences(FDebugLog, Handle()); }

int TModelHandlers::StopDebugLog() { return StopDebugLogWithClosingLine(FDebugLog); }

void TModelHandlers::ShowMainWindow(bool show) { SetVisible(show); }

void TModelHandlers::HandleClosingPhase() {
  if (!GetProjectFileManager()->ProjectOpen) {
    const int r = RunShutdownHook();
    if (r != 0 && GetAppInfo()->GuiMode && !GetAppInfo()->ListenMode) ShowMessageById(r);
  }
  FCommShutdownDone = true;
}

std::vector<AnsiString>& TModelHandlers::StartupArguments() {
  static std::vector<AnsiString> args;
  return args;
}

// A failure whose text does not name the file ("Invalid or incomplete
// data") is followed by a line that does.
void TModelHandlers::ShowNamingFile(MessageId error, const AnsiString& path) {
  const AnsiString text = PeekMessageText(error);
  if (text.find(ExtractFileName(path)) != AnsiString::npos) {
    ShowMessageById(error);
    return;
  }
  AnsiString raw = LoadMessageRawText(error);
  const MessageKind kind = ParseMessageKind(raw);
  ShowMessageBox(GetMessageText(error) + "\n" + MessageTextWith(kProjectFileLine, {ExpandFileName(path)}),
                 kind == mkNone ? mkERW : kind, MB_DEFBUTTON1);
}

int TModelHandlers::HandleStartPhase() {
  TAppInfo* info = GetAppInfo();
  bool closeAfterStart = false;
  const MessageId switches = ProcessCommandLine(StartupArguments(), closeAfterStart);
  if (switches != 0 || closeAfterStart) {
    if (switches != 0 && !info->ListenMode) {
      if (FCommandLineFailure.empty()) {
        ShowMessageById(switches);
      } else {
        AnsiString raw = LoadMessageRawText(switches);
        const MessageKind kind = ParseMessageKind(raw);
        ShowMessageBox(CommandLineRefusal(switches, FCommandLineFailure), kind, MB_DEFBUTTON1);
      }
    }
    if (switches != 0) FExitStatus = 1;
    FStartupFailed = true;
    return -1;
  }
  TAppProfileModel* profile = EnvironmentProfile();
  MessageId error = profile ? 0 : 40301;
  UpdateTitle(nullptr);
  // A start that opens no project still clears what ended runs left.
  RemoveEndedRunsLeftovers();
  AnsiString path;
  // A hidden start that was named a project, and no script to decide what to
  // open, has no other job: a project it cannot open ends it.
  bool namedProjectMissed = false;
  if (profile) {
    // The saved start project, or the one the command line named.
    const AnsiString start = profile->startup_project;
    if (!start.empty()) {
      // A name longer than a path can be is treated like a missing file.
      if (start.size() <= kMaxStartPath && FileExists(start)) {
        path = start;
      } else {
        // A missing project named on the command line leaves the saved one alone.
        if (profile->settings.start_project_name == start) profile->settings.start_project_name.clear();
        profile->startup_project.clear();
        ShowNamingFile(40300, start);
        namedProjectMissed = FStartProjectNamed && profile->StartupScript.empty();
      }
    }
    if (path.empty()) PostMessage(Handle(), WM_SHOW_ITEM, kShownByWork, static_cast<LPARAM>(profile->Id));
    // A start-up script decides itself what to open.
    if (!profile->StartupScript.empty()) path.clear();
    // Nor is the last project opened for a hidden run that works on the
    // project file its first command names: open meanwhile, its items
    // would take ids the named file's items were stored with.
    if (!info->GuiMode && !FStartProjectNamed && !FCommandLineCommands.empty() &&
        WorksOnTheFileItNames(FCommandLineCommands.front().Code) && !FCommandLineCommands.front().Text.empty())
      path.clear();
  }
  FTitleMessageId = 0;
  if (error != 0) ShowFailureInTitle(error);
  if (error == 0) error = ContinueStartup();
  const bool started = error == 0;
  bool opened = false;
  if (error == 0 && !path.empty()) {
    // Opened as File > Open opens it: a project a run left open (its marker
    // beside it) is asked about, and a hidden start takes the question's
    // default, rather than passed over without a word.
    FOpenFileName = path;
    Pump();
    error = static_cast<MessageId>(SendWithPath(Handle(), WM_PROJECT_LOAD, 0, FOpenFileName));
    Pump();
    if (error == 0) GetProjectFileManager()->SetModified(true);
    Pump();
    opened = error == 0;
    if (opened) {
      // A hidden start says what it works on, and whose choice that was.
      SetMessageParam(0, ExpandFileName(GetProjectFileManager()->ProjectFileName));
      EchoHeadless(GetMessageText(FStartProjectNamed ? kOpenedNamedProject : kOpenedLastProject));
    } else {
      // The question's No is the user's own answer, already on the screen.
      if (error != kCancelled && error != kFailureReported && error != -2) ShowNamingFile(error, path);
      namedProjectMissed = FStartProjectNamed;
    }
  }
  if (info->GuiMode && !opened) PostMessage(Handle(), WM_PROJECT_TREE_REFRESH, 0, 0);
  if (!info->GuiMode && namedProjectMissed) {
    FExitStatus = 1;
    FStartupFailed = true;
    FCommandLineCommands.clear();
    return error;
  }
  // A hidden program with nothing to open and nothing to run waits with an
  // empty environment: the start says so, and how to give it a project.
  if (!info->GuiMode && started && !opened && profile && profile->StartupScript.empty() &&
      FCommandLineCommands.empty())
    EchoHeadless(GetMessageText(kNoProjectOpen));
  // Only now is the environment complete (the library repository loaded, the
  // start project open): the command line's commands are queued for the
  // loop to run in their own turns, never nested inside this phase.
  if (started) RunCommandLineCommands();
  FCommandLineCommands.clear();
  return error;
}

void TModelHandlers::RunCommandLineCommands() {
  FQueuedCommandLine = FCommandLineCommands;
  if (GetAppInfo()->GuiMode) {
    for (std::size_t i = 0; i < FQueuedCommandLine.size(); ++i) QueueCommandLineCommand(i, false);
    return;
  }
  // Hidden, they run as a script's lines do: each once the one before has
  // succeeded. A failure ends the run with status 1, so that a build server
  // learns of it and nothing runs on a project that did not open.
  QueueCommandLineCommand(0, true);
}

void TModelHandlers::QueueCommandLineCommand(std::size_t index, bool chained) {
  TCommandQueue* queue = GetCommandQueue()->Queue;
  if (!queue) return;
  if (index >= FQueuedCommandLine.size()) {
    if (chained && index > 0) EndFinishedHiddenRun(true);
    return;
  }
  TCommandRequest request;
  request.InOrder = true;
  request.Scripted = true;
  if (chained)
    request.OnDone = [this, index](int result) {
      if (result == 0)
        QueueCommandLineCommand(index + 1, true);
      else
        EndFailedHiddenRun();
    };
  queue->EnqueueCommand(FQueuedCommandLine[index].Code, FQueuedCommandLine[index].Text, std::move(request));
}

void TModelHandlers::EndFailedHiddenRun() {
  // A close under way (a signal, the program's own end) decides the status itself.
  if (GetAppInfo()->GuiMode || TerminationRequested() || FEndingFailedRun) return;
  FEndingFailedRun = true;
  FExitStatus = 1;
  Close();
}

void TModelHandlers::EndFinishedHiddenRun(bool commandLineDone) {
  if (GetAppInfo()->GuiMode || TerminationRequested() || FEndingFailedRun || !GetCommandQueue()->Queue) return;
  if (!commandLineDone && !FQueuedCommandLine.empty()) return;
  if (GetAppInfo()->ListenMode) {
    // Remote callers are served after the script, as a server is: it ends
    // when it is told to, and says so once.
    std::int32_t port = 0;
    if (auto* prefs = dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType))))
      port = prefs->active_listen_port;
    SetMessageParam(0, IntToStr(port));
    EchoHeadless(GetMessageText(kServingAfterScript));
    return;
  }
  Close();
}

AnsiString TModelHandlers::GetEnvironmentFileName() { return EnvironmentContextFileName(); }

MessageId TModelHandlers::LoadEnvironmentContext(const AnsiString& fileName) {
  return LoadEnvironmentContextFile(fileName);
}
