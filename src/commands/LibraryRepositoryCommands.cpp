// Libraries between the repository, the open project and the file system.
// Copies between the repository and the project go through a private item
// clipboard, so what the user copied stays on the clipboard.
#include "commands/CommandClasses.h"

#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/HeadlessEcho.h"
#include "core/AppCommandTable.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "items/ClipboardDocument.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/AppProfile.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"
#include "project/POULib.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/ProjectViewer.h"

#include <memory>

namespace {

// The line a hidden run gives a dialog it cannot show.
constexpr int kChoiceNeedsWindow = 39476;
constexpr int kLibraryFileClass = 2;
constexpr int kRepositoryFailed = 35078;
constexpr int kImportFailed = 35082;
constexpr int kExportFailed = 35083;
constexpr int kSameFolder = 35080;
constexpr int kBadFolder = 35079;
constexpr UINT kItemChanged = 52165;

// The library selected in the project tree; `viewer` tells whether there is a tree at all.
TPOULib* SelectedLibrary(bool& viewer) {
  TProjectViewer* projectViewer = GetMainFormServices()->GetProjectViewer();
  viewer = projectViewer != nullptr;
  if (!projectViewer) return nullptr;
  const int id = projectViewer->GetSelectedItemIndex();
  return id > 0 ? dynamic_cast<TPOULib*>(FindItemById(id)) : nullptr;
}

TCustomAppProfile* EnvironmentProfile() {
  return dynamic_cast<TCustomAppProfile*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
}

int Report(int result, int show) {
  GetAppSupport()->ReportMessage(result, show);
  return result;
}

TPOULib* ChildLibrary(TCustomXItem* parent, const AnsiString& name) {
  return dynamic_cast<TPOULib*>(parent->FindChildByName(name));
}

// Asks before a library of the same name under `parent` is replaced: 0 to
// go on, the user's cancel when they keep it, or the failure (reported) that
// kept it from being deleted. Either of these is the command's answer: it
// did not do its work.
int ReplaceExisting(TCustomXItem* parent, const AnsiString& name, int question) {
  TCustomXItem* existing = parent->FindChildByName(name);
  if (!existing) return 0;
  SetMessageParam(0, name);
  if (ShowMessageById(question) != 0) return kDialogCancelled;
  const int result = LoadedItems().DeleteItem(existing->Id);
  if (result != 0) Report(result, -1);
  return result;
}

// Copies the library under `target` through a private clipboard: 0 or the copy's failure.
int CopyLibraryInto(TCustomXItem* library, TCustomXItem* target) {
  TPrivateClipboard clipboard;
  const std::vector<ItemId> ids{library->Id};
  int result = LoadedItems().CopyToClipboard(&ids, -1);
  if (result == 0) result = LoadedItems().PasteInto(target->Id, -1);
  ProcessMessages();
  return result;
}

}  // namespace

int TCmdMaSelectRepLib::Execute() {
  if (!TExternalLibraries::GetInstance()) return Report(kRepositoryFailed, -1);
  AnsiString folder;
  // Hidden, the dialog said why no folder was chosen: nothing moved is no success.
  if (!SelectFolderDialog(TFileDialog::RepositorySelect, GetMessageText(39027), "", folder) || folder.empty())
    return RunsHeadless() ? kChoiceNeedsWindow : 0;
  folder = IncludeTrailingPathDelimiter(folder);
  TCustomAppProfile* profile = EnvironmentProfile();
  if (!DirectoryExists(folder) || !profile) return Report(kBadFolder, -1);
  AnsiString& current = profile->texts.external_library_folder;
  if (IncludeTrailingPathDelimiter(current) == folder) return Report(kSameFolder, -1);
  int result = TExternalLibraries::MoveLibraryFiles(current, folder);
  if (result == 0) {
    // The profile follows the files, or the repository would be read from an emptied folder.
    current = folder;
    profile->SetModified(true);
    if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(FindAppCommandId("MaSaveProject"), "");
    TExternalLibraries::Unload();
    result = TExternalLibraries::Reload();
  }
  return Report(result, -1);
}

int TCmdMaImportExtLib::Execute() {
  const TWriteFailureWatch writes;
  const int result = NamedWriteFailure(TExternalLibraries::ImportLibrary(), writes);
  TLibsCache::DiscardCurrent();
  // The repository item shows the library after its next load; the answer
  // says whether the file is in the repository.
  return Report(result, 1);
}

