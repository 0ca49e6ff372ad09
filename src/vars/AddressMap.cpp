// The occupied units of an address area and the proposal of a free %M address.
#include "compiler/iec/IECDataDef.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/CustomGlobalVariables.h"
#include "vars/GlobalVariables.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMsgEntryNotFound = 35216;
constexpr int kMsgBadAddressValue = 35207;
// A map holds one record per unit; a declaration beyond this many units (a
// mistyped dimension in a file) is refused rather than exhausting memory.
constexpr std::uint32_t kMaxUnitsPerDeclaration = 1u << 20;
constexpr char kMapAreaLetters[] = {'M', 'I', 'Q'};

// The first declaration in list order under each address, upper-cased, as
// FindVarByAddress answers it; built once so a map costs one pass over the list.
class AddressIndex {
 public:
  explicit AddressIndex(const TVarList& vars) : vars_(vars) {}
  TVarRecord* Find(const AnsiString& address) {
    if (!built_) {
      built_ = true;
      for (TVarRecord* rec : vars_)
        if (rec && rec->HasAddress()) first_.emplace(AnsiUpperCase(rec->GetAddress()), rec);
    }
    auto it = first_.find(AnsiUpperCase(address));
    return it == first_.end() ? nullptr : it->second;
  }

 private:
  const TVarList& vars_;
  bool built_ = false;
  std::unordered_map<AnsiString, TVarRecord*> first_;
};

// The declaration that starts at `offset`, tried under the requested letter,
// then (word domain) W, D and L, then the V form of the domain.
TVarRecord* FindStartingVar(AddressIndex& index, char area, int sizeClass, std::int32_t offset, AnsiString& found) {
  const AnsiString number = IntToStr(offset);
  const AnsiString prefix = AnsiString("%") + area;
  auto tryText = [&](const AnsiString& text) {
    TVarRecord* rec = index.Find(text);
    if (rec) found = text;
    return rec;
  };
  if (TVarRecord* rec = tryText(prefix + TIECDataDef::SizeLetter(sizeClass) + number)) return rec;
  if (sizeClass != 1)
    for (int row = 0; row < TIECDataDef::SizeClassCount(); ++row) {
      const char letter = TIECDataDef::SizeLetter(TIECDataDef::SizeClassAt(row));
      if (letter != 'W' && letter != 'D' && letter != 'L') continue;
      if (TVarRecord* rec = tryText(prefix + letter + number)) return rec;
    }
  return tryText(prefix + (sizeClass == 1 ? "VX" : "VW") + number);
}

}  // namespace

