#include "code_items/SymbolCache.h"

#include "compiler/iec/symbols/Scope.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "project/CustomPOULib.h"
#include "sys/Messages.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace {

constexpr int kCacheAttributes = 0x20;
constexpr int kNameDuplicated = 15442;
// The entries are made with no id: nothing finds an entry by one (a
// lookup answers its source's), and taking and entering an id for each
// variable of the project was a search and a write in the registry, cold each.
constexpr int kEntryIdClass = 32;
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
  if (!item) return nullptr;
  // The entries the caches make themselves, told by their class alone: a
  // small cache's entries are read in place at each look-up, by source or
  // by name.
  if (&typeid(*item) == &typeid(TSymbolCacheItem)) return static_cast<TSymbolCacheItem*>(item);
  return item->IsOfType(kSymbolCacheItemType) ? dynamic_cast<TSymbolCacheItem*>(item) : nullptr;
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

// A vector lent from those kept from call to call (a rebuild fills a cache
// for every variable list of the project, and four vectors made and freed
// for each were most of its calls to the heap), given back empty; a call
// nested in one that holds a loan (a paint between the steps) takes another.
template <class T>
class TScratchLoan {
 public:
  TScratchLoan() {
    if (!Spares().empty()) {
      items_ = std::move(Spares().back());
      Spares().pop_back();
    }
  }
  ~TScratchLoan() {
    items_.clear();
    Spares().push_back(std::move(items_));
  }
  TScratchLoan(const TScratchLoan&) = delete;
  TScratchLoan& operator=(const TScratchLoan&) = delete;
  std::vector<T>& operator*() { return items_; }

