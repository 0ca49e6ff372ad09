#include "items/ItemTypes.h"

#include "items/ItemsPlatform.h"

namespace {

constexpr int kInvalidItemType = 15455;

std::unique_ptr<TItemTypes>& Instance() {
  static std::unique_ptr<TItemTypes> registry;
  return registry;
}

std::function<void(const AnsiString&)>& HelpRegistrar() {
  static std::function<void(const AnsiString&)> registrar;
  return registrar;
}

}  // namespace

TItemTypes::TItemTypes() = default;
TItemTypes::~TItemTypes() = default;

const ItemTypeRecord* TItemTypes::Find(int typeId) const {
  auto it = types_.find(typeId);
  return it == types_.end() ? nullptr : it->second.get();
}

ItemTypeRecord* TItemTypes::FindMutable(int typeId) {
  auto it = types_.find(typeId);
  return it == types_.end() ? nullptr : it->second.get();
}

bool TItemTypes::Flag(int typeId, DWORD mask) const {
  const ItemTypeRecord* r = Find(typeId);
  return r && (r->Flags & mask) != 0;
}

int TItemTypes::Register(int typeId, int nameId, const AnsiString& className, DWORD flags,
                         int imageIndex, int reserved1, int reserved2) {
  if (types_.count(typeId)) return kInvalidItemType;
  auto rec = std::make_unique<ItemTypeRecord>();
  rec->TypeId = typeId;
  rec->NameId = nameId;
  rec->ClassName = className;
  rec->Flags = flags;
  rec->ImageIndex = imageIndex;
  rec->Reserved1 = reserved1;
  rec->Reserved2 = reserved2;
  rec->PropertyWidth = 150;
  rec->Ordinal = static_cast<int>(order_.size());
  if ((flags & itfHelpTopic) && HelpRegistrar()) HelpRegistrar()(className);
  classNames_[className] = typeId;
  types_.emplace(typeId, std::move(rec));
  order_.push_back(typeId);
  return 0;
}

int TItemTypes::AllowChildType(int parentTypeId, int childTypeId, int kind) {
  ItemTypeRecord* parent = FindMutable(parentTypeId);
  const ItemTypeRecord* child = Find(childTypeId);
  if (!parent || !child) return kInvalidItemType;
  parent->Rules.push_back({child, kind});
  return 0;
}

void TItemTypes::SetPropertyWidth(int typeId, int width) {
  if (ItemTypeRecord* r = FindMutable(typeId)) r->PropertyWidth = width;
}

int TItemTypes::GetPropertyWidth(int typeId) const {
  const ItemTypeRecord* r = Find(typeId);
  return r ? r->PropertyWidth : 0;
}

void TItemTypes::SetImageIndex(int typeId, int imageIndex) {
  if (ItemTypeRecord* r = FindMutable(typeId)) r->ImageIndex = imageIndex;
}

int TItemTypes::GetImageIndex(int typeId) const {
  const ItemTypeRecord* r = Find(typeId);
  return r ? r->ImageIndex : -1;
}

void TItemTypes::SetFlag5(int typeId, bool on) {
  if (ItemTypeRecord* r = FindMutable(typeId)) {
    if (on)
      r->Flags |= itfInTree;
    else
      r->Flags &= ~itfInTree;
  }
}

DWORD TItemTypes::GetFlags(int typeId) const {
  const ItemTypeRecord* r = Find(typeId);
  return r ? r->Flags : 0;
}

int TItemTypes::GetOrdinal(int typeId) const {
  const ItemTypeRecord* r = Find(typeId);
  return r ? r->Ordinal : -1;
}

AnsiString TItemTypes::GetDisplayName(int typeId) const {
  const ItemTypeRecord* r = Find(typeId);
  return r ? items_platform::MessageText(r->NameId) : AnsiString();
}

AnsiString TItemTypes::GetClassName(int typeId) const {
  const ItemTypeRecord* r = Find(typeId);
  return r ? r->ClassName : AnsiString();
}

int TItemTypes::TypeIdOfClassName(const AnsiString& className) const {
  auto it = classNames_.find(className);
  if (it != classNames_.end()) return it->second;
  if (OnUnknownClassName) return OnUnknownClassName(className);
  return 0;
}

bool TItemTypes::IsChildType(int parentTypeId, int childTypeId, int& kind) const {
  const ItemTypeRecord* p = Find(parentTypeId);
  if (!p) return false;
  for (const auto& rule : p->Rules) {
    if (rule.ChildType->TypeId == childTypeId) {
      kind = rule.Kind;
      return true;
    }
  }
  return false;
}

bool TItemTypes::HasChildTypes(int typeId) const {
  const ItemTypeRecord* r = Find(typeId);
  return r && !r->Rules.empty();
}

bool TItemTypes::HasChildTypeWithFlag5(int typeId) const {
  const ItemTypeRecord* r = Find(typeId);
  if (!r) return false;
  for (const auto& rule : r->Rules)
    if (rule.ChildType->Flags & itfInTree) return true;
  return false;
}

int TItemTypes::NextTypeId(int& index) const {
  if (index < 0 || index >= static_cast<int>(order_.size())) return 0;
  return order_[index++];
}

TItemTypes& ItemTypes() {
  auto& p = Instance();
  if (!p) p = std::make_unique<TItemTypes>();
  return *p;
}

void ReleaseItemTypes() { Instance().reset(); }

void SetItemTypeHelpRegistrar(std::function<void(const AnsiString&)> registrar) {
  HelpRegistrar() = std::move(registrar);
}
