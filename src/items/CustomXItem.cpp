// Item base: construction and destruction, ids and the id map, children, names,
// moves, links and change tracking.
#include "items/CustomXItem.h"

#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/ItemsPlatform.h"
#include "sys/Encoding.h"
#include "sys/KeyIndex.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <strings.h>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kFailNotCodified = 15400;
constexpr int kInvalidField = 15440;
constexpr int kItemNotFound = 15441;
constexpr int kNameDuplicated = 15442;
constexpr int kNoPersistency = 15460;
constexpr int kNoIdClass = 32;

// Every live item by its id, in one flat table: a large project holds some
// hundreds of thousands of items, and a rebuild of its symbol caches made and
// freed one per variable. A node per item cost an allocation at each, and
// unlinking a node read two or three cold ones, so an item's cost grew with
// the project.
// Items are made and destroyed on the GUI thread, but script threads look ids
// up, so the map and the counters share one lock.
struct IdRegistry {
  std::mutex Lock;
  KeyIndex<ItemId, TCustomXItem> Map;
  std::int32_t Counters[64] = {};
  IdRegistry() { Map.Reserve(50000); }
};

IdRegistry& Ids() {
  static IdRegistry* registry = new IdRegistry;  // lives to the end of the process
  return *registry;
}

ItemId FormId(int idClass, std::int32_t number) {
  return static_cast<ItemId>((static_cast<std::uint32_t>(idClass) << 26) | static_cast<std::uint32_t>(number));
}

ItemId TakeNextIdLocked(IdRegistry& r, int idClass) {
  for (;;) {
    // Counters are not masked: a class that passes 26 bits carries into the
    // class bits, and the map test still keeps live ids unique.
    r.Counters[idClass] = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.Counters[idClass]) + 1u);
    const ItemId candidate = FormId(idClass, r.Counters[idClass]);
    if (!r.Map.Find(candidate)) return candidate;
  }
}

bool g_wideNameCharset = false;

// Atomic although one thread at a time changes a tree: a project's open and
// save work on a thread of their own while the window waits, and script
// threads make items of their own.
std::uint64_t NextChangeStamp() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

AnsiString FormatWithInt(const AnsiString& format, int value) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format.c_str(), value);
  if (n < 0) return AnsiString();
  if (static_cast<std::size_t>(n) < sizeof buf) return AnsiString(buf, n);
  AnsiString out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), value);
  out.resize(n);
  return out;
}

}  // namespace

// The children in one open-addressed array of (name hash, child) slots, at
// most half full and probed in line, so that a look-up reads a slot or two and
// adding a child allocates nothing. The entries follow the list through the
// tree operations; `listed` is the length of the list they were taken from, so
// that a list changed by hand is indexed again rather than answered from
// entries that may name freed items.
struct TCustomXItem::TChildNameIndex {
  struct Slot {
    std::size_t hash = 0;
    TCustomXItem* child = nullptr;  // null: free
  };
  std::vector<Slot> slots;
  std::size_t used = 0;
  std::size_t listed = 0;
  // By base, format and first number: the number below which every free-name
  // candidate is borne by a child. Adding children only takes names, so it
  // holds until a child leaves or is renamed; the next free name of a list
  // filled one new child at a time is then found at once, not by counting
  // up through all of them again.
  std::unordered_map<std::string, int> takenBelow;

  static std::size_t HashOf(const AnsiString& name) { return std::hash<std::string_view>{}(name); }

