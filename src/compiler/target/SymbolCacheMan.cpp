#include "compiler/target/SymbolCacheMan.h"

#include "code_items/SymbolCache.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IecNames.h"
#include "core/AppPaths.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/CustomDeviceCode.h"
#include "formats/SymbolFiles.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/CustomPOULib.h"
#include "project/POULib.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"

#include <cstddef>
#include <cstdlib>
#include <typeinfo>
#include <charconv>
#include <climits>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSymbolNotFound = 35228;
constexpr int kInvalidSymbolAddress = 35231;
constexpr int kFirmwareNotFound = 35235;
constexpr int kDebugCodeClass = 5;
constexpr int kConfigurationType = 10100;
constexpr int kPouType = 11600;
constexpr int kVariablesType = 10300;
constexpr int kRepositoryType = 9900;
constexpr int kLookThrough[] = {10500, 9900, 10600, 11500, 10400, 11000, 11105, 11100};

std::unique_ptr<SymbolCacheMan>& CacheSingleton() {
  static std::unique_ptr<SymbolCacheMan> man;
  return man;
}

void ReadSymbolText(const TCustomXItem* image, std::unordered_map<AnsiString, SymbolEntry>& into) {
  const auto* code = dynamic_cast<const TCustomCustomDeviceCode*>(image);
  if (!code || code->Header.used_blocks == 0) return;
  const AnsiString text = code->Header.blocks[0].OBJ_SYM_BLOCK + code->Header.blocks[0].FUN_SYM_BLOCK;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == AnsiString::npos) end = text.size();
    const AnsiString line = text.substr(from, end - from);
    from = end + 1;
    std::int32_t address = -1;
    std::uint16_t size = 0;
    const AnsiString name = SplitSymbolLine(line, address, size);
    // A heading, a blank line or an unreadable value names no symbol.
    if (address != -1) into[name] = {static_cast<std::uint32_t>(address), size};
  }
}

// `item` as a T, as dynamic_cast answers, found once per class of item: a
// rebuild casts every item of the project, and each cast that fails compares
// the names of the classes on its way.
template <class T>
T* CastOf(TCustomXItem* item) {
  if (!item) return nullptr;
  struct Known {
    const std::type_info* type;
    std::ptrdiff_t offset;  // kNot: not a T
  };
  constexpr std::ptrdiff_t kNot = PTRDIFF_MIN;
  thread_local std::vector<Known> known;
  const std::type_info* type = &typeid(*item);
  for (const Known& k : known)
    if (k.type == type)
      return k.offset == kNot ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(item) + k.offset);
  T* cast = dynamic_cast<T*>(item);
  known.push_back({type, cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(item) : kNot});
  return cast;
}

bool IsLookThrough(const TCustomXItem* item) {
  for (int type : kLookThrough)
    if (item->TypeId == type) return true;
  return false;
}

// What a rebuild does with an item it meets: gives it a cache of its own (a
// scope), lists it in the enclosing scope's cache, walks its children as the
// enclosing scope's, or passes it over.
enum class Role { None, Scope, Symbols, LookThrough };

// `lib` is the item as a library, or null: the signature reads it as well.
Role RoleOf(TCustomXItem* item, TPOULib* lib) {
  const bool namespaced = lib && !lib->Attributes().lib_namespace.empty();
  if (item->TypeId == kConfigurationType || item->IsOfType(kPouType) || (namespaced && !item->IsOfType(kDataTypeType)))
    return Role::Scope;
  if (item->IsOfType(kDataTypeType) || item->IsOfType(kVariablesType)) return Role::Symbols;
  if (IsLookThrough(item)) return Role::LookThrough;
  return Role::None;
}

