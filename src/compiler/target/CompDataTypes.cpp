#include "compiler/target/CompDataTypes.h"

#include "items/CustomXItem.h"
#include "model/ErrorMsgsMan.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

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

// FindByName's answers by qualified name, the first emitter of a name in the
// registry's order: a build asks for every variable of a user type (a
// function's own at each of its bodies), and a walk over a large project's
// thousands of types building each one's name was most of such a body's
// cost. Made again on the first look-up after the registry changed.
struct NameIndex {
  std::unordered_map<AnsiString, TCompDataTypes*> byName;
  bool valid = false;
};

NameIndex& Index() {
  static NameIndex index;
  return index;
}

void Report(const TCustomXItem* item, int id) {
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(item ? item->Id : 0), id, "", "", "", 0);
}

}  // namespace

TCompDataTypes::TCompDataTypes(TDataType* dataType) : FDataType(dataType) {
  Index().valid = false;
  auto& r = Registry();
  if (!r) r = std::make_unique<std::vector<TCompDataTypes*>>();
  r->push_back(this);
}

TCompDataTypes::~TCompDataTypes() {
  Index().valid = false;
  auto& r = Registry();
  if (!r) return;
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
  while (Registry() && !Registry()->empty()) delete Registry()->front();
  Registry().reset();
}

int TCompDataTypes::Count() { return Registry() ? static_cast<int>(Registry()->size()) : 0; }

TCompDataTypes* TCompDataTypes::GetItem(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return (*Registry())[static_cast<std::size_t>(index)];
}

AnsiString TCompDataTypes::GetTypeName() const { return FDataType->GetQualifiedName(); }

bool TCompDataTypes::ListHasType(const std::vector<TCompDataTypes*>& list, const AnsiString& typeName) {
  return std::any_of(list.begin(), list.end(), [&](const TCompDataTypes* e) { return e->GetTypeName() == typeName; });
}

TCompDataTypes* TCompDataTypes::FindByName(const AnsiString& typeName) {
  if (!Registry()) return nullptr;
  NameIndex& index = Index();
  if (!index.valid) {
    index.byName.clear();
    for (TCompDataTypes* e : *Registry()) index.byName.try_emplace(e->GetTypeName(), e);
    index.valid = true;
  }
  const auto it = index.byName.find(typeName);
  return it == index.byName.end() ? nullptr : it->second;
}

int TCompDataTypes::SortByDependencies() {
  if (!Registry()) return 0;
  Index().valid = false;
  std::vector<TCompDataTypes*>& pending = *Registry();
  std::vector<TCompDataTypes*> out;
  // Stage one: what reduces to an elementary type, in registration order.
  for (std::size_t i = 0; i < pending.size();) {
    const int code = TDataTypes::GetTypeCode(pending[i]->GetTypeName(), true);
    if (code == 0) {
      Report(pending[i]->FDataType, kInvalidDerivation);
      return kInvalidDerivation;
    }
    if (code < kStructureCode) {
      out.push_back(pending[i]);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  // Stage two: arrays and structures once what they use is out.
  for (bool moved = true; moved;) {
    moved = false;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const TDataTypeDefinition& d = pending[i]->FDataType->Def;
      bool ready = false;
      if (d.dt_derivation == 3) {
        ready = ListHasType(out, d.dt_array_type);
      } else if (d.dt_derivation == 4) {
        ready = true;
        for (const TDataTypeMember& m : d.Members) {
          const int code = TDataTypes::GetTypeCode(m.Type, true);
          if (code == 0) {
            Report(pending[i]->FDataType, kInvalidDerivation);
            return kInvalidDerivation;
          }
          if (code == kStructureCode && !ListHasType(out, m.Type)) ready = false;
        }
      }
      if (ready) {
        out.push_back(pending[i]);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        moved = true;
      }
    }
  }
  if (!pending.empty()) {
    Report(pending.front()->FDataType, kCircularStructs);
    pending.insert(pending.begin(), out.begin(), out.end());
    return -1;
  }
  pending = std::move(out);
  return 0;
}

void TCompDataTypes::CollectDataTypes(TCustomXItem* parent, std::vector<TCustomXItem*>& list) {
  if (!parent) return;
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    TCustomXItem* child = parent->GetChild(i);
    if (!child) continue;
    if (child->IsOfType(kDataTypeType)) {
      const bool known =
          std::any_of(list.begin(), list.end(), [&](const TCustomXItem* x) { return x->Name == child->Name; });
      if (!known) list.push_back(child);
    } else if (child->IsOfType(kVirtualFolderType) || child->IsOfType(kDataTypesContainerType) ||
               child->IsOfType(kLibraryItemType)) {
      CollectDataTypes(child, list);
    }
  }
}
