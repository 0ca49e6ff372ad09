// The one place the project model hands the variables its finder of user data
// types by name. Both the one-level resolution of the IEC type table and the
// full derivation walk of the variables go through it; until data types are
// loaded it finds nothing, and user type names then resolve to 0.
#pragma once

#include "compiler/iec/IECDataDef.h"

void RegisterDataTypeLookup(TIECUserTypeLookup lookup);
// False when no finder is registered or it knows no type of that name.
bool LookupDataType(const AnsiString& name, TIECUserTypeInfo& info);

// Storage of a user data type laid out for export: raises `alignment` to what
// the type needs, checks its layout for `count` elements and sets `size` to the
// bytes of one element. 0 or the message id of the failed check. The data
// types register it; without it no user type can be given storage.
using TDataTypeStorage =
    std::function<int(const AnsiString& name, int count, std::uint16_t& alignment, std::uint32_t& size)>;
void RegisterDataTypeStorage(TDataTypeStorage storage);
// 35321 when no storage service is registered.
int DataTypeStorage(const AnsiString& name, int count, std::uint16_t& alignment, std::uint32_t& size);