void AppendNumber(std::string& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendItem(std::string& out, char role, const TCustomXItem* item, TPOULib* lib) {
  out += role;
  AppendNumber(out, item->Id);
  out += ':';
  AppendNumber(out, item->TypeId);
  out += ':';
  out += item->Name;
  if (lib) {
    out += ':';
    out += lib->Attributes().lib_namespace;
  }
  out += '\n';
}

// The walks' queues, kept from walk to walk: a scope's walk nests those of
// the scopes it meets, and a queue made afresh for each grew by steps to the
// size of the project's folders at every build.
class TQueueLoan {
 public:
  TQueueLoan() {
    if (!Spares().empty()) {
      queue_ = std::move(Spares().back());
      Spares().pop_back();
    }
  }
  ~TQueueLoan() {
    queue_.clear();
    Spares().push_back(std::move(queue_));
  }
  TQueueLoan(const TQueueLoan&) = delete;
  TQueueLoan& operator=(const TQueueLoan&) = delete;
  std::vector<TCustomXItem*>& Queue() { return queue_; }

 private:
  static std::vector<std::vector<TCustomXItem*>>& Spares() {
    thread_local std::vector<std::vector<TCustomXItem*>> spares;
    return spares;
  }
  std::vector<TCustomXItem*> queue_;
};

// Hands `visit` each item a rebuild of `item`'s scope meets, in the order it
// meets them, with its role (and the item as a library, or null); the
// children of a look-through item are met in its place. The walk runs at
// every build over every scope, so its queue is a vector read from the front.
template <class Visit>
void ForEachInScope(TCustomXItem* item, Visit&& visit) {
  if (!item) return;
  TQueueLoan loan;
  std::vector<TCustomXItem*>& queue = loan.Queue();
  queue.reserve(static_cast<std::size_t>(item->GetChildCount()));
  for (int i = 0; i < item->GetChildCount(); ++i) queue.push_back(item->GetChild(i));
  for (std::size_t next = 0; next < queue.size(); ++next) {
    // The items of a large folder lie apart in memory: each is asked for some
    // places ahead (its class, name and id, and its type).
    constexpr std::size_t kAhead = 6;
    if (next + kAhead < queue.size())
      if (const TCustomXItem* ahead = queue[next + kAhead]) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(&ahead->Name);
        __builtin_prefetch(&ahead->TypeId);
      }
    TCustomXItem* child = queue[next];
    if (!child) continue;
    auto* lib = CastOf<TPOULib>(child);
    const Role role = RoleOf(child, lib);
    if (role == Role::LookThrough)
      for (int i = 0; i < child->GetChildCount(); ++i) queue.push_back(child->GetChild(i));
    else if (role != Role::None)
      visit(child, role, lib);
  }
}

}  // namespace

// What a fill of a scope's own cache reads of one item the scope's walk
// meets, in the order it reads it: the item (a nested scope as an entry only;
// its own cache reads the rest) into `items`, with a variable list's records;
// their names into `names` when given. A nested scope goes to `nested`.
struct TScopeReading {
  std::string& items;
  std::string* names;
  std::vector<TCustomXItem*>& nested;

  void Begin(const TCustomXItem* scope) {
    items.clear();
    if (names) names->clear();
    nested.clear();
    AppendNumber(items, scope ? scope->Id : 0);
    items += '\n';
  }
  void Note(TCustomXItem* child, Role role, TPOULib* lib) {
    if (role == Role::Scope) {
      AppendItem(items, 'S', child, lib);
      nested.push_back(child);
      return;
    }
    AppendItem(items, 'Y', child, lib);
    auto* list = CastOf<TCustomVariables>(child);
    if (!list) return;
    // A list given other records is read again even while no name moved.
    AppendNumber(items, static_cast<long long>(reinterpret_cast<std::uintptr_t>(list->Vars)));
    items += '\n';
    if (!names || !list->Vars) return;
    AppendNumber(*names, list->Id);
    *names += ':';
    for (std::size_t i = 0; i < list->Vars->Records.size(); ++i) {
      if (i % 256 == 255) PaintWhileBusy();
      PrefetchNameAhead(list->Vars->Records, i);
      if (const TVarRecord* record = list->Vars->Records[i]) {
        *names += record->NameView();
        *names += ',';
      }
    }
    *names += '\n';
  }
};


SymbolCacheMan::~SymbolCacheMan() { Clear(); }

SymbolCacheMan* SymbolCacheMan::Instance() {
  auto& p = CacheSingleton();
  if (!p) p = std::make_unique<SymbolCacheMan>();
  return p.get();
}

void SymbolCacheMan::ReleaseInstance() { CacheSingleton().reset(); }

void SymbolCacheMan::Clear() {
  AppSymbols.clear();
  FirmwareSymbols.clear();
  ConstSymbols.clear();
  IoRefSymbols.clear();
  AppProgram = SymbolsProgram{};
}

int SymbolCacheMan::LookupSymbol(const AnsiString& name, std::uint32_t& address, std::uint16_t& size) const {
  address = 0;
  const SymbolEntry* entry = nullptr;
  if (auto it = AppSymbols.find(name); it != AppSymbols.end())
    entry = &it->second;
  else if (auto fw = FirmwareSymbols.find(name); fw != FirmwareSymbols.end())
    entry = &fw->second;
  if (entry) {
    address = entry->Address;
    size = entry->Size;
  }
  return address > 0 ? 0 : kSymbolNotFound;
}

