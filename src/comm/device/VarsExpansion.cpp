// The entries below a container, variable or member, built from its type:
// the variables of a resource or POU, the members of a structure, the
// elements of an array. Entries come out depth first in declaration order,
// which the address layout walks.
#include "comm/device/GetVarsInfo.h"

#include "code_items/IECResource.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "model/PouElementInfo.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>

namespace {

constexpr int kStringCode = 16;
constexpr int kDataTypeItem = 10410;
constexpr int kResourceItem = 10600;
constexpr int kProgramItem = 11510;
// Element entries beyond this many are not listed: the header stands for the
// whole array and the layout still reserves all of it.
constexpr std::uint64_t kMaxListedElements = 65535;
// Stored in a header's error when its array has no usable element count or more than
// kMaxListedElements; the header itself stays in the list.
constexpr int kDimensionNotSupported = 38580;
constexpr int kTypeContainsItself = 38581;

// The elementary type a plain data type is stored as (a subrange, an
// enumeration, a direct type over either or over an elementary type, at any
// depth: the build's typedefs name the type below), with its subrange's
// bounds or its enumeration's items on `entry`; 0 for any other type.
std::int32_t PlainStorage(const TDataType* type, VarSpec& entry) {
  // The hop limit ends a chain of direct types that leads back to itself; such a chain gives 0, as
  // does a name that resolves to no type.
  for (int hops = 0; type && hops < 32; ++hops) {
    const TDataTypeDefinition& d = type->Def;
    switch (d.dt_derivation) {
      case 0:
        if (const std::int32_t code = TIECDataDef::TypeCode(d.dt_direct_iec); code != 0) return code;
        type = FindScopedDataType(type, d.dt_direct_iec);
        continue;
      case 1:
        // The bounds come from the first subrange met on the way down, so a direct type over a
        // subrange carries the bounds of that subrange.
        entry.bounded = true;
        entry.low = d.dt_sub_min_val;
        entry.high = d.dt_sub_max_val;
        return d.dt_sub_iec;
      case 2: {
        auto names = std::make_shared<TEnumValueNames>();
        EnumItemValues(d, *names);
        entry.enum_names = std::move(names);
        return EnumBaseCode(d);
      }
      default:
        return 0;
    }
  }
  return 0;
}

// The lengths of each range of a dimension text; empty when any range is not
// a plain "low..high".
std::vector<std::uint32_t> RangeLengths(const AnsiString& dimension) {
  TStringList ranges;
  TIECDataDef::SplitDimension(dimension, &ranges);
  std::vector<std::uint32_t> out;
  for (int i = 0; i < ranges.Count(); ++i) {
    const int n = TIECDataDef::RangeLength(ranges[i]);
    // One unusable range empties the whole result, so callers never see lengths for just part of a
    // dimension.
    if (n <= 0) return {};
    out.push_back(static_cast<std::uint32_t>(n));
  }
  return out;
}

// Element count of the whole dimension (product of its ranges), 0 when it
// has no usable range; saturates instead of wrapping.
std::uint64_t ElementCount(const AnsiString& dimension) {
  std::uint64_t count = 0;
  for (std::uint32_t n : RangeLengths(dimension)) {
    // A count of 0 means that no range has been taken yet. Ranges of 4 and 5 elements give 4, then
    // 20. Both factors fit in 32 bits, so the 64-bit product cannot wrap before the limit is
    // tested.
    count = count == 0 ? n : count * n;
    if (count > 0xFFFFFFFFull) return 0xFFFFFFFFull;
  }
  return count;
}

// "[i][j]..." of a flat position, row-major as C lays the vector out.
AnsiString IndexSuffix(std::uint32_t position, const std::vector<std::uint32_t>& lengths) {
  if (lengths.size() < 2) return "[" + IntToStr(position) + "]";
  std::vector<std::uint32_t> idx(lengths.size());
  // The last index runs fastest, so it is split off first. With lengths 3 and 4, position 7 gives
  // 7 % 4 = 3, then 7 / 4 = 1, hence "[1][3]". Lengths from RangeLengths are above zero, so the
  // division is defined.
  for (std::size_t k = lengths.size(); k-- > 0;) {
    idx[k] = position % lengths[k];
    position /= lengths[k];
  }
  AnsiString s;
  for (std::uint32_t i : idx) s += "[" + IntToStr(i) + "]";
  return s;
}

// Gives null for a null list as well as for an item of another class, so callers need one test.
TVarsMan* VarsOfList(TCustomXItem* list) {
  auto* vars = dynamic_cast<TCustomVariables*>(list);
  return vars ? vars->Vars : nullptr;
}

// A structure member flagged constant (in either language) is not declared
// in the generated structure, so it takes no room.
bool IsConstantMember(const TDataTypeMember& m) {
  if (m.Flags.empty()) return false;
  TStringList parts;
  SplitString(&parts, m.Flags, "-");
  for (int i = 0; i < parts.Count(); ++i) {
    const AnsiString part = LowerCase(Trim(parts[i]));
    for (int language : {0, 1})
      if (!part.empty() && LowerCase(GetMessageText(38237, language)) == part) return true;
  }
  return false;
}

AnsiString CurrentResourceUpper() {
  TAppSupport* app = GetAppSupport();
  TCustomXItem* res = app ? app->GetCurrentResource() : nullptr;
  return res ? AnsiUpperCase(res->Name) : AnsiString();
}

// Sets the entry count of an array header and says whether element entries
// may follow; otherwise the header carries the whole array itself.
bool PrepareArrayHeader(VarSpec& w, std::uint64_t count, std::uint32_t elementBytes) {
  // An array of 70000 elements of 4 bytes gets no element entries, but its header reserves 280000
  // bytes, so that what is declared after it keeps its place. A count of 0 reserves nothing.
  if (count == 0 || count > kMaxListedElements) {
    w.error = kDimensionNotSupported;
    w.length_array = 0;
    w.reserved_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(count * elementBytes, 0xFFFFFFFFull));
    return false;
  }
  w.length_array = static_cast<std::uint32_t>(count);
  return true;
}

}  // namespace

