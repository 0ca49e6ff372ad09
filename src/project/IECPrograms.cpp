#include "project/IECPrograms.h"

#include "core/AppSupport.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/CustomPOULib.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int kGlobalDefinesRow = 31063;
constexpr int kNoProgram = 35136;

// Whether UpperCase(name) is `upper`, without the copy: a look-up outside a
// scope compares every POU of the folder, and each comparison made one.
bool UpperCaseIs(const AnsiString& name, const AnsiString& upper) {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != upper[i]) return false;
  }
  return true;
}

// `upper`: the name upper-cased, compared with the children's upper-cased.
TCustomXItem* FindChildOfTypes(TCustomXItem* parent, const AnsiString& name, std::initializer_list<int> types,
                               bool upper = false) {
  if (!parent) return nullptr;
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    TCustomXItem* child = parent->GetChild(i);
    for (int type : types)
      if (child->TypeId == type && (upper ? UpperCaseIs(child->Name, name) : child->Name == name)) return child;
  }
  return nullptr;
}

}  // namespace

TCustomIECPrograms::TCustomIECPrograms(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kProgramsType);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%02d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomIECPrograms::ResetDefaults(-1);
}

TCustomIECPrograms::~TCustomIECPrograms() = default;

int TCustomIECPrograms::LoadAttributes(_xmlNode* element, int mask) {
  if (int r = TAppPropertyXItem::LoadAttributes(element, mask)) return r;
  if (mask & 0x10) XmlReadStringAttr(element, "env_vars", EnvVars);
  return 0;
}

int TCustomIECPrograms::SaveAttributes(_xmlNode* element, int mask) {
  if (int r = TAppPropertyXItem::SaveAttributes(element, mask)) return r;
  if (mask & 0x10) XmlWriteStringAttr(element, "env_vars", EnvVars);
  return 0;
}

void TCustomIECPrograms::ResetDefaults(int mask) { TPropertyXItem::ResetDefaults(mask); }

bool TCustomIECPrograms::IsOfType(int typeId) { return typeId == kProgramsType || TCustomXItem::IsOfType(typeId); }

void TCustomIECPrograms::BuildPropertyRows(IPropertyEditor* editor) {
  AddTextObjectProperty(kGlobalDefinesRow, &EnvVars);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

TIECPrograms::TIECPrograms(const AnsiString& name, int typeId, int idClass)
    : TCustomIECPrograms(name, typeId, idClass) {}

TIECPrograms::~TIECPrograms() = default;

void TIECPrograms::PropagatePath(const AnsiString& path) {
  {
    const TPOUElement::TRecursionCheckScope remembered;
    TAppPropertyXItem::PropagatePath(path);
  }
  bool hasProgram = false;
  for (int i = 0; i < GetChildCount() && !hasProgram; ++i) hasProgram = GetChild(i)->TypeId == kProgramType;
  if (!hasProgram) AddPendingMessage(kNoProgram, AnsiString(), AnsiString());
  PostPendingMessages(path);
}

// The defines take part in every library's build, so the cached builds are stale.
void TIECPrograms::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomIECPrograms::UpdatePropertyStates(captionId, response, editor);
  if (captionId == kGlobalDefinesRow) AppItemServices().DiscardLibrariesCache();
}

namespace {

constexpr std::initializer_list<int> kPouTypes = {kProgramType, kFunctionType, kFunctionBlockType};
constexpr std::initializer_list<int> kDataTypeTypes = {kDataTypeType};

// A name's hash as its upper-cased ASCII spelling reads: the same for the
// names FindPOUInAnyCase takes for one, so that one index answers the exact
// and the any-case look-ups alike.
std::uint64_t UpperNameHash(const AnsiString& name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char ch : name) {
    const char c = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  }
  return h ^ (h >> 29);
}

