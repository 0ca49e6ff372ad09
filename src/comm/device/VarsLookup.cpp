// Placing a path a user or a panel writes: its container, its qualified
// form, its address and the entries behind it.
#include "comm/device/GetVarsInfo.h"

#include "code_items/IECResource.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IecNames.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "core/TextHelpers.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>

namespace {

constexpr int kProgramItem = 11510;
constexpr int kSymbolNotFound = 35228;

// The data object of a resource or of a program as the build declares it
// (GlobalsCName, ProgramDataCName): its variables lie inside it.
AnsiString DataSymbol(const AnsiString& container) { return "__" + IecCName(container); }

TVarsMan* VarsOfList(TCustomXItem* list) {
  auto* vars = dynamic_cast<TCustomVariables*>(list);
  return vars ? vars->Vars : nullptr;
}

TCustomXItem* CurrentResource() {
  TAppSupport* app = GetAppSupport();
  return app ? app->GetCurrentResource() : nullptr;
}

TVarsMan* CurrentGlobals() {
  auto* res = dynamic_cast<TIECResource*>(CurrentResource());
  return res ? VarsOfList(res->GetGlobalVariables()) : nullptr;
}

TVarsMan* MappingVars(TCustomXItem*& mapping) {
  mapping = CurrentResource() ? TIECResource::FindIOMapping() : nullptr;
  return mapping ? VarsOfList(mapping) : nullptr;
}

std::vector<AnsiString> Split(const AnsiString& text, const char* sep) {
  TStringList parts;
  SplitString(&parts, text, sep);
  std::vector<AnsiString> out;
  for (int i = 0; i < parts.Count(); ++i) out.push_back(parts[i]);
  return out;
}

// Whether the path's first part, upper-cased, is `upperHead`; without the
// two copies upper-casing the part would make, as it runs once per entry.
bool HeadIs(const AnsiString& path, const AnsiString& upperHead) {
  const std::size_t n = std::min(path.find('.'), path.size());
  if (n != upperHead.size()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (AnsiUpperChar(path[i]) != upperHead[i]) return false;
  return true;
}

// How many element entries follow the array header at `at` that its first
// element can stand for: every one a plain value of this container whose
// entry is the one its path finds, the last as ArrayElementSpec gives it
// back. 0 when they are not such a run (elements of references, constants,
// instances, two-index elements, or anything the derivation would not give).
std::uint32_t ElementRun(const TVarsSpecInfoList& source, int at, const AnsiString& head) {
  const VarSpec& h = *source.Get(at);
  if (!h.is_array || h.is_compound_array || h.is_compound || h.is_reference || h.in_reference || h.is_constant ||
      h.error != 0)
    return 0;
  const std::uint32_t count = h.length_array;
  const std::int64_t end = static_cast<std::int64_t>(at) + 1 + count;
  if (count < 2 || end > source.Count()) return 0;
  if (end < source.Count() && source.Get(static_cast<int>(end))->level > h.level) return 0;
  const VarSpec& first = *source.Get(at + 1);
  if (first.level != h.level + 1 || first.pos_array != 0 || !first.first_array_element || first.HasNoValue() ||
      first.is_reference || first.in_reference || first.by_reference || first.ref_array || first.is_io ||
      first.is_generic || first.pou_marker || first.error != 0 || first.address == 0 || !HeadIs(first.path, head))
    return 0;
  if (!source.AreFirstOfPaths(at + 1, static_cast<int>(end))) return 0;
  VarSpec last;
  TGetVarsInfo::ArrayElementSpec(first, count - 1, last);
  return last == *source.Get(static_cast<int>(end) - 1) ? count : 0;
}

bool IsProgramName(const AnsiString& name) {
  return ReadItemName(nullptr, name).kind == TItemKind::Program;
}

// Marks a path as being followed for the duration of one lookup; false when
// it already is (a reference chain that loops).
class FollowGuard {
 public:
  FollowGuard(std::vector<AnsiString>& paths, const AnsiString& path) : paths_(paths), key_(AnsiUpperCase(path)) {
    entered_ = std::find(paths_.begin(), paths_.end(), key_) == paths_.end();
    if (entered_) paths_.push_back(key_);
  }
  ~FollowGuard() {
    if (entered_) paths_.pop_back();
  }
  bool Entered() const { return entered_; }

 private:
  std::vector<AnsiString>& paths_;
  AnsiString key_;
  bool entered_ = false;
};

}  // namespace

// ---- path texts ----

AnsiString TGetVarsInfo::ExtractBaseName(const AnsiString& path) {
  const std::vector<AnsiString> parts = Split(path, ".");
  if (parts.empty()) return AnsiString();
  const AnsiString& last = parts.back();
  return last.substr(0, last.find('['));
}

AnsiString TGetVarsInfo::ExtractParentName(const AnsiString& path) {
  const std::vector<AnsiString> parts = Split(path, ".");
  return parts.size() < 2 ? AnsiString() : parts[parts.size() - 2];
}

AnsiString TGetVarsInfo::FirstPathPart(const AnsiString& path) { return path.substr(0, path.find('.')); }

AnsiString TGetVarsInfo::StripArrayIndex(const AnsiString& name) { return name.substr(0, name.find('[')); }

AnsiString TGetVarsInfo::ReplacePathHead(const AnsiString& path, const AnsiString& head) {
  const std::vector<AnsiString> parts = Split(path, ".");
  AnsiString out = head;
  for (std::size_t i = 1; i < parts.size(); ++i) out += "." + parts[i];
  return out;
}

// ---- current resource and I/O mapping ----

bool TGetVarsInfo::IsIOVariable(const AnsiString& name) {
  TCustomXItem* mapping = nullptr;
  TVarsMan* vars = MappingVars(mapping);
  if (!vars) return false;
  const AnsiString key = AnsiUpperCase(name);
  for (const TVarRecord* v : vars->Records) {
    if (!v) continue;
    // The generated names are in capitals, a user's own may be in any case.
    if (SameIecName(v->GetName(), name) || v->GetAddress() == key) return true;
  }
  return false;
}

int TGetVarsInfo::BuildIOEntries(TVarsSpecInfoList& list) {
  TCustomXItem* mapping = nullptr;
  TVarsMan* vars = MappingVars(mapping);
  if (!vars) return 0;
  for (const TVarRecord* v : vars->Records) {
    if (!v) continue;
    VarSpec e;
    e.path = e.symbol_name = v->GetName();
    e.iec_type = TIECDataDef::TypeName(v->GetTypeCode());
    e.size = static_cast<std::uint32_t>(std::max(0, TVarRecord::GetByteSize(v)));
    e.is_io = true;
    e.direct_address = v->GetAddress();
    e.has_direct_address = v->HasAddress();
    VarSpec* s = ResolveAndAddEntry(list, e);
    s->error = GetIOVarAddress(s->symbol_name, s->address, s->size);
  }
  return 0;
}

bool TGetVarsInfo::IsResourceGlobal(const AnsiString& name, AnsiString& resource) {
  AnsiString bare = StripArrayIndex(name);
  if (bare.empty()) bare = name;
  TVarsMan* vars = CurrentGlobals();
  if (!vars || !vars->FindVar(bare.c_str(), true)) return false;
  resource = AnsiUpperCase(CurrentResource()->Name);
  return true;
}

bool TGetVarsInfo::StartsWithResourceGlobal(const AnsiString& path) {
  const std::size_t dot = path.find('.');
  if (dot == AnsiString::npos || dot == 0 || dot + 1 >= path.size() || !CurrentResource()) return false;
  const AnsiString first = path.substr(0, dot);
  AnsiString resource;
  return !TIECResource::FindByName(first) && !IsProgramName(first) && IsResourceGlobal(first, resource);
}

bool TGetVarsInfo::FindDirectAddressOwner(AnsiString& owner, const AnsiString& address) {
  TVarsMan* vars = CurrentGlobals();
  if (!vars) return false;
  const AnsiString key = AnsiUpperCase(address);
  for (const TVarRecord* v : vars->Records) {
    if (!v) continue;
    if (AnsiUpperCase(v->GetName()) == key || AnsiUpperCase(v->GetAddress()) == key) {
      owner = CurrentResource()->Name;
      return true;
    }
  }
  return false;
}

// ---- symbols ----

int TGetVarsInfo::GetIOVarAddress(const AnsiString& name, std::uint32_t& address, std::uint32_t& size) {
  std::uint16_t size16 = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF));
  const int r = SymbolCacheMan::Instance()->FindIOVar(name, address, size16);
  if (r == 0 || r == 35231) size = size16;
  return r;
}