  // With room for `room` children before it grows.
  explicit TChildNameIndex(const TItemList& children, std::size_t room = 0) {
    std::size_t size = 16;
    while (size < 2 * std::max(children.size(), room)) size *= 2;
    slots.resize(size);
    for (TCustomXItem* child : children)
      if (child) Place(HashOf(child->Name), child);
    listed = children.size();
  }
  void Add(TCustomXItem* child) {
    if (2 * (used + 1) > slots.size()) Grow();
    Place(HashOf(child->Name), child);
    ++listed;
  }
  // False when the index did not hold `child`: it no longer matches the list.
  bool Remove(TCustomXItem* child, const AnsiString& name) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = HashOf(name) & mask; slots[i].child; i = (i + 1) & mask)
      if (slots[i].child == child) return Free(i);
    // Its name was written by hand since it was listed.
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i].child == child) return Free(i);
    return false;
  }
  // Calls `f` with each child whose name has the hash of `name`, until it answers false.
  template <class F>
  void ForEachOfHash(std::size_t hash, F&& f) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask; slots[i].child; i = (i + 1) & mask)
      if (slots[i].hash == hash && !f(slots[i].child)) return;
  }

 private:
  void Place(std::size_t hash, TCustomXItem* child) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = hash & mask;
    while (slots[i].child) i = (i + 1) & mask;
    slots[i] = Slot{hash, child};
    ++used;
  }
  void Grow() {
    std::vector<Slot> old(2 * slots.size());
    old.swap(slots);
    used = 0;
    for (const Slot& s : old)
      if (s.child) Place(s.hash, s.child);
  }
  // Empties slot `i` and moves up the slots after it that would no longer be
  // reached past the gap, so that no probe stops short.
  bool Free(std::size_t i) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t j = (i + 1) & mask; slots[j].child; j = (j + 1) & mask) {
      const std::size_t home = slots[j].hash & mask;
      // Slot j stays when its home lies cyclically in (i, j].
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots[i] = slots[j];
      i = j;
    }
    slots[i] = Slot{};
    --used;
    --listed;
    takenBelow.clear();
    return true;
  }
};

// ---------------------------------------------------------------- ids

ItemId TakeNextId(TCustomXItem* item, int idClass) {
  if (idClass < 0 || idClass > 63) idClass = 0;
  IdRegistry& r = Ids();
  std::lock_guard<std::mutex> lock(r.Lock);
  return TakeNextIdLocked(r, idClass);
}

TCustomXItem* FindItemById(ItemId id) {
  if (id == 0) return nullptr;
  IdRegistry& r = Ids();
  std::lock_guard<std::mutex> lock(r.Lock);
  return r.Map.Find(id);
}

void SetItemIdCounter(int value, int idClass) {
  if (idClass < 0 || idClass > 63) return;
  IdRegistry& r = Ids();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Counters[idClass] = value;
}

int ItemIdMapCount() {
  IdRegistry& r = Ids();
  std::lock_guard<std::mutex> lock(r.Lock);
  return static_cast<int>(r.Map.size());
}

namespace {
thread_local TStoredIdsKept* t_storedIdsKept = nullptr;
}  // namespace

TStoredIdsKept::TStoredIdsKept() : outer_(t_storedIdsKept) { t_storedIdsKept = this; }
TStoredIdsKept::~TStoredIdsKept() { t_storedIdsKept = outer_; }

ItemId TStoredIdsKept::WrittenId(ItemId live) const {
  for (const auto& [now, stored] : renumbered_)
    if (now == live) return stored;
  return live;
}

void TStoredIdsKept::Note(ItemId live, ItemId stored) { renumbered_.emplace_back(live, stored); }

ItemId WrittenIdOf(const TCustomXItem* item) {
  if (!item) return 0;
  return t_storedIdsKept ? t_storedIdsKept->WrittenId(item->Id) : item->Id;
}

