// Variables declared at direct addresses. The generator keeps the %M
// variables of the resource inside its globals structure (laid out by the
// exported-variables pass) and the I/O image in the firmware's raw buffer;
// area vectors of their own are used only when a linked image defines them.
#include "comm/device/GetVarsInfo.h"

#include "code_items/IECResource.h"
#include "compiler/codegen/CNames.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "sys/SysUtils.h"
#include "vars/DataTypes.h"
#include "vars/GlobalVariables.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

constexpr int kRealCode = 10;
constexpr int kUserCode = 50;
constexpr int kIOMappingItem = 10700;
constexpr int kSymbolNotFound = 35228;

bool HasSymbol(const AnsiString& name) {
  std::uint32_t address = 0;
  std::uint16_t size = 0;
  return SymbolCacheMan::Instance()->LookupSymbol(name, address, size) == 0;
}

}  // namespace

int TGetVarsInfo::ResolveDirectVar(TCustomXItem* varList, AnsiString& name, std::int32_t& typeCode,
                                   std::uint32_t& elementSize, std::uint32_t& offset) {
  auto* list = dynamic_cast<TCustomVariables*>(varList);
  if (!list || !list->Vars) return -1;
  const TVarRecord* v = list->Vars->FindVar(name.c_str(), true);
  if (!v && name.size() > 1 && name[0] == '%') {
    const AnsiString key = AnsiUpperCase(name);
    for (const TVarRecord* r : list->Vars->Records)
      if (r && AnsiUpperCase(r->GetAddress()) == key) v = r;
  }
  if (!v) return -1;
  typeCode = v->GetTypeCode();
  elementSize = 0;
  offset = 0;
  if (!v->HasAddress()) return -1;
  std::int32_t sizeClass = 0, area = 0, number = 0;
  char letter = 0;
  std::uint16_t bits = 0;
  if (const int r = TGlobalVariables::ParseDirectAddress(AnsiUpperCase(v->GetAddress()), sizeClass, area, letter,
                                                         bits, number))
    return r;
  // The lowest number the list declares in the same area and size.
  std::int32_t lowest = number;
  for (const TVarRecord* r : list->Vars->Records) {
    if (!r || !r->HasAddress()) continue;
    std::int32_t otherClass = 0, otherArea = 0, otherNumber = 0;
    char otherLetter = 0;
    std::uint16_t otherBits = 0;
    if (TGlobalVariables::ParseDirectAddress(AnsiUpperCase(r->GetAddress()), otherClass, otherArea, otherLetter,
                                             otherBits, otherNumber) == 0 &&
        otherArea == area && otherLetter == letter && otherNumber < lowest)
      lowest = otherNumber;
  }
  elementSize = bits / 8 == 0 ? 1 : bits / 8;
  // Offsets stay 32-bit: a place beyond 64 KiB must not fold back onto another.
  const std::uint32_t vectorOffset = static_cast<std::uint32_t>(number - lowest) * elementSize;

  if (area == 0) {
    AnsiString vector;
    std::int32_t vectorType = 0;
    switch (letter) {
      case 'X': vector = "_x_glob_vec"; vectorType = 1; break;
      case 'B': vector = "_b_glob_vec"; vectorType = 17; break;
      case 'W': vector = "_w_glob_vec"; vectorType = 3; break;
      case 'D':
        vector = typeCode == kRealCode ? "_dr_glob_vec" : "_d_glob_vec";
        vectorType = typeCode == kRealCode ? kRealCode : 4;
        break;
      default: return -1;
    }
    if (HasSymbol(vector)) {
      name = vector;
      typeCode = vectorType;
      offset = vectorOffset;
      return 0;
    }
    // The generator's place: a member of the resource's globals structure,
    // where the catalogue has laid it out.
    TAppSupport* app = GetAppSupport();
    TCustomXItem* res = app ? app->GetCurrentResource() : nullptr;
    ItemStructVars* item = res ? Items.FindItem(res->Name) : nullptr;
    const VarSpec* entry = item ? item->specs->FindSpec(AnsiUpperCase(res->Name) + "." + v->GetName()) : nullptr;
    if (!entry || !entry->address_set) return kSymbolNotFound;
    name = GlobalsCName(res->Name);
    typeCode = vectorType;
    offset = entry->address - item->base_address;
    return 0;
  }

  name = HasSymbol("p_raw_io_data") ? AnsiString("p_raw_io_data") : AnsiString("__p_raw_io_data");
  if (letter != 'X' && letter != 'W') return -1;
  typeCode = letter == 'X' ? 1 : 18;
  // A variable of the I/O mapping sits where the I/O header puts it.
  offset = varList->TypeId == kIOMappingItem ? v->GetOffset() : vectorOffset;
  return 0;
}

int TGetVarsInfo::ResolveSymbol(const AnsiString& name, std::int32_t& typeCode, std::uint32_t& elementSize,
                                std::uint32_t& offset, std::uint32_t& address) {
  AnsiString working = name;
  address = 0;
  elementSize = 0;
  offset = 0;
  typeCode = 0;
  TAppSupport* app = GetAppSupport();
  TCustomXItem* globals = app ? app->GetCurrentGlobalVariables() : nullptr;
  if (ResolveDirectVar(globals, working, typeCode, elementSize, offset) != 0) {
    TCustomXItem* res = app ? app->GetCurrentResource() : nullptr;
    TCustomXItem* mapping = res ? TIECResource::FindIOMapping() : nullptr;
    ResolveDirectVar(mapping, working, typeCode, elementSize, offset);
  }
  std::uint16_t size = 0;
  const int result = SymbolCacheMan::Instance()->LookupSymbol(working, address, size);
  if (result != 0) address = 0;
  if (elementSize == 0) elementSize = size;
  if (address == 0) {
    typeCode = 0;
  } else if (typeCode == 0) {
    switch (elementSize) {
      case 1: typeCode = 2; break;
      case 2: typeCode = 3; break;
      case 4: typeCode = 4; break;
      case 8: typeCode = 5; break;
      default: typeCode = kUserCode;
    }
  }
  if (typeCode == kUserCode) {
    auto* list = dynamic_cast<TCustomVariables*>(globals);
    const TVarRecord* v = list && list->Vars ? list->Vars->FindVar(working.c_str(), true) : nullptr;
    if (v && v->HasUserType()) typeCode = TDataTypes::GetTypeCode(v->GetUserTypeName(), true);
  }
  return result;
}

DirectAddressInfo TGetVarsInfo::ParseDirectAddressInfo(const AnsiString& text) {
  DirectAddressInfo info;
  std::int32_t sizeClass = 0, area = 0, number = -1;
  char letter = 0;
  std::uint16_t bits = 0;
  info.error = TGlobalVariables::ParseDirectAddress(text, sizeClass, area, letter, bits, number);
  if (info.error != 0) return info;
  info.area = area;
  info.size_class = sizeClass;
  info.number = static_cast<std::uint32_t>(number);
  info.text = text;
  // The parser gives a V address the width of its second letter; as a size
  // class V has none.
  info.bit_size = sizeClass == 6 ? 0 : bits;
  info.is_memory = area == 0;
  info.is_input = area == 1;
  info.is_output = area == 2;
  return info;
}