// Adds the header and then its elements, using w as the template for both. The array flag, the
// error and the reserved bytes belong to the header, so they are taken off w before the elements
// are made; length_array stays on it. The returned header remains valid while elements are added,
// because the list keeps its entries on the heap. An array reached by reference gets its header
// alone.
VarSpec* TGetVarsInfo::AddElementaryArray(TVarsSpecInfoList& list, VarSpec& w, std::uint64_t count) {
  w.is_array = true;
  const bool listed = PrepareArrayHeader(w, count, w.size);
  VarSpec copy = w;
  VarSpec* header = ResolveAndAddEntry(list, copy);
  w.is_array = false;
  w.error = 0;
  w.reserved_bytes = 0;
  if (listed && !w.is_reference) ExpandArrayElements(list, w, w.length_array, -1);
  return header;
}

bool TGetVarsInfo::IsParameter(const TVarRecord* var) {
  return var && (var->IsInput() || var->IsOutput() || var->IsInOut());
}

TCustomXItem* TGetVarsInfo::FindTypeItem(const AnsiString& typeName) {
  if (typeName.empty()) return nullptr;
  if (TCustomXItem* res = TIECResource::FindByName(typeName)) return res;
  // The watch's type names are as the declarations read them (ScopedItemName).
  return ReadItemName(nullptr, typeName).item;
}

// Finds what typeName stands for and adds the entries below it. Resources and POUs bring a
// variable list for ExpandVariableList, data types go to AddDataTypeEntries. The latter may
// rewrite parent, the header already in the list, while tmpl is a private copy that describes the
// instance. A name that resolves to nothing adds nothing.
int TGetVarsInfo::AddTypeEntries(TVarsSpecInfoList& list, const AnsiString& container, VarSpec* parent,
                                 VarSpec tmpl, const AnsiString& path, const AnsiString& typeName) {
  TCustomXItem* item = FindTypeItem(typeName);
  if (!item) return 0;
  const AnsiString key = AnsiUpperCase(typeName);
  if (std::find(expanding_.begin(), expanding_.end(), key) != expanding_.end()) {
    // The type is already being expanded above: its header stays, nothing below.
    if (parent) parent->error = kTypeContainsItself;
    return 0;
  }
  expanding_.push_back(key);
  // Takes the name off again on every return below. Without it a second variable of the same type
  // would be mistaken for a type that contains itself.
  struct Pop {
    std::vector<AnsiString>& v;
    ~Pop() { v.pop_back(); }
  } pop{expanding_};

  bool protectedFlag = tmpl.pou_marker;
  TVarList vars;
  if (item->TypeId == kDataTypeItem) {
    // A bare data type name at the top has no entry to complete: nothing.
    if (!parent) return 0;
    return AddDataTypeEntries(dynamic_cast<TDataType*>(item), list, protectedFlag, parent, tmpl, path, typeName,
                              container);
  }
  if (item->TypeId == kResourceItem) {
    TVarsMan* vm = VarsOfList(static_cast<TIECResource*>(item)->GetGlobalVariables());
    if (!vm) return 0;
    vm->GetVars(0, 0xFF, 0xFF, vars);
  } else if (auto* pou = dynamic_cast<TPOUElement*>(item)) {
    TVarsMan* vm = VarsOfList(pou->GetVariables());
    if (!vm) return 0;
    vm->GetVars(0, 0xFF, 0x1F, vars);
    if (!protectedFlag) protectedFlag = pou->GetProtectionMark() != 0;
  } else {
    return 0;
  }
  VarSpec work;
  if (!tmpl.is_compound_array) {
    ExpandVariableList(&vars, item, list, container, typeName, path, work, tmpl, parent, protectedFlag);
  } else {
    // The whole variable list is walked once per element, so all of element 0 comes before element
    // 1. For a two-element Fbs with In1 and Out1 the order is Fbs.In1[0], Fbs.Out1[0], Fbs.In1[1],
    // Fbs.Out1[1].
    for (std::uint32_t k = 0; k < tmpl.length_array; ++k) {
      work.Reset();
      work.pos_array = static_cast<std::int32_t>(k);
      ExpandVariableList(&vars, item, list, container, typeName, path, work, tmpl, parent, protectedFlag);
    }
  }
  return 0;
}

