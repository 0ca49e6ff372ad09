#include "code_items/SymbolCache.h"

#include "compiler/iec/symbols/Scope.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "project/CustomPOULib.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

constexpr int kCacheAttributes = 0x20;
constexpr int kNameDuplicated = 15442;
constexpr int kSymbolIdClass = 14;
constexpr int kCtxVariablesType = 10300;
constexpr int kCtxPouType = 11600;
constexpr int kCtxDataTypeType = 10410;
constexpr int kCtxLibraryType = 11100;

void SetUpEntryNaming(TCustomXItem& item, int ownType) {
  item.AllowDuplicateNames = false;
  item.SortedChildren = ItemTypes().HasSortedChildren(ownType);
  item.SetNameListWithPath(false);
  item.SetNameListDepth(0);
}

TSymbolCacheItem* AsEntry(TCustomXItem* item) {
  return item && item->IsOfType(kSymbolCacheItemType) ? dynamic_cast<TSymbolCacheItem*>(item) : nullptr;
}

TSymbolCache* AsCache(TCustomXItem* item) {
  return item && item->IsOfType(kSymbolCacheType) ? dynamic_cast<TSymbolCache*>(item) : nullptr;
}

// Tracking off while an entry goes in, so that adding leaves the cache and its
// entries unmarked; the switch is restored whatever happens.
class TQuietChanges {
 public:
  explicit TQuietChanges(TCustomXItem& item) : item_(item), was_(item.ChangeTracking) { item.ChangeTracking = false; }
  ~TQuietChanges() { item_.ChangeTracking = was_; }
  TQuietChanges(const TQuietChanges&) = delete;
  TQuietChanges& operator=(const TQuietChanges&) = delete;

 private:
  TCustomXItem& item_;
  bool was_;
};

}  // namespace

// ---- cache ----

TCustomSymbolCache::TCustomSymbolCache(const AnsiString& name, int typeId, int idClass)
    : TObserverXItem(name, typeId, idClass) {
  SetUpEntryNaming(*this, kSymbolCacheType);
  TCustomSymbolCache::ResetDefaults(-1);
}

TCustomSymbolCache::~TCustomSymbolCache() = default;

void TCustomSymbolCache::ResetDefaults(int mask) {
  if (!(mask & kCacheAttributes)) return;
  SourceItem = 0;
  ParentCache = 0;
  Version = 0;
}

int TCustomSymbolCache::LoadAttributes(_xmlNode* element, int mask) {
  if (mask & kCacheAttributes) {
    std::int32_t value = Version;
    if (XmlReadIntAttr(element, "version", value) == 0) Version = value;
  }
  return 0;
}

int TCustomSymbolCache::SaveAttributes(_xmlNode* element, int mask) {
  if (mask & kCacheAttributes) XmlWriteIntAttr(element, "version", Version);
  return 0;
}

// A cache made or gone moves the generation: answers kept by a cache's
// address (an enclosing scope's) then never outlive it, even when its address
// comes back with a cache made later, and a cache that goes with its entries
// passes by RemoveChild (its children are deleted after its own part is).
TSymbolCache::TSymbolCache(const AnsiString& name, int typeId, int idClass)
    : TCustomSymbolCache(name, typeId, idClass) {
  ++generation_;
}

TSymbolCache::~TSymbolCache() { ++generation_; }

// The caches are made from declarations that are validated where they are;
// their entries hold nothing to validate, and a build's walk down to each of
// them cost a call and a cache miss an entry.
void TSymbolCache::PropagatePath(const AnsiString&) {}

void TSymbolCache::SetSource(TCustomXItem* source, TSymbolCache* parent) {
  SourceItem = source ? source->Id : 0;
  ParentCache = parent ? parent->Id : 0;
  ++generation_;
}

void TSymbolCache::Clear() {
  DeleteAllChildrenIfAllowed();
  DropIndex();
  sourcesCount_ = -1;
  if (GetChildCount() == 0) mayHoldMore_ = false;
}

