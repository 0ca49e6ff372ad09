// The per-scope symbol caches through which the ST compiler resolves names:
// one cache per scope (external libraries, project, configuration, POU,
// namespaced library), each listing the symbols declared there as entries and
// knowing the cache of the enclosing scope. Caches live in memory only.
#pragma once

#include "compiler/codegen/StCodeGenerator.h"
#include "items/ObserverXItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr int kSymbolCacheType = 5056;
constexpr int kSymbolCacheItemType = 5064;
constexpr int kSymbolItemUseType = 5072;

enum : std::int32_t {
  skDataType = 1,
  skVariable = 2,
  skPou = 4,
  skLibrary = 64,
};

class TSymbolCacheItem;

class TCustomSymbolCache : public TObserverXItem {
 public:
  TCustomSymbolCache(const AnsiString& name, int typeId, int idClass);
  ~TCustomSymbolCache() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Version; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == kSymbolCacheType || TCustomXItem::IsOfType(typeId); }

  // Kept as ids and resolved at each use: the items they name may be deleted
  // while the cache lives on.
  ItemId SourceItem = 0;   // the item whose scope is listed; 0 for the global cache
  ItemId ParentCache = 0;  // the enclosing scope's cache; 0 at the top
  std::int32_t Version = 0;
};

class TSymbolCache : public TCustomSymbolCache, public ISymbolLookup {
 public:
  TSymbolCache(const AnsiString& name, int typeId, int idClass);
  ~TSymbolCache() override;

  void PropagatePath(const AnsiString& path) override;
  // Entries come and go through these: the name index is dropped with them.
  void InsertChild(TCustomXItem* child) override;
  void RemoveChild(TCustomXItem* child) override;

  void SetSource(TCustomXItem* source, TSymbolCache* parent);
  // Deletes every entry, or none when one refuses.
  void Clear();
  // A rebuild's fill of this cache, as Clear and the additions that follow
  // would make it, but keeping the entries already there while each is the
  // one the next addition would make, at its place: in a large project the
  // making and freeing of every entry at each rebuild was most of its cost.
  // EndRefill drops what no addition took. A context added twice keeps
  // nothing the second time: its entries' names are taken by then.
  void BeginRefill();
  void EndRefill();
  // Adds or refreshes the entries of one context: a variable list, a POU, a
  // user data type or a namespaced library.
  void AddSymbols(TCustomXItem* context);
  // The entry `name` resolves to from this scope outwards (letter case of A-Z
  // ignored; "A.B" goes through the cache of the item A names); null when none.
  TSymbolCacheItem* FindEntry(const AnsiString& name) const;
  // The declaring item's id of FindEntry's answer, 0 when none.
  std::int32_t FindSymbol(const AnsiString& name) const override;
  // FindEntry's answer for a name that stands for a type: the scopes where
  // the name is a variable's are passed over (ps : Ps).
  TSymbolCacheItem* FindTypeEntry(const AnsiString& name) const;
  std::int32_t FindTypeSymbol(const AnsiString& name) const override;
  // Changes whenever any cache's entries or enclosing cache change: answers
  // kept from lookups stay good while it does not.
  static std::uint64_t Generation() { return generation_; }

  // What a reader derives from this cache and keeps with it until the
  // cache goes: kept elsewhere by the cache's address, it could be taken for
  // that of a cache made later at the same address. The reader tells whether
  // it still holds; one reader uses it (the shared table's binding).
  struct Derived {
    virtual ~Derived() = default;
  };
  Derived* DerivedAnswers() const { return derived_.get(); }
  void KeepDerived(std::unique_ptr<Derived> answers) const { derived_ = std::move(answers); }

