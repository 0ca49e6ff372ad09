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
struct Keyed {
  TDataType* type = nullptr;
  TCustomXItem* pou = nullptr;
};

Keyed FindKeyed(const AnsiString& key, const AnsiString& bare) {
  Keyed found;
  found.type = FindDataType(key);
  if (found.type && !AnsiSameText(found.type->Name, bare)) found.type = nullptr;
  found.pou = model_hooks::FindPou(key);
  if (found.pou && !AnsiSameText(found.pou->Name, bare)) found.pou = nullptr;
  return found;
}

TNamedItem Named(TCustomXItem* item, const AnsiString& name) {
  TNamedItem named;
  named.item = item;
  named.type = dynamic_cast<TDataType*>(item);
  named.kind = KindOfItem(item);
  named.name = name;
  return named;
}

// Of a data type and a POU of one bare name, the one read from `library`'s
// items (null: the project's): its own first, then the project's, then
// another library's. Two of one scope are refused as one name by the build;
// the data type is read meanwhile.
TCustomXItem* Nearer(const Keyed& found, const TCustomXItem* library) {
  if (!found.type || !found.pou) return found.type ? static_cast<TCustomXItem*>(found.type) : found.pou;
  const TCustomXItem* typeLibrary = EnclosingLibrary(found.type);
  const TCustomXItem* pouLibrary = EnclosingLibrary(found.pou);
  if (typeLibrary == pouLibrary) return found.type;
  if (library && pouLibrary == library) return found.pou;
  if (library && typeLibrary == library) return found.type;
  if (!pouLibrary) return found.pou;
  return found.type;
}

// The library's own item of a bare name written inside `where`, keyed by its
// namespace; null outside a namespaced library or where it has none.
TCustomXItem* OwnItem(const TCustomXItem* where, const AnsiString& bare, AnsiString& qualified) {
  const TCustomXItem* library = EnclosingLibrary(where);
  if (!library) return nullptr;
  const AnsiString ns = model_hooks::LibraryNamespace(const_cast<TCustomXItem*>(library));
  if (ns.empty()) return nullptr;
  qualified = ns + "." + bare;
  const Keyed own = FindKeyed(qualified, bare);
  return own.type ? static_cast<TCustomXItem*>(own.type) : own.pou;
}

}  // namespace

TItemKind KindOfItem(const TCustomXItem* item) {
  if (!item) return TItemKind::None;
  if (const auto* type = dynamic_cast<const TDataType*>(item)) {
    const std::int32_t d = type->Def.dt_derivation;
    return d >= 0 && d < TDataTypeDefinition::kDerivations ? kDerivationKinds[d] : TItemKind::None;
  }
  switch (item->TypeId) {
    case kFunctionType: return TItemKind::Function;
    case kFunctionBlockType: return TItemKind::FunctionBlock;
    case kProgramType: return TItemKind::Program;
    default: return TItemKind::None;
  }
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
  const AnsiString bare = Trim(name);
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
    const Keyed found = FindKeyed(bare, Trim(bare.substr(dot + 1)));
    TCustomXItem* item = found.type ? static_cast<TCustomXItem*>(found.type) : found.pou;
    return item ? Named(item, name) : named;
  }
  AnsiString qualified;
  if (TCustomXItem* own = OwnItem(where, bare, qualified)) return Named(own, qualified);
  // A library without a namespace keys its items by their bare names, beside
  // the project's and every other such library's.
  if (TCustomXItem* item = Nearer(FindKeyed(bare, bare), EnclosingLibrary(where))) return Named(item, name);
  return named;
}

AnsiString ScopedItemName(const TCustomXItem* where, const AnsiString& name) {
  // Only the library's own item changes the name: the rest of the reading
  // is ReadItemName's, asked where the item itself is wanted.
  const AnsiString bare = Trim(name);
  if (bare.empty() || bare.find('.') != AnsiString::npos || TIECDataDef::TypeCode(bare) != 0) return name;
  AnsiString qualified;
  return OwnItem(where, bare, qualified) ? qualified : name;
}