void AdoptStoredId(TCustomXItem* item, ItemId storedId) {
  if (!item) return;
  item->NoteChanged();
  if (item->IdClass == kNoIdClass) {
    // Items without an id class stay out of the map whatever id they carry.
    if (storedId != 0) item->Id = storedId;
    return;
  }
  if (storedId != 0 && item->Id != 0 && storedId != item->Id) {
    ItemId conflictNewId = 0;
    {
      IdRegistry& r = Ids();
      std::lock_guard<std::mutex> lock(r.Lock);
      const int cls = item->IdClass;
      // The number taken at construction is given back.
      r.Counters[cls] = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.Counters[cls]) - 1u);
      if (r.Map.Find(item->Id) == item) r.Map.Erase(item->Id);
      item->Id = storedId;
      const TCustomXItem* held = r.Map.Find(storedId);
      if (held && held != item) {
        item->Id = TakeNextIdLocked(r, cls);
        conflictNewId = item->Id;
      }
      r.Map.Set(item->Id, item);
    }
    if (conflictNewId != 0 && t_storedIdsKept) t_storedIdsKept->Note(conflictNewId, storedId);
    if (conflictNewId != 0)
      items_platform::PostNotice(WM_ITEM_ID_CONFLICT, static_cast<WPARAM>(static_cast<std::uint32_t>(storedId)),
                                 static_cast<LPARAM>(conflictNewId));
  } else if (storedId != 0 && item->Id == 0) {
    item->Id = storedId;
  }
}

int TCustomXItem::ReassignId(int newIdClass, const TOnIdReassigned& onReassigned) {
  if (newIdClass < 0 || newIdClass > 63) return kFailNotCodified;
  const ItemId former = Id;
  {
    IdRegistry& r = Ids();
    std::lock_guard<std::mutex> lock(r.Lock);
    const std::uint32_t number = static_cast<std::uint32_t>(Id) & 0x03FFFFFFu;
    if (IdClass != kNoIdClass && static_cast<std::uint32_t>(r.Counters[IdClass]) == number)
      r.Counters[IdClass] = static_cast<std::int32_t>(number - 1u);
    const ItemId newId = TakeNextIdLocked(r, newIdClass);
    if (IdClass != kNoIdClass) {
      if (r.Map.Find(former) == this) r.Map.Erase(former);
    }
    IdClass = newIdClass;
    Id = newId;
    if (IdClass != kNoIdClass) r.Map.Set(Id, this);
  }
  NoteChanged();
  if (onReassigned) onReassigned(this, former);
  return 0;
}

int TCustomXItem::ReassignIdTree(int newIdClass, const TOnIdReassigned& onReassigned) {
  int result = ReassignId(newIdClass, onReassigned);
  if (result != 0 && newIdClass >= 0 && newIdClass <= 63) return result;
  if (Children) {
    for (TCustomXItem* child : *Children) {
      result = child->ReassignIdTree(newIdClass, onReassigned);
      if (result != 0) break;
    }
  }
  return result;
}

// ---------------------------------------------------------------- life

TCustomXItem::TCustomXItem(const AnsiString& name, int typeId, int idClass) {
  IdClass = (idClass >= 0 && idClass <= 63) ? idClass : 0;
  TypeId = typeId;
  Name = name;
  SelfStamp = TreeStamp = NextChangeStamp();
  if (IdClass != kNoIdClass) {
    IdRegistry& r = Ids();
    std::lock_guard<std::mutex> lock(r.Lock);
    Id = TakeNextIdLocked(r, IdClass);
    r.Map.Set(Id, this);
  }
}

TCustomXItem::~TCustomXItem() {
  if (TItemDestroyedFn destroyed = ItemDestroyedHook()) destroyed(this);
  if (IdClass != kNoIdClass) {
    IdRegistry& r = Ids();
    std::lock_guard<std::mutex> lock(r.Lock);
    if (r.Map.Find(Id) == this) r.Map.Erase(Id);
  }
  Links.reset();
  if (OnDestroying) OnDestroying(Parent, this);
  if (Parent) Parent->RemoveChild(this);
  BaseDeleteAllChildren();
  Children.reset();
  NameList.reset();
}

// ---------------------------------------------------------------- modified

bool TCustomXItem::IsModified() {
  if (!ChangeTracking) return false;
  if (Modified) return true;
  if (Children)
    for (TCustomXItem* child : *Children)
      if (child && child->IsModified()) return true;
  return false;
}

