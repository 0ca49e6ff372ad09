// The library repository: one root item whose libraries come from the ".slb"
// files of the repository folder (the environment preference
// external_library_folder). It is never saved as a whole; each library goes
// back to its own file.
#pragma once

#include "project/Libraries.h"

#include <functional>

class TCustomExternalLibraries : public TLibraries {
 public:
  TCustomExternalLibraries(const AnsiString& name, int typeId, int idClass);
  ~TCustomExternalLibraries() override;

  void* GetDataBlock(int) override { return nullptr; }
  bool IsOfType(int typeId) override;
};

class TExternalLibraries : public TCustomExternalLibraries {
 public:
  using TCustomExternalLibraries::TCustomExternalLibraries;
  ~TExternalLibraries() override;

  // The loaded repository, or null.
  static TExternalLibraries* GetInstance();
  // The preference when it names an existing folder, else empty.
  static AnsiString GetRepositoryFolder();
  // Creates and fills the repository unless one is loaded: 0, 35030 when the
  // folder does not exist, or the load's result.
  static int Reload();
  // Frees the repository and everything the libraries cache held of it; 0.
  static int Unload();
  // Reads every library file of `folder` (empty `name`) or the one file of
  // `name`. 35079 for a missing folder, else 0: each failure has been shown.
  static int LoadLibraries(const AnsiString& folder, const AnsiString& name);
  // Copies the library files of `shippedFolder` (those the program installs)
  // into `folder` where no file of that name is; the number copied.
  static int SeedLibraries(const AnsiString& shippedFolder, const AnsiString& folder);
  // Writes the library as a packed library file without item ids or
  // symbol caches; 0, -1 for a null library, or the writer's message id.
  static int SaveLibrary(const AnsiString& fileName, TCustomXItem* library);

  // Writes libHelpMap.txt with the lines of the repository's system libraries
  // and registers it with the browser help; 0 also without a repository.
  static int WriteHelpMap();
  // Copies a library file the user chooses into the repository folder: 0,
  // 35082 without folder or when the copy fails (a file onto itself too),
  // 35085 when cancelled or an existing file is kept.
  static int ImportLibrary();
  // Moves every library file of `source` into `destination`, never replacing
  // one: 0, 35079 for a missing folder, 35078 at the first failed move,
  // or, before any moves, the refusal of a file whose name the program's
  // texts cannot hold (kUnheldListedFile).
  static int MoveLibraryFiles(const AnsiString& source, const AnsiString& destination);
  // Copies the repository file of library `name` where the user chooses: 0
  // (also when an existing file is kept), 35083 on failure, 35085 cancelled.
  static int ExportLibrary(const AnsiString& name);
  // Every user data type of the repository's libraries; -1 without repository.
  static int CollectRepositoryDataTypes(TItemList* list);
};

// Removes a library's symbol caches before it is written; nothing until the
// symbol-cache manager installs itself.
void SetSymbolCacheRemover(std::function<void(TCustomXItem* library)> remover);
