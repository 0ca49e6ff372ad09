#include "vars/NamedItem.h"

#include "compiler/iec/IECDataDef.h"
#include "model/ModelHooks.h"
#include "model/PouElementInfo.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"

namespace {

constexpr int kLibraryType = 11100;
constexpr int kProgramType = 11510;

// A data type's kind by its derivation: a derivation added without a kind of
// its own would be read as no item at all.
static_assert(TDataTypeDefinition::kDerivations == 5, "every derivation has its TItemKind");
constexpr TItemKind kDerivationKinds[TDataTypeDefinition::kDerivations] = {
    TItemKind::DirectType, TItemKind::Subrange, TItemKind::Enumeration, TItemKind::Array, TItemKind::Structure};

// The data type and the POU keyed `key` (a name as read) whose names are
// still `bare`: the libraries' cache keeps its items by the names they had
// when it was filled, and an item renamed since is no longer its old name.
TDataType* KeyedType(const AnsiString& key, const AnsiString& bare) {
  TDataType* type = FindDataType(key);
  return type && AnsiSameText(type->Name, bare) ? type : nullptr;
}

TCustomXItem* KeyedPou(const AnsiString& key, const AnsiString& bare) {
  TCustomXItem* pou = model_hooks::FindPou(key);
  return pou && AnsiSameText(pou->Name, bare) ? pou : nullptr;
}

// The item of one scope keyed so: one scope holds no type and POU of one
// name (the build refuses the two), and the POU is not asked for beside a type.
TCustomXItem* KeyedItem(const AnsiString& key, const AnsiString& bare) {
  if (TDataType* type = KeyedType(key, bare)) return type;
  return KeyedPou(key, bare);
}

TItemKind DataTypeKind(const TDataType& type) {
  const std::int32_t d = type.Def.dt_derivation;
  return d >= 0 && d < TDataTypeDefinition::kDerivations ? kDerivationKinds[d] : TItemKind::None;
}

TItemKind PouKind(const TCustomXItem& item) {
  switch (item.TypeId) {
    case kFunctionType: return TItemKind::Function;
    case kFunctionBlockType: return TItemKind::FunctionBlock;
    case kProgramType: return TItemKind::Program;
    default: return TItemKind::None;
  }
}

TNamedItem Named(TCustomXItem* item, const AnsiString& name) {
  TNamedItem named;
  named.item = item;
  named.type = dynamic_cast<TDataType*>(item);
  named.kind = named.type ? DataTypeKind(*named.type) : PouKind(*item);
  named.name = name;
  return named;
}

// `name` without the blanks around it, copied only where it has some: the
// reading runs for every declaration and member of a build.
const AnsiString& Trimmed(const AnsiString& name, AnsiString& room) {
  if (name.empty() || (static_cast<unsigned char>(name.front()) > ' ' && static_cast<unsigned char>(name.back()) > ' '))
    return name;
  room = Trim(name);
  return room;
}

// Of a data type and a POU of one bare name, the one read from `library`'s
// items (null: the project's): its own first, then the project's, then
// another library's. Two of one scope are refused as one name by the build;
// the data type is read meanwhile. A type of the reader's own scope, the
// common answer, is taken without asking for a POU.
TCustomXItem* Nearer(const AnsiString& bare, const TCustomXItem* library) {
  TDataType* type = KeyedType(bare, bare);
  const TCustomXItem* typeLibrary = type ? EnclosingLibrary(type) : nullptr;
  if (type && typeLibrary == library) return type;
  TCustomXItem* pou = KeyedPou(bare, bare);
  if (!type || !pou) return type ? static_cast<TCustomXItem*>(type) : pou;
  const TCustomXItem* pouLibrary = EnclosingLibrary(pou);
  if (typeLibrary == pouLibrary) return type;
  if (library && pouLibrary == library) return pou;
  if (!pouLibrary) return pou;
  return type;
}

// The library's own item of a bare name written inside `library`, keyed by
// its namespace; null outside a namespaced library or where it has none.
TCustomXItem* OwnItem(const TCustomXItem* library, const AnsiString& bare, AnsiString& qualified) {
  if (!library) return nullptr;
  const AnsiString ns = model_hooks::LibraryNamespace(const_cast<TCustomXItem*>(library));
  if (ns.empty()) return nullptr;
  qualified = ns + "." + bare;
  return KeyedItem(qualified, bare);
}

}  // namespace

TItemKind KindOfItem(const TCustomXItem* item) {
  if (!item) return TItemKind::None;
  if (const auto* type = dynamic_cast<const TDataType*>(item)) return DataTypeKind(*type);
  return PouKind(*item);
}

const char* ItemKindName(TItemKind kind) {
  switch (kind) {
    case TItemKind::None: return "nothing";
    case TItemKind::Elementary: return "elementary type";
    case TItemKind::DirectType: return "direct type";
    case TItemKind::Subrange: return "subrange";
    case TItemKind::Enumeration: return "enumeration";
    case TItemKind::Array: return "ARRAY";
    case TItemKind::Structure: return "STRUCT";
    case TItemKind::Function: return "FUNCTION";
    case TItemKind::FunctionBlock: return "FUNCTION_BLOCK";
    case TItemKind::Program: return "PROGRAM";
  }
  return "nothing";
}

TCustomXItem* EnclosingLibrary(const TCustomXItem* item) {
  auto* at = const_cast<TCustomXItem*>(item);
  if (!at) return nullptr;
  return at->IsOfType(kLibraryType) ? at : at->FindParentOfType(kLibraryType);
}

AnsiString TNamedItem::Declared() const {
  if (type) return type->GetQualifiedName();
  if (!item) return name;
  const AnsiString ns = model_hooks::LibraryNamespace(EnclosingLibrary(item));
  return ns.empty() ? item->Name : ns + "." + item->Name;
}

TNamedItem ReadItemName(const TCustomXItem* where, const AnsiString& name) {
  AnsiString room;
  const AnsiString& bare = Trimmed(name, room);
  TNamedItem named;
  named.name = name;
  if (bare.empty()) return named;
  // An elementary type's name is no item's, and its look-up would only cost.
  if (const std::int32_t code = TIECDataDef::TypeCode(bare)) {
    named.kind = TItemKind::Elementary;
    named.code = code;
    return named;
  }
  // Qualified, the name is the namespace's item whoever writes it.
  if (const std::size_t dot = bare.rfind('.'); dot != AnsiString::npos) {
    TCustomXItem* item = KeyedItem(bare, Trim(bare.substr(dot + 1)));
    return item ? Named(item, name) : named;
  }
  AnsiString qualified;
  const TCustomXItem* library = EnclosingLibrary(where);
  if (TCustomXItem* own = OwnItem(library, bare, qualified)) return Named(own, qualified);
  // A library without a namespace keys its items by their bare names, beside
  // the project's and every other such library's.
  if (TCustomXItem* item = Nearer(bare, library)) return Named(item, name);
  return named;
}

AnsiString ScopedItemName(const TCustomXItem* where, const AnsiString& name) {
  // Only the library's own item changes the name: the rest of the reading
  // is ReadItemName's, asked where the item itself is wanted.
  const TCustomXItem* library = EnclosingLibrary(where);
  if (!library) return name;
  AnsiString room;
  const AnsiString& bare = Trimmed(name, room);
  if (bare.empty() || bare.find('.') != AnsiString::npos || TIECDataDef::TypeCode(bare) != 0) return name;
  AnsiString qualified;
  return OwnItem(library, bare, qualified) ? qualified : name;
}
