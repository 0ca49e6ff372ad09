// The symbol caches of a project built by hand, as the build lays them out
// before it compiles: one global cache for the external libraries (a loaded
// root of its own), one under the project, one under each IEC configuration,
// one under each POU and one under each library with a namespace. Each cache
// knows the cache of the enclosing scope and lists what that scope declares.
#pragma once

#include "code_items/SymbolCache.h"
#include "composition/ItemFactory.h"
#include "items/LoadedItems.h"
#include "project/CustomPOULib.h"

namespace symtest {

namespace detail {

constexpr int kProjectType = 10000;
constexpr int kConfigurationType = 10100;
constexpr int kExternalLibrariesType = 9900;
constexpr int kVariablesType = 10300;
constexpr int kDataTypeType = 10410;
constexpr int kLibraryType = 11100;
constexpr int kPouType = 11600;

inline TSymbolCache* AsCache(TCustomXItem* item) { return dynamic_cast<TSymbolCache*>(item); }

// The cache `owner` holds, made and inserted when it has none; emptied and
// pointed at `parent` either way, as a rebuild does.
inline TSymbolCache* CacheUnder(TCustomXItem* owner, TSymbolCache* parent) {
  TSymbolCache* cache = AsCache(owner->FindChildOfType(kSymbolCacheType));
  if (!cache) {
    cache = AsCache(CreateItemByType(kSymbolCacheType, "Symbol Cache", 0));
    owner->InsertChild(cache);
  }
  cache->SetSource(owner, parent);
  cache->Clear();
  return cache;
}

inline bool HasNamespace(TCustomXItem* item) {
  auto* library = dynamic_cast<TCustomPOULib*>(item);
  return library && !library->Attributes().lib_namespace.empty();
}

inline void FillScope(TCustomXItem* scope, TSymbolCache* cache);

// Lists `item` in `cache`, the cache of the scope that holds it, and gives
// every project, configuration, POU and namespaced library a cache of its own.
// Folders, resources and libraries without a namespace add their contents to
// the enclosing scope.
inline void DeclareItem(TCustomXItem* item, TSymbolCache* cache) {
  if (item->IsOfType(kSymbolCacheType)) return;
  if (item->IsOfType(kPouType)) {
    cache->AddSymbols(item);
    TSymbolCache* own = CacheUnder(item, cache);
    for (int k = 0; k < item->GetChildCount(); ++k)
      if (TCustomXItem* list = item->GetChild(k); list && list->IsOfType(kVariablesType)) own->AddSymbols(list);
  } else if (item->IsOfType(kDataTypeType) || item->IsOfType(kVariablesType)) {
    cache->AddSymbols(item);
  } else if (item->IsOfType(kLibraryType) && HasNamespace(item)) {
    cache->AddSymbols(item);
    FillScope(item, CacheUnder(item, cache));
  } else if (item->IsOfType(kProjectType) || item->IsOfType(kConfigurationType)) {
    FillScope(item, CacheUnder(item, cache));
  } else {
    FillScope(item, cache);
  }
}

inline void FillScope(TCustomXItem* scope, TSymbolCache* cache) {
  for (int i = 0; i < scope->GetChildCount(); ++i)
    if (TCustomXItem* child = scope->GetChild(i)) DeclareItem(child, cache);
}

}  // namespace detail

// Builds (or rebuilds) the caches of the loaded external libraries and of
// `root` (a project, or any item the way a project would hold it); answers the
// global cache, the top of every chain.
inline TSymbolCache* BuildTestSymbolCaches(TCustomXItem* root) {
  using namespace detail;
  TLoadedItems& loaded = LoadedItems();
  TSymbolCache* global = AsCache(FindItemById(loaded.FindRootIdOfType(kSymbolCacheType)));
  if (!global) {
    global = AsCache(CreateItemByType(kSymbolCacheType, "Symbol Cache", 0));
    loaded.Add(global->Id);
  }
  global->SetSource(nullptr, nullptr);
  global->Clear();
  if (TCustomXItem* external = FindItemById(loaded.FindRootIdOfType(kExternalLibrariesType)))
    FillScope(external, global);
  if (root) DeclareItem(root, global);
  return global;
}

}  // namespace symtest