std::uint64_t TakeChangeStamp() { return NextChangeStamp(); }

void TCustomXItem::NoteChanged() {
  const std::uint64_t stamp = NextChangeStamp();
  SelfStamp = stamp;
  for (TCustomXItem* item = this; item; item = item->listed_ ? item->Parent : nullptr) item->TreeStamp = stamp;
}

void TCustomXItem::MarkChanged() {
  if (ChangeTracking)
    SetModified(true);
  else
    NoteChanged();
}

void TCustomXItem::SetModified(bool modified) {
  Modified = modified;
  if (modified) NoteChanged();
  if (!modified && Children)
    for (TCustomXItem* child : *Children)
      if (child) child->SetModified(false);
}

int TCustomXItem::CheckChildrenDeletable() {
  if (Children)
    for (TCustomXItem* child : *Children)
      if (child && child->CanDelete() != 0) return kFailNotCodified;
  return 0;
}

int TCustomXItem::CompareTree(TCustomXItem* other) {
  if (!other || TypeId != other->TypeId) return kFailNotCodified;
  const int n = GetChildCount();
  if (n != other->GetChildCount()) return kFailNotCodified;
  for (int i = 0; i < n; ++i) {
    const int r = GetChild(i)->CompareTree(other->GetChild(i));
    if (r != 0) return r;
  }
  return 0;
}

void TCustomXItem::ResetDefaultsTree(int mask) {
  ResetDefaults(mask);
  if (Children)
    for (TCustomXItem* child : *Children)
      if (child) child->ResetDefaults(mask);
}

int TCustomXItem::LoadAttributes(_xmlNode*, int) { return kNoPersistency; }
int TCustomXItem::SaveAttributes(_xmlNode*, int) { return kNoPersistency; }

// ---------------------------------------------------------------- links

int TCustomXItem::AddLink(void* object) {
  if (!Links) Links = std::make_unique<std::vector<void*>>();
  Links->push_back(object);
  return 0;
}

int TCustomXItem::IndexOfLink(void* object) {
  if (!Links) return -1;
  auto it = std::find(Links->begin(), Links->end(), object);
  return it == Links->end() ? -1 : static_cast<int>(it - Links->begin());
}

int TCustomXItem::RemoveLink(void* object) {
  const int i = IndexOfLink(object);
  if (i < 0) return kFailNotCodified;
  Links->erase(Links->begin() + i);
  return 0;
}

// ---------------------------------------------------------------- names

namespace {

// Where `name` first holds a character no item name may hold; npos when none does.
std::size_t FirstUnnamedCharacter(const AnsiString& name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(name[at]);
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (letterOrDigit) continue;
    if (g_wideNameCharset) {
      if (c >= 32 && c <= 95) continue;  // the range " -_" of the wide pattern
    } else if (c == '-' || c == '_') {
      continue;
    }
    return at;
  }
  return AnsiString::npos;
}

// A rename refused by the item names' own rules, said naming the item and
// the name as typed: the tree put the old name back in silence, and a
// paste beside its source was refused as a duplicate of it.
constexpr int kNameCharacterRefused = 43964;
constexpr int kNameCharacterRefusedNarrow = 43965;
constexpr int kNameTakenBeside = 43966;

void SayNameRefused(const TCustomXItem& item, const AnsiString& name, std::size_t at) {
  const AnsiString quoted = "'" + item.Name + "'", typed = "'" + name + "'";
  if (at == AnsiString::npos) return items_platform::ReportRefusal(kNameTakenBeside, {quoted, typed});
  // A letter the program holds as its mark is shown as the letter it is.
  const std::size_t size = UnheldMarkAt(name.data(), name.size(), at) ? kUnheldMarkSize : 1;
  items_platform::ReportRefusal(g_wideNameCharset ? kNameCharacterRefused : kNameCharacterRefusedNarrow,
                                {quoted, typed, name.substr(at, size)});
}

}  // namespace