// Adds one entry per variable, each followed by whatever its type holds. w is scratch space, wiped
// for each variable, and carries the element index in through pos_array. instance describes the
// variable that owns the list, and last is the entry added before it, from which the first
// variable learns whether it follows a compound.
int TGetVarsInfo::ExpandVariableList(const TVarRecordList* vars, const TCustomXItem* owner, TVarsSpecInfoList& list,
                                     const AnsiString& container, const AnsiString& typeName,
                                     AnsiString instancePath, VarSpec& w, const VarSpec& instance, VarSpec* last,
                                     bool mark) {
  if (!vars || vars->empty()) return 0;
  // Saved now because Reset in the loop sets pos_array back to -1.
  const std::int32_t p = w.pos_array;
  const AnsiString basePath = instancePath;
  VarSpec* l = last;
  bool first = true;
  for (const TVarRecord* v : *vars) {
    if (!v) continue;
    w.Reset();
    w.level = instance.level + 1;
    w.pou_marker = instance.pou_marker || mark;
    if (instance.is_compound_array) {
      w.pos_array = p;
      // The first variable of elements 1 and up marks where a new element begins; element 0 begins
      // right behind the header instead.
      if (first && p > 0) {
        w.prev_is_compound = true;
        w.first_compound_array_element = true;
        w.parent_type = instance.type_name;
      }
    }
    first = false;
    // The storage of a reference is elsewhere, so it ends no compound here.
    if (l && l->is_compound && !l->is_reference && p <= 0) {
      w.prev_is_compound = true;
      w.parent_type = l->type_name;
    }
    const AnsiString name = v->GetName();
    // With no instance above, the type's own name is the head of the path, as for the globals of a
    // resource or the variables of a program.
    w.path = (instancePath.empty() ? typeName : instancePath) + "." + name;
    w.symbol_name = name;
    AnsiString s = w.path;
    const AnsiString posText = instance.is_compound_array ? "[" + IntToStr(p) + "]" : AnsiString();
    s += posText;
    // The element index stands behind the member name: Main.Fbs.In1[1].
    w.path = s;
    if (instance.is_reference) {
      // Everything below a reference is itself reached by reference, so ref_path grows in step
      // with path: with an instance at RES.Fb, the member In1 gets RES.Fb.In1.
      w.is_reference = true;
      w.in_reference = true;
      w.ref_path = instance.ref_path + "." + name + posText;
    }

    const int code = v->GetTypeCode();
    w.iec_type = TIECDataDef::TypeName(code);
    if (code == kStringCode) {
      // The generator declares a STRING(n) as char[n + 1].
      int length = 0;
      w.size = TIECDataDef::ParseStringLength(v->GetDimension(), length) == 0 ? length + 1 : 0;
      w.alignment = 1;
    } else {
      const TIECDataDef::Storage storage = TIECDataDef::StorageOf(code);
      // A negative size would turn into a huge unsigned one, so it is cut to 0. Size 0 then sends
      // the variable down the generic or user type branch below.
      w.size = static_cast<std::uint32_t>(std::max(0, storage.size));
      w.alignment = static_cast<std::uint32_t>(std::max(0, storage.alignment));
    }
    if (v->IsConstant()) {
      w.is_constant = true;
      // ResolveAndAddEntry looks up a constant inside an instance under its type's name, so
      // parent_type has to name that type and not the compound declared before it.
      if (instance.is_compound) {
        w.prev_is_compound = true;
        w.parent_type = instance.type_name;
      }
    }
    // An external variable has no storage here: it stands for the global of the same name in the
    // current resource.
    if (v->IsExternal()) {
      w.is_reference = true;
      w.ref_path = CurrentResourceUpper() + "." + name;
    }
    w.direct_address = v->GetAddress();
    w.has_direct_address = v->HasAddress();
    w.is_parameter = IsParameter(v);
    // An in-out of a structure or an instance, an array of them too, is the
    // one pointer the block holds to the caller's variable.
    bool pointer = false;
    if (w.is_parameter && v->IsInOut()) {
      if (w.size > 0) {
        const bool block = v->IsArray() || code == kStringCode;
        if (code == kStringCode) w.alignment = w.size;
        w.by_reference = true;
        // From here on the entry is as wide as the pointer, not as the value behind it; ref_array
        // remembers that an array or a string lies there.
        w.size = 4;
        w.ref_array = block;
      } else {
        w.iec_type = TIECDataDef::GenericTypeName(code);
        const int g = TIECDataDef::GenericByteSizeOfName(w.iec_type);
        w.size = g > 0 ? static_cast<std::uint32_t>(g) : 4;
        w.alignment = 4;
        // With no generic size the type is a structure or an instance. The flag keeps isArray
        // false below, so that even an in-out array of them becomes a single 4-byte entry with no
        // members listed.
        pointer = g <= 0;
      }
    }
    w.scope_text = TVarsMan::ScopeText(v);
    // A STRING's dimension is its length, not a range.
    const bool isArray = v->IsArray() && code != kStringCode && !pointer;
    w.dimension = v->GetDimension();
    const std::uint64_t count = isArray ? ElementCount(w.dimension) : 0;
    if (isArray) w.element_size = w.size;
    if (instance.is_array || instance.is_compound_array) {
      w.pos_array = p;
      if (p == 0 && instance.is_array) w.first_array_element = true;
    }
    // l points at the stored entry, not at w. If the variable before was of a plain type such as a
    // subrange, AddDataTypeEntries has cleared is_compound there by now, and this one does not
    // count as following a compound. Constants are left out because their parent_type serves the
    // value lookup.
    if (!v->IsConstant() && l && l->is_compound && !l->is_reference) {
      w.prev_is_compound = true;
      w.parent_type = l->type_name;
    }

    VarSpec* e = nullptr;
    // Three ways lead on from here: a sized variable is one entry, a sized array is a header with
    // elements, and size 0 means either a generic type with a known size or a user type to expand.
    if (w.size > 0 && !isArray) {
      VarSpec copy = w;
      e = ResolveAndAddEntry(list, copy);
    } else if (w.size > 0) {
      e = AddElementaryArray(list, w, count);
    } else {
      w.iec_type = TIECDataDef::GenericTypeName(code);
      const int g = TIECDataDef::GenericByteSizeOfName(w.iec_type);
      if (g > 0) {
        w.size = static_cast<std::uint32_t>(g);
        w.alignment = static_cast<std::uint32_t>(std::max(0, TIECDataDef::GenericAlignmentOfName(w.iec_type)));
        // A generic type has its own size yet is flagged compound, so the variable behind it is
        // laid out as one that follows a compound.
        w.is_generic = true;
        w.is_compound = true;
        VarSpec copy = w;
        e = ResolveAndAddEntry(list, copy);
      } else {
        w.iec_type.clear();
        w.is_compound = true;
        w.type_name = ScopedItemName(owner, v->GetUserTypeName());
        bool expand = true;
        if (isArray) {
          w.is_compound_array = true;
          // When the count is unusable the header is still added, with its error set, but no
          // members follow.
          expand = PrepareArrayHeader(w, count, 0);
        }
        // ResolveAndAddEntry changes the entry it is given, path and container included; the copy
        // keeps w as it was for use as the template of the members.
        VarSpec copy = w;
        e = ResolveAndAddEntry(list, copy);
        // The header is in the list before its members, which keeps the order depth first. It is
        // passed as the parent so that the expansion can complete or correct it in place.
        if (expand) AddTypeEntries(list, container, e, w, s, w.type_name);
      }
    }
    // A constant has no storage: the compound before it still ends at the next variable.
    if (e && !e->is_constant) l = e;
    instancePath = basePath;
  }
  return 0;
}

