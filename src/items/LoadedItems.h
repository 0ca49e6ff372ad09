// The program-wide list of loaded root items, kept by id, with the operations
// that create, delete, copy, cut and paste items of the loaded trees and tell
// the main window about it.
#pragma once

#include "items/CustomXItem.h"

#include <functional>
#include <memory>
#include <vector>

class TLoadedItems {
 public:
  TLoadedItems();
  ~TLoadedItems();
  TLoadedItems(const TLoadedItems&) = delete;
  TLoadedItems& operator=(const TLoadedItems&) = delete;

  void Add(ItemId id) { roots_.push_back(id); }
  int Count() const { return static_cast<int>(roots_.size()); }
  // The root ids in load order; stays the same list for the program's life.
  const std::vector<ItemId>& RootIds() const { return roots_; }
  // 0 when removed, -1 when no live root has the type.
  int RemoveType(int typeId);
  ItemId GetId(int index) const;
  ItemId FindRootIdOfType(int typeId) const;
  ItemId FindMainRootId() const;
  ItemId FindIdOfType(int typeId) const;
  TCustomXItem* FindItemByPath(const AnsiString& path) const;
  void CollectProjectRoots(TItemList& list) const;
  // Frees the roots that belong to the open project.
  void Clear();

  ItemId CreateChild(ItemId parentId, int typeId, int idClass, int& messageId);
  int CreateDefaultChildren(ItemId parentId, bool all, int idClass);
  bool IsFirstOfMoveGroup(TCustomXItem* item) const;
  bool IsLastOfMoveGroup(TCustomXItem* item) const;
  bool HaveSameParent(const std::vector<ItemId>* ids) const;

  int CopyToClipboard(const std::vector<ItemId>* ids, int mask);
  int CutToClipboard(const std::vector<ItemId>* ids, int mask);
  int PasteInto(ItemId parentId, int mask);
  int DeleteItem(ItemId id);
  int DeleteItems(const std::vector<ItemId>* ids);

  // Ids cut to the clipboard whose deletion has not succeeded; null before the first cut.
  const std::vector<ItemId>* CutIds() const { return cutIds_.get(); }

  // Characters that item loads replaced by '?' since the count was last
  // taken, so that a project load can tell of them in one message when done.
  void AddLostCharacters(long long count) { lostCharacters_ += count; }
  long long TakeLostCharacters() {
    const long long n = lostCharacters_;
    lostCharacters_ = 0;
    return n;
  }

  // The view whose copy and delete the main window acts on; not owned.
  void* ActiveView = nullptr;

 private:
  void RemoveFromCut(ItemId id);

  std::vector<ItemId> roots_;
  std::function<void(TCustomXItem*, TCustomXItem*)> savedHandler_;
  std::unique_ptr<std::vector<ItemId>> cutIds_;
  long long lostCharacters_ = 0;
};

// The single list, created on first call.
TLoadedItems& LoadedItems();
// Destroys the list (freeing its live roots) and forgets it.
void FreeLoadedItems();