int SymbolCacheMan::FindIOVar(const AnsiString& name, std::uint32_t& address, std::uint16_t& size) const {
  // Older code files hold the names as the mapping spelled them.
  for (const TIOVarInfo& info : IoRefSymbols) {
    if (!SameIecName(info.symbolName, name)) continue;
    const int bytes = TIECDataDef::StorageOfName(info.typeName).size;
    size = static_cast<std::uint16_t>(bytes > 0 ? bytes : 0);
    char* end = nullptr;
    const long long v = std::strtoll(info.value.c_str(), &end, 10);
    const bool number = end != info.value.c_str() && *end == '\0' && v > 0 && v <= INT32_MAX;
    address = number ? static_cast<std::uint32_t>(v) : 0;
    return address != 0 ? 0 : kInvalidSymbolAddress;
  }
  return kSymbolNotFound;
}

void SymbolCacheMan::RemoveSymbolCaches(TCustomXItem* root) {
  if (!root) return;
  for (int i = 0; i < root->GetChildCount();) {
    TCustomXItem* child = root->GetChild(i);
    if (child && child->TypeId == kSymbolCacheType) {
      const bool wasModified = root->IsModified();
      delete child;
      if (!wasModified) root->SetModified(false);
      continue;
    }
    RemoveSymbolCaches(child);
    ++i;
  }
}

void SymbolCacheMan::Load(const AnsiString& appFile) {
  RebuildEnabled = true;
  LoadSymbolTables(appFile);
  RebuildSymbolCaches();
}

int SymbolCacheMan::LoadSymbolTables(const AnsiString& appFile) {
  Clear();
  const bool packed = FileClassTypes().HasFlag3(kDebugCodeClass);
  int err = 0;
  std::unique_ptr<TCustomXItem> app;
  if (!appFile.empty()) app = LoadDeviceCodeFile(appFile, packed, err);
  if (!app) return err;
  if (err != 0) return err;
  ReadSymbolText(app.get(), AppSymbols);
  auto* appCode = dynamic_cast<TCustomDeviceCode*>(app.get());
  if (!appCode) return err;
  const DeviceCodeHeader& header = appCode->Header;
  AppProgram.Loaded = true;
  AppProgram.Id = header.app_id;
  AppProgram.Crc[0] = static_cast<std::uint16_t>(header.blocks[0].block_crc);
  AppProgram.CrcCount = 1;
  if (header.used_blocks == 2) {
    AppProgram.Crc[1] = static_cast<std::uint16_t>(header.blocks[1].block_crc);
    AppProgram.CrcCount = 2;
  }
  if (auto* built = dynamic_cast<TCustomAppDeviceCode*>(app.get())) AppProgram.BuiltFrom = built->BuiltFrom;

  int folderError = 0;
  AnsiString folder = GetAppPaths()->GetAppDataSubfolder("firmwares", folderError, false);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const AnsiString firmwarePath = folder + appCode->GetTargetText();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ToOsPath(firmwarePath), ec)) return kFirmwareNotFound;
  std::unique_ptr<TCustomXItem> firmware = LoadDeviceCodeFile(firmwarePath, packed, err);
  if (!firmware) return kFirmwareNotFound;
  ReadSymbolText(firmware.get(), FirmwareSymbols);
  firmware.reset();
  if (err != 0) return err;

  auto* appImage = dynamic_cast<TAppDeviceCode*>(app.get());
  if (!appImage) return err;
  appImage->GetConstSymbols(ConstSymbols);
  const auto io = FirmwareSymbols.find("__p_raw_io_data");
  if (io == FirmwareSymbols.end() || io->second.Address == 0) return kSymbolNotFound;
  return appImage->GetIoRefSymbols(IoRefSymbols, io->second.Address, io->second.Size);
}

TSymbolCache* SymbolCacheMan::GetSymbolCacheItem(TCustomXItem* owner, TSymbolCache* parent) {
  TSymbolCache* cache = owner ? CastOf<TSymbolCache>(owner->FindChildOfType(kSymbolCacheType)) : nullptr;
  if (!cache) {
    cache = dynamic_cast<TSymbolCache*>(CreateXItem(kSymbolCacheType, "Symbol Cache", 14));
    if (!cache) throw std::runtime_error("no symbol cache item");
    if (owner) {
      // With its tracking off the owner only notes the change: no item's
      // mark moves, so the owner's subtree is neither asked nor cleared (two
      // cold walks of every POU's items at a first build). The new cache
      // itself is born unmarked.
      const bool tracking = owner->ChangeTracking;
      owner->SetChangeTracking(false);
      owner->AddItem(cache);
      owner->SetChangeTracking(tracking);
    } else {
      LoadedItems().Add(cache->Id);
    }
  }
  cache->SetSource(owner, parent);
  return cache;
}