int TCustomGlobalVariables::BuildAddressMap(const std::vector<TVarRecord*>& vars, std::vector<TAddressInfo*>& map,
                                            int area, int sizeClass) {
  if (area < 0 || area > 2) return 0;
  const char areaLetter = kMapAreaLetters[area];
  TStringList table;
  for (TVarRecord* rec : vars) {
    if (!rec || !rec->HasAddress() || rec->IsExternal()) continue;
    std::int32_t varClass = 0, varArea = 0, offset = -1;
    char letter = 0;
    std::uint16_t bitWidth = 0;
    if (int r = TGlobalVariables::ParseDirectAddress(rec->GetAddress(), varClass, varArea, letter, bitWidth, offset))
      return r;
    if (varArea != area) continue;
    if (varClass == 6) varClass = bitWidth == 1 ? 1 : 3;
    if (varClass != sizeClass && !(varClass > 1 && sizeClass > 1)) continue;
    const std::int32_t code = rec->GetTypeCode();
    const AnsiString typeName = code == kUserTypeCode ? rec->GetUserTypeName() : TIECDataDef::TypeName(code);
    std::uint32_t elementSize = 0, totalSize = 0;
    std::int32_t storageCode = 0;
    if (int r = CalcVarSize(typeName, rec->GetDimension(), elementSize, storageCode, totalSize)) return r;
    const std::uint32_t units = varClass == 1 ? totalSize : totalSize / 2;
    if (units > kMaxUnitsPerDeclaration) return kMsgBadAddressValue;
    table.AddObject(IntToStr(offset), reinterpret_cast<void*>(static_cast<std::uintptr_t>(units)));
  }
  table.CustomSort(CompareOffsetKeys);
  int result = 0;
  AddressIndex index(vars);
  for (int i = 0; i < table.Count(); ++i) {
    const std::int32_t start = StrToIntDef(table.Strings(i), 0);
    const auto units = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table.Objects(i)));
    AnsiString address, name;
    std::int32_t typeCode = 0;
    for (std::uint32_t k = 0; k < units; ++k) {
      if (k == 0) {
        TVarRecord* owner = FindStartingVar(index, areaLetter, sizeClass, start, address);
        if (!owner) {
          result = kMsgEntryNotFound;
          break;
        }
        name = owner->GetName();
        typeCode = owner->GetTypeCode();
      }
      auto* info = new TAddressInfo;
      info->Address = address;
      info->Name = name;
      info->Area = area;
      info->TypeSizeClass = TIECDataDef::SizeClassOfType(typeCode);
      info->Continuation = k > 0;
      info->TypeCode = typeCode;
      info->UnitBytes = static_cast<std::uint8_t>(TIECDataDef::SizeClassBytes(info->TypeSizeClass));
      info->Offset = static_cast<std::int32_t>(start + static_cast<std::int64_t>(k));
      map.push_back(info);
    }
  }
  return result;
}

AnsiString TCustomGlobalVariables::NextFreeAddress(const std::vector<TVarRecord*>& vars, const AnsiString& typeName,
                                                   const AnsiString& dimension) {
  std::uint32_t elementSize = 0, totalSize = 0;
  std::int32_t code = 0;
  if (CalcVarSize(typeName, dimension, elementSize, code, totalSize) != 0) return AnsiString();
  // Without an element size there is no alignment to keep.
  if (elementSize == 0) return AnsiString();
  AnsiString letters;
  // A STRING's own letter V needs its width letter to be a valid address.
  const char letter = code == kUserTypeCode ? 'V' : TIECDataDef::SizeLetterOfType(code);
  if (letter == '?') return AnsiString();
  if (letter == 'V')
    letters = elementSize == 1 ? "VX" : "VW";
  else
    letters = AnsiString(1, letter);
  int sizeClass = TIECDataDef::SizeClassOfLetter(letters[0]);
  if (sizeClass == 6) sizeClass = elementSize == 1 ? 1 : 3;
  const std::uint32_t unitBytes = elementSize == 1 ? 1 : 2;
  const std::int64_t span = totalSize / unitBytes;

  TAddressInfoList map;
  const int built = BuildAddressMap(vars, map, 0, sizeClass);
  // A map that stopped early knows nothing of what is occupied; proposing
  // from it could hand out an address in use.
  if (built != 0 && built != kMsgEntryNotFound) {
    FreeAddressInfoList(&map);
    return AnsiString();
  }
  std::vector<std::int64_t> used;
  used.reserve(map.size());
  for (TAddressInfo* info : map) used.push_back(info->Offset);
  FreeAddressInfoList(&map);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  const std::int64_t highest = used.empty() ? -1 : used.back();

  // The lowest free run below the highest used unit lies in one of the gaps
  // between used units; walking the gaps rather than every unit keeps a far
  // address (%MW2000000000) from stalling the editor.
  std::int64_t chosen = -1;
  std::int64_t gapStart = 0;
  for (std::int64_t next : used) {
    std::int64_t j = gapStart + (elementSize - gapStart % elementSize) % elementSize;
    if (j < next && j + span <= next) {
      chosen = j;
      break;
    }
    gapStart = next + 1;
  }
  if (chosen < 0) {
    chosen = highest + 1;
    const std::int64_t step = elementSize / unitBytes;
    if (step > 1 && chosen % step != 0) chosen += step - chosen % step;
  }
  return "%M" + letters + IntToStr(chosen);
}
