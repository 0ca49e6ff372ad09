// The application layer's part of closing a project and of the program's end:
// what belongs to the open project is released when it starts closing, the
// environment's servers come back to the tree after it closed, and at the end
// the library repository offers its changes, the data monitor goes and the
// types never saved are handed back to the writer.
#include "ui/main/AppHandlers.h"

#include "comm/device/VarsInspector.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "core/ChangesQuestion.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/WriteFailures.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "project/CustomPOULib.h"
#include "project/DataMonitor.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr int kLibraryFileClass = 2;
constexpr int kEnvCommServersType = 974;
constexpr int kKeepLibraryChanges = 35032;

// The repository file of a library: the preferences' library folder, its name
// and the library file class's extension.
AnsiString LibraryFileName(const TCustomXItem* library) {
  TAppProfile* profile = LoadedAppProfile();
  const AnsiString folder = profile ? profile->texts.external_library_folder : AnsiString();
  return (folder.empty() ? folder : IncludeTrailingPathDelimiter(folder)) + library->Name +
         FileClassTypes().GetExtension(kLibraryFileClass);
}

bool IsModifiedLibrary(TCustomXItem* child) { return child && child->TypeId == kLibraryType && child->IsModified(); }

void LogError(const AnsiString& text) {
  if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log(text, lcErrors);
}

}  // namespace

void TAppHandlers::ProjectClosing() {
  TCommHandlers::ProjectClosing();
  // The status is read at the project's device address, for its watch.
  FollowDeviceStatus(false);
  if (TVarsInspector* inspector = ExistingVarsInspector()) inspector->SetStatusWatch(false);
  SymbolCacheMan::ReleaseInstance();
  TLibsCache::DiscardCurrent();
  // The variables inspector and the layout builder belong to the device
  // access that has no subsystem yet: nothing to release.
  GetAppSupport()->ShowCurrentResource();
}

void TAppHandlers::ProjectClosed() {
  TCommHandlers::ProjectClosed();
  // The environment's servers stand in the tree again for the project's own.
  ItemTypes().SetFlag5(kEnvCommServersType, true);
  PostMessage(Handle(), WM_UPDATE_COMMANDS, 0, 0);
  PostMessage(Handle(), WM_COMM_STATUS_CHANGED, 0, 0);
  // The device the project's resource held went with it.
  PostMessage(Handle(), WM_DEVICE_INFO_CHANGED, 0, 0);
}

void TAppHandlers::ReleaseDataMonitor() {
  TDataMonitor* monitor = TDataMonitor::GetInstance();
  if (!monitor) return;
  const ItemId id = monitor->Id;
  LoadedItems().RemoveType(kDataMonitorType);
  LoadedItems().DeleteItem(id);
}

void TAppHandlers::CloseProject(TMessage& Message) {
  // The monitor goes even when the save question is then cancelled.
  ReleaseDataMonitor();
  TCommHandlers::CloseProject(Message);
}

namespace {

void KeepModifiedLibrary(TCustomXItem* library) {
  const AnsiString name = library->Name;
  const AnsiString kept = LibraryFileName(library) + ".recovered";
  // The save replaces an older copy only by a whole one.
  const TWriteFailureWatch writes;
  const int r = NamedWriteFailure(TExternalLibraries::SaveLibrary(kept, library), writes);
  if (r == 0) {
    LogError("Library " + name + " was modified and not saved: its changes are kept in " + kept);
  } else {
    LogError("Library " + name + " was modified and its changes could not be kept in " + kept + ": " +
             GetMessageText(r));
  }
}

}  // namespace

void TAppHandlers::KeepModifiedLibraries() {
  TExternalLibraries* repository = TExternalLibraries::GetInstance();
  if (!repository) return;
  for (int i = 0; i < repository->GetChildCount(); ++i)
    if (TCustomXItem* library = repository->GetChild(i); IsModifiedLibrary(library)) KeepModifiedLibrary(library);
}

void TAppHandlers::ReleaseLibraryRepository() {
  TExternalLibraries* repository = TExternalLibraries::GetInstance();
  if (!repository) return;
  // Only full mode lets the repository's libraries change.
  if (GetAppSupport()->Mode == 1) {
    if (ClosingOnSignal()) {
      KeepModifiedLibraries();
    } else {
      for (int i = 0; i < repository->GetChildCount(); ++i) {
        TCustomXItem* library = repository->GetChild(i);
        if (!IsModifiedLibrary(library)) continue;
        // An ending signal at the question (or before it) answers for nobody:
        // the changes are kept as a signal's close keeps them.
        // The program's end is past stopping here: a Cancel (Escape, the box
        // closed) neither writes the library nor lets its changes go.
        // A Yes whose write fails is a Cancel: the changes are kept beside
        // the library, and that line says where.
        const auto write = [library] {
          const TWriteFailureWatch writes;
          const int r = NamedWriteFailure(TExternalLibraries::SaveLibrary(LibraryFileName(library), library), writes);
          if (r != 0) ShowMessageById(r);
          return r == 0;
        };
        const TChangesAnswer answer = TerminationRequested()
                                          ? TChangesAnswer::Stay
                                          : AskBeforeChangesGo(kKeepLibraryChanges, {library->Name}, AnsiString(), write);
        if (!MayGoOn(answer)) KeepModifiedLibrary(library);
      }
    }
  }
  const ItemId id = LoadedItems().FindRootIdOfType(kExternalLibrariesType);
  LoadedItems().RemoveType(kExternalLibrariesType);
  delete FindItemById(id);
}

int TAppHandlers::RunShutdownHook() {
  ReleaseLibraryRepository();
  ReleaseDataMonitor();
  const int result = TCommHandlers::RunShutdownHook();
  SetExcludedItemTypes(nullptr);
  delete FExcludedTypes;
  FExcludedTypes = nullptr;
  return result;
}

void TAppHandlers::HandleClosingPhase() {
  // A signal close that keeps a modified project open for its recovery skips
  // the shutdown steps below; the libraries' changes are kept all the same.
  if (ClosingOnSignal() && GetProjectFileManager()->ProjectOpen && GetAppSupport()->Mode == 1)
    KeepModifiedLibraries();
  TCommHandlers::HandleClosingPhase();
}