void SymbolCacheMan::RefillSymbolCache(TCustomXItem* item, TSymbolCache* cache, TScopeReading& reading) {
  // Ended however the fill ends: a rebuild that throws leaves the cache as
  // far as it got.
  struct TEnd {
    TSymbolCache* cache;
    ~TEnd() { cache->EndRefill(); }
  } end{cache};
  cache->BeginRefill();
  reading.Begin(item);
  ForEachInScope(item, [&](TCustomXItem* child, Role role, TPOULib* lib) {
    reading.Note(child, role, lib);
    if (role != Role::Scope || child->TypeId != kConfigurationType) cache->AddSymbols(child);
    PaintWhileBusy();
  });
}

bool SymbolCacheMan::FollowRenames(TCustomXItem* item, TSymbolCache* cache, std::vector<TCustomXItem*>& nested) {
  const std::uint64_t since = cache->FilledStamp;
  if (!item || since == 0 || item->SelfStamp > since) return false;
  std::vector<TCustomXItem*> renamed;
  TQueueLoan loan;
  std::vector<TCustomXItem*>& queue = loan.Queue();
  for (int i = 0; i < item->GetChildCount(); ++i) queue.push_back(item->GetChild(i));
  for (std::size_t next = 0; next < queue.size(); ++next) {
    // The marks of a large folder's items lie apart in memory.
    constexpr std::size_t kAhead = 8;
    if (next + kAhead < queue.size())
      if (const TCustomXItem* ahead = queue[next + kAhead]) __builtin_prefetch(&ahead->TreeStamp);
    TCustomXItem* child = queue[next];
    // The whole project's items at its root: the window paints meanwhile.
    if (next % 64 == 63) PaintWhileBusy();
    if (!child || child->TreeStamp <= since) continue;
    // A library's namespace decides its role and its entry.
    if (CastOf<TPOULib>(child)) return false;
    const Role role = RoleOf(child, nullptr);
    const bool itself = child->SelfStamp > since;
    if (role == Role::LookThrough) {
      // Its list of children may have changed, and with it the scope's order.
      if (itself) return false;
      for (int i = 0; i < child->GetChildCount(); ++i) queue.push_back(child->GetChild(i));
      continue;
    }
    if (role == Role::None) continue;
    if (itself) {
      if (role == Role::Symbols && !child->IsOfType(kDataTypeType)) return false;
      if (child->TypeId != kConfigurationType) renamed.push_back(child);
    }
    if (role == Role::Scope) nested.push_back(child);
  }
  for (TCustomXItem* context : renamed)
    if (!cache->RenameEntryOf(context)) return false;
  return true;
}