  // Moves at every change of this cache's entries, of their number or of its
  // source and enclosing cache, as Generation() does for all caches.
  std::uint64_t Changes() const { return changes_; }
  // What the rebuild last filled this cache from, as its walk of the scope
  // read it (the items, then the variables' names), and Changes() and the
  // child count the fill left; FilledChanges 0 when none stands. A rebuild
  // that reads the scope as it was and finds the cache as it left it passes
  // the cache over: in a large project most scopes did not change.
  std::string FilledFromItems;
  std::string FilledFromNames;
  std::uint64_t FilledChanges = 0;
  int FilledCount = 0;
  // The scope item's TreeStamp when the rebuild last left this cache as a
  // fill of the scope gives it; 0 when none stands. FilledItemsStale: the
  // cache followed a rename in place since FilledFromItems was read, which
  // then no longer tells what the cache holds.
  std::uint64_t FilledStamp = 0;
  bool FilledItemsStale = false;

  // Brings the entry of a POU or data type `context` to its present name in
  // place, as a fill from nothing would give it: only while the context has
  // the one entry, its new name is free in this cache and the last fill
  // turned no addition away for a name already taken (the order of the
  // additions then decides who holds a name). False when it cannot; the
  // cache is then to be filled again.
  bool RenameEntryOf(TCustomXItem* context);

  // True while every child is an entry without children of its own, as each
  // came in and stayed: a walk of the project's declarations then need not
  // read the entries (one per variable of the project, each cold) to find
  // that they declare nothing.
  bool HoldsOnlyBareEntries() const { return !mayHoldMore_; }
  // An entry of this cache is given a child.
  void EntryGrew() {
    mayHoldMore_ = true;
    ++changes_;
  }

 private:
  mutable std::unique_ptr<Derived> derived_;
  bool mayHoldMore_ = false;
  void AddVariableSymbols(TCustomXItem* list);
  void DropIndex() {
    indexValid_ = false;
    ++generation_;
    ++changes_;
  }
  std::uint64_t changes_ = 1;

  static inline std::uint64_t generation_ = 0;

  // This cache's entries by the id of their source item, in the order added.
  // A rebuild adds an entry per variable, POU and data type, each after a
  // look-up by source: scanning a large cache for each made a rebuild cost
  // the square of the project. Kept up to date by the cache's own additions
  // and built afresh after any other change (an entry's source id is set
  // before it goes in). A cache of fewer than kIndexedEntries is scanned
  // instead: most are a POU's few variables, and a map for each was three
  // blocks of the heap at every first build.
  static constexpr int kIndexedEntries = 32;
  using SourceIndex = std::unordered_map<ItemId, std::vector<TSymbolCacheItem*>>;
  const std::vector<TSymbolCacheItem*>* EntriesOf(ItemId source);
  std::unique_ptr<SourceIndex> sources_;
  int sourcesCount_ = -1;  // the child count sources_ holds; -1 when to be built
  // After a refill kept the entries before sourcesFrom_, sources_ holds only
  // those from there on: the kept ones are of the refill's keptSources
  // (sorted), and the map is made whole only when one of those is asked for.
  // Making it whole for the few additions after the first change of a large
  // cache cost as much as the rest of its refill.
  int sourcesFrom_ = 0;
  bool appending_ = false;
  // An addition since the last fill began met a name already taken.
  bool contended_ = false;
  // The fill in progress: entries before refillAt_ are kept, those from it
  // on are the last fill's not yet met again.
  bool refilling_ = false;
  bool refilled_ = false;
  int refillAt_ = 0;
  // What only a refill of a cache that held entries uses, made with the
  // first: a first build fills every cache from nothing, and the room for
  // these in each POU's cache was a third of its block.
  struct RefillState {
    std::vector<ItemId> sources;      // the contexts entries were kept for
    std::vector<ItemId> keptSources;  // see sourcesFrom_
    AnsiString name;
  };
  std::unique_ptr<RefillState> refill_;
  RefillState& Refill() {
    if (!refill_) refill_ = std::make_unique<RefillState>();
    return *refill_;
  }
  // Keeps the next entry when it is the one an addition of `prefix` `name`
  // would make now; otherwise ends the keeping and drops the rest.
  bool KeepNext(std::string_view prefix, std::string_view name, ItemId source, std::string_view symbol, int kind);
  void StopRefill();

