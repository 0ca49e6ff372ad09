#include "vars/VariableChecks.h"

#include "code_items/HardwareDevice.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppSupport.h"
#include "project/AppItemServices.h"
#include "project/POUElement.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

constexpr int kInvalidName = 35052;
constexpr int kDuplicatedName = 35053;
constexpr int kInvalidType = 35054;
constexpr int kInvalidClass = 35057;
constexpr int kInvalidGlobalRef = 35058;
constexpr int kDataRecursion = 35060;
constexpr int kGlobalNamesIoVar = 35061;
constexpr int kRetentiveTemp = 35062;
constexpr int kStringType = 16;
constexpr int kClassNames[] = {38239, 38240, 38241, 38242, 38243, 38244, 38245, 38246};
constexpr int kExternalClass = 38242;
constexpr int kTemporaryClass = 38244;

const char* const kIdentifier = "(([A-Za-z]|(_[A-Za-z0-9]))(_?[A-Za-z0-9])*)";
const char* const kStringDimension =
    "(\\[((\\d+)\\s*\\.\\.\\s*(\\d+))(\\s*,\\s*((\\d+)\\s*\\.\\.\\s*(\\d+)))*\\])(\\s*:\\s*\\d+)?";
const char* const kStringLength = "\\s*:\\s*\\d+";
const char* const kDimension = "\\[((\\d+)\\s*\\.\\.\\s*(\\d+))(\\s*,\\s*((\\d+)\\s*\\.\\.\\s*(\\d+)))*\\]";

TDataTypeRecursionCheck g_dataTypeCheck = nullptr;

// The other list of the pair whose names must not meet: global variables and
// the current device's I/O mapping.
TCustomXItem* ClashingList(int typeId) {
  if (typeId == kGlobalVariablesType) {
    THardwareDevice* device = THardwareDevice::GetCurrent();
    return device ? device->FindChildOfType(kIOMappingType) : nullptr;
  }
  if (typeId == kIOMappingType) return GetAppSupport()->GetCurrentGlobalVariables();
  return nullptr;
}

}  // namespace

void SetDataTypeRecursionCheck(TDataTypeRecursionCheck check) { g_dataTypeCheck = check; }

bool TVariables::IsValidIdentifier(const AnsiString& name) {
  if (name.size() > 31) return false;
  return TIECDataDef::RegexFullMatch(name, kIdentifier);
}

bool TVariables::CheckDimension(const AnsiString& text, int typeCode, int maxRanges, int maxElements) {
  if (typeCode == kStringType) {
    if (!TIECDataDef::RegexFullMatch(text, kStringDimension)) return TIECDataDef::RegexFullMatch(text, kStringLength);
  } else if (!TIECDataDef::RegexFullMatch(text, kDimension)) {
    return false;
  }
  TStringList ranges;
  if (TIECDataDef::SplitDimension(text, &ranges) != 0 || ranges.Count() == 0 || ranges.Count() > maxRanges)
    return false;
  for (int i = 0; i < ranges.Count(); ++i) {
    int lower = 0, upper = 0;
    if (TIECDataDef::ParseSubrange(ranges.Strings(i), lower, upper) != 0 || lower > upper) return false;
    if (static_cast<std::int64_t>(upper) - lower + 1 > maxElements) return false;
  }
  return true;
}

int TVariables::CheckVarName(const AnsiString& name) {
  if (!IsValidIdentifier(name)) return kInvalidName;
  if (Vars && Vars->IsNameDuplicated(name, -1)) return kDuplicatedName;
  if (auto* other = dynamic_cast<TVariables*>(ClashingList(TypeId))) {
    TStringList names;
    other->AddVarNames(&names);
    const AnsiString upper = UpperCase(name);
    for (int i = 0; i < names.Count(); ++i)
      if (names.Strings(i) == upper) return kGlobalNamesIoVar;
  }
  return 0;
}

int TVariables::CheckVarType(TVarRecord* record, AnsiString& text1, AnsiString& text2) {
  if (!record) return kInvalidType;
  const std::int32_t code = record->GetTypeCode();
  if (code == 0) return kInvalidType;
  if (code < kUserTypeCode) return TIECDataDef::TypeName(code).empty() ? kInvalidType : 0;
  if (code == kUserTypeCode) {
    const AnsiString typeName = UpperCase(record->GetUserTypeName());
    if (g_dataTypeCheck) {
      const int found = g_dataTypeCheck(typeName, text1, text2);
      if (found >= 0) return found > 0 ? kDataRecursion : 0;
    }
    if (TPOUElement* pou = FindLibsCachePou(typeName))
      return TPOUElement::CheckInstanceRecursion(pou, text1, text2) ? kDataRecursion : 0;
    return kInvalidType;
  }
  // Generic classes stand only for parameters.
  return record->IsInput() || record->IsOutput() || record->IsInOut() ? 0 : kInvalidType;
}

int TVariables::CheckVarClass(const AnsiString& name, const AnsiString& classText, std::uint16_t attributes) {
  IAppItemServices& s = AppItemServices();
  int matched = 0;
  for (int id : kClassNames)
    if (classText == s.MessageText(id)) {
      matched = id;
      break;
    }
  if (matched == 0) return kInvalidClass;
  if (matched == kExternalClass) {
    // Without a global list there is nothing an external could refer to.
    auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    if (!globals || !globals->Vars || !globals->Vars->FindVar(name.c_str(), true)) return kInvalidGlobalRef;
  }
  if (matched == kTemporaryClass && (attributes & VarAttr::Retain)) return kRetentiveTemp;
  return 0;
}
