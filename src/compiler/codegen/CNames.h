// The C spelling of every name the generated code shares between a POU's
// body and its declarations; both sides call these so they agree byte for byte.
#pragma once

#include "sys/WinTypes.h"

// A POU's C function and data names: upper-case A-Z, with the library's
// namespace in front when it has one.
AnsiString PouCName(const AnsiString& pouName, const AnsiString& libNamespace);
// A member of a called instance.
AnsiString MemberCName(const AnsiString& declaredName);
// A constant of a POU or of a resource's global list.
AnsiString ConstantCName(const AnsiString& ownerName, const AnsiString& libNamespace, const AnsiString& name);
// A value of an enumeration data type.
AnsiString EnumValueCName(const AnsiString& typeName, const AnsiString& value);
// The structure of a resource's global variables.
AnsiString GlobalsCName(const AnsiString& resourceName);