void TSymbolCache::InsertChild(TCustomXItem* child) {
  DropIndex();
  // Only an entry of exactly this class tells of a child given to it later.
  if (child && (typeid(*child) != typeid(TSymbolCacheItem) || child->GetChildCount() != 0)) mayHoldMore_ = true;
  const bool kept = appending_ && sourcesCount_ == GetChildCount();
  const bool namesKept = appending_ && namesCount_ == GetChildCount();
  TCustomSymbolCache::InsertChild(child);
  sourcesCount_ = -1;
  namesCount_ = -1;
  if (namesKept && child) {
    childNames_.insert(child->Name);
    namesCount_ = GetChildCount();
  }
  if (!kept) return;
  if (TSymbolCacheItem* entry = AsEntry(child)) sources_[entry->Data.SourceId].push_back(entry);
  sourcesCount_ = GetChildCount();
}

void TSymbolCache::RemoveChild(TCustomXItem* child) {
  DropIndex();
  // A child being destroyed comes here from its base class's destructor, when
  // it can no longer tell what it was: the index is built afresh.
  sourcesCount_ = -1;
  namesCount_ = -1;
  TCustomSymbolCache::RemoveChild(child);
}

bool TSymbolCache::NameTaken(const AnsiString& name) {
  if (namesCount_ != GetChildCount()) {
    childNames_.clear();
    for (int i = 0; i < GetChildCount(); ++i)
      if (TCustomXItem* child = GetChild(i)) childNames_.insert(child->Name);
    namesCount_ = GetChildCount();
  }
  return childNames_.count(name) != 0;
}

std::vector<TSymbolCacheItem*>* TSymbolCache::EntriesOf(ItemId source) {
  // A change that passed by InsertChild and RemoveChild (a child detached
  // from the list) still changes the count.
  if (sourcesCount_ != GetChildCount()) {
    sources_.clear();
    for (int i = 0; i < GetChildCount(); ++i)
      if (TSymbolCacheItem* entry = AsEntry(GetChild(i))) sources_[entry->Data.SourceId].push_back(entry);
    sourcesCount_ = GetChildCount();
  }
  const auto it = sources_.find(source);
  return it == sources_.end() ? nullptr : &it->second;
}

const std::unordered_map<AnsiString, std::vector<int>>& TSymbolCache::NameIndex() const {
  if (indexValid_) return index_;
  index_.clear();
  for (int i = 0; i < GetChildCount(); ++i)
    if (const TSymbolCacheItem* entry = AsEntry(GetChild(i))) index_[ToLower(entry->Data.SymbolName)].push_back(i);
  indexValid_ = true;
  return index_;
}

int TSymbolCache::AppendQuietly(TCustomXItem* entry, bool replaceCollision) {
  TQuietChanges quiet(*this);
  appending_ = true;
  // As AddItem, but with the names looked up in the index.
  auto add = [&] {
    if (!AllowDuplicateNames && NameTaken(entry->Name)) return kNameDuplicated;
    InsertChild(entry);
    return 0;
  };
  int r = add();
  while (r == kNameDuplicated && replaceCollision) {
    TCustomXItem* taken = FindChildByName(entry->Name);
    if (!taken) break;
    // Nothing refers to the old holder of the name: it goes.
    RemoveChild(taken);
    taken->SetParent(nullptr);
    delete taken;
    r = add();
  }
  appending_ = false;
  if (r != 0) return r;
  // Only the cache's own mark and the entry's can have changed: clearing the
  // whole cache's marks at each addition made a rebuild cost its square.
  Modified = false;
  entry->SetModified(false);
  return 0;
}

