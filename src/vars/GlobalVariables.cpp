#include "vars/GlobalVariables.h"

#include "compiler/iec/IECDataDef.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <unordered_map>

namespace {

constexpr int kMsgNoPercent = 35200;
constexpr int kMsgBadArea = 35201;
constexpr int kMsgBadSizeLetter = 35202;
constexpr int kMsgAddressUsed = 35203;
constexpr int kMsgBadAddressFormat = 35204;
constexpr int kMsgAddressAllocated = 35206;
constexpr int kMsgBadAddressValue = 35207;
constexpr int kMsgAreaNotM = 35219;
constexpr int kMsgSizeMismatch = 35009;
constexpr int kGlobalVarEditorPanel = 2103;
constexpr int kVSizeClass = 6;
constexpr char kAreaLetters[] = {'M', 'I', 'Q'};

const boost::regex& AddressPattern() {
  static const boost::regex pattern(R"((\%[iqmIQM]([xbwdlXBWDL]|[vV][wWxX])[0-9]+(\.[0-9]+)*))",
                                    boost::regex::perl);
  return pattern;
}

// Digits only, within 32 bits; -1 otherwise, as the stored addresses never
// carry a sign or a radix prefix.
std::int32_t ReadOffset(const AnsiString& text) {
  if (text.empty() || text.size() > 10) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > INT32_MAX ? -1 : static_cast<std::int32_t>(value);
}

}  // namespace

TAddressInfoList* FreeAddressInfoList(TAddressInfoList* list) {
  if (!list) return nullptr;
  for (TAddressInfo* info : *list) delete info;
  list->clear();
  return list;
}

int CompareOffsetKeys(TStringList& list, int index1, int index2) {
  std::int64_t first = 0, second = 0;
  if (!TryStrToInt64(list.Strings(index1), first) || !TryStrToInt64(list.Strings(index2), second)) return 0;
  if (first < second) return -1;
  return first > second ? 1 : 0;
}

// What every address check of one validation run would otherwise rebuild per
// declaration: the names under each address text and the map of each class.
struct TGlobalVariables::TRunCache {
  struct TClassMap {
    bool Built = false;
    TAddressInfoList Entries;
    std::unordered_map<std::int32_t, std::vector<TAddressInfo*>> FurtherUnits;  // by offset, in map order
  };
  const std::vector<TVarRecord*>* Vars = nullptr;
  std::unordered_map<AnsiString, std::vector<AnsiString>> NamesByAddress;
  TClassMap Maps[6];

  ~TRunCache() {
    for (TClassMap& m : Maps) FreeAddressInfoList(&m.Entries);
  }
  TClassMap& Map(int mapClass) {
    TClassMap& m = Maps[mapClass];
    if (!m.Built) {
      m.Built = true;
      TCustomGlobalVariables::BuildAddressMap(*Vars, m.Entries, 0, mapClass);
      for (TAddressInfo* info : m.Entries)
        if (info && info->Continuation) m.FurtherUnits[info->Offset].push_back(info);
    }
    return m;
  }
};

TGlobalVariables::TGlobalVariables(const AnsiString& name, int typeId, int idClass)
    : TCustomGlobalVariables(name, typeId, idClass) {}

TGlobalVariables::~TGlobalVariables() = default;

void TGlobalVariables::PropagatePath(const AnsiString& path) {
  TVariables::PropagatePath(path);
  ValidateVariables();
}

int TGlobalVariables::ValidateVariables() {
  if (!Vars) return TVariables::ValidateVariables();
  RunCache = std::make_unique<TRunCache>();
  RunCache->Vars = &Vars->Records;
  std::size_t seen = 0;
  for (TVarRecord* rec : Vars->Records) {
    if (++seen % 64 == 0) PaintWhileBusy();
    if (!rec) continue;
    // Two names an address tell whether it holds one other than a given
    // one; more made this a search of every name so far for each global
    // without an address (0.7 s of 20,000, the window unpainted).
    auto& names = RunCache->NamesByAddress[rec->GetAddress()];
    if (names.size() >= 2) continue;
    const AnsiString upper = rec->GetUpperName();
    if (std::find(names.begin(), names.end(), upper) == names.end()) names.push_back(upper);
  }
  const int result = TVariables::ValidateVariables();
  RunCache.reset();
  return result;
}

void TGlobalVariables::OpenInWorkPanel(const TItemEvent* event) {
  TVariables::OpenInWorkPanel(event);
  IAppItemServices& services = AppItemServices();
  if (!event || !services.HasWorkViewer()) return;
  SendToMainWindow(WM_SHOW_PAGE, kGlobalVarEditorPanel, Id);
  ProcessAppMessages();
  // The editor page puts the grid on the declaration and column of the message.
  services.GoToPageMessage(kGlobalVarEditorPanel, Id, *event);
}

