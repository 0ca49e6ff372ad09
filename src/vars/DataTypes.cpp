/*
 * Resolves type names to type codes, gathers user data types and builds the list of type names to
 * choose from. Resolution looks up one name at a time and follows each definition to the name it
 * is built on. The name lists are filled by appending: model hooks collect items into a temporary
 * list, and a shared helper copies their names over. The two container classes add only their
 * child settings and type test, and nothing here is kept between calls.
 */
#include "vars/DataTypes.h"

#include "compiler/iec/IECDataDef.h"
#include "core/AppSupport.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "model/ModelHooks.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"

#include <set>

namespace {

constexpr int kDataTypesType = 10400;
constexpr int kDataTypeType = 10410;

void ApplyContainerSettings(TCustomXItem* item, int typeId) {
  item->SortedChildren = ItemTypes().HasSortedChildren(typeId);
  item->AllowDuplicateNames = false;
  item->ChildNameFormat = "_%02d";
  item->SetNameListWithPath(false);
  item->SetNameListDepth(0);
}

}  // namespace

TCustomDataTypes::TCustomDataTypes(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  // Sorting follows the constant type, not the `typeId` passed in, so a subclass created with
  // another id sorts its children alike.
  ApplyContainerSettings(this, kDataTypesType);
  TCustomDataTypes::ResetDefaults(-1);
}

TCustomDataTypes::~TCustomDataTypes() = default;

bool TCustomDataTypes::IsOfType(int typeId) { return typeId == kDataTypesType || TCustomXItem::IsOfType(typeId); }

TCustomLibraryDataTypes::TCustomLibraryDataTypes(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  ApplyContainerSettings(this, kLibraryDataTypesItemType);
  TCustomLibraryDataTypes::ResetDefaults(-1);
}

TCustomLibraryDataTypes::~TCustomLibraryDataTypes() = default;

bool TCustomLibraryDataTypes::IsOfType(int typeId) {
  return typeId == kLibraryDataTypesItemType || TCustomXItem::IsOfType(typeId);
}

TCustomXItem* TDataTypes::CurrentDataTypes() { return GetAppSupport()->GetCurrentDataTypes(); }

AnsiString TDataTypes::TextTypeInsteadOf(const AnsiString& name) {
  const AnsiString upper = UpperCase(Trim(name));
  return upper == "CHAR" ? "STRING" : upper == "WCHAR" ? "WSTRING" : AnsiString();
}

// With type A directly over B, and B an array of INT, following goes A, B, INT and gives 3;
// without it the answer is 50, since B is not elementary.
int TDataTypes::GetTypeCode(const AnsiString& name, bool follow) {
  std::set<AnsiString> followed;
  AnsiString current = name;
  // Each base is named in its own type's definition, a library's own type
  // bare.
  const TDataType* namedIn = nullptr;
  for (;;) {
    if (current.empty()) return 0;
    // Elementary names are tried first, so a user type of the same name is never reached.
    if (const int code = TIECDataDef::TypeCode(current)) return code;
    const TDataType* type = namedIn ? FindScopedDataType(namedIn, current) : FindDataType(current);
    if (!type) return 0;
    // From here on names are looked up from the type that mentions them, not from the caller's
    // scope.
    namedIn = type;
    // A derivation that returns to a type already followed never ends.
    if (!followed.insert(AnsiUpperCase(type->GetQualifiedName())).second) return 0;
    const TDataTypeDefinition& d = type->Def;
    switch (d.dt_derivation) {
      case 0:
        if (!follow) {
          const int code = TIECDataDef::TypeCode(d.dt_direct_iec);
          return code != 0 ? code : 50;
        }
        // Catches only a base spelled exactly like the current name; longer loops and other
        // spellings end at the `followed` set.
        if (d.dt_direct_iec == current) return 0;
        current = d.dt_direct_iec;
        break;
      case 1: return d.dt_sub_iec;
      // An enumeration answers the integer code of its items, whatever `follow` says.
      case 2: return 3;
      case 3:
        // Unlike a direct derivation, an unfollowed array gives 50 even when its element type is
        // elementary.
        if (!follow) return 50;
        if (d.dt_array_type == current) return 0;
        current = d.dt_array_type;
        break;
      case 4: return 50;
      default: return 0;
    }
  }
}

void TDataTypes::CollectDataTypeItems(TCustomXItem* item, TItemList* list) {
  if (!item || !list) return;
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TCustomXItem* child = item->GetChild(i);
    if (child->TypeId == kDataTypeType)
      list->push_back(child);
    else
      CollectDataTypeItems(child, list);
  }
}

// `member` is written only when a structure is found; otherwise it keeps the caller's value.
TCustomXItem* TDataTypes::FindUntypedMember(TCustomXItem* root, AnsiString& member) {
  TItemList types;
  CollectDataTypeItems(root, &types);
  for (TCustomXItem* item : types) {
    auto* type = dynamic_cast<TDataType*>(item);
    if (!type || type->Def.dt_derivation != 4) continue;
    for (const TDataTypeMember& m : type->Def.Members)
      if (Trim(m.Type).empty()) {
        member = m.Name;
        return type;
      }
  }
  return nullptr;
}

// With `repeated` given, names A and items A, B, A leave A, B in `names` and A, A in `repeated`.
// With null, duplicates are appended too. The comparison is case-sensitive.
void TDataTypes::AddDataTypeNames(const TItemList& items, TStrings* names, TStrings* repeated) {
  for (TCustomXItem* item : items) {
    bool listed = false;
    for (int i = 0; repeated && !listed && i < names->Count(); ++i) listed = (*names)[i] == item->Name;
    if (listed) {
      repeated->Add(item->Name);
      continue;
    }
    names->Add(item->Name);
  }
}

void TDataTypes::AddProjectLibraryDataTypeNames(TStrings* names, TStrings* repeated) {
  TItemList list;
  model_hooks::CollectProjectLibraryDataTypes(&list);
  AddDataTypeNames(list, names, repeated);
}

void TDataTypes::AddRepositoryDataTypeNames(TStrings* names, TStrings* repeated) {
  TItemList list;
  model_hooks::CollectRepositoryDataTypes(&list);
  AddDataTypeNames(list, names, repeated);
}

// `index` stays valid because entries are only ever appended. The current container's match
// overrides an elementary one, while library and repository names count only if nothing matched
// before.
void TDataTypes::FillTypeNameList(TStrings* names, const AnsiString& current, int& index, const AnsiString& own) {
  index = -1;
  TIECDataDef::ListTypesInClass(names, 191);
  for (int i = 0; i < names->Count(); ++i)
    if ((*names)[i] == current) {
      index = i;
      break;
    }
  if (TCustomXItem* types = CurrentDataTypes()) {
    for (int i = 0; i < types->GetChildCount(); ++i) {
      const AnsiString& name = types->GetChild(i)->Name;
      // Compared without case, and only in the current container: a library type of the same name
      // is still listed.
      if (!own.empty() && SameText(name, own)) continue;
      // A later equal name wins, also over an elementary entry.
      if (name == current) index = names->Count();
      names->Add(name);
    }
  }
  // Searches just the entries added since `start`, stopping at the first match.
  auto findFrom = [&](int start) {
    for (int i = start; index == -1 && i < names->Count(); ++i)
      if ((*names)[i] == current) index = i;
  };
  int start = names->Count();
  AddProjectLibraryDataTypeNames(names, nullptr);
  findFrom(start);
  start = names->Count();
  AddRepositoryDataTypeNames(names, nullptr);
  findFrom(start);
}