bool IsValidItemName(const AnsiString& name) {
  return !name.empty() && FirstUnnamedCharacter(name) == AnsiString::npos;
}

void EnableWideNameCharset() { g_wideNameCharset = true; }
bool WideNameCharsetEnabled() { return g_wideNameCharset; }

bool TCustomXItem::Rename(const AnsiString& name) {
  if (name.empty()) return false;
  if (const std::size_t at = FirstUnnamedCharacter(name); at != AnsiString::npos) {
    SayNameRefused(*this, name, at);
    return false;
  }
  if (!AllowDuplicateNames && Parent && Parent->FindChildByName(name)) {
    // The item's own name again is no rename to refuse.
    if (name != Name) SayNameRefused(*this, name, AnsiString::npos);
    return false;
  }
  bool accept = true;
  if (OnRenaming) OnRenaming(name, accept);
  if (!accept) return false;
  TChildNameIndex* siblings = Parent ? Parent->nameIndex_.get() : nullptr;
  if (siblings && !siblings->Remove(this, Name)) {
    Parent->nameIndex_.reset();
    siblings = nullptr;
  }
  Name = name;
  if (siblings) siblings->Add(this);
  Modified = true;
  NoteChanged();
  if (Parent) Parent->RefreshNameList();
  if (OnRenamed) OnRenamed(this);
  return true;
}

void TCustomXItem::SetName(const AnsiString& name) {
  if (name == Name) return;
  if (Rename(name) && ChangeTracking)
    items_platform::PostNotice(WM_ITEM_RENAMED, reinterpret_cast<WPARAM>(Parent),
                               static_cast<LPARAM>(Id));
}

// The taken names are gathered once: testing each candidate against the list
// made adding to a folder of thousands of children cost a pass over the folder
// per candidate.
AnsiString TCustomXItem::FirstFreeChildName(const AnsiString& base, const AnsiString& format, int first,
                                            const std::vector<AnsiString>& reserved, bool anyCase) const {
  if (anyCase) {
    // Few names, asked for once: no index of them is kept.
    std::unordered_set<AnsiString> held;
    for (const AnsiString& name : reserved) held.insert(AnsiUpperCase(name));
    if (Children)
      for (const TCustomXItem* child : *Children) held.insert(AnsiUpperCase(child->Name));
    for (int k = first;; ++k) {
      AnsiString candidate = base + FormatWithInt(format, k);
      if (!held.count(AnsiUpperCase(candidate))) return candidate;
    }
  }
  const std::unordered_set<AnsiString> held(reserved.begin(), reserved.end());
  const TChildNameIndex* index = ChildNames();
  std::string key;
  int k = first;
  if (index) {
    key = base + '\0' + format + '\0' + std::to_string(first);
    if (auto known = index->takenBelow.find(key); known != index->takenBelow.end()) k = known->second;
  }
  // Only a run of candidates that children bear is remembered: a reserved
  // name is no child and may be free the next time.
  bool run = true;
  for (;; ++k) {
    AnsiString candidate = base + FormatWithInt(format, k);
    const bool reservedName = held.count(candidate) != 0;
    if (!reservedName && !FindChildByName(candidate)) {
      if (index && run) nameIndex_->takenBelow[key] = k;
      return candidate;
    }
    if (reservedName && run && index) {
      nameIndex_->takenBelow[key] = k;
      run = false;
    }
  }
}

AnsiString TCustomXItem::NewChildName(int typeId) {
  const AnsiString base = ItemTypes().GetDisplayName(typeId);
  if (ChildNameFormat.empty()) return base;
  return FirstFreeChildName(base, ChildNameFormat);
}