// Whether UpperCase(a) is UpperCase(b), without either copy.
bool SameUpperCase(const AnsiString& a, const AnsiString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// A container's children of some types by their names' upper-case hash, made
// at the first look-up of the scope: an item a slot, the names read from
// the items themselves (none changes while a scope is open). Each build
// makes it three times over every POU of the project: a map of copied
// names, one exact and one upper-cased, was a heap block a name each time.
// Linear probing without removals keeps the children of one hash in child
// order along their run, so the first match met is the first child of the
// name. The slots stay from scope to scope.
struct ChildIndex {
  struct Slot {
    std::uint64_t hash = 0;
    TCustomXItem* item = nullptr;  // null: free
  };
  bool made = false;
  std::vector<Slot> slots;

  void Make(TCustomXItem* parent, std::initializer_list<int> types) {
    made = true;
    const auto listed = [&](const TCustomXItem* child) {
      return std::find(types.begin(), types.end(), child->TypeId) != types.end();
    };
    std::size_t count = 0;
    if (parent)
      for (int i = 0; i < parent->GetChildCount(); ++i) count += listed(parent->GetChild(i)) ? 1 : 0;
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots.assign(size, Slot{});
    if (!count) return;
    const std::size_t mask = size - 1;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
      TCustomXItem* child = parent->GetChild(i);
      if (!listed(child)) continue;
      const std::uint64_t hash = UpperNameHash(child->Name);
      std::size_t at = hash & mask;
      while (slots[at].item) at = (at + 1) & mask;
      slots[at] = Slot{hash, child};
    }
  }

  // The first child named `name`; with `anyCase`, failing that, the first
  // whose name differs from it in letter case alone.
  TCustomXItem* Find(TCustomXItem* (*container)(), const AnsiString& name, std::initializer_list<int> types,
                     bool anyCase) {
    if (!made) Make(container(), types);
    const std::uint64_t hash = UpperNameHash(name);
    const std::size_t mask = slots.size() - 1;
    TCustomXItem* other = nullptr;
    for (std::size_t at = hash & mask; slots[at].item; at = (at + 1) & mask) {
      if (slots[at].hash != hash) continue;
      TCustomXItem* child = slots[at].item;
      if (child->Name == name) return child;
      if (anyCase && !other && SameUpperCase(child->Name, name)) other = child;
    }
    return other;
  }
  void Clear() {
    made = false;
    slots.clear();
  }
};

struct LookupIndexes {
  int scopes = 0;
  ChildIndex pous, dataTypes;
};

LookupIndexes& Indexes() {
  static LookupIndexes indexes;
  return indexes;
}

// `anyCase`: failing the exact name, the first child whose name differs from
// it in letter case alone.
TCustomXItem* FindIndexedChild(ChildIndex& index, TCustomXItem* (*container)(), const AnsiString& name,
                               std::initializer_list<int> types, bool anyCase = false) {
  if (Indexes().scopes == 0) {
    TCustomXItem* parent = container();
    if (TCustomXItem* exact = FindChildOfTypes(parent, name, types)) return exact;
    return anyCase ? FindChildOfTypes(parent, UpperCase(name), types, true) : nullptr;
  }
  return index.Find(container, name, types, anyCase);
}

TCustomXItem* CurrentPrograms() { return AppItemServices().GetCurrentPrograms(); }

TCustomXItem* CurrentDataTypes() {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  return resource ? resource->FindDescendantOfType(kDataTypesType) : nullptr;
}

}  // namespace

TIECPrograms::TLookupScope::TLookupScope() { ++Indexes().scopes; }

TIECPrograms::TLookupScope::~TLookupScope() {
  LookupIndexes& indexes = Indexes();
  if (--indexes.scopes > 0) return;
  indexes.pous.Clear();
  indexes.dataTypes.Clear();
}

TCustomXItem* TIECPrograms::FindPOU(const AnsiString& name) {
  return FindIndexedChild(Indexes().pous, CurrentPrograms, name, kPouTypes);
}

TCustomXItem* TIECPrograms::FindPOUInAnyCase(const AnsiString& name) {
  return FindIndexedChild(Indexes().pous, CurrentPrograms, name, kPouTypes, true);
}

TCustomXItem* TIECPrograms::FindDataType(const AnsiString& name) {
  return FindIndexedChild(Indexes().dataTypes, CurrentDataTypes, name, kDataTypeTypes);
}