// The scope's own cache is filled again only when the scope reads otherwise
// than at its last fill, or the cache changed since: a rebuild follows each
// change of the project (a rename, a declaration), and listing every scope
// again, each variable and entry a wait on memory, made it cost the whole
// project. The items' marks tell which parts of the scope a change reached:
// the rest is not read at all, and renames are followed in place. The names
// of variables carry no marks: they are read whenever some name may have
// moved since the last rebuild.
void SymbolCacheMan::RebuildScope(TCustomXItem* item, TSymbolCache* cache) {
  bool kept = cache->FilledChanges != 0 && cache->FilledChanges == cache->Changes() &&
              cache->FilledCount == cache->GetChildCount();
  // Nothing under the scope changed, its caches included: the scopes it
  // encloses are passed over with it. Variables' names carry no marks.
  if (kept && !namesMoved_ && item && cache->FilledStamp == item->TreeStamp) return;
  std::vector<TCustomXItem*> nested;
  bool same = kept && !namesMoved_ && FollowRenames(item, cache, nested);
  // Renames that went in before one could not leave the cache as no reading had it.
  if (!same && cache->Changes() != cache->FilledChanges) kept = false;
  if (same) {
    cache->FilledItemsStale = true;
    cache->FilledChanges = cache->Changes();
    cache->FilledCount = cache->GetChildCount();
  } else if (kept) {
    nested.clear();
    TScopeReading reading{scratchItems_, namesMoved_ ? &scratchNames_ : nullptr, nested};
    reading.Begin(item);
    ForEachInScope(item, [&](TCustomXItem* child, Role role, TPOULib* lib) {
      reading.Note(child, role, lib);
      PaintWhileBusy();
    });
    // After renames in place the cache holds what the items read now, as
    // long as none changed since.
    if (cache->FilledItemsStale && item && cache->FilledStamp == item->TreeStamp) {
      cache->FilledFromItems = scratchItems_;
      cache->FilledItemsStale = false;
    }
    same = !cache->FilledItemsStale && scratchItems_ == cache->FilledFromItems &&
           (!namesMoved_ || scratchNames_ == cache->FilledFromNames);
  }
  if (!same) {
    nested.clear();
    TScopeReading reading{scratchItems_, &scratchNames_, nested};
    cache->FilledChanges = 0;
    cache->FilledStamp = 0;
    RefillSymbolCache(item, cache, reading);
    cache->FilledFromItems = scratchItems_;
    cache->FilledFromNames = scratchNames_;
    cache->FilledItemsStale = false;
    cache->FilledChanges = cache->Changes();
    cache->FilledCount = cache->GetChildCount();
  }
  // The scopes of a large folder lie apart in memory: each is asked for some
  // places ahead, its list of children nearer.
  constexpr std::size_t kAhead = 4;
  for (std::size_t i = 0; i < nested.size(); ++i) {
    if (i + kAhead < nested.size()) {
      const TCustomXItem* ahead = nested[i + kAhead];
      __builtin_prefetch(&ahead->Name);
      __builtin_prefetch(&ahead->TypeId);
      __builtin_prefetch(&ahead->Children);
    }
    if (i + kAhead / 2 < nested.size())
      if (const TItemList* children = nested[i + kAhead / 2]->Children.get())
        for (TCustomXItem* child : *children) {
          __builtin_prefetch(child);
          __builtin_prefetch(&child->TypeId);
        }
    RebuildScope(nested[i], GetSymbolCacheItem(nested[i], cache));
    // A build's first rebuild of a large project's caches takes seconds of
    // the window's thread: it paints meanwhile, as the check before it does.
    PaintWhileBusy();
  }
  // Taken last: the enclosed scopes' caches lie under the scope's item.
  cache->FilledStamp = item ? item->TreeStamp : 0;
}

void SymbolCacheMan::RebuildForReading() {
  if (rebuilding_) return;
  RebuildEnabled = true;
  RebuildSymbolCaches();
}

void SymbolCacheMan::RebuildSymbolCaches() {
  if (!RebuildEnabled) return;
  RebuildEnabled = false;
  rebuilding_ = true;
  namesMoved_ = VarNamesGeneration() != builtNames_;
  const std::uint64_t names = VarNamesGeneration();
  try {
    TLoadedItems& loaded = LoadedItems();
    auto* root = dynamic_cast<TSymbolCache*>(FindItemById(loaded.FindRootIdOfType(kSymbolCacheType)));
    TCustomXItem* repository = FindItemById(loaded.FindRootIdOfType(kRepositoryType));
    if (root)
      root->SetSource(nullptr, nullptr);
    else
      root = GetSymbolCacheItem(nullptr, nullptr);
    RebuildScope(repository, root);
    if (TCustomXItem* project = FindItemById(loaded.FindMainRootId())) {
      TSymbolCache* projectCache = GetSymbolCacheItem(project, root);
      RebuildScope(project, projectCache);
      projectCache->SetModified(false);
    }
    root->SetModified(false);
    // Names changed while the caches were read are read again next time.
    builtNames_ = names;
  } catch (const std::exception&) {
    // A rebuild that cannot finish leaves the caches as far as it got; the
    // tools still answer from them.
  }
  rebuilding_ = false;
  RebuildEnabled = true;
}

int SymbolCacheMan::FindConstSymbol(const AnsiString& name, AnsiString& typeName, AnsiString& value) const {
  for (const TIOVarInfo& info : ConstSymbols) {
    AnsiString dotted = info.symbolName;
    if (dotted.empty()) continue;
    if (dotted[0] == '_') {
      dotted.erase(0, 1);
      const std::size_t at = dotted.find('_');
      if (at != AnsiString::npos) dotted[at] = '.';
    }
    if (dotted == name) {
      typeName = info.typeName;
      value = info.value;
      return 0;
    }
  }
  return kSymbolNotFound;
}

void ReloadSymbolCache() { SymbolCacheMan::Instance()->Load(GetAppCodeFileName("K")); }
