// Turns lists of command names into menu entries and tool buttons bound to
// application actions, routes their clicks to the command queue of the
// action's group, and lays tool bars out again after actions were shown or
// hidden. One process-wide object without state.
//
// Other names in use: AddCommandMenuItem is also called AddActionMenuItem with
// a command id; AddChildTypeItems is BuildItemTypeMenu.
#pragma once

#include "sys/WinTypes.h"
#include "vcl/Classes.h"

class TCommandQueue;
class TComponent;
class TCustomAppAction;
class TCustomImageList;
class TMenuItem;
class TObject;
class TWinControl;

// Entries read in order up to the first empty text:
//   a command name (its action in the queue's group, compared without case),
//   "-" a separator (a divider in a tool group),
//   "_SSM_" caption ... "_ESM_" a sub-menu, "_STG_" caption ... "_ETG_" a tool group.
using CommandNameList = const char* const*;

class TMenuBuilder {
 public:
  // Appends the list's entries under `root`; a list that ends inside an open
  // sub-menu or right after "_SSM_" stops at its end.
  void BuildMenu(TCommandQueue* queue, CommandNameList names, TMenuItem* root);
  TMenuItem* AddActionMenuItem(TCustomAppAction* action, TMenuItem* parent);
  // The entry of the first action with that id over all groups; null when none.
  TMenuItem* AddCommandMenuItem(int commandId, TMenuItem* parent);
  // Inserts, in registration order ahead of existing sub-items, one entry per
  // item type that `parentType` may contain as a user-added child. -1 for a
  // null menu item.
  int AddChildTypeItems(int parentType, TNotifyEvent onClick, TMenuItem* menu);
  // One tool bar per tool group, owned by and placed on `parent`. A list that
  // ends inside a group, right after "_STG_" or with an unopened "_ETG_"
  // builds only the groups that are whole.
  void BuildToolGroups(CommandNameList names, TWinControl* parent, TCustomImageList* images,
                       TCommandQueue* queue);
  // The click of every action entry and command button: queues the command of
  // the action whose id is the sender's Tag.
  void CommandClick(TObject* sender);
  // Hides leading and doubled dividers, hides empty tool bars and puts the
  // visible ones side by side from x = 1.
  void ArrangeToolBars(TComponent* container);
  // "c%05d_" of a process-wide serial (its low 16 bits).
  AnsiString NextComponentPrefix();

  TNotifyEvent ClickHandler();
};

TMenuBuilder* GetMenuBuilder();
void ReleaseMenuBuilder();