AnsiString TCustomXItem::FreeChildName(int typeId, const std::vector<AnsiString>& reserved) {
  const AnsiString format = ChildNameFormat.empty() ? AnsiString("_%d") : ChildNameFormat;
  return FirstFreeChildName(ItemTypes().GetDisplayName(typeId), format, 1, reserved);
}

bool TCustomXItem::BaseCheckNewChildName(AnsiString& name, int typeId) {
  if (!name.empty() && !FindChildByName(name)) return false;
  // Formed exactly as the base NewChildName, whatever an override of it does.
  const AnsiString base = ItemTypes().GetDisplayName(typeId);
  if (ChildNameFormat.empty()) {
    name = base;
    return true;
  }
  name = FirstFreeChildName(base, ChildNameFormat);
  return true;
}

bool TCustomXItem::CheckNewChildName(AnsiString& name, int typeId) { return BaseCheckNewChildName(name, typeId); }

void TCustomXItem::RenumberChildren(const AnsiString& format) {
  if (!Children) return;
  for (std::size_t p = 0; p < Children->size(); ++p) (*Children)[p]->SetName(FormatWithInt(format, static_cast<int>(p) + 1));
}

// ---------------------------------------------------------------- children

TCustomXItem* TCustomXItem::GetChild(int index) const {
  if (!Children || index < 0 || index >= static_cast<int>(Children->size())) return nullptr;
  return (*Children)[index];
}

int TCustomXItem::IndexOfChild(const TCustomXItem* child) const {
  if (!Children) return -1;
  auto it = std::find(Children->begin(), Children->end(), child);
  return it == Children->end() ? -1 : static_cast<int>(it - Children->begin());
}

const TCustomXItem::TChildNameIndex* TCustomXItem::ChildNames() const {
  const std::size_t n = Children ? Children->size() : 0;
  if (n < kIndexedChildren) return nullptr;
  if (!nameIndex_ || nameIndex_->listed != n) nameIndex_ = std::make_unique<TChildNameIndex>(*Children);
  return nameIndex_.get();
}

void TCustomXItem::ReserveChildren(std::size_t count) {
  if (!Children) Children = std::make_unique<TItemList>();
  Children->reserve(count);
  // The index follows each insert once it exists, and is read from the
  // size on which lists are looked up through it.
  if (count >= kIndexedChildren && (!nameIndex_ || nameIndex_->listed != Children->size()))
    nameIndex_ = std::make_unique<TChildNameIndex>(*Children, count);
}

TCustomXItem* TCustomXItem::FindChildByName(const AnsiString& name) const {
  if (!Children) return nullptr;
  if (const TChildNameIndex* index = ChildNames()) {
    TCustomXItem* found = nullptr;
    bool repeated = false;
    index->ForEachOfHash(TChildNameIndex::HashOf(name), [&](TCustomXItem* child) {
      if (child->Name != name) return true;
      repeated = found != nullptr;
      found = child;
      return !repeated;
    });
    // A name borne twice is answered by its first holder in list order.
    if (!repeated) return found;
  }
  for (TCustomXItem* child : *Children)
    if (child && child->Name == name) return child;
  return nullptr;
}

TCustomXItem* TCustomXItem::LocateChildByName(const AnsiString& name, int& index) const {
  if (!Children) return nullptr;
  for (std::size_t i = 0; i < Children->size(); ++i) {
    if ((*Children)[i] && (*Children)[i]->Name == name) {
      index = static_cast<int>(i);
      return (*Children)[i];
    }
  }
  index = -1;
  return nullptr;
}

int TCustomXItem::AddItem(TCustomXItem* child) {
  if (!child) return kItemNotFound;
  if (!AllowDuplicateNames && FindChildByName(child->Name)) return kNameDuplicated;
  InsertChild(child);
  return 0;
}

