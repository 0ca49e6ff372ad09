#include "compiler/target/CompDataTypes.h"

#include "compiler/iec/IECDataDef.h"

#include "items/CustomXItem.h"
#include "model/ErrorMsgsMan.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <string_view>
#include <unordered_set>

namespace {

constexpr int kDataTypeType = 10410;
constexpr int kDataTypesContainerType = 10400;
constexpr int kLibraryItemType = 11100;
constexpr int kVirtualFolderType = 11105;
constexpr int kNotADataType = 35261;
constexpr int kInvalidDerivation = 35251;
constexpr int kCircularStructs = 35265;
constexpr int kStructureCode = 50;

std::unique_ptr<std::vector<TCompDataTypes*>>& Registry() {
  static std::unique_ptr<std::vector<TCompDataTypes*>> registry;
  return registry;
}

// The first emitter of each type name in registry order, made at the first
// look-up after the registry changed: a build looks a type up for every
// variable of it, among thousands of types.
struct NameIndex {
  bool valid = false;
  std::unordered_map<AnsiString, TCompDataTypes*> first;
};
NameIndex& Names() {
  static NameIndex index;
  return index;
}
void RegistryChanged() {
  NameIndex& index = Names();
  if (!index.valid) return;  // clearing walks the buckets, even of an empty map
  index.valid = false;
  index.first.clear();
}

void Report(const TCustomXItem* item, int id) {
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(item ? item->Id : 0), id, "", "", "", 0);
}

}  // namespace

TCompDataTypes::TCompDataTypes(TDataType* dataType) : FDataType(dataType) {
  auto& r = Registry();
  if (!r) r = std::make_unique<std::vector<TCompDataTypes*>>();
  r->push_back(this);
  RegistryChanged();
}

TCompDataTypes::~TCompDataTypes() {
  auto& r = Registry();
  if (!r) return;
  RegistryChanged();
  r->erase(std::remove(r->begin(), r->end(), this), r->end());
  if (r->empty()) r.reset();
}

int TCompDataTypes::AddDataType(TCustomXItem* item) {
  auto* type = dynamic_cast<TDataType*>(item);
  if (!item || item->TypeId != kDataTypeType || !type) {
    Report(item, kNotADataType);
    return kNotADataType;
  }
  new TCompDataTypes(type);
  return 0;
}

void TCompDataTypes::FreeAll() {
  // Taken out of the registry first: each emitter leaving it on its own made
  // freeing them all cost the square of their number.
  std::unique_ptr<std::vector<TCompDataTypes*>> all = std::move(Registry());
  RegistryChanged();
  if (all)
    for (std::size_t i = 0; i < all->size(); ++i) {
      if (i % 256 == 255) PaintWhileBusy();
      delete (*all)[i];
    }
}

int TCompDataTypes::Count() { return Registry() ? static_cast<int>(Registry()->size()) : 0; }

TCompDataTypes* TCompDataTypes::GetItem(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return (*Registry())[static_cast<std::size_t>(index)];
}

AnsiString TCompDataTypes::GetTypeName() const { return FDataType->GetQualifiedName(); }

TCompDataTypes* TCompDataTypes::FindByName(const AnsiString& typeName) {
  NameIndex& index = Names();
  if (!index.valid) {
    for (int i = 0; i < Count(); ++i) index.first.emplace(GetItem(i)->GetTypeName(), GetItem(i));
    index.valid = true;
  }
  const auto found = index.first.find(typeName);
  return found == index.first.end() ? nullptr : found->second;
}

