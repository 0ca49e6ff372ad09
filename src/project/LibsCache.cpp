#include "project/LibsCache.h"

#include "compiler/st/STPreCompiler.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemCast.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "model/ModelHooks.h"
#include "model/PouElementInfo.h"
#include "project/AppProfile.h"
#include "project/CustomPOULib.h"
#include "project/ExternalLibraries.h"
#include "project/IECPrograms.h"
#include "project/Libraries.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kPouDuplicate = 35005;
constexpr int kDataTypeDuplicate = 35006;
constexpr int kEnumDuplicate = 35008;
constexpr int kInvalidProject = 35020;
constexpr int kUpdating = 38379;
constexpr int kFinished = 38380;
constexpr int kEnumerated = 2;

// The roots whose libraries the maps hold, in the order they are registered.
std::array<TCustomXItem*, 2> LibraryRoots() { return {TLibraries::GetCurrent(), TExternalLibraries::GetInstance()}; }

struct CacheState {
  TCustomXItem* LibsItem = nullptr;
  bool Built = false;
  // TFailureHeld scopes alive, and whether a build failed under them.
  int FailureHolds = 0;
  bool FailedHeld = false;
  std::unordered_map<AnsiString, TPOUElement*> Pous;
  // Pous' items in the order they were registered: the order the trees
  // hold them in, and mostly the heap's, where the map's is neither.
  std::vector<TPOUElement*> PouOrder;
  std::unordered_map<AnsiString, TDataType*> DataTypes;
  std::unordered_map<AnsiString, TDataType*> Enums;
  // Every item the maps hand out: its destruction empties the maps, so that
  // no lookup returns a freed item.
  std::unordered_set<const TCustomXItem*> Held;
};

// Never destroyed: items left loaded at exit are freed by static destructors
// that may run after this one's, and each of them still reaches the maps.
CacheState& State() {
  static CacheState* state = new CacheState;
  return *state;
}

AnsiString KeyOf(const AnsiString& prefix, const AnsiString& name) {
  return AnsiUpperCase(prefix.empty() ? name : prefix + "." + name);
}

void OnItemDestroyed(TCustomXItem* item) {
  CacheState& s = State();
  if (item == s.LibsItem) s.LibsItem = nullptr;
  if (!s.Held.empty() && s.Held.count(item)) TLibsCache::EmptyMaps();
}

bool IsEnumeration(TCustomXItem* item) {
  auto* type = dynamic_cast<TDataType*>(item);
  return type && type->Def.dt_derivation == kEnumerated;
}

// Adds the cache item under the libraries item without making the project
// look modified.
void AttachQuietly(TCustomXItem* libraries, TCustomXItem* cache) {
  const bool modified = libraries->IsModified();
  const bool tracking = libraries->ChangeTracking;
  libraries->SetChangeTracking(false);
  libraries->AddItem(cache);
  libraries->SetModified(modified);
  libraries->SetChangeTracking(tracking);
}

}  // namespace

// ---------------------------------------------------------------- items

TCustomLibsCache::TCustomLibsCache(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kLibsCacheType);
  AllowDuplicateNames = false;
  ChildNameFormat = "";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomLibsCache::ResetDefaults(-1);
}

TCustomLibsCache::~TCustomLibsCache() = default;

bool TCustomLibsCache::IsOfType(int typeId) { return typeId == kLibsCacheType || TCustomXItem::IsOfType(typeId); }

TLibsCache::TLibsCache(const AnsiString& name, int typeId, int idClass) : TCustomLibsCache(name, typeId, idClass) {}

TLibsCache::~TLibsCache() {
  EmptyMaps();
  if (State().LibsItem == this) State().LibsItem = nullptr;
}

// ---------------------------------------------------------------- build

bool TLibsCache::IsBuilt() { return State().Built; }
TCustomXItem* TLibsCache::CurrentItem() { return State().LibsItem; }

void TLibsCache::EmptyMaps() {
  CacheState& s = State();
  s.Pous.clear();
  s.PouOrder.clear();
  s.DataTypes.clear();
  s.Enums.clear();
  s.Held.clear();
  s.Built = false;
  NoteUsesLookupsChanged();
}