int TGlobalVariables::ParseDirectAddress(const AnsiString& text, std::int32_t& sizeClass, std::int32_t& area,
                                         char& sizeLetter, std::uint16_t& bitWidth, std::int32_t& offset) {
  // Every position is bounds-checked: a text cut short answers the id of the
  // position it lacks.
  if (text.empty() || text[0] != '%') return kMsgNoPercent;
  int areaIndex = -1;
  for (int i = 0; i < 3; ++i)
    if (text.size() > 1 && text[1] == kAreaLetters[i]) areaIndex = i;
  if (areaIndex < 0) return kMsgBadArea;
  area = areaIndex;
  const TIECSizeClass* row = nullptr;
  if (text.size() > 2)
    for (const auto& candidate : TIECDataDef::SizeClasses)
      if (candidate.Letter == text[2]) {
        row = &candidate;
        break;
      }
  if (!row) return kMsgBadSizeLetter;
  sizeLetter = row->Letter;
  bitWidth = row->Bits;
  sizeClass = row->Code;
  const std::size_t start = sizeClass == kVSizeClass ? 4 : 3;
  if (bitWidth == 0) bitWidth = text.size() > 3 && (text[3] == 'X' || text[3] == 'x') ? 1 : 16;
  offset = ReadOffset(start < text.size() ? text.substr(start, 10) : AnsiString());
  return offset == -1 ? kMsgBadAddressValue : 0;
}

bool TGlobalVariables::IsAddressUsed(const std::vector<TVarRecord*>& vars, const AnsiString& name,
                                     const AnsiString& address) {
  const AnsiString upper = AnsiUpperCase(name);
  if (RunCache && RunCache->Vars == &vars) {
    auto it = RunCache->NamesByAddress.find(address);
    if (it == RunCache->NamesByAddress.end()) return false;
    for (const AnsiString& other : it->second)
      if (other != upper) return true;
    return false;
  }
  for (TVarRecord* rec : vars)
    if (rec && rec->GetUpperName() != upper && rec->GetAddress() == address) return true;
  return false;
}

bool TGlobalVariables::CheckVarAddress(const std::vector<TVarRecord*>& vars, const AnsiString& name, int typeCode,
                                       const AnsiString& userTypeName, const AnsiString& dimension,
                                       const AnsiString& address, AnsiString& description) {
  IAppItemServices& s = AppItemServices();
  const AnsiString typeName = typeCode == kUserTypeCode ? userTypeName : TIECDataDef::TypeName(typeCode);
  if (!boost::regex_match(address, AddressPattern())) {
    description = s.MessageText(kMsgBadAddressFormat);
    return false;
  }
  std::int32_t sizeClass = 0, area = 0, offset = -1;
  char letter = 0;
  std::uint16_t bitWidth = 0;
  if (ParseDirectAddress(address, sizeClass, area, letter, bitWidth, offset) != 0) {
    description = s.MessageText(kMsgBadAddressFormat);
    return false;
  }
  if (area != 0) {
    description = s.MessageText(kMsgAreaNotM);
    return false;
  }
  if (sizeClass != kVSizeClass && TIECDataDef::StorageOf(typeCode).size != TIECDataDef::SizeClassBytes(sizeClass)) {
    description = s.MessageText(kMsgSizeMismatch);
    return false;
  }
  std::uint32_t elementSize = 0, totalSize = 0;
  std::int32_t storageCode = 0;
  if (int m = CalcVarSize(typeName, dimension, elementSize, storageCode, totalSize)) {
    description = s.MessageText(m) + ". Vari\341vel " + name + " do tipo " + typeName;
    return false;
  }
  if (IsAddressUsed(vars, name, address)) {
    description = s.MessageText(kMsgAddressUsed);
    return false;
  }
  // A type whose alignment comes out 0 has no unit to align to; it cannot be
  // placed rather than divide by zero.
  const std::uint32_t unit = elementSize == 1 ? 1 : elementSize / 2;
  if (unit == 0 || static_cast<std::uint32_t>(offset) % unit != 0) {
    description = s.MessageText(kMsgBadAddressValue);
    return false;
  }
  const int mapClass = sizeClass == kVSizeClass ? (elementSize == 1 ? 1 : 3) : sizeClass;
  // A map that fails (another declaration is invalid) is reported there; the
  // overlap then finds what it has.
  TAddressInfoList ownMap;
  const std::vector<TAddressInfo*>* candidates = &ownMap;
  if (RunCache && RunCache->Vars == &vars) {
    TRunCache::TClassMap& cached = RunCache->Map(mapClass);
    auto it = cached.FurtherUnits.find(offset);
    static const std::vector<TAddressInfo*> kNone;
    candidates = it == cached.FurtherUnits.end() ? &kNone : &it->second;
  } else {
    BuildAddressMap(vars, ownMap, area, mapClass);
  }
  // A further unit of a declaration that covers this address's first unit
  // is named by the unit's own address text.
  const AnsiString unitPrefix = AnsiString("%") + kAreaLetters[area] + TIECDataDef::SizeLetter(mapClass);
  int remaining = 2;
  AnsiString holder;
  bool ok = true;
  for (TAddressInfo* info : *candidates) {
    if (!info || !info->Continuation || info->Offset != offset) continue;
    if (unitPrefix + IntToStr(info->Offset) != address) continue;
    if (--remaining == 0) {
      s.SetMessageParam(0, address, false);
      s.SetMessageParam(1, holder, false);
      description = s.MessageText(kMsgAddressAllocated);
      ok = false;
      break;
    }
    holder = info->Name;
  }
  FreeAddressInfoList(&ownMap);
  return ok;
}