// Completes parent, which the caller added as a compound before knowing what its data type is, and
// adds the entries below it. Plain types and arrays of plain values turn parent into an elementary
// entry or array header; a structure leaves it compound and gets its members listed. w is the
// template of the elements and takes over the reference marks of the instance.
int TGetVarsInfo::AddDataTypeEntries(TDataType* type, TVarsSpecInfoList& list, bool protectedFlag,
                                     VarSpec* parent, VarSpec tmpl, const AnsiString& path,
                                     const AnsiString& typeName, const AnsiString& container) {
  VarSpec w;
  w.pou_marker = tmpl.pou_marker || protectedFlag;
  if (tmpl.is_reference) {
    w.is_reference = true;
    w.in_reference = true;
    w.ref_path = tmpl.ref_path;
  }
  if (!type || !parent) return 0;
  const TDataTypeDefinition& d = type->Def;
  switch (d.dt_derivation) {
    case 0:
    case 1:
    case 2: {
      std::uint16_t align = 0;
      const int size = type->CalcSize(false, false, align);
      w.size = static_cast<std::uint32_t>(std::max(0, size));
      w.alignment = align;
      w.type_name = type->GetQualifiedName();
      // An enumeration is stored in the integer its definition names, as
      // its size counts it; a direct type as the type it names, a subrange
      // or an enumeration too.
      VarSpec plain;
      // PlainStorage follows the chain of types: a direct type over a subrange of INT yields INT
      // here, with the subrange's bounds in plain. With code 0 the type's scoped name stands in
      // for an elementary one.
      const std::int32_t code = PlainStorage(type, plain);
      w.iec_type = code != 0 ? AnsiString(TIECDataDef::TypeName(code)) : ScopedItemName(type, d.dt_direct_iec);
      w.bounded = plain.bounded;
      w.low = plain.low;
      w.high = plain.high;
      // A single variable has no entry but parent, so the bounds have to be there too and not just
      // on the element template.
      parent->bounded = plain.bounded;
      parent->low = plain.low;
      parent->high = plain.high;
      if (plain.enum_names) parent->enum_names = plain.enum_names;
      w.level = parent->level;
      w.path = parent->path;
      w.symbol_name = parent->symbol_name;
      w.dimension = parent->dimension;
      w.parent_type = parent->parent_type;
      w.prev_is_compound = parent->prev_is_compound;
      parent->is_compound = false;
      parent->iec_type = w.iec_type;
      // The caller took this for an array of compounds. Now that its elements prove to be plain
      // values, the header changes kind and the elements are listed; length_array was already set
      // by PrepareArrayHeader.
      if (parent->is_compound_array) {
        parent->is_compound_array = false;
        parent->is_array = true;
        parent->size = w.size;
        parent->alignment = w.alignment;
        parent->element_size = w.size;
        ExpandArrayElements(list, w, parent->length_array, -1);
      } else if (w.size > 0) {
        parent->size = w.size;
        parent->alignment = w.alignment;
        parent->type_name = w.type_name;
      }
      return 0;
    }
    case 3: {
      // Elements of a plain data type (a subrange, an enumeration) are of
      // the elementary type it is stored as.
      const AnsiString element = ScopedItemName(type, d.dt_array_type);
      // PlainStorage is asked only when the element is no elementary type by name. It writes
      // bounds and enumeration items straight onto w, from which the elements copy them.
      const std::int32_t plain = TIECDataDef::TypeCode(element) == 0 ? PlainStorage(FindDataType(element), w) : 0;
      const TIECDataDef::Storage storage = TIECDataDef::StorageOf(plain != 0 ? plain : TIECDataDef::TypeCode(element));
      const int elem = storage.size;
      // Elements without elementary storage are structures, instances or further array types and
      // are expanded by AddCompoundElements; an unknown name adds nothing.
      if (elem <= 0 && plain == 0) {
        if (FindTypeItem(element))
          return AddCompoundElements(type, element, list, parent, w.pou_marker, path, container);
        return 0;
      }
      w.size = static_cast<std::uint32_t>(std::max(0, elem));
      w.alignment = static_cast<std::uint32_t>(std::max(0, storage.alignment));
      w.path = path;
      w.symbol_name = ExtractBaseName(path);
      w.type_name = type->GetQualifiedName();
      w.iec_type = plain != 0 ? AnsiString(TIECDataDef::TypeName(plain)) : element;
      w.level = parent->level;
      w.dimension = d.dt_array_dim;
      parent->is_compound = false;
      parent->iec_type = w.iec_type;
      parent->is_array = true;
      parent->size = w.size;
      parent->alignment = w.alignment;
      parent->element_size = w.size;
      const std::uint64_t inner = ElementCount(d.dt_array_dim);
      if (w.size == 0) return 0;
      // The variable is itself an array of this array type, so elements carry two indexes. Three
      // rows of four list 12 elements, from [0][0] to [2][3], with extra_count 3 for the rows.
      if (parent->is_compound_array || parent->length_array > 0) {
        const std::uint32_t n = parent->length_array;
        parent->is_compound_array = false;
        // The limit applies to all rows together: 300 rows of 300 make 90000 elements, too many to
        // list, and with 2-byte elements the header reserves 180000 bytes.
        if (inner == 0 || inner * n > kMaxListedElements) {
          parent->error = kDimensionNotSupported;
          parent->reserved_bytes =
              static_cast<std::uint32_t>(std::min<std::uint64_t>(inner * n * w.size, 0xFFFFFFFFull));
          parent->length_array = 0;
          return 0;
        }
        parent->has_extra_span = true;
        parent->extra_count = n;
        for (std::uint32_t i = 0; i < n; ++i) {
          // ExpandArrayElements raises w.level by one on the caller's own object, so it is set
          // back for each row; otherwise every row would lie one level deeper than the last.
          w.level = parent->level;
          w.length_array = static_cast<std::uint32_t>(inner);
          ExpandArrayElements(list, w, w.length_array, static_cast<std::int32_t>(i));
        }
      } else {
        // The check runs on a copy, from which parent takes just the fields that matter: the error
        // and the reserved bytes on failure, the element count on success.
        VarSpec header = *parent;
        if (!PrepareArrayHeader(header, inner, w.size)) {
          parent->error = header.error;
          parent->reserved_bytes = header.reserved_bytes;
          return 0;
        }
        parent->length_array = header.length_array;
        ExpandArrayElements(list, w, parent->length_array, -1);
      }
      return 0;
    }
    case 4: {
      tmpl.path = path;
      tmpl.symbol_name = ExtractBaseName(path);
      // The header gets the qualified name, which members then record as parent_type when they
      // follow or open this structure.
      parent->type_name = type->GetQualifiedName();
      tmpl.type_name = type->GetQualifiedName();
      if (!tmpl.is_compound_array) {
        ExpandStructMembers(list, container, path, path, type, w, tmpl);
      } else {
        for (std::uint32_t k = 0; k < tmpl.length_array; ++k) {
          // ExpandStructMembers reads the index from w before it wipes w, so it has to be set anew
          // ahead of each element.
          w.pos_array = static_cast<std::int32_t>(k);
          ExpandStructMembers(list, container, path, path, type, w, tmpl);
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}

int TGetVarsInfo::AddCompoundElements(TDataType* type, const AnsiString& element, TVarsSpecInfoList& list,
                                      VarSpec* parent, bool marker, const AnsiString& path,
                                      const AnsiString& container) {
  // The variable stands where an inline array of the element type would: one
  // header, then the members of each element. An array of this type in turn
  // is one run of elements, as C lays its rows out back to back.
  const std::uint64_t inner = ElementCount(type->Def.dt_array_dim);
  // A single variable counts as one array of this type. Two of them with five elements each make
  // one run of 10, whose members are indexed 0 to 9.
  const std::uint64_t outer = parent->is_compound_array || parent->length_array > 0 ? parent->length_array : 1;
  const std::uint64_t count = inner * outer;
  parent->is_array = false;
  parent->has_extra_span = false;
  parent->is_compound = true;
  parent->is_compound_array = true;
  parent->iec_type.clear();
  // Naming the element type instead of the array type lets AddTypeEntries expand the elements
  // directly. If that is again an array type, this method is reached once more with length_array
  // set, and the counts multiply.
  parent->type_name = element;
  parent->size = parent->alignment = parent->element_size = 0;
  if (parent->dimension.empty()) parent->dimension = type->Def.dt_array_dim;
  std::uint16_t align = 0;
  const int bytes = type->CalcSize(true, true, align);
  // CalcSize covers one whole array of this type, so 240 bytes over 10 elements give 24 each for
  // the reserve. The test of inner avoids dividing by zero when the dimension has no usable range.
  if (!PrepareArrayHeader(*parent, count, inner > 0 ? static_cast<std::uint32_t>(std::max(0, bytes)) / inner : 0))
    return 0;
  // Copied after PrepareArrayHeader, so that the template holds the full element count that the
  // loops over elements run to.
  VarSpec tmpl = *parent;
  tmpl.pou_marker = parent->pou_marker || marker;
  return AddTypeEntries(list, container, parent, tmpl, path, element);
}

// Adds the members of one structure, or of one element when parent is an array of structures. w
// brings in the element index and the marker; parent supplies the level, the type name and the
// reference path. Callers with several elements run it once for each, in index order.
int TGetVarsInfo::ExpandStructMembers(TVarsSpecInfoList& list, const AnsiString& container, AnsiString workPath,
                                      const AnsiString& basePath, TDataType* type, VarSpec& w,
                                      const VarSpec& parent) {
  if (!type) return 0;
  // Both are read before the loop, because Reset wipes w for every member.
  const std::int32_t pos = w.pos_array;
  const bool marker = w.pou_marker;
  // Nothing is carried over from the element before: where an element starts is told by the flags
  // set on its first member below.
  VarSpec* l = nullptr;
  const auto& members = type->Def.Members;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const TDataTypeMember& m = members[i];
    w.Reset();
    w.level = parent.level + 1;
    w.pou_marker = parent.pou_marker || marker;
    // A member follows the end of the compound member before it, which C
    // pads to that member's own type.
    if (l && l->is_compound && !l->is_reference) {
      w.prev_is_compound = true;
      w.parent_type = l->type_name;
    }
    AnsiString posText;
    if (parent.is_compound_array) {
      w.pos_array = pos;
      posText = "[" + IntToStr(pos) + "]";
      // The first member of element 0 follows the header, and that of a later element follows the
      // end of the one before. The two cases get different flags, both with the type whose
      // alignment applies.
      if (i == 0 && pos == 0) {
        w.prev_is_compound = true;
        w.parent_type = parent.type_name;
      }
      if (i == 0 && pos > 0) {
        w.first_compound_array_element = true;
        w.parent_type = parent.type_name;
      }
    }
    // The index goes behind the member name, not behind the structure: member X in element 2 of
    // Main.S is Main.S.X[2].
    workPath += "." + m.Name + posText;
    if (parent.is_reference) {
      w.is_reference = true;
      w.in_reference = true;
      w.ref_path = parent.ref_path + "." + m.Name + posText;
    }
    const AnsiString t = ScopedItemName(type, m.Type);
    // A STRING member's ":n" is its length, not a dimension.
    const int code = TIECDataDef::TypeCode(t);
    const bool length = code == kStringCode && Trim(m.Dim).rfind(':', 0) == 0;
    const AnsiString dim = length ? AnsiString() : m.Dim;
    // For a string the length text goes to StorageOf, which sizes the member by it, while dim
    // stays empty so that the member is one value and no array.
    const TIECDataDef::Storage storage = TIECDataDef::StorageOf(code, length ? m.Dim : AnsiString());
    const int s = storage.size;
    std::uint64_t count = 0;
    if (!dim.empty()) {
      w.dimension = dim;
      count = ElementCount(dim);
    }
    w.path = workPath;
    w.symbol_name = m.Name;
    VarSpec* e = nullptr;
    if (IsConstantMember(m)) {
      // Its value is kept under the structure type's name, not the instance's.
      w.is_constant = true;
      // Set whatever stands before the constant, because ResolveAndAddEntry takes parent_type into
      // the lookup name when this flag is on.
      w.prev_is_compound = true;
      w.parent_type = parent.type_name;
      w.iec_type = t;
      VarSpec copy = w;
      ResolveAndAddEntry(list, copy);
      workPath = basePath;
      // Skips the update of l, so that a compound ahead of the constant is still seen by the next
      // member with storage.
      continue;
    }
    // No elementary size means a user type: the header is added first and its own type expanded
    // below it, just as for a variable.
    if (s == 0) {
      w.is_compound = true;
      w.type_name = t;
      bool expand = true;
      if (!dim.empty()) {
        w.is_compound_array = true;
        expand = PrepareArrayHeader(w, count, 0);
      }
      VarSpec copy = w;
      e = ResolveAndAddEntry(list, copy);
      if (expand) AddTypeEntries(list, container, e, w, workPath, t);
    } else {
      w.size = static_cast<std::uint32_t>(s);
      w.alignment = static_cast<std::uint32_t>(storage.alignment);
      w.iec_type = t;
      if (!dim.empty()) {
        w.element_size = w.size;
        e = AddElementaryArray(list, w, count);
      } else {
        VarSpec copy = w;
        e = ResolveAndAddEntry(list, copy);
      }
    }
    // Taken after the expansion, so is_compound already tells what the member's type turned out to
    // be.
    l = e;
    workPath = basePath;
  }
  return 0;
}

// Adds count entries made from the template w and returns the last, or null for none. A negative
// outer names them by their own indexes; otherwise outer is the row of a two-index array and comes
// first in the name. The level of w itself is raised, so a caller that uses w again has to set it
// back.
VarSpec* TGetVarsInfo::ExpandArrayElements(TVarsSpecInfoList& list, VarSpec& w, std::uint32_t count,
                                           std::int32_t outer) {
  w.level += 1;
  if (count == 0) return nullptr;
  const std::vector<std::uint32_t> lengths = outer < 0 ? RangeLengths(w.dimension) : std::vector<std::uint32_t>{};
  std::uint64_t product = lengths.empty() ? 0 : 1;
  for (std::uint32_t n : lengths) product *= n;
  // The dimension is used for naming only if it multiplies out to count. Twelve elements with
  // ranges of 3 and 4 are named [0][0] to [2][3]; on a mismatch the shape is empty and they run
  // from [0] to [11].
  const std::vector<std::uint32_t> shape = product == count ? lengths : std::vector<std::uint32_t>{};
  const AnsiString base = ExtractBaseName(w.path);
  VarSpec* lastEntry = nullptr;
  for (std::uint32_t j = 0; j < count; ++j) {
    VarSpec e = w;
    if (!w.is_compound_array) e.pos_array = static_cast<std::int32_t>(j);
    e.first_array_element = j == 0;
    // Only element 0 can follow a compound. The others follow an element of their own array, so
    // they must not keep the mark copied from the template.
    if (j > 0) {
      e.first_compound_array_element = false;
      e.prev_is_compound = false;
    }
    e.symbol_name = base;
    const std::uint32_t at = static_cast<std::uint32_t>(e.pos_array < 0 ? j : e.pos_array);
    if (outer < 0) {
      const AnsiString suffix = IndexSuffix(at, shape);
      e.path = w.path + suffix;
      if (e.is_reference && !e.ref_path.empty()) e.ref_path = w.ref_path + suffix;
    } else {
      const AnsiString suffix = "[" + IntToStr(outer) + "][" + IntToStr(at) + "]";
      e.path = w.path + suffix;
      // In a two-index array the symbol name carries both indexes; in the other case it is the
      // bare name for every element.
      e.symbol_name = base + suffix;
    }
    lastEntry = ResolveAndAddEntry(list, e);
  }
  return lastEntry;
}

// Rebuilds the entry of any element from that of element 0, for lists that left the rest out. It
// swaps the index text at the end of the path and moves the address on. With ranges of 3 and 4,
// index 7 turns A[0][0] into A[1][3]; a first address of 1000 and size 4 give 1028. An address of
// 0 counts as not set and stays 0.
void TGetVarsInfo::ArrayElementSpec(const VarSpec& first, std::uint32_t index, VarSpec& out) {
  out = first;
  out.pos_array = static_cast<std::int32_t>(index);
  out.first_array_element = index == 0;
  if (index > 0) {
    out.first_compound_array_element = false;
    out.prev_is_compound = false;
  }
  // The same shape the elements were named with.
  const std::vector<std::uint32_t> lengths = RangeLengths(first.dimension);
  std::uint64_t product = lengths.empty() ? 0 : 1;
  for (std::uint32_t n : lengths) product *= n;
  const std::vector<std::uint32_t> shape = product == first.length_array ? lengths : std::vector<std::uint32_t>{};
  const AnsiString firstSuffix = IndexSuffix(0, shape);
  // The suffix is cut only if the path really ends with it; otherwise the new index is added to
  // the path as it stands.
  if (out.path.size() >= firstSuffix.size() &&
      out.path.compare(out.path.size() - firstSuffix.size(), firstSuffix.size(), firstSuffix) == 0)
    out.path.resize(out.path.size() - firstSuffix.size());
  out.path += IndexSuffix(index, shape);
  // Elements of plain values lie back to back.
  if (first.address != 0) out.address = first.address + index * first.size;
}

// The one place where the expansion puts entries into the list. It upper-cases the head of the
// path, notes whether that names a resource or a program, and fetches the value of a constant. x
// is changed in place and then copied; the returned pointer is the list's own entry, which callers
// go on completing.
VarSpec* TGetVarsInfo::ResolveAndAddEntry(TVarsSpecInfoList& list, VarSpec& x) {
  const std::size_t dot = x.path.find('.');
  if (dot != AnsiString::npos && dot > 0) {
    const AnsiString head = x.path.substr(0, dot);
    x.path = AnsiUpperCase(head) + x.path.substr(dot);
  }
  const AnsiString first = FirstPathPart(x.path);
  if (!first.empty()) {
    // A resource is tried first, so it wins over a program of the same name. If the head is
    // neither, container stays as it came.
    if (TIECResource::FindByName(first)) {
      x.in_resource = true;
      x.container = first;
    } else if (ReadItemName(nullptr, first).kind == TItemKind::Program) {
      x.in_pou = true;
      x.container = first;
    }
  }
  x.parent_name = ExtractParentName(x.path);
  if (x.is_constant) {
    // Inside a compound the constant is known by type and member name, so all instances of a type
    // share one value; elsewhere its own path is the key.
    const AnsiString source = x.prev_is_compound ? x.parent_type + "." + x.symbol_name : x.path;
    AnsiString typeName, value;
    // A failed lookup does not drop the entry: it is added with the code in error and without a
    // value text.
    x.error = LookupConstantSymbol(QualifyName(source, true), typeName, value);
    if (x.error == 0) x.symbol_text = value;
  }
  return list.AddCopy(x);
}

// Scans the constant symbols from the front and returns 0 with the first match, or 35228 with both
// outputs untouched.
int TGetVarsInfo::LookupConstantSymbol(const AnsiString& key, AnsiString& typeName, AnsiString& value) {
  // Paths are case-insensitive everywhere, so the stored names are too.
  const AnsiString wanted = AnsiUpperCase(key);
  for (const TIOVarInfo& info : SymbolCacheMan::Instance()->ConstSymbols) {
    AnsiString dotted = info.symbolName;
    if (dotted.empty()) continue;
    // A symbol with a leading underscore is turned into a dotted name: _Main_Max_Count loses the
    // first character, and the next underscore becomes the dot, giving Main.Max_Count. Later
    // underscores belong to the name. A symbol without the leading one is compared as it stands.
    if (dotted[0] == '_') {
      dotted.erase(0, 1);
      const std::size_t at = dotted.find('_');
      if (at != AnsiString::npos) dotted[at] = '.';
    }
    if (AnsiUpperCase(dotted) == wanted) {
      typeName = info.typeName;
      value = info.value;
      return 0;
    }
  }
  return 35228;
}