int TLibsCache::Build() {
  IAppItemServices& services = AppItemServices();
  CacheState& s = State();
  services.ReportText(services.MessageText(kUpdating), false);
  ProcessAppMessages();

  if (!s.LibsItem) {
    // Without a libraries item the maps are built all the same, only no
    // cache item marks them.
    if (TLibraries* libraries = TLibraries::GetCurrent()) {
      s.LibsItem = libraries->FindDescendantOfType(kLibsCacheType);
      if (!s.LibsItem) {
        TCustomXItem* cache = CreateXItem(kLibsCacheType, ItemTypes().GetDisplayName(kLibsCacheType), 0);
        if (cache) {
          AttachQuietly(libraries, cache);
          s.LibsItem = cache;
        }
      }
    }
  }

  TSTPreCompiler* precompiler = TSTPreCompiler::Instance();
  int result = precompiler->LoadDefines(model_hooks::CurrentHardwareDevice());
  if (result == 0) result = FillMaps();
  if (result == 0) result = ScanPOUDependencies();
  if (result == 0) result = LinkDataTypes();
  TSTPreCompiler::FreeInstance();
  if (result != 0 && s.FailureHolds > 0) s.FailedHeld = true;

  // The cache is mostly built as a build or a validation starts, whose page
  // shows its progress: the console comes forward only for a failure, so
  // that the success note does not hide the running build's bar behind it.
  if (result != kFailureReported)
    services.ReportText(services.MessageText(result == 0 ? kFinished : result), result != 0);
  ProcessAppMessages();
  return result;
}

int TLibsCache::FillMaps() {
  EmptyMaps();
  State().Built = true;
  int result = 0;
  // The application's POUs are most of the map: room for them at once,
  // where the map grew through every power of two on the way.
  if (TCustomXItem* programs = AppItemServices().GetCurrentPrograms()) {
    const auto pous = static_cast<std::size_t>(programs->GetChildCount());
    State().Pous.reserve(pous);
    State().PouOrder.reserve(pous);
    State().Held.reserve(pous);
  }
  // A duplicate among the application's own items is reported and passed
  // over: the first keeps the name and the build goes on.
  auto report = [](int code) {
    IAppItemServices& s = AppItemServices();
    s.ReportText(s.MessageText(code), false);
  };
  if (TCustomXItem* programs = AppItemServices().GetCurrentPrograms())
    for (int i = 0; i < programs->GetChildCount() && result == 0; ++i) {
      PaintWhileBusy();
      TCustomXItem* child = programs->GetChild(i);
      if (!ItemAs<TPOUElement>(child)) continue;
      result = RegisterPOU(AnsiString(), child);
      if (result == kPouDuplicate) report(result), result = 0;
    }
  TCustomXItem* dataTypes = GetAppSupport()->GetCurrentDataTypes();
  if (dataTypes) {
    for (int i = 0; i < dataTypes->GetChildCount() && result == 0; ++i) {
      TCustomXItem* child = dataTypes->GetChild(i);
      if (!ItemAs<TDataType>(child)) continue;
      result = RegisterDataType(AnsiString(), child);
      if (result == kDataTypeDuplicate) report(result), result = 0;
    }
    for (int i = 0; i < dataTypes->GetChildCount() && result == 0; ++i) {
      TCustomXItem* child = dataTypes->GetChild(i);
      if (!IsEnumeration(child)) continue;
      result = RegisterEnumValues(AnsiString(), child);
      if (result == kEnumDuplicate) report(result), result = 0;
    }
  }
  for (TCustomXItem* root : LibraryRoots())
    if (result == 0) result = RegisterLibraries(root);
  if (result != 0) EmptyMaps();
  return result;
}

void TLibsCache::CollectLibraries(TItemList* list) {
  for (TCustomXItem* root : LibraryRoots()) TLibraries::CollectLibraries(list, root);
}