void TSymbolCache::AddVariableSymbols(TCustomXItem* list) {
  const ItemId context = list->Id;
  std::map<AnsiString, ItemId> cached;
  if (const std::vector<TSymbolCacheItem*>* entries = EntriesOf(context))
    for (const TSymbolCacheItem* entry : *entries) cached[entry->Data.SymbolName] = entry->Id;
  std::set<AnsiString> declared;
  if (auto* variables = dynamic_cast<TCustomVariables*>(list); variables && variables->Vars) {
    TVarsMan& vars = *variables->Vars;
    for (int i = 0; i < vars.Count(); ++i)
      if (TVarRecord* record = vars.GetVar(i)) declared.insert(record->GetName());
  }
  std::set<AnsiString> names(declared);
  for (const auto& [name, id] : cached) names.insert(name);
  for (const AnsiString& name : names) {
    const bool isCached = cached.count(name) != 0;
    const bool isDeclared = declared.count(name) != 0;
    if (isCached && !isDeclared) {
      LoadedItems().DeleteItem(cached[name]);
    } else if (isDeclared && !isCached) {
      const AnsiString itemName = std::to_string(static_cast<std::uint32_t>(context)) + name;
      TCustomXItem* made = CreateXItem(kSymbolCacheItemType, itemName, kSymbolIdClass);
      TSymbolCacheItem* entry = AsEntry(made);
      if (!entry) {
        delete made;
        continue;
      }
      entry->Data.SourceId = context;
      entry->Data.SymbolName = name;
      entry->Data.SymbolKind = skVariable;
      if (AppendQuietly(entry, true) != 0) delete entry;
      DropIndex();
    }
  }
}

void TSymbolCache::AddSymbols(TCustomXItem* context) {
  if (!context) return;
  if (context->IsOfType(kCtxVariablesType)) {
    AddVariableSymbols(context);
    return;
  }
  TSymbolCacheItem* entry = nullptr;
  if (const std::vector<TSymbolCacheItem*>* entries = EntriesOf(context->Id); entries && !entries->empty())
    entry = entries->front();
  if (!entry) {
    TCustomXItem* made = CreateXItem(kSymbolCacheItemType, context->Name, kSymbolIdClass);
    entry = AsEntry(made);
    if (!entry) {
      delete made;
      return;
    }
    entry->Data.SourceId = context->Id;
    if (AppendQuietly(entry, false) != 0) {
      delete entry;
      return;
    }
  }
  entry->Data.SourceId = context->Id;
  DropIndex();  // the entry's symbol name may change below
  if (context->IsOfType(kCtxPouType)) {
    entry->Data.SymbolKind = skPou;
    entry->Data.SymbolName = context->Name;
  } else if (context->IsOfType(kCtxDataTypeType)) {
    entry->Data.SymbolKind = skDataType;
    entry->Data.SymbolName = context->Name;
  } else if (context->IsOfType(kCtxLibraryType)) {
    if (auto* library = dynamic_cast<TCustomPOULib*>(context)) {
      entry->Data.SymbolKind = skLibrary;
      entry->Data.SymbolName = library->Attributes().lib_namespace;
    }
  }
}