  // This cache's own entries by folded symbol name, built on the first
  // look-up after a change: the first place of each name, open-addressed,
  // and from each place the next of the same name, in child order. A hashed
  // map of names to lists of places was a node, a key and a list for every
  // name of every POU's cache.
  struct NameSlot {
    std::size_t hash;
    int first, last;
  };
  mutable std::vector<NameSlot> nameSlots_;
  mutable std::vector<int> nextSameName_;
  mutable bool indexValid_ = false;
  // A cache of fewer entries is read in place instead: most are a POU's few
  // variables, looked up by its body only, and an index for each was two
  // blocks of the heap and a hash of every name at every first build.
  static constexpr int kIndexedNames = 16;
  // The first place of the entries whose folded symbol name is `folded`; -1 for none.
  int FirstPlaceOf(const AnsiString& folded) const;
  // The next place after `place` (one FirstPlaceOf or this answered for
  // `folded`) of an entry of the same folded name; -1 for none.
  int NextPlaceOf(int place, const AnsiString& folded) const;
  // What FindEntry answered for folded names from this cache outwards, asked
  // by the caches it encloses, while Generation() stays at outerGeneration_:
  // every POU's body looks up the same library and project names, each of
  // which missed its own cache and searched the large enclosing ones again.
  // An answer is the cache that holds the entry and its place there, checked
  // again when used (a child detached by hand moves no generation).
  struct OuterAnswer {
    const TSymbolCache* owner;
    int place;
    TSymbolCacheItem* entry;
  };
  // Made by the first look-up that passes this cache as an enclosing one:
  // a POU's cache encloses none.
  struct OuterAnswers {
    std::unordered_map<AnsiString, OuterAnswer> answers;
    std::uint64_t generation = 0;
  };
  mutable std::unique_ptr<OuterAnswers> outer_;
  // Appends `entry`, its modified marks cleared as if it had always been there.
  int AppendQuietly(TCustomXItem* entry, bool replaceCollision);
};

struct TSymbolCacheItemData {
  ItemId SourceId = 0;
  AnsiString SymbolName;
  std::int32_t SymbolKind = 0;
  std::int32_t Reserved = 0;
};

class TCustomSymbolCacheItem : public TCustomXItem {
 public:
  TCustomSymbolCacheItem(const AnsiString& name, int typeId, int idClass);
  ~TCustomSymbolCacheItem() override;

  int LoadAttributes(_xmlNode*, int) override { return 0; }
  int SaveAttributes(_xmlNode*, int) override { return 0; }
  void* GetDataBlock(int) override { return &Data; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == kSymbolCacheItemType || TCustomXItem::IsOfType(typeId); }

  TSymbolCacheItemData Data;
};

class TSymbolCacheItem : public TCustomSymbolCacheItem {
 public:
  TSymbolCacheItem(const AnsiString& name, int typeId, int idClass);
  ~TSymbolCacheItem() override;
  void PropagatePath(const AnsiString& path) override { TCustomXItem::PropagatePath(path); }
  // Tells the cache it is in (see TSymbolCache::HoldsOnlyBareEntries).
  void InsertChild(TCustomXItem* child) override;
};

class TCustomSymbolItemUse : public TCustomXItem {
 public:
  TCustomSymbolItemUse(const AnsiString& name, int typeId, int idClass);
  ~TCustomSymbolItemUse() override;

  int LoadAttributes(_xmlNode*, int) override { return 0; }
  int SaveAttributes(_xmlNode*, int) override { return 0; }
  void* GetDataBlock(int) override { return Fields; }
  void ResetDefaults(int) override {}
  bool IsOfType(int typeId) override { return typeId == kSymbolItemUseType || TCustomXItem::IsOfType(typeId); }

  std::int32_t Fields[2] = {0, 0};
};

class TSymbolItemUse : public TCustomSymbolItemUse {
 public:
  TSymbolItemUse(const AnsiString& name, int typeId, int idClass);
  ~TSymbolItemUse() override;
  void PropagatePath(const AnsiString& path) override { TCustomXItem::PropagatePath(path); }
};
