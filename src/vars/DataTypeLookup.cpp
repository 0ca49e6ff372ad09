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

namespace {
TDataTypeStorage& Storage() {
  static TDataTypeStorage storage;
  return storage;
}
}  // namespace

void RegisterDataTypeStorage(TDataTypeStorage storage) { Storage() = std::move(storage); }

int DataTypeStorage(const AnsiString& name, int count, std::uint16_t& alignment, std::uint32_t& size) {
  const auto& storage = Storage();
  if (!storage) return 35321;
  return storage(name, count, alignment, size);
}
