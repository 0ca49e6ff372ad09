/*
 * Lets model code call functions that are installed at start-up, through one table of hooks. Each
 * wrapper in model_hooks tests its own entry and gives a fixed fallback when that is empty, so
 * callers need no test of their own. TakesRename builds on RenameRefusal and also reports the
 * refusal.
 */
#include "model/ModelHooks.h"
#include "model/AppItemServices.h"

namespace {

constexpr int kTypeImportFailed = 35076;
constexpr int kNoLibrariesInProject = 35084;

// Constant-initialised, so the composition root's installer may run before
// any other initialiser of the program.
TModelHooks g_hooks;

}  // namespace

// Replaces the whole table: an entry left empty in `hooks` returns to its fallback even if an
// earlier table had filled it.
void SetModelHooks(const TModelHooks& hooks) { g_hooks = hooks; }

const TModelHooks& ModelHooks() { return g_hooks; }

namespace model_hooks {

TCustomXItem* CurrentHardwareDevice() { return g_hooks.CurrentHardwareDevice ? g_hooks.CurrentHardwareDevice() : nullptr; }

int PouInstanceRecursion(TCustomXItem* pou, AnsiString& text1, AnsiString& text2) {
  // Without a hook the result is -1 and both texts stay as the caller passed them.
  return g_hooks.PouInstanceRecursion ? g_hooks.PouInstanceRecursion(pou, text1, text2) : -1;
}

TCustomXItem* FindPou(const AnsiString& name) { return g_hooks.FindPou ? g_hooks.FindPou(name) : nullptr; }

AnsiString LibraryNamespace(TCustomXItem* library) {
  return g_hooks.LibraryNamespace ? g_hooks.LibraryNamespace(library) : AnsiString();
}

void CollectProjectLibraryDataTypes(TItemList* list) {
  if (g_hooks.CollectProjectLibraryDataTypes) g_hooks.CollectProjectLibraryDataTypes(list);
}

void CollectRepositoryDataTypes(TItemList* list) {
  if (g_hooks.CollectRepositoryDataTypes) g_hooks.CollectRepositoryDataTypes(list);
}

int ImportLibraryDataType(TCustomXItem* type) {
  // The fallback is a message id rather than 0, so a missing hook does not look like a completed
  // import; ExportDataTypeToLibrary does likewise.
  return g_hooks.ImportLibraryDataType ? g_hooks.ImportLibraryDataType(type) : kTypeImportFailed;
}

int ExportDataTypeToLibrary(TCustomXItem* type) {
  return g_hooks.ExportDataTypeToLibrary ? g_hooks.ExportDataTypeToLibrary(type) : kNoLibrariesInProject;
}

void DiscardLibrariesCache() {
  if (g_hooks.DiscardLibrariesCache) g_hooks.DiscardLibrariesCache();
}

AnsiString RenameRefusal(TCustomXItem* item, const AnsiString& name) {
  return g_hooks.RenameRefusal ? g_hooks.RenameRefusal(item, name) : AnsiString();
}

bool TakesRename(TCustomXItem* item, const AnsiString& name) {
  const AnsiString refused = RenameRefusal(item, name);
  // An empty text means the name is accepted, so without a RenameRefusal hook every rename passes.
  // A refusal has already been reported when false is returned; the caller only has to stop.
  if (refused.empty()) return true;
  AppItemServices().ReportText(refused, false);
  return false;
}

void FollowRename(TCustomXItem* item, const AnsiString& from) {
  if (g_hooks.FollowRename) g_hooks.FollowRename(item, from);
}

}  // namespace model_hooks
