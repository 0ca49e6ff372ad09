// The application layer's share in opening, saving and creating projects: the
// checks that may refuse a project (another instance has it open, a newer
// environment saved it, its password), the preparation of an opened project
// (its files' names, its current resource, the pages that were open) and the
// end of a load, the rule that every project lives in a folder of its own
// under a new application identity, and the first set-up of a new project.
#include "ui/main/AppHandlers.h"

#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/Tasks.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/ProjectOpenFiles.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "devices/DeviceRunInfo.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/GroupFiles.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "project/Libraries.h"
#include "project/POUElement.h"
#include "project/PasswordHash.h"
#include "project/Project.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/NewProjectDialog.h"
#include "ui/main/NewProjectRecord.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/DataType.h"
#include "vars/Variables.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace {

// A project saved by an environment above this one is refused: its files may
// hold what this program would silently drop on the next save.
constexpr std::int32_t kNewestAcceptedVersion = 19099;
constexpr int kPasswordMask = 2;
constexpr int kPackedProjectClass = 7;
constexpr int kProjectFileClass = 8;
constexpr int kMaxApplicationName = 31;
constexpr int kClearConsoleCommand = 0x10000056;
constexpr int kEnvironmentServersType = 974;
constexpr int kHardwareFolderType = 10200;
constexpr WPARAM kSuspendCommandStates = 1;
constexpr WPARAM kResumeCommandStates = 2;
constexpr WPARAM kForcedSave = 4;

// Work-page keys of the pages an opened project brings back.
constexpr int kProductSelectorPage = 2102;
constexpr int kGlobalVarEditorPage = 2103;
constexpr int kCEditorPage = 2104;
constexpr int kSrcEditorPage = 2105;
constexpr int kDataTypeManagerPage = 2107;

constexpr int kCancelledByUser = 15010;
constexpr int kReadOnlyProjectOpened = 39213;
constexpr int kFolderExists = 35085;
// A save-as whose project folder could not be made: in a folder that is
// not there, or for the system's reason.
constexpr MessageId kSaveAsWithinMissing = 43703;
constexpr MessageId kSaveAsFolderNotMade = 43704;

void Pump() { TModelHandlers::PumpMessages(); }

TProject* ProjectItem() { return dynamic_cast<TProject*>(GetAppSupport()->GetProjectRoot()); }

TCustomIECConfiguration* Configuration() {
  return dynamic_cast<TCustomIECConfiguration*>(GetAppSupport()->GetConfiguration());
}

// The text with its one "%s" replaced; the argument is inserted as it is,
// never read as a format.
AnsiString FillParameter(AnsiString text, const AnsiString& value) {
  const auto at = text.find("%s");
  if (at != AnsiString::npos) text.replace(at, 2, value);
  return text;
}

// The configuration's current resource, or else its first resource made current.
TCustomXItem* SelectCurrentResource(TCustomIECConfiguration* configuration) {
  TAppSupport* support = GetAppSupport();
  TCustomXItem* resource = support->SetCurrentResource(configuration->Data.CurrentResource);
  if (resource) return resource;
  resource = configuration->FindDescendantOfType(ResourceItemType);
  if (resource) support->SetCurrentResource(resource->Name);
  return resource;
}

void NavigateTo(HWND window, int pageKey, ItemId itemId) {
  PostMessage(window, WM_NAVIGATE_ITEM, static_cast<WPARAM>(pageKey), static_cast<LPARAM>(itemId));
  Pump();
}

bool FolderIsEmpty(const AnsiString& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(ToOsPath(ExcludeTrailingPathDelimiter(folder)), ec);
  return !ec && it == std::filesystem::directory_iterator();
}

std::unique_ptr<TOrvantaNewProject> gNewProject;

}  // namespace

TOrvantaNewProject* GetNewProjectRecord() {
  if (!gNewProject) gNewProject = std::make_unique<TOrvantaNewProject>();
  return gNewProject.get();
}

void ReleaseNewProjectRecord() { gNewProject.reset(); }

bool HasNewProjectRecord() { return gNewProject != nullptr; }

// ---------------------------------------------------------------------------
// Open checks

