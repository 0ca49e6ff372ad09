#include "vars/VarRecord.h"

#include "compiler/iec/IECDataDef.h"
#include "sys/SysUtils.h"
#include "vars/DataTypeLookup.h"

#include <cstring>
#include <set>

namespace {

AnsiString FieldText(const char* field, std::size_t capacity) {
  return AnsiString(field, FieldLength(field, capacity));
}

// Copies at most `limit` characters and zero-fills up to the limit; the bytes
// past the limit are never written, so they keep the terminator of creation.
void BoundedCopy(char* field, std::size_t limit, const AnsiString& s) {
  const std::size_t n = std::min(strnlen(s.c_str(), s.size()), limit);
  std::memcpy(field, s.data(), n);
  std::memset(field + n, 0, limit - n);
}

std::uint64_t g_varNamesGeneration = 1;

}  // namespace

std::uint64_t VarNamesGeneration() { return g_varNamesGeneration; }
void NoteVarNamesChanged() { ++g_varNamesGeneration; }

AnsiString TVarRecord::GetName() const { return AnsiString(NameView()); }
AnsiString TVarRecord::GetUpperName() const { return AnsiUpperCase(GetName()); }
AnsiString TVarRecord::GetAddress() const { return FieldText(Address, sizeof Address); }
AnsiString TVarRecord::GetDesc() const { return FieldText(Desc, sizeof Desc); }
AnsiString TVarRecord::GetInitialValue() const { return FieldText(InitialValue, sizeof InitialValue); }
AnsiString TVarRecord::GetUserTypeName() const { return AnsiString(UserTypeView()); }
AnsiString TVarRecord::GetDimension() const { return AnsiString(DimensionView()); }
AnsiString TVarRecord::GetModule() const { return FieldText(Module, sizeof Module); }
AnsiString TVarRecord::GetChannelClass() const { return FieldText(ChannelClass, sizeof ChannelClass); }

void TVarRecord::SetName(const AnsiString& s) {
  BoundedCopy(Name, 31, s);
  NoteVarNamesChanged();
}
// Trimmed again after the cut, so a blank at the cut is not stored and the
// address reads back the same after a save and load.
void TVarRecord::SetAddress(const AnsiString& s) { BoundedCopy(Address, 15, Trim(Trim(s).substr(0, 15))); }
void TVarRecord::SetDesc(const AnsiString& s) { BoundedCopy(Desc, 127, s); }
void TVarRecord::SetInitialValue(const AnsiString& s) { BoundedCopy(InitialValue, 255, s); }
void TVarRecord::SetUserTypeName(const AnsiString& s) { BoundedCopy(UserTypeName, 63, s); }
void TVarRecord::SetDimension(const AnsiString& s) { BoundedCopy(Dimension, 127, s); }
void TVarRecord::SetModule(const AnsiString& s) { BoundedCopy(Module, 15, s); }
void TVarRecord::SetChannelClass(const AnsiString& s) { BoundedCopy(ChannelClass, 15, s); }

std::int32_t TVarRecord::GetBaseTypeCode(const TVarRecord* rec) {
  if (!rec) return 0;
  std::int32_t code = rec->GetTypeCode();
  if (code == kUserTypeCode) code = TIECDataDef::ResolveTypeCode(rec->GetUserTypeName());
  return code == 0 ? kUserTypeCode : code;
}

AnsiString TVarRecord::GetInitText(const TVarRecord* rec) {
  if (!rec) return AnsiString();
  if (rec->HasInitialValue()) return rec->GetInitialValue();
  switch (GetBaseTypeCode(rec)) {
    case 1: return "FALSE";
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: return "0";
    case 10: case 11: return "0.0";
    case 12: return "T#0ms";
    case 13: return "DATE#2000-01-01";
    case 14: return "TOD#00:00:00";
    case 15: return "DT#2000-01-01-00:00:00.0";
    case 16: case 21: return "''";
    case 17: case 18: case 19: case 20: return "16#0";
    default: return AnsiString();
  }
}

std::int32_t TVarRecord::GetByteSize(const TVarRecord* rec) {
  const std::int32_t code = rec->GetTypeCode();
  if (code == 16) {
    int length = 0;
    if (TIECDataDef::ParseStringLength(rec->GetDimension(), length) != 0) return 0;
    return length + 2;
  }
  return TIECDataDef::TypeByteSize(code);
}

std::int32_t ResolveDerivedTypeCode(const AnsiString& name) {
  std::set<AnsiString> visited;
  AnsiString current = name;
  for (;;) {
    const int code = TIECDataDef::TypeCode(current);
    if (code != 0) return code;
    TIECUserTypeInfo info;
    if (!LookupDataType(current, info)) return 0;
    // A derivation that loops back would never reach a base type.
    if (!visited.insert(AnsiUpperCase(current)).second) return 0;
    switch (info.Derivation) {
      case 0: current = info.DirectIec; break;
      case 1: return info.SubIec;
      case 2: return 7;
      case 3: current = info.ArrayType; break;
      case 4: return kUserTypeCode;
      default: return 0;
    }
  }
}