int TCmdMaExportExtLib::Execute() {
  bool viewer = false;
  TPOULib* library = SelectedLibrary(viewer);
  int result = kExportFailed;
  if (library) {
    const TWriteFailureWatch writes;
    result = NamedWriteFailure(TExternalLibraries::ExportLibrary(library->Name), writes);
    TLibsCache::DiscardCurrent();
  }
  return Report(result, 1);
}

int TCmdMaExportRepLib::Execute() {
  bool viewer = false;
  TPOULib* library = SelectedLibrary(viewer);
  TExternalLibraries* repository = TExternalLibraries::GetInstance();
  int result = kExportFailed;
  if (library && library->TypeId == kLibraryType && repository && !library->InRepository()) {
    const AnsiString name = library->Name;
    TCustomXItem* parent = library->Parent;
    // The export takes the library out of the project, which from then on
    // uses the repository's copy: the user says so first.
    constexpr int kAskExportLeavesProject = 39762;
    SetMessageParam(0, name);
    if (ShowMessageById(kAskExportLeavesProject) != 0) return kDialogCancelled;
    if (const int kept = ReplaceExisting(repository, name, 35070)) return kept;
    std::unique_ptr<TCustomXItem> container(CreateXItem(kExternalLibrariesType, "temp_libraries", 12));
    if (container) {
      result = CopyLibraryInto(library, container.get());
      TPOULib* copy = result == 0 ? ChildLibrary(container.get(), name) : nullptr;
      if (result == 0 && !copy) result = kExportFailed;
      const AnsiString folder = IncludeTrailingPathDelimiter(TExternalLibraries::GetRepositoryFolder());
      if (result == 0) {
        const TWriteFailureWatch writes;
        result = NamedWriteFailure(
            TExternalLibraries::SaveLibrary(folder + name + FileClassTypes().GetExtension(kLibraryFileClass), copy),
            writes);
      }
      if (result == 0) result = TExternalLibraries::LoadLibraries(folder, name);
      if (result == 0 && FindItemById(library->Id) == library) {
        const ItemId parentId = parent ? parent->Id : 0;
        result = LoadedItems().DeleteItem(library->Id);
        if (parent && FindItemById(parentId) == parent) {
          parent->SetModified(true);
          if (HWND main = AppItemServices().MainWindow()) PostMessage(main, kItemChanged, 0, parentId);
        }
      }
    }
  }
  TLibsCache::DiscardCurrent();
  return Report(result, 1);
}

int TCmdMaImportRepLib::Execute() {
  bool viewer = false;
  TPOULib* library = SelectedLibrary(viewer);
  TLibraries* projectLibraries = TLibraries::GetCurrent();
  int result = kImportFailed;
  if (library && library->TypeId == kLibraryType && projectLibraries && library->InRepository()) {
    const AnsiString name = library->Name;
    if (const int kept = ReplaceExisting(projectLibraries, name, 35071)) return kept;
    result = CopyLibraryInto(library, projectLibraries);
    if (result == 0)
      if (TPOULib* copy = ChildLibrary(projectLibraries, name))
        if (HWND main = AppItemServices().MainWindow()) PostMessage(main, WM_SHOW_ITEM, 0, copy->Id);
  }
  TLibsCache::DiscardCurrent();
  return Report(result, 1);
}

// Library files between their packed form and a plain one a person can edit
// ("X.slb" and "X.slbUPK" beside it).
namespace {
int ChooseLibraryFile(int titleId, const AnsiString& extension, AnsiString& path) {
  return SelectProjectFile(TFileDialog::LibraryFile, GetMessageText(titleId), extension, path, true);
}
}  // namespace

int TCmdMaUnpackLib::Execute() {
  AnsiString path;
  int result = ChooseLibraryFile(38356, FileClassTypes().GetExtension(kLibraryFileClass), path);
  const TWriteFailureWatch writes;
  if (result == 0)
    result = NamedWriteFailure(TLibraries::ResaveLibraryFile(path, ExtractFilePath(path)), writes);
  return Report(result, 1);
}

int TCmdMaPackLib::Execute() {
  AnsiString path;
  int result = ChooseLibraryFile(38359, FileClassTypes().GetExtension(kLibraryFileClass) + "UPK", path);
  const TWriteFailureWatch writes;
  if (result == 0)
    result = NamedWriteFailure(TLibraries::SaveAsLibraryFile(path, ExtractFilePath(path)), writes);
  return Report(result, 1);
}