TSymbolCacheItem* TSymbolCache::FindEntry(const AnsiString& name) const {
  const AnsiString folded = ToLower(name);
  const std::size_t dot = name.find('.');
  const AnsiString prefix = dot == AnsiString::npos ? AnsiString() : ToLower(name.substr(0, dot));
  constexpr int kNone = 1 << 30;
  // The chain is walked as a loop that refuses a cache met before, so a chain
  // wired into a ring cannot loop for ever. A chain is a few caches long:
  // those are remembered without an allocation, as every name of every body
  // is looked up here.
  constexpr std::size_t kNear = 8;
  const TSymbolCache* near[kNear];
  std::size_t nearCount = 0;
  std::set<const TSymbolCache*> far;
  auto firstVisit = [&](const TSymbolCache* c) {
    if (std::find(near, near + nearCount, c) != near + nearCount) return false;
    if (nearCount < kNear) {
      near[nearCount++] = c;
      return true;
    }
    return far.insert(c).second;
  };
  // The enclosing cache first met keeps the answer of the walk from itself
  // on, when the walk ends at the top of the chain (a ring's answers are
  // not kept, nor those of dotted names).
  const TSymbolCache* outer = nullptr;
  auto keep = [&](const TSymbolCache* owner, int place) {
    TSymbolCacheItem* entry = owner ? AsEntry(owner->GetChild(place)) : nullptr;
    if (outer) outer->outerAnswers_.emplace(folded, OuterAnswer{owner, place, entry});
    return entry;
  };
  const TSymbolCache* cache = this;
  while (cache && firstVisit(cache)) {
    if (cache != this && !outer && dot == AnsiString::npos) {
      if (cache->outerGeneration_ != generation_) {
        cache->outerAnswers_.clear();
        cache->outerGeneration_ = generation_;
      }
      if (const auto known = cache->outerAnswers_.find(folded); known != cache->outerAnswers_.end()) {
        const OuterAnswer& a = known->second;
        if (!a.owner) return nullptr;
        if (a.place < a.owner->GetChildCount() && a.owner->GetChild(a.place) == a.entry) return a.entry;
        cache->outerAnswers_.erase(known);
      }
      outer = cache;
    }
    const auto& index = cache->NameIndex();
    // The first entry in child order decides: one holding the whole name, or
    // one holding the part before the dot whose item has a cache of its own.
    const auto whole = index.find(folded);
    const int first = whole == index.end() ? kNone : whole->second.front();
    if (dot != AnsiString::npos)
      if (const auto owners = index.find(prefix); owners != index.end())
        for (int pos : owners->second) {
          if (pos > first) break;
          const TSymbolCacheItem* entry = AsEntry(cache->GetChild(pos));
          TCustomXItem* source = entry ? FindItemById(entry->Data.SourceId) : nullptr;
          TSymbolCache* inner = source ? AsCache(source->FindChildOfType(kSymbolCacheType)) : nullptr;
          if (inner) return inner->FindEntry(name.substr(dot + 1));  // the rest is shorter: this ends
        }
    if (first != kNone) return keep(cache, first);
    cache = AsCache(FindItemById(cache->ParentCache));
    if (!cache) return keep(nullptr, 0);
  }
  return nullptr;
}

std::int32_t TSymbolCache::FindSymbol(const AnsiString& name) const {
  const TSymbolCacheItem* entry = FindEntry(name);
  return entry ? entry->Data.SourceId : 0;
}

// ---- entries and uses ----

TCustomSymbolCacheItem::TCustomSymbolCacheItem(const AnsiString& name, int typeId, int idClass)
    : TCustomXItem(name, typeId, idClass) {
  SetUpEntryNaming(*this, kSymbolCacheItemType);
  TCustomSymbolCacheItem::ResetDefaults(-1);
}

TCustomSymbolCacheItem::~TCustomSymbolCacheItem() = default;

void TCustomSymbolCacheItem::ResetDefaults(int mask) {
  if (mask & kCacheAttributes) Data.Reserved = 0;
}

TSymbolCacheItem::TSymbolCacheItem(const AnsiString& name, int typeId, int idClass)
    : TCustomSymbolCacheItem(name, typeId, idClass) {}
TSymbolCacheItem::~TSymbolCacheItem() = default;

void TSymbolCacheItem::InsertChild(TCustomXItem* child) {
  if (TSymbolCache* cache = AsCache(Parent)) cache->EntryGrew();
  TCustomSymbolCacheItem::InsertChild(child);
}

TCustomSymbolItemUse::TCustomSymbolItemUse(const AnsiString& name, int typeId, int idClass)
    : TCustomXItem(name, typeId, idClass) {
  SetUpEntryNaming(*this, kSymbolItemUseType);
}

TCustomSymbolItemUse::~TCustomSymbolItemUse() = default;

TSymbolItemUse::TSymbolItemUse(const AnsiString& name, int typeId, int idClass)
    : TCustomSymbolItemUse(name, typeId, idClass) {}
TSymbolItemUse::~TSymbolItemUse() = default;