void TCustomXItem::InsertChild(TCustomXItem* child) {
  if (!child) return;
  if (!Children) Children = std::make_unique<TItemList>();
  Children->push_back(child);
  if (nameIndex_) nameIndex_->Add(child);
  // GetNameList makes the list again whenever it is read: only one who
  // hears of its changes needs it at once. Made at every insertion, it was
  // a copy of every sibling's name for each child a build hangs in the tree.
  if (!LoadingChildren && OnNameListChanged) RefreshNameList();
  if (SortedChildren) {
    auto less = [](const TCustomXItem* a, const TCustomXItem* b) {
      return strcasecmp(a->Name.c_str(), b->Name.c_str()) < 0;
    };
    auto last = Children->end() - 1;
    // Usually the others are in order already and the new child only needs its place;
    // after moves they may not be, and the whole list is sorted again.
    if (std::is_sorted(Children->begin(), last, less))
      std::rotate(std::upper_bound(Children->begin(), last, *last, less), last, Children->end());
    else
      std::sort(Children->begin(), Children->end(), less);
  }
  child->SetParent(this);
  child->listed_ = true;
  if (OnChildInserted) OnChildInserted(this, child);
  MarkChanged();
}

void TCustomXItem::RemoveChild(TCustomXItem* child) {
  if (!Children) return;
  // The whole list is being released: the children that call back on
  // their way out are gone from it already.
  if (ReleasingChildren) return;
  // Searched from the end, where the erase is cheapest: a list emptied from
  // its end costs no pass over it per child.
  auto found = std::find(Children->rbegin(), Children->rend(), child);
  if (found != Children->rend()) {
    Children->erase(std::next(found).base());
    child->listed_ = false;
    if (nameIndex_ && !nameIndex_->Remove(child, child->Name)) nameIndex_.reset();
  }
  RefreshNameList();
  MarkChanged();
}

TCustomXItem* TCustomXItem::DetachFromParent() {
  if (!Parent || !Parent->Children) return nullptr;
  auto& siblings = *Parent->Children;
  auto it = std::find(siblings.begin(), siblings.end(), this);
  if (it == siblings.end()) return nullptr;
  siblings.erase(it);
  listed_ = false;
  if (Parent->nameIndex_ && !Parent->nameIndex_->Remove(this, Name)) Parent->nameIndex_.reset();
  Parent->NoteChanged();
  if (ChangeTracking)
    SetModified(true);
  else
    Modified = true;
  Parent->RefreshNameList();
  return Parent;
}

int TCustomXItem::DeleteChild(TCustomXItem* child) {
  if (!child) return kItemNotFound;
  const int r = child->CanDelete();
  if (r != 0) return r;
  delete child;
  RefreshNameList();
  return 0;
}

int TCustomXItem::DeleteChildByName(const AnsiString& name) {
  int index = -1;
  TCustomXItem* child = LocateChildByName(name, index);
  if (!child) return kItemNotFound;
  return DeleteChild(child);
}

// The children leave the list together, in their order: taking them off its
// front one by one, each with a fresh name list, made a large folder's
// deletion quadratic.
void TCustomXItem::BaseDeleteAllChildren() {
  if (!Children) return;
  const bool hadChildren = !Children->empty();
  const bool outer = ReleasingChildren;
  ReleasingChildren = true;
  nameIndex_.reset();
  while (!Children->empty()) {
    TItemList doomed;
    doomed.swap(*Children);
    for (TCustomXItem* child : doomed) {
      if (child) child->listed_ = false;
      delete child;
    }
  }
  ReleasingChildren = outer;
  if (NameList) NameList->Clear();
  RefreshNameList();
  if (hadChildren) MarkChanged();
}

void TCustomXItem::DeleteAllChildren() { BaseDeleteAllChildren(); }

int TCustomXItem::DeleteAllChildrenIfAllowed() {
  if (!Children || Children->empty()) return 0;
  for (TCustomXItem* child : *Children) {
    const int r = child->CanDelete();
    if (r != 0) return r;
  }
  // Together, as BaseDeleteAllChildren lets them go: taken off the front one
  // by one, the rest of the list moved down at each, emptying a symbol cache
  // cost the square of its entries.
  BaseDeleteAllChildren();
  return 0;
}