 private:
  static std::vector<std::vector<T>>& Spares() {
    thread_local std::vector<std::vector<T>> spares;
    return spares;
  }
  std::vector<T> items_;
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

// A rebuild sets every cache's source again: one that stays as it was
// leaves the answers kept from lookups standing.
void TSymbolCache::SetSource(TCustomXItem* source, TSymbolCache* parent) {
  const ItemId sourceId = source ? source->Id : 0;
  const ItemId parentId = parent ? parent->Id : 0;
  if (sourceId == SourceItem && parentId == ParentCache) return;
  SourceItem = sourceId;
  ParentCache = parentId;
  ++generation_;
  ++changes_;
}

void TSymbolCache::Clear() {
  const std::size_t had = Children ? Children->size() : 0;
  DeleteAllChildrenIfAllowed();
  DropIndex();
  sourcesCount_ = -1;
  if (GetChildCount() == 0) {
    mayHoldMore_ = false;
    // A rebuild empties a cache to list about as many entries again: the
    // list keeps its room rather than growing to it once more.
    ReserveChildren(had);
  }
}

void TSymbolCache::BeginRefill() {
  refilling_ = refilled_ = false;
  contended_ = false;
  if (!HoldsOnlyBareEntries() || GetChildCount() == 0) {
    Clear();
    return;
  }
  DropIndex();
  refilling_ = refilled_ = true;
  refillAt_ = 0;
  Refill().sources.clear();
}

void TSymbolCache::StopRefill() {
  if (!refilling_) return;
  refilling_ = false;
  if (refillAt_ == 0) {
    Clear();
    return;
  }
  // From the end: each entry then leaves its list without a search.
  while (GetChildCount() > refillAt_) delete GetChild(GetChildCount() - 1);
  RefillState& state = Refill();
  state.keptSources.swap(state.sources);
  std::sort(state.keptSources.begin(), state.keptSources.end());
  if (GetChildCount() < kIndexedEntries) {
    sources_.reset();
    sourcesCount_ = -1;
    sourcesFrom_ = 0;
    return;
  }
  if (sources_)
    sources_->clear();
  else
    sources_ = std::make_unique<SourceIndex>();
  sourcesFrom_ = sourcesCount_ = GetChildCount();
}

void TSymbolCache::EndRefill() {
  StopRefill();
  // As the last addition to an emptied cache leaves it.
  if (refilled_ && GetChildCount() > 0) Modified = false;
  refilled_ = false;
}

bool TSymbolCache::KeepNext(std::string_view prefix, std::string_view name, ItemId source, std::string_view symbol,
                            int kind) {
  if (!refilling_) return false;
  // A refill starts only on a cache of bare entries, and stops at any other
  // change: the entry is not read for its class and children, a cold read
  // each in a large project.
  auto* entry = refillAt_ < GetChildCount() ? static_cast<TSymbolCacheItem*>(GetChild(refillAt_)) : nullptr;
  // The entries of a large cache lie apart in memory: each is asked for some
  // places ahead.
  constexpr int kAhead = 4;
  if (refillAt_ + kAhead < GetChildCount()) {
    const auto* ahead = static_cast<const TSymbolCacheItem*>(GetChild(refillAt_ + kAhead));
    __builtin_prefetch(&ahead->Name);
    __builtin_prefetch(&ahead->Data);
  }
  const std::string_view held = entry ? std::string_view(entry->Name) : std::string_view();
  bool same = entry && entry->Data.SourceId == source && entry->Data.SymbolKind == kind && entry->Data.Reserved == 0 &&
              entry->Data.SymbolName == symbol && held.size() == prefix.size() + name.size() &&
              held.substr(0, prefix.size()) == prefix && held.substr(prefix.size()) == name;
  // An earlier holder of the name would have changed what the addition did.
  if (same) same = FindChildByName(Refill().name.assign(prefix).append(name)) == entry;
  if (!same) {
    StopRefill();
    return false;
  }
  entry->Modified = false;
  ++refillAt_;
  return true;
}

void TSymbolCache::InsertChild(TCustomXItem* child) {
  DropIndex();
  // Only an entry of exactly this class tells of a child given to it later.
  if (child && (typeid(*child) != typeid(TSymbolCacheItem) || child->GetChildCount() != 0)) mayHoldMore_ = true;
  const bool kept = appending_ && sources_ && sourcesCount_ == GetChildCount();
  TCustomSymbolCache::InsertChild(child);
  sourcesCount_ = -1;
  if (!kept) return;
  if (TSymbolCacheItem* entry = AsEntry(child)) (*sources_)[entry->Data.SourceId].push_back(entry);
  sourcesCount_ = GetChildCount();
}

void TSymbolCache::RemoveChild(TCustomXItem* child) {
  DropIndex();
  // A child being destroyed comes here from its base class's destructor, when
  // it can no longer tell what it was: the index is built afresh.
  sourcesCount_ = -1;
  TCustomSymbolCache::RemoveChild(child);
}

const std::vector<TSymbolCacheItem*>* TSymbolCache::EntriesOf(ItemId source) {
  const int count = GetChildCount();
  if (count < kIndexedEntries) {
    // Read before the caller changes the cache, and asked again after.
    thread_local std::vector<TSymbolCacheItem*> scanned;
    scanned.clear();
    for (int i = 0; i < count; ++i)
      if (TSymbolCacheItem* entry = AsEntry(GetChild(i)); entry && entry->Data.SourceId == source)
        scanned.push_back(entry);
    return scanned.empty() ? nullptr : &scanned;
  }
  // A change that passed by InsertChild and RemoveChild (a child detached
  // from the list) still changes the count.
  if (!sources_ || sourcesCount_ != count ||
      (sourcesFrom_ > 0 && refill_ &&
       std::binary_search(refill_->keptSources.begin(), refill_->keptSources.end(), source))) {
    if (sources_)
      sources_->clear();
    else
      sources_ = std::make_unique<SourceIndex>();
    for (int i = 0; i < count; ++i)
      if (TSymbolCacheItem* entry = AsEntry(GetChild(i))) (*sources_)[entry->Data.SourceId].push_back(entry);
    sourcesCount_ = count;
    sourcesFrom_ = 0;
  }
  const auto it = sources_->find(source);
  return it == sources_->end() ? nullptr : &it->second;
}

namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The hash of `name` folded as ToLower folds it, as the index's slots hold it.
std::size_t FoldedHash(std::string_view name) {
  char buffer[64];
  if (name.size() <= sizeof buffer) {
    for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = Folded(name[i]);
    return std::hash<std::string_view>{}(std::string_view(buffer, name.size()));
  }
  return std::hash<std::string_view>{}(ToLower(AnsiString(name)));
}

// Whether `a` and `b` are one name once folded; `b` may be folded already.
bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

// The first place from `from` on of an entry of `cache` whose symbol name
// folds to `folded`; -1 for none.
int ScanForName(const TCustomXItem& cache, int from, std::string_view folded) {
  for (int i = from; i < cache.GetChildCount(); ++i) {
    const TSymbolCacheItem* entry = AsEntry(cache.GetChild(i));
    if (entry && SameFolded(entry->Data.SymbolName, folded)) return i;
  }
  return -1;
}

}  // namespace