int TGetVarsInfo::GetSymbolAddress(const AnsiString& name, std::uint32_t& address, std::uint16_t& size) {
  address = 0;
  size = 0;
  return SymbolCacheMan::Instance()->LookupSymbol(name, address, size);
}

// ---- containers, names, addresses ----

int TGetVarsInfo::FindContainer(const AnsiString& path, AnsiString& container, std::uint32_t& baseAddress) {
  TCustomXItem* res = CurrentResource();
  if (!res) {
    container.clear();
    return -1;
  }
  const AnsiString resourceKey = AnsiUpperCase(res->Name);
  if (path.empty()) {
    container.clear();
    return -1;
  }
  if (const std::size_t dot = path.find('.'); dot != AnsiString::npos) {
    // Split at ".", a single trailing "." adding no part: two parts or more
    // exactly when anything follows the first ".".
    if (dot + 1 >= path.size()) return 0;
    const AnsiString first = path.substr(0, dot);
    container = AnsiUpperCase(first);
    bool found = false;
    if (TIECResource* named = TIECResource::FindByName(first))
      found = VarsOfList(named->GetGlobalVariables()) != nullptr;
    else
      found = IsProgramName(first);
    if (!found && StartsWithResourceGlobal(path)) {
      container = resourceKey;
      found = true;
    }
    if (!found) return -1;
  } else if (path.size() > 1 && path[0] == '%') {
    FindDirectAddressOwner(container, path);
  } else if (TIECResource::FindByName(path)) {
    container = path;
  } else if (IsProgramName(path)) {
    container = path;
  } else if (AnsiString key; IsResourceGlobal(path, key)) {
    container = resourceKey;
  } else if (TCustomXItem* mapping = TIECResource::FindIOMapping();
             mapping && (IsIOVariable(path) || path == mapping->Name)) {
    container = mapping->Name;
    return 0;
  }
  std::uint32_t address = 0;
  std::uint16_t size = 0;
  if (const int r = GetSymbolAddress(DataSymbol(container), address, size)) return r;
  if (address != 0) baseAddress = address;
  return 0;
}

