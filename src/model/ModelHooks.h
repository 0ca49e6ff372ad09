// What the lower folders of the model ask of the items above them: the
// hardware's current device, the POUs, the libraries and the repository. The
// composition root installs the answers before main runs; unset, each call
// below answers as a project without such items does.
#pragma once

#include "items/CustomXItem.h"
#include "sys/WinTypes.h"

struct TModelHooks {
  TCustomXItem* (*CurrentHardwareDevice)() = nullptr;
  int (*PouInstanceRecursion)(TCustomXItem* pou, AnsiString& text1, AnsiString& text2) = nullptr;
  TCustomXItem* (*FindPou)(const AnsiString& name) = nullptr;
  AnsiString (*LibraryNamespace)(TCustomXItem* library) = nullptr;
  int (*CollectProjectLibraryDataTypes)(TItemList* list) = nullptr;
  int (*CollectRepositoryDataTypes)(TItemList* list) = nullptr;
  int (*ImportLibraryDataType)(TCustomXItem* type) = nullptr;
  int (*ExportDataTypeToLibrary)(TCustomXItem* type) = nullptr;
  void (*DiscardLibrariesCache)() = nullptr;
  AnsiString (*RenameRefusal)(TCustomXItem* item, const AnsiString& name) = nullptr;
  void (*FollowRename)(TCustomXItem* item, const AnsiString& from) = nullptr;
};

// Replaces every answer at once; tests keep the previous set to put it back.
void SetModelHooks(const TModelHooks& hooks);
const TModelHooks& ModelHooks();

namespace model_hooks {

// The current resource's current hardware device; null unset.
TCustomXItem* CurrentHardwareDevice();
// Whether the POU `pou` (ReadItemName's) holds an instance of itself: 1 with
// the two names in text1 and text2, 0 when not, -1 when it is no POU (always
// unset).
int PouInstanceRecursion(TCustomXItem* pou, AnsiString& text1, AnsiString& text2);
// The POU the libraries cache finds under `name` (a library's "Ns.Name"), in
// any letter case; null when none (always unset).
TCustomXItem* FindPou(const AnsiString& name);
// The namespace of a library item; empty for any other item (always unset).
AnsiString LibraryNamespace(TCustomXItem* library);
// Appends the user data types of the project's libraries, or of the library
// repository's; nothing unset.
void CollectProjectLibraryDataTypes(TItemList* list);
void CollectRepositoryDataTypes(TItemList* list);
// A library's data type copied into the current resource, or a data type
// moved into a library the user picks: 0 or a message id (unset: 35076 and
// 35084, as without libraries).
int ImportLibraryDataType(TCustomXItem* type);
int ExportDataTypeToLibrary(TCustomXItem* type);
// Drops the libraries cache, which its next use builds again.
void DiscardLibrariesCache();
// A POU's or a data type's rename to `name`: the text that refuses it, naming
// the use that could not follow, or empty (always unset).
AnsiString RenameRefusal(TCustomXItem* item, const AnsiString& name);
// Before a rename that uses follow: false, with the refusal said, when a use
// cannot take `name`, the text typed in an open editor and not stored yet
// included (the judgement stores it first, while the old name is still the
// one it was typed against).
bool TakesRename(TCustomXItem* item, const AnsiString& name);
// After the item took its new name: every use of `from` follows, as one
// step an undo takes back (nothing unset).
void FollowRename(TCustomXItem* item, const AnsiString& from);

}  // namespace model_hooks
