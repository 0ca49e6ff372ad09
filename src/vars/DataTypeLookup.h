// The one place the project model hands the variables its finder of user data
// types by name. Both the one-level resolution of the IEC type table and the
// full derivation walk of the variables go through it; until data types are
// loaded it finds nothing, and user type names then resolve to 0.
#pragma once

#include "compiler/iec/IECDataDef.h"

void RegisterDataTypeLookup(TIECUserTypeLookup lookup);
// False when no finder is registered or it knows no type of that name.
bool LookupDataType(const AnsiString& name, TIECUserTypeInfo& info);