int TCompDataTypes::SortByDependencies() {
  if (!Registry()) return 0;
  RegistryChanged();
  std::vector<TCompDataTypes*>& pending = *Registry();
  std::vector<TCompDataTypes*> out;
  // The names of what is out, for the test whether a type's uses are.
  std::unordered_set<AnsiString> outNames;
  auto takeOut = [&](std::size_t i) {
    outNames.insert(AnsiUpperCase(pending[i]->GetTypeName()));
    out.push_back(pending[i]);
  };
  // A failed sort keeps every emitter registered, so that FreeAll frees it.
  auto fail = [&](const TCompDataTypes* at, int id) {
    Report(at->FDataType, id);
    pending.insert(pending.begin(), out.begin(), out.end());
    return id;
  };
  // Stage one: what reduces to an elementary type, in registration order,
  // each after the type of the build it is made of (a direct type over a
  // subrange or an enumeration, an array of one), whose C type its typedef
  // names. Thousands of types at scale: the window paints between them.
  std::unordered_set<AnsiString> pendingNames;
  for (const TCompDataTypes* t : pending) pendingNames.insert(AnsiUpperCase(t->GetTypeName()));
  // A type's uses by the names its definition reads them as: a library's
  // own types by theirs.
  const auto used = [](const TDataType* type, const AnsiString& name) {
    return AnsiUpperCase(ScopedItemName(type, name));
  };
  const auto madeOf = [&](const TDataType* type) {
    const TDataTypeDefinition& d = type->Def;
    const AnsiString& name = d.dt_derivation == 0 ? d.dt_direct_iec : d.dt_derivation == 3 ? d.dt_array_type : AnsiString();
    return TIECDataDef::TypeCode(name) != 0 ? AnsiString() : used(type, name);
  };
  for (bool moved = true; moved;) {
    moved = false;
    for (std::size_t i = 0; i < pending.size();) {
      PaintWhileBusy();
      const int code = TDataTypes::GetTypeCode(pending[i]->GetTypeName(), true);
      if (code == 0) return fail(pending[i], kInvalidDerivation);
      const AnsiString base = code < kStructureCode ? madeOf(pending[i]->FDataType) : AnsiString();
      if (code < kStructureCode && (base.empty() || !pendingNames.count(base))) {
        pendingNames.erase(AnsiUpperCase(pending[i]->GetTypeName()));
        takeOut(i);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        moved = true;
        continue;
      }
      ++i;
    }
  }
  // Stage two: arrays and structures once what they use is out.
  for (bool moved = true; moved;) {
    moved = false;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      PaintWhileBusy();
      const TDataType* type = pending[i]->FDataType;
      const TDataTypeDefinition& d = type->Def;
      bool ready = false;
      if (d.dt_derivation == 3) {
        ready = outNames.count(used(type, d.dt_array_type)) != 0;
      } else if (d.dt_derivation == 4) {
        ready = true;
        for (const TDataTypeMember& m : d.Members) {
          const int code = TDataTypes::GetTypeCode(ScopedItemName(type, m.Type), true);
          if (code == 0) return fail(pending[i], kInvalidDerivation);
          if (code == kStructureCode && !outNames.count(used(type, m.Type))) ready = false;
        }
      }
      if (ready) {
        takeOut(i);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        moved = true;
      }
    }
  }
  if (!pending.empty()) {
    fail(pending.front(), kCircularStructs);
    return -1;
  }
  pending = std::move(out);
  return 0;
}

namespace {

// The names are the items' own: the set lives no longer than the call, and
// a copy of each name of the project was made for every collection. A type
// of a library with a namespace is another type than the project's of its
// name, and is told apart by its qualified name, copied for those alone.
struct TCollectedNames {
  std::unordered_set<std::string_view> plain;
  std::unordered_set<AnsiString> qualified;
  bool Insert(const TCustomXItem* type, const AnsiString& ns) {
    return ns.empty() ? plain.insert(type->Name).second : qualified.insert(ns + "." + type->Name).second;
  }
};

void CollectNamedTypes(TCustomXItem* parent, std::vector<TCustomXItem*>& list, TCollectedNames& names,
                       const AnsiString& ns) {
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    TCustomXItem* child = parent->GetChild(i);
    if (!child) continue;
    if (child->IsOfType(kDataTypeType)) {
      if (names.Insert(child, ns)) list.push_back(child);
    } else if (child->IsOfType(kLibraryItemType)) {
      CollectNamedTypes(child, list, names, EnclosingLibraryNamespace(child));
    } else if (child->IsOfType(kVirtualFolderType) || child->IsOfType(kDataTypesContainerType)) {
      CollectNamedTypes(child, list, names, ns);
    }
  }
}

}  // namespace

void TCompDataTypes::CollectDataTypes(TCustomXItem* parent, std::vector<TCustomXItem*>& list) {
  if (!parent) return;
  TCollectedNames names;
  names.plain.reserve(list.size() * 2);
  for (const TCustomXItem* x : list) names.Insert(x, EnclosingLibraryNamespace(x));
  CollectNamedTypes(parent, list, names, EnclosingLibraryNamespace(parent));
}
