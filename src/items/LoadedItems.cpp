#include "items/LoadedItems.h"

#include "items/ClipboardDocument.h"
#include "items/ItemTypes.h"
#include "items/ItemsPlatform.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"

#include <algorithm>

namespace {

constexpr int kItemNotFound = 15441;
constexpr int kNameDuplicated = 15442;
constexpr int kInvalidItem = 15443;
constexpr int kCannotDelete = 15447;

std::unique_ptr<TLoadedItems>& Instance() {
  static std::unique_ptr<TLoadedItems> list;
  return list;
}

ItemId FindTypeBelow(TCustomXItem* item, int typeId) {
  if (item->TypeId == typeId) return item->Id;
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TCustomXItem* child = item->GetChild(i);
    // A child is reached through its id, as every item of the list is; one
    // that holds no entry of its own (no id class, or an id read from a file
    // that another item holds) is not found, and never leads back up the tree.
    if (FindItemById(child->Id) != child) continue;
    if (ItemId found = FindTypeBelow(child, typeId)) return found;
  }
  return 0;
}

bool MoveBlocker(const TCustomXItem* sibling) {
  return ItemTypes().HasFlag5(sibling->TypeId) && ItemTypes().HasFlag6(sibling->TypeId);
}

}  // namespace

TLoadedItems::TLoadedItems() = default;

TLoadedItems::~TLoadedItems() {
  cutIds_.reset();
  while (!roots_.empty()) {
    delete FindItemById(roots_.front());
    roots_.erase(roots_.begin());
  }
}

TLoadedItems& LoadedItems() {
  auto& p = Instance();
  if (!p) p = std::make_unique<TLoadedItems>();
  return *p;
}

void FreeLoadedItems() { Instance().reset(); }

int TLoadedItems::RemoveType(int typeId) {
  for (auto it = roots_.begin(); it != roots_.end(); ++it) {
    TCustomXItem* item = FindItemById(*it);
    if (item && item->TypeId == typeId) {
      roots_.erase(it);
      return 0;
    }
  }
  return -1;
}

ItemId TLoadedItems::GetId(int index) const {
  if (index < 0 || index >= Count()) return 0;
  return roots_[index];
}

ItemId TLoadedItems::FindRootIdOfType(int typeId) const {
  for (ItemId id : roots_) {
    TCustomXItem* item = FindItemById(id);
    if (item && item->TypeId == typeId) return id;
  }
  return 0;
}

ItemId TLoadedItems::FindMainRootId() const {
  for (ItemId id : roots_) {
    TCustomXItem* item = FindItemById(id);
    if (item && ItemTypes().IsMainRootType(item->TypeId)) return id;
  }
  return 0;
}

ItemId TLoadedItems::FindIdOfType(int typeId) const {
  for (ItemId id : roots_) {
    TCustomXItem* root = FindItemById(id);
    if (!root) continue;
    if (ItemId found = FindTypeBelow(root, typeId)) return found;
  }
  return 0;
}

TCustomXItem* TLoadedItems::FindItemByPath(const AnsiString& path) const {
  for (ItemId id : roots_) {
    if (!FindItemById(id)) continue;
    if (TCustomXItem* found = ::FindItemByPath(path, id)) return found;
  }
  return nullptr;
}

void TLoadedItems::CollectProjectRoots(TItemList& list) const {
  for (ItemId id : roots_) {
    TCustomXItem* item = FindItemById(id);
    if (item && ItemTypes().HasFlag0(item->TypeId)) list.push_back(item);
  }
}

void TLoadedItems::Clear() {
  // A project's items are freed here on the window's thread, which may idle
  // for long after a close: what they held goes back to the system now.
  const TReturnedFrees returned;
  // An item's end may reach a pump (its page, the libraries' cache): what
  // would add, delete or rename items waits until all of them are gone.
  const TTreeWalk walk;
  TItemList project;
  CollectProjectRoots(project);
  std::vector<ItemId> ids;
  for (TCustomXItem* item : project) ids.push_back(item->Id);
  // The list may name one root twice, or a root inside another root's tree:
  // such an entry is already freed when its turn comes, and only its id goes.
  for (ItemId id : ids) {
    TCustomXItem* item = FindItemById(id);
    if (!item) {
      auto it = std::find(roots_.begin(), roots_.end(), id);
      if (it != roots_.end()) roots_.erase(it);
      continue;
    }
    RemoveType(item->TypeId);
    delete item;
    TreeWalkStep();
  }
}

ItemId TLoadedItems::CreateChild(ItemId parentId, int typeId, int idClass, int& messageId) {
  messageId = kItemNotFound;
  TCustomXItem* parent = FindItemById(parentId);
  if (!parent) return 0;
  TCustomXItem* child = parent->AddNewChild(typeId, idClass);
  if (!child) {
    messageId = kNameDuplicated;
    return 0;
  }
  items_platform::PostNotice(WM_ITEM_ADDED, 0, static_cast<LPARAM>(child->Id));
  messageId = 0;
  return child->Id;
}