AnsiString TGetVarsInfo::QualifyName(const AnsiString& path, bool upper) {
  AnsiString result = path;
  if (StartsWithResourceGlobal(path)) {
    AnsiString rebuilt = path;
    if (rebuilt.back() == '.') rebuilt.pop_back();
    result = AnsiUpperCase(CurrentResource()->Name) + "." + rebuilt;
  } else if (const std::size_t dot = path.find('.'); dot != AnsiString::npos) {
    // The parts joined again: the first in capitals, a single trailing "."
    // gone with the empty part it would have made.
    AnsiString rebuilt = AnsiUpperCase(path.substr(0, dot)) + path.substr(dot);
    if (!rebuilt.empty() && rebuilt.back() == '.') rebuilt.pop_back();
    result = rebuilt.empty() ? path : rebuilt;
  } else if (!path.empty() && path[0] != '%') {
    TCustomXItem* res = CurrentResource();
    if (res && !IsIOVariable(path)) result = AnsiUpperCase(res->Name) + "." + path;
  }
  return upper ? AnsiUpperCase(result) : result;
}

int TGetVarsInfo::GetAddress(const AnsiString& path, std::uint32_t& address) {
  FollowGuard guard(following_, path);
  if (!guard.Entered()) return -1;
  AnsiString container;
  std::uint32_t base = 0;
  if (const int r = FindContainer(path, container, base)) return r;
  const AnsiString qualified = QualifyName(path, false);
  ItemStructVars* item = Items.FindItem(container);
  if (!item) return -1;
  VarSpec* spec = item->specs->FindSpec(qualified);
  if (!spec) return -1;
  if (spec->is_constant) {
    address = 0;
    return 0;
  }
  if (spec->is_reference) return GetAddress(spec->ref_path, address);
  if (spec->is_io) {
    std::uint32_t size = 0;
    return GetIOVarAddress(spec->symbol_name, address, size);
  }
  address = spec->address;
  return 0;
}