void TCustomXItem::MarkMoved(int places, TCustomXItem* child) {
  if (ChangeTracking) {
    items_platform::PostNotice(WM_ITEM_MOVED, static_cast<WPARAM>(static_cast<std::intptr_t>(places)),
                               static_cast<LPARAM>(child->Id));
    SetModified(true);
  } else {
    Modified = true;
    NoteChanged();
  }
}

int TCustomXItem::MoveChild(TCustomXItem* child, int places) {
  const int i = IndexOfChild(child);
  if (i < 0) return kInvalidField;
  if (places == 0) return 0;
  const int c = GetChildCount();
  // Counted wide: a count near the int limits must not wrap into a valid place.
  const long long target = static_cast<long long>(i) + places;
  if ((places > 0 && target > c - 1) || (places < 0 && target < 0)) return 0;
  auto& list = *Children;
  if (places > 0)
    std::rotate(list.begin() + i, list.begin() + i + 1, list.begin() + i + places + 1);
  else
    std::rotate(list.begin() + i + places, list.begin() + i, list.begin() + i + 1);
  MarkMoved(places, child);
  return 0;
}

int TCustomXItem::MoveChildToEnd(TCustomXItem* child) {
  const int i = IndexOfChild(child);
  if (i < 0) return kInvalidField;
  const int c = GetChildCount();
  if (i == c - 1) return 0;
  Children->erase(Children->begin() + i);
  Children->push_back(child);
  MarkMoved(c - i - 1, child);
  return 0;
}

int TCustomXItem::MoveChildToFront(TCustomXItem* child) {
  const int i = IndexOfChild(child);
  if (i < 0) return kInvalidField;
  if (i == 0) return 0;
  Children->erase(Children->begin() + i);
  Children->insert(Children->begin(), child);
  MarkMoved(-i, child);
  return 0;
}

TCustomXItem* TCustomXItem::NextSibling() {
  if (!Parent) return nullptr;
  const int i = Parent->IndexOfChild(this);
  if (i < 0) return nullptr;
  return Parent->GetChild(i + 1);
}

TCustomXItem* TCustomXItem::PreviousSibling() {
  if (!Parent) return nullptr;
  const int i = Parent->IndexOfChild(this);
  if (i <= 0) return nullptr;
  return Parent->GetChild(i - 1);
}

int TCustomXItem::IndexOfChildById(ItemId id) {
  if (!Children) return -1;
  for (std::size_t i = 0; i < Children->size(); ++i)
    if ((*Children)[i] && (*Children)[i]->Id == id) return static_cast<int>(i);
  return -1;
}

TCustomXItem* TCustomXItem::CreateChild(const AnsiString& name, int typeId, int idClass) {
  if (!AllowDuplicateNames && FindChildByName(name)) return nullptr;
  TCustomXItem* item = CreateXItem(typeId, name, idClass);
  if (item) InsertChild(item);
  return item;
}

TCustomXItem* TCustomXItem::AddNewChild(int typeId, int idClass) {
  AnsiString name;
  BaseCheckNewChildName(name, typeId);
  return CreateChild(name, typeId, idClass);
}

// ---------------------------------------------------------------- switches

namespace {
bool g_zeroIds = false;
const std::vector<int>* g_excludedTypes = nullptr;
bool g_childErrorTolerance = false;
}  // namespace

void SetZeroIds(bool on) { g_zeroIds = on; }
bool ZeroIds() { return g_zeroIds; }
void SetExcludedItemTypes(const std::vector<int>* types) { g_excludedTypes = types; }
const std::vector<int>* ExcludedItemTypes() { return g_excludedTypes; }
void SetChildErrorTolerance(bool on) { g_childErrorTolerance = on; }
bool ChildErrorTolerance() { return g_childErrorTolerance; }