int TLibsCache::RegisterPOU(const AnsiString& prefix, TCustomXItem* item) {
  if (auto* pou = ItemAs<TPOUElement>(item)) {
    AnsiString key = KeyOf(prefix, pou->Name);
    CacheState& s = State();
    // One probe of the map for the test and the entry.
    const auto [at, added] = s.Pous.try_emplace(std::move(key), pou);
    if (!added) {
      AppItemServices().SetMessageParam(1, at->first, false);
      return kPouDuplicate;
    }
    s.PouOrder.push_back(pou);
    s.Held.insert(pou);
    return 0;
  }
  if (item && item->IsOfType(kVirtualLibFolderType)) {
    int result = 0;
    for (int i = 0; i < item->GetChildCount(); ++i) {
      result = RegisterPOU(prefix, item->GetChild(i));
      if (result != 0 && result != kPouDuplicate) break;
    }
    return result;
  }
  return 0;
}

int TLibsCache::RegisterDataType(const AnsiString& prefix, TCustomXItem* item) {
  if (auto* type = dynamic_cast<TDataType*>(item)) {
    const AnsiString key = KeyOf(prefix, type->Name);
    CacheState& s = State();
    if (s.DataTypes.count(key)) {
      AppItemServices().SetMessageParam(1, key, false);
      return kDataTypeDuplicate;
    }
    s.DataTypes.emplace(key, type);
    s.Held.insert(type);
    return 0;
  }
  if (item && item->IsOfType(kVirtualLibFolderType)) {
    int result = 0;
    for (int i = 0; i < item->GetChildCount(); ++i) {
      result = RegisterDataType(prefix, item->GetChild(i));
      if (result != 0 && result != kDataTypeDuplicate) break;
    }
    return result;
  }
  return 0;
}

int TLibsCache::RegisterEnumValues(const AnsiString& prefix, TCustomXItem* item) {
  if (auto* type = dynamic_cast<TDataType*>(item)) {
    CacheState& s = State();
    int result = 0;
    for (std::size_t i = 0; i < type->Def.EnumItems.size(); ++i) {
      const AnsiString value = AnsiUpperCase(type->GetEnumName(static_cast<int>(i)));
      if (s.Enums.count(value)) {
        AppItemServices().SetMessageParam(1, value, false);
        result = kEnumDuplicate;
        continue;
      }
      s.Enums.emplace(value, type);
      s.Held.insert(type);
    }
    return result;
  }
  if (item && item->IsOfType(kVirtualLibFolderType)) {
    int result = 0;
    for (int i = 0; i < item->GetChildCount(); ++i) {
      result = RegisterEnumValues(prefix, item->GetChild(i));
      if (result != 0 && result != kEnumDuplicate) break;
    }
    return result;
  }
  return 0;
}

int TLibsCache::RegisterLibraries(TCustomXItem* root) {
  if (!root) return kInvalidProject;
  TItemList libraries;
  TLibraries::CollectLibraries(&libraries, root);
  for (TCustomXItem* library : libraries) {
    const AnsiString& ns = static_cast<TCustomPOULib*>(library)->Attributes().lib_namespace;
    for (int i = 0; i < library->GetChildCount(); ++i) RegisterPOU(ns, library->GetChild(i));
  }
  // A library without its folder of data types (a file written without it)
  // has none: its POUs stand, and so do the project's types and every other
  // library's, which a refusal here emptied from the whole cache.
  for (TCustomXItem* library : libraries) {
    TCustomXItem* container = library->FindDescendantOfType(kDataTypesType);
    if (!container) continue;
    const AnsiString& ns = static_cast<TCustomPOULib*>(library)->Attributes().lib_namespace;
    for (int i = 0; i < container->GetChildCount(); ++i) RegisterDataType(ns, container->GetChild(i));
  }
  for (TCustomXItem* library : libraries) {
    TCustomXItem* container = library->FindDescendantOfType(kDataTypesType);
    if (!container) continue;
    const AnsiString& ns = static_cast<TCustomPOULib*>(library)->Attributes().lib_namespace;
    for (int i = 0; i < container->GetChildCount(); ++i)
      if (IsEnumeration(container->GetChild(i))) RegisterEnumValues(ns, container->GetChild(i));
  }
  return 0;
}

