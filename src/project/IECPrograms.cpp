#include "project/IECPrograms.h"

#include "core/AppSupport.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/CustomPOULib.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"

#include <unordered_map>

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

// The first child of each name among a container's children of some types;
// the container is found once, at the first look-up of the scope.
struct ChildIndex {
  bool made = false;
  std::unordered_map<AnsiString, TCustomXItem*> byName;
  bool madeUpper = false;
  std::unordered_map<AnsiString, TCustomXItem*> byUpperName;

  TCustomXItem* Find(TCustomXItem* (*container)(), const AnsiString& name, std::initializer_list<int> types,
                     bool upper = false) {
    bool& built = upper ? madeUpper : made;
    std::unordered_map<AnsiString, TCustomXItem*>& index = upper ? byUpperName : byName;
    if (!built) {
      built = true;
      if (TCustomXItem* parent = container())
        for (int i = 0; i < parent->GetChildCount(); ++i) {
          TCustomXItem* child = parent->GetChild(i);
          for (int type : types)
            // The first of a name answers.
            if (child->TypeId == type) index.emplace(upper ? UpperCase(child->Name) : child->Name, child);
        }
    }
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
  }
  void Clear() {
    made = madeUpper = false;
    byName.clear();
    byUpperName.clear();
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

TCustomXItem* FindIndexedChild(ChildIndex& index, TCustomXItem* (*container)(), const AnsiString& name,
                               std::initializer_list<int> types, bool upper = false) {
  if (Indexes().scopes == 0) return FindChildOfTypes(container(), name, types, upper);
  return index.Find(container, name, types, upper);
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
  if (TCustomXItem* exact = FindPOU(name)) return exact;
  return FindIndexedChild(Indexes().pous, CurrentPrograms, UpperCase(name), kPouTypes, true);
}

TCustomXItem* TIECPrograms::FindDataType(const AnsiString& name) {
  return FindIndexedChild(Indexes().dataTypes, CurrentDataTypes, name, kDataTypeTypes);
}
