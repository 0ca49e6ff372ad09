// The model layer's share of the item notices: the item commands of the shown
// item, the save command after a change, closing the pages of an item that
// goes, and the item requests of the tree (move, create, load-id conflict).
// Each notice ends in its hook, which the upper layers fill.
#include "ui/main/ModelHandlers.h"

#include <algorithm>

#include <cstdio>

#include "comm/link/TransportPool.h"
#include "core/AppActionRegistry.h"
#include "core/AppInfo.h"
#include "core/MessageBoxes.h"
#include "core/ProjectFileManager.h"
#include "items/ClipboardDocument.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "sys/Messages.h"
#include "ui/main/CommandAvailability.h"

namespace {

constexpr int kInvalidParameters = 15007;
constexpr int kNoAssociatedList = 40221;
constexpr int kInvalidItem = 15443;

// Class, number within the class and the whole id, as the conflict text shows them.
AnsiString IdText(int id) {
  const auto raw = static_cast<unsigned>(id);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "ns:%02X-%04X[%d]", raw >> 26, raw & 0x3FFFFFFu, id);
  return buffer;
}

}  // namespace

void TModelHandlers::OnItemModified(TMessage& Message) {
  // The property viewer reloads a shown item itself when the notice reaches it.
  TAppInfo* info = GetAppInfo();
  if (info->GuiMode) {
    TCustomXItem* item = FindItemById(static_cast<ItemId>(Message.LParam));
    if (item && ItemTypes().HasFlag0(item->TypeId))
      GetAppActionRegistry()->SetEnabled(cmd_ids::MaSaveProject,
                                         GetProjectFileManager()->ProjectOpen || item->IsModified());
  }
  DoItemModified(Message);
}

void TModelHandlers::OnItemRenamed(TMessage& Message) {
  TCustomXItem* item = FindItemById(static_cast<ItemId>(Message.LParam));
  if (!item) return;
  // A renamed item reaches the server link only through a link; none exists here.
  DoItemRenamed(Message);
}

void TModelHandlers::OnItemSelected(TMessage& Message) {
  TCustomXItem* item = FindItemById(static_cast<ItemId>(Message.LParam));
  if (!item) return;
  TItemTypes& types = ItemTypes();
  TAppActionRegistry* actions = GetAppActionRegistry();
  using namespace cmd_ids;
  const int type = item->TypeId;

  const bool canAdd = types.HasChildTypeWithFlag5(type);
  actions->SetVisible(MaAddItem, canAdd);
  actions->SetEnabled(MaAddItem, canAdd);
  const bool canDelete = !types.HasFlag9(type);
  actions->SetVisible(MaDelItem, canDelete);
  actions->SetEnabled(MaDelItem, canDelete);

  const bool canCopy = (types.GetFlags(type) & itfCanCopy) != 0;
  const bool canPaste = (types.GetFlags(type) & itfCanPaste) != 0 && ClipboardHasItems() && item->CheckClipboard() == 0;

  bool notFirst = false;
  bool notLast = false;
  if (item->Parent && types.HasFlag6(type)) {
    notFirst = !LoadedItems().IsFirstOfMoveGroup(item);
    notLast = !LoadedItems().IsLastOfMoveGroup(item);
  }
  actions->SetVisible(MaFront, notFirst);
  actions->SetVisible(MaPrev, notFirst);
  actions->SetVisible(MaNext, notLast);
  actions->SetVisible(MaBack, notLast);

  for (int id : {MaCopy, MaCut, MaPaste}) actions->SetVisible(id, true);
  actions->SetEnabled(MaCopy, canCopy);
  actions->SetEnabled(MaCut, canCopy);
  actions->SetEnabled(MaPaste, canPaste);
  DoItemSelected(Message);
}

void TModelHandlers::OnItemCreated(TMessage& Message) {
  // Monitor clients hear of new items through the listen thread, which this build does not start.
  DoItemCreated(Message);
}

void TModelHandlers::OnItemDeleted(TMessage& Message) { DoItemDeleted(Message); }

void TModelHandlers::OnDeleteItemRequest(TMessage& Message) {
  LoadedItems().DeleteItem(static_cast<ItemId>(Message.WParam));
}

void TModelHandlers::OnItemRemoving(TMessage& Message) {
  DoItemRemoving(Message);
  // While a project closes its pages go with it; closing them one by one is wasted work.
  if (GetProjectFileManager()->Closing) return;
  const auto id = static_cast<ItemId>(Message.LParam);
  if (FindItemById(id)) SendMessage(Handle(), WM_CLOSE_PAGE, 0, static_cast<LPARAM>(id));
}

int TModelHandlers::MoveItemTo(TCustomXItem* item, int places) {
  if (!item || places == 0) return kInvalidParameters;
  if (!ItemTypes().HasFlag6(item->TypeId)) return 0;
  const int result = item->Parent ? item->Parent->MoveChild(item, places) : kNoAssociatedList;
  // The commands follow the new position, and a failed move still refreshes them.
  PostMessage(Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(item->Id));
  return result;
}

void TModelHandlers::MoveItemInParent(int places, int itemId) {
  if (TCustomXItem* item = FindItemById(static_cast<ItemId>(itemId))) MoveItemTo(item, places);
}

void TModelHandlers::CreateChildItem(int parentId, int typeId) {
  TAppInfo* info = GetAppInfo();
  int result = 0;
  if (!info->MonitorMode) {
    TCustomXItem* parent = FindItemById(static_cast<ItemId>(parentId));
    if (!parent) return;
    // The tree offers only the types the parent takes, but a script can post
    // any pair; a child the parent does not take would break the project's shape.
    if (!ItemTypes().IsChildType(parent->TypeId, typeId)) {
      result = kInvalidItem;
    } else {
      std::vector<std::pair<std::int32_t, bool>> marks;
      for (TCustomXItem* up = parent; up; up = up->Parent) marks.emplace_back(up->Id, up->Modified);
      const ItemId child = LoadedItems().CreateChild(parent->Id, typeId, parent->IdClass, result);
      if (result == 0) {
        // Only the last one can still be given up: its dialog comes next.
        FMadeChildren.assign(1, {child, std::move(marks)});
        LoadedItems().CreateDefaultChildren(child, false, parent->IdClass);
      }
    }
  }
  // In monitor mode the server creates the item; without a server link nothing is asked.
  if (result != 0 && !info->ListenMode) ShowMessageById(result);
}

void TModelHandlers::ForgetUnmadeChild(std::int32_t child) {
  FMadeChildren.erase(std::remove_if(FMadeChildren.begin(), FMadeChildren.end(),
                                     [&](const auto& made) { return made.first == child; }),
                      FMadeChildren.end());
}

void TModelHandlers::RestoreUnmadeChild(std::int32_t child) {
  for (const auto& [id, marks] : FMadeChildren) {
    if (id != child || FindItemById(child)) continue;
    // The mark alone: SetModified(false) would also clear the children's,
    // which the user's own earlier changes hold.
    for (const auto& [itemId, modified] : marks)
      if (TCustomXItem* item = FindItemById(itemId)) item->Modified = modified;
  }
  ForgetUnmadeChild(child);
}

void TModelHandlers::ShowLoadConflict(int fileId, int newId) {
  if (GetAppInfo()->InstallMode != 1) return;
  TCustomXItem* item = FindItemById(static_cast<ItemId>(newId));
  if (!item) return;
  FConflictText = "Conflict to load item " + item->Name + ", file id = " + IdText(fileId) + ", new id= " + IdText(newId);
  ShowMessageString(FConflictText);
}