int TSymbolCache::NextPlaceOf(int place, const AnsiString& folded) const {
  if (GetChildCount() < kIndexedNames) return ScanForName(*this, place + 1, folded);
  return nextSameName_[static_cast<std::size_t>(place)];
}

int TSymbolCache::FirstPlaceOf(const AnsiString& folded) const {
  const int count = GetChildCount();
  if (count < kIndexedNames) return ScanForName(*this, 0, folded);
  // The index holds no names: it compares the entries' own.
  const auto SymbolNameAt = [this](int place) {
    const TSymbolCacheItem* entry = AsEntry(GetChild(place));
    return entry ? std::string_view(entry->Data.SymbolName) : std::string_view();
  };
  if (!indexValid_) {
    std::size_t size = 16;
    while (size < 2 * static_cast<std::size_t>(count)) size *= 2;
    nameSlots_.assign(size, NameSlot{0, -1, -1});
    nextSameName_.assign(static_cast<std::size_t>(count), -1);
    const std::size_t mask = size - 1;
    for (int i = 0; i < count; ++i) {
      const TSymbolCacheItem* entry = AsEntry(GetChild(i));
      if (!entry) continue;
      const std::string_view name = entry->Data.SymbolName;
      const std::size_t hash = FoldedHash(name);
      std::size_t at = hash & mask;
      for (; nameSlots_[at].first >= 0; at = (at + 1) & mask)
        if (nameSlots_[at].hash == hash && SameFolded(SymbolNameAt(nameSlots_[at].first), name)) break;
      NameSlot& slot = nameSlots_[at];
      if (slot.first < 0) {
        slot = NameSlot{hash, i, i};
      } else {
        nextSameName_[static_cast<std::size_t>(slot.last)] = i;
        slot.last = i;
      }
    }
    indexValid_ = true;
  }
  const std::size_t hash = std::hash<std::string_view>{}(folded);
  const std::size_t mask = nameSlots_.size() - 1;
  for (std::size_t at = hash & mask; nameSlots_[at].first >= 0; at = (at + 1) & mask) {
    const NameSlot& slot = nameSlots_[at];
    if (slot.hash == hash && SameFolded(SymbolNameAt(slot.first), folded)) return slot.first;
  }
  return -1;
}