int TGetVarsInfo::StoreSpec(const VarSpec* spec) {
  if (!spec) return -1;
  ItemStructVars* item = Items.FindItem(spec->container);
  if (!item) return -1;
  const int at = item->specs->IndexOfPath(spec->path);
  if (at < 0) return -1;
  // A watch sharing the stored entry keeps what it was given.
  item->specs->Store(at, *spec);
  return 0;
}

// ---- the entries of a watch path ----

TVarsSpecInfoList* TGetVarsInfo::GetVarSpecs(const AnsiString& path) { return CollectVarSpecs(path, false, false); }

TVarsSpecInfoList* TGetVarsInfo::GetVarSpecsShared(const AnsiString& path) {
  return CollectVarSpecs(path, true, false);
}

TVarsSpecInfoList* TGetVarsInfo::GetWatchSpecs(const AnsiString& path) { return CollectVarSpecs(path, true, true); }

TVarsSpecInfoList* TGetVarsInfo::CollectVarSpecs(const AnsiString& path, bool share, bool runs) {
  FollowGuard guard(following_, "?" + path);
  if (!guard.Entered()) return nullptr;
  AnsiString container;
  std::uint32_t base = 0;
  FindContainer(path, container, base);
  ItemStructVars* item = Items.FindItem(container);
  if (!item) return nullptr;
  auto* result = new TVarsSpecInfoList();
  const TVarsSpecInfoList& source = *item->specs;

  // Resource and mapping names are identifiers: a dotted path names neither.
  const bool dotted = path.find('.') != AnsiString::npos;
  bool whole = (!dotted && TIECResource::FindByName(path) != nullptr) || IsProgramName(path);
  if (!whole && !dotted && CurrentResource())
    if (TCustomXItem* mapping = TIECResource::FindIOMapping())
      whole = AnsiUpperCase(mapping->Name) == AnsiUpperCase(path);
  const AnsiString qualified = QualifyName(path, false);
  const int n = source.Count();
  // The entries taken from this container all share its data block: its
  // symbol is looked up once, not once per entry as a path lookup would.
  const AnsiString head = AnsiUpperCase(item->name);
  std::uint32_t blockAddress = 0;
  std::uint16_t blockSize = 0;
  const int blockResult = GetSymbolAddress(DataSymbol(item->name), blockAddress, blockSize);
  // For each entry of the result, the source index it was copied from (-1
  // for entries of an expanded reference): the address pass below then
  // needs no path lookup for the common case.
  std::vector<int> origin;
  const auto resolve = [&](int i) {
    const VarSpec& e = *result->Get(i);
    if (e.is_reference && e.address == 0) {
      std::uint32_t address = 0;
      GetAddress(e.ref_path, address);
      VarSpec& own = result->Own(i);
      own.address = address;
      own.error = 0;
    } else if (!e.is_reference && !e.is_constant && e.error == 0) {
      std::uint32_t address = 0;
      int r = 0;
      const VarSpec* stored = nullptr;
      if (!e.is_io && HeadIs(e.path, head)) {
        // A copy keeps its path (only entries of an expanded reference get
        // new ones), so the entry it was copied from is the one a lookup of
        // its path finds, unless an earlier entry has the same path.
        const int from = i < static_cast<int>(origin.size()) ? origin[static_cast<std::size_t>(i)] : -1;
        stored = from >= 0 && source.IsFirstOfPath(from) ? source.Get(from) : source.FindSpec(e.path);
      }
      if (stored && !stored->is_constant && !stored->is_reference && !stored->is_io) {
        r = blockResult;
        if (r == 0) address = stored->address;
      } else {
        r = GetAddress(e.path, address);
      }
      address = r == 0 ? address : 0;
      const std::int32_t error = r != 0 ? r : (address == 0 ? kSymbolNotFound : 0);
      // A shared entry is copied only when its own facts differ.
      if (e.address != address || e.error != error) {
        VarSpec& own = result->Own(i);
        own.address = address;
        own.error = error;
      }
    }
  };
  // A shared entry is resolved as it is taken, while it is still in the
  // cache: a large array is then walked once, not twice.
  std::vector<bool> resolved;
  const auto copyFrom = [&](int i) {
    const int at = result->Count();
    // A reference is changed below as it is expanded: never shared.
    VarSpec* copy = nullptr;
    origin.resize(static_cast<std::size_t>(at), -1);
    origin.push_back(i);
    if (share && !source.Get(i)->is_reference) {
      result->AddShared(source.Share(i));
      resolve(at);
      resolved.resize(static_cast<std::size_t>(at), false);
      resolved.push_back(true);
      copy = result->Get(at);
    } else {
      copy = result->AddCopy(*source.Get(i));
    }
    return copy;
  };

  if (whole) {
    for (int i = 0; i < n && result->Count() < n; ++i) {
      VarSpec* copy = copyFrom(i);
      if (copy->is_reference && !copy->in_reference) {
        const std::uint32_t level = copy->level;
        ExpandReference(*result, *copy, copy->ref_path);
        // The external's own member entries are replaced by the expansion.
        while (i + 1 < n && source.Get(i + 1)->level > level) ++i;
      }
    }
  } else {
    int at = source.IndexOfPath(qualified);
    const int byAddress = source.IndexOfDirectAddress(qualified);
    if (at < 0 || (byAddress >= 0 && byAddress < at)) at = byAddress;
    if (at >= 0) {
      VarSpec* copy = copyFrom(at);
      if (copy->is_reference) {
        ExpandReference(*result, *copy, copy->ref_path);
      } else if (const std::uint32_t run = runs ? ElementRun(source, at, head) : 0; run > 1) {
        copyFrom(at + 1);
        result->SetRunLength(result->Count() - 1, run);
      } else if (copy->is_array || copy->is_compound) {
        const std::uint32_t level = copy->level;
        int end = at + 1;
        while (end < n && end - at < n && source.Get(end)->level > level) ++end;
        result->Reserve(static_cast<std::size_t>(end - at));
        origin.reserve(static_cast<std::size_t>(end - at));
        for (int i = at + 1; i < end; ++i) {
          // The entries are far apart on the heap: ask for the next ones
          // early, or each costs a wait on memory.
          if (i + 4 < end) {
            const char* ahead = reinterpret_cast<const char*>(source.Get(i + 4));
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
          }
          copyFrom(i);
        }
      }
    }
  }

  for (int i = 0; i < result->Count(); ++i)
    if (static_cast<std::size_t>(i) >= resolved.size() || !resolved[static_cast<std::size_t>(i)]) resolve(i);
  result->Reindex();
  return result;
}

int TGetVarsInfo::ExpandReference(TVarsSpecInfoList& result, VarSpec& reference, const AnsiString& refPath) {
  std::unique_ptr<TVarsSpecInfoList> collected(GetVarSpecs(refPath));
  if (!collected) return 0;
  for (int i = 0; i < collected->Count(); ++i) {
    VarSpec& c = *collected->Get(i);
    if (i == 0) {
      reference.ref_path = c.path;
      reference.address = c.address;
      continue;
    }
    c.is_reference = true;
    c.ref_path = c.path;
    c.path = ReplacePathHead(c.path, reference.container.empty() ? FirstPathPart(reference.path) : reference.container);
    result.AddCopy(c);
  }
  return 0;
}
