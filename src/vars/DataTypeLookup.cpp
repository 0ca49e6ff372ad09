#include "vars/DataTypeLookup.h"

namespace {
TIECUserTypeLookup& Finder() {
  static TIECUserTypeLookup finder;
  return finder;
}
}  // namespace

void RegisterDataTypeLookup(TIECUserTypeLookup lookup) {
  Finder() = lookup;
  TIECDataDef::SetUserTypeLookup(std::move(lookup));
}

bool LookupDataType(const AnsiString& name, TIECUserTypeInfo& info) {
  const auto& finder = Finder();
  return finder && finder(name, info);
}