int TAppHandlers::CheckLoadedProject() {
  TProject* project = ProjectItem();
  if (!project) return -1;
  const std::int32_t version = project->Info.modification_product_version;
  if (version > kNewestAcceptedVersion) {
    GetAppSupport()->ReportText(FillParameter(GetMessageText(38386), FormatVersion(version, ' ')), true);
    return kFailureReported;
  }
  if (!project->HasPassword()) return 0;
  AnsiString entry;
  AppItemServices().ShowEntryDialog(FillParameter(GetMessageText(38387), GetProjectName()), GetMessageText(38388),
                                    kPasswordMask, entry);
  // The stored value is a salted digest (a clear one from an older program
  // is still compared as it stands), so it is only ever checked through the
  // password helper, never compared as text.
  if (!PasswordMatches(project->Info.project_passw, Trim(entry))) {
    GetAppSupport()->ReportText(GetMessageText(38385), true);
    return kFailureReported;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Phase 300: the opened project made ready for work

void TAppHandlers::ProjectOpened() {
  FProjectJustOpened = true;
  // The project tree's fill is only deferred: on a loaded machine it runs in
  // one of the pumps below, and would show the environment's servers beside
  // the project's until the next fill, had they not left it by then.
  ItemTypes().SetFlag5(kEnvironmentServersType, false);
  PostMessage(Handle(), WM_UPDATE_COMMANDS, kSuspendCommandStates, 0);
  Pump();

  // A project file renamed outside the program still holds its files under the
  // old name: they take the project's name. Only the working folder is ever
  // searched; without one there is nothing of the project's to rename.
  TAppSupport* support = GetAppSupport();
  const AnsiString folder = GetProjectFileManager()->WorkFolder;
  const AnsiString name = GetProjectName();
  const AnsiString extension = FileClassTypes().GetExtension(kProjectFileClass);
  if (!folder.empty() && !name.empty() && !FileExists(folder + name + extension)) {
    const AnsiString found = TGroupFiles::FindFolderFiles(folder, extension);
    std::vector<AnsiString> renamed;
    const int result = found.empty() ? 0 : support->RenameClassFile(found, name, &renamed);
    if (result != 0) {
      ShowMessageById(38384);
    } else if (!renamed.empty()) {
      // Only the working folder's names changed, which every save writes
      // anew: the user changed nothing, so closing asks nothing and a signal
      // keeps nothing for recovery. The line says which files, or it says
      // nothing one could check.
      AnsiString names;
      for (const AnsiString& one : renamed) names += (names.empty() ? "" : ", ") + one;
      support->ReportText(GetMessageText(38383) + ": " + names, true);
    }
  }

  // Said once, as it opens: the first failed save would tell it too late.
  if (const int error = GetProjectFileManager()->ReadOnlyError) {
    SetMessageParam(0, GetProjectFileManager()->ProjectFileName);
    SetMessageParam(1, OsErrorText(error));
    support->ReportText(GetMessageText(kReadOnlyProjectOpened), true);
  }

  if (TCustomIECConfiguration* configuration = Configuration()) {
    if (TCustomXItem* resource = SelectCurrentResource(configuration)) {
      if (!support->GetCurrentDataView()) {
        resource->AddNewChild(DataViewItemType, 0);
        // A view every resource gets is no change of the user's.
        resource->SetModified(false);
      }
    }
  }

  // The pages that were open when the project was saved, each one opened
  // before the next is asked for.
  if (auto* globals = dynamic_cast<TCustomVariables*>(support->GetCurrentGlobalVariables()))
    if (globals->EditorState.Opened) NavigateTo(Handle(), kGlobalVarEditorPage, globals->Id);
  if (TCustomXItem* resource = support->GetCurrentResource())
    if (TCustomXItem* hardware = resource->FindDescendantOfType(kHardwareFolderType))
      for (int i = 0; i < hardware->GetChildCount(); ++i)
        if (auto* device = dynamic_cast<TCustomHardwareDevice*>(hardware->GetChild(i)); device && device->Opened)
          NavigateTo(Handle(), kProductSelectorPage, device->Id);
  if (TCustomXItem* programs = support->GetCurrentPrograms())
    for (int i = 0; i < programs->GetChildCount(); ++i) {
      auto* pou = dynamic_cast<TPOUElement*>(programs->GetChild(i));
      if (!pou || !(pou->EditorState.OpenStatus & 1)) continue;
      if (pou->SourceLang == 2) NavigateTo(Handle(), kSrcEditorPage, pou->Id);
      if (pou->SourceLang == 3) NavigateTo(Handle(), kCEditorPage, pou->Id);
    }
  if (TCustomXItem* types = support->GetCurrentDataTypes())
    for (int i = 0; i < types->GetChildCount(); ++i)
      if (auto* type = dynamic_cast<TDataType*>(types->GetChild(i)); type && type->Def.EditorOpened)
        NavigateTo(Handle(), kDataTypeManagerPage, type->Id);
}

// ---------------------------------------------------------------------------
// Phase 800: the load completed

void TAppHandlers::ProjectModified() {
  ReleaseDeviceRunInfo();
  // The device set-up base is compared again on the next download: the
  // device-access layer that remembers the last comparison does not exist yet,
  // so the pending flag below is all there is to reset.
  TProject* project = ProjectItem();
  TCustomIECConfiguration* configuration = Configuration();
  TCustomXItem* resource = configuration ? SelectCurrentResource(configuration) : nullptr;
  if (!project || !configuration || !resource) {
    // An invalid project: nothing to complete, but the command states that
    // phase 300 suspended must not stay suspended.
    PostMessage(Handle(), WM_UPDATE_COMMANDS, kResumeCommandStates, 0);
    Pump();
    return;
  }
  TCommHandlers::ProjectModified();
  RefreshResourceSelector(resource->Name);
  TLibraries::RefreshLibraries(TLibraries::GetCurrent());
  // The environment's communication servers are copied into a resource
  // without its own once the server link exists; until then there are none.
  ItemTypes().SetFlag5(kEnvironmentServersType, false);
  Pump();

  project = ProjectItem();
  if (project && project->ActivePanel != 0) {
    int key = 0;
    TWorkViewer* work = GetWorkViewer();
    if (work && work->FindPageOfItem(project->ActivePanel, key)) {
      PostMessage(Handle(), WM_NAVIGATE_ITEM, static_cast<WPARAM>(key), static_cast<LPARAM>(project->ActivePanel));
      Pump();
      PostMessage(Handle(), WM_FOCUS_PAGE, static_cast<WPARAM>(key), static_cast<LPARAM>(project->ActivePanel));
    }
  } else {
    // The open's own choice, which arrives late: a page the user went into
    // meanwhile stays in front.
    if (TCustomXItem* program = GetAppSupport()->GetCurrentProgram())
      PostMessage(Handle(), WM_ITEM_SELECT, kShownByWork, static_cast<LPARAM>(program->Id));
    // With no page to go back to, the keys start in the project tree, where
    // the next step (an item to open) is taken.
    PostMessage(Handle(), WM_FOCUS_PAGE, static_cast<WPARAM>(ProjectTreePanelId), 0);
  }

  PostMessage(Handle(), WM_UPDATE_COMMANDS, kResumeCommandStates, 0);
  Pump();
  PostMessage(Handle(), WM_UPDATE_COMMANDS, 0, 0);
  PostMessage(Handle(), WM_COMM_STATUS_CHANGED, 0, 0);
  // A later load starts on an empty console, unless a script set the
  // application mode and may still want to read what the console holds.
  if (!FFirstStateNotice && GetAppSupport()->Mode == -1)
    if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(kClearConsoleCommand, "");
  FFirstStateNotice = false;
  GetMainFormServices()->SetupCheckPending = true;
  Pump();
  FProjectJustOpened = false;
}

// ---------------------------------------------------------------------------
// Save-as

void TAppHandlers::RenewApplicationIdentity(TCustomXItem* configuration) {
  auto* config = dynamic_cast<TCustomIECConfiguration*>(configuration);
  if (!config) return;
  // Its first 31 characters, whatever a letter takes inside: a cut by bytes
  // fell inside a letter held as its mark.
  const AnsiString name = GetProjectName();
  config->Data.ApplicationName = name.substr(0, TextCharactersPrefix(name.data(), name.size(), kMaxApplicationName));
  // Seeded by the second: two renewals within one second give the same pin.
  std::mt19937 generator(static_cast<std::uint32_t>(std::time(nullptr)));
  config->Data.ProjectPin = static_cast<std::int32_t>(generator() % 65535u);
}

MessageId TAppHandlers::ChooseSaveAsFile(const AnsiString& current, AnsiString& path) {
  FSaveAsFolder.clear();
  const AnsiString proposal = GetProjectName() + "_1";
  // The folder that holds the project's own folder.
  const AnsiString start = ExtractFilePath(ExcludeTrailingPathDelimiter(ExtractFilePath(current)));
  path = proposal;
  const int result = SaveFileDialog(TFileDialog::ProjectSaveAs, FileClassTypes().GetExtension(kPackedProjectClass),
                                    GetMessageText(38389), GetMessageText(28005), start, path, true);
  if (result == kCancelledByUser) path = proposal;
  if (result != 0) return result;
  const AnsiString file = ExtractFileName(path);
  const AnsiString base = ChangeFileExt(file, "");
  const AnsiString folder = ExtractFilePath(path) + base + "/";
  MessageId code = 0;
  // The folder is made in the one chosen, walked and held as a save holds
  // it: a link another user planted on the way leads nowhere.
  std::shared_ptr<TFolderHold> chosen;
  MessageId refused = TProjectFileManager::HoldFolderOf(ExcludeTrailingPathDelimiter(folder), chosen);
  if (refused == 0 && chosen) refused = TProjectFileManager::FolderMayBeMadeIn(*chosen, ExtractFilePath(path));
  // A save-as never writes into a folder that exists: it may be another project's.
  if (refused == kMsgFolderReplaceable)
    code = refused;
  else if (DirectoryExists(folder))
    code = kFolderExists;
  else if (!CreateDir(ExcludeTrailingPathDelimiter(folder))) {
    // Said here, with the folder and why: the project stays open as it was,
    // which the working folder's words ("not loaded") would deny.
    // A folder chosen that is a file (or lies below one) is there: it is no
    // folder, which the system's words for the step that failed may not say.
    const int error = errno;
    const AnsiString within = ExtractFilePath(ExcludeTrailingPathDelimiter(folder));
    const int withinError = FolderWriteError(ExcludeTrailingPathDelimiter(within));
    if (withinError == ENOENT || (withinError != ENOTDIR && !DirectoryExists(ExcludeTrailingPathDelimiter(within))))
      ShowMessageWith(kSaveAsWithinMissing, {ExcludeTrailingPathDelimiter(within), folder});
    else
      ShowMessageWith(kSaveAsFolderNotMade, {folder, OsErrorText(withinError == ENOTDIR ? ENOTDIR : error)});
    code = kFailureReported;
  } else
    FSaveAsFolder = folder;
  path = folder + file;
  return code;
}

void TAppHandlers::SaveProjectUnder(TMessage& Message) {
  const AnsiString createdFolder = FSaveAsFolder;
  FSaveAsFolder.clear();
  AnsiString target;
  {
    // The name the inherited step saves under, read before it may revoke the loan.
    auto* lent = static_cast<TTextPayload*>(payload_tokens::Borrow(TokenFromParam(Message.LParam), pkProjectPath));
    if (lent) target = lent->Text;
  }
  TCommHandlers::SaveProjectUnder(Message);
  TProjectFileManager* files = GetProjectFileManager();
  const bool reopened = files->ProjectOpen && !target.empty() && files->ProjectFileName == target;
  if (!reopened) {
    // The folder made for this save would block the next save-as under the
    // same name with 35085 although nothing was ever written into it.
    if (!createdFolder.empty() && FolderIsEmpty(createdFolder)) RemoveDir(ExcludeTrailingPathDelimiter(createdFolder));
    return;
  }
  TCustomXItem* configuration = GetAppSupport()->GetConfiguration();
  if (!configuration) return;
  RenewApplicationIdentity(configuration);
  const LRESULT kept = Message.Result;
  Message.WParam = kForcedSave;
  SaveProjectIfModified(Message);
  Message.Result = kept;
}

// ---------------------------------------------------------------------------
// New project

MessageId TAppHandlers::ChooseNewProjectFile(AnsiString& path) {
  // Beside the open project under a name of its own, else in the projects
  // folder of the preferences.
  AnsiString location;
  AnsiString proposedName;
  const TProjectFileManager* files = GetProjectFileManager();
  if (files->ProjectOpen && !files->ProjectFileName.empty()) {
    location = ExtractFilePath(NormalizePathDelimiters(files->ProjectFileName));
    proposedName = GetProjectName() + "_1";
  } else {
    ReadProjectFolderSetting(location);
  }
  if (!location.empty()) location = IncludeTrailingPathDelimiter(location);
  TOrvantaNewProject* record = GetNewProjectRecord();
  bool cancelled = false;
  const MessageId result = ExecuteNewProjectDialog(*record, proposedName, location, cancelled);
  if (cancelled) {
    ReleaseNewProjectRecord();
    return kCancelledByUser;
  }
  if (result != 0) {
    // Without its own folder the project would land in whatever is there
    // already under that name: nothing is created.
    ShowMessageById(result);
    ReleaseNewProjectRecord();
    return result;
  }
  path = record->FilePath;
  return 0;
}

void TAppHandlers::CreateProjectAt(TMessage& Message) {
  FCreatingProject = true;
  TCommHandlers::CreateProjectAt(Message);
  FCreatingProject = false;
  TCustomXItem* configuration = GetAppSupport()->GetConfiguration();
  if (!configuration) return;
  RenewApplicationIdentity(configuration);
  if (TProject* project = ProjectItem()) {
    const TOrvantaNewProject* record = GetNewProjectRecord();
    project->Info.author = record->Responsible;
    project->Info.organization = record->Company;
    project->Info.description = record->Description;
    project->Info.project_version = record->Version;
  }
  ReleaseNewProjectRecord();
}

void TAppHandlers::PrepareNewProject() {
  TCustomIECConfiguration* configuration = Configuration();
  if (!configuration) return;
  if (TCustomXItem* resource = configuration->FindDescendantOfType(ResourceItemType)) {
    resource->SetName(resource->Name + "_1");
    configuration->Data.CurrentResource = resource->Name;
  }
  if (TCustomXItem* program = configuration->FindDescendantOfType(ProgramItemType))
    if (auto* task = dynamic_cast<TTaskInstance*>(configuration->FindDescendantOfType(kTaskInstanceType)))
      task->task_prog = program->Id;
  if (THardware* hardware = THardware::GetCurrent())
    if (TCustomXItem* device = hardware->FindDescendantOfType(kHardwareDeviceType)) hardware->CurrentDevice = device->Id;
}
