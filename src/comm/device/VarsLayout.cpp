// Addresses inside a container's data block. The catalogue repeats the
// layout the C generator's declarations get from the compiler: each value at
// a multiple of its alignment, a structure or instance at its type's largest
// member alignment and padded to it at its end.
#include "comm/device/GetVarsInfo.h"

#include "code_items/IECResource.h"
#include "compiler/iec/IECDataDef.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>

namespace {

constexpr int kDataTypeItem = 10410;
constexpr int kResourceItem = 10600;

void Raise(std::uint16_t& alignment, int value) {
  if (value > alignment) alignment = static_cast<std::uint16_t>(std::min(value, 0xFFFF));
}

TVarsMan* VarsOfList(TCustomXItem* list) {
  auto* vars = dynamic_cast<TCustomVariables*>(list);
  return vars ? vars->Vars : nullptr;
}

}  // namespace

std::uint32_t TGetVarsInfo::AlignUp(std::uint32_t value, std::uint16_t alignment) {
  if (alignment == 0) return value;
  const std::uint32_t rest = value % alignment;
  return rest == 0 ? value : value + (alignment - rest);
}

int TGetVarsInfo::TypeAlignment(const AnsiString& typeName, std::uint16_t& alignment) {
  TCustomXItem* item = FindTypeItem(typeName);
  if (!item) return 0;
  const AnsiString key = AnsiUpperCase(typeName);
  if (std::find(expanding_.begin(), expanding_.end(), key) != expanding_.end()) return 0;
  expanding_.push_back(key);
  struct Pop {
    std::vector<AnsiString>& v;
    ~Pop() { v.pop_back(); }
  } pop{expanding_};
  TVarList vars;
  if (item->TypeId == kDataTypeItem) {
    DataTypeAlignment(dynamic_cast<TDataType*>(item), alignment);
  } else if (item->TypeId == kResourceItem) {
    if (TVarsMan* vm = VarsOfList(static_cast<TIECResource*>(item)->GetGlobalVariables())) {
      vm->GetVars(0, 0xFF, 0xFF, vars);
      VarListAlignment(vars, item, alignment);
    }
  } else if (auto* pou = dynamic_cast<TPOUElement*>(item)) {
    if (TVarsMan* vm = VarsOfList(pou->GetVariables())) {
      vm->GetVars(0, 0xFF, 0x1F, vars);
      VarListAlignment(vars, pou, alignment);
    }
  }
  return 0;
}

int TGetVarsInfo::DataTypeAlignment(const TDataType* type, std::uint16_t& alignment) {
  if (!type) return 0;
  if (type->Def.dt_derivation == 4) {
    for (const TDataTypeMember& m : type->Def.Members) {
      if (const int code = TIECDataDef::TypeCode(m.Type))
        Raise(alignment, TIECDataDef::StorageOf(code).alignment);
      else
        TypeAlignment(ScopedItemName(type, m.Type), alignment);
    }
    return 0;
  }
  std::uint16_t own = 0;
  type->CalcSize(false, false, own);
  Raise(alignment, own);
  return 0;
}

int TGetVarsInfo::VarListAlignment(const TVarRecordList& vars, const TCustomXItem* owner, std::uint16_t& alignment) {
  for (const TVarRecord* v : vars) {
    if (!v || v->IsConstant() || v->IsExternal() || v->IsTemp()) continue;
    const int code = v->GetTypeCode();
    if (v->IsInOut()) {
      Raise(alignment, 4);
    } else if (const int size = TIECDataDef::StorageOf(code).alignment; size > 0) {
      Raise(alignment, size);
    } else if (const AnsiString g = TIECDataDef::GenericTypeName(code); !g.empty()) {
      Raise(alignment, TIECDataDef::GenericAlignmentOfName(g));
    } else {
      TypeAlignment(ScopedItemName(owner, v->GetUserTypeName()), alignment);
    }
  }
  return 0;
}

int TGetVarsInfo::AssignAddresses(std::uint32_t start, TVarsSpecInfoList& list) {
  std::uint32_t running = start;
  bool skipping = false;
  std::uint32_t skipLevel = 1;
  std::uint32_t lastRefArray = 0;
  for (int i = 0; i < list.Count(); ++i) {
    VarSpec& e = *list.Get(i);
    std::uint16_t align = 0;
    e.address = 0;
    if (e.is_constant) continue;
    if (!skipping) {
      // The compound before this entry ends padded to its own type, inside
      // every element of an array of instances as much as outside.
      if (e.prev_is_compound || (e.first_compound_array_element && e.pos_array > 0)) {
        TypeAlignment(e.parent_type, align);
        if (align > 0) running = AlignUp(running, align);
      }
    }
    if (e.is_reference || e.in_reference) {
      skipping = true;
      skipLevel = e.level;
      continue;
    }
    if (e.ref_array && e.pos_array > 0) {
      e.address = lastRefArray;
      continue;
    }
    if (skipping) {
      if (e.level > skipLevel) continue;
      skipping = false;
      skipLevel = 1;
    }
    if (e.is_array || e.is_compound_array) {
      e.address = running;
      if (e.reserved_bytes > 0) {
        // No element entries follow: the header takes the whole array.
        running = AlignUp(running, static_cast<std::uint16_t>(std::max<std::uint32_t>(e.alignment, 1)));
        running += e.reserved_bytes;
      }
      continue;
    }
    if (e.is_io) continue;
    const bool header = e.is_compound && !e.is_generic;
    if (e.is_generic) {
      align = static_cast<std::uint16_t>(std::max(0, TIECDataDef::GenericAlignmentOfName(e.iec_type)));
      if (align > 0) running = AlignUp(running, align);
    } else if (header) {
      TypeAlignment(e.type_name, align);
      if (align > 0) running = AlignUp(running, align);
    } else if (e.size > 0) {
      running = AlignUp(running, static_cast<std::uint16_t>(e.by_reference ? 4 : std::max<std::uint32_t>(e.alignment, 1)));
    }
    e.address = running;
    if (!header) running += e.size;
    if (!e.by_reference) e.address_set = true;
    if (e.ref_array && e.pos_array == 0) {
      if (e.alignment <= 4) e.address = AlignUp(e.address, 4);
      lastRefArray = e.address;
    }
  }
  return 0;
}