int TLibsCache::ScanPOUDependencies() {
  // The scans may look names up, never free items; a copy keeps the walk
  // independent of the maps all the same. In the trees' order: a POU's
  // items then lie near the one's before, where the map's order had each
  // scan wait on memory of its own.
  const std::vector<TPOUElement*> pous = State().PouOrder;
  const TIECPrograms::TLookupScope indexed;
  const TPOUElement::TScanLookupsKept kept;
  // Every POU's body read at a build's start, seconds at ten thousand: the
  // window paints between them.
  // Each scan reads a POU's items down a chain of pointers: those of the
  // POUs ahead are asked for meanwhile, a step further down the chain the
  // nearer they are.
  constexpr std::size_t kAhead = 7;
  for (std::size_t i = 0; i < pous.size(); ++i) {
    TPOUElement* pou = pous[i];
    if (!pou) return kInvalidProject;
    for (std::size_t step = 0; step < kAhead; ++step)
      if (const std::size_t ahead = i + kAhead - step; ahead < pous.size() && pous[ahead])
        pous[ahead]->PrefetchScan(static_cast<int>(step));
    if (int r = pou->RescanDependencies()) return r;
    PaintWhileBusy();
  }
  return 0;
}

int TLibsCache::LinkDataTypes() {
  std::vector<TDataType*> types;
  types.reserve(State().DataTypes.size());
  for (auto& entry : State().DataTypes) types.push_back(entry.second);
  for (TDataType* type : types) {
    if (!type) return kInvalidProject;
    if (int r = type->CollectUsedTypes()) return r;
    PaintWhileBusy();
  }
  return 0;
}

// ---------------------------------------------------------------- lookups

TPOUElement* TLibsCache::FindPOU(const AnsiString& name) {
  const CacheState& s = State();
  auto it = s.Pous.find(AnsiUpperCase(name));
  return it == s.Pous.end() ? nullptr : it->second;
}

TLibsCache::TFailureHeld::TFailureHeld() { ++State().FailureHolds; }

TLibsCache::TFailureHeld::~TFailureHeld() {
  CacheState& s = State();
  if (--s.FailureHolds == 0) s.FailedHeld = false;
}

TDataType* TLibsCache::FindDataType(const AnsiString& name) {
  if (!State().Built && !State().FailedHeld) Build();
  const CacheState& s = State();
  auto it = s.DataTypes.find(AnsiUpperCase(name));
  return it == s.DataTypes.end() ? nullptr : it->second;
}

TDataType* TLibsCache::FindEnumType(const AnsiString& name) {
  if (!State().Built && !State().FailedHeld) Build();
  const CacheState& s = State();
  auto it = s.Enums.find(AnsiUpperCase(name));
  return it == s.Enums.end() ? nullptr : it->second;
}

void TLibsCache::DiscardCurrent() {
  CacheState& s = State();
  if (!s.LibsItem)
    if (TLibraries* libraries = TLibraries::GetCurrent()) s.LibsItem = libraries->FindDescendantOfType(kLibsCacheType);
  if (!s.LibsItem) {
    // Maps built without a cache item (no libraries item) must go as well,
    // or a discard would leave them answering for a changed project.
    EmptyMaps();
    return;
  }
  EmptyMaps();
  TCustomXItem* item = s.LibsItem;
  s.LibsItem = nullptr;
  // Dropped as it was added, without making the project look modified: the
  // next build would save the whole project for it.
  TCustomXItem* libraries = item->Parent;
  if (!libraries) {
    delete item;
    return;
  }
  const bool modified = libraries->IsModified();
  const bool tracking = libraries->ChangeTracking;
  libraries->SetChangeTracking(false);
  delete item;
  libraries->SetModified(modified);
  libraries->SetChangeTracking(tracking);
}

void InstallLibsCacheHooks() {
  SetItemDestroyedHook(OnItemDestroyed);
  SetDataTypeFinder([](const AnsiString& name) { return TLibsCache::FindDataType(name); });
  SetLibsCachePouLookup([](const AnsiString& name) { return TLibsCache::FindPOU(name); });
  SetLibraryRepositoryHooks(TExternalLibraries::Unload, TExternalLibraries::Reload);
}