int TLoadedItems::CreateDefaultChildren(ItemId parentId, bool all, int idClass) {
  TCustomXItem* parent = FindItemById(parentId);
  if (!parent) return -1;
  const int parentType = parent->TypeId;
  TItemTypes& types = ItemTypes();
  int index = TItemTypes::FirstIndex();
  while (int typeId = types.NextTypeId(index)) {
    int kind = 0;
    if (!types.IsChildType(parentType, typeId, kind)) continue;
    if (!(kind & 1) && !all) continue;
    int messageId = 0;
    const ItemId child = CreateChild(parentId, typeId, idClass, messageId);
    if (messageId != 0) return messageId;
    // Deeper levels get their automatic children only; their failures stay there.
    CreateDefaultChildren(child, false, idClass);
  }
  return 0;
}

bool TLoadedItems::IsFirstOfMoveGroup(TCustomXItem* item) const {
  if (!item || !ItemTypes().HasFlag5(item->TypeId) || !item->Parent) return false;
  TCustomXItem* parent = item->Parent;
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    TCustomXItem* sibling = parent->GetChild(i);
    if (sibling == item) return true;
    if (MoveBlocker(sibling)) return false;
  }
  return true;
}

bool TLoadedItems::IsLastOfMoveGroup(TCustomXItem* item) const {
  if (!item || !ItemTypes().HasFlag5(item->TypeId) || !item->Parent) return false;
  TCustomXItem* parent = item->Parent;
  for (int i = parent->GetChildCount() - 1; i >= 0; --i) {
    TCustomXItem* sibling = parent->GetChild(i);
    if (sibling == item) return true;
    if (MoveBlocker(sibling)) return false;
  }
  return true;
}

bool TLoadedItems::HaveSameParent(const std::vector<ItemId>* ids) const {
  if (!ids || ids->empty()) return false;
  TCustomXItem* parent = nullptr;
  for (ItemId id : *ids) {
    TCustomXItem* item = FindItemById(id);
    if (!item || !item->Parent) return false;
    if (parent && item->Parent != parent) return false;
    parent = item->Parent;
  }
  return true;
}

int TLoadedItems::CopyToClipboard(const std::vector<ItemId>* ids, int mask) {
  if (cutIds_) cutIds_->clear();
  if (!ids || ids->empty()) return 0;
  return WriteClipboardDocument(*ids, mask, false, true);
}

int TLoadedItems::CutToClipboard(const std::vector<ItemId>* ids, int mask) {
  if (cutIds_) cutIds_->clear();
  if (!ids || ids->empty()) return 0;
  const int r = WriteClipboardDocument(*ids, mask, false, false);
  if (r != 0) return r;
  if (!cutIds_) cutIds_ = std::make_unique<std::vector<ItemId>>();
  cutIds_->insert(cutIds_->end(), ids->begin(), ids->end());
  return 0;
}

int TLoadedItems::PasteInto(ItemId parentId, int mask) {
  TCustomXItem* target = FindItemById(parentId);
  if (!target) return -1;
  savedHandler_ = target->OnChildInserted.Get();
  target->OnChildInserted = [this](TCustomXItem* parent, TCustomXItem* child) {
    if (!parent || !child) return;
    if (savedHandler_) savedHandler_(parent, child);
    items_platform::PostNotice(WM_ITEM_ADDED, 0, static_cast<LPARAM>(child->Id));
  };
  int result = target->CheckClipboard();
  if (result == 0) {
    if (cutIds_) {
      while (!cutIds_->empty()) {
        const ItemId cut = cutIds_->front();
        if (!FindItemById(cut)) {  // already gone: nothing left to delete
          cutIds_->erase(cutIds_->begin());
          continue;
        }
        result = DeleteItem(cut);
        if (result != 0) break;
      }
      cutIds_.reset();
    }
  }
  // The deletions may have taken the target with them.
  target = FindItemById(parentId);
  if (result == 0 && target) result = target->PasteFromClipboard(mask);
  if (target) target->OnChildInserted = savedHandler_;
  savedHandler_ = nullptr;
  if (!target && result == 0) result = kItemNotFound;
  if (result == 0) items_platform::PostNotice(WM_SHOW_ITEM, 0, static_cast<LPARAM>(parentId));
  return result;
}

void TLoadedItems::RemoveFromCut(ItemId id) {
  if (!cutIds_) return;
  auto it = std::find(cutIds_->begin(), cutIds_->end(), id);
  if (it != cutIds_->end()) cutIds_->erase(it);
}

int TLoadedItems::DeleteItem(ItemId id) {
  TCustomXItem* item = FindItemById(id);
  if (!item) return kInvalidItem;
  if (item->CanDelete() != 0) return kCannotDelete;
  RemoveFromCut(id);
  const int typeId = item->TypeId;
  items_platform::SendNotice(WM_ITEM_DELETING, 0, static_cast<LPARAM>(id));
  items_platform::ProcessMessages();
  // A handler may have freed it meanwhile.
  delete FindItemById(id);
  items_platform::SendNotice(WM_ITEM_DELETED, static_cast<WPARAM>(typeId), static_cast<LPARAM>(id));
  return 0;
}

int TLoadedItems::DeleteItems(const std::vector<ItemId>* ids) {
  if (!ids) return 0;
  // Each deletion takes its id out of the cut ids, which may be the very list given.
  const std::vector<ItemId> list = *ids;
  for (ItemId id : list) {
    const int r = DeleteItem(id);
    if (r != 0) return r;
  }
  return 0;
}