int TSymbolCache::AppendQuietly(TCustomXItem* entry, bool replaceCollision) {
  TQuietChanges quiet(*this);
  appending_ = true;
  // As AddItem, which looks a large list's names up in its index.
  auto add = [&] {
    if (!AllowDuplicateNames && FindChildByName(entry->Name)) return kNameDuplicated;
    InsertChild(entry);
    return 0;
  };
  int r = add();
  if (r == kNameDuplicated) contended_ = true;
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

// Sorted vectors merged in one pass, not trees of copied names: a rebuild
// comes here for every variable list of the project, and the entries go in
// by name (in byte order) whatever the declarations' order.
void TSymbolCache::AddVariableSymbols(TCustomXItem* list) {
  const ItemId context = list->Id;
  TScratchLoan<std::string_view> declaredLoan;
  std::vector<std::string_view>& declared = *declaredLoan;
  if (auto* variables = dynamic_cast<TCustomVariables*>(list); variables && variables->Vars) {
    TVarsMan& vars = *variables->Vars;
    declared.reserve(static_cast<std::size_t>(vars.Count()));
    for (int i = 0; i < vars.Count(); ++i)
      if (const TVarRecord* record = vars.GetVar(i)) declared.push_back(record->NameView());
  }
  PaintWhileBusy();
  std::sort(declared.begin(), declared.end());
  declared.erase(std::unique(declared.begin(), declared.end()), declared.end());
  PaintWhileBusy();
  const AnsiString prefix = std::to_string(static_cast<std::uint32_t>(context));
  if (refilling_) {
    std::size_t kept = 0;
    // A list of tens of thousands of globals is one scope's fill: the
    // window paints between its entries.
    while (kept < declared.size() && KeepNext(prefix, declared[kept], context, declared[kept], skVariable)) {
      PaintWhileBusy();
      if (kept++ == 0) Refill().sources.push_back(context);
    }
    if (refilling_) return;
    // The rest as an emptied cache takes it, the entries kept counted as cached.
  }
  // The cached entries by symbol name; of two of one name, the later stands
  // for both.
  struct Cached {
    std::string_view name;
    TSymbolCacheItem* entry;
  };
  TScratchLoan<Cached> cachedLoan;
  std::vector<Cached>& cached = *cachedLoan;
  if (const std::vector<TSymbolCacheItem*>* entries = EntriesOf(context)) {
    cached.reserve(entries->size());
    for (TSymbolCacheItem* entry : *entries) cached.push_back({entry->Data.SymbolName, entry});
    PaintWhileBusy();
    std::stable_sort(cached.begin(), cached.end(), [](const Cached& a, const Cached& b) { return a.name < b.name; });
    PaintWhileBusy();
    auto last = cached.begin();
    for (auto it = cached.begin(); it != cached.end(); ++it) {
      if (last != cached.begin() && (last - 1)->name == it->name)
        *(last - 1) = *it;
      else
        *last++ = *it;
    }
    cached.erase(last, cached.end());
  }
  // The entries no declaration names any more go before any is added: an
  // addition may delete the holder of its name, and what it deletes is then
  // no entry met here (the entries carry no id to find them by again).
  TScratchLoan<std::string_view> addedLoan;
  TScratchLoan<TSymbolCacheItem*> staleLoan;
  std::vector<std::string_view>& added = *addedLoan;
  std::vector<TSymbolCacheItem*>& stale = *staleLoan;
  {
    std::size_t d = 0, c = 0;
    // Every 32nd step paints: a step is less work than the clock's read.
    for (std::size_t step = 0; d < declared.size() || c < cached.size(); ++step) {
      if (step % 32 == 31) PaintWhileBusy();
      if (d == declared.size() || (c < cached.size() && cached[c].name < declared[d])) {
        stale.push_back(cached[c++].entry);
      } else if (c == cached.size() || declared[d] < cached[c].name) {
        added.push_back(declared[d++]);
      } else {
        ++d;
        ++c;
      }
    }
  }
  cached.clear();
  for (std::size_t i = 0; i < stale.size(); ++i) {
    if (i % 32 == 31) PaintWhileBusy();
    if (stale[i]->CanDelete() == 0) delete stale[i];
  }
  auto add = [&](std::string_view name) {
    AnsiString itemName;
    itemName.reserve(prefix.size() + name.size());
    itemName.append(prefix).append(name);
    TCustomXItem* made = CreateXItem(kSymbolCacheItemType, itemName, kEntryIdClass);
    TSymbolCacheItem* entry = AsEntry(made);
    if (!entry) {
      delete made;
      return;
    }
    entry->Data.SourceId = context;
    entry->Data.SymbolName = AnsiString(name);
    entry->Data.SymbolKind = skVariable;
    if (AppendQuietly(entry, true) != 0) delete entry;
    DropIndex();
  };
  // The cache's list and its entries of this list made at their size for
  // the additions at least, where both grew a block at a time for every POU.
  if (!added.empty()) {
    ReserveChildren(static_cast<std::size_t>(GetChildCount()) + added.size());
    if (sources_ && sourcesCount_ == GetChildCount()) {
      std::vector<TSymbolCacheItem*>& ofContext = (*sources_)[context];
      ofContext.reserve(ofContext.size() + added.size());
    }
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (i % 32 == 31) PaintWhileBusy();
    add(added[i]);
  }
}

bool TSymbolCache::RenameEntryOf(TCustomXItem* context) {
  if (!context || contended_ || refilling_ || !HoldsOnlyBareEntries()) return false;
  int kind = 0;
  if (context->IsOfType(kCtxPouType))
    kind = skPou;
  else if (context->IsOfType(kCtxDataTypeType))
    kind = skDataType;
  else
    return false;
  const std::vector<TSymbolCacheItem*>* entries = EntriesOf(context->Id);
  if (!entries || entries->size() != 1) return false;
  TSymbolCacheItem* entry = entries->front();
  if (entry->Data.SymbolKind != kind || entry->Data.Reserved != 0) return false;
  if (entry->Name == context->Name && entry->Data.SymbolName == context->Name) return true;
  if (entry->Name != context->Name) {
    TQuietChanges quiet(*this);
    // Refused when another entry holds the name.
    if (!entry->Rename(context->Name)) return false;
    entry->SetModified(false);
    Modified = false;
  }
  entry->Data.SymbolName = context->Name;
  DropIndex();
  return true;
}

namespace {

// The name of a context's entry, one in its cache: a library's item name is
// no ST name (its namespace is), and a project's block or structure may hold
// it, whose entry would otherwise be turned down as a second of the name.
AnsiString EntryNameOf(TCustomXItem* context) {
  return context->IsOfType(kCtxLibraryType) ? context->Name + " (LIBRARY)" : context->Name;
}

}  // namespace

void TSymbolCache::AddSymbols(TCustomXItem* context) {
  if (!context) return;
  if (context->IsOfType(kCtxVariablesType)) {
    AddVariableSymbols(context);
    return;
  }
  if (refilling_) {
    // What a new entry of the context holds.
    int kind = 0;
    std::string_view symbol;
    if (context->IsOfType(kCtxPouType)) {
      kind = skPou;
      symbol = context->Name;
    } else if (context->IsOfType(kCtxDataTypeType)) {
      kind = skDataType;
      symbol = context->Name;
    } else if (context->IsOfType(kCtxLibraryType)) {
      if (auto* library = dynamic_cast<TCustomPOULib*>(context)) {
        kind = skLibrary;
        symbol = library->Attributes().lib_namespace;
      }
    }
    if (KeepNext({}, EntryNameOf(context), context->Id, symbol, kind)) {
      Refill().sources.push_back(context->Id);
      DropIndex();
      return;
    }
  }
  TSymbolCacheItem* entry = nullptr;
  if (const std::vector<TSymbolCacheItem*>* entries = EntriesOf(context->Id); entries && !entries->empty())
    entry = entries->front();
  if (!entry) {
    TCustomXItem* made = CreateXItem(kSymbolCacheItemType, EntryNameOf(context), kEntryIdClass);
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
    if (outer) outer->outer_->answers.emplace(folded, OuterAnswer{owner, place, entry});
    return entry;
  };
  const TSymbolCache* cache = this;
  while (cache && firstVisit(cache)) {
    if (cache != this && !outer && dot == AnsiString::npos) {
      if (!cache->outer_) cache->outer_ = std::make_unique<OuterAnswers>();
      OuterAnswers& kept = *cache->outer_;
      if (kept.generation != generation_) {
        kept.answers.clear();
        kept.generation = generation_;
      }
      if (const auto known = kept.answers.find(folded); known != kept.answers.end()) {
        const OuterAnswer& a = known->second;
        if (!a.owner) return nullptr;
        if (a.place < a.owner->GetChildCount() && a.owner->GetChild(a.place) == a.entry) return a.entry;
        kept.answers.erase(known);
      }
      outer = cache;
    }
    // The first entry in child order decides: one holding the whole name, or
    // one holding the part before the dot whose item has a cache of its own.
    const int whole = cache->FirstPlaceOf(folded);
    const int first = whole < 0 ? kNone : whole;
    if (dot != AnsiString::npos)
      for (int pos = cache->FirstPlaceOf(prefix); pos >= 0 && pos <= first;
           pos = cache->NextPlaceOf(pos, prefix)) {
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

TSymbolCacheItem* TSymbolCache::FindTypeEntry(const AnsiString& name) const {
  TSymbolCacheItem* entry = FindEntry(name);
  // A chain is a few caches long; the bound stops a ring.
  for (int hops = 0; entry && entry->Data.SymbolKind == skVariable && hops < 64; ++hops) {
    const auto* holder = dynamic_cast<const TSymbolCache*>(entry->Parent);
    const auto* outer = holder ? dynamic_cast<const TSymbolCache*>(FindItemById(holder->ParentCache)) : nullptr;
    entry = outer ? outer->FindEntry(name) : nullptr;
  }
  return entry;
}

std::int32_t TSymbolCache::FindTypeSymbol(const AnsiString& name) const {
  const TSymbolCacheItem* entry = FindTypeEntry(name);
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
