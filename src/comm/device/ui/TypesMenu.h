// The popup menu of type names that the declaration editors and the watch
// grid open: native types, the project's data types and function blocks,
// those of each library, and the generic type groups of local variables.
// One builder for every caller; a click hands the entry to the handler,
// whose caption is the type name (after removing any "&").
#pragma once

#include "sys/Object.h"
#include "sys/WinTypes.h"

class TCustomXItem;
class TGetVarsInfo;
class TMenuItem;
class TPopupMenu;

enum TypesMenuFlags : int {
  tmNativeTypes = 1,
  tmUserDataTypes = 2,
  tmFunctionBlocks = 4,
  tmProjectLibraries = 8,
  tmRepositoryLibraries = 16,
  tmQualifiedLibraryNames = 32,
  // The generic type groups, for a parameter of a local variable list in
  // full mode, the one declaration that takes them.
  tmTypeGroups = 64,
};

// Fills an empty popup menu. `context` is the item whose declarations are
// edited, or null: a data type leaves itself out, a local variable list its
// own POU, and in full mode a local variable list also gets the type groups
// when `flags` asks for them.
void BuildTypesMenu(TGetVarsInfo* info, TPopupMenu* menu, TCustomXItem* context, int flags,
                    const TNotifyEvent& onClick);
void AddLibraryMenus(TGetVarsInfo* info, TCustomXItem* container, TMenuItem* blocks, int flags,
                     const TNotifyEvent& onClick, TMenuItem* dataTypes);
void AddLibraryItems(TGetVarsInfo* info, TMenuItem* blocks, TMenuItem* dataTypes, int flags, AnsiString prefix,
                     const TNotifyEvent& onClick, TCustomXItem* parent);
